#pragma once

#include "ImageInfo.h"
#include "ImageReading.h"
#include "NiftiFileCheck.h"
#include "OpenImageReader.h"

#include "FileSystem.h"

#include <future>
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
  // refused rather than shown partly empty. A plain file is checked by its
  // length first; a compressed one only by decompressing all of it, which
  // runs beside ITK's own decompression instead of before it, and a refused
  // file's voxels are dropped.
  std::future<std::string> wholeFile;
  const bool compressed = fileName.size() > 3 && (fileName.compare(fileName.size() - 3, 3, ".gz") == 0 ||
                                                   fileName.compare(fileName.size() - 3, 3, ".GZ") == 0);
  if (compressed)
  {
    wholeFile = std::async(std::launch::async, [fileName] { return NiftiFileProblem(fileName); });
  }
  else
  {
    const std::string problem = NiftiFileProblem(fileName);
    if (!problem.empty())
    {
      std::cerr << problem << "\n";
      return reader;
    }
  }

  std::string readError;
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
    readError = error.what();
  }
  const std::string problem = wholeFile.valid() ? wholeFile.get() : std::string();
  if (!problem.empty())
  {
    std::cerr << problem << "\n";
    read = false;
    return itk::ImageFileReader<TImage>::New();
  }
  if (!readError.empty())
  {
    std::cerr << "Exception caught while reading the image '" << fileName << "': " << readError << "\n";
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
