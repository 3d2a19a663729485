#pragma once

#include "Logging.h"

#include <itkImage.h>

#include <string>
#include <vector>

// Derivative maps of a dynamic susceptibility contrast (DSC) perfusion series
// (time on the fourth axis): percentage signal recovery (PSR), peak height
// (PH) and relative cerebral blood volume (rCBV). The averaged signal curve is
// checked first: its drop must lie between the baseline and the recovery
// windows.
//
// The windows are given in percent of the number of time points T; a
// percentage p is the time point int(T * p / 100). A window whose start lies
// after its end, or an index at or beyond T, is refused (std::invalid_argument
// from the maps, false from ValidatePerfusionCurve) instead of being read past
// the series.
//
// Instance: itk::Image<float, 4>. Maps are itk::Image<float, 3> on the grid of
// one volume.
template <class TImageType>
class PerfusionDerivatives
{
public:
  using SeriesPointer = typename TImageType::Pointer;
  using MapType = itk::Image<float, 3>;
  using MapPointer = MapType::Pointer;

  // The time-point indices of the four window percentages.
  struct Windows
  {
    int baselineStart = 0;
    int baselineEnd = 0;
    int recoveryStart = 0;
    int recoveryEnd = 0;
  };

  orvel::Logging m_Logger;
  double m_BaselineStartPercent = 0;
  double m_BaselineEndPercent = 20;
  double m_RecoveryStartPercent = 66;
  double m_RecoveryEndPercent = 88;

  // The error of the last Run (empty when it succeeded).
  std::string m_ErrorMessage;

  // Reads the series, checks it and computes the requested maps in the order
  // PSR, PH, ap-RCBV (an entry stays null when not requested). An empty list
  // when nothing could be computed; the reason is logged and kept in
  // m_ErrorMessage. Writes "AveragePerfusionCurve.csv" into the output folder
  // (made when it is missing; a curve that cannot be written whole fails the
  // run naming the file).
  std::vector<MapPointer> Run(std::string inputFile, bool rcbv, bool psr, bool ph, std::string outputFolder);

  bool HasNegativeValues(const SeriesPointer& series) const;
  std::vector<double> CalculateAverageCurve(const SeriesPointer& series) const;
  // Throws std::runtime_error naming "AveragePerfusionCurve.csv" when the
  // curve could not be written whole.
  bool ValidatePerfusionCurve(const SeriesPointer& series, std::string outputFolder);
  MapPointer CalculatePSR(const SeriesPointer& series) const;
  MapPointer CalculatePH(const SeriesPointer& series) const;
  MapPointer CalculateBaselineImage(const SeriesPointer& series, int first, int last) const;
  // Tissue: the seventh volume at 30 or above. The series is left as it is.
  MapPointer CalculateRCBV(const SeriesPointer& series) const;

  // Throws std::invalid_argument for windows that do not fit T time points.
  Windows WindowIndices(itk::SizeValueType timePoints) const;

private:
  // ValidatePerfusionCurve of a computed average curve.
  bool ValidateCurve(const std::vector<double>& curve, const std::string& outputFolder);
};

extern template class PerfusionDerivatives<itk::Image<float, 4>>;
