// The input steps of a feature extraction run: the images, mask and regions
// are checked, then images and mask are resampled when asked (only the box
// the families read, when that suffices) and their grids compared.
#include "FeatureExtraction.h"

#include "FeatureResampling.h"
#include "ImageGeometryComparison.h"

#include "itkImageRegionConstIterator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

// Sends one message to the log and then to the error file while holding m_errorMutex, so
// concurrent callers cannot mix their messages. std::mutex is not recursive: a caller that already
// holds m_errorMutex must not call this. It does not stop the run; the callers here throw the same
// message themselves.
template <class TImage>
void FeatureExtraction<TImage>::ReportError(const std::string& message)
{
  std::lock_guard<std::mutex> lock(m_errorMutex);
  m_logger.WriteError(message);
  WriteErrorFile(message);
}

// Stops the run by throwing at the first null image, missing ROI value or set of differing sizes.
// The order matters: the loops further down dereference the images and the mask without testing
// them again.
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
  // The flag is set only once every ROI value has been found, so a call that threw searches again
  // next time, while a later call after success skips the passes over the mask.
  if (!m_roiChecked)
  {
    for (const int value : m_roi)
    {
      bool found = false;
      itk::ImageRegionConstIterator<TImage> it(m_mask, m_mask->GetLargestPossibleRegion());
      for (it.GoToBegin(); !it.IsAtEnd() && !found; ++it)
      {
        // The match is exact: a mask voxel of 0.9999 does not make ROI 1 exist. The loop condition
        // ends the pass at the first match, so only a missing value costs a full walk of the mask.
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
  // The throw waits until all images are compared, so the log gets one line per differing axis.
  // With 64x64x32 first and 64x60x30 second, two lines are written. Only sizes are compared here,
  // not origin or spacing.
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
    // Only the error file is written here, not ReportError, because the loop has already put this
    // message in the log.
    WriteErrorFile(message);
    throw std::runtime_error(message);
  }
}

// Replaces the images and the mask by their resampled versions when m_Resampling is above 0. The
// result is the pixel count of the whole new grid when only a box of it was resampled, and 0
// otherwise; GatherRegion takes a count above 0 as the denominator of boxShare.
template <class TImage>
std::size_t FeatureExtraction<TImage>::ResampleAndCheckGeometry()
{
  std::size_t wholeGridPixels = 0;
  if (m_parameters.m_Resampling > 0)
  {
    if (m_parameters.m_Resampling >= 2.0f)
    {
      std::cout << "Feature Extraction is happening on very coarsely sampled inputs, please consider lowering the "
                   "sampling rate for increased accuracy.\n";
    }
    const float rate = m_parameters.m_Resampling;
    // Both regions must be computed before the assignments below, while the mask and images are
    // still on their input grids. The same region then goes to each image and to the mask, which
    // keeps their grids aligned.
    const auto whole = ResampledGridRegion<TImage>(m_mask.GetPointer(), rate);
    const auto region = ResamplingRegion(rate);
    if (region == whole)
    {
      for (ImagePointer& image : m_inputImages)
      {
        image = ResampleImage<TImage>(image, m_parameters.m_ResamplingInterpolator_Image, rate);
      }
      m_mask = ResampleImage<TImage>(m_mask, m_parameters.m_ResamplingInterpolator_Mask, rate);
    }
    else
    {
      wholeGridPixels = whole.GetNumberOfPixels();
      for (ImagePointer& image : m_inputImages)
      {
        image = ResampleImageRegion<TImage>(image, m_parameters.m_ResamplingInterpolator_Image, rate, region);
      }
      m_mask = ResampleImageRegion<TImage>(m_mask, m_parameters.m_ResamplingInterpolator_Mask, rate, region);
    }
    // Regions are matched by exact equality, so an interpolated mask voxel of 0.98 would belong to
    // no region until it is rounded to 1.
    if (m_parameters.m_RoundResampledMask)
    {
      m_mask = RoundImageValues<TImage>(m_mask);
    }
  }
  // This runs with or without resampling, and compares the mask with the first image only. The
  // empty test comes first because front() on an empty vector is undefined.
  if (m_inputImages.empty() || !CompareImageGeometry<TImage>(m_inputImages.front(), m_mask, 0, 0, 0))
  {
    const std::string message = "ERROR: the image and mask are not in the same physical space; please check "
                                "properties, resample the images are re-try.";
    std::cerr << message << "\n";
    ReportError(message);
    throw std::runtime_error(message);
  }
  return wholeGridPixels;
}

// Finds the part of the resampled grid that has to be computed. Each case it cannot narrow returns
// the whole grid, which costs time but loses no voxel. It reads the mask and images as they are
// before resampling.
template <class TImage>
typename TImage::RegionType FeatureExtraction<TImage>::ResamplingRegion(float rate)
{
  const auto whole = ResampledGridRegion<TImage>(m_mask.GetPointer(), rate);
  auto enabled = [this](FeatureFamily family)
  {
    const auto found = m_Features.find(family);
    return found != m_Features.end() && found->second.enabled;
  };
  // A box suffices for whole regions only (a lattice walks the whole grid,
  // the Collage tool is handed the whole image), for a mask interpolator
  // that looks at most one voxel away (nearest neighbour or linear), and
  // when every image's new grid is the mask's.
  const ResamplingInterpolator maskInterpolator = m_parameters.m_ResamplingInterpolator_Mask;
  const bool local =
    maskInterpolator != ResamplingInterpolator::BSpline && maskInterpolator != ResamplingInterpolator::NearestLabel;
  if (m_LatticeComputation || enabled(FeatureFamily::Lattice) || enabled(FeatureFamily::Collage) || !local)
  {
    return whole;
  }
  for (const ImagePointer& image : m_inputImages)
  {
    // Origins and directions are compared exactly, so even a tiny difference between an image and
    // the mask gives up the box and resamples the whole grid.
    if (ResampledGridRegion<TImage>(image.GetPointer(), rate) != whole || image->GetOrigin() != m_mask->GetOrigin() ||
        image->GetDirection() != m_mask->GetDirection())
    {
      return whole;
    }
  }
  // The mask's voxels other than 0, one voxel wider for the interpolation.
  const auto inputRegion = m_mask->GetBufferedRegion();
  IndexType low, high;
  // The limits start reversed, low at the largest index and high at the smallest, so the first
  // voxel found sets both on every axis.
  low.Fill(itk::NumericTraits<itk::IndexValueType>::max());
  high.Fill(itk::NumericTraits<itk::IndexValueType>::NonpositiveMin());
  bool any = false;
  {
    const float* values = m_mask->GetBufferPointer();
    IndexType index = inputRegion.GetIndex();
    for (std::size_t p = 0; p < inputRegion.GetNumberOfPixels(); ++p)
    {
      // Negative voxels count here too, although a region takes only values above 0, so the box
      // can be larger than the regions need but not smaller.
      if (values[p] != 0)
      {
        any = true;
        for (unsigned int a = 0; a < Dimension; ++a)
        {
          low[a] = std::min(low[a], index[a]);
          high[a] = std::max(high[a], index[a]);
        }
      }
      // Steps the index like an odometer, so it stays in line with p in buffer order. In a 4x3
      // region starting at (0, 0), the step after (3, 0) resets axis 0 and carries into axis 1,
      // giving (0, 1).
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
  // Without a voxel, low and high still hold their extreme start values, and the corner arithmetic
  // below would be meaningless.
  if (!any)
  {
    return whole;
  }
  // How far the families read beyond the region on the new grid, and one
  // voxel more.
  itk::Vector<double, Dimension> spacing;
  spacing.Fill(rate);
  const long reach = FamilyReach(m_parameters, spacing);
  // The corners of the widened box on the new grid.
  auto grid = TImage::New();
  // This image serves only for its geometry: origin, direction and spacing are enough to turn
  // points into indices, so no pixels are allocated.
  grid->SetOrigin(m_mask->GetOrigin());
  grid->SetDirection(m_mask->GetDirection());
  typename TImage::SpacingType gridSpacing;
  gridSpacing.Fill(rate);
  grid->SetSpacing(gridSpacing);
  std::array<double, Dimension> lowest, highest;
  lowest.fill(std::numeric_limits<double>::max());
  highest.fill(std::numeric_limits<double>::lowest());
  // Visits the 4 corners in 2-D or 8 in 3-D. Bit a of the number picks the side on axis a: corner
  // 5 (binary 101) takes the high side of axes 0 and 2 and the low side of axis 1.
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
    // Rounds outwards, then adds the reach and one voxel on both sides. With lowest 3.4, highest
    // 9.2 and a reach of 2, start is 3 - 2 - 1 = 0 and size is 10 + 2 + 1 - 0 + 1 = 14, which
    // covers 0 to 13.
    start[a] = static_cast<itk::IndexValueType>(std::floor(lowest[a])) - reach - 1;
    size[a] = static_cast<itk::SizeValueType>(static_cast<itk::IndexValueType>(std::ceil(highest[a])) + reach + 1 -
                                              start[a] + 1);
  }
  typename TImage::RegionType box(start, size);
  // Crop returns false and leaves the box as it was when it does not overlap the grid, so the box
  // cannot be used then.
  if (!box.Crop(whole))
  {
    return whole;
  }
  return box;
}


// The member definitions sit in a .cpp file, so they exist for the linker only for the types
// instantiated here. Another pixel type or dimension needs its own line.
template class FeatureExtraction<itk::Image<float, 2>>;
template class FeatureExtraction<itk::Image<float, 3>>;
