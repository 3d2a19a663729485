/*
 * Brings images and labels onto one working grid, optionally normalises and smooths the images,
 * and later returns results to the grid of the input. PreProcess records the input geometry, the
 * drawn labels and the zero region in members, which the PostProcess methods read, so it has to
 * run first. Intermediate images are written either on the spot or through WriteLater, and
 * FinishWrites must then be called to wait for those writes and learn of failures. Stages share
 * one timer: each resets it before its work and ReportTime reads it afterwards.
 */
#include "GeodesicTrainingProcessing.h"

#include "ParallelWork.h"

#include "ImageWriting.h"
#include "Paths.h"
#include "SusanDenoising.h"
#include "WholeFiles.h"

#include <itkCastImageFilter.h>
#include <itkCurvatureAnisotropicDiffusionImageFilter.h>
#include <itkFlatStructuringElement.h>
#include <itkIdentityTransform.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkNormalizeImageFilter.h>
#include <itkResampleImageFilter.h>
#include <itkRescaleIntensityImageFilter.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <iostream>
#include <sstream>

namespace GeodesicTrainingSegmentation
{
namespace
{
// Formats as "[240, 240, 155]" for the console.
template <class T, std::size_t N>
std::string VectorText(const std::array<T, N>& values)
{
  std::ostringstream text;
  text << "[";
  for (std::size_t i = 0; i < N; ++i)
  {
    text << (i == 0 ? "" : ", ") << values[i];
  }
  text << "]";
  return text.str();
}

// Copies the size into a plain array, as the two helpers after it do for spacing and origin.
// Arrays can be kept in members after the image is gone and compared with ==.
template <class TImage>
std::array<std::uint64_t, TImage::ImageDimension> SizeOf(const TImage* image)
{
  std::array<std::uint64_t, TImage::ImageDimension> size{};
  const auto region = image->GetLargestPossibleRegion().GetSize();
  for (unsigned int d = 0; d < TImage::ImageDimension; ++d)
  {
    size[d] = region[d];
  }
  return size;
}

template <class TImage>
std::array<double, TImage::ImageDimension> SpacingOf(const TImage* image)
{
  std::array<double, TImage::ImageDimension> spacing{};
  for (unsigned int d = 0; d < TImage::ImageDimension; ++d)
  {
    spacing[d] = image->GetSpacing()[d];
  }
  return spacing;
}

template <class TImage>
std::array<double, TImage::ImageDimension> OriginOf(const TImage* image)
{
  std::array<double, TImage::ImageDimension> origin{};
  for (unsigned int d = 0; d < TImage::ImageDimension; ++d)
  {
    origin[d] = image->GetOrigin()[d];
  }
  return origin;
}

// Resamples onto a grid given by size, spacing and origin, keeping the
// image's direction and start index; linear unless nearest neighbour.
template <class TImage>
typename TImage::Pointer Resample(const typename TImage::Pointer& image, bool nearestNeighbour,
                                  const std::array<std::uint64_t, TImage::ImageDimension>& size,
                                  const std::array<double, TImage::ImageDimension>& spacing,
                                  const std::array<double, TImage::ImageDimension>& origin)
{
  constexpr unsigned int D = TImage::ImageDimension;
  auto resampler = itk::ResampleImageFilter<TImage, TImage>::New();
  resampler->SetInput(image);
  // With the identity transform an output voxel takes the value found at its own physical position
  // in the input, so only the sampling changes and the content does not move.
  resampler->SetTransform(itk::IdentityTransform<double, D>::New());
  if (nearestNeighbour)
  {
    resampler->SetInterpolator(itk::NearestNeighborInterpolateImageFunction<TImage, double>::New());
  }
  typename TImage::SizeType outputSize;
  typename TImage::SpacingType outputSpacing;
  typename TImage::PointType outputOrigin;
  for (unsigned int d = 0; d < D; ++d)
  {
    outputSize[d] = size[d];
    outputSpacing[d] = spacing[d];
    outputOrigin[d] = origin[d];
  }
  resampler->SetSize(outputSize);
  resampler->SetOutputSpacing(outputSpacing);
  resampler->SetOutputOrigin(outputOrigin);
  resampler->SetOutputDirection(image->GetDirection());
  resampler->SetOutputStartIndex(image->GetLargestPossibleRegion().GetIndex());
  // Output voxels that fall outside the input become 0, which for labels means unlabelled.
  resampler->SetDefaultPixelValue(0);
  resampler->Update();
  typename TImage::Pointer output = resampler->GetOutput();
  // Cuts the image loose from the filter, so that it stands alone once the filter is gone and no
  // later pipeline update can regenerate it.
  output->DisconnectPipeline();
  return output;
}
} // namespace

template <class TImage>
typename TImage::Pointer NewZeroImageLike(const typename TImage::Pointer& reference)
{
  return ZeroImageOnGridOf<TImage>(reference.GetPointer());
}

template <unsigned int D>
typename itk::Image<float, D>::Pointer CastToFloatAndRescale(const typename itk::Image<int, D>::Pointer& image)
{
  using FloatImage = itk::Image<float, D>;
  // The cast comes first so that the rescaling works in float and keeps fractions. The image's own
  // minimum and maximum set the scale: values from 10 to 60 map 10 to 0, 35 to 127.5 and 60 to
  // 255. Two images with different ranges are therefore not comparable afterwards.
  auto cast = itk::CastImageFilter<itk::Image<int, D>, FloatImage>::New();
  cast->SetInput(image);
  auto rescale = itk::RescaleIntensityImageFilter<FloatImage, FloatImage>::New();
  rescale->SetInput(cast->GetOutput());
  rescale->SetOutputMinimum(0);
  rescale->SetOutputMaximum(255);
  rescale->Update();
  typename FloatImage::Pointer output = rescale->GetOutput();
  output->DisconnectPipeline();
  return output;
}

// Picks size and spacing in two steps: first equal spacing on the axes, at the smallest one, then
// a common shrink if the voxel count passes the limit. Size 240 x 240 x 50 with spacing 1, 1, 3
// becomes 240 x 240 x 150 at spacing 1, which is 8,640,000 voxels. With a limit of 5,000,000 the
// factor is the cube root of 0.5787, about 0.833, giving 200 x 200 x 125 at spacing 1.2.
template <unsigned int D>
WorkingGrid<D> ChooseWorkingGrid(const std::array<std::uint64_t, D>& n, const std::array<double, D>& s,
                                 bool pixelLimitOn, int pixelLimit)
{
  WorkingGrid<D> grid;
  const double smallest = *std::min_element(s.begin(), s.end());
  bool anisotropic = false;
  bool singleSlice = false;
  for (unsigned int d = 0; d < D; ++d)
  {
    // The tolerance is an absolute difference: spacings 1.0 and 1.05 count as equal and cause no
    // resampling, 1.0 and 1.2 do not.
    anisotropic = anisotropic || s[d] - smallest > 0.1;
    singleSlice = singleSlice || n[d] == 1;
  }
  std::array<std::uint64_t, D> sizes = n;
  std::array<double, D> spacing = s;
  if (anisotropic)
  {
    for (unsigned int d = 0; d < D; ++d)
    {
      // The conversion drops the fraction: 5 voxels at spacing 1.25 against a smallest of 1 give
      // 6.25, so 6.
      sizes[d] = static_cast<std::uint64_t>(s[d] / smallest * static_cast<double>(n[d]));
    }
    // A single slice of a volume keeps its spacing: no isotropic grid.
    grid.resampleForSpacing = !(D == 3 && singleSlice);
    if (grid.resampleForSpacing)
    {
      spacing.fill(smallest);
    }
    else
    {
      // Undoes the sizes computed above, since the spacing was left as it is. The pixel limit can
      // still shrink such an image.
      sizes = n;
    }
  }
  double count = 1;
  for (unsigned int d = 0; d < D; ++d)
  {
    count *= static_cast<double>(sizes[d]);
    sizes[d] = std::max<std::uint64_t>(sizes[d], 1);
  }
  grid.overLimit = pixelLimitOn && count > static_cast<double>(pixelLimit);
  grid.size = sizes;
  grid.spacing = spacing;
  if (grid.overLimit)
  {
    // The D-th root spreads the reduction evenly, so that shrinking D axes by this factor
    // multiplies the count by limit / count.
    const double factor = std::pow(static_cast<double>(pixelLimit) / count, 1.0 / D);
    for (unsigned int d = 0; d < D; ++d)
    {
      // A thin axis keeps at least one voxel.
      const auto m = std::max<long>(1, std::lround(static_cast<double>(sizes[d]) * factor));
      grid.size[d] = static_cast<std::uint64_t>(m);
      // Uses the rounded size m rather than the factor, so size times spacing stays the same on
      // the axis. Because of the rounding and the minimum of one voxel, the limit is a target and
      // the product can end above it.
      grid.spacing[d] = spacing[d] * static_cast<double>(sizes[d]) / static_cast<double>(m);
    }
  }
  return grid;
}

// Until a caller sets another folder, output goes next to the executable.
template <typename PixelType, unsigned int D>
Processing<PixelType, D>::Processing() : outputFolder(orvel::getExecutablePath())
{
}

// Appends the time since the last timer.Reset(), so a caller must reset the timer at the start of
// the work it wants measured.
template <typename PixelType, unsigned int D>
void Processing<PixelType, D>::ReportTime(const std::string& name)
{
  if (!timerOn)
  {
    return;
  }
  std::ostringstream line;
  line << name << ": " << timer.Diff() << "s\n";
  orvel::appendWholeLines(outputFolder + "/time_report.txt", "", line.str());
}

// Writes one file per image, numbered from 1: element 0 of stem "cadf_image" becomes
// cadf_image1.nii.gz. Does nothing unless saveAll is set.
template <typename PixelType, unsigned int D>
void Processing<PixelType, D>::WriteImages(const std::vector<typename ImageType::Pointer>& images,
                                           const std::string& stem)
{
  if (!saveAll)
  {
    return;
  }
  // A timer of its own, so that writing does not disturb the shared one.
  SvmSuiteUtil::Timer writing;
  // One file per thread: compressing is the slow part, and the files are
  // independent.
  if (writeInBackground)
  {
    for (std::size_t i = 0; i < images.size(); ++i)
    {
      const auto image = images[i];
      const std::string file = outputFolder + "/" + stem + std::to_string(i + 1) + ".nii.gz";
      // The lambda holds the smart pointer by value. The image thus stays alive after the caller
      // has replaced its list element, but its pixels are shared, so they must not be edited in
      // place before the write has ended.
      WriteLater([image, file]() { WriteImageFileOrThrow(image, file); });
    }
    return;
  }
  // The job refers to images and stem by reference, so both must stay valid until the last job is
  // done. The thread count is raised to at least 1 before the cast, as a negative number would
  // become a huge unsigned one.
  orvel::RunJobs(
    images.size(),
    [&](std::size_t i)
    { WriteImageFileOrThrow(images[i], outputFolder + "/" + stem + std::to_string(i + 1) + ".nii.gz"); },
    static_cast<std::size_t>(std::max(1, maxThreads)));
  if (timerOn)
  {
    std::ostringstream line;
    line << "Preprocessing: writing " << stem << " images: " << writing.Diff() << "s\n";
    orvel::appendWholeLines(outputFolder + "/time_report.txt", "", line.str());
  }
}

template <typename PixelType, unsigned int D>
void Processing<PixelType, D>::WriteLabels(const typename LabelsImageType::Pointer& labels)
{
  if (!saveAll)
  {
    return;
  }
  const std::string file = outputFolder + "/preprocessed_labels_just_size_and_spacing.nii.gz";
  if (writeInBackground)
  {
    WriteLater([labels, file]() { WriteImageFileOrThrow(labels, file); });
    return;
  }
  // Resets the shared timer, so this must not be called between another stage's reset and its
  // ReportTime. The background path leaves the timer alone and logs no time.
  timer.Reset();
  WriteImageFileOrThrow(labels, file);
  ReportTime("Preprocessing: writing the labels");
}

template <typename PixelType, unsigned int D>
void Processing<PixelType, D>::WriteLater(std::function<void()> write)
{
  // Two lanes: a write starts when the one two places before it has ended,
  // so at most two writes (each with the writer's copy of its image) run
  // while the run computes.
  std::shared_future<void> before;
  if (m_writes.size() >= 2)
  {
    // Writes 0 and 1 find nothing to wait for, write 2 waits for 0 and write 3 for 1. The futures
    // are shared because both the list and a later write hold the same one. The list has no lock,
    // so calls must come from one thread.
    before = m_writes[m_writes.size() - 2];
  }
  m_writes.push_back(std::async(std::launch::async,
                                [before, write]()
                                {
                                  if (before.valid())
                                  {
                                    // wait() does not rethrow, so a failed write does not stop the
                                    // one behind it. Its exception stays in the list until
                                    // FinishWrites collects it.
                                    before.wait();
                                  }
                                  write();
                                })
                       .share());
}

template <typename PixelType, unsigned int D>
void Processing<PixelType, D>::FinishWrites()
{
  // Every write is waited for before the first failure goes on: none runs
  // on after the run has ended.
  std::exception_ptr failure;
  for (auto& write : m_writes)
  {
    try
    {
      // get() waits for the write and rethrows its exception. The catch keeps the first one and
      // lets the loop go on to the remaining writes.
      write.get();
    }
    catch (...)
    {
      if (!failure)
      {
        failure = std::current_exception();
      }
    }
  }
  // Emptied before the rethrow, so a second call finds no old failures and new writes start with
  // free lanes.
  m_writes.clear();
  if (failure)
  {
    std::rethrow_exception(failure);
  }
}

template <typename PixelType, unsigned int D>
std::size_t Processing<PixelType, D>::WritesRunning()
{
  std::size_t running = 0;
  for (auto& write : m_writes)
  {
    // A wait of zero seconds only polls. Writes still queued behind another count as running too:
    // with four handed over and one finished, the result is 3.
    running += write.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  }
  return running;
}

// Thickens each drawn voxel into a ball of the given radius, on a new image. Reading from labels
// and writing to bold keeps freshly painted voxels from spreading further.
template <typename PixelType, unsigned int D>
typename Processing<PixelType, D>::LabelsImageType::Pointer
Processing<PixelType, D>::BoldLabels(const typename LabelsImageType::Pointer& labels,
                                     const std::array<unsigned int, D>& radius)
{
  using Kernel = itk::FlatStructuringElement<D>;
  typename Kernel::RadiusType kernelRadius;
  for (unsigned int d = 0; d < D; ++d)
  {
    kernelRadius[d] = radius[d];
  }
  const Kernel kernel = Kernel::Ball(kernelRadius, false);
  // The ball's active offsets are collected once, so the voxel loop need not test the empty
  // corners of the kernel each time.
  std::vector<typename LabelsImageType::OffsetType> offsets;
  for (unsigned int n = 0; n < kernel.Size(); ++n)
  {
    if (kernel[n])
    {
      offsets.push_back(kernel.GetOffset(n));
    }
  }
  auto bold = NewZeroImageLike<LabelsImageType>(labels);
  const auto region = labels->GetBufferedRegion();
  itk::ImageRegionConstIteratorWithIndex<LabelsImageType> it(labels, region);
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    const int value = it.Get();
    if (value == 0)
    {
      continue;
    }
    for (const auto& offset : offsets)
    {
      const auto target = it.GetIndex() + offset;
      // Near the border part of the ball lies outside the buffer, where SetPixel must not write.
      if (region.IsInside(target))
      {
        // Where balls overlap, the voxel visited last wins. With radius 1, label 1 at x = 4 and
        // label 2 at x = 5 on one line, x = 3 ends as 1 and x = 4 to 6 as 2.
        bold->SetPixel(target, value);
      }
    }
  }
  return bold;
}

