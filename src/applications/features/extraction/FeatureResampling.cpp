#include "FeatureResampling.h"

#include "LabelVoting.h"
#include "ParallelWork.h"

#include "itkBSplineInterpolateImageFunction.h"
#include "itkIdentityTransform.h"
#include "itkImageRegionConstIterator.h"
#include "itkImageRegionIterator.h"
#include "itkNearestNeighborInterpolateImageFunction.h"
#include "itkResampleImageFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>


namespace
{
// A double interpolated value as a float pixel, limited to the floats' range
// (NaN stays NaN).
inline float ToPixel(double value)
{
  constexpr double lowest = -static_cast<double>(std::numeric_limits<float>::max());
  constexpr double highest = static_cast<double>(std::numeric_limits<float>::max());
  return value <= lowest ? static_cast<float>(lowest)
                         : value >= highest ? static_cast<float>(highest) : static_cast<float>(value);
}

// Linear or nearest-neighbour resampling onto a grid of the input's
// direction by the identity transform, without a virtual call or an index
// computation per voxel. Each output row maps to a straight line of input
// continuous indices; a voxel's index is taken from the row's two ends
// (alpha = its place along the row over the row's length), it lies inside
// when every axis is within [first - 0.5, last + 0.5) of the input's
// buffer, and outside voxels get 0. Linear: on each axis the voxel at or
// below the index (at least the first), and its next voxel weighted by the
// distance when that is above 0 and the next voxel exists; corners blended
// along x, then y, then z, in double. Nearest: the index rounded half up.
// The same arithmetic, in the same order, as ITK's resampling filter with
// its linear and nearest-neighbour interpolators, so every value is the
// value that filter gives (checked in the tests).
template <class TImage>
void ResampleRows(const TImage* input, TImage* output, bool linear)
{
  constexpr unsigned int D = TImage::ImageDimension;
  const auto outRegion = output->GetLargestPossibleRegion();
  const auto inRegion = input->GetBufferedRegion();
  std::array<long, D> first{}, last{}, inStride{};
  std::array<double, D> lowEdge{}, highEdge{};
  for (unsigned int a = 0; a < D; ++a)
  {
    first[a] = inRegion.GetIndex()[a];
    last[a] = first[a] + static_cast<long>(inRegion.GetSize()[a]) - 1;
    lowEdge[a] = static_cast<double>(first[a] - 0.5);
    highEdge[a] = static_cast<double>(last[a] + 0.5);
    inStride[a] = a == 0 ? 1 : inStride[a - 1] * static_cast<long>(inRegion.GetSize()[a - 1]);
  }
  const float* in = input->GetBufferPointer();
  float* out = output->GetBufferPointer();
  const long width = static_cast<long>(outRegion.GetSize()[0]);
  const std::size_t rows = outRegion.GetNumberOfPixels() / static_cast<std::size_t>(std::max(1L, width));
  // The continuous indices of a row's two ends.
  auto rowEnds = [&](std::size_t row, itk::ContinuousIndex<double, D>& start, itk::ContinuousIndex<double, D>& end)
  {
    typename TImage::IndexType index = outRegion.GetIndex();
    std::size_t rest = row;
    for (unsigned int a = 1; a < D; ++a)
    {
      index[a] += static_cast<long>(rest % outRegion.GetSize()[a]);
      rest /= outRegion.GetSize()[a];
    }
    typename TImage::PointType point;
    output->TransformIndexToPhysicalPoint(index, point);
    input->TransformPhysicalPointToContinuousIndex(point, start);
    index[0] += static_cast<long>(outRegion.GetSize()[0]);
    output->TransformIndexToPhysicalPoint(index, point);
    input->TransformPhysicalPointToContinuousIndex(point, end);
  };
  auto alphaOf = [&](long x) { return static_cast<double>(x) / static_cast<double>(outRegion.GetSize()[0]); };
  // Where the voxel at continuous index `at` lies on axis a: its base voxel,
  // distance and whether the next voxel is blended in (linear), or its
  // nearest voxel; and whether the axis holds it at all.
  struct Place
  {
    long base = 0;
    double distance = 0;
    bool blend = false;
    bool inside = false;
  };
  auto place = [&](double at, unsigned int a)
  {
    Place found;
    found.inside = at >= lowEdge[a] && at < highEdge[a];
    if (linear)
    {
      found.base = std::max(first[a], static_cast<long>(itk::Math::Floor<itk::IndexValueType>(at)));
      found.distance = at - static_cast<double>(found.base);
      found.blend = found.distance > 0. && found.base + 1 <= last[a];
    }
    else
    {
      found.base = itk::Math::Round<itk::IndexValueType>(at);
    }
    return found;
  };
  // One voxel from its places on every axis: the corners, x fastest, then
  // halved along x, y and z in turn.
  auto sample = [&](const std::array<Place, D>& at)
  {
    if (!linear)
    {
      long position = 0;
      for (unsigned int a = 0; a < D; ++a)
      {
        position += (at[a].base - first[a]) * inStride[a];
      }
      return ToPixel(static_cast<double>(in[position]));
    }
    std::array<double, (1u << D)> corner{};
    for (unsigned int c = 0; c < (1u << D); ++c)
    {
      bool used = true;
      long position = 0;
      for (unsigned int a = 0; a < D; ++a)
      {
        const bool next = ((c >> a) & 1u) != 0;
        used = used && (!next || at[a].blend);
        position += (at[a].base + (next ? 1 : 0) - first[a]) * inStride[a];
      }
      if (used)
      {
        corner[c] = static_cast<double>(in[position]);
      }
    }
    unsigned int count = 1u << D;
    for (unsigned int a = 0; a < D; ++a)
    {
      count /= 2;
      for (unsigned int c = 0; c < count; ++c)
      {
        const double low = corner[2 * c];
        corner[c] = at[a].blend ? low + (corner[2 * c + 1] - low) * at[a].distance : low;
      }
    }
    return ToPixel(corner[0]);
  };

  // With the grid's direction along the axes (as the run's grids are), a
  // row's index along x is the same on every row and the other axes' are
  // constant along it: the places along x are worked out once, from the
  // first row's ends, and checked on each row.
  itk::ContinuousIndex<double, D> firstStart, firstEnd;
  rowEnds(0, firstStart, firstEnd);
  std::vector<Place> alongX(static_cast<std::size_t>(width));
  for (long x = 0; x < width; ++x)
  {
    alongX[static_cast<std::size_t>(x)] = place(firstStart[0] + alphaOf(x) * (firstEnd[0] - firstStart[0]), 0);
  }
  constexpr std::size_t GroupRows = 64;
  orvel::RunJobs(
    (rows + GroupRows - 1) / GroupRows,
    [&](std::size_t group)
    {
      for (std::size_t row = group * GroupRows; row < std::min(rows, (group + 1) * GroupRows); ++row)
      {
        itk::ContinuousIndex<double, D> start, end;
        rowEnds(row, start, end);
        float* line = out + row * static_cast<std::size_t>(width);
        bool separable = start[0] == firstStart[0] && end[0] == firstEnd[0];
        for (unsigned int a = 1; a < D; ++a)
        {
          separable = separable && start[a] == end[a];
        }
        std::array<Place, D> at{};
        if (!separable)
        {
          for (long x = 0; x < width; ++x)
          {
            const double alpha = alphaOf(x);
            bool inside = true;
            for (unsigned int a = 0; a < D; ++a)
            {
              at[a] = place(start[a] + alpha * (end[a] - start[a]), a);
              inside = inside && at[a].inside;
            }
            line[x] = inside ? sample(at) : 0.0f;
          }
          continue;
        }
        // The row's places on the other axes (alpha x 0 adds nothing), and
        // the input lines of its corners on those axes.
        bool rowInside = true;
        for (unsigned int a = 1; a < D; ++a)
        {
          at[a] = place(start[a], a);
          rowInside = rowInside && at[a].inside;
        }
        if (!rowInside)
        {
          std::fill(line, line + width, 0.0f);
          continue;
        }
        constexpr unsigned int Lines = 1u << (D - 1);
        std::array<const float*, Lines> lines{};
        for (unsigned int c = 0; c < Lines; ++c)
        {
          long position = -first[0];
          for (unsigned int a = 1; a < D; ++a)
          {
            const bool next = ((c >> (a - 1)) & 1u) != 0 && at[a].blend;
            position += (at[a].base + (next ? 1 : 0) - first[a]) * inStride[a];
          }
          lines[c] = in + position;
        }
        for (long x = 0; x < width; ++x)
        {
          const Place& px = alongX[static_cast<std::size_t>(x)];
          if (!px.inside)
          {
            line[x] = 0.0f;
            continue;
          }
          if (!linear)
          {
            line[x] = ToPixel(static_cast<double>(lines[0][px.base]));
            continue;
          }
          std::array<double, Lines> corner{};
          for (unsigned int c = 0; c < Lines; ++c)
          {
            const double low = static_cast<double>(lines[c][px.base]);
            corner[c] = px.blend ? low + (static_cast<double>(lines[c][px.base + 1]) - low) * px.distance : low;
          }
          unsigned int count = Lines;
          for (unsigned int a = 1; a < D; ++a)
          {
            count /= 2;
            for (unsigned int c = 0; c < count; ++c)
            {
              const double low = corner[2 * c];
              corner[c] = at[a].blend ? low + (corner[2 * c + 1] - low) * at[a].distance : low;
            }
          }
          line[x] = ToPixel(corner[0]);
        }
      }
    },
    orvel::WorkersForVoxels(outRegion.GetNumberOfPixels()));
}

// The image on the grid of the given spacing with the input's origin and
// direction, over the given region of grid indices.
template <class TImage>
typename TImage::Pointer ResampleOnto(const typename TImage::Pointer& image, const typename TImage::RegionType& region,
                                      const typename TImage::SpacingType& spacing, ResamplingInterpolator interpolator)
{
  const bool bspline = interpolator == ResamplingInterpolator::BSpline;
  const bool nearest = interpolator == ResamplingInterpolator::Nearest;
  const bool vote = interpolator == ResamplingInterpolator::NearestLabel;
  if (!bspline && !vote)
  {
    typename TImage::Pointer output = TImage::New();
    output->SetRegions(region);
    output->SetSpacing(spacing);
    output->SetOrigin(image->GetOrigin());
    output->SetDirection(image->GetDirection());
    output->Allocate();
    ResampleRows<TImage>(image.GetPointer(), output.GetPointer(), !nearest);
    return output;
  }
  using FilterType = itk::ResampleImageFilter<TImage, TImage, double>;
  auto filter = FilterType::New();
  filter->SetSize(region.GetSize());
  filter->SetOutputSpacing(spacing);
  filter->SetOutputOrigin(image->GetOrigin());
  filter->SetOutputDirection(image->GetDirection());
  filter->SetOutputStartIndex(region.GetIndex());
  filter->SetTransform(itk::IdentityTransform<double, TImage::ImageDimension>::New());

  if (bspline)
  {
    auto cubic = itk::BSplineInterpolateImageFunction<TImage, double, double>::New();
    cubic->SetSplineOrder(3);
    filter->SetInterpolator(cubic);
  }
  else
  {
    filter->SetInterpolator(itk::NearestNeighborInterpolateImageFunction<TImage, double>::New());
  }
  filter->SetInput(vote ? VoteLabels<TImage>(image) : image);
  filter->Update();
  typename TImage::Pointer output = filter->GetOutput();
  output->DisconnectPipeline();
  return output;
}
} // namespace

