// The extraction driver of FeatureExtraction: input checks, resampling and
// the geometry check, the entries, the per-entry preparation, the family
// computations on all cores, and the output rows and file.
#include "FeatureExtraction.h"

#include "Clock.h"
#include "ConsoleProgressBar.h"
#include "FeatureResampling.h"
#include "FileSystem.h"
#include "FilterWindowNeeds.h"
#include "ImageCreation.h"
#include "ImageGeometryComparison.h"
#include "ImageRegionCopy.h"
#include "NumberText.h"
#include "Text.h"

#include "itkImageRegionConstIterator.h"
#include "itkImageRegionConstIteratorWithIndex.h"
#include "itkImageRegionIterator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>

namespace
{
// Runs work(0) .. work(count - 1) on up to one thread per core. The first
// exception stops the hand-out of further items and is raised again after
// every thread has ended.
void ParallelFor(std::size_t count, unsigned int threadLimit, const std::function<void(std::size_t)>& work)
{
  const unsigned int cores = threadLimit > 0 ? threadLimit : std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min<std::size_t>(count, cores);
  if (threads <= 1)
  {
    for (std::size_t i = 0; i < count; ++i)
    {
      work(i);
    }
    return;
  }
  std::atomic<std::size_t> next{ 0 };
  std::atomic<bool> failed{ false };
  std::exception_ptr error;
  std::mutex errorMutex;
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < threads; ++t)
  {
    pool.emplace_back(
      [&]()
      {
        for (std::size_t i = next++; i < count && !failed; i = next++)
        {
          try
          {
            work(i);
          }
          catch (...)
          {
            std::lock_guard<std::mutex> lock(errorMutex);
            if (!error)
            {
              error = std::current_exception();
            }
            failed = true;
          }
        }
      });
  }
  for (std::thread& thread : pool)
  {
    thread.join();
  }
  if (error)
  {
    std::rethrow_exception(error);
  }
}

std::string Join(const std::vector<std::string>& parts)
{
  std::string text;
  for (const std::string& part : parts)
  {
    text += part;
  }
  return text;
}

bool HasSuffixBinsRadius(const FeatureParameters& parameters)
{
  return !parameters.m_Bins.empty() && !parameters.m_Radius.empty();
}

std::string BinsRadiusSuffix(const FeatureParameters& parameters)
{
  return "_Bins-" + std::to_string(parameters.m_Bins.front()) + "_Radius-" +
         std::to_string(parameters.m_Radius.front());
}

const char* const AxisNames[3] = { "X", "Y", "Z" };

using Plane = itk::Image<float, 2>;
using PlaneRun = FeatureExtraction<Plane>;

// The voxels of a region in one plane of its mask (the planes are those of
// the last axis): how many voxels equal the region's value and the box of
// their indices. A voxel belongs to a region only when its value is above
// 0, as the region construction finds them.
template <class TImage>
struct PlaneMatches
{
  std::size_t count = 0;
  typename TImage::IndexType low{};
  typename TImage::IndexType high{};
};

template <class TImage>
std::vector<PlaneMatches<TImage>> MatchPlanes(const TImage* mask, float value)
{
  constexpr unsigned int D = TImage::ImageDimension;
  const auto region = mask->GetBufferedRegion();
  const std::size_t width = region.GetSize()[0];
  const std::size_t planes = region.GetSize()[D - 1];
  const std::size_t planePixels = region.GetNumberOfPixels() / std::max<std::size_t>(1, planes);
  const std::size_t planeRows = planePixels / std::max<std::size_t>(1, width);
  const float* values = mask->GetBufferPointer();
  std::vector<PlaneMatches<TImage>> matches(planes);
  ForEachItem(planes, region.GetNumberOfPixels(),
              [&](std::size_t plane)
              {
                PlaneMatches<TImage>& found = matches[plane];
                for (std::size_t row = 0; row < planeRows; ++row)
                {
                  const float* line = values + plane * planePixels + row * width;
                  std::size_t first = 0;
                  while (first < width && !(line[first] > 0 && line[first] == value))
                  {
                    ++first;
                  }
                  if (first == width)
                  {
                    continue;
                  }
                  std::size_t last = width - 1;
                  while (!(line[last] > 0 && line[last] == value))
                  {
                    --last;
                  }
                  std::size_t count = 0;
                  for (std::size_t x = first; x <= last; ++x)
                  {
                    count += line[x] > 0 && line[x] == value;
                  }
                  typename TImage::IndexType low = region.GetIndex(), high;
                  low[0] += static_cast<itk::IndexValueType>(first);
                  std::size_t rest = row;
                  for (unsigned int a = 1; a + 1 < D; ++a)
                  {
                    low[a] += static_cast<itk::IndexValueType>(rest % region.GetSize()[a]);
                    rest /= region.GetSize()[a];
                  }
                  low[D - 1] += static_cast<itk::IndexValueType>(plane);
                  high = low;
                  high[0] = region.GetIndex()[0] + static_cast<itk::IndexValueType>(last);
                  if (found.count == 0)
                  {
                    found.low = low;
                    found.high = high;
                  }
                  for (unsigned int a = 0; a < D; ++a)
                  {
                    found.low[a] = std::min(found.low[a], low[a]);
                    found.high[a] = std::max(found.high[a], high[a]);
                  }
                  found.count += count;
                }
              });
  return matches;
}

