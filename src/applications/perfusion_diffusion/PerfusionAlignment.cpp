/*
 * Brings a perfusion series to a chosen time step, drop depth and base level, then keeps the time
 * points around the drop. Run drives the steps in a fixed order: read, set the time step, obtain a
 * mask, resample, scale, shift, truncate. The mean curve inside the mask is measured again after
 * each change, because the next step works from its fresh base, minimum or drop index. Scaling and
 * shifting overwrite the resampled series, so one buffer passes through both. Helpers report bad
 * input by throwing, and Run turns that into an empty Result with m_ErrorMessage set.
 */
#include "PerfusionAlignment.h"
#include "ImageReadError.h"
#include "PerfusionSeriesFile.h"

#include "LabelVoting.h"

#include "DicomFileCheck.h"
#include "DicomMetadataReader.h"
#include "ExtractImagesAlongAxis.h"
#include "FileSystem.h"
#include "ImageCreation.h"
#include "ImageGeometryComparison.h"
#include "ImageReading.h"

#include <itkBSplineInterpolateImageFunction.h>
#include <itkChangeInformationImageFilter.h>
#include <itkIdentityTransform.h>
#include <itkJoinSeriesImageFilter.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkNearestNeighborExtrapolateImageFunction.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkOtsuThresholdImageFilter.h>
#include <itkResampleImageFilter.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace
{
using SeriesType = PerfusionAlignment::SeriesType;
using SeriesPointer = PerfusionAlignment::SeriesPointer;
using VolumeType = PerfusionAlignment::VolumeType;
using VolumePointer = PerfusionAlignment::VolumePointer;

// The printed drop is the index of the lowest time point, not a depth. Minimum comes before
// maximum here, the reverse of GetParametersFromTheCurve; all four are doubles, so a swapped call
// would still compile.
std::string CurveText(double base, double drop, double minimum, double maximum)
{
  std::ostringstream text;
  text << "base = " << base << "; drop = " << drop << "; min = " << minimum << "; max = " << maximum;
  return text.str();
}

// Visits every voxel whose processing-mask value is not 0.
template <class TChange>
void ChangeMaskedVoxels(const SeriesPointer& series, const SeriesPointer& mask, TChange change)
{
  // Both buffers are walked with one running index below, so the regions must be equal. A smaller
  // mask would be read past its end, and one of another shape would select the wrong voxels.
  if (series->GetLargestPossibleRegion() != mask->GetLargestPossibleRegion())
  {
    throw std::invalid_argument("The processing mask does not lie on the grid of the series.");
  }
  float* values = series->GetBufferPointer();
  const float* selected = mask->GetBufferPointer();
  const std::size_t count = series->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < count; ++i)
  {
    if (selected[i] != 0.0f)
    {
      values[i] = change(values[i]);
    }
  }
}

// Gives a mask of 0 and 1 on the grid of the volume it is made from, so a mask made from one
// volume of a series passes the size check of CalculateMeanCurve.
VolumePointer OtsuMask(const VolumePointer& volume)
{
  // The filter gives its inside value to voxels at or below the threshold;
  // the region of interest is the bright part above it.
  auto otsu = itk::OtsuThresholdImageFilter<VolumeType, VolumeType>::New();
  otsu->SetInput(volume);
  otsu->SetInsideValue(0);
  otsu->SetOutsideValue(1);
  otsu->Update();
  VolumePointer mask = otsu->GetOutput();
  mask->DisconnectPipeline();
  return mask;
}
} // namespace

