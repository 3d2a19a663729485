#pragma once

#include "DicomDirectoryLoader.hxx"
#include "ImageReading.h"
#include "OpenImageReader.hxx"

#include "FileSystem.h"
#include "Paths.h"

#include <exception>
#include <iostream>

template <class TImage>
typename TImage::Pointer ReadImage(const std::string& fileName, const std::string&, const std::string&)
{
  if (!orvel::exists(fileName))
  {
    std::cerr << "The file name '" << fileName << "' wasn't found.\n";
    return nullptr;
  }
  try
  {
    if (!orvel::isDir(fileName) && !IsDicomFile(fileName))
    {
      bool read = false;
      auto reader = imageio_detail::OpenImageReaderWithStatus<TImage>(fileName, read);
      if (!read)
      {
        return nullptr;
      }
      typename TImage::Pointer image = reader->GetOutput();
      image->DisconnectPipeline();
      return image;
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