// Walks the rows of the box (inside the mask's region) plane by plane on
// several threads: writes 1 where the mask equals the value (above 0) and 0
// elsewhere into boxMask (the box's grid) when one is given, and the image's
// values at those voxels into sample, each plane's from the place its
// earlier planes' matches leave (MatchPlanes' counts), so the sample keeps
// buffer order.
template <class TImage>
void FillRegionRows(const TImage* mask, float value, const TImage* image,
                    const std::vector<PlaneMatches<TImage>>& matches, const typename TImage::RegionType& box,
                    TImage* boxMask, std::vector<float>& sample)
{
  constexpr unsigned int D = TImage::ImageDimension;
  const auto region = mask->GetBufferedRegion();
  std::vector<std::size_t> before(matches.size() + 1, 0);
  for (std::size_t plane = 0; plane < matches.size(); ++plane)
  {
    before[plane + 1] = before[plane] + matches[plane].count;
  }
  sample.resize(before.back());
  const std::size_t width = box.GetSize()[0];
  const std::size_t boxPlanes = box.GetSize()[D - 1];
  const std::size_t planeRows = box.GetNumberOfPixels() / std::max<std::size_t>(1, width * boxPlanes);
  const float* maskValues = mask->GetBufferPointer();
  const float* imageValues = image->GetBufferPointer();
  float* boxValues = boxMask != nullptr ? boxMask->GetBufferPointer() : nullptr;
  ForEachItem(boxPlanes, box.GetNumberOfPixels(),
              [&](std::size_t boxPlane)
              {
                const std::size_t plane =
                  boxPlane + static_cast<std::size_t>(box.GetIndex()[D - 1] - region.GetIndex()[D - 1]);
                std::size_t next = before[plane];
                for (std::size_t row = 0; row < planeRows; ++row)
                {
                  // The row's first voxel in the mask's buffer.
                  std::size_t at = static_cast<std::size_t>(box.GetIndex()[0] - region.GetIndex()[0]);
                  std::size_t stride = region.GetSize()[0];
                  std::size_t rest = row;
                  for (unsigned int a = 1; a < D; ++a)
                  {
                    const std::size_t coordinate = a + 1 < D ? rest % box.GetSize()[a] : boxPlane;
                    rest = a + 1 < D ? rest / box.GetSize()[a] : rest;
                    at += (coordinate + static_cast<std::size_t>(box.GetIndex()[a] - region.GetIndex()[a])) * stride;
                    stride *= region.GetSize()[a];
                  }
                  float* out = boxValues != nullptr ? boxValues + (boxPlane * planeRows + row) * width : nullptr;
                  for (std::size_t x = 0; x < width; ++x)
                  {
                    const float v = maskValues[at + x];
                    const bool inRegion = v > 0 && v == value;
                    if (out != nullptr)
                    {
                      out[x] = inRegion ? 1.0f : 0.0f;
                    }
                    if (inRegion)
                    {
                      sample[next++] = imageValues[at + x];
                    }
                  }
                }
              });
}

// The rows of one 2-D filter family on one window.
struct PlaneRows
{
  std::string label;
  std::map<std::string, double> features;
  std::string parameters;
};

std::vector<PlaneRows> ComputePlaneFamily(FeatureFamily family, const Plane::Pointer& window,
                                          PlaneRun::FamilyContext context)
{
  const FeatureParameters& parameters = context.parameters;
  std::vector<PlaneRows> out;
  auto one = [&](const std::string& label, const std::string& text)
  {
    out.push_back({ label, {}, text });
    return &out.back().features;
  };
  switch (family)
  {
    case FeatureFamily::FractalDimension:
      PlaneRun::CalculateFractalBoxCount(window, context, *one(FeatureFamilyName(family), ""));
      break;
    case FeatureFamily::GaborWavelets:
      for (const int radius : parameters.m_Radius)
      {
        // A window smaller than radius + 2 a side is skipped (the run says so
        // once before it starts, see GaborWindowNeed).
        if (!WindowFits(window->GetBufferedRegion().GetSize(), GaborWindowNeed(radius)))
        {
          continue;
        }
        context.radius = radius;
        PlaneRun::CalculateGaborWavelets(
          window, context,
          *one("GaborWavelets_Radius-" + std::to_string(radius),
               "Radius=" + std::to_string(radius) + ";FMax=" + NumberText::Fixed6(parameters.m_FMax) + ";Gamma=" +
                 NumberText::Fixed6(parameters.m_Gamma) + ";Directions=" + std::to_string(parameters.m_Directions) +
                 ";Level=" + std::to_string(parameters.m_Level)));
      }
      break;
    case FeatureFamily::Laws:
      PlaneRun::CalculateLawsMeasures(window, context, *one(FeatureFamilyName(family), ""));
      break;
    case FeatureFamily::EdgeEnhancement:
      for (const int radius : parameters.m_Radius)
      {
        context.radius = radius;
        PlaneRun::CalculateEdgeEnhancement(window, context,
                                           *one("EdgeEnhancement_Radius-" + std::to_string(radius),
                                                "ETA=" + NumberText::Fixed6(parameters.m_ETA) +
                                                  ";Epsilon=" + NumberText::Fixed6(parameters.m_Epsilon) +
                                                  ";Radius=" + std::to_string(radius)));
      }
      break;
    case FeatureFamily::PowerSpectrum:
      PlaneRun::CalculatePowerSpectrum(window, context, *one(FeatureFamilyName(family), ""));
      break;
    default:
      break;
  }
  return out;
}
} // namespace

// Everything one (entry, image) pair hands to its family computations.
template <class TImage>
struct FeatureExtraction<TImage>::PairInput
{
  const Entry* entry = nullptr;
  std::size_t imageIndex = 0;
  bool latticePair = false;
  bool sliceMasksWanted = false;
  // The crop margin of whole regions, in voxels.
  long margin = 1;
  ImagePointer fullImage;
  // The lattice window of the image, or the region's bounding box widened by
  // the margin: the families see every voxel they can reach from the region.
  ImagePointer familyImage;
  // 1 on the entry's voxels, 0 elsewhere, on the grid of familyImage.
  ImagePointer entryMask;
  std::vector<ImagePointer> sliceMasks;
  // familyImage's pixels over the whole image's: the local binary pattern is
  // a mean over the whole image, and outside the box every code is 0.
  double boxShare = 1.0;
  // The image's values on the entry's voxels, in the order of the voxels
  // (buffer order for a whole region); handed to the first-order features.
  std::vector<float> sample;
  // The range of the sample (of the whole region with the "Image" extent),
  // as the first-order features find it: the texture families' grey range.
  float quantizationMinimum = 0;
  float quantizationMaximum = 0;
  IndexType patchStart{};
  std::string latticeLabel;
};

template <class TImage>
void FeatureExtraction<TImage>::ReportError(const std::string& message)
{
  std::lock_guard<std::mutex> lock(m_errorMutex);
  m_logger.WriteError(message);
  WriteErrorFile(message);
}

template <class TImage>
void FeatureExtraction<TImage>::CheckRoisAndImages()
{
  if (m_inputImages.empty())
  {
    const std::string message = "No image was given for the feature extraction.";
    ReportError(message);
    throw std::runtime_error(message);
  }
  for (const ImagePointer& image : m_inputImages)
  {
    if (image.IsNull())
    {
      const std::string message = "An image of the feature extraction is not defined.";
      ReportError(message);
      throw std::runtime_error(message);
    }
  }
  CheckMask();
  if (!m_roiChecked)
  {
    for (const int value : m_roi)
    {
      bool found = false;
      itk::ImageRegionConstIterator<TImage> it(m_mask, m_mask->GetLargestPossibleRegion());
      for (it.GoToBegin(); !it.IsAtEnd() && !found; ++it)
      {
        found = it.Get() == static_cast<float>(value);
      }
      if (!found)
      {
        const std::string message =
          "The ROI for calculation, '" + std::to_string(value) + "' does not exist in the mask.";
        std::cerr << "The ROI for calculation, '" << value << "' does not exist in the mask; SubjectID: " << m_subjectID
                  << "\n";
        ReportError(message);
        throw std::runtime_error(message);
      }
    }
    m_roiChecked = true;
  }
  const auto firstSize = m_inputImages.front()->GetLargestPossibleRegion().GetSize();
  bool sizesDiffer = false;
  for (const ImagePointer& image : m_inputImages)
  {
    const auto size = image->GetLargestPossibleRegion().GetSize();
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      if (size[a] != firstSize[a])
      {
        m_logger.WriteError("Size Mismatch with images, cannot process.");
        sizesDiffer = true;
      }
    }
  }
  if (sizesDiffer)
  {
    const std::string message = "Size Mismatch with images, cannot process.";
    WriteErrorFile(message);
    throw std::runtime_error(message);
  }
}

