#pragma once

#include <itkImage.h>

#include <set>

namespace GeodesicTrainingSegmentation
{
// The zero region of a run: the empty surroundings of a skull-stripped scan,
// which the images say nothing about and the drawing alone labels. It is
// decided here and nowhere else, on the scan's own grid: the voxels of the
// first image that are exactly 0 and joined to the image's border by a path
// of such voxels from face to face. A zero inside the body (water in a CT, a
// dark voxel of an integer MR, a sulcus that does not reach the surface) is
// not part of it and is predicted like any other voxel. An axis of a single
// voxel (a single slice of a volume) has no border of its own.
template <unsigned int D>
using ZeroRegionMask = itk::Image<unsigned char, D>;

// 1 on the zero region, 0 elsewhere, on the image's grid. A NaN is not 0.
template <unsigned int D>
typename ZeroRegionMask<D>::Pointer ZeroRegionOf(const itk::Image<float, D>& image);

// The labels of the zero region: those drawn mostly on it (more than half of
// the label's drawn voxels). A tissue stroke whose brush touches a few
// outside voxels at the brain's edge claims nothing. Throws
// std::invalid_argument when the two differ in size.
template <unsigned int D>
std::set<int> ZeroRegionLabels(const ZeroRegionMask<D>& zeroRegion, const itk::Image<int, D>& labels);

// Gives the zero region its labels in result (same grid): 0 without a
// claiming label, the label itself with one, and with several each voxel the
// label of the nearest of their strokes on the region (the distance taken
// within the region; the smaller label on a tie). Other voxels keep their
// value. Throws std::invalid_argument when the images differ in size.
template <unsigned int D>
void LabelZeroRegion(const ZeroRegionMask<D>& zeroRegion, const itk::Image<int, D>& labels,
                     const std::set<int>& zeroRegionLabels, itk::Image<int, D>& result);
} // namespace GeodesicTrainingSegmentation
