#include "DicomSeriesWriter.h"

#include "FileSystem.h"
#include "NumberText.h"
#include "Paths.h"
#include "WrittenImageFiles.h"

#include <gdcmUIDGenerator.h>
#include <itkClampImageFilter.h>
#include <itkFlipImageFilter.h>
#include <itkGDCMImageIO.h>
#include <itkImageSeriesWriter.h>
#include <itkMetaDataObject.h>
#include <itkNumericSeriesFileNames.h>
#include <vnl/algo/vnl_determinant.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include <sys/resource.h>
#include <sys/statvfs.h>

namespace
{
// Why the folder cannot take the slices, checked before the first byte: the
// DICOM library ends the process (an assertion) when its stream fails part-way
// through a slice, so a full disk or a file-size limit must be seen first.
// Each slice takes its voxels and at most a few kilobytes of header.
std::string SpaceProblem(const std::string& folder, std::uint64_t sliceVoxelBytes, std::uint64_t slices)
{
  const std::uint64_t sliceBytes = sliceVoxelBytes + 16 * 1024;
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && sliceBytes > limit.rlim_cur)
  {
    return "files are limited to " + std::to_string(limit.rlim_cur) + " bytes here, and each slice needs about " +
           std::to_string(sliceBytes) + ".";
  }
  struct statvfs disk{};
  if (::statvfs(folder.c_str(), &disk) == 0)
  {
    const std::uint64_t free = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    const std::uint64_t needed = sliceBytes * slices;
    if (free < needed)
    {
      const auto megabytes = [](std::uint64_t bytes) { return std::to_string((bytes + 999999) / 1000000); };
      return "the disk of the folder '" + folder + "' has " + megabytes(free) + " MB free, and the series needs about " +
             megabytes(needed) + " MB (a full disk).";
    }
  }
  return std::string();
}

// A decimal string of a header element: at most 16 characters, in the C
// notation whatever the locale.
std::string Decimal(double value)
{
  return NumberText::Significant(value, 10);
}
} // namespace

