/*
 * Reads a DICOM file's header into two stores: the raw ITK dictionary, which GetTagValue searches,
 * and a table of tag, name and text, which GetMetaDataMap and PrintMetaData use. SetFilePath only
 * stores the path, so ReadMetaData must run before the queries have anything of that file to
 * return.
 */
#include "DicomMetadataReader.h"

#include "DicomFileCheck.h"

#include <itkMetaDataObject.h>

#include <iostream>

DicomMetadataReader::DicomMetadataReader()
  : m_reader(ReaderType::New()), m_dicomIO(itk::GDCMImageIO::New()), m_tags(TagTable::New())
{
  // The reader fills this IO object during Update, which is why the dictionary can be taken from
  // it afterwards.
  m_reader->SetImageIO(m_dicomIO);
}

DicomMetadataReader::~DicomMetadataReader() = default;

void DicomMetadataReader::SetFilePath(const std::string& file)
{
  m_filePath = file;
}

bool DicomMetadataReader::ReadMetaData()
{
  // Cleared before any check, so a failed read leaves an empty table.
  m_tags->Initialize();
  if (m_filePath.empty())
  {
    return false;
  }
  // GDCM would end the process on some damaged files; only sound DICOM files
  // are given to it.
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
  try
  {
    m_reader->SetFileName(m_filePath);
    m_reader->Update();
  }
  catch (const itk::ExceptionObject& error)
  {
    std::cout << error << "\n";
    return false;
  }

  m_dictionary = m_dicomIO->GetMetaDataDictionary();
  // The dictionary is ordered by key, so the table is filled in ascending tag order.
  for (auto entry = m_dictionary.Begin(); entry != m_dictionary.End(); ++entry)
  {
    const auto* text = dynamic_cast<const itk::MetaDataObject<std::string>*>(entry->second.GetPointer());
    // Entries that do not hold a string are left out, as are tags without a known name below.
    if (text == nullptr)
    {
      continue;
    }
    std::string name;
    if (itk::GDCMImageIO::GetLabelFromTag(entry->first, name))
    {
      m_tags->InsertElement(entry->first, std::make_pair(name, text->GetMetaDataObjectValue()));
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
  if (!m_dictionary.HasKey(tag))
  {
    return false;
  }
  const auto* text = dynamic_cast<const itk::MetaDataObject<std::string>*>(m_dictionary.Get(tag));
  if (text == nullptr)
  {
    return false;
  }
  value = text->GetMetaDataObjectValue();
  // For a tag without a known name this returns false although value has already been set.
  return itk::GDCMImageIO::GetLabelFromTag(tag, name);
}
