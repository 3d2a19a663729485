#!/usr/bin/python3
"""The peer of tevra_diffusion_bench: dipy's ordinary least squares tensor fit
and the maps FA, trace, radial and axial diffusivity of the same files.

    diffusion_dipy.py FOLDER PASSES

FOLDER holds dwi.nii, mask.nii, bvals and bvecs. One warm-up pass, then
PASSES timed passes, each reading the files, fitting and making the maps;
prints "seconds <median>" and "megabytes <peak resident memory>" and writes
the maps as raw float32 files dipy_fa.raw, dipy_tr.raw, dipy_rad.raw and
dipy_ax.raw (x fastest) for the comparison of values.
"""
import resource
import sys
import time

import nibabel
import numpy as np
from dipy.core.gradients import gradient_table
from dipy.io.gradients import read_bvals_bvecs
import dipy.reconst.dti as dti


def one_pass(folder):
    data = np.asarray(nibabel.load(folder + "/dwi.nii").dataobj)
    mask = np.asarray(nibabel.load(folder + "/mask.nii").dataobj) > 0
    bvals, bvecs = read_bvals_bvecs(folder + "/bvals", folder + "/bvecs")
    table = gradient_table(bvals, bvecs)
    fit = dti.TensorModel(table, fit_method="OLS").fit(data, mask=mask)
    return fit.fa, fit.trace, fit.rd, fit.ad


def main():
    folder, passes = sys.argv[1], int(sys.argv[2])
    seconds = []
    for index in range(passes + 1):
        start = time.perf_counter()
        maps = one_pass(folder)
        if index > 0:
            seconds.append(time.perf_counter() - start)
    for name, values in zip(("fa", "tr", "rad", "ax"), maps):
        np.asarray(values, dtype=np.float32).ravel(order="F").tofile(folder + "/dipy_" + name + ".raw")
    print("seconds", sorted(seconds)[len(seconds) // 2])
    print("megabytes", resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0)


if __name__ == "__main__":
    main()
