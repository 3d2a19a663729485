#pragma once

#include "ImageToolkitReason.h"

#include <itkExtractImageFilter.h>
#include <itkImage.h>

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

// Cuts an N-dimensional image into the (N-1)-dimensional images that lie along
// one axis, in index order: a perfusion series (time on axis 3) becomes its
// volumes, one per time point. Every image is a fresh copy with its own
// buffer, so callers may overwrite what they receive.
//
// directionToIdentity false keeps the input direction's sub-matrix of the
// remaining axes; true gives each image the identity direction. A failed
// extraction is written on the error stream ("Extracting failed: " and the
// toolkit's description) and thrown as std::runtime_error naming the axis, the
// index and the reason (a direction whose remaining axes are degenerate, say):
// no image without pixels is handed on.
template <class TInputImage, class TOutputImage>
std::vector<typename TOutputImage::Pointer> ExtractImagesAlongAxis(const typename TInputImage::Pointer& image,
                                                                   unsigned int axis, bool directionToIdentity)
{
  std::vector<typename TOutputImage::Pointer> result;
  if (image.IsNull())
  {
    return result;
  }
  const auto largest = image->GetLargestPossibleRegion();
  const auto count = largest.GetSize()[axis];
  result.resize(count);
  if (count == 0)
  {
    return result;
  }
  typename TInputImage::SizeType size = largest.GetSize();
  size[axis] = 0;
  typename TInputImage::IndexType start;
  start.Fill(0);
  for (itk::SizeValueType i = 0; i < count; ++i)
  {
    start[axis] = static_cast<itk::IndexValueType>(i);
    typename TInputImage::RegionType region(start, size);
    auto filter = itk::ExtractImageFilter<TInputImage, TOutputImage>::New();
    filter->SetExtractionRegion(region);
    filter->SetInput(image);
    if (directionToIdentity)
    {
      filter->SetDirectionCollapseToIdentity();
    }
    else
    {
      filter->SetDirectionCollapseToSubmatrix();
    }
    try
    {
      filter->Update();
    }
    catch (const itk::ExceptionObject& error)
    {
      std::cerr << "Extracting failed: " << error.GetDescription() << "\n";
      throw std::runtime_error("Image " + std::to_string(i) + " along axis " + std::to_string(axis) +
                               " could not be cut out: the image toolkit stopped with \"" +
                               ImageToolkitReason(error) + "\"");
    }
    result[i] = filter->GetOutput();
    result[i]->DisconnectPipeline();
  }
  return result;
}

// The perfusion form: the volumes of a float series along time.
inline std::vector<itk::Image<float, 3>::Pointer> ExtractVolumesAlongTime(const itk::Image<float, 4>::Pointer& series)
{
  return ExtractImagesAlongAxis<itk::Image<float, 4>, itk::Image<float, 3>>(series, 3, false);
}
