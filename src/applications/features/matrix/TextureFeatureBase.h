#pragma once

#include "FeatureOffsets.h"
#include "FeatureParameterError.h"
#include "TextureQuantization.h"

#include "itkHistogram.h"
#include "itkImage.h"

#include <string>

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
  // FixedBinNumber and FixedBinSize split [minimum, maximum]; with Equal the
  // co-occurrence and run-length families split the range of the region's own
  // values and ignore the given bounds.
  void SetQuantizationType(QuantizationType type) { m_quantizationType = type; }

  unsigned int GetNumBins() const { return m_Bins; }
  float GetMinimum() const { return m_minimum; }
  float GetMaximum() const { return m_maximum; }

protected:
  // Refuses a bin count of 0 or above MaximumTextureBins, naming the Bins
  // parameter and the family, before any matrix is allocated.
  void CheckBins(const char* family) const
  {
    if (m_Bins < 1)
    {
      throw FeatureParameterError("Bins", std::to_string(m_Bins), "Bins need to be at least 1.", family);
    }
    if (m_Bins > MaximumTextureBins)
    {
      throw FeatureParameterError(
        "Bins", std::to_string(m_Bins),
        "At most " + std::to_string(MaximumTextureBins) + " bins fit the texture matrices in memory.", family);
    }
  }

  unsigned int m_Bins = 10;
  OffsetVectorPointerType m_offsets;
  float m_minimum = 0;
  float m_maximum = 0;
  HistogramType::Pointer m_histogram;
  QuantizationType m_quantizationType = QuantizationType::FixedBinNumber;
};
