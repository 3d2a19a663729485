#include "SliceToVolume.h"

#include "ImageReading.h"
#include "NiftiHeader.h"
#include "OpenImageReader.hxx"

#include "DicomFileCheck.h"
#include "ImageInfo.h"

#include <itkGDCMImageIO.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

namespace
{
using SliceType = itk::Image<float, 2>;
using VolumeType = itk::Image<float, 3>;

[[noreturn]] void Unreadable(const std::string& fileName, const std::string& reason)
{
  throw itk::ExceptionObject(__FILE__, __LINE__, "The image '" + fileName + "' " + reason + ".", "ReadSliceAsVolume");
}

SliceType::Pointer ReadSlice(const std::string& fileName)
{
  if (IsDicomFile(fileName))
  {
    // One DICOM file, not the series holding it.
    auto reader = itk::ImageFileReader<SliceType>::New();
    reader->SetImageIO(itk::GDCMImageIO::New());
    reader->SetFileName(fileName);
    reader->Update();
    return reader->GetOutput();
  }
  // Throws ImageReadError with the reason.
  return OpenImageReader<SliceType>(fileName)->GetOutput();
}
} // namespace

itk::Image<float, 3>::Pointer ReadSliceAsVolume(const std::string& fileName)
{
  // A file the screening could not finish last time (a busy machine) is
  // tried again by every read.
  orvel::forgetUnfinishedDicomScreenings();
  if (!NiftiHeaderFileOf(fileName).empty())
  {
    // The header is read first so that a damaged one is refused with its
    // own words (orvel::ToolkitError).
    const orvel::ImageInfo header(fileName);
    VolumeType::Pointer volume = OpenImageReader<VolumeType>(fileName)->GetOutput();
    if (volume->GetLargestPossibleRegion().GetSize()[2] != 1)
    {
      Unreadable(fileName, "holds more than one slice");
    }
    volume->DisconnectPipeline();
    return volume;
  }
  const SliceType::Pointer slice = ReadSlice(fileName);

  const SliceType::RegionType sliceRegion = slice->GetLargestPossibleRegion();
  VolumeType::IndexType index = { { sliceRegion.GetIndex()[0], sliceRegion.GetIndex()[1], 0 } };
  VolumeType::SizeType size = { { sliceRegion.GetSize()[0], sliceRegion.GetSize()[1], 1 } };
  auto volume = VolumeType::New();
  volume->SetRegions(VolumeType::RegionType(index, size));
  const double spacing[3] = { slice->GetSpacing()[0], slice->GetSpacing()[1], 1.0 };
  const double origin[3] = { slice->GetOrigin()[0], slice->GetOrigin()[1], 0.0 };
  volume->SetSpacing(spacing);
  volume->SetOrigin(origin);
  VolumeType::DirectionType direction;
  direction.SetIdentity();
  volume->SetDirection(direction);
  volume->Allocate();
  volume->FillBuffer(0.0f);

  // Both regions run in raster order, x fastest.
  itk::ImageRegionConstIterator<SliceType> from(slice, sliceRegion);
  itk::ImageRegionIterator<VolumeType> to(volume, volume->GetLargestPossibleRegion());
  for (; !from.IsAtEnd(); ++from, ++to)
  {
    to.Set(from.Get());
  }
  return volume;
}
