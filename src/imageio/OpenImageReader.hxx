#pragma once

#include "ImageInfo.h"
#include "ImageReading.h"
#include "NiftiFileCheck.h"
#include "OpenImageReader.h"

#include "FileSystem.h"

#include <iostream>

namespace imageio_detail
{
template <class TImage>
typename itk::ImageFileReader<TImage>::Pointer OpenImageReaderWithStatus(const std::string& fileName, bool& read)
{
  constexpr unsigned int dimension = TImage::ImageDimension;
  read = false;
  auto reader = itk::ImageFileReader<TImage>::New();

  if (orvel::isDir(fileName) || IsDicomFile(fileName))
  {
    std::cerr << "Trying to read DICOM file. Please use ReadImage<>.\n";
    return reader;
  }

  // Throws itk::ExceptionObject when no image IO can read the file.
  orvel::ImageInfo info(fileName);
  const unsigned int fileDimension = info.GetImageDimensions();
  bool fits = fileDimension == dimension;
  if constexpr (dimension == 2)
  {
    // A volume of one slice reads as that slice.
    const std::vector<itk::SizeValueType> size = info.GetImageSize();
    if (fileDimension >= 3)
    {
      fits = true;
      for (unsigned int d = 2; d < fileDimension; ++d)
      {
        fits = fits && size[d] == 1;
      }
    }
  }
  if (!fits)
  {
    std::cerr << "Image Dimension mismatch. Return image is expected to be '" << dimension
              << "'D and doesn't match the image dimension read from the input file, which is '" << fileDimension
              << "'.\n";
    return reader;
  }

  // ITK's NIfTI reader fills a cut file up with zeros; such a file is
  // refused rather than shown partly empty.
  const std::string problem = NiftiFileProblem(fileName);
  if (!problem.empty())
  {
    std::cerr << problem << "\n";
    return reader;
  }

  try
  {
    // The image IO that read the header reads the voxels too.
    reader->SetImageIO(info.GetImageIOBase());
    reader->SetFileName(fileName);
    reader->Update();
    read = true;
  }
  catch (const itk::ExceptionObject& error)
  {
    std::cerr << "Exception caught while reading the image '" << fileName << "': " << error.what() << "\n";
  }
  return reader;
}
} // namespace imageio_detail

template <class TImage>
typename itk::ImageFileReader<TImage>::Pointer OpenImageReader(const std::string& fileName, const std::string&,
                                                               const std::string&)
{
  bool read = false;
  return imageio_detail::OpenImageReaderWithStatus<TImage>(fileName, read);
}
