#pragma once

#include "FeatureBase.h"
#include "HistogramAxis.h"
#include "TextureFeatureBase.h"

#include <memory>
#include <vector>

// Neighbourhood grey-tone difference features of one region: every region
// voxel gets a grey level (bin index + 1 of m_Bins equal-width bins over
// [m_minimum, m_maximum]); its absolute difference from the mean grey level
// of its region neighbours within a box of radius m_range is summed per bin.
// Region voxels without a region neighbour in the box take no part.
// Features: Coarsness, Contrast, Busyness, Complexity, Strength.
//
// A range bound given as exactly 0 is replaced by the minimum (maximum) of
// the image with everything outside the mask set to 0.
template <class TImage>
class NGTDMFeatures : public FeatureBase<TImage>, public TextureFeatureBase<TImage>
{
public:
  using SizeType = typename TImage::SizeType;

  void SetRange(unsigned int range) { m_range = range; }

  void Update() override;

  // Bin of a grey value in the region histogram: values below the first bin
  // or above the last land in the last bin, as does the maximum itself.
  unsigned int GetBinIndex(double value) const;

private:
  // Adds every region voxel with a region neighbour to the count and the
  // difference sum of its bin; returns the number of such voxels.
  int AccumulateDifferences();

  unsigned int m_range = 1;
  SizeType m_radius{};
  // The bins of the region histogram, as its GetIndex finds them.
  std::shared_ptr<const HistogramAxis> m_binAxis;
  std::vector<double> m_probabilities;
  std::vector<double> m_differenceSums;
};

extern template class NGTDMFeatures<itk::Image<float, 2>>;
extern template class NGTDMFeatures<itk::Image<float, 3>>;
