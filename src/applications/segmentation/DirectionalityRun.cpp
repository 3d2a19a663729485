/*
 * Loads the two region images and rejects unusable pairs before any analysis, then writes a
 * finished analysis to the output folder as one text report and four images. Lower-level read and
 * write errors are turned into std::runtime_error messages that name the file. Each image is given
 * the supplied origin and direction just before it is written.
 */
#include "DirectionalityRun.h"

#include "ImageReadError.h"
#include "ImageReading.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"

#include <itkChangeInformationImageFilter.h>
#include <itkMinimumMaximumImageCalculator.h>

#include <filesystem>
#include <fstream>

namespace directionality
{
namespace
{
// Replaces only the origin and direction in the header; the voxel values are not resampled and the
// spacing stays that of the image.
ImageType::Pointer WithFileGeometry(const ImageType::Pointer& image, const FileGeometry& geometry)
{
  auto change = itk::ChangeInformationImageFilter<ImageType>::New();
  change->SetInput(image);
  change->SetOutputOrigin(geometry.origin);
  change->SetOutputDirection(geometry.direction);
  change->ChangeOriginOn();
  change->ChangeDirectionOn();
  change->Update();
  return change->GetOutput();
}
} // namespace

Inputs ReadRegions(const DirectionalityParameters& parameters)
{
  Inputs inputs;
  for (auto [image, file] : { std::make_pair(&inputs.pre, &parameters.preRegionFile),
                              std::make_pair(&inputs.post, &parameters.postRegionFile) })
  {
    try
    {
      *image = ReadImage<ImageType>(*file);
    }
    catch (const ImageReadError& error)
    {
      throw std::runtime_error("The region image '" + *file + "' could not be read. " + error.what());
    }
  }
  // The grids are compared before the content, so a mismatch is reported even when the earlier
  // region is also empty.
  const std::string mismatch = GeometryMismatch(inputs.pre, inputs.post);
  if (!mismatch.empty())
  {
    throw std::runtime_error(mismatch);
  }
  auto range = itk::MinimumMaximumImageCalculator<ImageType>::New();
  range->SetImage(inputs.pre);
  range->Compute();
  if (range->GetMaximum() == 0.0F)
  {
    // RegionMissing derives from std::runtime_error, so a caller that treats it separately must
    // catch it before the base class.
    throw RegionMissing("Please specify an ROI. See documentation for details");
  }
  return inputs;
}

WrittenFiles WriteResults(const DirectionalityParameters& parameters, const Result& result,
                          const ImageType::Pointer& drawing, const FileGeometry& geometry,
                          const std::function<void(double, const std::string&)>& progress)
{
  const std::string& folder = parameters.outputFolder;
  // The initialisers follow the member order of WrittenFiles: report, probability, ratio.
  const WrittenFiles files{ folder + "/directionalityOutput.txt", folder + "/roi_DE_visualizationProbability.nii.gz",
                            folder + "/roi_DE_visualizationRatio.nii.gz" };
  {
    std::ofstream report(files.report, std::ios::binary | std::ios::trunc);
    report << result.fileText;
    // Closing flushes the buffered text, so the stream test below also catches a failure that
    // shows up only at that point.
    report.close();
    if (!report)
    {
      throw std::runtime_error("The report '" + files.report + "' could not be written.");
    }
  }
  const std::pair<ImageType::Pointer, std::string> images[] = {
    { drawing, folder + "/roi_DE_visualizationIncrease.nii.gz" },
    { result.octantImage, folder + "/roi_DE_octantImage.nii.gz" },
    { result.changeLabel, files.ratio },
    { RescaledRatioMap(result.ratioMap), files.probability },
  };
  // The share rises before each write, so the four images report 0.71, 0.77, 0.83 and 0.89. An
  // image that fails ends the loop, and the files written before it stay in the folder.
  double share = 0.65;
  for (const auto& [image, file] : images)
  {
    if (progress)
    {
      progress(share += 0.06, "writing " + std::filesystem::path(file).filename().string());
    }
    try
    {
      WriteImageFileOrThrow<ImageType>(WithFileGeometry(image, geometry), file);
    }
    catch (const ImageWriteError& error)
    {
      throw std::runtime_error("The image '" + file + "' could not be written: " + error.Reason());
    }
  }
  return files;
}
} // namespace directionality