PerfusionAlignment::Curve PerfusionAlignment::CalculateMeanCurve(const SeriesPointer& series,
                                                                 const VolumePointer& mask) const
{
  const auto size = series->GetLargestPossibleRegion().GetSize();
  Curve curve;
  // A series without time points gives an empty curve before the mask is looked at, so even an
  // unsuitable mask does not throw in that case.
  if (size[3] == 0)
  {
    return curve;
  }
  const auto maskSize = mask->GetLargestPossibleRegion().GetSize();
  // Only the sizes are compared here. Origin, direction and spacing are not, which is why Run
  // compares the geometry of a mask file itself before it measures any curve.
  if (maskSize[0] != size[0] || maskSize[1] != size[1] || maskSize[2] != size[2])
  {
    throw std::invalid_argument("The mask does not have the size of one volume of the perfusion series.");
  }
  const std::size_t voxels = size[0] * size[1] * size[2];
  const float* values = series->GetBufferPointer();
  const float* selected = mask->GetBufferPointer();
  std::size_t count = 0;
  for (std::size_t voxel = 0; voxel < voxels; ++voxel)
  {
    count += selected[voxel] != 0.0f ? 1 : 0;
  }
  // The count is the divisor of every mean below, so an empty mask has to stop here; 0 / 0 would
  // otherwise fill the curve with NaN.
  if (count == 0)
  {
    throw std::invalid_argument("The mask holds no voxel, so the perfusion series has no mean curve inside it.");
  }
  curve.resize(size[3]);
  for (std::size_t t = 0; t < size[3]; ++t)
  {
    double sum = 0;
    for (std::size_t voxel = 0; voxel < voxels; ++voxel)
    {
      if (selected[voxel] != 0.0f)
      {
        // Time is the slowest axis of the buffer, so each volume is one contiguous block. With 2 x
        // 2 x 1 voxels per volume, voxel 1 at time 2 is value 1 + 4 * 2 = 9.
        sum += values[voxel + voxels * t];
      }
    }
    // Rounding to whole numbers also decides ties: means of 10.4 and 9.6 both become 10, and the
    // earlier of the two then counts as the smallest value when the drop is located.
    curve[t] = std::round(sum / static_cast<double>(count));
  }
  return curve;
}

// Each output grid point is placed in physical space and looked up in the input at that same
// place, as the transform is the identity. Origin, direction and start index are carried over, so
// the first sample of both grids coincides when the start index is 0, and only step and count
// differ.
SeriesPointer ResampleImageToGrid(const SeriesPointer& series, PerfusionInterpolator interpolator,
                                  const SeriesType::SpacingType& spacing, const SeriesType::SizeType& size)
{
  auto resampler = itk::ResampleImageFilter<SeriesType, SeriesType>::New();
  resampler->SetInput(series);
  resampler->SetSize(size);
  resampler->SetOutputSpacing(spacing);
  resampler->SetOutputOrigin(series->GetOrigin());
  resampler->SetOutputDirection(series->GetDirection());
  resampler->SetOutputStartIndex(series->GetLargestPossibleRegion().GetIndex());
  resampler->SetTransform(itk::IdentityTransform<double, 4>::New());
  resampler->SetDefaultPixelValue(0);
  // The new grid keeps the old extent in time points times spacing, so its
  // last points can lie up to half a step beyond the last sample; they take
  // the edge value instead of 0, which would otherwise read as the deepest
  // drop of the curve.
  resampler->SetExtrapolator(itk::NearestNeighborExtrapolateImageFunction<SeriesType, double>::New());
  switch (interpolator)
  {
    case PerfusionInterpolator::BSpline:
    {
      auto bspline = itk::BSplineInterpolateImageFunction<SeriesType, double>::New();
      bspline->SetSplineOrder(3);
      resampler->SetInterpolator(bspline);
      break;
    }
    case PerfusionInterpolator::NearestLabel:
      // A label series keeps its labels: voted on the input grid, then taken
      // onto the new grid by nearest neighbour.
      resampler->SetInput(VoteLabels<SeriesType>(series));
      resampler->SetInterpolator(itk::NearestNeighborInterpolateImageFunction<SeriesType, double>::New());
      break;
    case PerfusionInterpolator::Nearest:
      resampler->SetInterpolator(itk::NearestNeighborInterpolateImageFunction<SeriesType, double>::New());
      break;
    case PerfusionInterpolator::Linear:
      resampler->SetInterpolator(itk::LinearInterpolateImageFunction<SeriesType, double>::New());
      break;
  }
  resampler->Update();
  SeriesPointer output = resampler->GetOutput();
  // Detaches the result from the local filter, so that a later update of the image cannot run the
  // resampling again and replace values that were since changed in place.
  output->DisconnectPipeline();
  return output;
}

