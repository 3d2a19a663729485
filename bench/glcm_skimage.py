#!/usr/bin/python3
"""Co-occurrence features of quantised slices with scikit-image, for the
comparison benchmark of the slice-wise GLCM features.

Reads <folder>/slices.txt (one line per slice: rows columns) and
<folder>/slices.raw (uint8 levels, slices one after another, row by row;
0 outside the region, 1..L inside) and prints one line per slice and angle:
"slice angle ASM contrast homogeneity", then "seconds <median time of the
loop over the slices>": the loop runs once to warm up, then as many times as
asked (third argument, default 5), each pass timed on its own.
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
            region = matrix[1:, 1:, :, :]
            results.append((graycoprops(region, "ASM")[0], graycoprops(region, "contrast")[0],
                            graycoprops(region, "homogeneity")[0]))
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
    for s, (asm, contrast, homogeneity) in enumerate(results):
        for a in range(len(angles)):
            out.append("%d %d %.17g %.17g %.17g" % (s, a, asm[a], contrast[a], homogeneity[a]))
    out.append("seconds %.9f" % seconds)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else 5)
