/*
 * Chooses the tensor fit for a diffusion image by the component type of its mask. Run reads the
 * mask's header through GetImageInfo and hands the file names to DispatchByImageType for unsigned
 * char or short. Failures caught in Run end in an empty list, with the reason in m_ErrorMessage.
 */
#include "DiffusionDerivatives.h"

#include "ImageInfo.h"
#include "ToolkitError.h"

#include <iostream>

// Defined with the tensor fits of each mask type.
extern template std::vector<DiffusionDerivatives::MapPointer>
DiffusionDerivatives::DispatchByImageType<unsigned char>(const std::string&, const std::string&, const std::string&,
                                                         const std::string&);
// Because of extern, no instance is generated here. A further mask type in Run needs its own
// instantiation beside the fits.
extern template std::vector<DiffusionDerivatives::MapPointer>
DiffusionDerivatives::DispatchByImageType<short>(const std::string&, const std::string&, const std::string&,
                                                 const std::string&);

void DiffusionDerivatives::GetImageInfo(std::string fileName, itk::ImageIOBase::IOPixelType* pixelType,
                                        itk::ImageIOBase::IOComponentType* componentType)
{
  *pixelType = itk::ImageIOBase::IOPixelType::UNKNOWNPIXELTYPE;
  *componentType = itk::ImageIOBase::IOComponentType::UNKNOWNCOMPONENTTYPE;
  try
  {
    orvel::ImageInfo header(fileName);
    if (header.GetImageIOBase().IsNotNull())
    {
      *pixelType = header.GetPixelType();
      *componentType = header.GetComponentType();
      // Leaves before the failure report below, which is shared by a null image IO and a swallowed
      // ITK exception.
      return;
    }
  }
  catch (const orvel::ToolkitError&)
  {
    throw; // a damaged header, named with its file, field and value
  }
  catch (const itk::ExceptionObject&)
  {
    // Reported below like a file no image IO accepts.
  }
  std::cout << "Could not read the input image information from " << fileName << "\n";
  m_ErrorMessage = "Could not read the input image information from " + fileName;
}

std::vector<DiffusionDerivatives::MapPointer> DiffusionDerivatives::Run(std::string dwiFile, std::string maskFile,
                                                                        std::string bValueFile, std::string bVectorFile,
                                                                        std::string)
{
  using Component = itk::ImageIOBase::IOComponentType;
  itk::ImageIOBase::IOPixelType pixelType;
  Component componentType;
  try
  {
    GetImageInfo(maskFile, &pixelType, &componentType);
    // A non-scalar mask does not stop the run; the component type alone decides what follows.
    if (pixelType != itk::ImageIOBase::IOPixelType::SCALAR)
    {
      m_ErrorMessage = "Mask is expected to be a Scalar image";
      std::cerr << m_ErrorMessage << "\n";
    }
    if (componentType == Component::UCHAR)
    {
      // The b-vector file goes before the b-value file here, the reverse of Run's own parameters.
      // All four are strings, so a swap would compile unnoticed.
      return DispatchByImageType<unsigned char>(dwiFile, bVectorFile, bValueFile, maskFile);
    }
    if (componentType == Component::SHORT)
    {
      return DispatchByImageType<short>(dwiFile, bVectorFile, bValueFile, maskFile);
    }
    m_ErrorMessage = "Mask is expected to be either a unsigned char or a signed short Image. Please investigate the "
                     "image type of your supplied mask.";
    std::cerr << m_ErrorMessage << "\n";
  }
  catch (const std::exception& error)
  {
    m_ErrorMessage = error.what();
  }
  // Reached after an unsupported component type or a caught exception.
  return {};
}
