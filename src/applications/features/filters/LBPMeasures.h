#pragma once

#include "FeatureBase.h"

// Local binary patterns: every pixel of a box around a pixel that is brighter
// than the pixel sets one bit (bit i for box position i, x fastest); the one
// feature "LBP" is the mean code over the whole image, the image being masked
// first (0 outside the mask). Neighbours outside the image take the value of
// the nearest pixel inside.
//
// The radius is given in pixels (the same on every axis) or, while the pixel
// radius is -1, in world units and converted per axis: 1 below one pixel,
// else rounded with halves away from zero. Codes are kept as floats, so a box
// of more than 128 positions (2-D radius 6 or more, 3-D radius 3 or more),
// whose codes could overflow a float, is refused.
template <class TImage>
class LBPMeasures : public FeatureBase<TImage>
{
public:
  static constexpr unsigned int MaximumBoxPositions = 128;

  void SetRadius(int radius) { m_radius = radius; }
  void SetRadiusWorld(float radius) { m_radiusWorld = radius; }
  // Stored only: the code does not depend on them.
  void SetNeighborhood(int neighborhood) { m_neighborhood = neighborhood; }
  void SetLBPStyle(int style) { m_lbpStyle = style; }

  void Update() override;

private:
  int m_radius = -1;
  float m_radiusWorld = -1.0f;
  int m_neighborhood = 0;
  int m_lbpStyle = 2;
};

extern template class LBPMeasures<itk::Image<float, 2>>;
extern template class LBPMeasures<itk::Image<float, 3>>;
