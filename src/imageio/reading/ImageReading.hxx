#pragma once

#include "DicomDirectoryLoader.hxx"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "OpenImageReader.hxx"

#include "DicomFileCheck.h"
#include "FileSystem.h"
#include "ImageToolkitReason.h"
#include "Paths.h"

#include <exception>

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
    throw ImageReadError(fileName, "The file name '" + fileName + "' wasn't found.");
  }
  try
  {
    if (!orvel::isDir(fileName) && !IsDicomFile(fileName))
    {
      // A file that presents itself as DICOM but is damaged (or was not
      // checked in time) is refused with the screening's reason, not with
      // the words of an image IO that cannot read it.
      std::string reason;
      switch (orvel::screenDicomFile(fileName, &reason))
      {
        case orvel::DicomFileShape::Damaged:
          throw ImageReadError(fileName,
                               "The DICOM file '" + fileName + "' is damaged and cannot be read: " + reason + ".");
        case orvel::DicomFileShape::Unfinished:
          throw ImageReadError(fileName, "The DICOM file '" + fileName + "' could not be checked in time: " + reason +
                                           ". It is checked again when it is read again.");
        default:
          return ReadImageFile<TImage>(fileName, place, placed);
      }
    }

    // A folder stands for its first series; a file for the series that holds it.
    const bool isFile = orvel::isFile(fileName);
    const std::string folder = isFile ? orvel::getFilenamePath(fileName, true) : fileName;
    DicomDirectoryLoader<TImage> loader(folder, isFile ? fileName : std::string());
    loader.Load();
    return loader.Result();
  }
  catch (const ImageReadError&)
  {
    throw;
  }
  catch (const itk::ExceptionObject& error)
  {
    // No image IO for the file, a failed conversion: ITK's own words, after
    // the file they are about.
    throw ImageReadError(fileName,
                         "Exception caught while reading the image '" + fileName + "': " + ImageToolkitReason(error));
  }
  catch (const std::exception& error)
  {
    // The toolkit's checks (a damaged NIfTI header, an unreadable path)
    // name the file and what is wrong already.
    throw ImageReadError(fileName, error.what());
  }
}
} // namespace imageio_detail

template <class TImage>
typename TImage::Pointer ReadImage(const std::string& fileName, const std::string&, const std::string&)
{
  bool placed = false;
  return imageio_detail::ReadImagePlaced<TImage>(fileName, {}, placed);
}
