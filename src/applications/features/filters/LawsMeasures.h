#pragma once

#include "FeatureBase.h"

#include <array>
#include <vector>

// Laws texture energy of a 2-D image: the image is correlated ("valid", no
// flip) with the 25 5 x 5 kernels V_a (vertical) x V_b (horizontal) of the
// vectors L5, E5, S5, W5, R5 (kernel n = 5a + b + 1), and for each response
// R the values "Mean_<n>", "STD_<n>" (divisor N - 1), "Skewness_<n>"
// (m3 / sigma^3, 0 when sigma is 0), "Kurtosis_<n>" (m4 / sigma^4 - 3, 0 when
// sigma is 0) and "Entropy_<n>" (the mean of R^2) are stored. No mask.
template <class TImage>
class LawsMeasures : public FeatureBase<TImage>
{
public:
  static_assert(TImage::ImageDimension == 2, "Laws measures are defined for 2-D images");
  using Kernel = std::array<std::array<int, 5>, 5>;

  void Update() override;
  static std::vector<Kernel> CreateKernels();
};

extern template class LawsMeasures<itk::Image<float, 2>>;
