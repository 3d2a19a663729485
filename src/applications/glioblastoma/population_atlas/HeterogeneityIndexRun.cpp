/*
 * Takes the drawn mask and the perfusion series to a finished text report, and tells the user
 * which inputs are missing beforehand. EstimateHeterogeneityIndex first makes sure that mask and
 * series share a grid, because the mask's voxel indices are used directly on the series. It then
 * sorts the labelled voxels into a near and a far list, runs the estimator and hands its five
 * numbers with the list sizes to HeterogeneityReport. Numbers are formatted in the classic locale,
 * so the text does not depend on the user's settings.
 */
#include "HeterogeneityIndexRun.h"

#include "EGFRStatusPredictor.h"

#include <itkImageRegionConstIteratorWithIndex.h>

#include <cmath>
#include <locale>
#include <sstream>

namespace GlioblastomaRuns
{
namespace
{
// Six significant digits, trailing zeros dropped; "nan" whatever the sign bit.
std::string general(double value)
{
  // NaN does occur: when the estimator returns five zeros, the peak height ratio is 0 / 0. Streams
  // may print a NaN with its sign, hence the fixed word.
  if (std::isnan(value))
    return "nan";
  std::ostringstream text;
  // A new stream takes the global locale, which could write a decimal comma or group digits.
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

std::string describeGrid(const itk::Size<3>& size, const double* spacing, const double* origin)
{
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << size[0] << " x " << size[1] << " x " << size[2] << " voxels of " << spacing[0] << " x " << spacing[1] << " x "
       << spacing[2] << " mm at (" << origin[0] << ", " << origin[1] << ", " << origin[2] << ")";
  return text.str();
}
} // namespace

std::string MissingHeterogeneityInputs(const HeterogeneityInputs& inputs)
{
  std::string missing;
  if (!inputs.t1ce)
    missing += "\nT1-Gd data.";
  if (!inputs.flair)
    missing += "\nT2-FLAIR data.";
  if (!inputs.perfusion)
    missing += "\nDSC-MRI data.";
  if (inputs.nearCount == 0)
    missing += "\nNear ROI (Label-1) mask.";
  if (inputs.farCount == 0)
    missing += "\nFar ROI (Label-2) mask.";
  return missing;
}

bool CheckHeterogeneityInputs(const HeterogeneityInputs& inputs, ApplicationMessages& messages, HelpPresenter& help)
{
  const std::string missing = MissingHeterogeneityInputs(inputs);
  if (missing.empty())
    return true;
  // Each item starts with its own line break, so the one here leaves an empty line above the list.
  messages.Error("Please provide the following items:\n" + missing);
  help.ShowHelpPage("Glioblastoma_PHI.html");
  return false;
}

bool SameSpatialGrid(const MaskImage& mask, const PerfusionSeries& series)
{
  const auto maskSize = mask.GetLargestPossibleRegion().GetSize();
  const auto seriesSize = series.GetLargestPossibleRegion().GetSize();
  // Three axes are compared, as the series' fourth axis is time and has no counterpart in the
  // mask.
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    const double spacing = series.GetSpacing()[axis];
    // Tolerances scale with the voxel size, so headers that differ by rounding still match: at 2
    // mm, spacings may differ by 0.0002 mm and origins by 0.002 mm. The spacing limit is tighter
    // because its error adds up along the axis, to 0.0256 voxel over 256 voxels.
    if (maskSize[axis] != seriesSize[axis] || std::abs(mask.GetSpacing()[axis] - spacing) > 1e-4 * std::abs(spacing) ||
        std::abs(mask.GetOrigin()[axis] - series.GetOrigin()[axis]) > 1e-3 * std::abs(spacing))
      return false;
  }
  return true;
}

std::string HeterogeneityReport(const std::vector<double>& result, std::size_t nearSize, std::size_t farSize)
{
  // Entries 0 to 4 are read below without further checks.
  if (result.size() != 5)
    throw std::invalid_argument("HeterogeneityReport: the estimate holds " + std::to_string(result.size()) +
                                " values instead of 5");
  // Used counts stand against drawn voxels, so "3/5" means that two voxels had constant curves.
  // The threshold is quoted for the reader; the index is not compared with it here.
  return "PHI = " + general(result[0]) +
         "\n\n----------\n\n(Near:Far) Peak Height ratio = " + general(result[1] / result[2]) +
         "\n\nNear ROI voxels used = " + general(result[3]) + "/" + std::to_string(nearSize) +
         "\nFar ROI voxels used =   " + general(result[4]) + "/" + std::to_string(farSize) +
         "\n\n\n----------\n\nPHI Threshold = 0.1377\n[based on 142 Welvo brain tumor scans]";
}

std::string EstimateHeterogeneityIndex(const MaskImage::Pointer& mask, const PerfusionSeries::Pointer& series,
                                       const std::function<void(double)>& progress)
{
  if (!mask)
    throw std::invalid_argument("No drawing is available: load the subject's images and draw the near and far "
                                "regions.");
  if (!series)
    throw std::invalid_argument("The image marked as perfusion holds no four-dimensional DSC-MRI series: load the "
                                "series itself.");
  // Must follow the two null checks, since both images are dereferenced here.
  if (!SameSpatialGrid(*mask, *series))
  {
    const auto seriesSize = series->GetLargestPossibleRegion().GetSize();
    // describeGrid takes a three-axis size, so the time axis is cut off. The series' spacing and
    // origin hold four values, of which it reads the first three.
    const itk::Size<3> seriesSpace{ { seriesSize[0], seriesSize[1], seriesSize[2] } };
    throw std::invalid_argument(
      "The near and far regions are drawn on another grid than the perfusion series, so their voxels are not the "
      "series' voxels.\nDrawing: " +
      describeGrid(mask->GetLargestPossibleRegion().GetSize(), mask->GetSpacing().GetDataPointer(),
                   mask->GetOrigin().GetDataPointer()) +
      "\nPerfusion: " +
      describeGrid(seriesSpace, series->GetSpacing().GetDataPointer(), series->GetOrigin().GetDataPointer()));
  }
  EGFRStatusPredictor::Indices nearIndices, farIndices;
  itk::ImageRegionConstIteratorWithIndex<MaskImage> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) // x fastest, then y, then z
  {
    // Exact comparison works because 1 and 2 are represented exactly as floats; voxels with
    // another value join neither region.
    if (it.Get() == 1.0f)
      nearIndices.push_back(it.GetIndex());
    else if (it.Get() == 2.0f)
      farIndices.push_back(it.GetIndex());
  }
  EGFRStatusPredictor predictor;
  const std::vector<double> result =
    predictor.EstimatePhiFromRegions<PerfusionSeries>(series, nearIndices, farIndices, progress);
  // The list sizes count the drawn voxels, before the estimator drops constant curves.
  return HeterogeneityReport(result, nearIndices.size(), farIndices.size());
}
} // namespace GlioblastomaRuns
