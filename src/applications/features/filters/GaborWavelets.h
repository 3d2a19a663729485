#pragma once

#include "FeatureBase.h"

#include <vector>

// Responses of a bank of real Gabor kernels on a 2-D image: for scale
// s = 1..level and orientation o = 1..directions, the image is correlated
// ("valid": no border, no flip) with a Z x Z kernel of frequency
// fMax / gamma^(s-1) and angle (o-1) pi/8, and the mean, standard deviation,
// variance (divisor n - 1), maximum and sum of the response are stored as
// "Scale_<s>_Orientation_<o>_Mean", "_STD", "_Variance", "_Max", "_Sum".
// Z is the radius in pixels, or (radius -1) the world radius over the
// spacing of the second axis (1 below one pixel, else rounded). No mask.
template <class TImage>
class GaborWavelets : public FeatureBase<TImage>
{
public:
  static_assert(TImage::ImageDimension == 2, "Gabor wavelets are defined for 2-D images");
  using KernelTable = std::vector<std::vector<double>>;

  void SetRadius(int radius) { m_radius = radius; }
  void SetRadiusWorld(float radius) { m_radiusWorld = radius; }
  void SetDirections(int directions) { m_directions = directions; }
  void SetFMax(float fMax) { m_fMax = fMax; }
  void SetGamma(float gamma) { m_gamma = gamma; }
  void SetLevel(int level) { m_level = level; }
  void Update() override;

  // The real kernel of one scale and orientation: Z rows (vertical offset)
  // of Z columns, taps at i - (Z - 1) / 2.
  static KernelTable CreateKernel(int scale, int orientation, int size, double fMax, double gamma);

private:
  int m_radius = -1;
  float m_radiusWorld = -1.0f;
  int m_directions = 0;
  float m_fMax = 0.25f;
  float m_gamma = 1.4142135f;
  int m_level = 4;
};

extern template class GaborWavelets<itk::Image<float, 2>>;
