#pragma once

#include "FeatureBase.h"
#include "FeatureParameterNames.h"
#include "TextureFeatureBase.h"

#include <string>
#include <vector>

// Grey-level co-occurrence (Haralick) features of one region, from ITK's
// co-occurrence matrix and texture measure filters. Only mask pixels equal to
// 1 take part. Offset selector (see TextureOffsetSelector): Average,
// Combined, or Individual, which Unset also gives.
// Feature names: Energy, Entropy, Homogeneity (inverse difference moment),
// Contrast (inertia), ClusterShade, ClusterProminence, Correlation and
// AutoCorrelation (Haralick's correlation).
template <class TImage>
class GLCMFeatures : public FeatureBase<TImage>, public TextureFeatureBase<TImage>
{
public:
  void SetOffsetSelector(TextureOffsetSelector selector) { m_offsetSelector = selector; }

  void Update() override;

  // The values of the current computation (computed first when stale), in
  // the order of ValueName: the result map's content without building the
  // map, for callers that compute many small regions (slices, lattice
  // windows) and for whom names are the same every time.
  const std::vector<double>& GetValues();
  // The result map's name of GetValues()[k].
  const std::string& ValueName(std::size_t k) const;

protected:
  void FillResultMap() override;

private:
  TextureOffsetSelector m_offsetSelector = TextureOffsetSelector::Unset;
  // The values, eight per offset in offset order ("_Offset_<position>"
  // names) or eight in all (the measure names alone).
  std::vector<double> m_values;
  bool m_perOffset = false;
  // Names of per-offset values past the shared, precomputed ones.
  std::vector<std::string> m_laterNames;
  bool m_resultMapFilled = false;
};

extern template class GLCMFeatures<itk::Image<float, 2>>;
extern template class GLCMFeatures<itk::Image<float, 3>>;