// Replaces the elements of images and the labels pointer with the prepared versions; the caller's
// variables change, as both are references. The order is resampling, normalising, SUSAN and CADF,
// each stage working on the result of the one before.
template <typename PixelType, unsigned int D>
void Processing<PixelType, D>::PreProcess(std::vector<typename ImageType::Pointer>& images,
                                          typename LabelsImageType::Pointer& labels)
{
  if (verbose)
  {
    std::cout << "Preprocessing:\n";
  }
  // at() throws on an empty list. This raw pointer is used only for the geometry below, before the
  // list element it came from can be replaced.
  const ImageType* first = images.at(0).GetPointer();
  inputImageSize = SizeOf(first);
  inputImageSpacing = SpacingOf(first);
  inputImageOrigin = OriginOf(first);
  inputLabelsSize = SizeOf(labels.GetPointer());
  inputLabelsSpacing = SpacingOf(labels.GetPointer());
  inputLabelsOrigin = OriginOf(labels.GetPointer());
  scanZeroRegion = ZeroRegionOf<D>(*images.at(0));
  // Keeps the labels as drawn: the resampling below points labels at a new image and leaves this
  // one untouched for the postprocessing.
  scanLabels = labels;
  zeroRegionLabels = ZeroRegionLabels<D>(*scanZeroRegion, *labels);
  zeroRegion = scanZeroRegion;
  if (verbose)
  {
    std::uint64_t count = 1;
    for (auto n : inputImageSize)
    {
      count *= n;
    }
    std::cout << "\tImage size:     " << VectorText(inputImageSize) << "\n"
              << "\tLabels size:    " << VectorText(inputLabelsSize) << "\n"
              << "\tImage spacing:  " << VectorText(inputImageSpacing) << "\n"
              << "\tLabels spacing: " << VectorText(inputLabelsSpacing) << "\n"
              << "\tPixel count:    " << count << "\n"
              << "\tPixel limit:    " << (pixelLimitOn ? std::to_string(pixelLimit) : std::string("none")) << "\n"
              << "\t---\n";
  }

  // The first image alone decides the grid, and the other images are resampled to the same size
  // and spacing.
  const WorkingGrid<D> grid = ChooseWorkingGrid<D>(inputImageSize, inputImageSpacing, pixelLimitOn, pixelLimit);
  if (grid.resampleForSpacing || grid.overLimit)
  {
    if (timerOn)
    {
      timer.Reset();
    }
    for (auto& image : images)
    {
      image = Resample<ImageType>(image, false, grid.size, grid.spacing, OriginOf(image.GetPointer()));
    }
    ReportTime("Resampling images");

    if (timerOn)
    {
      timer.Reset();
    }
    std::array<unsigned int, D> boldRadius{};
    bool anyZero = false;
    bool anyNonZero = false;
    for (unsigned int d = 0; d < D; ++d)
    {
      // Half the number of label voxels per grid voxel, rounded up: 512 label voxels on 200 grid
      // voxels give 1.28, so 2.
      const double radius =
        std::ceil(static_cast<double>(inputLabelsSize[d]) / static_cast<double>(grid.size[d]) * 0.5);
      boldRadius[d] = static_cast<unsigned int>(std::max(0.0, radius));
      anyZero = anyZero || boldRadius[d] == 0;
      anyNonZero = anyNonZero || boldRadius[d] != 0;
    }
    if (verbose)
    {
      std::cout << "\tboldRadius: " << VectorText(boldRadius) << "\n";
    }
    typename LabelsImageType::Pointer source = labels;
    if (anyNonZero)
    {
      std::array<unsigned int, D> used{};
      for (unsigned int d = 0; d < D; ++d)
      {
        // Radii of 0 and 1 are used as they are. Larger ones are cut to 1, or to 2 if some axis
        // has radius 0, which limits how far a label grows beyond the drawing.
        used[d] = boldRadius[d] <= 1 ? boldRadius[d] : (anyZero ? 2u : 1u);
      }
      if (verbose)
      {
        std::cout << "\tActually used boldRadius: " << VectorText(used) << "\n\tBolding...\n";
      }
      // Done before the nearest neighbour sampling, which on a coarser grid skips voxels. Going
      // from 512 to 200 it picks about one in 2.56, so a stroke one voxel wide could vanish, while
      // one thickened to three is hit.
      source = BoldLabels(labels, used);
    }
    std::cout << "\tUpdating Nearest Neighbor Interpolator Rescaling...\n";
    const auto labelsOrigin = OriginOf(labels.GetPointer());
    // Nearest neighbour keeps label values intact; linear interpolation between 1 and 3 would
    // produce a 2 that nobody drew.
    labels = Resample<LabelsImageType>(source, true, grid.size, grid.spacing, labelsOrigin);
    // Takes the same size, spacing and origin as the labels, so that the two match voxel by voxel.
    // scanZeroRegion itself stays on the input grid for the postprocessing.
    zeroRegion = Resample<ZeroRegionMask<D>>(scanZeroRegion, true, grid.size, grid.spacing, labelsOrigin);
    ReportTime("Resampling labels");
    if (verbose)
    {
      std::cout << "\t After normalizing spacing and size:\n"
                << "\t\t Size:    " << VectorText(SizeOf(labels.GetPointer())) << "\n"
                << "\t\t Spacing: " << VectorText(SpacingOf(labels.GetPointer())) << "\n";
    }
  }
  // In the background the images on the working grid (the caller's own
  // when the grid did not change) are written after the normalised ones,
  // which the writes alone keep once the run has made its features.
  const std::vector<typename ImageType::Pointer> onWorkingGrid = images;
  const auto writeWorkingGrid = [&]()
  {
    WriteImages(onWorkingGrid, "preprocessed_image_just_size_and_spacing");
    WriteLabels(labels);
  };
  if (!writeInBackground)
  {
    writeWorkingGrid();
  }

  if (normalizeOn)
  {
    if (timerOn)
    {
      timer.Reset();
    }
    if (verbose)
    {
      std::cout << "\tNormalizing images\n";
    }
    // A scale of 1 gives 255, a scale of 0.5 gives 127.5 and rounds to 128.
    const float maximum = std::round(normalizationScale * 255.0f);
    for (auto& image : images)
    {
      // The first filter shifts and scales to mean 0 and variance 1, the second stretches the
      // result to run from 0 to maximum. Images with different intensity ranges thereby end on one
      // common range.
      auto normalize = itk::NormalizeImageFilter<ImageType, ImageType>::New();
      normalize->SetInput(image);
      normalize->Update();
      auto rescale = itk::RescaleIntensityImageFilter<ImageType, ImageType>::New();
      rescale->SetInput(normalize->GetOutput());
      rescale->SetOutputMinimum(0);
      rescale->SetOutputMaximum(maximum);
      rescale->Update();
      image = rescale->GetOutput();
      image->DisconnectPipeline();
    }
    ReportTime("Preprocessing: Statistical image normalization");
    WriteImages(images, "statistical_norm_image");
  }
  if (writeInBackground)
  {
    writeWorkingGrid();
  }

  if (susanOn)
  {
    if (timerOn)
    {
      timer.Reset();
    }
    if (verbose)
    {
      std::cout << "\tDenoising images\n";
    }
    SusanParameters parameters;
    parameters.sigma = 0.5f;
    // A fixed amount of intensity, so its effect depends on the range of the images: it is 80 out
    // of 255 after normalising at scale 1, and something else on images that were not normalised.
    parameters.intensityVariation = 80.0f;
    parameters.radius = 1;
    for (auto& image : images)
    {
      image = SusanDenoising<ImageType>(parameters, image);
    }
    ReportTime("Preprocessing: Susan Denoising Filter");
    WriteImages(images, "susan_denoised_image");
  }

  if (cadfOn)
  {
    if (timerOn)
    {
      timer.Reset();
    }
    if (verbose)
    {
      std::cout << "\tApplying CADF... [Warning: This might take a long time]\n";
    }
    // At most maxThreads (at least 1) at once, the oldest running job
    // joined first; each job replaces only its own element of the list.
    orvel::RunJobs(
      images.size(),
      [&images](std::size_t k)
      {
        auto filter = itk::CurvatureAnisotropicDiffusionImageFilter<ImageType, ImageType>::New();
        filter->SetInput(images[k]);
        filter->SetNumberOfIterations(5);
        // The explicit scheme is stable up to 1 / 2^(D+1) at unit spacing, which is 0.0625 in 3D
        // and 0.125 in 2D; the two steps stay just below. With image spacing in use, a smaller
        // spacing lowers that limit.
        filter->SetTimeStep(D == 3 ? 0.05 : 0.12);
        filter->SetConductanceParameter(3.0);
        filter->SetUseImageSpacing(true);
        filter->Update();
        typename ImageType::Pointer output = filter->GetOutput();
        output->DisconnectPipeline();
        images[k] = output;
      },
      static_cast<std::size_t>(std::max(1, maxThreads)));
    ReportTime("Preprocessing: Curvature Anisotropic Diffusion Image Filter");
    WriteImages(images, "cadf_image");
  }
}

