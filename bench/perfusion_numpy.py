#!/usr/bin/python3
"""The peer of tevra_perfusion_bench: the perfusion derivative maps written
with numpy, with the same formulas as the program (windows in percent of the
time points: baseline 0-20, recovery 66-88; tissue above 30 in the seventh
volume; echo time 0.05 s; rCBV scaled by its 99.9th-percentile value).

    perfusion_numpy.py SERIES.nii OUTPUT_FOLDER PASSES

Reads the series once (not timed), runs one warm-up pass and PASSES timed
passes of the three maps, prints "seconds <median>" and "megabytes <peak
resident memory>", and writes the maps as raw float32 files psr.raw, ph.raw
and rcbv.raw (x fastest) for the comparison of values.
"""
import resource
import sys
import time

import nibabel
import numpy as np


def rounded(values):
    """Halves away from zero, as the program rounds."""
    return np.sign(values) * np.floor(np.abs(values) + 0.5)


def windows(count):
    return [int(count * percent / 100.0) for percent in (0.0, 20.0, 66.0, 88.0)]


def window_mean(series, first, last):
    return series[first:last + 1].sum(axis=0, dtype=np.float64) / (last - first + 1)


def psr_map(series):
    b0, b1, r0, r1 = windows(series.shape[0])
    baseline = window_mean(series, b0, b1).astype(np.float32)
    minimum = series.min(axis=0)
    recovery = window_mean(series, r0, r1).astype(np.float32)
    depth = baseline - minimum
    with np.errstate(divide="ignore", invalid="ignore"):
        value = np.where(depth == 0, np.float32(0), (recovery - minimum) / depth * np.float32(255))
    return np.where(value <= 255, rounded(value), np.float32(255)).astype(np.float32)


def ph_map(series):
    b0, b1, _, _ = windows(series.shape[0])
    baseline = window_mean(series, b0, b1).astype(np.float32)
    return np.abs(baseline - series.min(axis=0))


def rcbv_map(series):
    b0, b1, _, _ = windows(series.shape[0])
    mask = series[6].copy()
    mask[mask < 30] = 0
    s0 = (rounded(window_mean(series, b0, b1)).astype(np.float32).astype(np.float64) + 2.2204e-16).astype(np.float32)
    ratio = np.minimum(series / s0, np.float32(1))
    with np.errstate(divide="ignore"):
        rate = np.where(ratio != 0, (np.log(ratio).astype(np.float64) / -0.05).astype(np.float32), ratio)
    tissue = mask > 30
    mean = np.maximum(0.0, rate[:, tissue].sum(axis=1, dtype=np.float64) / np.count_nonzero(tissue))
    peak = int(np.argmax(mean))
    foot = int(np.argmin(mean[:peak + 1]))
    tail = mean[peak:].min()
    end = peak
    while end < len(mean) and not mean[end] < tail + 0.5:
        end += 1
    out = rate[foot:end + 1].sum(axis=0, dtype=np.float64).astype(np.float32)
    out[mask == 0] = 0
    largest = out.max()
    position = float(np.count_nonzero(out < largest))
    reference = int(rounded(np.float64(position - 0.001 * position)))
    scale = rounded(np.float64(np.partition(out, reference)[reference]))
    return ((out * np.float32(255)).astype(np.float64) / scale).astype(np.float32)


def main():
    image = nibabel.load(sys.argv[1])
    data = np.asarray(image.dataobj, dtype=np.float32)
    count = data.shape[3]
    # One row per time point, x fastest within a row, as the program's buffer.
    series = np.ascontiguousarray(data.reshape(-1, count, order="F").T)
    del data
    passes = int(sys.argv[3])
    seconds = []
    for index in range(passes + 1):
        start = time.perf_counter()
        maps = (psr_map(series), ph_map(series), rcbv_map(series))
        if index > 0:
            seconds.append(time.perf_counter() - start)
    for name, values in zip(("psr", "ph", "rcbv"), maps):
        values.astype(np.float32).tofile(sys.argv[2] + "/" + name + ".raw")
    print("seconds", sorted(seconds)[len(seconds) // 2])
    print("megabytes", resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0)


if __name__ == "__main__":
    main()
