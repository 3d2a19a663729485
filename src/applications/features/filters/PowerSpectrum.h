#pragma once

#include "FeatureBase.h"

#include <string>
#include <vector>

// How the spectral magnitude of a 2-D image falls off with frequency:
// "Beta" is minus the slope of ln(mean windowed magnitude of square ring r)
// over ln r, r = 1 .. min(W, H) / 2. Each axis is wrap-padded at its upper
// end to the next size whose only prime factors are 2, 3 and 5; magnitudes
// are windowed to 16 bits (0..100000 -> 0..65535) and the spectrum shifted
// so that the zero frequency sits at (W'/2, H'/2). No mask.
template <class TImage>
class PowerSpectrum : public FeatureBase<TImage>
{
public:
  static_assert(TImage::ImageDimension == 2, "the power spectrum is defined for 2-D images");

  // Keeps the lattice point's label with "(" and ")" removed and "|" turned
  // into "x"; no feature depends on it.
  void SetLabelString(const std::string& label);
  const std::string& GetLabelString() const { return m_label; }
  void Update() override;

  // Ring index max(|x - W/2|, |y - H/2|) of every pixel, row by row.
  static std::vector<std::vector<int>> CreateRadialIndexTable(int width, int height);
  // The smallest number >= size whose only prime factors are 2, 3 and 5.
  static long NextSmoothSize(long size);

private:
  std::string m_label;
};

extern template class PowerSpectrum<itk::Image<float, 2>>;
