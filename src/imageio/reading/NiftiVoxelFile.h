#pragma once

#include "VoxelPlacement.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The voxels of a one-file NIfTI-1 image (".nii", or ".nii.gz" decompressed
// as it is read) read as float straight from the file. ITK's NIfTI reader
// loads the voxels into a buffer of its own, copies them into the image and,
// for a file not stored as float, converts them voxel by voxel on one thread;
// here they are read once, in the type they are stored in, a chunk of planes
// at a time, each voxel put where a placement says (so neither the
// conversion nor a reorientation costs a pass of its own, and no whole
// stored copy of a large file is held). A compressed file of one gzip member and at most
// 64 MiB (a brain volume) is decompressed whole with libdeflate, about twice
// zlib's speed, and converted in runs of planes on the toolkit's threads;
// any other compressed file (a series, several members, data after the
// member, a damaged stream) is decompressed by zlib on one thread, each
// chunk converted beside the decompression of the next; a plain file is
// read in runs of planes side by side on the toolkit's threads, each run
// converted as it arrives.
//
// The values are the ones ITK's reader gives in a float image, to the bit: a
// stored value v becomes float(v) (a stored NaN or infinity 0); with a scale in the header (scl_slope
// neither 0 nor NaN, and not slope 1 with intercept 0) float(double(float(v))
// * slope + intercept), for 64-bit floats float(v * slope + intercept).
//
// The header is the checked reader's business (orvel::ImageInfo): this class
// only looks at where the voxels lie and how they are stored.
class NiftiVoxelFile
{
public:
  // Looks at the file's header. size is the image's size as ITK's image IO
  // reports it (a 2-D file gives a third axis of one voxel).
  NiftiVoxelFile(const std::string& fileName, const std::vector<std::size_t>& size);

  // False for files left to ITK's reader: no one-file NIfTI-1 name or header,
  // another byte order than this machine's, a data type other than 8-, 16- or
  // 32-bit integers and 32- or 64-bit floats, a voxel offset that is no whole
  // number of bytes after the header, a compressed file named ".nii" or a
  // plain one named ".nii.gz", or a size that is not the header's.
  bool Taken() const { return m_taken; }

  // Reads every voxel of a taken file into the buffer at its placement.
  // Throws ImageReadError with the reason (NiftiFileProblem's message) when
  // the voxels end before the header's count or the compressed stream is cut
  // or damaged anywhere up to its end; the buffer then holds no image.
  void ReadAsFloat(const VoxelPlacement& placement, float* voxels) const;

private:
  std::string m_fileName;
  bool m_taken = false;
  bool m_compressed = false;
  int m_datatype = 0;
  std::uint64_t m_voxelOffset = 0;
  std::array<std::size_t, 4> m_size{ 1, 1, 1, 1 };
  bool m_scaled = false;
  double m_slope = 1;
  double m_intercept = 0;
};
