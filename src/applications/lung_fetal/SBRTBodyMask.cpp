// The region of interest of the lung field segmentation when none is drawn:
// the body, as the voxels with PET uptake that are not air.
#include "SBRTLungField.h"

#include <itkBinaryBallStructuringElement.h>
#include <itkBinaryDilateImageFilter.h>
#include <itkBinaryErodeImageFilter.h>
#include <itkConnectedComponentImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkRelabelComponentImageFilter.h>

#include <iostream>

namespace
{
// PET below or at this value shows no uptake; CT at or below this value is air
// (Hounsfield units).
constexpr float bodyMinimumPet = 0.05F;
constexpr float bodyMinimumCt = -950.0F;
} // namespace

bool SBRTLungField::KeepLargestPiece()
{
  using PieceImage = itk::Image<unsigned int, 3>;
  // Face connectivity (six neighbours); the relabelling sorts by size and
  // keeps the scan order of the first voxel among pieces of equal size.
  auto pieces = itk::ConnectedComponentImageFilter<ImageType, PieceImage>::New();
  pieces->SetInput(m_mask);
  pieces->SetFullyConnected(false);
  pieces->SetBackgroundValue(0.0F);
  auto bySize = itk::RelabelComponentImageFilter<PieceImage, PieceImage>::New();
  bySize->SetInput(pieces->GetOutput());
  bySize->Update();
  const bool found = bySize->GetNumberOfObjects() > 0;
  itk::ImageRegionConstIterator<PieceImage> piece(bySize->GetOutput(), bySize->GetOutput()->GetLargestPossibleRegion());
  itk::ImageRegionIterator<ImageType> mask(m_mask, m_mask->GetLargestPossibleRegion());
  for (; !mask.IsAtEnd(); ++piece, ++mask)
  {
    mask.Set(piece.Get() == 1 ? 1.0F : 0.0F);
  }
  return found;
}

void SBRTLungField::CreateBodyMask()
{
  {
    itk::ImageRegionConstIterator<InputImageType> input(m_inputImage, m_inputImage->GetLargestPossibleRegion());
    itk::ImageRegionIterator<ImageType> mask(m_mask, m_mask->GetLargestPossibleRegion());
    for (; !mask.IsAtEnd(); ++input, ++mask)
    {
      const auto value = input.Get();
      mask.Set(value[0] > bodyMinimumPet && value[1] > bodyMinimumCt ? 1.0F : 0.0F);
    }
  }
  if (!KeepLargestPiece())
  {
    throw SBRTLungFieldError("No body region was found: no voxel has a PET value above 0.05 and a CT value above "
                             "-950. Draw the region of interest instead.");
  }

  std::cout << "Erode and dilate ..." << std::endl;
  using Ball = itk::BinaryBallStructuringElement<float, 3>;
  Ball erodeBall;
  erodeBall.SetRadius(3);
  erodeBall.CreateStructuringElement();
  auto erode = itk::BinaryErodeImageFilter<ImageType, ImageType, Ball>::New();
  erode->SetInput(m_mask);
  erode->SetKernel(erodeBall);
  erode->SetErodeValue(1.0F);
  Ball dilateBall;
  dilateBall.SetRadius(1);
  dilateBall.CreateStructuringElement();
  auto dilate = itk::BinaryDilateImageFilter<ImageType, ImageType, Ball>::New();
  dilate->SetInput(erode->GetOutput());
  dilate->SetKernel(dilateBall);
  dilate->SetDilateValue(1.0F);
  dilate->Update();
  {
    itk::ImageRegionConstIterator<ImageType> dilated(dilate->GetOutput(),
                                                     dilate->GetOutput()->GetLargestPossibleRegion());
    itk::ImageRegionIterator<ImageType> mask(m_mask, m_mask->GetLargestPossibleRegion());
    for (; !mask.IsAtEnd(); ++dilated, ++mask)
    {
      mask.Set(dilated.Get() == 1.0F ? 1.0F : 0.0F);
    }
  }
  if (!KeepLargestPiece())
  {
    throw SBRTLungFieldError("No body region was found: the body region is too thin to survive an erosion of 3 "
                             "voxels. Draw the region of interest instead.");
  }
}
