#pragma once

#include "ImageInfo.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "NiftiFileCheck.h"
#include "NiftiVoxelFile.h"
#include "OpenImageReader.h"

#include "FileSystem.h"
#include "ImageToolkitReason.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <vector>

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

// The checked header of a file to be read as TImage. Throws ImageReadError
// for a DICOM file or folder and for a file whose dimension does not fit, and
// the exceptions of orvel::ImageInfo.
template <class TImage>
std::unique_ptr<orvel::ImageInfo> FittingHeader(const std::string& fileName)
{
  constexpr unsigned int dimension = TImage::ImageDimension;
  if (orvel::isDir(fileName) || IsDicomFile(fileName))
  {
    throw ImageReadError(fileName, "'" + fileName +
                                     "' is a DICOM file or folder, which is read as a series (ReadImage), "
                                     "not as one image file.");
  }

  // Throws itk::ExceptionObject when no image IO can read the file.
  auto info = std::make_unique<orvel::ImageInfo>(fileName);
  const unsigned int fileDimension = info->GetImageDimensions();
  bool fits = fileDimension == dimension;
  if constexpr (dimension == 2)
  {
    // A volume of one slice reads as that slice.
    const std::vector<itk::SizeValueType> size = info->GetImageSize();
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
    throw ImageReadError(fileName, "The image '" + fileName + "' cannot be read as asked. Image Dimension mismatch. " +
                                     "Return image is expected to be '" + std::to_string(dimension) +
                                     "'D and doesn't match the image dimension read from the input file, which is '" +
                                     std::to_string(fileDimension) + "'.");
  }
  return info;
}

// ITK's read of a file whose header fits, with the image IO that read it.
// Throws ImageReadError when the file is cut or damaged, its scale takes
// voxels beyond float, or ITK's read fails.
template <class TImage>
typename itk::ImageFileReader<TImage>::Pointer ReadWithItk(const std::string& fileName, orvel::ImageInfo& info)
{
  bool read = false;
  auto reader = itk::ImageFileReader<TImage>::New();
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
    readError = ImageToolkitReason(error);
  }
  std::string problem = wholeFile.get();
  if (problem.empty() && read)
  {
    problem = ScaleOverflowProblem<TImage>(fileName, *reader->GetOutput());
  }
  if (!problem.empty())
  {
    throw ImageReadError(fileName, problem);
  }
  if (!read)
  {
    throw ImageReadError(fileName, "Exception caught while reading the image '" + fileName + "': " + readError);
  }
  return reader;
}

// Given an image's grid as stored (no voxels yet), changes it into the voxel
// order wanted and returns where each stored voxel goes.
template <class TImage>
using PlaceVoxels = std::function<VoxelPlacement(TImage& grid)>;

// A float image of a file with a fitting header that NiftiVoxelFile takes,
// read by it with the grid ITK's reader gives (size, spacing, origin,
// direction and the header's fields as metadata). place, when given, gets
// that grid (no voxels yet), may change it into the voxel order it wants
// and returns where each stored voxel goes. taken is false, and the result
// null, for a file left to ITK's reader; a taken file that is cut, damaged
// or scaled beyond float throws ImageReadError.
template <class TImage>
typename TImage::Pointer ReadNiftiDirectly(const std::string& fileName, orvel::ImageInfo& info,
                                           const PlaceVoxels<TImage>& place, bool& taken)
{
  taken = false;
  itk::ImageIOBase* io = info.GetImageIOBase();
  if (io == nullptr || io->GetPixelType() != itk::IOPixelEnum::SCALAR || io->GetNumberOfComponents() != 1)
  {
    return nullptr;
  }
  auto reader = itk::ImageFileReader<TImage>::New();
  reader->SetImageIO(io);
  reader->SetFileName(fileName);
  reader->UpdateOutputInformation();
  typename TImage::Pointer image = reader->GetOutput();
  image->DisconnectPipeline();
  const typename TImage::SizeType storedSize = image->GetLargestPossibleRegion().GetSize();
  const std::vector<std::size_t> size(storedSize.begin(), storedSize.end());
  const NiftiVoxelFile file(fileName, size);
  if (!file.Taken())
  {
    return nullptr;
  }
  taken = true;
  const VoxelPlacement placement = place ? place(*image) : VoxelPlacement::StoredOrder(size);
  image->SetRegions(image->GetLargestPossibleRegion());
  image->Allocate();
  file.ReadAsFloat(placement, image->GetBufferPointer());
  const std::string problem = ScaleOverflowProblem<TImage>(fileName, *image);
  if (!problem.empty())
  {
    throw ImageReadError(fileName, problem);
  }
  return image;
}

// ReadImage's read of a file that is no DICOM file or folder; throws
// ImageReadError on failure (see ReadWithItk). A float image that NiftiVoxelFile
// reads has its voxels placed by place (when given) and placed set; every
// other image comes from ITK's reader in the stored voxel order.
template <class TImage>
typename TImage::Pointer ReadImageFile(const std::string& fileName, const PlaceVoxels<TImage>& place, bool& placed)
{
  placed = false;
  const std::unique_ptr<orvel::ImageInfo> info = FittingHeader<TImage>(fileName);
  if constexpr (std::is_same_v<typename TImage::PixelType, float>)
  {
    bool taken = false;
    typename TImage::Pointer image = ReadNiftiDirectly<TImage>(fileName, *info, place, taken);
    if (taken)
    {
      placed = true;
      return image;
    }
  }
  auto reader = ReadWithItk<TImage>(fileName, *info);
  typename TImage::Pointer image = reader->GetOutput();
  image->DisconnectPipeline();
  return image;
}
} // namespace imageio_detail

template <class TImage>
typename itk::ImageFileReader<TImage>::Pointer OpenImageReader(const std::string& fileName, const std::string&,
                                                               const std::string&)
{
  const std::unique_ptr<orvel::ImageInfo> info = imageio_detail::FittingHeader<TImage>(fileName);
  return imageio_detail::ReadWithItk<TImage>(fileName, *info);
}
