#pragma once

#include <itkImage.h>

#include <vector>

// Geodesic distance from seed voxels over an intensity image: a step between
// neighbouring voxels costs sqrt(intensity difference^2 + squared step
// length), so distances grow slowly inside a homogeneous region and quickly
// across edges. One forward and one backward raster pass over half of the
// 26-neighbourhood each (a two-pass chamfer approximation, not an exact
// shortest-path search), updating in place; the order, the neighbour sets and
// the truncation after every update fix the result voxel for voxel.
//
// The distance image holds (seed value converted to the pixel type) + path
// cost: with the default seed value 100000, which keeps its low 16 bits
// (-31072) in a 16-bit pixel, seeds start as the smallest value and every
// other voxel at 0; voxels no path reaches within 31072 cost units stay 0.
//
// Instance: itk::Image<short, 3>.
template <class TImage>
class GeodesicSegmentation
{
public:
  using ImageType = TImage;
  using ImagePointer = typename TImage::Pointer;
  // Voxel indices (x, y, z) along image axes 0, 1, 2; truncated to integers.
  using SeedList = std::vector<std::vector<double>>;

  GeodesicSegmentation() = default;
  explicit GeodesicSegmentation(double seedValue) : m_seedValue(seedValue) {}
  virtual ~GeodesicSegmentation() = default;

  void SetSeedValue(double value) { m_seedValue = value; }
  double GetSeedValue() const { return m_seedValue; }

  // The distance map over the whole image (every voxel updated).
  ImagePointer Run(const ImagePointer& intensity, const SeedList& seeds);

  // The distance map; only voxels whose update-mask value is 2 or more are
  // updated by the passes. Seeds outside the image, or with fewer than three
  // coordinates, are skipped. The mask must have the intensity image's size.
  ImagePointer ComputeGeodesicDistance(const ImagePointer& intensity, const ImagePointer& updateMask,
                                       const SeedList& seeds);

private:
  double m_seedValue = 100000.0;
};

extern template class GeodesicSegmentation<itk::Image<short, 3>>;
