/*
 * Builds a synthetic labelled head in which everything follows from one label volume: HeadShape
 * classifies the voxels, HeadImage turns labels into intensities, and the strokes are cut from
 * runs of equal labels. Whole volumes are walked x fastest, then y, then z, so a running index k
 * meets the same voxel in every buffer. Order matters: the images draw in turn from one random
 * generator, the exact zeros go in after the noise, and the voxel spacing is set last so that the
 * blur works in voxels.
 */
#include "SkullStrippedHead.h"

#include <itkSmoothingRecursiveGaussianImageFilter.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace segmentation_testing
{
namespace
{
using Float3 = itk::Image<float, 3>;
using Int3 = itk::Image<int, 3>;

// The labels double as indices into the mean table in HeadImage, so renumbering them means
// reordering that table too.
constexpr int Outside = 1;
constexpr int Csf = 2;
constexpr int Grey = 3;
constexpr int White = 4;

template <class TImage>
typename TImage::Pointer NewImage(const std::array<itk::SizeValueType, 3>& size)
{
  auto image = TImage::New();
  typename TImage::SizeType imageSize;
  for (unsigned int d = 0; d < 3; ++d)
  {
    imageSize[d] = size[d];
  }
  image->SetRegions(imageSize);
  image->Allocate();
  // Allocate leaves the memory uninitialised, and strokes and zerosInside are later written at
  // chosen voxels only, so the rest must start at 0.
  image->FillBuffer(0);
  return image;
}

// The tissue at a voxel of a head whose brain is an ellipsoid of the given
// semi-axes (voxels) about the centre. Depths below the brain's surface are
// measured in voxels along the ray from the centre.
class HeadShape
{
public:
  HeadShape(const std::array<itk::SizeValueType, 3>& size)
  {
    for (int d = 0; d < 3; ++d)
    {
      m_centre[d] = (static_cast<double>(size[d]) - 1.0) / 2.0;
    }
    // The bumps raise the surface by at most 0.03 + 0.02, so along y the brain ends within 1.05 *
    // 0.45 = 0.4725 of the size from the centre. That stays inside the grid from about 19 voxels
    // on.
    m_semiAxis = { 0.40 * size[0], 0.45 * size[1], 0.38 * size[2] };
  }

  // Voxels below the brain's surface along the ray from the centre
  // (negative outside).
  double Depth(long x, long y, long z) const
  {
    const double p[3] = { x - m_centre[0], y - m_centre[1], z - m_centre[2] };
    double u[3];
    for (int d = 0; d < 3; ++d)
    {
      u[d] = p[d] / m_semiAxis[d];
    }
    const double r = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    // The centre falls exactly on a voxel when all three sizes are odd; r is then 0 and cannot be
    // divided by, so a huge depth is returned instead.
    if (r < 1e-9)
    {
      return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) + 1e9;
    }
    const double theta = std::atan2(u[1], u[0]);
    const double phi = std::acos(std::clamp(u[2] / r, -1.0, 1.0));
    const double surface = 1.0 + 0.03 * std::sin(3 * theta) * std::sin(2 * phi) +
                           0.02 * std::cos(5 * theta) * std::sin(3 * phi);
    const double rayLength = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) / r;
    // With odd sizes and 101 voxels in x, the semi-axis is 40.4 and the surface along +x is at
    // 0.98, so a voxel 20 from the centre is 0.98 * 40.4 - 20 = 19.6 deep.
    return (surface - r) * rayLength;
  }

  // Peels the head from the outside in, and the first match wins. The surface formula must stay
  // identical to the one in Depth, which is asked how far out the voxels labelled Outside here
  // lie.
  int Tissue(long x, long y, long z) const
  {
    const double p[3] = { x - m_centre[0], y - m_centre[1], z - m_centre[2] };
    double u[3];
    for (int d = 0; d < 3; ++d)
    {
      u[d] = p[d] / m_semiAxis[d];
    }
    const double r = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (r < 1e-9)
    {
      return White;
    }
    const double theta = std::atan2(u[1], u[0]);
    const double phi = std::acos(std::clamp(u[2] / r, -1.0, 1.0));
    const double surface = 1.0 + 0.03 * std::sin(3 * theta) * std::sin(2 * phi) +
                           0.02 * std::cos(5 * theta) * std::sin(3 * phi);
    // Voxels per unit of normalised radius along this ray.
    const double rayLength = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) / r;
    const double depth = (surface - r) * rayLength;
    if (depth < 0)
    {
      return Outside;
    }
    // Between 2 and 3 voxels, whatever the grid size: the layers are measured in voxels, while the
    // ventricles and nuclei below scale with the brain.
    const double csfThickness = 2.0 + 0.5 * (1 + std::sin(4 * theta + 1) * std::cos(3 * phi));
    if (depth < csfThickness)
    {
      return Csf;
    }
    const double fold = std::sin(11 * theta) * std::sin(9 * phi);
    // Between 3.5 and 6 voxels, since fold lies in -1 to 1.
    const double greyThickness = 3.5 + 1.25 * (1 + fold);
    if (depth < csfThickness + greyThickness)
    {
      // Sulci: thin CSF sheets from the surface into the ribbon.
      const double sulcus = std::sin(7 * theta + 3 * std::sin(2 * phi));
      // A sulcus stops at 80 % of the ribbon, so grey matter always separates it from the white:
      // with 2 voxels of CSF and 5 of grey it ends at depth 6 and the ribbon at 7.
      return std::abs(sulcus) < 0.05 && depth < csfThickness + 0.8 * greyThickness ? Csf : Grey;
    }
    // Tested after the ribbon, so these shapes cannot cut into it. In normalised x the ventricles
    // span 0.06 to 0.18 on each side and the nuclei 0.20 to 0.40, so the two never overlap.
    if (InEllipsoid(u, { -0.12, 0.05, 0.05 }, { 0.06, 0.28, 0.16 }) ||
        InEllipsoid(u, { 0.12, 0.05, 0.05 }, { 0.06, 0.28, 0.16 }))
    {
      return Csf;
    }
    if (InEllipsoid(u, { -0.30, 0.0, -0.05 }, { 0.10, 0.15, 0.14 }) ||
        InEllipsoid(u, { 0.30, 0.0, -0.05 }, { 0.10, 0.15, 0.14 }))
    {
      return Grey;
    }
    return White;
  }

  const std::array<double, 3>& Centre() const { return m_centre; }
  const std::array<double, 3>& SemiAxis() const { return m_semiAxis; }

