/*
 * Makes a constant image on another image's grid, and rewrites label values in one pass over an
 * image's buffered voxels.
 */
#pragma once

#include "ImageCreation.h"

#include <itkImageRegionIterator.h>

#include <vector>

template <class TImage>
typename TImage::Pointer CreateImageLike(const itk::SmartPointer<TImage>& reference, float value)
{
  if (reference.IsNull())
  {
    return nullptr;
  }
  auto image = TImage::New();
  image->SetLargestPossibleRegion(reference->GetLargestPossibleRegion());
  image->SetRequestedRegion(reference->GetRequestedRegion());
  image->SetBufferedRegion(reference->GetBufferedRegion());
  image->SetDirection(reference->GetDirection());
  image->SetOrigin(reference->GetOrigin());
  image->SetSpacing(reference->GetSpacing());
  // Allocate takes its size from the buffered region, so the regions must be set before it, and
  // FillBuffer needs the memory it provides.
  image->Allocate();
  image->FillBuffer(static_cast<typename TImage::PixelType>(value));
  return image;
}

template <class TImage>
typename TImage::Pointer ReplaceImageValues(const itk::SmartPointer<TImage>& image, const LabelValueChanges& changes)
{
  const std::vector<double>& from = changes.oldValues;
  const std::vector<double>& to = changes.newValues;
  if (image.IsNull() || from.size() != to.size())
  {
    return nullptr;
  }

  // The image is cut from the filter that produced it, so a later pipeline update cannot overwrite
  // the values changed here.
  image->DisconnectPipeline();
  itk::ImageRegionIterator<TImage> it(image, image->GetBufferedRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    // Each voxel is matched on its original value only, so a value written by
    // one pair is never changed again by a later pair.
    const double original = static_cast<double>(it.Get());
    // A voxel that equals none of the old values runs through the whole list and keeps its value;
    // with empty lists the image stays unchanged.
    for (std::size_t i = 0; i < from.size(); ++i)
    {
      if (original == from[i])
      {
        it.Set(static_cast<typename TImage::PixelType>(static_cast<float>(to[i])));
        break;
      }
    }
  }
  return image;
}
