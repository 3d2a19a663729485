// The lung field segmentation's inputs and output: the drawn region, the
// joined PET/CT image with its gradient and voxel numbers, the label file.
#include "SBRTLungField.h"

#include "ImageOrientation.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkVectorGradientMagnitudeImageFilter.h>

#include <iostream>

namespace
{
// Makes an image of another pixel type on the same voxel grid, with the value in each voxel. The
// equal region is what lets the methods below walk several images in step.
template <class TImage, class TReference>
typename TImage::Pointer NewImageLike(const TReference* reference, const typename TImage::PixelType& value)
{
  auto image = TImage::New();
  image->SetRegions(reference->GetLargestPossibleRegion());
  image->SetSpacing(reference->GetSpacing());
  image->SetOrigin(reference->GetOrigin());
  image->SetDirection(reference->GetDirection());
  image->Allocate();
  image->FillBuffer(value);
  return image;
}

std::string SizeText(const itk::Size<3>& size)
{
  return std::to_string(size[0]) + " x " + std::to_string(size[1]) + " x " + std::to_string(size[2]);
}
} // namespace

SBRTLungField::SBRTLungField(bool maskAvailable) : m_maskAvailable(maskAvailable) {}

// Turns the drawing into a mask of 0 and 1, where any value above 0 is inside. It has to run
// before ReadImages, which applies the mask.
void SBRTLungField::ReadMask(const std::string& maskFile)
{
  ImageType::Pointer read;
  try
  {
    read = ResetImageDirection<ImageType>(ReadImageAsRAI<ImageType>(maskFile));
  }
  catch (const ImageReadError& error)
  {
    throw SBRTLungFieldError("The region mask '" + maskFile + "' could not be read. " + error.what());
  }
  std::uint64_t inside = 0;
  for (itk::ImageRegionConstIterator<ImageType> it(read, read->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
  {
    inside += it.Get() > 0.0F ? 1 : 0;
  }
  // An empty drawing is treated as no drawing: with the flag and the mask cleared, ReadImages
  // builds the body mask instead of failing.
  if (inside == 0)
  {
    m_maskAvailable = false;
    m_mask = nullptr;
    return;
  }
  m_mask = NewImageLike<ImageType>(read.GetPointer(), 0.0F);
  itk::ImageRegionConstIterator<ImageType> in(read, read->GetLargestPossibleRegion());
  itk::ImageRegionIterator<ImageType> out(m_mask, m_mask->GetLargestPossibleRegion());
  for (; !in.IsAtEnd(); ++in, ++out)
  {
    out.Set(in.Get() > 0.0F ? 1.0F : 0.0F);
  }
  m_maskAvailable = true;
}

// Prepares what the segmentation works on. The order matters: the body mask needs the joined image
// before it is masked, while the gradient and the voxel numbers need it afterwards.
void SBRTLungField::ReadImages(const std::vector<std::string>& files)
{
  std::cout << "Read images... " << std::endl;
  if (files.size() != 2)
  {
    throw SBRTLungFieldError("The lung field needs two images, PET and CT; " + std::to_string(files.size()) +
                             " were given.");
  }
  ImageType::Pointer images[2];
  for (int i = 0; i < 2; ++i)
  {
    try
    {
      images[i] = ReadImage<ImageType>(files[i]);
    }
    catch (const ImageReadError& error)
    {
      throw SBRTLungFieldError("The image '" + files[i] + "' could not be read. " + error.what());
    }
  }
  // The order of the files decides their roles: the first is PET, the second CT.
  const ImageType::Pointer& pet = images[0];
  const ImageType::Pointer& ct = images[1];
  const auto size = pet->GetLargestPossibleRegion().GetSize();
  if (ct->GetLargestPossibleRegion().GetSize() != size)
  {
    throw SBRTLungFieldError("The PET image '" + files[0] + "' (" + SizeText(size) + ") and the CT image '" + files[1] +
                             "' (" + SizeText(ct->GetLargestPossibleRegion().GetSize()) + ") differ in size.");
  }
  // Only a drawn region needs this check; the body mask is created on the grid of the PET image.
  if (m_maskAvailable && m_mask && m_mask->GetLargestPossibleRegion().GetSize() != size)
  {
    throw SBRTLungFieldError("The drawn region (" + SizeText(m_mask->GetLargestPossibleRegion().GetSize()) +
                             ") does not fit the PET image '" + files[0] + "' (" + SizeText(size) + ").");
  }

  m_inputImage = NewImageLike<InputImageType>(pet.GetPointer(), InputImageType::PixelType(0.0F));
  {
    itk::ImageRegionConstIterator<ImageType> p(pet, pet->GetLargestPossibleRegion());
    itk::ImageRegionConstIterator<ImageType> c(ct, ct->GetLargestPossibleRegion());
    itk::ImageRegionIterator<InputImageType> out(m_inputImage, m_inputImage->GetLargestPossibleRegion());
    for (; !out.IsAtEnd(); ++p, ++c, ++out)
    {
      // Component 0 is PET and component 1 is CT; CreateBodyMask and the numbering below read them
      // by these positions.
      InputImageType::PixelType value;
      value[0] = p.Get();
      value[1] = c.Get();
      out.Set(value);
    }
  }

  if (!m_maskAvailable || !m_mask)
  {
    // CreateBodyMask fills m_mask in place, so the image must be allocated first.
    m_mask = NewImageLike<ImageType>(pet.GetPointer(), 0.0F);
    CreateBodyMask();
  }
  {
    itk::ImageRegionConstIterator<ImageType> mask(m_mask, m_mask->GetLargestPossibleRegion());
    itk::ImageRegionIterator<InputImageType> input(m_inputImage, m_inputImage->GetLargestPossibleRegion());
    for (; !input.IsAtEnd(); ++mask, ++input)
    {
      // Clearing both components puts the PET value at 0, which also keeps these voxels from
      // getting a number below.
      if (mask.Get() == 0.0F)
      {
        input.Set(InputImageType::PixelType(0.0F));
      }
    }
  }

  auto gradient = itk::VectorGradientMagnitudeImageFilter<InputImageType, float, ImageType>::New();
  gradient->SetInput(m_inputImage);
  // Derivatives are taken per physical unit, so voxels that are thicker along one axis do not
  // exaggerate the gradient there. With principal components off, the squared derivatives of PET
  // and CT are simply added up.
  gradient->SetUseImageSpacing(true);
  gradient->SetUsePrincipleComponents(false);
  gradient->Update();
  m_gradientMagnitude = gradient->GetOutput();
  m_gradientMagnitude->DisconnectPipeline();

  m_slicLabels = NewImageLike<LabelImageType>(pet.GetPointer(), -1);
  m_voxelIndex = NewImageLike<IndexImageType>(pet.GetPointer(), 0);
  // Numbers the voxels with PET above 0 in scan order, starting at 1 so that 0 can mean "not
  // valid". PET values 0, 3.1, 0 and 2.4 get the numbers 0, 1, 0 and 2. A voxel inside the mask
  // without uptake therefore stays invalid, and the last number is also the count.
  std::int64_t number = 0;
  {
    itk::ImageRegionConstIterator<InputImageType> input(m_inputImage, m_inputImage->GetLargestPossibleRegion());
    itk::ImageRegionIterator<IndexImageType> index(m_voxelIndex, m_voxelIndex->GetLargestPossibleRegion());
    for (; !input.IsAtEnd(); ++input, ++index)
    {
      if (input.Get()[0] > 0.0F)
      {
        index.Set(++number);
      }
    }
  }
  m_numberOfValidVoxels = number;
  std::cout << "\tvalid voxel number: " << number << std::endl;
  for (int axis = 0; axis < 3; ++axis)
  {
    // VoxelNumber checks its coordinates against this size.
    m_size[axis] = size[axis];
  }
}

// Reduces the cluster labels to two values and writes them: above 0 becomes 2, the rest of the
// mask becomes 3, and voxels outside the mask that are not above 0 keep their value. The labels
// are changed in place, so the cluster numbers are gone afterwards, and the method serves once per
// segmentation: a second pass would turn each 3 into 2.
void SBRTLungField::WriteLabel(const std::string& prefix)
{
  std::cout << "Write label" << std::endl;
  if (!m_clusterLabels || !m_mask)
  {
    throw SBRTLungFieldError("There are no lung field labels to write.");
  }
  itk::ImageRegionIterator<LabelImageType> labels(m_clusterLabels, m_clusterLabels->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<ImageType> mask(m_mask, m_mask->GetLargestPossibleRegion());
  for (; !labels.IsAtEnd(); ++labels, ++mask)
  {
    if (labels.Get() > 0)
    {
      labels.Set(2);
    }
    else if (mask.Get() > 0.0F)
    {
      labels.Set(3);
    }
  }
  const std::string file = prefix + "_lf.nii.gz";
  try
  {
    WriteImageFileOrThrow<LabelImageType>(m_clusterLabels, file);
  }
  catch (const ImageWriteError& error)
  {
    throw SBRTLungFieldError("The lung field labels could not be written to '" + file + "': " + error.Reason());
  }
}

bool SBRTLungField::IsValid(std::int64_t x, std::int64_t y, std::int64_t z) const
{
  return VoxelNumber(x, y, z) > 0;
}

// Gives 0 both for a voxel without a number and for a position outside the image, so callers can
// ask about neighbours across the border. On an axis of 4 voxels, 3 is looked up, while -1 and 4
// give 0. ReadImages must have run.
std::int64_t SBRTLungField::VoxelNumber(std::int64_t x, std::int64_t y, std::int64_t z) const
{
  // GetPixel does not check its index, so positions outside must be caught here. Negative values
  // are tested first because the cast to unsigned would turn them into large numbers.
  if (x < 0 || y < 0 || z < 0 || static_cast<std::uint64_t>(x) >= m_size[0] ||
      static_cast<std::uint64_t>(y) >= m_size[1] || static_cast<std::uint64_t>(z) >= m_size[2])
  {
    return 0;
  }
  return m_voxelIndex->GetPixel({ { x, y, z } });
}