template <typename PixelType, unsigned int D>
template <class TImage>
typename TImage::Pointer Processing<PixelType, D>::ChangeImageSizeAndSpacing(const typename TImage::Pointer& image,
                                                                             bool isLabel, const SpacingArray& spacing,
                                                                             const SizeArray& size,
                                                                             const SpacingArray& origin)
{
  const auto currentSize = SizeOf(image.GetPointer());
  const auto currentSpacing = SpacingOf(image.GetPointer());
  // When size and spacing already match, the caller gets its own image back, not a copy, so later
  // edits reach the original as well. The origin plays no part in this test.
  if (currentSize == size && currentSpacing == spacing)
  {
    return image;
  }
  std::cout << "\tInput image size:    " << VectorText(currentSize) << "\n"
            << "\tInput image spacing: " << VectorText(currentSpacing) << "\n"
            << "\tOperating...\n";
  auto output = Resample<TImage>(image, isLabel, size, spacing, origin);
  std::cout << "\tOutput image size:    " << VectorText(size) << "\n"
            << "\tOutput image spacing: " << VectorText(spacing) << "\n";
  return output;
}

template <typename PixelType, unsigned int D>
template <class TImage>
void Processing<PixelType, D>::ChangeImagesSizeAndSpacingBack(std::vector<typename TImage::Pointer>& images)
{
  for (auto& image : images)
  {
    // Returns to the grid of the first input image with linear interpolation, which is why label
    // images do not go through here.
    image = ChangeImageSizeAndSpacing<TImage>(image, false, inputImageSpacing, inputImageSize, inputImageOrigin);
  }
}

