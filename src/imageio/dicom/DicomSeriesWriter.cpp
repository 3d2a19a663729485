#include "DicomSeriesWriter.h"

#include "FileSystem.h"
#include "NumberText.h"
#include "Paths.h"
#include "WrittenImageFiles.h"

#include "FileWriteError.h"
#include "WholeFiles.h"

#include <gdcmImageWriter.h>
#include <gdcmUIDGenerator.h>
#include <itkClampImageFilter.h>
#include <itkFlipImageFilter.h>
#include <itkNumericSeriesFileNames.h>
#include <vnl/algo/vnl_determinant.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <new>
#include <sstream>
#include <stdexcept>

#include <sys/resource.h>
#include <sys/statvfs.h>

namespace
{
// Why the folder cannot take the slices, checked before the work starts so a
// user learns at once how much is needed: a full disk or a file-size limit.
// Each slice takes its voxels and at most a few kilobytes of header. (A disk
// that fills during the write is found by each slice's own write.)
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
      // What is free rounded down, what is needed rounded up.
      return "the disk of the folder '" + folder + "' has " + std::to_string(free / 1000000) +
             " MB free, and the series needs about " + std::to_string((needed + 999999) / 1000000) +
             " MB (a full disk).";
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

// One text element of a slice's header.
struct HeaderText
{
  std::uint16_t group;
  std::uint16_t element;
  gdcm::VR::VRType vr;
  std::string value;
};

// Where a slice lies and how it is sampled.
struct SliceGeometry
{
  unsigned int columns = 0;
  unsigned int rows = 0;
  double position[3] = {};         // the physical point of the first voxel
  double directionCosines[6] = {}; // the row direction, then the column direction
  double spacing[3] = {};          // along the rows, the columns and the slices
};

// The bytes of one slice's file (implicit little-endian, as readers of every
// age take it), made by the DICOM library in memory; GDCM writes the
// position, orientation, pixel spacing and rescale elements of a CT image
// from the geometry. Throws std::runtime_error when it cannot be made.
std::string EncodedSlice(const short* voxels, const SliceGeometry& geometry, const std::vector<HeaderText>& header)
{
  gdcm::ImageWriter writer;
  gdcm::Image& image = writer.GetImage();
  image.SetNumberOfDimensions(2);
  image.SetDimension(0, geometry.columns);
  image.SetDimension(1, geometry.rows);
  image.SetPixelFormat(gdcm::PixelFormat::INT16);
  image.SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
  image.SetTransferSyntax(gdcm::TransferSyntax::ImplicitVRLittleEndian);
  // A two-dimensional image takes its position and spacing in three.
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    image.SetSpacing(axis, geometry.spacing[axis]);
    image.SetOrigin(axis, geometry.position[axis]);
  }
  image.SetDirectionCosines(geometry.directionCosines);
  image.SetIntercept(0.0);
  image.SetSlope(1.0);
  gdcm::DataElement pixels(gdcm::Tag(0x7fe0, 0x0010));
  pixels.SetVR(gdcm::VR::OW);
  pixels.SetByteValue(reinterpret_cast<const char*>(voxels),
                      static_cast<std::uint32_t>(sizeof(short) * geometry.columns * geometry.rows));
  image.SetDataElement(pixels);

  gdcm::DataSet& dataSet = writer.GetFile().GetDataSet();
  for (const HeaderText& text : header)
  {
    std::string value = text.value;
    if (value.size() % 2 != 0)
    {
      value += text.vr == gdcm::VR::UI ? '\0' : ' ';
    }
    gdcm::DataElement entry(gdcm::Tag(text.group, text.element));
    entry.SetVR(text.vr);
    entry.SetByteValue(value.data(), static_cast<std::uint32_t>(value.size()));
    dataSet.Replace(entry);
  }
  std::ostringstream bytes;
  writer.SetStream(bytes);
  if (!writer.Write() || !bytes)
  {
    throw std::runtime_error("a slice of the series could not be made.");
  }
  return bytes.str();
}
} // namespace

