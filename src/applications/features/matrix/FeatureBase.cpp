/*
 * Keeps the masks given to a feature family and derives from them, on request, the pixel count,
 * the bounding box and the index list. SetInputMask only records a mask; CountMaskPixels and
 * GetMaskIndices later work through the recorded masks, each with its own progress counter, so
 * neither depends on the other having run. CheckImageAndMask is separate: it looks at the current
 * image and mask and throws when they do not share one voxel grid.
 */
#include "FeatureBase.h"

#include "itkImageRegionConstIteratorWithIndex.h"
#include "itkImageToImageFilterCommon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace
{
// Gives start index and size for the error messages: a 64 by 32 region starting at the origin
// reads "[0, 0] + 64 x 32".
template <class TRegion>
std::string RegionText(const TRegion& region)
{
  std::string index;
  std::string size;
  for (unsigned int k = 0; k < TRegion::ImageDimension; ++k)
  {
    index += (k == 0 ? "" : ", ") + std::to_string(region.GetIndex()[k]);
    size += (k == 0 ? "" : " x ") + std::to_string(region.GetSize()[k]);
  }
  return "[" + index + "] + " + size;
}
} // namespace

namespace
{
// Calls visit(index, linear position) for every pixel above 0 of the mask's
// buffer, x fastest.
template <class TImage, class Visit>
void ForEachMaskPixel(const TImage* mask, Visit visit)
{
  constexpr unsigned int Dimension = TImage::ImageDimension;
  const auto region = mask->GetBufferedRegion();
  const float* values = mask->GetBufferPointer();
  const std::size_t pixels = region.GetNumberOfPixels();
  typename TImage::IndexType index = region.GetIndex();
  for (std::size_t p = 0; p < pixels; ++p)
  {
    if (values[p] > 0)
    {
      visit(index);
    }
    // Steps the index like an odometer, in the order of the buffer: an axis that passes its end
    // returns to its start and carries into the next. In a 3 x 2 region starting at 0, (2, 0) is
    // followed by (0, 1).
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      if (++index[a] < region.GetIndex()[a] + static_cast<long>(region.GetSize()[a]))
      {
        break;
      }
      index[a] = region.GetIndex()[a];
    }
  }
}
} // namespace

template <class TImage>
void FeatureBase<TImage>::SetInputMask(const ImagePointer& mask)
{
  m_inputMask = mask;
  if (mask.IsNotNull())
  {
    // Masks accumulate: a second mask adds its pixels to those of the first, and a mask set twice
    // counts twice. A null mask becomes the current one but is not listed, so the loops over the
    // list need no null check. The pixels are read only when a count or the index list is asked
    // for.
    m_listedMasks.push_back(mask);
  }
  m_algorithmDone = false;
}

template <class TImage>
void FeatureBase<TImage>::CountMaskPixels() const
{
  // The counter is a member, so a later call resumes after the masks already counted and costs
  // nothing when no mask was added.
  for (; m_maskPixelsCounted < m_listedMasks.size(); ++m_maskPixelsCounted)
  {
    const TImage* mask = m_listedMasks[m_maskPixelsCounted].GetPointer();
    // Row by row (x fastest): the count, the row's first and last pixel
    // above 0, and the row's other coordinates.
    const auto region = mask->GetBufferedRegion();
    const float* values = mask->GetBufferPointer();
    const long width = static_cast<long>(region.GetSize()[0]);
    // The lower bound of 1 avoids a division by zero for a region of width 0, which has no pixels
    // and therefore gives no rows.
    const std::size_t rows = region.GetNumberOfPixels() / static_cast<std::size_t>(std::max(1L, width));
    IndexType index = region.GetIndex();
    for (std::size_t row = 0; row < rows; ++row)
    {
      const float* line = values + row * static_cast<std::size_t>(width);
      // The first and last pixel above 0 found from both ends, then the
      // pixels between them counted without a branch per pixel.
      long first = 0;
      // Written as a negated comparison so that NaN counts as outside the mask, as it does in
      // ForEachMaskPixel.
      while (first < width && !(line[first] > 0))
      {
        ++first;
      }
      if (first < width)
      {
        long last = width - 1;
        // Needs no lower bound: the pixel at first is above 0 and stops the search there at the
        // latest.
        while (!(line[last] > 0))
        {
          --last;
        }
        // Four pixels a step (comparisons give -1 where true).
        using Floats = float __attribute__((vector_size(16)));
        using Words = std::int32_t __attribute__((vector_size(16)));
        const Floats zero = { 0.0f, 0.0f, 0.0f, 0.0f };
        Words above = { 0, 0, 0, 0 };
        long x = first;
        // Takes full groups of four up to last and leaves the rest to the loop below. With first =
        // 2 and last = 8, one step covers 2 to 5 and the single-pixel loop covers 6 to 8.
        for (; x + 4 <= last + 1; x += 4)
        {
          Floats four;
          // Copied rather than read through a vector pointer, because a row's first mask pixel
          // need not lie on a 16-byte boundary.
          std::memcpy(&four, line + x, sizeof(four));
          above -= four > zero;
        }
        std::size_t count = static_cast<std::size_t>(above[0]) + static_cast<std::size_t>(above[1]) +
                            static_cast<std::size_t>(above[2]) + static_cast<std::size_t>(above[3]);
        for (; x <= last; ++x)
        {
          count += line[x] > 0;
        }
        m_maskPixelCount += count;
        // first and last are offsets within the row; adding the region's start makes the box hold
        // image indices even when the region does not begin at 0.
        m_maskLow[0] = std::min(m_maskLow[0], region.GetIndex()[0] + first);
        m_maskHigh[0] = std::max(m_maskHigh[0], region.GetIndex()[0] + last);
        for (unsigned int a = 1; a < Dimension; ++a)
        {
          m_maskLow[a] = std::min(m_maskLow[a], index[a]);
          m_maskHigh[a] = std::max(m_maskHigh[a], index[a]);
        }
      }
      // The carry starts at axis 1 because a whole row has been handled; index[0] keeps the
      // region's start.
      for (unsigned int a = 1; a < Dimension; ++a)
      {
        if (++index[a] < region.GetIndex()[a] + static_cast<long>(region.GetSize()[a]))
        {
          break;
        }
        index[a] = region.GetIndex()[a];
      }
    }
  }
}

