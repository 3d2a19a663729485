#pragma once

#include <itkImage.h>

#include <map>
#include <set>

namespace GeodesicTrainingSegmentation
{
// A result's voxels against the ground truth, by label; a voxel whose label
// is skipped on a side counts on neither that side nor in the agreement.
struct GroundTruthCounts
{
  std::map<int, int> outputSize;
  std::map<int, int> truthSize;
  std::map<int, int> agreed;
  // The result's labels on voxels whose truth is skipped.
  std::map<int, int> falsePositives;
};

// The counts of output against truth (same size, checked by the caller).
// With difference given (same grid), every voxel where the two agree gets
// the smallest skipped label, every other the truth's label + 5.
template <unsigned int D>
GroundTruthCounts CompareWithGroundTruth(const itk::Image<int, D>& output, const itk::Image<int, D>& truth,
                                         const std::set<int>& skip, itk::Image<int, D>* difference);
} // namespace GeodesicTrainingSegmentation
