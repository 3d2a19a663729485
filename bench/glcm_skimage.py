#!/usr/bin/python3
"""Co-occurrence features of quantised slices with scikit-image, for the
comparison benchmark of the slice-wise GLCM features.

Reads <folder>/slices.txt (one line per slice: rows columns) and
<folder>/slices.raw (uint8 levels, slices one after another, row by row;
0 outside the region, 1..L inside) and prints one line per slice and angle:
"slice angle" and the eight measures the program's family gives, in its
order (energy as the angular second moment, entropy, homogeneity, contrast,
cluster shade, cluster prominence, correlation, autocorrelation), then
"seconds <median time of the loop over the slices>": the loop runs once to
warm up, then as many times as asked (third argument, default 5), each pass
timed on its own.

graycoprops gives the first, third and fourth of them; the other five are
computed here from the same normalised matrices with numpy, with the
program's definitions (those of ITK's texture features): levels counted from
0, entropy in bits over the cells above 1e-4, correlation divided by the
squared variance of the levels, autocorrelation from the mean and variance of
the matrix's row sums.
"""
import os
import sys
import time

# One thread, as on the program's side: numerical libraries read these
# before they start.
for _name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[_name] = "1"

import numpy as np
from skimage.feature import graycomatrix, graycoprops


def measures(region):
    """The eight measures of each angle's matrix (levels x levels x angles)."""
    asm = graycoprops(region[:, :, np.newaxis, :], "ASM")[0]
    contrast = graycoprops(region[:, :, np.newaxis, :], "contrast")[0]
    homogeneity = graycoprops(region[:, :, np.newaxis, :], "homogeneity")[0]
    totals = region.sum(axis=(0, 1))
    with np.errstate(divide="ignore", invalid="ignore"):
        p = region / totals
    levels = region.shape[0]
    i = np.arange(levels, dtype=np.float64)[:, np.newaxis, np.newaxis]
    j = np.arange(levels, dtype=np.float64)[np.newaxis, :, np.newaxis]
    mean = (i * p).sum(axis=(0, 1))
    variance = ((i - mean) ** 2 * p).sum(axis=(0, 1))
    squared = variance * variance
    squared = np.where(np.abs(squared) <= 2 * np.finfo(np.float64).eps, 1.0, squared)
    with np.errstate(divide="ignore", invalid="ignore"):
        entropy = -np.where(p > 0.0001, p * np.log(np.where(p > 0, p, 1.0)) / np.log(2.0), 0.0).sum(axis=(0, 1))
    correlation = ((i - mean) * (j - mean) * p).sum(axis=(0, 1)) / squared
    centred = (i - mean) + (j - mean)
    shade = (centred ** 3 * p).sum(axis=(0, 1))
    prominence = (centred ** 4 * p).sum(axis=(0, 1))
    rows = p.sum(axis=1)
    autocorrelation = ((i * j * p).sum(axis=(0, 1)) - rows.mean(axis=0) ** 2) / rows.var(axis=0)
    return asm, entropy, homogeneity, contrast, shade, prominence, correlation, autocorrelation


def main(folder, levels, passes):
    shapes = [tuple(int(v) for v in line.split()) for line in open(folder + "/slices.txt")]
    data = np.fromfile(folder + "/slices.raw", dtype=np.uint8)
    slices = []
    position = 0
    for rows, columns in shapes:
        slices.append(data[position:position + rows * columns].reshape(rows, columns))
        position += rows * columns
    angles = [0, np.pi / 4, np.pi / 2, 3 * np.pi / 4]
    def one_pass():
        results = []
        for image in slices:
            matrix = graycomatrix(image, distances=[1], angles=angles, levels=levels + 1, symmetric=True)
            # Level 0 lies outside the region: pairs that touch it do not count.
            region = matrix[1:, 1:, 0, :].astype(np.float64)
            results.append(measures(region))
        return results

    results = one_pass()
    times = []
    for _ in range(passes):
        start = time.perf_counter()
        results = one_pass()
        times.append(time.perf_counter() - start)
    times.sort()
    seconds = times[len(times) // 2] if len(times) % 2 else 0.5 * (times[len(times) // 2 - 1] + times[len(times) // 2])
    out = []
    for s, values in enumerate(results):
        for a in range(len(angles)):
            out.append("%d %d " % (s, a) + " ".join("%.17g" % value[a] for value in values))
    out.append("seconds %.9f" % seconds)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else 5)
