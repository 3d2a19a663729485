#include "DicomSeriesPixels.h"

#include "NumberText.h"

#include <itkGDCMImageIO.h>

std::string DicomSeriesPixelProblem(const std::string& firstFile, bool integerImage)
{
  auto io = itk::GDCMImageIO::New();
  try
  {
    io->SetFileName(firstFile);
    io->ReadImageInformation();
  }
  catch (const itk::ExceptionObject& error)
  {
    return "The header of the DICOM file '" + firstFile + "' cannot be read: " + error.GetDescription();
  }
  const std::string file = "The DICOM file '" + firstFile + "'";
  if (io->GetPixelType() != itk::IOPixelEnum::SCALAR || io->GetNumberOfComponents() != 1)
  {
    return file + " holds " + itk::ImageIOBase::GetPixelTypeAsString(io->GetPixelType()) + " pixels of " +
           std::to_string(io->GetNumberOfComponents()) +
           " components; Tevra reads DICOM series of grey values (one sample per pixel) only.";
  }
  const unsigned int dimensions = io->GetNumberOfDimensions();
  if (dimensions != 2 && dimensions != 3)
  {
    return file + " holds an image of " + std::to_string(dimensions) +
           " dimensions; Tevra reads DICOM files of two or three.";
  }
  switch (io->GetComponentType())
  {
    case itk::IOComponentEnum::UCHAR:
    case itk::IOComponentEnum::CHAR:
    case itk::IOComponentEnum::USHORT:
    case itk::IOComponentEnum::SHORT:
    case itk::IOComponentEnum::UINT:
    case itk::IOComponentEnum::INT:
      return std::string();
    case itk::IOComponentEnum::FLOAT:
    case itk::IOComponentEnum::DOUBLE:
      if (!integerImage)
      {
        return std::string();
      }
      return file + " holds values with fractions (its Rescale Slope is " +
             NumberText::Significant(io->GetRescaleSlope(), 10) + " and its Rescale Intercept " +
             NumberText::Significant(io->GetRescaleIntercept(), 10) +
             "), which an image of whole numbers (a label map or mask) would cut; it is not read as one.";
    default:
      return file + " holds values of the type '" +
             itk::ImageIOBase::GetComponentTypeAsString(io->GetComponentType()) +
             "', which Tevra does not read from DICOM files.";
  }
}