template <class TImage>
typename TImage::Pointer
ResampleImageToGrid(const typename TImage::Pointer& image, const typename TImage::SizeType& size,
                    const typename TImage::SpacingType& spacing, ResamplingInterpolator interpolator)
{
  return ResampleOnto<TImage>(
    image, typename TImage::RegionType(image->GetLargestPossibleRegion().GetIndex(), size), spacing, interpolator);
}

template <class TImage>
typename TImage::RegionType ResampledGridRegion(const TImage* image, float rate)
{
  typename TImage::SizeType size;
  const auto inputSize = image->GetLargestPossibleRegion().GetSize();
  for (unsigned int a = 0; a < TImage::ImageDimension; ++a)
  {
    const double extent = image->GetSpacing()[a] * static_cast<double>(inputSize[a]);
    size[a] = static_cast<itk::SizeValueType>(std::llround(extent / static_cast<double>(rate)));
  }
  return typename TImage::RegionType(image->GetLargestPossibleRegion().GetIndex(), size);
}

template <class TImage>
typename TImage::Pointer ResampleImageRegion(const typename TImage::Pointer& image, ResamplingInterpolator interpolator,
                                             float rate, const typename TImage::RegionType& region)
{
  typename TImage::SpacingType spacing;
  spacing.Fill(rate);
  return ResampleOnto<TImage>(image, region, spacing, interpolator);
}

