#pragma once

#include "ImageCreation.h"

#include "Text.h"

#include <itkImageRegionIterator.h>

#include <charconv>
#include <cmath>
#include <iostream>
#include <vector>

namespace imageio_detail
{
// Reads a whole entry as a finite decimal number (blanks around it allowed).
bool ParseValueEntry(const std::string& entry, double& value);
} // namespace imageio_detail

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
  image->Allocate();
  image->FillBuffer(static_cast<typename TImage::PixelType>(value));
  return image;
}

template <class TImage>
typename TImage::Pointer ReplaceImageValues(const itk::SmartPointer<TImage>& image, const std::string& oldValues,
                                            const std::string& newValues)
{
  const std::vector<std::string> oldEntries = orvel::stringSplit(oldValues, "x");
  const std::vector<std::string> newEntries = orvel::stringSplit(newValues, "x");
  if (oldEntries.size() != newEntries.size())
  {
    std::cerr << "Change values needs the old and new values to be of same size, for example '-cv 1x2,2x3.\n";
    return nullptr;
  }
  std::vector<double> from(oldEntries.size());
  std::vector<double> to(newEntries.size());
  for (std::size_t i = 0; i < oldEntries.size(); ++i)
  {
    for (const auto& [entry, value] : { std::pair<const std::string&, double&>(oldEntries[i], from[i]),
                                        std::pair<const std::string&, double&>(newEntries[i], to[i]) })
    {
      if (!imageio_detail::ParseValueEntry(entry, value))
      {
        std::cerr << "Change values needs numbers for the old and new values, for example '-cv 1x2,2x3'; '" << entry
                  << "' is not a number.\n";
        return nullptr;
      }
    }
  }
  return ReplaceImageValues<TImage>(image, LabelValueChanges{ from, to });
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

  image->DisconnectPipeline();
  itk::ImageRegionIterator<TImage> it(image, image->GetBufferedRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    // Each voxel is matched on its original value only, so a value written by
    // one pair is never changed again by a later pair.
    const double original = static_cast<double>(it.Get());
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