template <class TImage>
void FeatureExtraction<TImage>::ResampleAndCheckGeometry()
{
  if (m_parameters.m_Resampling > 0)
  {
    if (m_parameters.m_Resampling >= 2.0f)
    {
      std::cout << "Feature Extraction is happening on very coarsely sampled inputs, please consider lowering the "
                   "sampling rate for increased accuracy.\n";
    }
    const float rate = m_parameters.m_Resampling;
    const auto whole = ResampledGridRegion<TImage>(m_mask.GetPointer(), rate);
    const auto region = ResamplingRegion(rate);
    if (region == whole)
    {
      m_wholeGridPixels = 0;
      for (ImagePointer& image : m_inputImages)
      {
        image = ResampleImage<TImage>(image, m_parameters.m_ResamplingInterpolator_Image, rate);
      }
      m_mask = ResampleImage<TImage>(m_mask, m_parameters.m_ResamplingInterpolator_Mask, rate);
    }
    else
    {
      m_wholeGridPixels = whole.GetNumberOfPixels();
      for (ImagePointer& image : m_inputImages)
      {
        image = ResampleImageRegion<TImage>(image, m_parameters.m_ResamplingInterpolator_Image, rate, region);
      }
      m_mask = ResampleImageRegion<TImage>(m_mask, m_parameters.m_ResamplingInterpolator_Mask, rate, region);
    }
    if (m_parameters.m_ResamplingInterpolator_Mask.find("Nearest") == std::string::npos)
    {
      m_mask = RoundImageValues<TImage>(m_mask);
    }
  }
  if (m_inputImages.empty() || !CompareImageGeometry<TImage>(m_inputImages.front(), m_mask, 0, 0, 0))
  {
    const std::string message = "ERROR: the image and mask are not in the same physical space; please check "
                                "properties, resample the images are re-try.";
    std::cerr << message << "\n";
    ReportError(message);
    throw std::runtime_error(message);
  }
}

template <class TImage>
typename TImage::RegionType FeatureExtraction<TImage>::ResamplingRegion(float rate)
{
  const auto whole = ResampledGridRegion<TImage>(m_mask.GetPointer(), rate);
  auto enabled = [this](FeatureFamily family)
  {
    const auto found = m_Features.find(FeatureFamilyName(family));
    return found != m_Features.end() && found->second.enabled;
  };
  // A box suffices for whole regions only (a lattice walks the whole grid,
  // the Collage tool is handed the whole image), for a mask interpolator
  // that looks at most one voxel away (nearest neighbour or linear), and
  // when every image's new grid is the mask's.
  std::string maskInterpolator = m_parameters.m_ResamplingInterpolator_Mask;
  std::transform(maskInterpolator.begin(), maskInterpolator.end(), maskInterpolator.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool local = maskInterpolator != "bspline" && maskInterpolator.find("bicubic") == std::string::npos &&
                     maskInterpolator.find("nearestlabel") == std::string::npos;
  if (m_LatticeComputation || enabled(FeatureFamily::Lattice) || enabled(FeatureFamily::Collage) || !local)
  {
    return whole;
  }
  for (const ImagePointer& image : m_inputImages)
  {
    if (ResampledGridRegion<TImage>(image.GetPointer(), rate) != whole || image->GetOrigin() != m_mask->GetOrigin() ||
        image->GetDirection() != m_mask->GetDirection())
    {
      return whole;
    }
  }
  // The mask's voxels other than 0, one voxel wider for the interpolation.
  const auto inputRegion = m_mask->GetBufferedRegion();
  IndexType low, high;
  low.Fill(itk::NumericTraits<itk::IndexValueType>::max());
  high.Fill(itk::NumericTraits<itk::IndexValueType>::NonpositiveMin());
  bool any = false;
  {
    const float* values = m_mask->GetBufferPointer();
    IndexType index = inputRegion.GetIndex();
    for (std::size_t p = 0; p < inputRegion.GetNumberOfPixels(); ++p)
    {
      if (values[p] != 0)
      {
        any = true;
        for (unsigned int a = 0; a < Dimension; ++a)
        {
          low[a] = std::min(low[a], index[a]);
          high[a] = std::max(high[a], index[a]);
        }
      }
      for (unsigned int a = 0; a < Dimension; ++a)
      {
        if (++index[a] < inputRegion.GetIndex()[a] + static_cast<long>(inputRegion.GetSize()[a]))
        {
          break;
        }
        index[a] = inputRegion.GetIndex()[a];
      }
    }
  }
  if (!any)
  {
    return whole;
  }
  // How far the families read beyond the region on the new grid: their
  // radii, ranges and offsets, as the run reads them, and one voxel more.
  const FeatureParameters general = m_parameters;
  itk::Vector<double, Dimension> spacing;
  spacing.Fill(rate);
  long reach = 1;
  for (int f = 1; f < static_cast<int>(FeatureFamily::FeatureMax); ++f)
  {
    const auto family = static_cast<FeatureFamily>(f);
    if (!enabled(family))
    {
      continue;
    }
    m_parameters = general;
    SetFeatureParam(FeatureFamilyName(family));
    for (const int radius : m_parameters.m_Radius)
    {
      reach = std::max<long>(reach, std::abs(radius) + 1);
      bool matched = true;
      for (const auto& set :
           BuildOffsets<Dimension>(radius, 27, m_parameters.m_Directions_List, m_Radius_Float, spacing, matched))
      {
        for (const auto& offset : *set)
        {
          for (unsigned int a = 0; a < Dimension; ++a)
          {
            reach = std::max<long>(reach, std::abs(offset[a]) + 1);
          }
        }
      }
    }
    reach = std::max<long>(reach, static_cast<long>(std::ceil(std::fabs(m_parameters.m_Range))) + 1);
  }
  m_parameters = general;
  // The corners of the widened box on the new grid.
  auto grid = TImage::New();
  grid->SetOrigin(m_mask->GetOrigin());
  grid->SetDirection(m_mask->GetDirection());
  typename TImage::SpacingType gridSpacing;
  gridSpacing.Fill(rate);
  grid->SetSpacing(gridSpacing);
  std::array<double, Dimension> lowest, highest;
  lowest.fill(std::numeric_limits<double>::max());
  highest.fill(std::numeric_limits<double>::lowest());
  for (unsigned int corner = 0; corner < (1u << Dimension); ++corner)
  {
    itk::ContinuousIndex<double, Dimension> at;
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      at[a] = (corner >> a) & 1u ? high[a] + 1.0 : low[a] - 1.0;
    }
    typename TImage::PointType point;
    m_mask->TransformContinuousIndexToPhysicalPoint(at, point);
    itk::ContinuousIndex<double, Dimension> onGrid;
    grid->TransformPhysicalPointToContinuousIndex(point, onGrid);
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      lowest[a] = std::min(lowest[a], onGrid[a]);
      highest[a] = std::max(highest[a], onGrid[a]);
    }
  }
  IndexType start;
  typename TImage::SizeType size;
  for (unsigned int a = 0; a < Dimension; ++a)
  {
    start[a] = static_cast<itk::IndexValueType>(std::floor(lowest[a])) - reach - 1;
    size[a] = static_cast<itk::SizeValueType>(static_cast<itk::IndexValueType>(std::ceil(highest[a])) + reach + 1 -
                                              start[a] + 1);
  }
  typename TImage::RegionType box(start, size);
  if (!box.Crop(whole))
  {
    return whole;
  }
  return box;
}