std::vector<std::string> WriteShortDicomSeries(const itk::Image<float, 3>::Pointer& image, const std::string& folder,
                                               const std::string& prefix)
{
  using Short3 = itk::Image<short, 3>;
  using Short2 = itk::Image<short, 2>;
  if (!image || image->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
  {
    throw std::runtime_error("there is no image to write.");
  }
  if (!orvel::isDir(folder))
  {
    throw std::runtime_error("the folder '" + folder + "' does not exist.");
  }
  std::string base = folder;
  if (base.back() != '/')
  {
    base += '/';
  }
  const std::string cutShort = "the write did not complete (a full disk?): no slice of it was put into the folder '" +
                               folder + "'.";
  try
  {
    auto clamp = itk::ClampImageFilter<itk::Image<float, 3>, Short3>::New();
    clamp->SetInput(image);
    clamp->Update();
    Short3::Pointer shorts = clamp->GetOutput();
    // A DICOM series runs its slices along the cross product of the row and
    // column directions. A left-handed grid (a third axis against that
    // product, as in an LPS- or RAS-stored file) is written with its slices
    // in reverse order: the same voxels at the same physical points, on the
    // right-handed grid that the series can hold.
    if (vnl_determinant(shorts->GetDirection().GetVnlMatrix()) < 0)
    {
      auto flip = itk::FlipImageFilter<Short3>::New();
      flip->SetInput(shorts);
      itk::FlipImageFilter<Short3>::FlipAxesArrayType axes;
      axes[0] = false;
      axes[1] = false;
      axes[2] = true;
      flip->SetFlipAxes(axes);
      flip->FlipAboutOriginOff();
      flip->Update();
      shorts = flip->GetOutput();
    }

    const auto region = shorts->GetLargestPossibleRegion();
    auto names = itk::NumericSeriesFileNames::New();
    names->SetSeriesFormat(base + prefix + "_%04d.dcm");
    names->SetStartIndex(1);
    names->SetEndIndex(static_cast<itk::SizeValueType>(region.GetSize()[2]));
    names->SetIncrementIndex(1);
    const std::vector<std::string> files = names->GetFileNames();
    const std::string space =
      SpaceProblem(folder, 2ull * region.GetSize()[0] * region.GetSize()[1], region.GetSize()[2]);
    if (!space.empty())
    {
      throw std::runtime_error("the series was not written: " + space);
    }
    // The slices are written into a private folder beside them and moved in
    // once every one is whole: a write cut short leaves no part of a series
    // beside the files that were there.
    imageio_detail::StagedImageFiles staged(files.front());
    if (!staged.IsReady())
    {
      throw std::runtime_error("no file can be made in the folder '" + folder + "'.");
    }
    const std::string stagedFolder = orvel::getFilenamePath(staged.StagedFileName(), false);
    std::vector<std::string> stagedFiles;
    for (const std::string& file : files)
    {
      stagedFiles.push_back(stagedFolder + "/" + std::filesystem::path(file).filename().string());
    }

    // Every slice gets its own header: the series' UIDs, its own instance
    // UID and number, its position (the physical point of its first voxel),
    // the volume's row and column directions, and the voxel spacing. The
    // header elements are written as given (the IO keeps our UIDs).
    const auto spacing = shorts->GetSpacing();
    const auto direction = shorts->GetDirection();
    gdcm::UIDGenerator uids;
    const std::string study = uids.Generate();
    const std::string series = uids.Generate();
    const std::string frame = uids.Generate();
    const std::string orientation = Decimal(direction[0][0]) + "\\" + Decimal(direction[1][0]) + "\\" +
                                    Decimal(direction[2][0]) + "\\" + Decimal(direction[0][1]) + "\\" +
                                    Decimal(direction[1][1]) + "\\" + Decimal(direction[2][1]);
    std::vector<itk::MetaDataDictionary> headers(region.GetSize()[2]);
    itk::ImageSeriesWriter<Short3, Short2>::DictionaryArrayType headerPointers;
    for (std::size_t slice = 0; slice < headers.size(); ++slice)
    {
      itk::MetaDataDictionary& header = headers[slice];
      Short3::IndexType first = region.GetIndex();
      first[2] += static_cast<itk::IndexValueType>(slice);
      Short3::PointType position;
      shorts->TransformIndexToPhysicalPoint(first, position);
      const auto put = [&header](const char* tag, const std::string& value)
      { itk::EncapsulateMetaData<std::string>(header, tag, value); };
      // CT image storage: readers take the slice geometry of its files (they
      // do not for secondary captures).
      put("0008|0016", "1.2.840.10008.5.1.4.1.1.2");
      put("0008|0018", uids.Generate());
      put("0008|0060", "OT");
      put("0008|103e", prefix);
      put("0020|000d", study);
      put("0020|000e", series);
      put("0020|0052", frame);
      put("0020|0011", "1");
      put("0020|0013", std::to_string(slice + 1));
      put("0020|0032", Decimal(position[0]) + "\\" + Decimal(position[1]) + "\\" + Decimal(position[2]));
      put("0020|0037", orientation);
      put("0028|0030", Decimal(spacing[1]) + "\\" + Decimal(spacing[0])); // rows, then columns
      put("0018|0050", Decimal(spacing[2]));
      put("0018|0088", Decimal(spacing[2]));
      put("0028|0004", "MONOCHROME2");
      headerPointers.push_back(&header);
    }
    auto io = itk::GDCMImageIO::New();
    io->KeepOriginalUIDOn();

    auto writer = itk::ImageSeriesWriter<Short3, Short2>::New();
    writer->SetInput(shorts);
    writer->SetImageIO(io);
    writer->SetFileNames(stagedFiles);
    writer->SetMetaDataDictionaryArray(&headerPointers);
    writer->Update();
    // Each slice holds at least its 16-bit voxels.
    const std::int64_t sliceBytes = static_cast<std::int64_t>(2 * region.GetSize()[0] * region.GetSize()[1]);
    for (const std::string& file : stagedFiles)
    {
      if (!orvel::isFile(file) || orvel::getFileSize(file) < sliceBytes)
      {
        throw std::runtime_error(cutShort);
      }
    }
    if (!staged.MoveIntoPlace())
    {
      throw std::runtime_error("the written slices cannot be moved into the folder '" + folder + "'.");
    }
    return files;
  }
  catch (const itk::ExceptionObject&)
  {
    // The writer's own text names its classes and source lines.
    throw std::runtime_error(cutShort);
  }
}
