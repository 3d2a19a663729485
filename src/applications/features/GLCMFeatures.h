#pragma once

#include "FeatureBase.h"
#include "TextureFeatureBase.h"

#include <string>

// Grey-level co-occurrence (Haralick) features of one region, from ITK's
// co-occurrence matrix and texture measure filters. Only mask pixels equal to
// 1 take part. Offset selector:
// - "Average": one matrix per offset, each feature the mean over the offsets;
// - "Combined" or "ITKDefault": one matrix over all offsets at once;
// - any other text, "Individual" included: one matrix per offset, names
//   ending "_Offset_<position>".
// Feature names: Energy, Entropy, Homogeneity (inverse difference moment),
// Contrast (inertia), ClusterShade, ClusterProminence, Correlation and
// AutoCorrelation (Haralick's correlation).
template <class TImage>
class GLCMFeatures : public FeatureBase<TImage>, public TextureFeatureBase<TImage>
{
public:
  void SetOffsetSelector(const std::string& selector) { m_offsetSelector = selector; }

  void Update() override;

private:
  std::string m_offsetSelector;
};

extern template class GLCMFeatures<itk::Image<float, 2>>;
extern template class GLCMFeatures<itk::Image<float, 3>>;