private:
  static bool InEllipsoid(const double u[3], const std::array<double, 3>& centre, const std::array<double, 3>& semi)
  {
    double sum = 0;
    for (int d = 0; d < 3; ++d)
    {
      const double v = (u[d] - centre[d]) / semi[d];
      sum += v * v;
    }
    return sum <= 1.0;
  }

  std::array<double, 3> m_centre{};
  std::array<double, 3> m_semiAxis{};
};

// Draws with a square brush of three voxels in the slice plane.
void Brush(Int3* strokes, long x, long y, long z, int label)
{
  const auto size = strokes->GetLargestPossibleRegion().GetSize();
  for (long dy = -1; dy <= 1; ++dy)
  {
    for (long dx = -1; dx <= 1; ++dx)
    {
      const long px = x + dx, py = y + dy;
      // Clips in the plane only; z must already be a valid slice.
      if (px >= 0 && py >= 0 && px < static_cast<long>(size[0]) && py < static_cast<long>(size[1]))
      {
        // The last label drawn wins where strokes cross or spill over each other.
        strokes->SetPixel({ { px, py, z } }, label);
      }
    }
  }
}

// One image of the head: the tissues' intensities under the bias field,
// blurred, with magnitude noise inside the brain and exact zeros outside
// (skull-stripped), or, scanned, a skull and a scalp outside (outsideDepth:
// voxels outside the brain's surface) and magnitude noise everywhere.
Float3::Pointer HeadImage(const Int3* truth, const TissueIntensities& contrast, std::mt19937& generator,
                          const std::vector<float>* outsideDepth = nullptr)
{
  const auto size = truth->GetLargestPossibleRegion().GetSize();
  auto clean = Float3::New();
  clean->SetRegions(truth->GetLargestPossibleRegion());
  clean->Allocate();
  const double pi = std::acos(-1.0);
  const float mean[5] = { 0.0f, 0.0f, contrast[0], contrast[1], contrast[2] };
  const int* tissue = truth->GetBufferPointer();
  float* cleanValues = clean->GetBufferPointer();
  std::size_t k = 0;
  for (long z = 0; z < static_cast<long>(size[2]); ++z)
  {
    for (long y = 0; y < static_cast<long>(size[1]); ++y)
    {
      for (long x = 0; x < static_cast<long>(size[0]); ++x, ++k)
      {
        // The product of the sine and cosines stays within -1 to 1, so the factor cannot leave
        // 0.88 to 1.12, and a mean of 0 stays 0.
        const double bias = 1.0 + 0.12 * std::sin(pi * x / size[0] - 0.3) * std::cos(pi * (y / double(size[1]) - 0.4)) *
                                    std::cos(0.5 * pi * (z / double(size[2]) - 0.5));
        float value = mean[tissue[k]];
        if (outsideDepth != nullptr && tissue[k] == Outside)
        {
          const float depth = (*outsideDepth)[k];
          // Bone 1-4 voxels out, skin and fat 4-9 voxels out.
          value = depth < 1.0f ? 0.0f : depth < 4.0f ? 0.2f * contrast[0] : depth < 9.0f ? 1.3f * contrast[2] : 0.0f;
        }
        cleanValues[k] = static_cast<float>(value * bias);
      }
    }
  }
  // The scanner's point spread: every border a blend of its two sides.
  auto blur = itk::SmoothingRecursiveGaussianImageFilter<Float3, Float3>::New();
  blur->SetInput(clean);
  // Sigma is in physical units; the image still has ITK's default spacing of 1, which makes this
  // 0.7 voxel.
  blur->SetSigma(0.7);
  blur->Update();
  Float3::Pointer image = blur->GetOutput();
  // Detaches the result from the filter, so that no later pipeline update can overwrite the noise
  // written into it.
  image->DisconnectPipeline();
  std::normal_distribution<float> noise(0.0f, 10.0f);
  float* values = image->GetBufferPointer();
  for (std::size_t i = 0; i < truth->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
  {
    // Also removes what the blur carried over the brain's edge. No noise is drawn for these
    // voxels.
    if (tissue[i] == Outside && outsideDepth == nullptr)
    {
      values[i] = 0.0f;
      continue;
    }
    // The magnitude of a complex signal with independent noise in both parts cannot be negative;
    // where the signal is 0 it averages about 12.5, not 0.
    const float real = values[i] + noise(generator);
    const float imaginary = noise(generator);
    values[i] = std::sqrt(real * real + imaginary * imaginary);
  }
  return image;
}
} // namespace

