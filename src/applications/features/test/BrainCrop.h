#pragma once

#include "BrainPhantom.h"

#include "itkImage.h"

#include <algorithm>
#include <cmath>
#include <utility>

// A brain-like region of a realistic kind for the feature families' tests:
// the brain phantom on a coarse grid (a 3 mm head of 64 x 76 x 60 voxels:
// folded grey matter, white matter, ventricles, bias and noise, whole
// numbers), cut to the box of its brain mask widened by a margin, as a run
// hands a region to the families. Its mask is the brain (1) with a second
// label (2) on the left ventricle's side and zeros outside, so that every
// family meets ragged borders, holes and voxels of another label.
namespace feature_test
{
// The same head on a finer grid (voxel size in mm, 3 by default) gives a
// larger box: 2 mm gives 96 x 114 x 90 voxels.
inline std::pair<itk::Image<float, 3>::Pointer, itk::Image<float, 3>::Pointer> MakeBrainCrop(long margin = 2,
                                                                                         double millimetres = 3.0)
{
  using Image = itk::Image<float, 3>;
  Image::SpacingType spacing;
  spacing.Fill(millimetres);
  const long nx = std::lround(192 / millimetres), ny = std::lround(228 / millimetres),
             nz = std::lround(180 / millimetres);
  const auto [t1, brain] =
    MakeBrainPhantom({ { static_cast<itk::SizeValueType>(nx), static_cast<itk::SizeValueType>(ny),
                         static_cast<itk::SizeValueType>(nz) } },
                     spacing);
  const auto whole = brain->GetBufferedRegion();
  Image::IndexType low, high;
  low.Fill(1000);
  high.Fill(-1);
  for (long z = 0; z < nz; ++z)
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x)
      {
        if (brain->GetBufferPointer()[x + nx * (y + ny * z)] > 0)
        {
          const long at[3] = { x, y, z };
          for (unsigned int a = 0; a < 3; ++a)
          {
            low[a] = std::min(low[a], at[a]);
            high[a] = std::max(high[a], at[a]);
          }
        }
      }
  Image::RegionType box;
  for (unsigned int a = 0; a < 3; ++a)
  {
    box.SetIndex(a, low[a] - margin);
    box.SetSize(a, static_cast<itk::SizeValueType>(high[a] - low[a] + 1 + 2 * margin));
  }
  box.Crop(whole);
  auto image = Image::New();
  auto mask = Image::New();
  for (const auto& volume : { image, mask })
  {
    volume->SetRegions(box);
    volume->SetSpacing(spacing);
    volume->Allocate();
  }
  // The second label: a block on the left ventricle's side.
  const long side = std::lround(84 / millimetres), middle = std::lround(114 / millimetres),
             reach = std::lround(15 / millimetres);
  for (long z = box.GetIndex()[2]; z < box.GetIndex()[2] + static_cast<long>(box.GetSize()[2]); ++z)
    for (long y = box.GetIndex()[1]; y < box.GetIndex()[1] + static_cast<long>(box.GetSize()[1]); ++y)
      for (long x = box.GetIndex()[0]; x < box.GetIndex()[0] + static_cast<long>(box.GetSize()[0]); ++x)
      {
        const Image::IndexType index = { { x, y, z } };
        const float label = brain->GetPixel(index);
        image->SetPixel(index, t1->GetPixel(index));
        mask->SetPixel(index, label > 0 && x < side && std::abs(y - middle) < reach ? 2.0f : label);
      }
  return { image, mask };
}

} // namespace feature_test
