/*
 * Compares the grids of two in-memory ITK images and prints what differs. The direction matrix is
 * checked in full first, then size, origin and spacing axis by axis, and the first difference
 * above its tolerance returns false. Accepted differences are measured by
 * GeometryPercentageDifference, and the print helpers show both inputs' values when a direction or
 * origin fails.
 */
#pragma once

#include "ImageGeometryComparison.h"

#include <iostream>

namespace imageio_detail
{
// Prints one matrix row per line, so an image axis reads downwards as a column.
template <class TImage>
void PrintDirection(const TImage* image)
{
  constexpr unsigned int dimension = TImage::ImageDimension;
  for (unsigned int row = 0; row < dimension; ++row)
  {
    for (unsigned int column = 0; column < dimension; ++column)
    {
      std::cout << (column == 0 ? "" : " ") << image->GetDirection()(row, column);
    }
    std::cout << "\n";
  }
}

template <class TImage>
void PrintOrigin(const TImage* image)
{
  std::cout << "[";
  for (unsigned int axis = 0; axis < TImage::ImageDimension; ++axis)
  {
    std::cout << (axis == 0 ? "" : ", ") << image->GetOrigin()[axis];
  }
  std::cout << "]\n";
}
} // namespace imageio_detail

template <class TImage>
bool CompareImageGeometry(const itk::SmartPointer<TImage>& first, const itk::SmartPointer<TImage>& second,
                          float directionTolerance, float originTolerance, float spacingTolerance)
{
  constexpr unsigned int dimension = TImage::ImageDimension;
  // Tested before anything is dereferenced; two null images also count as not matching.
  if (first.IsNull() || second.IsNull())
  {
    return false; // the caller holds no image to compare
  }

  for (unsigned int i = 0; i < dimension; ++i)
  {
    for (unsigned int j = 0; j < dimension; ++j)
    {
      const double a = first->GetDirection()(i, j);
      const double b = second->GetDirection()(i, j);
      if (a == b)
      {
        continue;
      }
      const float p = GeometryPercentageDifference(a, b);
      // With the default tolerance of 0, a difference passes only if p is exactly 0, as for
      // doubles that round to the same float.
      if (p > directionTolerance)
      {
        std::cerr << "Direction mismatch > " << directionTolerance << "% at location '[" << i << "," << j
                  << "]' of direction matrix.\n";
        std::cout << "Direction matrix for input 1:\n";
        imageio_detail::PrintDirection(first.GetPointer());
        std::cout << "\nDirection matrix for input 2:\n";
        imageio_detail::PrintDirection(second.GetPointer());
        std::cout << "\n";
        return false;
      }
      if (p != 0)
      {
        std::cout << "Ignoring direction difference of '" << p << "%' in location '[" << i << "," << j
                  << "]' of direction matrix.\n";
      }
    }
  }

  // Sizes come from the largest possible region, the whole image, whatever part of it is buffered.
  const auto firstSize = first->GetLargestPossibleRegion().GetSize();
  const auto secondSize = second->GetLargestPossibleRegion().GetSize();
  for (unsigned int d = 0; d < dimension; ++d)
  {
    if (firstSize[d] != secondSize[d])
    {
      std::cerr << "Size mismatch at dimension '" << d << "'\n";
      return false;
    }

    if (first->GetOrigin()[d] != second->GetOrigin()[d])
    {
      const float p = GeometryPercentageDifference(first->GetOrigin()[d], second->GetOrigin()[d]);
      // With a tolerance of 0.1, origins 10 and 10.0005 give p of about 0.05 and pass, but 0 and
      // 0.0005 give 100 and fail, because one value is zero.
      if (p > originTolerance)
      {
        std::cerr << "Origin mismatch > " << p << "%' in axis '" << d << "'.\n";
        std::cout << "Origin for input 1:\n";
        imageio_detail::PrintOrigin(first.GetPointer());
        std::cout << "Origin for input 2:\n";
        imageio_detail::PrintOrigin(second.GetPointer());
        return false;
      }
      std::cout << "Ignoring origin difference of '" << p << "%' in axis '" << d << "'.\n";
    }

    if (first->GetSpacing()[d] != second->GetSpacing()[d])
    {
      // Same measure as for the origin, so the tolerance acts on 100 times the absolute difference
      // when both spacings are non-zero.
      const float p = GeometryPercentageDifference(first->GetSpacing()[d], second->GetSpacing()[d]);
      if (p > spacingTolerance)
      {
        std::cerr << "Spacing mismatch at dimension '" << d << "'\n";
        return false;
      }
      std::cout << "Ignoring spacing difference of '" << p << "%' in dimension '" << d << "'\n";
    }
  }
  return true;
}
