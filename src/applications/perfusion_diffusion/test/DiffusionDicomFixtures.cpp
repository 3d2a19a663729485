/*
 * Builds small DICOM series on disk for tests, without any scanner data. WriteGEDiffusionSeries
 * makes one constant slice after another and hands each to WriteDicomFile with its geometry and
 * diffusion elements. WriteDicomFile works in two passes over the same file: ITK writes the pixels
 * and identifiers, then GDCM reads the file back, puts in the given elements through Element and
 * writes it again. The second pass must come last, as its elements replace those ITK has written.
 */
#include "DiffusionDicomFixtures.h"

#include "NumberText.h"

#include <gdcmAttribute.h>
#include <gdcmDataElement.h>
#include <gdcmReader.h>
#include <gdcmWriter.h>
#include <itkGDCMImageIO.h>
#include <itkImageFileWriter.h>
#include <itkMetaDataObject.h>

#include <sstream>
#include <stdexcept>

namespace diffusion_testing
{
namespace
{
// Turns one entry into a GDCM element. FD values are stored as raw 8-byte doubles in the machine's
// byte order, so "0.5\1" becomes 16 bytes; other representations keep their text.
gdcm::DataElement Element(const DicomElement& entry)
{
  gdcm::DataElement element(gdcm::Tag(entry.group, entry.element));
  const gdcm::VR vr = gdcm::VR::GetVRType(entry.vr.c_str());
  element.SetVR(vr);
  std::string bytes;
  if (entry.vr == "FD")
  {
    std::istringstream fields(entry.value);
    std::string field;
    while (std::getline(fields, field, '\\'))
    {
      const double value = NumberText::ToDouble(field);
      bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
  }
  else
  {
    bytes = entry.value;
    // DICOM values must have an even length, so odd text is padded with a space: "HFS" is stored
    // as four bytes.
    if (bytes.size() % 2 != 0)
    {
      bytes += ' ';
    }
  }
  element.SetByteValue(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return element;
}
} // namespace

void WriteDicomFile(const std::string& file, const itk::Image<short, 2>::Pointer& pixels, int instanceNumber,
                    const std::vector<DicomElement>& elements)
{
  auto dicomIO = itk::GDCMImageIO::New();
  // Without this, ITK would generate identifiers of its own, and the files would no longer share
  // the study and series set below.
  dicomIO->KeepOriginalUIDOn();
  itk::MetaDataDictionary tags;
  itk::EncapsulateMetaData<std::string>(tags, "0008|0016", "1.2.840.10008.5.1.4.1.1.4");
  // The instance number ends the identifier, so it has to be unique within a series; two files
  // with the same number would count as the same image.
  itk::EncapsulateMetaData<std::string>(tags, "0008|0018",
                                        "1.2.826.0.1.3680043.2.1125.9.1.1." + std::to_string(instanceNumber));
  itk::EncapsulateMetaData<std::string>(tags, "0008|0060", "MR");
  itk::EncapsulateMetaData<std::string>(tags, "0010|0010", "Diffusion^Fixture");
  itk::EncapsulateMetaData<std::string>(tags, "0020|000d", "1.2.826.0.1.3680043.2.1125.9.1");
  itk::EncapsulateMetaData<std::string>(tags, "0020|000e", "1.2.826.0.1.3680043.2.1125.9.1.1");
  itk::EncapsulateMetaData<std::string>(tags, "0020|0011", "1");
  itk::EncapsulateMetaData<std::string>(tags, "0020|0013", std::to_string(instanceNumber));
  itk::EncapsulateMetaData<std::string>(tags, "0028|0004", "MONOCHROME2");
  // This replaces the dictionary of the caller's image, not of a copy.
  pixels->SetMetaDataDictionary(tags);
  auto writer = itk::ImageFileWriter<itk::Image<short, 2>>::New();
  writer->SetInput(pixels);
  writer->SetImageIO(dicomIO);
  writer->SetFileName(file);
  writer->Update();

  // The image IO writes geometry from the image and no private elements: the
  // vendors' elements and the geometry of the series are set afterwards.
  gdcm::Reader reader;
  reader.SetFileName(file.c_str());
  if (!reader.Read())
  {
    throw std::runtime_error("The fixture '" + file + "' cannot be read back.");
  }
  // A reference into the reader's file, which is how the replacements below reach the writer.
  gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
  for (const DicomElement& entry : elements)
  {
    // Adds the element or overwrites one with the same tag, so the last of two entries with the
    // same tag wins.
    dataSet.Replace(Element(entry));
  }
  gdcm::Writer rewrite;
  rewrite.SetFile(reader.GetFile());
  rewrite.SetFileName(file.c_str());
  if (!rewrite.Write())
  {
    throw std::runtime_error("The fixture '" + file + "' cannot be written.");
  }
}

// There must be at least as many directions as b-values, as both are indexed by the volume;
// baselines need an entry too.
void WriteGEDiffusionSeries(const std::string& folder, const std::vector<double>& bValues,
                            const std::vector<std::array<double, 3>>& directions, int slicesPerVolume)
{
  const auto text = [](double value) { return NumberText::Shortest(value); };
  int instance = 0;
  for (std::size_t v = 0; v < bValues.size(); ++v)
  {
    for (int z = 0; z < slicesPerVolume; ++z)
    {
      auto slice = itk::Image<short, 2>::New();
      slice->SetRegions(itk::Image<short, 2>::RegionType({ { 0, 0 } }, { { 6, 5 } }));
      slice->Allocate();
      // A constant that identifies volume and slice: volume 1, slice 2 gives 3000 - 400 + 74 =
      // 2674. From volume 8 on the first slices are negative, which the signed pixels can hold.
      slice->FillBuffer(static_cast<short>(3000 - 400 * static_cast<int>(v) + 37 * z));
      // Counts on across volumes, starting at 1: with three slices per volume, volume 1 begins
      // with instance 4. File names and identifiers therefore do not repeat.
      ++instance;
      // Slice positions depend on z alone, so every volume covers the same places and only
      // instance number, b-value and direction separate them. The two elements numbered 0010 in
      // groups 0019 and 0043 are the private creators that reserve the block 10xx, to which the
      // diffusion elements belong. The b-value is the first of four numbers, as in "1000\8\0\0".
      WriteDicomFile(folder + "/slice" + std::to_string(instance) + ".dcm", slice, instance,
                     { { 0x0008, 0x0070, "LO", "GE MEDICAL SYSTEMS" },
                       { 0x0008, 0x0020, "DA", "20250314" },
                       { 0x0008, 0x0030, "TM", "093000" },
                       { 0x0008, 0x0021, "DA", "20250314" },
                       { 0x0008, 0x0031, "TM", "093000" },
                       { 0x0018, 0x5100, "CS", "HFS" },
                       { 0x0028, 0x0030, "DS", "2\\2" },
                       { 0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0" },
                       { 0x0018, 0x0088, "DS", "3" },
                       { 0x0020, 0x0032, "DS", "-100\\-100\\" + text(3.0 * z) },
                       { 0x0020, 0x1041, "DS", text(3.0 * z) },
                       { 0x0019, 0x0010, "LO", "GEMS_ACQU_01" },
                       { 0x0043, 0x0010, "LO", "GEMS_PARM_01" },
                       { 0x0043, 0x1039, "IS", text(bValues[v]) + "\\8\\0\\0" },
                       { 0x0019, 0x10bb, "DS", text(directions[v][0]) },
                       { 0x0019, 0x10bc, "DS", text(directions[v][1]) },
                       { 0x0019, 0x10bd, "DS", text(directions[v][2]) } });
    }
  }
}
} // namespace diffusion_testing
