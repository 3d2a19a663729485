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

// Whether the header of a NIfTI file holds values a reader may take at their
// word. ITK's NIfTI reader quietly reads a size of 0 or less along an axis as
// 1 and a voxel size of 0, NaN or infinity as 1 mm; a transform holding NaN or
// infinity ends the process inside ITK's matrix code while the header is read,
// and one holding absurd finite values (1e30) keeps that code busy for ever;
// so the header is looked at first.
//
// Refused: a number of dimensions outside 1..7, a size below 1 along a used
// axis, a voxel size along a used spatial axis (the first three) that is not a
// positive number of at most kLargestNiftiVoxelMillimetres (in millimetres,
// after the header's spatial unit), a time or further step that is negative
// or not finite, a quaternion component outside -1..1, an offset (qoffset,
// the last column of the affine rows) that is not finite or lies more than
// kLargestNiftiOffsetMillimetres from the origin, and another affine element
// that is not finite or larger than kLargestNiftiVoxelMillimetres.
// Plain and gzip-compressed files are read alike; a ".img" name stands for its
// ".hdr". Returns an empty text for a sound header and for files that hold no
// NIfTI or Analyze header (other formats are not this check's business);
// otherwise what is wrong, naming the file, the header field and its value.
std::string NiftiHeaderProblem(const std::string& fileName);

// A voxel larger than a metre belongs to no image this program handles.
constexpr double kLargestNiftiVoxelMillimetres = 1000.0;
// An image a kilometre away from the scanner's origin is a damaged offset.
constexpr double kLargestNiftiOffsetMillimetres = 1.0e6;

// True for names ending in ".nii" or ".nii.gz" (letter case aside).
bool IsOneFileNiftiName(const std::string& fileName);