template <typename PixelType, unsigned int D>
template <class TImage>
void Processing<PixelType, D>::PostProcessNonLabelImage(typename TImage::Pointer& image)
{
  if (verbose)
  {
    std::cout << "Postprocessing image\n";
  }
  if (timerOn)
  {
    timer.Reset();
  }
  // A list of one, so that the method for lists can do the work; the result is then taken back out
  // into the caller's pointer.
  std::vector<typename TImage::Pointer> list{ image };
  ChangeImagesSizeAndSpacingBack<TImage>(list);
  image = list[0];
  ReportTime("Postprocessing: Changing a non-label image's size and spacing back");
  if (saveAll)
  {
    WriteImageFileOrThrow(image, outputFolder + "/image_postprocessed_res.nii.gz");
  }
}

template <typename PixelType, unsigned int D>
void Processing<PixelType, D>::PostProcessLabelImage(typename LabelsImageType::Pointer& labels)
{
  if (verbose)
  {
    std::cout << "Postprocessing labels image...\n";
  }
  timer.Reset();
  if (saveAll)
  {
    WriteImageFileOrThrow(labels, outputFolder + "/labels_before_post_processing.nii.gz");
    ReportTime("Postprocessing: writing the labels before postprocessing");
  }
  if (timerOn)
  {
    timer.Reset();
  }
  // Goes back to the recorded grid of the labels, not to that of the images, with nearest
  // neighbour so that no new label values appear.
  labels =
    ChangeImageSizeAndSpacing<LabelsImageType>(labels, true, inputLabelsSpacing, inputLabelsSize, inputLabelsOrigin);
  if (scanZeroRegion.IsNotNull())
  {
    // Has to follow the resampling, since the zero region and drawn labels kept by PreProcess are
    // on the input grid. If PreProcess has not run, the pointer is null and the step is skipped.
    LabelZeroRegion<D>(*scanZeroRegion, *scanLabels, zeroRegionLabels, *labels);
  }
  ReportTime("Postprocessing: Changing size and spacing back");
  if (saveAll)
  {
    // Starts afresh so that the last line of the time report covers the writing alone.
    timer.Reset();
    WriteImageFileOrThrow(labels, outputFolder + "/labels_res.nii.gz");
    ReportTime("Postprocessing: writing the labels");
  }
}

