#!/usr/bin/python3
# Writes the EGFRvIII predictor's region templates into the current folder (run it in
# data/egfrv3). They are geometric stand-ins: an ellipsoidal brain cut into boxes
# that carry the labels the features read, on a grid of 240 x 240 x 155 voxels of
# 1 mm (origin 0, axes as stored). Atlas-space label maps must lie on this grid;
# replace the three files by anatomical templates of your atlas space for
# anatomically meaningful region shares and ventricle distances.
import gzip, struct, numpy as np

X, Y, Z = 240, 240, 155
x, y, z = np.meshgrid(np.arange(X), np.arange(Y), np.arange(Z), indexing="ij")
brain = ((x - 120) / 70.0) ** 2 + ((y - 120) / 95.0) ** 2 + ((z - 77) / 65.0) ** 2 <= 1.0
side = np.abs(x - 120)

def write(name, labels):
    header = bytearray(348)
    struct.pack_into("<i", header, 0, 348)
    struct.pack_into("<8h", header, 40, 3, X, Y, Z, 1, 1, 1, 1)
    struct.pack_into("<hh", header, 70, 2, 8)            # unsigned char
    struct.pack_into("<8f", header, 76, 1, 1, 1, 1, 1, 1, 1, 1)
    struct.pack_into("<f", header, 108, 352.0)           # vox_offset
    struct.pack_into("<f", header, 112, 1.0)             # scl_slope
    struct.pack_into("<b", header, 123, 10)              # mm and s
    struct.pack_into("<hh", header, 252, 0, 1)           # qform unknown, sform scanner
    struct.pack_into("<4f", header, 280, 1, 0, 0, 0)
    struct.pack_into("<4f", header, 296, 0, 1, 0, 0)
    struct.pack_into("<4f", header, 312, 0, 0, 1, 0)
    header[344:348] = b"n+1\0"
    data = labels.astype(np.uint8).transpose(2, 1, 0).tobytes()  # x fastest
    with open(name, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", compresslevel=9, mtime=0) as f:
        f.write(bytes(header) + b"\0\0\0\0" + data)

nine = np.zeros((X, Y, Z), np.uint8)
nine[brain] = 3                                           # parietal
nine[brain & (y >= 150)] = 1                              # frontal
nine[brain & (z < 70) & (side >= 40) & (y >= 80)] = 2     # temporal
nine[brain & (y < 80)] = 7                                # occipital
nine[brain & (z < 45) & (y < 100)] = 8                    # cerebellum
nine[brain & (side >= 30) & (side < 45) & (np.abs(y - 125) < 20) & (z > 50) & (z < 80)] = 5  # insula
nine[brain & (side < 30) & (np.abs(y - 125) < 20) & (z > 55) & (z < 75)] = 4                 # basal ganglia
nine[brain & (side < 8) & (np.abs(y - 120) < 40) & (z >= 75) & (z < 85)] = 6                 # corpus callosum, fornix
nine[brain & (side < 12) & (np.abs(y - 110) < 15) & (z < 45)] = 9                            # brain stem
write("template9regions.nii.gz", nine)

# 21 regions: three bands from bottom to top, seven from back to front.
band_z = np.clip((z - 12) * 3 // 131, 0, 2)
band_y = np.clip((y - 25) * 7 // 191, 0, 6)
twenty_one = np.zeros((X, Y, Z), np.uint8)
twenty_one[brain] = (1 + band_z * 7 + band_y)[brain]
write("template21regions.nii.gz", twenty_one)

everything = np.zeros((X, Y, Z), np.uint8)
everything[brain] = 1
lateral = (np.abs(y - 130) < 25) & (z >= 75) & (z < 95)
everything[brain & lateral & (x >= 105) & (x < 117)] = 3      # left lateral ventricle
everything[brain & lateral & (x >= 123) & (x < 135)] = 8      # right lateral ventricle
everything[brain & (side < 3) & (np.abs(y - 125) < 10) & (z >= 60) & (z < 75)] = 232  # third ventricle
everything[brain & (side < 4) & (np.abs(y - 95) < 5) & (z >= 35) & (z < 45)] = 233     # fourth ventricle
write("templateallregions.nii.gz", everything)
for name, image in (("9", nine), ("21", twenty_one), ("all", everything)):
    print(name, sorted(set(np.unique(image).tolist())))
