#include "GeodesicSegmentation.h"

#include "Logging.h"
#include "TevraGlobals.h"

#include <itkImageRegionConstIterator.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace
{
struct Neighbour
{
  int dx, dy, dz;
  int squaredLength;
};

// The half-neighbourhood of the forward pass, in evaluation order: the voxels
// already visited in a raster walk (x fastest, then y, then z) seen from the
// (x, y, z) ordering of the offsets (dx, dy, dz) along axes 0, 1, 2. The
// backward pass uses the same offsets mirrored through the centre.
constexpr std::array<Neighbour, 13> forwardNeighbours = { {
  { 0, 0, -1, 1 },
  { 0, -1, 0, 1 },
  { -1, 0, 0, 1 },
  { 0, -1, -1, 2 },
  { -1, 0, -1, 2 },
  { -1, -1, 0, 2 },
  { -1, -1, -1, 3 },
  { 0, 1, -1, 2 },
  { -1, 1, -1, 3 },
  { -1, 1, 0, 2 },
  { -1, 1, 1, 3 },
  { -1, 0, 1, 2 },
  { -1, -1, 1, 3 },
} };

inline long Clamp(long value, long size)
{
  return value < 0 ? 0 : (value >= size ? size - 1 : value);
}

// The low 16 bits of the truncated value, as a 16-bit pixel keeps them.
template <class TPixel>
TPixel StoredSeedValue(double seedValue)
{
  const auto truncated = static_cast<std::int32_t>(seedValue);
  return static_cast<TPixel>(truncated);
}
} // namespace

template <class TImage>
typename TImage::Pointer GeodesicSegmentation<TImage>::Run(const ImagePointer& intensity, const SeedList& seeds)
{
  if (intensity.IsNull())
  {
    throw std::invalid_argument("The geodesic distance needs an intensity image.");
  }
  auto mask = TImage::New();
  mask->SetRegions(intensity->GetLargestPossibleRegion());
  mask->SetSpacing(intensity->GetSpacing());
  mask->Allocate();
  mask->FillBuffer(2);
  return ComputeGeodesicDistance(intensity, mask, seeds);
}

template <class TImage>
typename TImage::Pointer GeodesicSegmentation<TImage>::ComputeGeodesicDistance(const ImagePointer& intensity,
                                                                               const ImagePointer& updateMask,
                                                                               const SeedList& seeds)
{
  using PixelType = typename TImage::PixelType;
  static_assert(TImage::ImageDimension == 3, "the passes walk three axes");
  if (intensity.IsNull() || updateMask.IsNull())
  {
    throw std::invalid_argument("The geodesic distance needs an intensity image and an update mask.");
  }
  const auto region = intensity->GetLargestPossibleRegion();
  const auto size = region.GetSize();
  if (updateMask->GetLargestPossibleRegion().GetSize() != size)
  {
    throw std::invalid_argument("The update mask of the geodesic distance does not have the image's size.");
  }

  auto distance = TImage::New();
  distance->SetRegions(region);
  distance->SetSpacing(intensity->GetSpacing());
  distance->SetOrigin(intensity->GetOrigin());
  distance->SetDirection(intensity->GetDirection());
  distance->Allocate();
  distance->FillBuffer(0);

  const long nx = static_cast<long>(size[0]);
  const long ny = static_cast<long>(size[1]);
  const long nz = static_cast<long>(size[2]);
  if (nx == 0 || ny == 0 || nz == 0)
  {
    return distance;
  }
  // Buffers in raster order (x fastest) over the whole image.
  if (intensity->GetBufferedRegion() != region ||
      updateMask->GetBufferedRegion() != updateMask->GetLargestPossibleRegion())
  {
    throw std::invalid_argument("The geodesic distance needs whole images in memory.");
  }
  PixelType* d = distance->GetBufferPointer();
  const PixelType* in = intensity->GetBufferPointer();
  const PixelType* m = updateMask->GetBufferPointer();
  const auto offset = [nx, ny](long x, long y, long z) { return (z * ny + y) * nx + x; };

  const PixelType seedValue = StoredSeedValue<PixelType>(m_seedValue);
  for (const auto& seed : seeds)
  {
    if (seed.size() < 3)
    {
      continue;
    }
    const long x = static_cast<long>(seed[0]);
    const long y = static_cast<long>(seed[1]);
    const long z = static_cast<long>(seed[2]);
    if (x < 0 || y < 0 || z < 0 || x >= nx || y >= ny || z >= nz)
    {
      continue;
    }
    d[offset(x, y, z)] = seedValue;
  }

  // One update of voxel (x, y, z) from the half-neighbourhood mirrored by
  // sign (+1 forward, -1 backward). A neighbour outside the image reads the
  // nearest voxel inside it, for the distances and the intensities alike.
  const auto update = [&](long x, long y, long z, int sign)
  {
    const long c = offset(x, y, z);
    if (m[c] < 2)
    {
      return;
    }
    const int centre = in[c];
    double best = d[c];
    for (const Neighbour& n : forwardNeighbours)
    {
      const long n0 = Clamp(x + sign * n.dx, nx);
      const long n1 = Clamp(y + sign * n.dy, ny);
      const long n2 = Clamp(z + sign * n.dz, nz);
      const long o = offset(n0, n1, n2);
      const int difference = centre - static_cast<int>(in[o]);
      const double candidate = d[o] + std::sqrt(static_cast<double>(difference * difference + n.squaredLength));
      best = std::min(best, candidate);
    }
    d[c] = static_cast<PixelType>(static_cast<std::int32_t>(best));
  };

  orvel::Logging(dailyLogFile, "Main loops execution : Forward pass");
  for (long z = 0; z < nz; ++z)
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x)
        update(x, y, z, 1);

  orvel::Logging(dailyLogFile, "Main loops execution : Backward pass");
  for (long z = nz - 1; z >= 0; --z)
    for (long y = ny - 1; y >= 0; --y)
      for (long x = nx - 1; x >= 0; --x)
        update(x, y, z, -1);

  distance->Modified();
  return distance;
}

template class GeodesicSegmentation<itk::Image<short, 3>>;
