#include "ImageInfo.h"

#include "FileSystem.h"
#include "Paths.h"

// Including the file reader registers ITK's image IO factories (NIfTI, NRRD,
// MetaImage, GDCM, PNG, JPEG, TIFF, ...) before main runs, so a program that
// only reads headers still finds every reader.
#include <itkImageFileReader.h>
#include <itkImageIOFactory.h>
#include <itkMacro.h>

#include <gdcmReader.h>

#include <fstream>
#include <iostream>

namespace orvel
{
bool isDicomFileContent(const std::string& fileName)
{
  // A stream opens a folder on Linux; test for a readable regular file first.
  if (fileName.empty() || isDir(fileName) || !isFile(fileName))
  {
    return false;
  }
  gdcm::Reader reader;
  reader.SetFileName(fileName.c_str());
  if (!reader.CanRead())
  {
    return false;
  }
  // A file with the standard preamble ("DICM" after 128 bytes) is DICOM.
  {
    std::ifstream stream(fileName, std::ios::binary);
    char head[132] = {};
    if (stream.read(head, sizeof(head)) && std::string(head + 128, 4) == "DICM")
    {
      return true;
    }
  }
  // Without the preamble GDCM also accepts other binary files (an MRC volume,
  // for one) as a bare data set. Such a file counts as DICOM only when its
  // first groups hold an element that DICOM objects carry.
  gdcm::Reader headerReader;
  headerReader.SetFileName(fileName.c_str());
  if (!headerReader.ReadUpToTag(gdcm::Tag(0x0028, 0x0000)))
  {
    return false;
  }
  const gdcm::DataSet& dataSet = headerReader.GetFile().GetDataSet();
  for (const gdcm::Tag& tag : { gdcm::Tag(0x0008, 0x0016), gdcm::Tag(0x0008, 0x0060), gdcm::Tag(0x0020, 0x000d),
                                gdcm::Tag(0x0020, 0x000e) })
  {
    if (dataSet.FindDataElement(tag))
    {
      return true;
    }
  }
  return false;
}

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

  m_itkImageIOBase = itk::ImageIOFactory::CreateImageIO(m_fileName.c_str(), itk::ImageIOFactory::ReadMode);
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
