#pragma once

#include <itkMapContainer.h>

#include <map>
#include <string>
#include <utility>

// Reads the header of one DICOM file and keeps its public elements as a table
// from tag ("gggg|eeee", hexadecimal group and element, for example "0008|0060"
// for Modality) to (name in the DICOM data dictionary, value as text).
// Only the header is read: GDCM stops before the pixel data, which are never
// decoded, so a file whose header disagrees with its compressed frames (the
// screening program decodes them into a buffer of their own size) gives its
// elements as they stand. Text values are UTF-8, decoded by the file's
// Specific Character Set, and keep their padding to even length;
// binary values (OB, OW, OF, UN) are given in base64; sequences are left out.
// Failures are reported on the standard output and by the result value.
class DicomMetadataReader
{
public:
  using TagTable = itk::MapContainer<std::string, std::pair<std::string, std::string>>;

  // Kept for programs outside Tevra that link this library.
  DicomMetadataReader();
  ~DicomMetadataReader();

  // Kept for programs outside Tevra that link this library.
  void SetFilePath(const std::string& file);

  // Reads the header and fills the table with its public elements; false
  // (with an empty table) when there is no file path, or the file is no DICOM
  // file or a damaged one (see orvel::inspectDicomFile).
  // Kept for programs outside Tevra that link this library.
  bool ReadMetaData();

  // Every table entry as "tag name value", one per line, on the standard output.
  // Kept for programs outside Tevra that link this library.
  void PrintMetaData();

  // Kept for programs outside Tevra that link this library.
  std::map<std::string, std::pair<std::string, std::string>> GetMetaDataMap();

  // The value of one element of the last successful read. false when the tag is
  // absent (name and value untouched); when the data dictionary has no name for
  // the tag, the value is set but the answer is false.
  // Kept for programs outside Tevra that link this library.
  bool GetTagValue(const std::string& tag, std::string& name, std::string& value);

private:
  TagTable::Pointer m_tags;
  std::map<std::string, std::string> m_values; // of the last successful read
  std::string m_filePath;
};