SeriesPointer PerfusionAlignment::ResampleImage(const SeriesPointer& series, PerfusionInterpolator interpolator,
                                                bool resampleTime, const std::vector<double>& outputSpacing) const
{
  if (outputSpacing.size() != 4)
  {
    throw std::invalid_argument("The output spacing of a perfusion series needs four values.");
  }
  const auto size = series->GetLargestPossibleRegion().GetSize();
  const auto spacing = series->GetSpacing();
  SeriesType::SizeType newSize = size;
  SeriesType::SpacingType newSpacing;
  for (unsigned int axis = 0; axis < 4; ++axis)
  {
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // infinity needs the separate test.
    if (!(outputSpacing[axis] > 0) || !std::isfinite(outputSpacing[axis]))
    {
      throw std::invalid_argument("The output spacing must be positive on every axis.");
    }
    newSpacing[axis] = outputSpacing[axis];
    if (axis < 3 || resampleTime)
    {
      // Keeps the extent, count times spacing, as closely as whole steps allow. 45 time points at
      // 2 s resampled to 1.5 s give 45 * 2 / 1.5 = 60 points; 45 points at 1.5 s resampled to 1 s
      // give 67.5, rounded to 68.
      newSize[axis] = static_cast<itk::SizeValueType>(
        std::round(static_cast<double>(size[axis]) * spacing[axis] / outputSpacing[axis]));
    }
    // A step more than twice the whole extent rounds to no sample at all: 1 slice of 1 mm at a
    // spacing of 3 mm gives 0.33, hence 0.
    if (newSize[axis] == 0)
    {
      throw std::invalid_argument("Resampling would leave no voxel along axis " + std::to_string(axis) + ".");
    }
  }
  return ResampleImageToGrid(series, interpolator, newSpacing, newSize);
}

SeriesPointer PerfusionAlignment::ScaleCurveDrop(const SeriesPointer& series, const SeriesPointer& mask, double base,
                                                 double minimum, double targetDrop) const
{
  if (base == minimum)
  {
    throw std::invalid_argument("The mean curve has no drop (its base equals its minimum), so it cannot be scaled.");
  }
  // Multiplying scales the base as well as the drop. With base 200, minimum 120 and target 40 the
  // factor is 40 / 80 = 0.5, so the base becomes 100 and the minimum 60. The base must therefore
  // be measured again before ShiftCurveBase uses it.
  const double factor = targetDrop / (base - minimum);
  ChangeMaskedVoxels(series, mask,
                     [factor](float value) { return static_cast<float>(static_cast<double>(value) * factor); });
  series->DisconnectPipeline();
  // Returns the pointer it was given: the caller's series and the result are one image, and the
  // unscaled values are gone.
  return series;
}

SeriesPointer PerfusionAlignment::ShiftCurveBase(const SeriesPointer& series, const SeriesPointer& mask, double base,
                                                 float targetBase)
{
  ChangeMaskedVoxels(series, mask,
                     [this, base, targetBase](float value)
                     {
                       // Adds the same offset to each selected voxel, so the depth of the drop is
                       // kept. With base 100 and target 300, a value of 60 becomes 260; a value of
                       // 20 with base 100 and target 50 becomes -30 and raises the flag.
                       const double shifted = static_cast<double>(value) - base + static_cast<double>(targetBase);
                       if (shifted < 0)
                       {
                         m_NegativeValuesAfterShift = true;
                       }
                       return static_cast<float>(shifted);
                     });
  series->DisconnectPipeline();
  return series;
}

void PerfusionAlignment::GetParametersFromTheCurve(const Curve& curve, double& base, double& drop, double& maximum,
                                                   double& minimum) const
{
  // The base reads indices 3 to 7, so index 7 must exist. The check also keeps the searches for
  // the extremes below away from an empty curve, whose end iterator must not be dereferenced.
  if (curve.size() < 8)
  {
    throw std::invalid_argument("A perfusion curve needs at least 8 time points to have a base; this one has " +
                                std::to_string(curve.size()) + ".");
  }
  base = (curve[3] + curve[4] + curve[5] + curve[6] + curve[7]) / 5;
  const auto smallest = std::min_element(curve.begin(), curve.end());
  minimum = *smallest;
  // With equal minima the earliest one wins, since min_element returns the first. The index is
  // passed as a double but is always a whole number, so Run can cast it back without loss.
  drop = static_cast<double>(smallest - curve.begin());
  maximum = *std::max_element(curve.begin(), curve.end());
}

std::string PerfusionAlignment::ReadMetaDataTags(std::string filePath, std::string tag) const
{
  DicomMetadataReader reader;
  reader.SetFilePath(filePath);
  if (!reader.ReadMetaData())
  {
    return std::string();
  }
  std::string name;
  std::string value;
  // The name is required by the call but not used; value starts empty and is returned as the
  // reader leaves it.
  reader.GetTagValue(tag, name, value);
  return value;
}

