#pragma once

#include "BrainPhantom.h"

#include "itkImage.h"

#include <algorithm>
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
inline std::pair<itk::Image<float, 3>::Pointer, itk::Image<float, 3>::Pointer> MakeBrainCrop(long margin = 2)
{
  using Image = itk::Image<float, 3>;
  Image::SpacingType spacing;
  spacing.Fill(3.0);
  const auto [t1, brain] = MakeBrainPhantom({ { 64, 76, 60 } }, spacing);
  const auto whole = brain->GetBufferedRegion();
  Image::IndexType low, high;
  low.Fill(1000);
  high.Fill(-1);
  for (long z = 0; z < 60; ++z)
    for (long y = 0; y < 76; ++y)
      for (long x = 0; x < 64; ++x)
      {
        if (brain->GetBufferPointer()[x + 64 * (y + 76 * z)] > 0)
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
  for (long z = box.GetIndex()[2]; z < box.GetIndex()[2] + static_cast<long>(box.GetSize()[2]); ++z)
    for (long y = box.GetIndex()[1]; y < box.GetIndex()[1] + static_cast<long>(box.GetSize()[1]); ++y)
      for (long x = box.GetIndex()[0]; x < box.GetIndex()[0] + static_cast<long>(box.GetSize()[0]); ++x)
      {
        const Image::IndexType index = { { x, y, z } };
        const float label = brain->GetPixel(index);
        image->SetPixel(index, t1->GetPixel(index));
        mask->SetPixel(index, label > 0 && x < 28 && std::abs(y - 38) < 5 ? 2.0f : label);
      }
  return { image, mask };
}

} // namespace feature_test
