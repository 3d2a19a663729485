/*
 * Parses a DICOM file's data set once, up to the pixel data, then walks its elements in order and
 * files each value under its tag: binary values as base64, the others through GDCM's string filter
 * and then the character set decoding.
 */
#include "DicomHeaderText.h"

#include "DicomCharacterSet.h"
#include "DicomDataSetRead.h"

#include <gdcmBase64.h>
#include <gdcmDataSetHelper.h>
#include <gdcmReader.h>
#include <gdcmStringFilter.h>

#include <set>
#include <vector>

namespace orvel
{
bool readDicomHeaderTexts(const std::string& fileName, std::map<std::string, std::string>& texts)
{
  // Emptied before the read, so a failure leaves no entries of an earlier file behind.
  texts.clear();
  const gdcm::Tag pixelData(0x7fe0, 0x0010);
  gdcm::Reader reader;
  reader.SetFileName(fileName.c_str());
  if (!orvel::readDicomDataSetBeforePixels(reader, fileName))
  {
    return false;
  }
  const gdcm::File& file = reader.GetFile();
  const gdcm::DataSet& dataSet = file.GetDataSet();
  gdcm::StringFilter filter;
  filter.SetFile(file);
  // Texts are given in UTF-8, decoded by the file's character set.
  const gdcm::Tag characterSetTag(0x0008, 0x0005);
  const std::string characterSet = dataSet.FindDataElement(characterSetTag) ? filter.ToString(characterSetTag) : "";
  for (const gdcm::DataElement& element : dataSet.GetDES())
  {
    const gdcm::Tag& tag = element.GetTag();
    // Public means an even group number: (0010,0010) is kept, (0009,0010) skipped.
    if (!tag.IsPublic() || tag == pixelData)
    {
      continue;
    }
    // An implicit VR data set stores no VR with its elements, so it is worked out from the tag and
    // the data set.
    const gdcm::VR vr = gdcm::DataSetHelper::ComputeVR(file, dataSet, tag);
    if (vr == gdcm::VR::SQ)
    {
      continue;
    }
    if (vr & (gdcm::VR::OB | gdcm::VR::OF | gdcm::VR::OW | gdcm::VR::UN))
    {
      const gdcm::ByteValue* bytes = element.GetByteValue();
      // A binary element without bytes gets no entry, while an empty text element still gets one.
      if (bytes == nullptr)
      {
        continue;
      }
      const std::size_t length = gdcm::Base64::GetEncodeLength(bytes->GetPointer(), bytes->GetLength());
      std::vector<char> encoded(length);
      gdcm::Base64::Encode(encoded.data(), encoded.size(), bytes->GetPointer(), bytes->GetLength());
      texts[tag.PrintAsPipeSeparatedString()] = std::string(encoded.data(), encoded.size());
    }
    else
    {
      texts[tag.PrintAsPipeSeparatedString()] = decodeDicomText(filter.ToString(tag), characterSet);
    }
  }
  return true;
}
} // namespace orvel
