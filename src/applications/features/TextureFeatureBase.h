#pragma once

#include "FeatureOffsets.h"

#include "itkHistogram.h"
#include "itkImage.h"

// Second base of the grey-level matrix families (co-occurrence, run length,
// size zone, grey-tone difference): bin count, grey-value range, direction
// offsets and quantisation type. Changing these does not make earlier
// results stale; a family object is meant to be configured before Update().
template <class TImage>
class TextureFeatureBase
{
public:
  using OffsetVectorType = OffsetVector<TImage::ImageDimension>;
  using OffsetVectorPointerType = typename OffsetVectorType::Pointer;
  using HistogramType = itk::Statistics::Histogram<double>;

  virtual ~TextureFeatureBase() = default;

  // The same slot as FeatureBase::Update; each family overrides both at once.
  virtual void Update() {}

  void SetNumBins(unsigned int bins) { m_Bins = bins; }
  void SetMinimum(float minimum) { m_minimum = minimum; }
  void SetMaximum(float maximum) { m_maximum = maximum; }
  // Shared with the caller, in the caller's order.
  void SetOffsets(const OffsetVectorPointerType& offsets) { m_offsets = offsets; }
  // 0 FixedBinNumber, 1 FixedBinSize, 2 Equal (the matrix filter's own range).
  void SetQuantizationType(int type) { m_quantizationType = type; }

  unsigned int GetNumBins() const { return m_Bins; }
  float GetMinimum() const { return m_minimum; }
  float GetMaximum() const { return m_maximum; }

protected:
  unsigned int m_Bins = 10;
  OffsetVectorPointerType m_offsets;
  float m_minimum = 0;
  float m_maximum = 0;
  HistogramType::Pointer m_histogram;
  int m_quantizationType = 0;
};
