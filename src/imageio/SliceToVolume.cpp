/*
 * Reads a 2-D image file and returns it as a float volume that is one slice thick. The image IO is
 * picked by the kind of file, then the pixels are copied into a new volume with the slice's
 * in-plane spacing and origin. ITK exceptions from the read are not caught and reach the caller.
 */
#include "SliceToVolume.h"

#include "ImageReading.h"
#include "Paths.h"

#include <itkGDCMImageIO.h>
#include <itkImageFileReader.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkNiftiImageIO.h>

itk::Image<float, 3>::Pointer ReadSliceAsVolume(const std::string& fileName)
{
  using SliceType = itk::Image<float, 2>;
  using VolumeType = itk::Image<float, 3>;
  auto reader = itk::ImageFileReader<SliceType>::New();
  reader->SetFileName(fileName);
  if (IsDicomFile(fileName))
  {
    reader->SetImageIO(itk::GDCMImageIO::New());
  }
  else
  {
    // For other extensions no image IO is set, and ITK looks for a suitable one itself.
    const std::string extension = orvel::getFilenameExtension(fileName, true);
    if (extension == ".nii" || extension == ".nii.gz")
    {
      reader->SetImageIO(itk::NiftiImageIO::New());
    }
  }
  reader->Update();
  const SliceType::Pointer slice = reader->GetOutput();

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
  // The slice's own direction is not carried over; the volume gets identity axes.
  direction.SetIdentity();
  volume->SetDirection(direction);
  volume->Allocate();
  volume->FillBuffer(0.0f);

  // Both regions run in raster order, x fastest.
  itk::ImageRegionConstIterator<SliceType> from(slice, sliceRegion);
  itk::ImageRegionIterator<VolumeType> to(volume, volume->GetLargestPossibleRegion());
  // Testing one iterator is enough: the volume has the slice's width and height and a depth of 1,
  // so both regions hold equally many pixels.
  for (; !from.IsAtEnd(); ++from, ++to)
  {
    to.Set(from.Get());
  }
  return volume;
}
