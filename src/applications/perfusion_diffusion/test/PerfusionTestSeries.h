#pragma once

// Perfusion series of the tests: every voxel follows a curve given as a
// function of the voxel (numbered in buffer order, x fastest) and the time
// point.

#include <itkImage.h>

#include <functional>

namespace perfusion_testing
{
inline itk::Image<float, 4>::Pointer MakeSeries(unsigned int x, unsigned int y, unsigned int z, unsigned int t,
                                                const std::function<double(std::size_t, unsigned int)>& curve,
                                                double timeSpacing = 1)
{
  using Series = itk::Image<float, 4>;
  auto series = Series::New();
  Series::RegionType region;
  region.SetSize({ { x, y, z, t } });
  series->SetRegions(region);
  Series::SpacingType spacing;
  spacing.Fill(1);
  spacing[3] = timeSpacing;
  series->SetSpacing(spacing);
  series->Allocate();
  const std::size_t voxels = std::size_t{ x } * y * z;
  for (unsigned int time = 0; time < t; ++time)
  {
    for (std::size_t voxel = 0; voxel < voxels; ++voxel)
    {
      series->GetBufferPointer()[voxel + voxels * time] = static_cast<float>(curve(voxel, time));
    }
  }
  return series;
}
} // namespace perfusion_testing