PerfusionAlignment::Result PerfusionAlignment::Run(std::string inputFile, std::string maskFile, int before, int after,
                                                   double echoTime, double echoTimeOutput, int scale, int mean,
                                                   Curve& originalCurve, Curve& interpolatedCurve, Curve& revisedCurve,
                                                   Curve& truncatedCurve)
{
  m_ErrorMessage.clear();
  // A file the screening could not finish last time (a busy machine) is
  // tried again by every run; within it every read takes the same answer.
  orvel::forgetUnfinishedDicomScreenings();
  // Every foreseen failure leaves through here: the message goes to the member, the log and the
  // error stream, and the empty volumes of the returned Result are what tells the caller.
  auto fail = [this](const std::string& message)
  {
    m_ErrorMessage = message;
    m_Logger.WriteError(message);
    std::cerr << message << "\n";
    return Result();
  };
  const std::string notASeries = PerfusionSeriesProblem(inputFile);
  if (!notASeries.empty())
  {
    return fail(notASeries);
  }
  SeriesPointer series;
  try
  {
    series = ReadPerfusionSeries(inputFile);
  }
  catch (const std::exception& error)
  {
    return fail(std::string("Unable to open the given DSC-MRI file. Error code : ") + error.what());
  }
  try
  {
    if (!(echoTime > 0) || !(echoTimeOutput > 0))
    {
      throw std::invalid_argument("The input and output time resolutions must be positive.");
    }
    if (before < 0 || after < 0)
    {
      throw std::invalid_argument("The time points kept before and after the drop cannot be negative.");
    }
    auto spacing = series->GetSpacing();
    // The caller's time step replaces the one stored in the file, so the number of resampled time
    // points follows from echoTime / echoTimeOutput. Only the header changes; no voxel is
    // interpolated here.
    spacing[3] = echoTime;
    auto change = itk::ChangeInformationImageFilter<SeriesType>::New();
    change->SetInput(series);
    change->SetOutputSpacing(spacing);
    change->ChangeSpacingOn();
    change->Update();
    series = change->GetOutput();
    series->DisconnectPipeline();

    auto volumes = ExtractVolumesAlongTime(series);
    if (volumes.empty())
    {
      throw std::invalid_argument("The perfusion series holds no time point.");
    }
    std::cout << "Calculating mean and std-dev from perfusion image.\n";

    VolumePointer mask;
    if (!maskFile.empty() && orvel::isFile(maskFile))
    {
      try
      {
        mask = ReadImage<VolumeType>(maskFile, ".nii.gz,.nii,.dcm", ",");
      }
      catch (const ImageReadError& error)
      {
        throw std::invalid_argument("The mask '" + maskFile + "' could not be read. " + error.what());
      }
      // A mask of the right size but another origin or direction would pass CalculateMeanCurve and
      // average the wrong tissue, so the placement is compared with the first volume here.
      if (!CompareImageGeometry(ImageGeometryOfImage(*mask), maskFile, ImageGeometryOfImage(*volumes[0]),
                                "first perfusion volume"))
      {
        return fail("Mask and first perfusion volume are not in the same space, please check again or choose one of "
                    "the default masking options.");
      }
    }
    else
    {
      mask = OtsuMask(volumes[0]);
    }

    originalCurve = CalculateMeanCurve(series, mask);
    m_Curves["0_Original"] = originalCurve;

    std::cout << "Started resampling.\n";
    // The spatial spacing is passed through unchanged, so the resampled volumes keep their size
    // and the mask made for the input still fits them.
    const std::vector<double> outputSpacing = { spacing[0], spacing[1], spacing[2], echoTimeOutput };
    auto resampled = ResampleImage(series, PerfusionInterpolator::Linear, true, outputSpacing);
    // Has to be measured before ScaleCurveDrop, which overwrites the resampled series.
    interpolatedCurve = CalculateMeanCurve(resampled, mask);
    m_Curves["1_Interpolated"] = interpolatedCurve;
    double base = 0, drop = 0, minimum = 0, maximum = 0;
    GetParametersFromTheCurve(interpolatedCurve, base, drop, maximum, minimum);
    std::cout << "Curve characteristics after interpolation::: " << CurveText(base, drop, minimum, maximum) << "\n";

    auto scaled = ScaleCurveDrop(resampled, CreateImageLike<SeriesType>(resampled, 1), base, minimum, mean);
    // The scaling moved the base too, so the shift below needs the base of the scaled curve, not
    // that of the interpolated one.
    GetParametersFromTheCurve(CalculateMeanCurve(scaled, mask), base, drop, maximum, minimum);
    std::cout << "Curve characteristics after drop scaling ::: " << CurveText(base, drop, minimum, maximum) << "\n";

    auto shifted = ShiftCurveBase(scaled, CreateImageLike<SeriesType>(scaled, 1), base, static_cast<float>(scale));
    auto shiftedVolumes = ExtractVolumesAlongTime(shifted);
    revisedCurve = CalculateMeanCurve(shifted, mask);
    m_Curves["2_Interpolated+Baseline-Shift"] = revisedCurve;
    GetParametersFromTheCurve(revisedCurve, base, drop, maximum, minimum);
    std::cout << "Curve characteristics after base shifting::: " << CurveText(base, drop, minimum, maximum) << "\n";

    const int dropIndex = static_cast<int>(drop);
    const int count = static_cast<int>(shiftedVolumes.size());
    // The first kept index must be at least 1. With the drop at 20, keeping 19 points before it is
    // accepted and keeping 20 is refused.
    if (dropIndex - before <= 0)
    {
      std::ostringstream message;
      message << "Drop has been estimated at '" << dropIndex << "' but time-points before drop is given as '" << before
              << "', which is not possible.";
      return fail(message.str());
    }
    // The last kept index must exist. With 45 time points and the drop at 30, keeping 14 after it
    // ends at index 44 and is accepted; 15 is refused.
    if (dropIndex + after >= count)
    {
      std::ostringstream message;
      message << "Drop has been estimated at '" << dropIndex
              << "' and total number of time-points after resampling are '" << count
              << "' but time-points after drop is given as '" << after << "', which is not possible.";
      return fail(message.str());
    }
    if (m_NegativeValuesAfterShift)
    {
      std::cerr << "WARNING: There are negative values in the shifted image, which might lead to erroneous results "
                   "during downstream analyses; please check the baseline value.\n";
    }
    Result result;
    truncatedCurve.clear();
    // Both ends are included, giving before + 1 + after time points: drop 20, before 5 and after
    // 10 keep indices 15 to 30, which are 16 volumes. Volumes and curve values are taken by the
    // same index and stay paired.
    for (int i = dropIndex - before; i <= dropIndex + after; ++i)
    {
      result.volumes.push_back(shiftedVolumes[static_cast<std::size_t>(i)]);
      truncatedCurve.push_back(revisedCurve[static_cast<std::size_t>(i)]);
    }
    m_Curves["3_Truncated"] = truncatedCurve;
    result.mask = mask;
    return result;
  }
  catch (const std::exception& error)
  {
    // Toolkit exceptions derive from std::exception and end here as well. Curves already handed to
    // the caller before the failure keep their values.
    return fail(std::string("Unable to perform perfusion alignment. Error code : ") + error.what());
  }
}