template <class TImage>
typename FeatureExtraction<TImage>::ImagePointer
FeatureExtraction<TImage>::ExtractPatch(const ImagePointer& image, const IndexType& patchStart) const
{
  // Windows are cut on many threads at once: by reading the buffer only,
  // never through a filter that writes the shared image's requested region.
  return CopyImageRegion<TImage>(image.GetPointer(), typename TImage::RegionType(patchStart, m_latticeWindowSize));
}

template <class TImage>
std::vector<typename FeatureExtraction<TImage>::ImagePointer>
FeatureExtraction<TImage>::GetLargestSliceMasks(const ImagePointer& mask) const
{
  std::vector<ImagePointer> masks;
  if constexpr (Dimension == 3)
  {
    const auto region = mask->GetLargestPossibleRegion();
    const auto start = region.GetIndex();
    const auto size = region.GetSize();
    // Non-zero voxels per slice of each axis, counted in one pass.
    std::vector<std::vector<long>> counts(3);
    for (unsigned int a = 0; a < 3; ++a)
    {
      counts[a].assign(size[a], 0);
    }
    itk::ImageRegionConstIteratorWithIndex<TImage> it(mask, region);
    for (it.GoToBegin(); !it.IsAtEnd(); ++it)
    {
      if (it.Get() != 0)
      {
        const IndexType index = it.GetIndex();
        for (unsigned int a = 0; a < 3; ++a)
        {
          ++counts[a][index[a] - start[a]];
        }
      }
    }
    long chosen[3] = { -1, -1, -1 };
    for (unsigned int a = 0; a < 3; ++a)
    {
      long best = 0;
      for (std::size_t w = 0; w < counts[a].size(); ++w)
      {
        if (counts[a][w] > best)
        {
          best = counts[a][w];
          chosen[a] = static_cast<long>(w) + start[a];
        }
      }
      masks.push_back(CreateImageLike<TImage>(mask, 0.0f));
    }
    for (it.GoToBegin(); !it.IsAtEnd(); ++it)
    {
      const float value = it.Get();
      if (value > 0)
      {
        const IndexType index = it.GetIndex();
        for (unsigned int a = 0; a < 3; ++a)
        {
          if (index[a] == chosen[a])
          {
            masks[a]->SetPixel(index, value);
          }
        }
      }
    }
  }
  return masks;
}

template <class TImage>
void FeatureExtraction<TImage>::PreparePair(PairInput& pair) const
{
  const Entry& entry = *pair.entry;
  const ImagePointer& image = pair.fullImage;
  if (pair.entry->isLatticePoint)
  {
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      pair.patchStart[a] = entry.index[a] - static_cast<long>(m_latticeWindowSize[a] / 2);
    }
  }
  else
  {
    pair.patchStart = entry.index;
  }
  pair.latticeLabel = "(";
  for (unsigned int a = 0; a < Dimension; ++a)
  {
    pair.latticeLabel += (a ? "|" : "") + std::to_string(entry.index[a]);
  }
  pair.latticeLabel += ")";

  if (entry.isLatticePoint)
  {
    pair.familyImage = ExtractPatch(image, pair.patchStart);
    pair.entryMask = CreateImageLike<TImage>(pair.familyImage, 1.0f);
    pair.sample.reserve(entry.indices.size());
    for (const IndexType& index : entry.indices)
    {
      pair.sample.push_back(image->GetPixel(index));
    }
  }
  else
  {
    GatherRegion(pair);
  }
  const DescriptiveStatistics<float>* region = WholeRegionStatistics(pair);
  if (region != nullptr)
  {
    pair.quantizationMinimum = static_cast<float>(region->GetMinimum());
    pair.quantizationMaximum = static_cast<float>(region->GetMaximum());
  }
  else
  {
    double minimum = 0, maximum = 0;
    DescriptiveStatistics<float>::Range(pair.sample, minimum, maximum);
    pair.quantizationMinimum = static_cast<float>(minimum);
    pair.quantizationMaximum = static_cast<float>(maximum);
  }

  if constexpr (Dimension == 3)
  {
    if (pair.sliceMasksWanted && !pair.latticePair)
    {
      pair.sliceMasks = GetLargestSliceMasks(pair.entryMask);
    }
  }
}

template <class TImage>
void FeatureExtraction<TImage>::GatherRegion(PairInput& pair) const
{
  const Entry& entry = *pair.entry;
  const ImagePointer& image = pair.fullImage;
  const auto whole = image->GetLargestPossibleRegion();
  const float value = static_cast<float>(entry.value);
  const auto matches = MatchPlanes<TImage>(m_mask.GetPointer(), value);
  IndexType low{}, high{};
  bool any = false;
  for (const PlaneMatches<TImage>& plane : matches)
  {
    if (plane.count == 0)
    {
      continue;
    }
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      low[a] = any ? std::min(low[a], plane.low[a]) : plane.low[a];
      high[a] = any ? std::max(high[a], plane.high[a]) : plane.high[a];
    }
    any = true;
  }
  typename TImage::RegionType box = whole;
  if (any)
  {
    typename TImage::SizeType size;
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      low[a] -= pair.margin;
      size[a] = static_cast<itk::SizeValueType>(high[a] + pair.margin - low[a] + 1);
    }
    box = typename TImage::RegionType(low, size);
    box.Crop(whole);
  }
  pair.familyImage = CopyImageRegion<TImage>(image.GetPointer(), box);
  pair.entryMask = TImage::New();
  pair.entryMask->CopyInformation(pair.familyImage);
  pair.entryMask->SetRegions(box);
  pair.entryMask->Allocate();
  FillRegionRows<TImage>(m_mask.GetPointer(), value, image.GetPointer(), matches, box, pair.entryMask.GetPointer(),
                         pair.sample);
  const std::size_t wholePixels = m_wholeGridPixels > 0 ? m_wholeGridPixels : whole.GetNumberOfPixels();
  pair.boxShare = static_cast<double>(box.GetNumberOfPixels()) / static_cast<double>(wholePixels);
}

