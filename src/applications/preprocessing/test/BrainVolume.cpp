/*
 * Builds a synthetic head from formulas, so that a registration can be measured against a motion
 * known exactly. Tissue gives the intensity at a point of the real-sized head; Intensities samples
 * it on a voxel grid, taking each sample point back through the inverse motion, then applies bias
 * and noise. Averaged calls Intensities with the noise off, means blocks of its voxels and adds
 * noise afterwards. BrainMask tests the same BrainLevel as Tissue, so both agree on where the
 * brain ends. The noise is a hash of seed and voxel index, so the thread count does not change the
 * result.
 */
#include "BrainVolume.h"

#include <itkImageRegionConstIteratorWithIndex.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace preprocessing_testing
{
namespace
{
using Image = itk::Image<float, 3>;

double Squared(double v)
{
  return v * v;
}

// Ellipsoid level: 1 on the surface, below inside.
double Level(double x, double y, double z, double rx, double ry, double rz)
{
  return std::sqrt(Squared(x / rx) + Squared(y / ry) + Squared(z / rz));
}

// The brain's level (1 on its surface) at a point in the real-sized head's
// millimetres: a bumpy surface, not symmetric front to back.
double BrainLevel(double x, double y, double z)
{
  // The bumps change the factor by at most 0.045 either way, so it stays positive and the surface
  // keeps within about 5 % of the plain ellipsoid.
  const double shape = 1 + 0.025 * std::sin(0.13 * x + 0.4) * std::cos(0.09 * z) + 0.02 * std::sin(0.07 * y);
  return Level(x, y + 2 + 0.04 * z, z - 4, 63, 82, 64) * shape;
}

// The still head's intensity (before bias and noise) at a point in the
// real-sized head's millimetres.
double Tissue(double x, double y, double z)
{
  const double head = Level(x, y + 4, z - 2, 76, 96, 82);
  // The tests run from the outside in and the first match decides, so each later one may assume
  // that the outer layers are already ruled out.
  if (head >= 1.0)
  {
    return 0.0; // air
  }
  const double brain = BrainLevel(x, y, z);
  if (brain >= 1.0)
  {
    if (head > 0.95)
      return 900; // scalp fat
    if (head > 0.87)
      return 70; // skull
    return 160;  // cerebrospinal fluid and meninges
  }
  // Lateral ventricles (a pair, slightly uneven) and deep grey nuclei.
  const double leftVentricle = Level(x - 8, y + 6, z - 10, 6.5, 27, 11);
  const double rightVentricle = Level(x + 9, y + 4, z - 11, 7.5, 25, 10);
  // Ventricles are tested before nuclei because the ellipsoids overlap: (12, 0, 4) lies inside
  // both left ones and must come out as fluid, 160.
  if (leftVentricle < 1 || rightVentricle < 1)
    return 160;
  const double leftNucleus = Level(x - 17, y - 6, z + 2, 9, 13, 10);
  const double rightNucleus = Level(x + 17, y - 4, z + 1, 9, 12, 10);
  if (leftNucleus < 1 || rightNucleus < 1)
    return 540;
  // Cortex: an outer shell whose depth follows the folds (gyri and sulci at
  // different frequencies along each axis).
  const double folds =
    0.80 + 0.07 * std::sin(0.23 * x + 0.3) * std::sin(0.19 * y - 0.5) * std::cos(0.21 * z + 0.2) +
    0.03 * std::sin(0.41 * y + 0.27 * z);
  // The threshold stays between 0.70 and 0.90, so a brain level of 0.95 is grey matter everywhere
  // and 0.65 is white matter unless a ventricle or nucleus claimed it above.
  return brain > folds ? 450 : 700;
}

// A repeatable pseudo-random number in [0, 1) for a voxel and a stream.
double Uniform(std::uint64_t seed, long x, long y, long z, std::uint64_t stream)
{
  // Hashing the voxel index instead of advancing a generator keeps no state, so threads can draw
  // in any order and a voxel still gets the same number.
  std::uint64_t h = seed * 0x9e3779b97f4a7c15ULL ^ static_cast<std::uint64_t>(x) * 73856093ULL ^
                    static_cast<std::uint64_t>(y) * 19349663ULL ^ static_cast<std::uint64_t>(z) * 83492791ULL ^
                    stream * 0xd6e8feb86659fd93ULL;
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
  h ^= h >> 31;
  // The top 53 bits fit a double exactly, so the largest result is 1 - 2^-53 and 1 itself is not
  // reached.
  return static_cast<double>(h >> 11) / static_cast<double>(1ULL << 53);
}

// Box-Muller transform of two uniform draws. Stream 0 uses the uniform streams 0 and 1, stream 1
// uses 2 and 3, so different streams share no draw.
double Gaussian(std::uint64_t seed, long x, long y, long z, std::uint64_t stream)
{
  // Uniform can return 0, whose logarithm is infinite; the floor keeps the result finite, within
  // about 7.4 standard deviations.
  const double u = std::max(Uniform(seed, x, y, z, 2 * stream), 1e-12);
  const double v = Uniform(seed, x, y, z, 2 * stream + 1);
  return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
}

Image::Pointer NewGrid(const std::array<int, 3>& size, double spacing)
{
  auto image = Image::New();
  Image::RegionType region;
  Image::PointType origin;
  for (unsigned int a = 0; a < 3; ++a)
  {
    region.SetSize(a, static_cast<itk::SizeValueType>(size[a]));
    // The origin is the centre of the first voxel, hence size - 1: 181 voxels of 1 mm run from -90
    // to 90.
    origin[a] = -0.5 * (size[a] - 1) * spacing;
  }
  image->SetRegions(region);
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  image->Allocate();
  return image;
}

// Fills every voxel with value(x, y, z, point) on several threads, by slice.
template <class TValue>
void FillBySlices(const Image::Pointer& image, const TValue& value)
{
  const auto size = image->GetLargestPossibleRegion().GetSize();
  const long slices = static_cast<long>(size[2]);
  // hardware_concurrency may return 0 when the count is unknown; the lower bound of 1 keeps the
  // image from staying unfilled.
  const long threads = std::max(1L, std::min<long>(8, static_cast<long>(std::thread::hardware_concurrency())));
  std::vector<std::thread> workers;
  for (long t = 0; t < threads; ++t)
  {
    // Thread t takes slices t, t + threads and so on, so no voxel is written twice. The value
    // function runs on several threads at once and must not change shared state. t is captured by
    // value because the loop changes it; the other captures are references, valid because the
    // workers are joined before the return.
    workers.emplace_back(
      [&, t]
      {
        for (long z = t; z < slices; z += threads)
          for (long y = 0; y < static_cast<long>(size[1]); ++y)
            for (long x = 0; x < static_cast<long>(size[0]); ++x)
            {
              const Image::IndexType index = { { x, y, z } };
              Image::PointType point;
              image->TransformIndexToPhysicalPoint(index, point);
              image->SetPixel(index, static_cast<float>(value(x, y, z, point)));
            }
      });
  }
  for (auto& worker : workers)
  {
    worker.join();
  }
}
} // namespace

std::array<int, 3> BrainVolume::Size() const
{
  // The 180 and 216 are intervals between voxel centres, hence the + 1 after rounding: scale 0.4
  // at 1 mm gives 73 x 87 x 73.
  const double cells = scale / spacing;
  return { { static_cast<int>(std::lround(180 * cells)) + 1, static_cast<int>(std::lround(216 * cells)) + 1,
             static_cast<int>(std::lround(180 * cells)) + 1 } };
}

Image::Pointer BrainVolume::Intensities(const itk::AffineTransform<double, 3>* headMotion) const
{
  const Image::Pointer image = NewGrid(Size(), spacing);
  auto inverse = itk::AffineTransform<double, 3>::New();
  if (headMotion != nullptr)
  {
    // The loop visits scanner positions and needs the still head's point that moved there, so the
    // motion must be invertible.
    headMotion->GetInverse(inverse);
  }
  const double s = scale;
  const std::uint64_t seed = noiseSeed;
  const double sigma = noise;
  const double quarter = 0.25 * spacing;
  FillBySlices(image,
               [&](long x, long y, long z, const Image::PointType& p)
               {
                 // Partial volume: the mean of 8 sub-samples of the voxel.
                 double sum = 0;
                 // Offsets of a quarter voxel are the centres of the eight half-sized cells that
                 // make up the voxel.
                 for (double dx : { -quarter, quarter })
                   for (double dy : { -quarter, quarter })
                     for (double dz : { -quarter, quarter })
                     {
                       itk::Point<double, 3> q;
                       q[0] = p[0] + dx;
                       q[1] = p[1] + dy;
                       q[2] = p[2] + dz;
                       if (headMotion != nullptr)
                       {
                         q = inverse->TransformPoint(q);
                       }
                       // Tissue expects real-sized millimetres: at scale 0.4, a point 20 mm out is
                       // looked up at 50 mm.
                       sum += Tissue(q[0] / s, q[1] / s, q[2] / s);
                     }
                 // The coil's field belongs to the scanner, not to the head.
                 const double bias =
                   1 + 0.08 * std::sin(p[0] / (70 * s)) + 0.05 * std::cos((p[1] + p[2]) / (60 * s));
                 const double clean = bias * sum / 8;
                 // Magnitude of a complex signal with noise on both parts.
                 const double re = clean + sigma * Gaussian(seed, x, y, z, 0);
                 const double im = sigma * Gaussian(seed, x, y, z, 1);
                 // The magnitude is never negative, so noise in air, where the signal is 0, raises
                 // the mean above 0. With sigma 0 the clean value comes back unchanged.
                 return std::sqrt(re * re + im * im);
               });
  return image;
}

Image::Pointer BrainVolume::Averaged(const std::array<int, 3>& factors,
                                     const itk::AffineTransform<double, 3>* headMotion) const
{
  BrainVolume clean = *this;
  // Noise left on here would be averaged into the blocks and then added a second time below.
  clean.noise = 0;
  const Image::Pointer fine = clean.Intensities(headMotion);
  const auto fineSize = fine->GetLargestPossibleRegion().GetSize();
  auto image = Image::New();
  Image::RegionType region;
  Image::SpacingType coarseSpacing;
  Image::PointType origin;
  std::array<long, 3> first{};
  for (unsigned int a = 0; a < 3; ++a)
  {
    // Whole blocks only, so each factor must be at least 1 and no larger than the grid: 181 voxels
    // in threes give 60 blocks and leave one voxel over.
    const long count = static_cast<long>(fineSize[a]) / factors[a];
    region.SetSize(a, static_cast<itk::SizeValueType>(count));
    // The blocks sit in the middle of the fine grid; a coarse voxel's centre
    // is the mean of its fine voxels' centres.
    first[a] = (static_cast<long>(fineSize[a]) - count * factors[a]) / 2;
    coarseSpacing[a] = factors[a] * spacing;
    // For 181 voxels of 1 mm in threes, the first centre is -90 + (0 + 1) = -89, the middle of
    // voxels 0 to 2.
    origin[a] = fine->GetOrigin()[a] + (first[a] + 0.5 * (factors[a] - 1)) * spacing;
  }
  image->SetRegions(region);
  image->SetSpacing(coarseSpacing);
  image->SetOrigin(origin);
  image->Allocate();
  const std::uint64_t seed = noiseSeed;
  const double sigma = noise;
  const double cells = static_cast<double>(factors[0]) * factors[1] * factors[2];
  FillBySlices(image,
               [&](long x, long y, long z, const Image::PointType&)
               {
                 double sum = 0;
                 Image::IndexType index;
                 for (long k = 0; k < factors[2]; ++k)
                   for (long j = 0; j < factors[1]; ++j)
                     for (long i = 0; i < factors[0]; ++i)
                     {
                       index[0] = first[0] + x * factors[0] + i;
                       index[1] = first[1] + y * factors[1] + j;
                       index[2] = first[2] + z * factors[2] + k;
                       sum += fine->GetPixel(index);
                     }
                 // The noise is keyed by the coarse index and keeps its full sigma, however many
                 // fine voxels were averaged.
                 const double re = sum / cells + sigma * Gaussian(seed, x, y, z, 0);
                 const double im = sigma * Gaussian(seed, x, y, z, 1);
                 return std::sqrt(re * re + im * im);
               });
  return image;
}

Image::Pointer BrainVolume::BrainMask() const
{
  const Image::Pointer image = NewGrid(Size(), spacing);
  const double s = scale;
  // Tested once at the voxel centre, without sub-samples, so a voxel on the edge is wholly in or
  // out although its intensity is a mixture.
  FillBySlices(image,
               [&](long, long, long, const Image::PointType& p)
               { return BrainLevel(p[0] / s, p[1] / s, p[2] / s) < 1.0 ? 1.0 : 0.0; });
  return image;
}

double MeanDistanceOverMask(const itk::Transform<double, 3, 3>* found, const itk::Transform<double, 3, 3>* truth,
                            const Image::Pointer& mask)
{
  double sum = 0;
  double count = 0;
  itk::ImageRegionConstIteratorWithIndex<Image> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    if (it.Get() != 0.0F)
    {
      Image::PointType p;
      mask->TransformIndexToPhysicalPoint(it.GetIndex(), p);
      sum += found->TransformPoint(p).EuclideanDistanceTo(truth->TransformPoint(p));
      ++count;
    }
  }
  // An empty mask gives 0, the same value as perfect agreement, so callers need a mask with brain
  // in it.
  return count == 0 ? 0 : sum / count;
}

