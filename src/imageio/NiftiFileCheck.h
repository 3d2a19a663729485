#pragma once

#include <cstdint>
#include <string>

// Whether a one-file NIfTI image (".nii" or ".nii.gz") holds all the voxel
// data its header declares. ITK's NIfTI reader fills a cut file up with zeros
// without a word, so a file cut by a full disk or an interrupted copy would
// read as a whole image with part of it empty.
//
// Returns an empty text when the file is whole, or when it is no one-file
// NIfTI image (other names, a header of a ".hdr"/".img" pair); otherwise what
// is wrong, naming the file: a header that cannot be read, data shorter than
// the header declares, or a compressed stream that does not decompress to its
// end without error (every byte of a ".nii.gz" is decompressed to check it).
std::string NiftiFileProblem(const std::string& fileName);

// True for names ending in ".nii" or ".nii.gz" (letter case aside).
bool IsOneFileNiftiName(const std::string& fileName);