template <class TImage>
std::vector<float> FeatureExtraction<TImage>::RegionSample(const ImagePointer& image, int value) const
{
  std::vector<float> sample;
  const auto matches = MatchPlanes<TImage>(m_mask.GetPointer(), static_cast<float>(value));
  FillRegionRows<TImage>(m_mask.GetPointer(), static_cast<float>(value), image.GetPointer(), matches,
                         m_mask->GetBufferedRegion(), nullptr, sample);
  return sample;
}

template <class TImage>
const DescriptiveStatistics<float>* FeatureExtraction<TImage>::WholeRegionStatistics(const PairInput& pair) const
{
  if (m_familyParameters.at(FeatureFamily::Intensity).m_Quantization_Extent != "Image")
  {
    return nullptr;
  }
  const auto& regions = m_regionStatistics[pair.imageIndex];
  const auto region = regions.find(pair.entry->value);
  return region != regions.end() ? &region->second : nullptr;
}

template <class TImage>
std::vector<typename FeatureExtraction<TImage>::FeatureRows>
FeatureExtraction<TImage>::ComputeIntensity(PairInput& pair) const
{
  // First-order features: always, for every pair, of the entry's sample or,
  // with the "Image" extent, of the whole region.
  const FeatureParameters& intensityParameters = m_familyParameters.at(FeatureFamily::Intensity);
  DescriptiveStatistics<float> chosen;
  const DescriptiveStatistics<float>* region = WholeRegionStatistics(pair);
  if (region != nullptr)
  {
    chosen = *region;
  }
  else
  {
    // The sample is handed on, not copied (millions of values).
    chosen.SetInput(std::move(pair.sample));
  }
  FeatureRows rows;
  rows.modality = m_modality[pair.imageIndex];
  rows.roiLabel = pair.entry->label;
  rows.familyLabel = "Intensity";
  if (HasSuffixBinsRadius(intensityParameters))
  {
    rows.familyLabel += BinsRadiusSuffix(intensityParameters);
  }
  float minimum = 0, maximum = 0;
  CalculateIntensity(std::move(chosen), rows.results, minimum, maximum);
  rows.parameters = "N.A.";
  rows.weight = pair.entry->weight;
  rows.isLatticePoint = pair.latticePair;
  std::vector<FeatureRows> out;
  out.push_back(std::move(rows));
  return out;
}

template <class TImage>
std::string FeatureExtraction<TImage>::TextureParameterText(const FeatureParameters& parameters, int bins, int radius,
                                                            const std::string& axis) const
{
  std::string text;
  if (Dimension == 2)
  {
    text = "Axis=" + parameters.m_Axis + ";Dimension=" + std::to_string(parameters.m_Dimension);
  }
  else if (axis.empty())
  {
    text = "Axis=3D;Dimension=3D";
  }
  else
  {
    text = "Axis=" + axis + ";Dimension=2D";
  }
  return text + ";Bins=" + std::to_string(bins) + ";Directions=" + std::to_string(parameters.m_Directions) +
         ";Radius=" + std::to_string(radius);
}