// Instantiating the class does not instantiate its member templates, so the ones needed from
// outside are listed one by one. A new pixel type or dimension needs its own entry here to link.
#define GTS_INSTANTIATE_PROCESSING(D)                                                                                  \
  template itk::Image<int, D>::Pointer NewZeroImageLike<itk::Image<int, D>>(const itk::Image<int, D>::Pointer&);       \
  template itk::Image<float, D>::Pointer NewZeroImageLike<itk::Image<float, D>>(const itk::Image<float, D>::Pointer&); \
  template itk::Image<float, D>::Pointer CastToFloatAndRescale<D>(const itk::Image<int, D>::Pointer&);                 \
  template WorkingGrid<D> ChooseWorkingGrid<D>(const std::array<std::uint64_t, D>&, const std::array<double, D>&,      \
                                               bool, int);                                                             \
  template class Processing<float, D>;                                                                                 \
  template void Processing<float, D>::PostProcessNonLabelImage<itk::Image<float, D>>(itk::Image<float, D>::Pointer&);  \
  template void Processing<float, D>::PostProcessNonLabelImage<itk::Image<int, D>>(itk::Image<int, D>::Pointer&);      \
  template itk::Image<int, D>::Pointer Processing<float, D>::ChangeImageSizeAndSpacing<itk::Image<int, D>>(            \
    const itk::Image<int, D>::Pointer&, bool, const SpacingArray&, const SizeArray&, const SpacingArray&);

GTS_INSTANTIATE_PROCESSING(2)
GTS_INSTANTIATE_PROCESSING(3)
// The distance maps' conversion applied to a line of their values.
template itk::Image<float, 1>::Pointer CastToFloatAndRescale<1>(const itk::Image<int, 1>::Pointer&);
} // namespace GeodesicTrainingSegmentation
