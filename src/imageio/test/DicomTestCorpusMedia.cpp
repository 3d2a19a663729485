/*
 * Builds on WriteSeries to give finished files other header texts and to arrange several series as
 * a media set. SetSeriesTexts reads each file back, replaces three elements and writes it over
 * itself. WriteDicomDirSet writes each series into its own folder, renames the files, and only
 * then has GDCM index them, since the DICOMDIR refers to the final names.
 */
#include "DicomTestCorpus.h"

#include <gdcmDICOMDIRGenerator.h>
#include <gdcmReader.h>
#include <gdcmWriter.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace dicom_corpus
{
namespace
{
void PutBytes(gdcm::DataSet& dataSet, std::uint16_t group, std::uint16_t element, const gdcm::VR& vr,
              std::string bytes)
{
  // The bytes go in unconverted; only a space is added to reach an even length. That padding suits
  // text, not UIDs, which take a null.
  if (bytes.size() % 2 != 0)
  {
    bytes += ' ';
  }
  gdcm::DataElement entry(gdcm::Tag(group, element));
  entry.SetVR(vr);
  entry.SetByteValue(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  dataSet.Replace(entry);
}
} // namespace

SeriesLayout SagittalLayout(int seriesNumber, const std::string& description)
{
  SeriesLayout sagittal;
  sagittal.seriesNumber = seriesNumber;
  sagittal.description = description;
  sagittal.orientation = kSagittal;
  // Columns run along y from -20 to 19 and rows down z from 30 to -13, at the default spacing of 1
  // mm.
  sagittal.columns = 40;
  sagittal.rows = 44;
  sagittal.slices = 12;
  sagittal.sliceSpacing = 3.0;
  sagittal.origin = { -18.0, -20.0, 30.0 };
  return sagittal;
}

void SetSeriesTexts(const WrittenSeries& series, const std::string& characterSet, const std::string& descriptionBytes,
                    const std::string& patientNameBytes)
{
  for (const std::string& name : series.files)
  {
    gdcm::Reader reader;
    reader.SetFileName(name.c_str());
    if (!reader.Read())
    {
      throw std::runtime_error("the corpus file '" + name + "' could not be read back");
    }
    gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
    // Nothing checks that the texts really are in this character set, so the caller must pass
    // bytes that match it.
    PutBytes(dataSet, 0x0008, 0x0005, gdcm::VR::CS, characterSet);
    PutBytes(dataSet, 0x0008, 0x103e, gdcm::VR::LO, descriptionBytes);
    PutBytes(dataSet, 0x0010, 0x0010, gdcm::VR::PN, patientNameBytes);
    gdcm::Writer writer;
    writer.SetFile(reader.GetFile());
    writer.SetFileName(name.c_str());
    if (!writer.Write())
    {
      throw std::runtime_error("the corpus file '" + name + "' could not be rewritten");
    }
  }
}

std::vector<WrittenSeries> WriteDicomDirSet(const std::string& top, const std::vector<SeriesLayout>& layouts)
{
  namespace fs = std::filesystem;
  std::vector<WrittenSeries> written;
  std::vector<std::string> paths;
  std::string studyUID;
  int image = 0;
  for (std::size_t s = 0; s < layouts.size(); ++s)
  {
    char folderName[16];
    // Names such as SE000000 have eight characters, the most DICOM allows for one part of a file
    // ID.
    std::snprintf(folderName, sizeof(folderName), "SE%06zu", s);
    const std::string seriesFolder = "PT000000/ST000000/" + std::string(folderName);
    fs::create_directories(top + "/" + seriesFolder);
    SeriesLayout layout = layouts[s];
    // A layout without a study UID joins the study of the series before it. For the first one the
    // text is still empty, so WriteSeries generates a UID that the following ones inherit.
    if (layout.studyUID.empty())
    {
      layout.studyUID = studyUID;
    }
    WrittenSeries series = WriteSeries(top + "/" + seriesFolder, layout);
    studyUID = series.studyUID;
    for (std::size_t k = 0; k < series.files.size(); ++k)
    {
      char fileName[16];
      // The count runs on across the series: after a first series of 10 files the second starts at
      // IM000011.
      std::snprintf(fileName, sizeof(fileName), "IM%06d", ++image);
      const std::string renamed = top + "/" + seriesFolder + "/" + fileName;
      fs::rename(series.files[k], renamed);
      // Both records of the name follow the rename, so the returned series can still be opened and
      // rewritten.
      series.files[k] = renamed;
      series.headers[k].file = renamed;
      paths.push_back(renamed);
    }
    written.push_back(std::move(series));
  }
  // The generator names each file by its path below the root folder.
  gdcm::DICOMDIRGenerator generator;
  generator.SetFilenames(paths);
  // The paths given above all start with this folder, which lets the generator make them relative
  // to it.
  generator.SetRootDirectory(top);
  generator.SetDescriptor("CORPUS CD");
  if (!generator.Generate())
  {
    throw std::runtime_error("GDCM could not generate the DICOMDIR of '" + top + "'");
  }
  gdcm::Writer writer;
  writer.SetFile(generator.GetFile());
  const std::string dicomdir = top + "/DICOMDIR";
  writer.SetFileName(dicomdir.c_str());
  if (!writer.Write())
  {
    throw std::runtime_error("the DICOMDIR '" + dicomdir + "' could not be written");
  }
  return written;
}
} // namespace dicom_corpus