template <class TImage>
typename TImage::Pointer ResampleImage(const typename TImage::Pointer& image, ResamplingInterpolator interpolator,
                                       float rate)
{
  typename TImage::SpacingType spacing;
  spacing.Fill(rate);
  return ResampleImageToGrid<TImage>(image, ResampledGridRegion<TImage>(image, rate).GetSize(), spacing, interpolator);
}

template <class TImage>
typename TImage::Pointer RoundImageValues(const typename TImage::Pointer& image)
{
  typename TImage::Pointer output = TImage::New();
  output->CopyInformation(image);
  output->SetRegions(image->GetLargestPossibleRegion());
  output->Allocate();
  itk::ImageRegionConstIterator<TImage> in(image, image->GetLargestPossibleRegion());
  itk::ImageRegionIterator<TImage> out(output, image->GetLargestPossibleRegion());
  for (in.GoToBegin(), out.GoToBegin(); !in.IsAtEnd(); ++in, ++out)
  {
    out.Set(std::floor(in.Get() + 0.5f));
  }
  return output;
}

#define TEVRA_FEATURE_RESAMPLING_INSTANTIATE(D)                                                                        \
  template itk::Image<float, D>::Pointer ResampleImage<itk::Image<float, D>>(const itk::Image<float, D>::Pointer&,     \
                                                                             ResamplingInterpolator, float);               \
  template itk::Image<float, D>::Pointer ResampleImageToGrid<itk::Image<float, D>>(                                    \
    const itk::Image<float, D>::Pointer&, const itk::Image<float, D>::SizeType&,                                       \
    const itk::Image<float, D>::SpacingType&, ResamplingInterpolator);                                                     \
  template itk::Image<float, D>::Pointer RoundImageValues<itk::Image<float, D>>(const itk::Image<float, D>::Pointer&); \
  template itk::Image<float, D>::RegionType ResampledGridRegion<itk::Image<float, D>>(const itk::Image<float, D>*,    \
                                                                                      float);                          \
  template itk::Image<float, D>::Pointer ResampleImageRegion<itk::Image<float, D>>(                                    \
    const itk::Image<float, D>::Pointer&, ResamplingInterpolator, float, const itk::Image<float, D>::RegionType&);
TEVRA_FEATURE_RESAMPLING_INSTANTIATE(2)
TEVRA_FEATURE_RESAMPLING_INSTANTIATE(3)
