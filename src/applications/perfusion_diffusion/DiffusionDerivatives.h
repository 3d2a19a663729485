#pragma once

#include <itkImage.h>
#include <itkImageIOBase.h>

#include <string>
#include <vector>

// The diffusion-derivatives application: from a diffusion-weighted image (a
// 4-D image, one volume per gradient), a mask, a b-value file and a b-vector
// file it fits one diffusion tensor per voxel and returns the scalar maps FA,
// TR (trace), RAD (radial), AX (axial) and the mean b0 image, in that order.
//
// The worker is chosen by the pixel types in the headers of the mask
// (unsigned char or short) and of the image (any scalar integer or float type
// up to long). Every failure leaves the list empty and m_ErrorMessage saying
// why; nothing escapes to the caller.
class DiffusionDerivatives
{
public:
  using MapType = itk::Image<float, 3>;
  using MapPointer = MapType::Pointer;

  std::string m_ErrorMessage;

  // The output folder does not enter the computation: the caller writes the
  // maps there.
  std::vector<MapPointer> Run(std::string dwiFile, std::string maskFile, std::string bValueFile,
                              std::string bVectorFile, std::string outputFolder);

  // Pixel kind and component type of a file's header; unknown (with the
  // message kept) when no image IO can read it. Throws orvel::ToolkitError
  // for a header holding damaged values.
  void GetImageInfo(std::string fileName, itk::ImageIOBase::IOPixelType* pixelType,
                    itk::ImageIOBase::IOComponentType* componentType);

  // The tensor fit of one pixel-type pair: FA, TR, RAD, AX, b0. Several
  // different non-zero b-values, b-vector lines of unequal length or counts of
  // b-values and directions that differ from the number of volumes are
  // refused (empty list).
  template <class TInputPixel, class TMaskPixel, class TTensorPixel>
  std::vector<MapPointer> dtiRecon(std::string dwiFile, std::string bVectorFile, std::string bValueFile,
                                   std::string maskFile);

private:
  template <class TMaskPixel>
  std::vector<MapPointer> DispatchByImageType(const std::string& dwiFile, const std::string& bVectorFile,
                                              const std::string& bValueFile, const std::string& maskFile);
};
