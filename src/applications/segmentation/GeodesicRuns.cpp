/*
 * Prepares and finishes the interactive segmentations around two separate paths. In the first, an
 * image and seed voxels become a 16-bit distance map, which a later call cuts at a threshold into
 * a caller-owned float mask. In the second, images and drawn labels become the inputs of a
 * training run, in 2-D or 3-D depending on the first image's depth. The second path keeps its
 * state in the output folder: the label file written by one call is what a repeated call reads
 * back and corrects, so the reading has to come before the writing.
 */
#include "GeodesicRuns.h"

#include "FileSystem.h"
#include "GeodesicSegmentation.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "WriteFailureAdvice.h"

#include <itkExtractImageFilter.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIterator.h>
#include <itkRescaleIntensityImageFilter.h>

#include <stdexcept>

namespace
{
using ShortImage = itk::Image<short, 3>;

// The scale is linear from the image's own minimum and maximum: over values 0 to 3, a 1 becomes
// 85. One outlying voxel therefore compresses the rest of the range.
template <class Input>
ShortImage::Pointer RescaledTo255(const typename Input::Pointer& image)
{
  auto rescale = itk::RescaleIntensityImageFilter<Input, ShortImage>::New();
  rescale->SetInput(image);
  rescale->SetOutputMinimum(0);
  rescale->SetOutputMaximum(255);
  rescale->Update();
  return rescale->GetOutput();
}

// The 3-D image reduced to its first slice (extent x, y; direction set to the
// identity), disconnected from the pipeline.
template <class TPixel>
typename itk::Image<TPixel, 2>::Pointer FirstSlice(const typename itk::Image<TPixel, 3>::Pointer& image,
                                                   const itk::ImageRegion<3>& reference)
{
  auto extract = itk::ExtractImageFilter<itk::Image<TPixel, 3>, itk::Image<TPixel, 2>>::New();
  itk::ImageRegion<3> region;
  region.SetIndex({ { 0, 0, 0 } });
  // A size of 0 along z tells the extract filter to drop that axis, whereas 1 would keep it. The x
  // and y extent comes from the reference, so that the labels and every slice share one grid.
  region.SetSize({ { reference.GetSize()[0], reference.GetSize()[1], 0 } });
  extract->SetExtractionRegion(region);
  // ITK refuses an extraction that drops an axis until a direction strategy is chosen.
  extract->SetDirectionCollapseToIdentity();
  extract->SetInput(image);
  extract->Update();
  typename itk::Image<TPixel, 2>::Pointer slice = extract->GetOutput();
  slice->DisconnectPipeline();
  return slice;
}

// The previous input with every voxel whose current label differs from the
// previous result set to the current label; the current labels when the
// previous files are missing or do not fit them.
template <unsigned int D>
typename itk::Image<int, D>::Pointer CorrectedPreviousInput(const typename itk::Image<int, D>::Pointer& current,
                                                            const std::string& folder)
{
  using IntImage = itk::Image<int, D>;
  const std::string previousInputFile = folder + "/mask.nii.gz";
  const std::string previousResultFile = folder + "/labels_res.nii.gz";
  if (!orvel::isFile(previousInputFile) || !orvel::isFile(previousResultFile))
  {
    return current;
  }
  typename IntImage::Pointer previousInput;
  typename IntImage::Pointer previousResult;
  try
  {
    previousInput = ReadImage<IntImage>(previousInputFile);
    previousResult = ReadImage<IntImage>(previousResultFile);
  }
  catch (const ImageReadError&)
  {
    // An earlier run's files that no longer read correct nothing.
    return current;
  }
  // Only the voxel counts per axis are compared, not spacing or origin. Equal sizes are what lets
  // the three iterators below advance in lockstep under a single end test.
  const auto size = current->GetBufferedRegion().GetSize();
  if (!previousInput || !previousResult || previousInput->GetBufferedRegion().GetSize() != size ||
      previousResult->GetBufferedRegion().GetSize() != size)
  {
    return current;
  }
  itk::ImageRegionConstIterator<IntImage> now(current, current->GetBufferedRegion());
  itk::ImageRegionConstIterator<IntImage> result(previousResult, previousResult->GetBufferedRegion());
  itk::ImageRegionIterator<IntImage> input(previousInput, previousInput->GetBufferedRegion());
  for (; !now.IsAtEnd(); ++now, ++result, ++input)
  {
    // With a previous input of 1 and a previous result of 2, a current 2 leaves the 1 in place, a
    // current 3 stores 3, and an erased voxel stores 0.
    if (now.Get() != result.Get())
    {
      input.Set(now.Get());
    }
  }
  return previousInput;
}
} // namespace

