#pragma once

#include <itkGDCMImageIO.h>
#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkMapContainer.h>
#include <itkMetaDataDictionary.h>

#include <map>
#include <string>
#include <utility>

// Reads the header of one DICOM file and keeps its public elements as a table
// from tag ("gggg|eeee", hexadecimal group and element, for example "0008|0060"
// for Modality) to (name in the DICOM data dictionary, value as text).
// Failures are reported on the standard output and by the result value.
class DicomMetadataReader
{
public:
  using TagTable = itk::MapContainer<std::string, std::pair<std::string, std::string>>;

  DicomMetadataReader();
  ~DicomMetadataReader();

  void SetFilePath(const std::string& file);

  // Reads the file and fills the table with its public text elements; false
  // (with an empty table) when there is no file path or GDCM cannot read it.
  bool ReadMetaData();

  // Every table entry as "tag name value", one per line, on the standard output.
  void PrintMetaData();

  std::map<std::string, std::pair<std::string, std::string>> GetMetaDataMap();

  // The value of one element of the last successful read. false when the tag is
  // absent (name and value untouched); for a private tag the value is set but
  // the answer is false, since the data dictionary has no name for it.
  bool GetTagValue(const std::string& tag, std::string& name, std::string& value);

private:
  using ReaderType = itk::ImageFileReader<itk::Image<short, 2>>;

  ReaderType::Pointer m_reader;
  itk::GDCMImageIO::Pointer m_dicomIO;
  TagTable::Pointer m_tags;
  itk::MetaDataDictionary m_dictionary;
  std::string m_filePath;
};