template <class TImage>
std::vector<typename FeatureExtraction<TImage>::FeatureRows>
FeatureExtraction<TImage>::ComputeFamily(FeatureFamily family, const PairInput& pair)
{
  const Entry& entry = *pair.entry;
  const FeatureParameters& parameters = m_familyParameters.at(family);
  const std::string familyName = FeatureFamilyName(family);
  std::vector<FeatureRows> out;

  FamilyContext context;
  context.parameters = parameters;
  context.quantizationMinimum = pair.quantizationMinimum;
  context.quantizationMaximum = pair.quantizationMaximum;
  context.isLatticePoint = entry.isLatticePoint;
  context.patchStart = pair.patchStart;
  context.latticeLabel = pair.latticeLabel;
  context.latticeWindowSize = m_latticeWindowSize;
  context.radiusWorld = m_Radius_Float;

  auto add = [&](const std::string& label, std::map<std::string, double>&& results, const std::string& text,
                 float weight, bool lattice)
  {
    FeatureRows rows;
    rows.modality = m_modality[pair.imageIndex];
    rows.roiLabel = entry.label;
    rows.familyLabel = label;
    rows.results = std::move(results);
    rows.parameters = text;
    rows.weight = weight;
    rows.isLatticePoint = lattice;
    out.push_back(std::move(rows));
  };
  const bool perAxis =
    Dimension == 3 && parameters.m_SliceComputation && !pair.latticePair && pair.sliceMasks.size() == 3;

  switch (family)
  {
    case FeatureFamily::Histogram:
    {
      if (parameters.m_Bins.empty())
      {
        break;
      }
      std::string base = "Histogram_Bins-" + std::to_string(parameters.m_Bins.front());
      if (!parameters.m_Radius.empty())
      {
        base += "_Radius-" + std::to_string(parameters.m_Radius.front());
      }
      for (const int bins : parameters.m_Bins)
      {
        context.bins = bins;
        std::map<std::string, double> features;
        CalculateHistogram(pair.familyImage, pair.entryMask, context, features);
        add(base + "_Bins-" + std::to_string(bins), std::move(features), "Bins=" + std::to_string(bins), entry.weight,
            pair.latticePair);
      }
      break;
    }
    case FeatureFamily::Volumetric:
    case FeatureFamily::Morphologic:
    {
      std::string label = familyName;
      if (Dimension == 3 && HasSuffixBinsRadius(parameters))
      {
        label += BinsRadiusSuffix(parameters);
      }
      const std::string text = Dimension == 2 ? "Axis=2D;Dimension=2D" : "Axis=3D;Dimension=3D";
      auto compute = [&](const ImagePointer& labelImage)
      {
        std::map<std::string, double> features;
        if (family == FeatureFamily::Volumetric)
        {
          CalculateVolumetric(labelImage, features);
        }
        else
        {
          CalculateMorphologic(pair.familyImage, labelImage, pair.entryMask, context, features);
        }
        return features;
      };
      add(label, compute(pair.entryMask), text, entry.weight, pair.latticePair);
      if (perAxis)
      {
        for (unsigned int a = 0; a < 3; ++a)
        {
          add(label + "_" + AxisNames[a], compute(pair.sliceMasks[a]),
              std::string("Axis=") + AxisNames[a] + ";Dimension=2D", entry.weight, false);
        }
      }
      break;
    }
    case FeatureFamily::GLCM:
    case FeatureFamily::GLRLM:
    case FeatureFamily::GLSZM:
    case FeatureFamily::NGTDM:
    {
      for (const int radius : parameters.m_Radius)
      {
        const auto& sets = m_familyOffsets.at({ family, radius });
        context.radius = radius;
        for (const int bins : parameters.m_Bins)
        {
          context.bins = bins;
          const std::string label = familyName + "_Bins-" + std::to_string(bins) + "_Radius-" + std::to_string(radius);
          auto compute = [&](const ImagePointer& mask, std::size_t set)
          {
            std::map<std::string, double> features;
            const auto& offsets = sets.at(set);
            if (family == FeatureFamily::GLCM)
            {
              CalculateGLCM(pair.familyImage, mask, offsets, context, features);
            }
            else if (family == FeatureFamily::GLRLM)
            {
              CalculateGLRLM(pair.familyImage, mask, offsets, context, features);
            }
            else if (family == FeatureFamily::GLSZM)
            {
              CalculateGLSZM(pair.familyImage, mask, offsets, context, features);
            }
            else
            {
              CalculateNGTDM(pair.familyImage, mask, context, features);
            }
            return features;
          };
          const std::string offsetType = ";OffsetType=" + parameters.m_Offset;
          add(label, compute(pair.entryMask, 0), TextureParameterText(parameters, bins, radius, "") + offsetType,
              Dimension == 2 ? 1.0f : entry.weight, pair.latticePair);
          if (perAxis && sets.size() >= 4)
          {
            for (unsigned int a = 0; a < 3; ++a)
            {
              add(label + "_" + AxisNames[a], compute(pair.sliceMasks[a], a + 1),
                  TextureParameterText(parameters, bins, radius, AxisNames[a]) + offsetType, entry.weight, false);
            }
          }
        }
      }
      break;
    }
    case FeatureFamily::LBP:
    {
      for (const int radius : parameters.m_Radius)
      {
        context.radius = radius;
        std::string label = "LBP_Radius-" + std::to_string(radius);
        if (!parameters.m_Bins.empty())
        {
          label += "_Bins-" + std::to_string(parameters.m_Bins.front());
        }
        std::map<std::string, double> features;
        CalculateLBP(pair.familyImage, pair.entryMask, context, features);
        const auto mean = features.find("LBP");
        if (mean != features.end())
        {
          mean->second *= pair.boxShare;
        }
        add(label, std::move(features),
            "Neighborhood=" + std::to_string(parameters.m_Neighborhood) + ";Radius=" + std::to_string(radius) +
              ";Style=" + std::to_string(parameters.m_LBPStyle),
            entry.weight, pair.latticePair);
      }
      break;
    }
    case FeatureFamily::Collage:
    {
      // The tool sees the whole image with the entry's mask on its grid.
      auto wholeMask = [&](const ImagePointer& boxMask)
      {
        ImagePointer mask = CreateImageLike<TImage>(pair.fullImage, 0.0f);
        itk::ImageRegionConstIteratorWithIndex<TImage> it(boxMask, boxMask->GetLargestPossibleRegion());
        for (it.GoToBegin(); !it.IsAtEnd(); ++it)
        {
          if (it.Get() != 0)
          {
            mask->SetPixel(it.GetIndex(), it.Get());
          }
        }
        return mask;
      };
      const ImagePointer mask = wholeMask(pair.entryMask);
      std::vector<ImagePointer> axisMasks;
      if (perAxis)
      {
        for (const ImagePointer& sliceMask : pair.sliceMasks)
        {
          axisMasks.push_back(wholeMask(sliceMask));
        }
      }
      for (const int radius : parameters.m_Radius)
      {
        context.radius = radius;
        for (const int bins : parameters.m_Bins)
        {
          context.bins = bins;
          const std::string label = "Collage_Bins-" + std::to_string(bins) + "_Radius-" + std::to_string(radius);
          std::map<std::string, double> features;
          CalculateCollage(pair.fullImage, mask, context, features);
          add(label, std::move(features), TextureParameterText(parameters, bins, radius, ""),
              Dimension == 2 ? 1.0f : entry.weight, false);
          for (std::size_t a = 0; a < axisMasks.size(); ++a)
          {
            std::map<std::string, double> axisFeatures;
            CalculateCollage(pair.fullImage, axisMasks[a], context, axisFeatures);
            add(label + "_" + AxisNames[a], std::move(axisFeatures),
                TextureParameterText(parameters, bins, radius, AxisNames[a]), entry.weight, false);
          }
        }
      }
      break;
    }
    case FeatureFamily::FractalDimension:
    case FeatureFamily::GaborWavelets:
    case FeatureFamily::Laws:
    case FeatureFamily::EdgeEnhancement:
    case FeatureFamily::PowerSpectrum:
    {
      // The 2-D window: a 2-D run's lattice window, or the plane of a 3-D
      // lattice window through its centre, normal to the Axis parameter.
      PlaneRun::FamilyContext planeContext;
      Plane::Pointer window;
      if constexpr (Dimension == 2)
      {
        window = pair.familyImage;
        planeContext = context;
      }
      else
      {
        const unsigned int normal = NormalAxis(parameters.m_Axis);
        typename TImage::RegionType region = pair.familyImage->GetBufferedRegion();
        region.SetIndex(normal, entry.index[normal]);
        region.SetSize(normal, 1);
        window = CopyImagePlane(pair.familyImage.GetPointer(), normal, region);
        planeContext.parameters = parameters;
        planeContext.quantizationMinimum = context.quantizationMinimum;
        planeContext.quantizationMaximum = context.quantizationMaximum;
        planeContext.isLatticePoint = context.isLatticePoint;
        planeContext.patchStart = window->GetBufferedRegion().GetIndex();
        planeContext.latticeLabel = context.latticeLabel;
        planeContext.latticeWindowSize = window->GetBufferedRegion().GetSize();
        planeContext.radiusWorld = context.radiusWorld;
      }
      for (PlaneRows& rows : ComputePlaneFamily(family, window, planeContext))
      {
        add(rows.label, std::move(rows.features), rows.parameters, entry.weight, pair.latticePair);
      }
      break;
    }
    default:
      // NGLDM defines no features; its offsets were checked before the loop.
      break;
  }
  return out;
}

