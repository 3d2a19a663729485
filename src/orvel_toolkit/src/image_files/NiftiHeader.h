#pragma once

#include <array>
#include <cstdint>
#include <string>

// The numbers of a NIfTI-1, NIfTI-2 or Analyze 7.5 header (either byte
// order, plain or gzip-compressed) widened to 64-bit integers and doubles,
// with the files ITK's NIfTI reader takes the header and the voxels from.
// The one header reader of the program: the header checks
// (NiftiFileCheck.h), the reading of two-dimensional slices
// (NiftiSliceImageIO.h), imageio's direct voxel read and its writers of
// derived images all take their header from it.
struct NiftiHeader
{
  enum class Format
  {
    Analyze, // Analyze 7.5: no transforms, no units
    Nifti1,
    Nifti2
  };
  Format format = Format::Analyze;
  // The voxels follow the header in the same file ("n+1", "n+2").
  bool oneFile = false;
  // Header (and voxels) stored in the byte order opposite to this machine's.
  bool swapped = false;
  std::int64_t dim[8] = {};
  double pixdim[8] = {};
  std::string pixdimText[8];
  int datatype = 0;
  int bitpix = 0;
  double voxOffset = 0; // bytes before the first voxel in the voxel file
  double sclSlope = 0;
  double sclInter = 0;
  std::string sclSlopeText;
  std::string sclInterText;
  int qformCode = 0; // the quaternion transform is used when above 0
  int sformCode = 0; // the affine rows are used when above 0
  // quatern_b, quatern_c, quatern_d, qoffset_x, qoffset_y, qoffset_z, then
  // srow_x[0..3], srow_y[0..3], srow_z[0..3].
  double transform[18] = {};
  std::string transformText[18];
  int spatialUnit = 0; // xyzt_units & 7: 1 metre, 2 millimetre, 3 micrometre
  // What the voxels mean (a statistic, a label set, ...), its three
  // parameters and its name (up to 16 characters, not NUL-terminated when
  // full); all zero or empty in an Analyze header.
  int intentCode = 0;
  double intentParameters[3] = {};
  std::string intentName;

  // Millimetres per spatial unit of the header, as ITK's reader scales them.
  double MillimetresPerUnit() const;
  // True when a scale is applied to the voxels: a finite slope other than 0
  // (a slope of 0 or NaN says "none", as the format's reference library and
  // nibabel read it).
  bool UsesScaling() const;
};

// Bits one voxel of a NIfTI/Analyze data type code takes; 0 for codes no
// reader of this program knows.
int NiftiBitsPerVoxel(int datatype);

// The header file ITK's NIfTI reader takes for a file name: the name itself
// for ".nii", ".nii.gz", ".hdr" and ".hdr.gz", and for ".img" or ".img.gz" the
// first existing of the same base name with ".hdr", ".hdr.gz", ".nii",
// ".nii.gz". Extensions are all lower-case or all upper-case (".IMG" looks for
// ".HDR"); the reader refuses mixed ones. Empty for other names and when no
// header file exists.
std::string NiftiHeaderFileOf(const std::string& fileName);

// The file holding the voxels of a header file: the header file itself for a
// one-file image, otherwise the first existing of ".img" and ".img.gz" of its
// base name, in the letter case of its extension. Empty when none exists.
std::string NiftiVoxelFileOf(const std::string& headerFile, const NiftiHeader& header);

// Reads the header at the start of a file (decompressing a gzip file) with
// ITK's NIfTI library, as its reader reads it, the fields as stored (not
// mended as the library mends them for its reader); the second version's
// layout, which that library does not read, is the format's own definition.
// False for files that hold no NIfTI or Analyze header (other formats, short
// files).
bool ReadNiftiHeader(const std::string& headerFile, NiftiHeader& header);

// A number as the header messages write it, in the C notation: the shortest
// "%g"-like text of at least six digits that reads back as the same value
// (500000 rather than 5e+05, 1e+30, 0.75, nan, -inf).
std::string NiftiNumberText(double value);
std::string NiftiNumberText(float value);