std::vector<std::string> WriteShortDicomSeries(const itk::Image<float, 3>::Pointer& image, const std::string& folder,
                                               const std::string& prefix)
{
  using Short3 = itk::Image<short, 3>;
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
  const std::string notMade = "the image could not be made into 16-bit slices (too little memory?): no slice of it "
                              "was put into the folder '" +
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
      // The private folder's creation was the last call made.
      const int error = errno;
      throw std::runtime_error("no file can be made in the folder '" + folder + "' (" +
                               orvel::writeFailureReason(error) + "): no slice of the series was put there.");
    }
    const std::string stagedFolder = orvel::getFilenamePath(staged.StagedFileName(), false);
    std::vector<std::string> stagedFiles;
    for (const std::string& file : files)
    {
      stagedFiles.push_back(stagedFolder + "/" + std::filesystem::path(file).filename().string());
    }

    // Every slice gets its own header: the series' UIDs, its own instance
    // UID and number, its position (the physical point of its first voxel),
    // the volume's row and column directions, and the voxel spacing.
    const auto spacing = shorts->GetSpacing();
    const auto direction = shorts->GetDirection();
    gdcm::UIDGenerator uids;
    const std::string study = uids.Generate();
    const std::string series = uids.Generate();
    const std::string frame = uids.Generate();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[16] = {}, clock[16] = {};
    std::strftime(date, sizeof(date), "%Y%m%d", &local);
    std::strftime(clock, sizeof(clock), "%H%M%S", &local);
    SliceGeometry geometry;
    for (int axis = 0; axis < 3; ++axis)
    {
      geometry.spacing[axis] = spacing[axis];
      geometry.directionCosines[axis] = direction[axis][0];
      geometry.directionCosines[3 + axis] = direction[axis][1];
    }
    geometry.columns = static_cast<unsigned int>(region.GetSize()[0]);
    geometry.rows = static_cast<unsigned int>(region.GetSize()[1]);
    // Each slice is made in memory and written as a whole file, so that a
    // disk that fills part-way fails that file's write with its reason (the
    // DICOM library's own file stream ends the process when it fails).
    const std::size_t sliceVoxels = region.GetSize()[0] * region.GetSize()[1];
    for (std::size_t slice = 0; slice < stagedFiles.size(); ++slice)
    {
      Short3::IndexType first = region.GetIndex();
      first[2] += static_cast<itk::IndexValueType>(slice);
      Short3::PointType position;
      shorts->TransformIndexToPhysicalPoint(first, position);
      for (int axis = 0; axis < 3; ++axis)
      {
        geometry.position[axis] = position[axis];
      }
      // CT image storage: readers take the slice geometry of its files (they
      // do not for secondary captures). The elements a CT image must carry
      // even when nothing is known of them are there, empty.
      const std::vector<HeaderText> header = {
        { 0x0008, 0x0016, gdcm::VR::UI, "1.2.840.10008.5.1.4.1.1.2" },
        { 0x0008, 0x0018, gdcm::VR::UI, uids.Generate() },
        { 0x0008, 0x0020, gdcm::VR::DA, date },
        { 0x0008, 0x0030, gdcm::VR::TM, clock },
        { 0x0008, 0x0050, gdcm::VR::SH, "" },
        { 0x0008, 0x0060, gdcm::VR::CS, "OT" },
        { 0x0008, 0x0090, gdcm::VR::PN, "" },
        { 0x0008, 0x103e, gdcm::VR::LO, prefix },
        { 0x0010, 0x0010, gdcm::VR::PN, "" },
        { 0x0010, 0x0020, gdcm::VR::LO, "" },
        { 0x0010, 0x0030, gdcm::VR::DA, "" },
        { 0x0010, 0x0040, gdcm::VR::CS, "" },
        { 0x0018, 0x0050, gdcm::VR::DS, Decimal(spacing[2]) },
        { 0x0018, 0x0088, gdcm::VR::DS, Decimal(spacing[2]) },
        { 0x0020, 0x000d, gdcm::VR::UI, study },
        { 0x0020, 0x000e, gdcm::VR::UI, series },
        { 0x0020, 0x0010, gdcm::VR::SH, "" },
        { 0x0020, 0x0011, gdcm::VR::IS, "1" },
        { 0x0020, 0x0013, gdcm::VR::IS, std::to_string(slice + 1) },
        { 0x0020, 0x0052, gdcm::VR::UI, frame },
        { 0x0028, 0x0004, gdcm::VR::CS, "MONOCHROME2" },
      };
      const std::string bytes = EncodedSlice(shorts->GetBufferPointer() + slice * sliceVoxels, geometry, header);
      try
      {
        orvel::writeWholeFile(stagedFiles[slice], bytes);
      }
      catch (const orvel::FileWriteError& error)
      {
        throw std::runtime_error("the series could not be written completely into the folder '" + folder + "' (" +
                                 error.reason() + "): no slice of it was put there.");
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
    // The filters' own text names their classes and source lines.
    throw std::runtime_error(notMade);
  }
  catch (const std::bad_alloc&)
  {
    throw std::runtime_error(notMade);
  }
}
