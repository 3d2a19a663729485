#pragma once

#include <itkImage.h>
#include <itkObject.h>
#include <itkObjectFactory.h>

#include <vtkSmartPointer.h>

class vtkImageData;

// Hands an ITK image to VTK without copying its voxels. The VTK image keeps
// the ITK image's origin, spacing and index range (its extent starts at the
// ITK region's index); the direction is left to the display transform.
//
// The VTK scalar array shares the ITK pixel buffer and itself holds a
// reference to the ITK pixel container, so the voxels stay valid for as long
// as any VTK pipeline still uses the VTK image, even after this converter and
// every ITK pointer to the image are gone. Changes written into the ITK buffer
// show in VTK after the VTK image is marked modified.
template <typename TImage>
class ImageToVTKImageFilter : public itk::Object
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ImageToVTKImageFilter);

  using Self = ImageToVTKImageFilter;
  using Superclass = itk::Object;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  using InputImageType = TImage;
  using InputImagePointer = typename TImage::ConstPointer;

  itkNewMacro(Self);
  itkTypeMacro(ImageToVTKImageFilter, itk::Object);

  void SetInput(const TImage* image);
  const TImage* GetInput() const { return mInput.GetPointer(); }

  // Makes the VTK image from the input; throws std::invalid_argument without
  // an input or with an input that has no pixel buffer.
  void Update();

  // The VTK image made by the last Update (an empty image before it).
  vtkImageData* GetOutput() const;

protected:
  ImageToVTKImageFilter();
  ~ImageToVTKImageFilter() override;

private:
  InputImagePointer mInput;
  vtkSmartPointer<vtkImageData> mOutput;
};

extern template class ImageToVTKImageFilter<itk::Image<float, 3>>;
extern template class ImageToVTKImageFilter<itk::Image<float, 2>>;
extern template class ImageToVTKImageFilter<itk::Image<short, 3>>;
extern template class ImageToVTKImageFilter<itk::Image<unsigned char, 3>>;
