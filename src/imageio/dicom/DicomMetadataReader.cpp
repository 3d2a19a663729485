#include "DicomMetadataReader.h"

#include "DicomFileCheck.h"

#include <gdcmBase64.h>
#include <gdcmDataSetHelper.h>
#include <gdcmReader.h>
#include <gdcmStringFilter.h>
#include <itkGDCMImageIO.h>

#include <iostream>
#include <set>
#include <vector>

namespace
{
const gdcm::Tag kPixelData(0x7fe0, 0x0010);

// Elements of the data set as text: ASCII values as GDCM's string filter
// spells them, binary ones in base64.
std::map<std::string, std::string> PublicElements(const gdcm::File& file)
{
  std::map<std::string, std::string> values;
  const gdcm::DataSet& dataSet = file.GetDataSet();
  gdcm::StringFilter filter;
  filter.SetFile(file);
  for (const gdcm::DataElement& element : dataSet.GetDES())
  {
    const gdcm::Tag& tag = element.GetTag();
    if (!tag.IsPublic() || tag == kPixelData)
    {
      continue;
    }
    const gdcm::VR vr = gdcm::DataSetHelper::ComputeVR(file, dataSet, tag);
    if (vr == gdcm::VR::SQ)
    {
      continue;
    }
    if (vr & (gdcm::VR::OB | gdcm::VR::OF | gdcm::VR::OW | gdcm::VR::UN))
    {
      const gdcm::ByteValue* bytes = element.GetByteValue();
      if (bytes == nullptr)
      {
        continue;
      }
      const std::size_t length = gdcm::Base64::GetEncodeLength(bytes->GetPointer(), bytes->GetLength());
      std::vector<char> encoded(length);
      gdcm::Base64::Encode(encoded.data(), encoded.size(), bytes->GetPointer(), bytes->GetLength());
      values[tag.PrintAsPipeSeparatedString()] = std::string(encoded.data(), encoded.size());
    }
    else
    {
      values[tag.PrintAsPipeSeparatedString()] = filter.ToString(tag);
    }
  }
  return values;
}
} // namespace

DicomMetadataReader::DicomMetadataReader() : m_tags(TagTable::New()) {}

DicomMetadataReader::~DicomMetadataReader() = default;

void DicomMetadataReader::SetFilePath(const std::string& file)
{
  m_filePath = file;
}

bool DicomMetadataReader::ReadMetaData()
{
  m_tags->Initialize();
  if (m_filePath.empty())
  {
    return false;
  }
  // GDCM would end the process on some damaged files; only files the
  // screening program read whole are given to it.
  switch (orvel::inspectDicomFile(m_filePath))
  {
    case orvel::DicomFileShape::Sound:
      break;
    case orvel::DicomFileShape::Damaged:
      std::cout << "The DICOM file '" << m_filePath << "' is damaged and cannot be read.\n";
      return false;
    case orvel::DicomFileShape::NotDicom:
      std::cout << "The file '" << m_filePath << "' is not a DICOM file.\n";
      return false;
  }
  gdcm::Reader reader;
  reader.SetFileName(m_filePath.c_str());
  if (!reader.ReadUpToTag(kPixelData, std::set<gdcm::Tag>{ kPixelData }))
  {
    std::cout << "The header of the DICOM file '" << m_filePath << "' cannot be read.\n";
    return false;
  }
  m_values = PublicElements(reader.GetFile());
  // The map is ordered by key, so the table is filled in ascending tag order.
  for (const auto& [tag, value] : m_values)
  {
    std::string name;
    if (itk::GDCMImageIO::GetLabelFromTag(tag, name))
    {
      m_tags->InsertElement(tag, std::make_pair(name, value));
    }
  }
  return true;
}

void DicomMetadataReader::PrintMetaData()
{
  for (const auto& entry : GetMetaDataMap())
  {
    std::cout << entry.first << " " << entry.second.first << " " << entry.second.second << "\n";
  }
}

std::map<std::string, std::pair<std::string, std::string>> DicomMetadataReader::GetMetaDataMap()
{
  return m_tags->CastToSTLConstContainer();
}

bool DicomMetadataReader::GetTagValue(const std::string& tag, std::string& name, std::string& value)
{
  const auto found = m_values.find(tag);
  if (found == m_values.end())
  {
    return false;
  }
  value = found->second;
  return itk::GDCMImageIO::GetLabelFromTag(tag, name);
}
