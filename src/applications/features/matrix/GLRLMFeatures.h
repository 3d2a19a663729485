#pragma once

#include "FeatureBase.h"
#include "FeatureParameterNames.h"
#include "TextureFeatureBase.h"

#include <string>

// Grey-level run-length features of one region, from ITK's run-length matrix
// and measure filters. Only mask pixels equal to 1 take part: a run starts at
// one and ends where the next voxel along the offset leaves the bin or the
// region. Offset selector (see TextureOffsetSelector):
// - Average: per offset, then the mean; twelve names;
// - Individual: per offset, names ending "_Offset_<position>";
// - Combined: one matrix over all offsets; ten names (no TotalRuns, no
//   RunPercentage);
// - Unset is refused: FeatureParameterError naming the Offset parameter.
// RunPercentage is the number of runs over the number of mask pixels above 0.
// The distance range is 0 to the maximum distance (physical units); at -1
// each offset uses its own physical length (the longest in combined mode).
template <class TImage>
class GLRLMFeatures : public FeatureBase<TImage>, public TextureFeatureBase<TImage>
{
public:
  void SetOffsetSelector(TextureOffsetSelector selector) { m_offsetSelector = selector; }
  void SetMaxDistance(double distance) { m_maxDistance = distance; }
  double GetMaxDistance() const { return m_maxDistance; }

  void Update() override;

private:
  TextureOffsetSelector m_offsetSelector = TextureOffsetSelector::Unset;
  double m_maxDistance = -1.0;
};

extern template class GLRLMFeatures<itk::Image<float, 2>>;
extern template class GLRLMFeatures<itk::Image<float, 3>>;
