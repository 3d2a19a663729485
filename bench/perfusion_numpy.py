#!/usr/bin/python3
"""The peer of tevra_perfusion_bench: the program's perfusion run written
with numpy and nibabel, with the same formulas as the program (windows in
percent of the time points: baseline 0-20, recovery 66-88; tissue above 30 in
the seventh volume; echo time 0.05 s; rCBV scaled by its 99.9th-percentile
value).

    perfusion_numpy.py SERIES.nii OUTPUT_FOLDER PASSES

A pass reads the series (nibabel's memory-mapped load, converted to float32,
which reads every voxel), refuses negative values, writes the average curve
and checks its drop, and makes the three maps. One warm-up pass, then PASSES
timed passes; the read alone and the maps alone (of a series read before the
clock starts) are timed alike. Prints "seconds", "cpu_seconds" (the processor
time, user and system, of a whole pass), "read_seconds" and "maps_seconds"
(medians) and "megabytes" (peak resident memory), and writes
the maps as raw float32 files psr.raw, ph.raw and rcbv.raw (x fastest) for
the comparison of values.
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


def read_series(path):
    """One row per time point, x fastest within a row, as the program's buffer."""
    image = nibabel.load(path)
    data = np.asarray(image.dataobj, dtype=np.float32)
    count = data.shape[3]
    return np.ascontiguousarray(data.reshape(-1, count, order="F").T)


def checked_curve(series, folder):
    """The negative-value check and the average curve with its drop check."""
    if (series < 0).any():
        raise ValueError("negative values")
    curve = rounded(series.sum(axis=1, dtype=np.float64) / series.shape[1])
    with open(folder + "/AveragePerfusionCurve_numpy.csv", "w") as out:
        out.write("".join("%.6f," % value for value in curve) + "\n")
    _, b1, r0, _ = windows(len(curve))
    drop = int(np.argmin(curve))
    if not b1 < drop < r0:
        raise ValueError("the drop lies outside the windows")


def all_maps(series):
    return psr_map(series), ph_map(series), rcbv_map(series)


def main():
    path, folder, passes = sys.argv[1], sys.argv[2], int(sys.argv[3])
    seconds, processor, reads, maps_alone = [], [], [], []
    for index in range(passes + 1):
        processor_start = time.process_time()
        start = time.perf_counter()
        series = read_series(path)
        checked_curve(series, folder)
        maps = all_maps(series)
        whole = time.perf_counter() - start
        whole_processor = time.process_time() - processor_start
        del series

        start = time.perf_counter()
        series = read_series(path)
        read = time.perf_counter() - start
        start = time.perf_counter()
        all_maps(series)
        alone = time.perf_counter() - start
        del series
        if index > 0:
            seconds.append(whole)
            processor.append(whole_processor)
            reads.append(read)
            maps_alone.append(alone)
    for name, values in zip(("psr", "ph", "rcbv"), maps):
        values.astype(np.float32).tofile(folder + "/" + name + ".raw")
    for name, values in (("seconds", seconds), ("cpu_seconds", processor), ("read_seconds", reads),
                         ("maps_seconds", maps_alone)):
        print(name, sorted(values)[len(values) // 2])
    print("megabytes", resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0)


if __name__ == "__main__":
    main()
