#pragma once

#include <itkImage.h>

#include <array>
#include <functional>
#include <vector>

namespace segmentation_testing
{
template <class TImage>
typename TImage::Pointer
MakeImage(const std::array<itk::SizeValueType, TImage::ImageDimension>& size,
          const std::function<typename TImage::PixelType(const typename TImage::IndexType&)>& value,
          double spacing = 1.0);

template <class TImage>
std::vector<typename TImage::PixelType> Values(const typename TImage::Pointer& image);

// A ball of radius 5 (label 2) in a background (label 1) on a 24 x 24 x 14
// grid (or the disc on 40 x 40 in 2-D): two noisy images of different
// contrast, the truth, and strokes: a few lines inside the ball and in the
// background.
template <unsigned int D>
struct Phantom
{
  std::vector<typename itk::Image<float, D>::Pointer> images;
  typename itk::Image<int, D>::Pointer truth;
  typename itk::Image<int, D>::Pointer strokes;
};
template <unsigned int D>
Phantom<D> MakePhantom(unsigned int seed = 3);

// A skull-stripped T1-like head on the given grid: background exactly 0
// (label 1), an outer CSF layer and two ventricles (label 2, intensity 35),
// a folded grey-matter ribbon (label 3, 75) and white matter (label 4, 110),
// Gaussian noise of 5 and a smooth multiplicative bias of up to +-15 %.
// Strokes as a user draws them: lines of every tissue along the middle row
// and column of three axial slices, the middle (at most strokeLength voxels,
// 0 for the whole run) of every run of one tissue; the background label is
// drawn where the image is 0.
Phantom<3> MakeBrainPhantom(const std::array<itk::SizeValueType, 3>& size, unsigned int seed = 5,
                            long strokeLength = 6);
} // namespace segmentation_testing