template <class TImage>
void FeatureExtraction<TImage>::Update()
{
  if (m_algorithmDone)
  {
    return;
  }
  const auto startTime = std::chrono::steady_clock::now();
  // A run configured again writes its own rows only.
  m_verticalRows.clear();
  m_horizontalNames.clear();
  m_horizontalValues.clear();
  m_latticeFeatureValues.clear();
  m_latticeSlots.clear();
  m_warnings.clear();
  CheckRoisAndImages();
  // Every value of the table is checked before any work.
  CheckParameterTable();

  auto enabled = [this](FeatureFamily family)
  {
    const auto found = m_Features.find(FeatureFamilyName(family));
    return found != m_Features.end() && found->second.enabled;
  };
  if (enabled(FeatureFamily::Lattice))
  {
    m_LatticeComputation = true;
    SetFeatureParam(FeatureFamilyName(FeatureFamily::Lattice));
  }
  if (enabled(FeatureFamily::Generic))
  {
    SetFeatureParam(FeatureFamilyName(FeatureFamily::Generic));
  }
  CheckRequiredParameters();
  ResampleAndCheckGeometry();
  const std::vector<Entry> entries = BuildRoiEntries();

  // Every family's parameters, read once: the general values plus its rows.
  const FeatureParameters general = m_parameters;
  long margin = 1;
  bool sliceMasksWanted = false;
  m_familyParameters.clear();
  m_familyOffsets.clear();
  for (int f = 1; f < static_cast<int>(FeatureFamily::FeatureMax); ++f)
  {
    const auto family = static_cast<FeatureFamily>(f);
    m_parameters = general;
    SetFeatureParam(FeatureFamilyName(family));
    m_familyParameters[family] = m_parameters;
    if (!enabled(family))
    {
      continue;
    }
    for (const int radius : m_parameters.m_Radius)
    {
      margin = std::max<long>(margin, std::abs(radius) + 1);
    }
    margin = std::max<long>(margin, static_cast<long>(std::fabs(m_parameters.m_Range)) + 1);
    sliceMasksWanted = sliceMasksWanted || m_parameters.m_SliceComputation;
    if (family == FeatureFamily::GLCM || family == FeatureFamily::GLRLM || family == FeatureFamily::GLSZM ||
        family == FeatureFamily::NGTDM || family == FeatureFamily::NGLDM)
    {
      for (const int radius : m_parameters.m_Radius)
      {
        m_familyOffsets[{ family, radius }] = GetOffsets(radius, 27);
        for (const auto& set : m_familyOffsets[{ family, radius }])
        {
          for (const auto& offset : *set)
          {
            for (unsigned int a = 0; a < Dimension; ++a)
            {
              margin = std::max<long>(margin, std::abs(offset[a]) + 1);
            }
          }
        }
      }
    }
  }
  m_parameters = general;

  // Whole-region statistics per image, for the "Image" quantisation extent.
  m_regionStatistics.assign(m_inputImages.size(), {});
  if (m_familyParameters[FeatureFamily::Intensity].m_Quantization_Extent == "Image")
  {
    for (std::size_t i = 0; i < m_inputImages.size(); ++i)
    {
      for (const Entry& entry : entries)
      {
        if (!entry.isLatticePoint && m_regionStatistics[i].count(entry.value) == 0)
        {
          m_regionStatistics[i][entry.value].SetInput(RegionSample(m_inputImages[i], entry.value));
        }
      }
    }
  }

  std::size_t first = 0;
  if (m_LatticeComputation && !m_parameters.m_FullImage && entries.size() > m_roi.size())
  {
    first = m_roi.size();
  }
  std::vector<PairInput> pairs;
  for (std::size_t e = first; e < entries.size(); ++e)
  {
    for (std::size_t i = 0; i < m_inputImages.size(); ++i)
    {
      PairInput pair;
      pair.entry = &entries[e];
      pair.imageIndex = i;
      pair.latticePair = m_LatticeComputation && entries[e].isLatticePoint;
      pair.sliceMasksWanted = sliceMasksWanted;
      pair.margin = margin;
      pair.fullImage = m_inputImages[i];
      pairs.push_back(std::move(pair));
    }
  }

  // The family computations of every pair, in the order their rows are
  // written.
  struct Job
  {
    std::size_t pair;
    FeatureFamily family;
  };
  std::vector<Job> jobs;
  std::vector<int> jobsPerPair(pairs.size(), 0);
  for (std::size_t p = 0; p < pairs.size(); ++p)
  {
    const Entry& entry = *pairs[p].entry;
    // The first-order features of every pair, first.
    jobs.push_back({ p, FeatureFamily::Intensity });
    ++jobsPerPair[p];
    for (int f = static_cast<int>(FeatureFamily::Histogram); f < static_cast<int>(FeatureFamily::FeatureMax); ++f)
    {
      const auto family = static_cast<FeatureFamily>(f);
      if (!enabled(family) || family == FeatureFamily::Lattice || family == FeatureFamily::NGLDM)
      {
        continue;
      }
      const bool shape = family == FeatureFamily::Volumetric || family == FeatureFamily::Morphologic;
      if (shape && pairs[p].imageIndex != 0)
      {
        continue;
      }
      if (family == FeatureFamily::Collage && entry.isLatticePoint)
      {
        continue;
      }
      // The 2-D filter families describe lattice windows (in 3-D, their
      // planes) only.
      if (f >= static_cast<int>(FeatureFamily::FractalDimension) && !entry.isLatticePoint)
      {
        continue;
      }
      jobs.push_back({ p, family });
      ++jobsPerPair[p];
    }
  }

  std::cout << "Starting computation of selected features.\n";
  ConsoleProgressBar progress(static_cast<double>(pairs.size()));
  progress.Draw();
  std::unique_ptr<std::atomic<int>[]> remaining(new std::atomic<int>[pairs.size()]);
  for (std::size_t p = 0; p < pairs.size(); ++p)
  {
    remaining[p] = jobsPerPair[p] + 1;
  }
  auto pairStep = [&](std::size_t p)
  {
    if (--remaining[p] == 0)
    {
      progress.Step();
    }
  };
  // Pairs are computed a block at a time and their rows written in order
  // before the next block starts, so a lattice run of thousands of windows
  // never holds every window's results at once.
  constexpr std::size_t BlockPairs = 512;
  std::size_t firstJob = 0;
  for (std::size_t blockStart = 0; blockStart < pairs.size(); blockStart += BlockPairs)
  {
    const std::size_t blockEnd = std::min(pairs.size(), blockStart + BlockPairs);
    ParallelFor(blockEnd - blockStart, m_threads,
                [&](std::size_t k)
                {
                  PreparePair(pairs[blockStart + k]);
                  pairStep(blockStart + k);
                });
    std::size_t lastJob = firstJob;
    while (lastJob < jobs.size() && jobs[lastJob].pair < blockEnd)
    {
      ++lastJob;
    }
    std::vector<std::vector<FeatureRows>> results(lastJob - firstJob);
    ParallelFor(results.size(), m_threads,
                [&](std::size_t k)
                {
                  const Job& job = jobs[firstJob + k];
                  results[k] = job.family == FeatureFamily::Intensity ? ComputeIntensity(pairs[job.pair])
                                                                      : ComputeFamily(job.family, pairs[job.pair]);
                  pairStep(job.pair);
                });
    std::size_t j = firstJob;
    for (std::size_t p = blockStart; p < blockEnd; ++p)
    {
      for (; j < lastJob && jobs[j].pair == p; ++j)
      {
        for (const FeatureRows& rows : results[j - firstJob])
        {
          WriteFeatures(rows.modality, rows.roiLabel, rows.familyLabel, rows.results, rows.parameters, rows.weight,
                        rows.isLatticePoint);
        }
      }
      // The pair's images and sample are no longer needed.
      pairs[p] = PairInput();
    }
    firstJob = lastJob;
  }
  progress.Finish();
  std::cout << "Finished calculating features, writing the output.\n";

  WriteOutputFile();
  m_algorithmDone = true;
  const auto elapsed =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime).count();
  std::cout << "Total computation time: " << elapsed << " milliseconds\n";
}

