#pragma once

#include "FeatureBase.h"

#include <vector>

// An edge measure of every pixel of a 2-D image from its Gaussian-derivative
// gradient (e along the rows, f along the columns; sigma = radius pixels, or
// the world radius over the second axis's spacing while the radius is -1)
// and an edge-stopping weight g = exp(-(e^2 + f^2) / eta^2):
//   v = (0.8 g o)^2 / (1.2 g o + epsilon)^2, o = sqrt(e^2 + f^2),
// summarised by Minimum, Maximum, Mean, Sum, Mode, Median, Variance,
// StandardDeviation, Skewness and Kurtosis. A pixel without gradient (o = 0)
// has no edge: its value is 0. No mask.
template <class TImage>
class EdgeEnhancement : public FeatureBase<TImage>
{
public:
  static_assert(TImage::ImageDimension == 2, "edge enhancement is defined for 2-D images");
  using Table = std::vector<std::vector<double>>;

  void SetETA(float eta) { m_eta = eta; }
  void SetEpsilon(float epsilon) { m_epsilon = epsilon; }
  void SetRadius(int radius) { m_radius = radius; }
  void SetRadiusWorld(float radius) { m_radiusWorld = radius; }
  void Update() override;

  // Correlation of T (edges repeated) with the separable kernel p[a] q[b],
  // p the derivative of the normalised Gaussian along the rows when rowFlag,
  // else the Gaussian, q likewise along the columns; half width 3r.
  static Table FilterWithGaussianDerivative(const Table& T, int radius, int rowFlag, int columnFlag);

private:
  float m_eta = 10.0f;
  float m_epsilon = 10.0f;
  int m_radius = -1;
  float m_radiusWorld = -1.0f;
};

extern template class EdgeEnhancement<itk::Image<float, 2>>;
