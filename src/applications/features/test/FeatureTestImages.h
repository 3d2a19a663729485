#pragma once

#include "FeatureOffsets.h"

#include "itkImage.h"
#include "itkImageRegionIteratorWithIndex.h"

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

// Small in-memory images and offset lists for the feature tests.
namespace feature_test
{
using Image2D = itk::Image<float, 2>;
using Image3D = itk::Image<float, 3>;

// An image of the given size whose pixels are listed with x fastest, then y,
// then z (the way the rows of a table read: values[y * sx + x]).
template <class TImage>
typename TImage::Pointer MakeImage(const std::vector<unsigned int>& size, const std::vector<float>& values,
                                   const std::vector<double>& spacing = {})
{
  constexpr unsigned int D = TImage::ImageDimension;
  auto image = TImage::New();
  typename TImage::SizeType imageSize;
  typename TImage::IndexType start;
  start.Fill(0);
  for (unsigned int i = 0; i < D; ++i)
  {
    imageSize[i] = size[i];
  }
  image->SetRegions(typename TImage::RegionType(start, imageSize));
  if (!spacing.empty())
  {
    typename TImage::SpacingType imageSpacing;
    for (unsigned int i = 0; i < D; ++i)
    {
      imageSpacing[i] = spacing[i];
    }
    image->SetSpacing(imageSpacing);
  }
  image->Allocate();
  image->FillBuffer(0);
  std::size_t position = 0;
  itk::ImageRegionIteratorWithIndex<TImage> it(image, image->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd() && position < values.size(); ++it, ++position)
  {
    it.Set(values[position]);
  }
  return image;
}

// An image whose pixel at each index is the function's value there.
template <class TImage>
typename TImage::Pointer MakeImageFrom(const std::vector<unsigned int>& size,
                                       const std::function<float(const typename TImage::IndexType&)>& value,
                                       const std::vector<double>& spacing = {})
{
  auto image = MakeImage<TImage>(size, {}, spacing);
  itk::ImageRegionIteratorWithIndex<TImage> it(image, image->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    it.Set(value(it.GetIndex()));
  }
  return image;
}

// An image of ones everywhere: a mask that covers the whole image.
template <class TImage>
typename TImage::Pointer MakeOnes(const std::vector<unsigned int>& size)
{
  return MakeImageFrom<TImage>(size, [](const typename TImage::IndexType&) { return 1.0f; });
}

// Offsets (x, y) for the 2D texture matrices, in the given order.
inline OffsetVectorPointer<2> Offsets2D(std::initializer_list<std::pair<long, long>> list)
{
  auto offsets = OffsetVector<2>::New();
  for (const auto& [x, y] : list)
  {
    itk::Offset<2> offset;
    offset[0] = x;
    offset[1] = y;
    offsets->push_back(offset);
  }
  return offsets;
}

template <class TImage>
typename TImage::IndexType Index(std::initializer_list<long> components)
{
  typename TImage::IndexType index;
  unsigned int i = 0;
  for (const long component : components)
  {
    index[i++] = component;
  }
  return index;
}
} // namespace feature_test