itk::AffineTransform<double, 3>::Pointer KnownHeadMotion(bool affine)
{
  using Vector = itk::AffineTransform<double, 3>::OutputVectorType;
  const auto axis = [](unsigned int a)
  {
    Vector v;
    v.Fill(0.0);
    v[a] = 1.0;
    return v;
  };
  auto motion = itk::AffineTransform<double, 3>::New();
  const double degree = 3.141592653589793 / 180;
  // Each call composes after the ones before it, so the order of these steps is part of the
  // result.
  motion->Rotate3D(axis(0), 4 * degree);
  motion->Rotate3D(axis(1), -3 * degree);
  motion->Rotate3D(axis(2), 5 * degree);
  if (affine)
  {
    itk::AffineTransform<double, 3>::OutputVectorType factors;
    factors[0] = 1.06;
    factors[1] = 0.97;
    factors[2] = 1.03;
    motion->Scale(factors);
    // Adds 0.04 of y to x: a point at y = 50 moves 2 mm along x.
    motion->Shear(0, 1, 0.04);
  }
  itk::AffineTransform<double, 3>::OutputVectorType shift;
  shift[0] = 3.2;
  shift[1] = -2.7;
  shift[2] = 4.1;
  // Applied last, so the shift is neither rotated nor scaled: the origin lands at (3.2, -2.7, 4.1)
  // with or without affine.
  motion->Translate(shift);
  return motion;
}
} // namespace preprocessing_testing
