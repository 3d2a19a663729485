#pragma once

#include "FeatureThreads.h"

#include "itkImage.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

// Copies of a part of an image made by reading its buffer only. An ITK
// filter run on a shared image writes that image's requested region, so
// several threads cutting windows out of one image through filters race on
// it; these copies leave the source untouched and may run on any number of
// threads at once.

// The region of the image as an image of its own: same spacing, origin and
// direction, indices those of the whole image. The region must lie inside
// the image's buffer.
template <class TImage>
typename TImage::Pointer CopyImageRegion(const TImage* image, const typename TImage::RegionType& region)
{
  const auto buffered = image->GetBufferedRegion();
  if (!buffered.IsInside(region))
  {
    throw std::out_of_range("The window to copy does not lie inside the image.");
  }
  auto copy = TImage::New();
  copy->SetRegions(region);
  copy->SetSpacing(image->GetSpacing());
  copy->SetOrigin(image->GetOrigin());
  copy->SetDirection(image->GetDirection());
  copy->Allocate();
  constexpr unsigned int D = TImage::ImageDimension;
  const auto size = region.GetSize();
  const std::size_t rowLength = size[0];
  const std::size_t rows = region.GetNumberOfPixels() / std::max<std::size_t>(1, rowLength);
  const typename TImage::PixelType* source = image->GetBufferPointer();
  typename TImage::PixelType* target = copy->GetBufferPointer();
  // Row by row (on several threads for a large region): the source offset
  // of each row from the region's start.
  ForEachItem(rows, region.GetNumberOfPixels(),
              [&](std::size_t row)
              {
                std::size_t offset = static_cast<std::size_t>(region.GetIndex()[0] - buffered.GetIndex()[0]);
                std::size_t stride = buffered.GetSize()[0];
                std::size_t rest = row;
                for (unsigned int a = 1; a < D; ++a)
                {
                  const std::size_t at = rest % size[a];
                  rest /= size[a];
                  offset += (at + static_cast<std::size_t>(region.GetIndex()[a] - buffered.GetIndex()[a])) * stride;
                  stride *= buffered.GetSize()[a];
                }
                std::memcpy(target + row * rowLength, source + offset, rowLength * sizeof(*source));
              });
  return copy;
}

// The plane of a 3-D image through the given index, normal to the axis
// (0: x, 1: y, 2: z), limited to the window of the given start and size on
// the two other axes, as a 2-D image: its axes are the volume's remaining
// axes in order (x, y for a z plane; x, z for a y plane; y, z for an x
// plane), its indices and spacing theirs, its direction the identity. Only
// the volume's buffer is read.
inline itk::Image<float, 2>::Pointer CopyImagePlane(const itk::Image<float, 3>* volume, unsigned int normalAxis,
                                                    const itk::Image<float, 3>::RegionType& window)
{
  using Plane = itk::Image<float, 2>;
  const auto buffered = volume->GetBufferedRegion();
  if (normalAxis > 2 || window.GetSize()[normalAxis] != 1 || !buffered.IsInside(window))
  {
    throw std::out_of_range("The plane to copy does not lie inside the image.");
  }
  const unsigned int first = normalAxis == 0 ? 1 : 0;
  const unsigned int second = normalAxis == 2 ? 1 : 2;
  Plane::IndexType start;
  start[0] = window.GetIndex()[first];
  start[1] = window.GetIndex()[second];
  Plane::SizeType size;
  size[0] = window.GetSize()[first];
  size[1] = window.GetSize()[second];
  auto plane = Plane::New();
  plane->SetRegions(Plane::RegionType(start, size));
  Plane::SpacingType spacing;
  spacing[0] = volume->GetSpacing()[first];
  spacing[1] = volume->GetSpacing()[second];
  plane->SetSpacing(spacing);
  plane->Allocate();
  const float* source = volume->GetBufferPointer();
  float* target = plane->GetBufferPointer();
  const std::size_t strides[3] = { 1, buffered.GetSize()[0], buffered.GetSize()[0] * buffered.GetSize()[1] };
  std::size_t base = 0;
  for (unsigned int a = 0; a < 3; ++a)
  {
    base += static_cast<std::size_t>(window.GetIndex()[a] - buffered.GetIndex()[a]) * strides[a];
  }
  for (std::size_t v = 0; v < size[1]; ++v)
  {
    for (std::size_t u = 0; u < size[0]; ++u)
    {
      target[v * size[0] + u] = source[base + u * strides[first] + v * strides[second]];
    }
  }
  return plane;
}
