#pragma once

#include <itkImage.h>

#include <unordered_map>

namespace GeodesicTrainingSegmentation
{
// The cost of the cheapest path from the voxels of `seeds` that carry `label`
// to every voxel, where a step to a neighbour costs
// sqrt(k + (I(c) - I(n))^2) (k = number of axes the step moves along, I the
// integer intensity). One forward and one backward raster sweep over radius-1
// neighbourhoods; outside positions repeat the nearest edge voxel. Voxels
// whose mask value is 0 are never updated (seeds keep 0). The distance starts
// at 255 with capAt255, else at 2^31 - 2. Throws std::invalid_argument when
// the three images differ in size.
template <unsigned int D>
typename itk::Image<int, D>::Pointer AdaptiveGeodesicDistance(const typename itk::Image<int, D>::Pointer& intensity,
                                                              const typename itk::Image<int, D>::Pointer& mask,
                                                              const typename itk::Image<int, D>::Pointer& seeds,
                                                              int label, bool verbose, bool capAt255);

// Float to integer (toward zero), then rescaled linearly onto [0, 255].
template <unsigned int D>
typename itk::Image<int, D>::Pointer CastAndRescale(const typename itk::Image<float, D>::Pointer& image);

// Voxels per non-zero label.
template <unsigned int D>
std::unordered_map<int, int> CountsOfEachLabel(const typename itk::Image<int, D>::Pointer& labels);
} // namespace GeodesicTrainingSegmentation
