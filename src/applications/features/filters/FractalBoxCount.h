#pragma once

#include "FeatureBase.h"

// Two fractal dimensions of the grey-level surface of a 2-D image, from
// least-squares slopes on logarithms over the dyadic scales 1, 2, 4, ... of
// the image mirror-padded to a square of side N = 2^M:
// - "BoxCount" = 2 - slope of ln(g D(g) + g^2) over ln g, D(g) the summed
//   absolute differences to the pixels g below and g to the right;
// - "Minkovski" = slope of ln(V(g) / g^3) over ln(1/g), V(g) the summed
//   max - min over g x g windows clipped at the edges.
// A value of exactly 0 takes the logarithm -8. No mask: every pixel counts.
template <class TImage>
class FractalBoxCount : public FeatureBase<TImage>
{
public:
  static_assert(TImage::ImageDimension == 2, "fractal box counting is defined for 2-D images");
  // Stored only.
  void SetRadius(int radius) { m_radius = radius; }
  // Pads the image to the square power-of-two side; without it the image
  // must already be such a square (else std::invalid_argument).
  void SetMirrorPad(bool mirrorPad) { m_mirrorPad = mirrorPad; }
  void Update() override;

private:
  int m_radius = 0;
  bool m_mirrorPad = false;
};

extern template class FractalBoxCount<itk::Image<float, 2>>;
