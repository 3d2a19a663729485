#pragma once

#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "WrittenImageFiles.h"

#include "DicomStoredScale.h"

#include "FileSystem.h"
#include "Paths.h"

#include <itkCastImageFilter.h>
#include <itkIOCommon.h>
#include <itkImageFileWriter.h>
#include <itkImageIOBase.h>
#include <itkObjectFactoryBase.h>
#include <itkMetaDataObject.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <type_traits>

#include <unistd.h>

namespace imageio_detail
{
// The image IO that ITK's writer chooses for the name (the first registered
// one that writes it; it looks at the name only); null when there is none.
inline itk::ImageIOBase::Pointer ImageWriterFor(const std::string& fileName)
{
  for (const auto& object : itk::ObjectFactoryBase::CreateAllInstance("itkImageIOBase"))
  {
    auto* io = dynamic_cast<itk::ImageIOBase*>(object.GetPointer());
    if (io != nullptr && io->CanWriteFile(fileName.c_str()))
    {
      return io;
    }
  }
  return nullptr;
}

// True when one of the registered image IOs writes files of this name.
inline bool HasImageWriterFor(const std::string& fileName)
{
  return ImageWriterFor(fileName).IsNotNull();
}

// Words for a voxel type in a message ("16-bit signed integer").
template <typename TPixel>
std::string VoxelTypeWords()
{
  if constexpr (std::is_floating_point_v<TPixel>)
  {
    return std::to_string(8 * sizeof(TPixel)) + "-bit floating-point";
  }
  else
  {
    return std::to_string(8 * sizeof(TPixel)) + (std::is_signed_v<TPixel> ? "-bit signed" : "-bit unsigned") +
           " integer";
  }
}

// The image as real numbers with the rescale intercept and slope that hold its
// values in unsigned 16-bit stored values (DicomStoredScale), for ITK's DICOM
// writer: it stores only unsigned 8- and 16-bit voxels in a volume's file,
// and converts real voxels itself when it is given the stored format and the
// scale. Null with the reason in problem when the values cannot be held.
template <class TImage>
auto DicomRealImage(const TImage* image, std::string& problem)
{
  using Pixel = typename TImage::PixelType;
  using Real = std::conditional_t<std::is_same_v<Pixel, float>, float, double>;
  using RealImage = itk::Image<Real, TImage::ImageDimension>;
  auto cast = itk::CastImageFilter<TImage, RealImage>::New();
  cast->SetInput(image);
  cast->Update();
  typename RealImage::Pointer real = cast->GetOutput();
  const Real* voxel = real->GetBufferPointer();
  const std::size_t voxels = real->GetLargestPossibleRegion().GetNumberOfPixels();
  double minimum = std::numeric_limits<double>::infinity();
  double maximum = -minimum;
  bool allWhole = true;
  bool allFinite = true;
  for (std::size_t i = 0; i < voxels; ++i)
  {
    const double value = voxel[i];
    if (!std::isfinite(value))
    {
      allFinite = false;
      break;
    }
    minimum = std::min(minimum, value);
    maximum = std::max(maximum, value);
    allWhole = allWhole && value == std::floor(value);
  }
  const DicomStoredScale scale = ChooseDicomStoredScale(minimum, maximum, allWhole, allFinite, VoxelTypeWords<Pixel>());
  if (!scale.problem.empty())
  {
    problem = scale.problem;
    return typename RealImage::Pointer();
  }
  auto& dictionary = real->GetMetaDataDictionary();
  const auto put = [&](const char* key, const std::string& value)
  { itk::EncapsulateMetaData<std::string>(dictionary, key, value); };
  put("0028|0100", "16");
  put("0028|0101", "16");
  put("0028|0102", "15");
  put("0028|0103", "0");
  put("0028|1052", scale.interceptText);
  put("0028|1053", scale.slopeText);
  return real;
}

// Why the image could not be written to fileName; empty when it was. As
// WriteImageFile writes, with the header codes set in the written NIfTI header
// before it is moved into place when codes are given, and a ".nii.gz" target
// compressed at the zlib level given (-1: as ITK's writer compresses).
// refused, when given, is set true when the format cannot hold the image's
// values and nothing was written (ImageWriteError::Refused).
template <class TImage>
std::string ImageWriteProblem(const itk::SmartPointer<TImage>& image, const std::string& fileName,
                              const NiftiHeaderCodes* codes, int compressionLevel = -1, bool* refused = nullptr)
{
  if (image.IsNull())
  {
    return "there is no image to write.";
  }
  try
  {
    // Checked first: for such a name ITK's writer answers with a list of its
    // own classes, which tells a user nothing.
    if (!HasImageWriterFor(fileName))
    {
      return "no image format is written under the name '" + std::filesystem::path(fileName).filename().string() +
             "' (a NIfTI image ends in \".nii.gz\" or \".nii\").";
    }
    const std::string folder = orvel::getFilenamePath(fileName, false);
    if (!folder.empty() && !orvel::isDir(folder))
    {
      // Only the last level; a missing parent makes the write below fail.
      orvel::createDir(folder);
    }

    // The writer gets the image as the output of a pipeline of its own, so a
    // write never updates the pipeline that produced the image.
    auto cast = itk::CastImageFilter<TImage, TImage>::New();
    cast->SetInput(image);
    cast->Update();

    // Some of ITK's writers (NIfTI among them) only print a message when they
    // cannot open the output and return as if they had written, so the folder
    // and the file are checked here.
    const std::string target = folder.empty() ? std::string(".") : folder;
    if (orvel::isDir(fileName))
    {
      return "a folder of that name is in its place.";
    }
    if (!orvel::isDir(target) || ::access(target.c_str(), W_OK | X_OK) != 0 ||
        (orvel::exists(fileName) && ::access(fileName.c_str(), W_OK) != 0))
    {
      return "the file cannot be created or replaced in '" + target + "'.";
    }

    // Written under the same name into a private folder beside the target,
    // checked, then renamed over it: a write cut short (a full disk) leaves
    // any earlier file as it was.
    imageio_detail::StagedImageFiles staged(fileName);
    if (!staged.IsReady())
    {
      return "no temporary folder can be made in '" + target + "'.";
    }
    // The image's file note (what the file holds) becomes a NIfTI header's
    // description; ITK's writer leaves that empty.
    NiftiHeaderCodes noted = codes != nullptr ? *codes : NiftiHeaderCodes{};
    std::string note;
    if (itk::ExposeMetaData<std::string>(image->GetMetaDataDictionary(), itk::ITK_FileNotes, note) && !note.empty())
    {
      noted.hasDescription = true;
      noted.description = note;
      codes = &noted;
    }
    auto writer = itk::ImageFileWriter<TImage>::New();
    writer->SetInput(cast->GetOutput());
    const bool settingCodes =
      codes != nullptr && (codes->hasTransformCodes || codes->hasIntent || codes->hasDescription);
    // With codes or a level of its own, a compressed target is written plain
    // and compressed here once.
    const bool compressingHere = compressionLevel >= 0;
    const std::string writerFile = staged.WriterFileName(settingCodes || compressingHere);
    const itk::ImageIOBase::Pointer io = ImageWriterFor(writerFile);
    if (io && std::string(io->GetNameOfClass()) == "GDCMImageIO")
    {
      // GDCM's file stream ends the process when it fails part-way (a full
      // disk): a DICOM file is made in memory and then written whole.
      using Pixel = typename TImage::PixelType;
      std::string unwritten;
      if constexpr (std::is_same_v<Pixel, unsigned char> || std::is_same_v<Pixel, unsigned short>)
      {
        unwritten = WriteThroughMemory(writerFile,
                                       [&](const std::string& memory)
                                       {
                                         writer->SetImageIO(io);
                                         writer->SetFileName(memory);
                                         writer->Write();
                                       });
      }
      else
      {
        // Other voxels are held as 16-bit values with a rescale slope and
        // intercept, or refused before anything is written.
        std::string refusal;
        const auto real = DicomRealImage<TImage>(cast->GetOutput(), refusal);
        if (!real)
        {
          if (refused != nullptr)
          {
            *refused = true;
          }
          return refusal;
        }
        using RealImage = typename std::remove_reference_t<decltype(*real)>;
        auto realWriter = itk::ImageFileWriter<RealImage>::New();
        realWriter->SetInput(real);
        unwritten = WriteThroughMemory(writerFile,
                                       [&](const std::string& memory)
                                       {
                                         realWriter->SetImageIO(io);
                                         realWriter->SetFileName(memory);
                                         realWriter->Write();
                                       });
      }
      if (!unwritten.empty())
      {
        return unwritten;
      }
    }
    else
    {
      writer->SetFileName(writerFile);
      writer->Write();
    }
    const std::uint64_t voxelBytes = static_cast<std::uint64_t>(sizeof(typename TImage::PixelType)) *
                                     cast->GetOutput()->GetLargestPossibleRegion().GetNumberOfPixels();
    // The writer's copy goes before the file is compressed and checked.
    writer = nullptr;
    cast = nullptr;
    // The codes are set (and a compressed target compressed) first; the check
    // then reads the file that will be moved into place.
    std::string problem = settingCodes      ? staged.SetHeaderCodes(*codes, compressionLevel)
                          : compressingHere ? staged.CompressWritten(compressionLevel)
                                            : std::string();
    if (problem.empty())
    {
      problem = staged.Problem(voxelBytes);
    }
    if (!problem.empty())
    {
      return problem;
    }
    if (!staged.MoveIntoPlace())
    {
      return "the written file cannot be moved into place.";
    }
  }
  catch (const std::exception& error)
  {
    return error.what();
  }
  return std::string();
}

// The message every writer prints when a file was not written.
inline void PrintImageWriteProblem(const std::string& fileName, const std::string& problem)
{
  std::cerr << "Error occurred while trying to write the image '" << fileName << "': " << problem << "\n";
}

// ImageWriteProblem, printed: true when the file was written.
template <class TImage>
bool WriteImageFileWithCodes(const itk::SmartPointer<TImage>& image, const std::string& fileName,
                             const NiftiHeaderCodes* codes, int compressionLevel = -1)
{
  const std::string problem = ImageWriteProblem<TImage>(image, fileName, codes, compressionLevel);
  if (!problem.empty())
  {
    PrintImageWriteProblem(fileName, problem);
  }
  return problem.empty();
}

// ImageWriteProblem, printed and thrown as ImageWriteError.
template <class TImage>
void WriteImageFileWithCodesOrThrow(const itk::SmartPointer<TImage>& image, const std::string& fileName,
                                    const NiftiHeaderCodes* codes, int compressionLevel = -1)
{
  bool refused = false;
  const std::string problem = ImageWriteProblem<TImage>(image, fileName, codes, compressionLevel, &refused);
  if (!problem.empty())
  {
    PrintImageWriteProblem(fileName, problem);
    throw ImageWriteError(fileName, problem, refused);
  }
}
} // namespace imageio_detail

template <class TImage>
bool WriteImageFile(const itk::SmartPointer<TImage>& image, const std::string& fileName)
{
  return imageio_detail::WriteImageFileWithCodes<TImage>(image, fileName, nullptr);
}

template <class TImage>
void WriteImageFileOrThrow(const itk::SmartPointer<TImage>& image, const std::string& fileName)
{
  imageio_detail::WriteImageFileWithCodesOrThrow<TImage>(image, fileName, nullptr);
}

template <class TImage>
bool WriteImageFileAtCompressionLevel(const itk::SmartPointer<TImage>& image, const std::string& fileName,
                                      int compressionLevel)
{
  return imageio_detail::WriteImageFileWithCodes<TImage>(image, fileName, nullptr, std::clamp(compressionLevel, 0, 9));
}

template <class TImage>
void WriteImageFileAtCompressionLevelOrThrow(const itk::SmartPointer<TImage>& image, const std::string& fileName,
                                             int compressionLevel)
{
  imageio_detail::WriteImageFileWithCodesOrThrow<TImage>(image, fileName, nullptr, std::clamp(compressionLevel, 0, 9));
}
