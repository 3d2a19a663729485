/*
 * Turns the header of one DICOM file into two maps: m_values holds the texts read, m_tags those
 * the data dictionary can name. SetFilePath must come before ReadMetaData, which fills both;
 * printing and GetMetaDataMap use m_tags, while GetTagValue searches m_values.
 */
#include "DicomMetadataReader.h"

#include "DicomFileCheck.h"
#include "DicomHeaderText.h"

#include <itkGDCMImageIO.h>

#include <iostream>

DicomMetadataReader::DicomMetadataReader() : m_tags(TagTable::New()) {}

DicomMetadataReader::~DicomMetadataReader() = default;

void DicomMetadataReader::SetFilePath(const std::string& file)
{
  m_filePath = file;
}

bool DicomMetadataReader::ReadMetaData()
{
  // Emptied before the first check, so a failed read leaves no table; m_values is untouched then,
  // and GetTagValue still answers from the last successful read.
  m_tags->Initialize();
  if (m_filePath.empty())
  {
    return false;
  }
  // GDCM would end the process on some damaged files; only files the
  // screening program read whole are given to it.
  std::string reason;
  switch (orvel::screenDicomFile(m_filePath, &reason))
  {
    case orvel::DicomFileShape::Sound:
      break;
    case orvel::DicomFileShape::Damaged:
      std::cout << "The DICOM file '" << m_filePath << "' is damaged: " << reason << ".\n";
      return false;
    case orvel::DicomFileShape::Unfinished:
      std::cout << "The DICOM file '" << m_filePath << "' could not be checked: " << reason << ".\n";
      return false;
    case orvel::DicomFileShape::NotDicom:
      std::cout << "The file '" << m_filePath << "' is not a DICOM file.\n";
      return false;
  }
  // A local map, so that a failed header read cannot disturb m_values.
  std::map<std::string, std::string> values;
  if (!orvel::readDicomHeaderTexts(m_filePath, values))
  {
    std::cout << "The header of the DICOM file '" << m_filePath << "' cannot be read.\n";
    return false;
  }
  m_values = std::move(values);
  // The map is ordered by key, so the table is filled in ascending tag order.
  for (const auto& [tag, value] : m_values)
  {
    std::string name;
    // An element without a dictionary name is kept out of the table but stays in m_values.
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
  // The caller gets a copy, which later reads do not change.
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
