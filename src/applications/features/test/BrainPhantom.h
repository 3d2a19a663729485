#pragma once

#include "itkImage.h"

#include <cmath>
#include <cstdint>
#include <utility>

// A deterministic brain-like T1 head on any grid, for the feature tests and
// benchmarks: scalp fat, cerebrospinal fluid, folded grey matter over white
// matter, two ventricles, a smooth bias field and noise, all whole numbers as
// an int16 scan holds them, with exact zeros outside the head (a skull-
// stripped look outside the scalp). The mask is the brain (1 inside, 0
// outside). Shapes are set in millimetres from the grid's centre, so the same
// head comes out at 1 mm or at 2 x 2 x 3 mm.
namespace feature_test
{
// A repeatable pseudo-random number in [-1, 1) for a voxel.
inline double PhantomNoise(long x, long y, long z)
{
  std::uint64_t h = static_cast<std::uint64_t>(x * 73856093L ^ y * 19349663L ^ z * 83492791L) + 0x9e3779b97f4a7c15ULL;
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return static_cast<double>(h >> 11) / static_cast<double>(1ULL << 52) - 1.0;
}

// The T1 and the brain mask on a grid of the given size and spacing (mm).
inline std::pair<itk::Image<float, 3>::Pointer, itk::Image<float, 3>::Pointer>
MakeBrainPhantom(const itk::Image<float, 3>::SizeType& size, const itk::Image<float, 3>::SpacingType& spacing)
{
  using Image = itk::Image<float, 3>;
  auto t1 = Image::New();
  auto mask = Image::New();
  for (const auto& image : { t1, mask })
  {
    image->SetRegions(size);
    image->SetSpacing(spacing);
    image->Allocate();
  }
  const long sx = static_cast<long>(size[0]), sy = static_cast<long>(size[1]), sz = static_cast<long>(size[2]);
  float* values = t1->GetBufferPointer();
  float* labels = mask->GetBufferPointer();
  for (long z = 0; z < sz; ++z)
    for (long y = 0; y < sy; ++y)
      for (long x = 0; x < sx; ++x)
      {
        // Millimetres from the head's centre.
        const double px = (x - (sx - 1) / 2.0) * spacing[0];
        const double py = (y - sy / 2.0 - 2) * spacing[1];
        const double pz = (z - sz / 2.0 + 1) * spacing[2];
        const double head = std::sqrt(px * px / (86.0 * 86) + py * py / (108.0 * 108) + pz * pz / (84.0 * 84));
        const double brain = std::sqrt(px * px / (70.0 * 70) + py * py / (92.0 * 92) + pz * pz / (68.0 * 68)) *
                             (1 + 0.03 * std::sin(0.15 * px) * std::cos(0.11 * pz));
        const double ventricle = std::sqrt((std::fabs(px) - 9) * (std::fabs(px) - 9) / (7.0 * 7) +
                                           (py + 5) * (py + 5) / (30.0 * 30) + (pz - 8) * (pz - 8) / (12.0 * 12));
        // Folded cortex: grey matter in an outer shell whose depth varies.
        const double folds = 0.78 + 0.06 * std::sin(0.21 * px + 0.5) * std::sin(0.17 * py) * std::cos(0.19 * pz);
        double value = 0;
        if (brain < 1)
        {
          value = ventricle < 1 ? 250 : brain > folds ? 560 : 800;
        }
        else if (head < 0.93)
        {
          value = 120; // cerebrospinal fluid and meninges
        }
        else if (head < 1)
        {
          value = 950; // scalp fat
        }
        const double bias = 1 + 0.08 * std::sin(px / 60.0) + 0.05 * std::cos(pz / 50.0);
        const std::size_t at = static_cast<std::size_t>(x + sx * (y + sy * z));
        // Whole numbers, as an int16 scan stores them; exactly 0 outside.
        values[at] = value == 0 ? 0.0f : static_cast<float>(std::lround(value * bias + 28 * PhantomNoise(x, y, z)));
        labels[at] = brain < 1 ? 1.0f : 0.0f;
      }
  return { t1, mask };
}
} // namespace feature_test
