#pragma once

#include "ImageInfo.h"
#include "ImageReading.h"
#include "NiftiFileCheck.h"
#include "OpenImageReader.h"

#include "FileSystem.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <iostream>
#include <type_traits>

namespace imageio_detail
{
// A scale in the header can take floating-point voxels beyond the largest
// float, which the header alone cannot tell; the read voxels show it. Empty
// when no voxel came out infinite or the header scales none.
template <class TImage>
std::string ScaleOverflowProblem(const std::string& fileName, const TImage& image)
{
  using Pixel = typename TImage::PixelType;
  if constexpr (std::is_floating_point_v<Pixel>)
  {
    const std::string message = NiftiScaleOverflowMessage(fileName);
    if (!message.empty())
    {
      const Pixel* first = image.GetBufferPointer();
      const Pixel* last = first + image.GetBufferedRegion().GetNumberOfPixels();
      if (std::any_of(first, last, [](Pixel value) { return std::isinf(value); }))
      {
        return message;
      }
    }
  }
  return std::string();
}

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
  // refused rather than shown partly empty. A compressed file is checked
  // only by decompressing all of it, so the check runs beside ITK's own
  // read instead of before it, and a refused file's voxels are dropped.
  std::future<std::string> wholeFile =
    std::async(std::launch::async, [fileName] { return NiftiFileProblem(fileName); });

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
  std::string problem = wholeFile.get();
  if (problem.empty() && read)
  {
    problem = ScaleOverflowProblem<TImage>(fileName, *reader->GetOutput());
  }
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