SkullStrippedHead MakeSkullStrippedHead(const std::array<itk::SizeValueType, 3>& size, bool drawBackground,
                                        const std::vector<TissueIntensities>& contrasts, unsigned int seed,
                                        const HeadOptions& options)
{
  const HeadShape shape(size);
  SkullStrippedHead head;
  head.truth = NewImage<Int3>(size);
  int* truth = head.truth->GetBufferPointer();
  std::size_t k = 0;
  for (long z = 0; z < static_cast<long>(size[2]); ++z)
  {
    for (long y = 0; y < static_cast<long>(size[1]); ++y)
    {
      for (long x = 0; x < static_cast<long>(size[0]); ++x, ++k)
      {
        truth[k] = shape.Tissue(x, y, z);
      }
    }
  }
  std::vector<float> outsideDepth;
  // An empty vector means that no image is scanned, so the option has no effect with a single
  // contrast.
  if (options.scannedLaterImages && contrasts.size() > 1)
  {
    outsideDepth.resize(head.truth->GetLargestPossibleRegion().GetNumberOfPixels(), 0.0f);
    k = 0;
    for (long z = 0; z < static_cast<long>(size[2]); ++z)
    {
      for (long y = 0; y < static_cast<long>(size[1]); ++y)
      {
        for (long x = 0; x < static_cast<long>(size[0]); ++x, ++k)
        {
          outsideDepth[k] = truth[k] == Outside ? static_cast<float>(-shape.Depth(x, y, z)) : 0.0f;
        }
      }
    }
  }
  // Shared by all images, so each gets its own noise and appending a contrast leaves the earlier
  // images unchanged. The standard library's distributions are implementation-defined, so a seed
  // may give other values on another platform.
  std::mt19937 generator(seed);
  for (std::size_t i = 0; i < contrasts.size(); ++i)
  {
    head.images.push_back(HeadImage(head.truth, contrasts[i], generator, i > 0 && !outsideDepth.empty() ? &outsideDepth : nullptr));
  }
  // Assigning a new vector releases the memory, which clear() need not do.
  outsideDepth = std::vector<float>();

  // Exact zeros inside the brain, in every image: balls of radius 2 and
  // single voxels, each with tissue all around it (a voxel of tissue at least
  // between it and the outside).
  head.zerosInside = NewImage<itk::Image<unsigned char, 3>>(size);
  {
    // A separate generator keeps the places of the zeros independent of the number of images.
    std::mt19937 place(seed + 1000);
    std::vector<std::size_t> brain;
    for (std::size_t i = 0; i < head.truth->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
    {
      if (truth[i] != Outside)
      {
        brain.push_back(i);
      }
    }
    const long nx = static_cast<long>(size[0]), ny = static_cast<long>(size[1]), nz = static_cast<long>(size[2]);
    const auto withTissueAround = [&](long x, long y, long z, long radius)
    {
      for (long dz = -radius; dz <= radius; ++dz)
        for (long dy = -radius; dy <= radius; ++dy)
          for (long dx = -radius; dx <= radius; ++dx)
          {
            const long px = x + dx, py = y + dy, pz = z + dz;
            if (px < 0 || py < 0 || pz < 0 || px >= nx || py >= ny || pz >= nz ||
                truth[px + nx * (py + ny * pz)] == Outside)
            {
              return false;
            }
          }
      return true;
    };
    unsigned char* zeros = head.zerosInside->GetBufferPointer();
    // For an empty brain, size() - 1 would wrap round to a huge number; the loop below is then
    // skipped.
    std::uniform_int_distribution<std::size_t> pick(0, brain.empty() ? 0 : brain.size() - 1);
    const std::size_t balls = brain.size() / 8000, singles = brain.size() / 1000;
    // The limit on tries ends the loop when too few places fit, so fewer may be placed. 80000
    // brain voxels ask for 10 balls and 80 singles, in at most 9000 tries.
    for (std::size_t placed = 0, tries = 0; placed < balls + singles && tries < 100 * (balls + singles) && !brain.empty();
         ++tries)
    {
      const std::size_t at = brain[pick(place)];
      // Inverts x + nx * (y + ny * z): on a 10 x 10 plane, 234 gives x 4, y 3, z 2.
      const long x = static_cast<long>(at) % nx, y = static_cast<long>(at / nx) % ny, z = static_cast<long>(at / (nx * ny));
      const long radius = placed < balls ? 2 : 0;
      if (!withTissueAround(x, y, z, radius + 2))
      {
        continue;
      }
      for (long dz = -radius; dz <= radius; ++dz)
        for (long dy = -radius; dy <= radius; ++dy)
          for (long dx = -radius; dx <= radius; ++dx)
          {
            // 33 voxels for radius 2, one for radius 0.
            if (dx * dx + dy * dy + dz * dz <= radius * radius)
            {
              zeros[(x + dx) + nx * ((y + dy) + ny * (z + dz))] = 1;
            }
          }
      ++placed;
    }
    for (auto& image : head.images)
    {
      float* values = image->GetBufferPointer();
      for (std::size_t i = 0; i < head.truth->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
      {
        // Done after the noise, which would otherwise lift these voxels off 0. The truth keeps
        // their tissue label.
        values[i] = zeros[i] != 0 ? 0.0f : values[i];
      }
    }
  }

  // Strokes along the middle row, the middle column and a diagonal of five
  // axial slices: the middle of every run of one tissue (all but one voxel
  // at each end, at most 8 voxels for tissue, 20 outside).
  head.strokes = NewImage<Int3>(size);
  const auto& centre = shape.Centre();
  const auto& semi = shape.SemiAxis();
  const long nx = static_cast<long>(size[0]), ny = static_cast<long>(size[1]);
  for (int slice = -2; slice <= 2; ++slice)
  {
    // 100 slices give 36, 43, 50, 56 and 63. Below about 15 slices neighbouring values can round
    // to the same slice.
    const long z = std::lround(centre[2] + slice * 0.18 * semi[2]);
    struct Line
    {
      long x0, y0, dx, dy;
    };
    const long cx = std::lround(centre[0]), cy = std::lround(centre[1]);
    // The diagonal starts on the grid's edge where it will pass through the centre: for cx 50 and
    // cy 60 it starts at (0, 10).
    const Line lines[3] = { { 0, cy, 1, 0 }, { cx, 0, 0, 1 }, { std::max(0L, cx - cy), std::max(0L, cy - cx), 1, 1 } };
    for (const Line& line : lines)
    {
      std::vector<std::array<long, 2>> points;
      for (long x = line.x0, y = line.y0; x >= 0 && y >= 0 && x < nx && y < ny; x += line.dx, y += line.dy)
      {
        points.push_back({ x, y });
      }
      std::size_t start = 0;
      // Runs one step past the end to close the last run; the size check below guards the read.
      for (std::size_t i = 1; i <= points.size(); ++i)
      {
        const int tissue = head.truth->GetPixel({ { points[start][0], points[start][1], z } });
        if (i < points.size() && head.truth->GetPixel({ { points[i][0], points[i][1], z } }) == tissue)
        {
          continue;
        }
        const long run = static_cast<long>(i - start);
        const long longest = tissue == Outside ? 20 : 8;
        // A tissue run of 12 keeps 8 voxels from offset 2, a run of 5 keeps 3 from offset 1, and
        // runs of 1 or 2 keep their first voxel.
        const long keep = std::max(1L, std::min(run - 2, longest));
        const long first = static_cast<long>(start) + (run - keep) / 2;
        if (tissue != Outside || drawBackground)
        {
          for (long j = first; j < first + keep; ++j)
          {
            Brush(head.strokes, points[j][0], points[j][1], z, tissue);
          }
        }
        start = i;
      }
    }
  }
  Float3::SpacingType spacing;
  for (unsigned int d = 0; d < 3; ++d)
  {
    spacing[d] = options.spacing[d];
  }
  for (auto& image : head.images)
  {
    image->SetSpacing(spacing);
  }
  head.truth->SetSpacing(spacing);
  head.strokes->SetSpacing(spacing);
  head.zerosInside->SetSpacing(spacing);
  return head;
}
} // namespace segmentation_testing