template <class TImage>
void FeatureExtraction<TImage>::WriteFeatures(const std::string& modality, const std::string& roiLabel,
                                              const std::string& familyLabel,
                                              const std::map<std::string, double>& results,
                                              const std::string& parameters, float weight, bool isLatticePoint)
{
  if (results.empty())
  {
    return;
  }
  if (m_outputFile.empty())
  {
    SetOutputFilename(orvel::createTmpDir() + "/" + m_subjectID + "_FEOutput.csv");
  }
  if (isLatticePoint)
  {
    // Every window of a family gives the same names in the same order: the
    // lists they go to are found once per family label, not per value.
    LatticeSlots& slots = m_latticeSlots[Join({ modality, "\n", roiLabel, "\n", familyLabel })];
    bool same = slots.names.size() == results.size();
    if (same)
    {
      std::size_t i = 0;
      for (const auto& result : results)
      {
        if (result.first != slots.names[i++])
        {
          same = false;
          break;
        }
      }
    }
    if (!same)
    {
      slots.names.clear();
      slots.values.clear();
      for (const auto& result : results)
      {
        slots.names.push_back(result.first);
        slots.values.push_back(
          &m_latticeFeatureValues[Join({ modality, "_", roiLabel, "_", familyLabel, "_", result.first })]);
      }
    }
    if (m_parameters.m_PatchBoundary_None && weight != 1.0f)
    {
      return;
    }
    std::size_t i = 0;
    for (const auto& result : results)
    {
      slots.values[i++]->push_back(result.second * static_cast<double>(weight));
    }
    return;
  }
  for (const auto& [name, value] : results)
  {
    const std::string fullName = Join({ modality, "_", roiLabel, "_", familyLabel, "_", name });
    if (std::isnan(value) && !m_parameters.m_NaNHandling)
    {
      continue;
    }
    const std::string valueText = NumberText::Significant(value, 10);
    if (m_verticallyConcatenated)
    {
      m_verticalRows += Join({ m_subjectID, ",", modality, ",", roiLabel, ",", familyLabel, ",", name, ",", valueText,
                               ",", parameters, "\n" });
    }
    m_horizontalNames += fullName + ",";
    m_horizontalValues += valueText + ",";
  }
}

namespace
{
// Opens the file for appending, trying for a few seconds while it cannot be
// opened (another program may hold it).
bool OpenForAppending(std::ofstream& file, const std::string& name, int attempts)
{
  for (int attempt = 0; attempt < attempts; ++attempt)
  {
    file.open(name, std::ios::out | std::ios::app | std::ios::binary);
    if (file.is_open())
    {
      return true;
    }
    file.clear();
    if (attempt + 1 < attempts)
    {
      orvel::sleep(100);
    }
  }
  return false;
}
} // namespace

template <class TImage>
void FeatureExtraction<TImage>::WriteOutputFile()
{
  static const char* const statisticNames[8] = { "Max",      "Min",      "Variance", "StdDev",
                                                 "Skewness", "Kurtosis", "Mean",     "Median" };
  for (const auto& [fullName, values] : m_latticeFeatureValues)
  {
    DescriptiveStatistics<double> statistics;
    statistics.SetInput(values);
    const double numbers[8] = { statistics.GetMaximum(),  statistics.GetMinimum(),
                                statistics.GetVariance(), statistics.GetStandardDeviation(),
                                statistics.GetSkewness(), statistics.GetKurtosis(),
                                statistics.GetMean(),     statistics.GetMedian() };
    const std::string base = m_subjectID + "_" + fullName + "_";
    for (int s = 0; s < 8; ++s)
    {
      const std::string valueText = NumberText::Significant(numbers[s], 10);
      if (m_verticallyConcatenated)
      {
        m_verticalRows += orvel::replaceString(base, "_", ",") + statisticNames[s] + "," + valueText + ",\n";
      }
      else
      {
        m_horizontalNames += orvel::replaceString(base, m_subjectID + "_", "") + statisticNames[s] + ",";
        m_horizontalValues += valueText + ",";
      }
    }
  }
  if (m_outputFile.empty())
  {
    SetOutputFilename(orvel::createTmpDir() + "/" + m_subjectID + "_FEOutput.csv");
  }
  const bool newFile = !orvel::isFile(m_outputFile);
  std::string text;
  if (m_verticallyConcatenated)
  {
    text = (newFile ? "SubjectID,Modality,ROILabel,FeatureFamily,Feature,Value,Parameters\n" : "") + m_verticalRows;
  }
  else
  {
    const std::size_t names = orvel::stringSplit(m_horizontalNames, ",").size();
    const std::size_t values = orvel::stringSplit(m_horizontalValues, ",").size();
    if (names != values)
    {
      m_logger.WriteError("Something went wrong and the featureNames (" + std::to_string(names) + ") and featureVec (" +
                          std::to_string(values) + ") are not of same size.");
      const std::string message = "featureNames and featureVector are not of the same size";
      WriteErrorFile(message);
      throw std::runtime_error(message + " (a name holds a comma); nothing was written to '" + m_outputFile + "'.");
    }
    auto withoutLastComma = [](const std::string& list)
    { return list.empty() ? list : list.substr(0, list.size() - 1); };
    if (newFile)
    {
      text = "SubjectID," + withoutLastComma(m_horizontalNames) + "\n";
    }
    text += m_subjectID + "," + withoutLastComma(m_horizontalValues) + "\n";
  }
  std::ofstream file;
  if (!OpenForAppending(file, m_outputFile, m_outputOpenAttempts))
  {
    const std::string message = "The feature file '" + m_outputFile + "' could not be opened for writing.";
    ReportError(message);
    throw std::runtime_error(message);
  }
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.flush();
  file.close();
  if (file.fail())
  {
    const std::string message = "The feature file '" + m_outputFile + "' could not be written completely.";
    ReportError(message);
    throw std::runtime_error(message);
  }
}

template class FeatureExtraction<itk::Image<float, 2>>;
template class FeatureExtraction<itk::Image<float, 3>>;
