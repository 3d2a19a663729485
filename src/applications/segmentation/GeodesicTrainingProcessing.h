#pragma once

#include "SvmSuiteTimer.h"
#include "ZeroRegion.h"

#include <itkImage.h>

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace GeodesicTrainingSegmentation
{
// A new image of type TImage with the reference's largest possible, buffered
// and requested regions, spacing, origin and direction, every voxel 0.
template <class TImage, class TReference>
typename TImage::Pointer ZeroImageOnGridOf(const TReference* reference)
{
  auto image = TImage::New();
  image->SetLargestPossibleRegion(reference->GetLargestPossibleRegion());
  image->SetBufferedRegion(reference->GetLargestPossibleRegion());
  image->SetRequestedRegion(reference->GetLargestPossibleRegion());
  image->SetSpacing(reference->GetSpacing());
  image->SetOrigin(reference->GetOrigin());
  image->SetDirection(reference->GetDirection());
  image->Allocate();
  image->FillBuffer(0);
  return image;
}

// The same for an image of the reference's type. Instances: int and float,
// 2-D and 3-D.
template <class TImage>
typename TImage::Pointer NewZeroImageLike(const typename TImage::Pointer& reference);

// An integer image as float, its intensities mapped linearly onto [0, 255].
template <unsigned int D>
typename itk::Image<float, D>::Pointer CastToFloatAndRescale(const typename itk::Image<int, D>::Pointer& image);

// The grid on which a run computes: isotropic spacing (the smallest spacing)
// when the input spacing differs by more than 0.1 between axes, and, with a
// voxel limit, a coarser grid of the same physical extent.
template <unsigned int D>
struct WorkingGrid
{
  bool resampleForSpacing = false;
  bool overLimit = false;
  std::array<std::uint64_t, D> size{};
  std::array<double, D> spacing{};
};

template <unsigned int D>
WorkingGrid<D> ChooseWorkingGrid(const std::array<std::uint64_t, D>& inputSize,
                                 const std::array<double, D>& inputSpacing, bool pixelLimitOn, int pixelLimit);

// Preprocessing of a geodesic-training run (working grid, normalisation,
// optional SUSAN denoising and curvature anisotropic diffusion) and the
// postprocessing that brings results back onto the recorded input grid.
// Log lines go to the standard output; files are written only with saveAll.
template <typename PixelType, unsigned int D>
class Processing
{
public:
  using ImageType = itk::Image<PixelType, D>;
  using LabelsImageType = itk::Image<int, D>;
  using SpacingArray = std::array<double, D>;
  using SizeArray = std::array<std::uint64_t, D>;

  Processing();

  // Every element of images (at least one) and labels may be replaced by a
  // new image. Records the zero region of the first image on the scan's grid
  // and brings it onto the working grid. Image-toolkit errors are thrown.
  void PreProcess(std::vector<typename ImageType::Pointer>& images, typename LabelsImageType::Pointer& labels);

  // Labels back onto the recorded labels grid (nearest neighbour), then the
  // recorded zero region labelled as drawn on that grid (LabelZeroRegion), so
  // that no voxel of the scan's outside takes a label the coarser or finer
  // working grid gave it; writes "labels_before_post_processing" and
  // "labels_res" with saveAll.
  void PostProcessLabelImage(typename LabelsImageType::Pointer& labels);

  // Any other result image back onto the recorded grid of the first image
  // (linear); writes "image_postprocessed_res" with saveAll. Instances: float
  // and int images.
  template <class TImage>
  void PostProcessNonLabelImage(typename TImage::Pointer& image);

  template <class TImage>
  void ChangeImagesSizeAndSpacingBack(std::vector<typename TImage::Pointer>& images);

  // The image on the grid given, or the image itself when its size and
  // spacing already match.
  template <class TImage>
  typename TImage::Pointer ChangeImageSizeAndSpacing(const typename TImage::Pointer& image, bool isLabel,
                                                     const SpacingArray& spacing, const SizeArray& size,
                                                     const SpacingArray& origin);

  // Thickens every labelled voxel into a ball of the given radius; positions
  // outside the image are left out. Later voxels (raster order) win.
  static typename LabelsImageType::Pointer BoldLabels(const typename LabelsImageType::Pointer& labels,
                                                      const std::array<unsigned int, D>& radius);

  void ReportTime(const std::string& name);
  // Waits for the writes started in the background; the number of them
  // still running.
  void FinishWrites();
  std::size_t WritesRunning();

  SpacingArray inputImageSpacing{};
  SpacingArray inputLabelsSpacing{};
  SizeArray inputImageSize{};
  SizeArray inputLabelsSize{};
  SpacingArray inputImageOrigin{};
  SpacingArray inputLabelsOrigin{};
  bool pixelLimitOn = true;
  bool cadfOn = false;
  bool susanOn = false;
  bool normalizeOn = true;
  bool verbose = false;
  bool saveAll = false;
  bool timerOn = false;
  int pixelLimit = 10000000;
  int maxThreads = 16;
  // With saveAll: the images are written on threads of their own, two at a
  // time, while the run goes on (no copies: the writes hold the images), and
  // FinishWrites (or the destructor) waits for them.
  bool writeInBackground = false;
  float normalizationScale = 6.0f;
  std::string outputFolder;
  SvmSuiteUtil::Timer timer;
  // Set by PreProcess: the zero region of the first image as given and the
  // labels as drawn, on the scan's grid; the labels of the region; the region
  // on the working grid (nearest neighbour), which decides the voxels a run
  // predicts.
  typename ZeroRegionMask<D>::Pointer scanZeroRegion;
  typename LabelsImageType::Pointer scanLabels;
  std::set<int> zeroRegionLabels;
  typename ZeroRegionMask<D>::Pointer zeroRegion;

private:
  void WriteImages(const std::vector<typename ImageType::Pointer>& images, const std::string& stem);
  void WriteLabels(const typename LabelsImageType::Pointer& labels);
  void WriteLater(std::function<void()> write);
  std::vector<std::shared_future<void>> m_writes;
};
} // namespace GeodesicTrainingSegmentation