template <class TImage>
const std::vector<typename FeatureBase<TImage>::IndexType>& FeatureBase<TImage>::GetMaskIndices() const
{
  // Extends the list by the masks added since the last call. The returned reference is to the
  // member itself, so a call after another SetInputMask can grow it and invalidate iterators taken
  // earlier.
  for (; m_maskIndicesBuilt < m_listedMasks.size(); ++m_maskIndicesBuilt)
  {
    ForEachMaskPixel(m_listedMasks[m_maskIndicesBuilt].GetPointer(),
                     [this](const IndexType& index) { m_maskIndices.push_back(index); });
  }
  return m_maskIndices;
}

template <class TImage>
void FeatureBase<TImage>::CheckImageAndMask(const char* family) const
{
  // Must come first, since everything below dereferences both pointers.
  if (m_inputImage.IsNull() || m_inputMask.IsNull())
  {
    throw std::invalid_argument(std::string(family) + " features need an image and a mask.");
  }
  // The matrix filters read the mask at the image's indices (and the image
  // at the mask's), so the two must cover the same voxels.
  const auto& imageRegion = m_inputImage->GetBufferedRegion();
  const auto& maskRegion = m_inputMask->GetBufferedRegion();
  if (imageRegion != maskRegion)
  {
    throw std::invalid_argument(std::string(family) + " features need a mask on the image's region: the image covers " +
                                RegionText(imageRegion) + ", the mask " + RegionText(maskRegion) + ".");
  }
  // Same voxels in space too, with the tolerances the ITK filters use.
  const double coordinateTolerance =
    std::abs(itk::ImageToImageFilterCommon::GetGlobalDefaultCoordinateTolerance() * m_inputImage->GetSpacing()[0]);
  const double directionTolerance = itk::ImageToImageFilterCommon::GetGlobalDefaultDirectionTolerance();
  // Names the first mismatch found and also ends both loops. On each axis origin is tested before
  // spacing, and the direction row only when both agree.
  const char* differing = nullptr;
  for (unsigned int k = 0; k < Dimension && differing == nullptr; ++k)
  {
    if (std::abs(m_inputImage->GetOrigin()[k] - m_inputMask->GetOrigin()[k]) > coordinateTolerance)
    {
      differing = "origin";
    }
    else if (std::abs(m_inputImage->GetSpacing()[k] - m_inputMask->GetSpacing()[k]) > coordinateTolerance)
    {
      differing = "spacing";
    }
    for (unsigned int j = 0; j < Dimension && differing == nullptr; ++j)
    {
      if (std::abs(m_inputImage->GetDirection()[k][j] - m_inputMask->GetDirection()[k][j]) > directionTolerance)
      {
        differing = "direction";
      }
    }
  }
  if (differing != nullptr)
  {
    throw std::invalid_argument(std::string(family) + " features need a mask on the image's grid: the mask's " +
                                differing + " differs from the image's.");
  }
}

// The member definitions are visible only here, so an image type used elsewhere needs its own
// instantiation in this place.
template class FeatureBase<itk::Image<float, 2>>;
template class FeatureBase<itk::Image<float, 3>>;
