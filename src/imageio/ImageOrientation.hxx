/*
 * Brings images into a wanted anatomical orientation, or drops their orientation altogether.
 * Reorienting permutes and flips the voxel axes and adjusts the geometry to match, while resetting
 * the direction leaves the voxels in place and changes only the matrix. Reading as RAI chains the
 * file reader and the reorientation. A null image gives a null result, and outputs are detached
 * from the filters that made them.
 */
#pragma once

#include "ImageOrientation.h"
#include "OpenImageReader.hxx"

#include "Paths.h"
#include "ToolkitError.h"

#include <itkChangeInformationImageFilter.h>
#include <itkOrientImageFilter.h>
#include <itkSpatialOrientationAdapter.h>

#include <iostream>

template <class TImage>
std::pair<std::string, typename TImage::Pointer> ReorientImage(const itk::SmartPointer<TImage>& image,
                                                               const std::string& desiredOrientation)
{
  if (image.IsNull())
  {
    return { "Unknown", nullptr };
  }
  using Code = itk::SpatialOrientation::ValidCoordinateOrientationFlags;
  auto orienter = itk::OrientImageFilter<TImage, TImage>::New();
  orienter->SetInput(image);
  // Makes the filter derive the present orientation from the image's direction matrix instead of
  // from its own setting.
  orienter->UseImageDirectionOn();
  orienter->SetCoordinateTolerance(0);
  orienter->SetDirectionTolerance(0);

  const Code given = itk::SpatialOrientationAdapter().FromDirectionCosines(image->GetDirection());
  const int desired = OrientationCodeOfName(desiredOrientation);
  if (desired == 0)
  {
    std::cerr << "Unknown orientation '" << desiredOrientation << "'; the voxel order is kept.\n";
  }
  // An unknown name asks for the orientation the image already has, so the filter still runs but
  // moves no voxel.
  orienter->SetDesiredCoordinateOrientation(desired == 0 ? given : static_cast<Code>(desired));
  orienter->Update();

  typename TImage::Pointer output = orienter->GetOutput();
  output->DisconnectPipeline();
  // The filter works out the given orientation during the update, so it must be asked afterwards.
  // The name returned is that of the input, not of the output.
  return { OrientationNameOfCode(static_cast<int>(orienter->GetGivenCoordinateOrientation())), output };
}

template <class TImage>
typename TImage::Pointer OrientImageToRAI(const itk::SmartPointer<TImage>& image)
{
  if (image.IsNull())
  {
    return nullptr;
  }
  auto orienter = itk::OrientImageFilter<TImage, TImage>::New();
  orienter->UseImageDirectionOn();
  orienter->SetDesiredCoordinateOrientation(itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_RAI);
  orienter->SetInput(image);
  orienter->Update();
  typename TImage::Pointer output = orienter->GetOutput();
  output->DisconnectPipeline();
  return output;
}

template <class TImage>
typename TImage::Pointer ReadImageAsRAI(const std::string& fileName)
{
  try
  {
    // Writes "[getFilenameExtension()] Supplied file name'...'wasn't found."
    // for a file that does not open.
    orvel::getFilenameExtension(fileName, true);
  }
  catch (const orvel::ToolkitError&)
  {
    return nullptr;
  }
  bool read = false;
  // An itk::ExceptionObject for a file that no image IO can read is not caught here and reaches
  // the caller.
  auto reader = imageio_detail::OpenImageReaderWithStatus<TImage>(fileName, read);
  // The reader is not null even after a failure, so the flag has to be tested. Folders and DICOM
  // files also end here, since the opener refuses both.
  if (!read)
  {
    return nullptr;
  }
  return OrientImageToRAI<TImage>(reader->GetOutput());
}

template <class TImage>
typename TImage::Pointer ResetImageDirection(const itk::SmartPointer<TImage>& image)
{
  if (image.IsNull())
  {
    return nullptr;
  }
  typename TImage::DirectionType identity;
  identity.SetIdentity();
  auto change = itk::ChangeInformationImageFilter<TImage>::New();
  change->SetInput(image);
  change->SetOutputDirection(identity);
  // The matrix set above takes effect only with this switch on. Spacing and origin stay, so an
  // image whose direction was not the identity covers a different region of space afterwards.
  change->ChangeDirectionOn();
  change->Update();
  typename TImage::Pointer output = change->GetOutput();
  output->DisconnectPipeline();
  return output;
}
