#pragma once

#include "DicomDirectoryLoader.hxx"
#include "ImageReading.h"
#include "OpenImageReader.hxx"

#include "FileSystem.h"
#include "Paths.h"

#include <exception>
#include <iostream>

namespace imageio_detail
{
// ReadImage, with the voxels of a file read directly placed by place (see
// ReadImageFile); placed says whether they were.
template <class TImage>
typename TImage::Pointer ReadImagePlaced(const std::string& fileName, const PlaceVoxels<TImage>& place, bool& placed)
{
  placed = false;
  if (!orvel::exists(fileName))
  {
    std::cerr << "The file name '" << fileName << "' wasn't found.\n";
    return nullptr;
  }
  try
  {
    if (!orvel::isDir(fileName) && !IsDicomFile(fileName))
    {
      return ReadImageFile<TImage>(fileName, place, placed);
    }

    // A folder stands for its first series; a file for the series that holds it.
    const bool isFile = orvel::isFile(fileName);
    const std::string folder = isFile ? orvel::getFilenamePath(fileName, true) : fileName;
    DicomDirectoryLoader<TImage> loader(folder, isFile ? fileName : std::string());
    if (!loader.Load())
    {
      return nullptr;
    }
    return loader.Result();
  }
  catch (const std::exception& error)
  {
    // No image IO for the file, a damaged header, a failed conversion: the
    // caller gets null like for every other failure.
    std::cerr << "Exception caught while reading the image '" << fileName << "': " << error.what() << "\n";
    return nullptr;
  }
}
} // namespace imageio_detail

template <class TImage>
typename TImage::Pointer ReadImage(const std::string& fileName, const std::string&, const std::string&)
{
  bool placed = false;
  return imageio_detail::ReadImagePlaced<TImage>(fileName, {}, placed);
}