SeriesPointer JoinImages(const std::vector<VolumePointer>& volumes, double spacing, double spacingTolerance)
{
  if (volumes.empty())
  {
    throw std::invalid_argument("There are no volumes to join.");
  }
  auto join = itk::JoinSeriesImageFilter<VolumeType, SeriesType>::New();
  join->SetSpacing(spacing);
  const VolumeType& first = *volumes[0];
  for (std::size_t i = 0; i < volumes.size(); ++i)
  {
    const VolumeType& volume = *volumes[i];
    // Regions are compared with their start index, and origin and direction must match exactly;
    // only the spacing has a tolerance. The first volume is compared with itself, which keeps the
    // loop uniform.
    bool same = volume.GetLargestPossibleRegion() == first.GetLargestPossibleRegion() &&
                volume.GetOrigin() == first.GetOrigin() && volume.GetDirection() == first.GetDirection();
    for (unsigned int axis = 0; axis < 3 && same; ++axis)
    {
      same = GeometryPercentageDifference(volume.GetSpacing()[axis], first.GetSpacing()[axis]) <= spacingTolerance;
    }
    if (!same)
    {
      throw std::invalid_argument("Image Sanity check failed in index '" + std::to_string(i) + "'");
    }
    // The input number becomes the position on the fourth axis, so the order of the list is the
    // order in time.
    join->SetInput(static_cast<unsigned int>(i), volumes[i]);
  }
  join->Update();
  SeriesPointer output = join->GetOutput();
  output->DisconnectPipeline();
  return output;
}