ShortImage::Pointer GeodesicDistanceMap(const itk::Image<float, 3>::Pointer& image,
                                        const std::vector<std::vector<double>>& seeds)
{
  const ShortImage::Pointer intensity = RescaledTo255<itk::Image<float, 3>>(image);
  // As a 16-bit pixel the seed value 100000 wraps to -31072, below the 0 that other voxels start
  // from. Costs grow upward from the seeds, so the final rescaling puts the seeds at 0.
  GeodesicSegmentation<ShortImage> geodesic(100000.0);
  return RescaledTo255<ShortImage>(geodesic.Run(intensity, seeds));
}

GeodesicTrainingInputs PrepareGeodesicTrainingInputs(const std::vector<itk::Image<float, 3>::Pointer>& images,
                                                     const itk::Image<int, 3>::Pointer& labels, bool repeatOnSameImage,
                                                     const std::string& outputFolder)
{
  // Checked first because the first image is dereferenced below to choose between 2-D and 3-D.
  if (images.empty() || !labels)
  {
    throw std::runtime_error("there is no image or no drawing to train on");
  }
  GeodesicTrainingInputs inputs;
  const itk::ImageRegion<3> firstRegion = images.front()->GetLargestPossibleRegion();
  inputs.twoDimensional = firstRegion.GetSize()[2] == 1;
  if (inputs.twoDimensional)
  {
    inputs.labels2D = FirstSlice<int>(labels, firstRegion);
    if (repeatOnSameImage)
    {
      inputs.labels2D = CorrectedPreviousInput<2>(inputs.labels2D, outputFolder);
    }
    for (const auto& image : images)
    {
      inputs.slices.push_back(FirstSlice<float>(image, firstRegion));
    }
  }
  else
  {
    inputs.images = images;
    inputs.labels3D = repeatOnSameImage ? CorrectedPreviousInput<3>(labels, outputFolder) : labels;
  }
  // Written only after any correction has read the old file at this same path. Corrections thus
  // accumulate over repeated runs.
  const std::string maskFile = outputFolder + "/mask.nii.gz";
  try
  {
    if (inputs.twoDimensional)
    {
      WriteImageFileOrThrow<itk::Image<int, 2>>(inputs.labels2D, maskFile);
    }
    else
    {
      WriteImageFileOrThrow<itk::Image<int, 3>>(inputs.labels3D, maskFile);
    }
  }
  catch (const ImageWriteError& error)
  {
    throw std::runtime_error(GeodesicTrainingSegmentation::WithWriteFailureAdvice(
      "the training labels could not be written to '" + maskFile + "': " + error.Reason(), outputFolder));
  }
  return inputs;
}

void ThresholdGeodesicMap(const itk::Image<short, 3>* map, double threshold, float* mask,
                          const std::array<int, 3>& maskSize)
{
  if (map == nullptr || mask == nullptr)
  {
    return;
  }
  itk::ImageRegionConstIteratorWithIndex<itk::Image<short, 3>> it(map, map->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto index = it.GetIndex();
    if (index[0] >= maskSize[0] || index[1] >= maskSize[1] || index[2] >= maskSize[2])
    {
      continue;
    }
    // The casts widen before multiplying, so large masks do not overflow int. For a mask of 4 x 3
    // x 2, index (1, 2, 1) gives 1 + 4 * (2 + 3 * 1) = 21.
    const std::size_t voxel = static_cast<std::size_t>(index[0]) +
                              static_cast<std::size_t>(maskSize[0]) *
                                (static_cast<std::size_t>(index[1]) +
                                 static_cast<std::size_t>(maskSize[1]) * static_cast<std::size_t>(index[2]));
    // The comparison is strict: a distance equal to the threshold gives 0. Mask voxels beyond the
    // map's extent are not visited and keep their values.
    mask[voxel] = threshold > it.Get() ? 1.0F : 0.0F;
  }
}
