#include "ImageInfo.h"

#include "DicomFileCheck.h"
#include "FileSystem.h"
#include "NiftiFileCheck.h"
#include "NiftiSliceImageIO.h"
#include "Paths.h"
#include "ToolkitError.h"

// Including the file reader registers ITK's image IO factories (NIfTI, NRRD,
// MetaImage, GDCM, PNG, JPEG, TIFF, ...) before main runs, so a program that
// only reads headers still finds every reader.
#include <itkImageFileReader.h>
#include <itkImageIOFactory.h>
#include <itkMacro.h>
#include <itkObjectFactoryBase.h>

#include <iostream>

namespace orvel
{
namespace
{
// ITK's image IO factory choice (the first registered image IO that can read
// the file), optionally without GDCM's.
itk::ImageIOBase::Pointer CreateImageIOFor(const std::string& fileName, bool allowDicom)
{
  if (allowDicom)
  {
    return itk::ImageIOFactory::CreateImageIO(fileName.c_str(), itk::ImageIOFactory::ReadMode);
  }
  for (const itk::LightObject::Pointer& object : itk::ObjectFactoryBase::CreateAllInstance("itkImageIOBase"))
  {
    auto* io = dynamic_cast<itk::ImageIOBase*>(object.GetPointer());
    if (io != nullptr && std::string(io->GetNameOfClass()) != "GDCMImageIO" && io->CanReadFile(fileName.c_str()))
    {
      return io;
    }
  }
  return nullptr;
}
} // namespace

ImageInfo::ImageInfo(const std::string& path)
{
  const std::string normalised = normPath(path);

  // The folder case comes first: only a folder can stand for its first file.
  if (isDir(normalised))
  {
    const std::vector<std::string> entries = filesInDirectory(normalised, true);
    if (entries.empty())
    {
      std::cerr << "Empty Directory passed.\n";
      return;
    }
    if (!isDicomFileContent(entries.front()))
    {
      std::cerr << "Please pass a single file.\n";
      return;
    }
    m_fileName = entries.front();
  }
  else
  {
    // A path that names nothing readable keeps its name, so that the
    // exception below says which path failed.
    m_fileName = normalised;
  }

  // GDCM would end the process on some damaged files: damaged DICOM files are
  // refused as unreadable before any image IO looks at them, and GDCM's image
  // IO is offered only sound DICOM files.
  const DicomFileShape shape = inspectDicomFile(m_fileName);
  if (shape == DicomFileShape::Damaged || shape == DicomFileShape::Unfinished)
  {
    throw itk::ExceptionObject(__FILE__, __LINE__, "itk::ERROR: Cannot read '" + m_fileName + "'\n",
                               "orvel::ImageInfo");
  }
  // ITK's NIfTI reader takes damaged header values at their word (a size of
  // -1 as 1, a NaN voxel size as 1 mm) and ends the process on a NaN or
  // infinite transform, so the header is checked before ITK sees it.
  const std::string niftiProblem = NiftiHeaderProblem(m_fileName);
  if (!niftiProblem.empty())
  {
    throw ToolkitError(niftiProblem);
  }
  m_itkImageIOBase = CreateImageIOFor(m_fileName, shape == DicomFileShape::Sound);
  if (m_itkImageIOBase.IsNotNull() && std::string(m_itkImageIOBase->GetNameOfClass()) == "NiftiImageIO")
  {
    // Two-dimensional slices are read as placed in space (see NiftiSliceImageIO).
    m_itkImageIOBase = NiftiSliceImageIO::New().GetPointer();
  }
  if (m_itkImageIOBase.IsNull())
  {
    throw itk::ExceptionObject(__FILE__, __LINE__,
                               "itk::ERROR: Could not read the input image information from '" + m_fileName + "'\n",
                               "orvel::ImageInfo");
  }
  if (!m_itkImageIOBase->CanReadFile(m_fileName.c_str()))
  {
    m_itkImageIOBase = nullptr;
    throw itk::ExceptionObject(__FILE__, __LINE__, "itk::ERROR: Cannot read '" + m_fileName + "'\n",
                               "orvel::ImageInfo");
  }
  m_itkImageIOBase->SetFileName(m_fileName);
  m_itkImageIOBase->ReadImageInformation();

  m_componentType = m_itkImageIOBase->GetComponentType();
  m_pixelType = m_itkImageIOBase->GetPixelType();
  m_componentType_asString = itk::ImageIOBase::GetComponentTypeAsString(m_componentType);
  m_pixelType_asString = itk::ImageIOBase::GetPixelTypeAsString(m_pixelType);

  m_dimensions = m_itkImageIOBase->GetNumberOfDimensions();
  for (unsigned int d = 0; d < m_dimensions; ++d)
  {
    m_spacings.push_back(m_itkImageIOBase->GetSpacing(d));
    m_origins.push_back(m_itkImageIOBase->GetOrigin(d));
    m_size.push_back(m_itkImageIOBase->GetDimensions(d));
    m_directions.push_back(m_itkImageIOBase->GetDirection(d));
  }
}

ImageInfo::~ImageInfo() = default;

bool ImageInfo::HasImageIOFor(const std::string& path)
{
  const std::string fileName = normPath(path);
  const DicomFileShape shape = inspectDicomFile(fileName);
  return shape != DicomFileShape::Damaged && CreateImageIOFor(fileName, shape == DicomFileShape::Sound).IsNotNull();
}

itk::ImageIOBase::Pointer ImageInfo::GetImageIOBase()
{
  return m_itkImageIOBase;
}

std::vector<itk::SizeValueType> ImageInfo::GetImageSize()
{
  return m_size;
}

std::vector<double> ImageInfo::GetImageSpacings()
{
  return m_spacings;
}

std::vector<double> ImageInfo::GetImageOrigins()
{
  return m_origins;
}

std::vector<std::vector<double>> ImageInfo::GetImageDirections()
{
  return m_directions;
}

itk::ImageIOBase::IOComponentType ImageInfo::GetComponentType()
{
  return m_componentType;
}

std::string ImageInfo::GetComponentTypeAsString()
{
  return m_componentType_asString;
}

itk::ImageIOBase::IOPixelType ImageInfo::GetPixelType()
{
  return m_pixelType;
}

std::string ImageInfo::GetPixelTypeAsString()
{
  return m_pixelType_asString;
}
} // namespace orvel
