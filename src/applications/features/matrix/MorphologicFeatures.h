#pragma once

#include "FeatureBase.h"

// Shape of a region of interest: the non-zero pixels of the component mask
// are split into face-connected components, each measured by ITK's shape
// label map. Range 0 reports the largest component (with
// "LargestComponentSize"); any other range reports every component, with the
// suffix "-Label-<k>" when there is more than one. A mask without any
// component reports nothing. Physical quantities are in the units of the
// mask's spacing.
template <class TImage, class TMask>
class MorphologicFeatures : public FeatureBase<TImage>
{
public:
  using MaskPointer = typename TMask::Pointer;

  void SetComponentMask(const MaskPointer& mask) { m_componentMask = mask; }
  void SetRange(int range) { m_range = range; }
  void SetComputeFeret(bool computeFeret) { m_computeFeret = computeFeret; }

  void Update() override;

private:
  MaskPointer m_componentMask;
  int m_range = 0;
  bool m_computeFeret = false;
};

extern template class MorphologicFeatures<itk::Image<float, 2>, itk::Image<float, 2>>;
extern template class MorphologicFeatures<itk::Image<float, 3>, itk::Image<float, 3>>;
