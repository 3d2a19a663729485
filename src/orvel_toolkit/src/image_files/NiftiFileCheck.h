#pragma once

#include <string>

// Whether a NIfTI or Analyze image holds all the voxel data its header
// declares. ITK's NIfTI reader fills a cut file up with zeros without a word,
// so a file cut by a full disk or an interrupted copy would read as a whole
// image with part of it empty.
//
// Any name of the image will do: a one-file image (".nii", ".nii.gz") or
// either file of a pair (".hdr"/".img", plain or gzip-compressed, in lower or
// upper case), found as NiftiHeaderFileOf and NiftiVoxelFileOf find them. The
// declared size follows the header's datatype, as the reader does (a bitpix
// that disagrees is not taken at its word).
//
// Returns an empty text when the image is whole, or when the name is no
// NIfTI-family name (other formats are not this check's business); otherwise
// what is wrong, naming the file: a header that cannot be read, a data type no
// reader handles, data shorter than the header declares, or a compressed
// stream that does not decompress to its end without error (every byte of a
// compressed voxel file is decompressed to check it).
std::string NiftiFileProblem(const std::string& fileName);

// Whether the header of a NIfTI or Analyze image holds values a reader may
// take at their word. ITK's NIfTI reader quietly reads a size of 0 or less
// along an axis as 1, a voxel size of 0, NaN or infinity as 1 mm, and drops a
// scale factor that is not finite; a transform holding NaN or infinity ends
// the process inside ITK's matrix code while the header is read, and one
// holding absurd finite values (1e30) keeps that code busy for ever; so the
// header is looked at first.
//
// Refused: a number of dimensions outside 1..7, a size below 1 along a used
// axis, a data type no reader handles, a voxel size along a used spatial axis
// (the first three) that is not a number from kSmallestNiftiVoxelMillimetres
// to kLargestNiftiVoxelMillimetres (in millimetres, after the header's
// spatial unit), a time or further step that is negative or not finite, an
// infinite scale slope, a scale intercept that is not finite beside a used
// slope or not 0 (nor NaN) beside an unused one, a scale that takes the data type's largest value beyond the largest
// float, and in a transform the header says is used (qform_code or
// sform_code above 0, as the format prescribes; the fields of an unused one
// are not read) a quaternion component outside -1..1, an offset (qoffset,
// the last column of the affine rows) that is not finite or lies more than
// kLargestNiftiOffsetMillimetres from the origin, or another affine element
// that is not finite or larger than kLargestNiftiVoxelMillimetres.
// A slope of 0 or NaN means "no scaling", as the format's reference library
// and nibabel read it.
//
// Any name of the image will do (see NiftiFileProblem); the message names the
// header file. Returns an empty text for a sound header and for names that
// are no NIfTI-family name; otherwise what is wrong, naming the file, the
// header field and its value.
std::string NiftiHeaderProblem(const std::string& fileName);

// A voxel larger than a metre belongs to no image this program handles.
constexpr double kLargestNiftiVoxelMillimetres = 1000.0;
// Nor does one smaller than a micrometre: such sizes are damage (a float
// holding 1e-45), and their inverse overflows in every coordinate mapping.
constexpr double kSmallestNiftiVoxelMillimetres = 0.001;
// An image a kilometre away from the scanner's origin is a damaged offset.
constexpr double kLargestNiftiOffsetMillimetres = 1.0e6;

// True for names ending in ".nii" or ".nii.gz" (letter case aside).
bool IsOneFileNiftiName(const std::string& fileName);

// The refusal of a NIfTI image whose scaled voxel values came out infinite,
// naming its scale fields; empty when its header scales no voxel (the caller
// need not look). For floating-point data, whose largest value the header
// cannot tell, the read voxels show whether the scale overflowed.
std::string NiftiScaleOverflowMessage(const std::string& fileName);
