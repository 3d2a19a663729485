/*
 * Builds small DICOM and NIfTI-1 inputs on disk for image-reading tests, changes them in chosen
 * ways and turns what the readers say about them into text. A DICOM series goes from its spec
 * through an index-coded volume to one file per slice; the DICOM changers then read such a file
 * and write it back under the same path, so the file must exist first. The NIfTI helpers edit
 * uncompressed bytes at fixed header offsets, with FileBytes bringing a file into that form and
 * WriteMaybeCompressed putting it back. DICOM helpers report trouble through gtest assertions,
 * while the NIfTI writers throw std::runtime_error.
 */
#include "ImageFixtures.h"

#include "DicomSeriesFiles.h"
#include "DicomSeriesSummary.h"
#include "ImageReadError.h"
#include "Paths.h"

#include <gtest/gtest.h>

#include <gdcmAttribute.h>
#include <gdcmFragment.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageReader.h>
#include <gdcmImageWriter.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfFragments.h>
#include <gdcmUIDGenerator.h>
#include <gdcmWriter.h>

#include <itkGDCMImageIO.h>
#include <itkImageSeriesWriter.h>
#include <itkMetaDataObject.h>
#include <itkNumericSeriesFileNames.h>
#include <itkSpatialOrientationAdapter.h>

#include "ScratchHome.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <map>
#include <sstream>

namespace imageio_testing
{
namespace
{
const std::map<std::string, itk::SpatialOrientation::ValidCoordinateOrientationFlags>& OrientationCodes()
{
  static const std::map<std::string, itk::SpatialOrientation::ValidCoordinateOrientationFlags> codes = {
    { "RAI", itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_RAI },
    { "LPI", itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_LPI },
    { "RAS", itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_RAS },
    { "LPS", itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_LPS },
    { "RSA", itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_RSA },
    { "ASL", itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_ASL },
    { "PIR", itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_PIR },
    { "SLP", itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_SLP },
  };
  return codes;
}

// Text for a DICOM decimal string. The classic locale keeps the point as decimal separator and
// leaves out digit grouping whatever the global locale is. Ten significant digits keep ordinary
// values within the 16 characters such a string may have: -0.0001234567891 takes exactly 16.
std::string Decimal(double value)
{
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(10);
  text << value;
  return text.str();
}

template <class TPixel>
void WriteSlices(const std::string& folder, const DicomSeriesSpec& spec, const std::vector<std::string>& files)
{
  using VolumeType = itk::Image<TPixel, 3>;
  using SliceType = itk::Image<TPixel, 2>;
  // The volume index starts at slice 0 whatever firstSlice is, so the voxel values count slices of
  // this call, while the position, instance number and instance UID in the tags follow firstSlice.
  auto volume = MakeIndexImage<VolumeType>({ spec.columns, spec.rows, spec.slices }, spec.valueOffset,
                                           { spec.columnSpacing, spec.rowSpacing, spec.sliceSpacing }, spec.origin);

  // The array holds plain pointers into storage. Storage gets its full size before the loop and
  // does not grow afterwards, so the pointers stay valid, and both vectors must live until Update
  // has run.
  auto dictionaries = std::make_unique<std::vector<itk::MetaDataDictionary*>>();
  std::vector<itk::MetaDataDictionary> storage(spec.slices);
  for (unsigned int slice = 0; slice < spec.slices; ++slice)
  {
    itk::MetaDataDictionary& tags = storage[slice];
    // With firstSlice 5, an origin z of 30 and a spacing of 2, the first slice lies at z = 30 + 5
    // * 2 = 40 and gets instance number 6 and a UID ending in ".6". Two calls with the same series
    // UID need ranges that do not overlap, or their instance UIDs collide.
    const int position = spec.firstSlice + static_cast<int>(slice);
    // A non-empty list needs an entry for every slice; at() throws std::out_of_range when it is
    // shorter.
    const int acquisition = spec.acquisitions.empty() ? 1 : spec.acquisitions.at(slice);
    const std::string positionText = Decimal(spec.origin[0]) + "\\" + Decimal(spec.origin[1]) + "\\" +
                                     Decimal(spec.origin[2] + position * spec.sliceSpacing);
    itk::EncapsulateMetaData<std::string>(tags, "0008|0016", "1.2.840.10008.5.1.4.1.1.2");
    itk::EncapsulateMetaData<std::string>(tags, "0008|0018", spec.seriesUID + "." + std::to_string(position + 1));
    itk::EncapsulateMetaData<std::string>(tags, "0008|0021", "20240102");
    // Fixed times: the writer would otherwise stamp each slice with the
    // clock, and a series written across a second boundary looks like two.
    itk::EncapsulateMetaData<std::string>(tags, "0008|0020", "20240102");
    itk::EncapsulateMetaData<std::string>(tags, "0008|0030", "101500");
    itk::EncapsulateMetaData<std::string>(tags, "0008|0031", "101500");
    itk::EncapsulateMetaData<std::string>(tags, "0008|0060", spec.modality);
    itk::EncapsulateMetaData<std::string>(tags, "0010|0010", "Fixture^Patient");
    itk::EncapsulateMetaData<std::string>(tags, "0020|000d", spec.studyUID);
    itk::EncapsulateMetaData<std::string>(tags, "0020|000e", spec.seriesUID);
    itk::EncapsulateMetaData<std::string>(tags, "0020|0011", std::to_string(spec.seriesNumber));
    itk::EncapsulateMetaData<std::string>(tags, "0020|0012", std::to_string(acquisition));
    itk::EncapsulateMetaData<std::string>(tags, "0020|0013", std::to_string(position + 1));
    itk::EncapsulateMetaData<std::string>(tags, "0020|0032", positionText);
    // Rows run along +x and columns along +y, so the slice normal is +z. That is why only the z
    // part of the position changes from slice to slice.
    itk::EncapsulateMetaData<std::string>(tags, "0020|0037", "1\\0\\0\\0\\1\\0");
    // Pixel Spacing names the distance between rows first, the reverse of the x, y order given to
    // the volume above. The default spec gives "0.75\0.5".
    itk::EncapsulateMetaData<std::string>(tags, "0028|0030",
                                          Decimal(spec.rowSpacing) + "\\" + Decimal(spec.columnSpacing));
    itk::EncapsulateMetaData<std::string>(tags, "0018|0050", Decimal(spec.sliceSpacing));
    itk::EncapsulateMetaData<std::string>(tags, "0028|0004", "MONOCHROME2");
    dictionaries->push_back(&tags);
  }

  auto dicomIO = itk::GDCMImageIO::New();
  // Without this the GDCM writer makes up its own UIDs, and the study and series UIDs of the spec
  // would not reach the files.
  dicomIO->KeepOriginalUIDOn();
  auto writer = itk::ImageSeriesWriter<VolumeType, SliceType>::New();
  writer->SetInput(volume);
  writer->SetImageIO(dicomIO);
  writer->SetFileNames(files);
  writer->SetMetaDataDictionaryArray(dictionaries.get());
  writer->Update();
}
} // namespace

// Takes just the names in the OrientationCodes table; at() throws std::out_of_range for another
// one, so a new orientation has to be added there first.
Direction3 DirectionOf(const std::string& orientationName)
{
  return itk::SpatialOrientationAdapter().ToDirectionCosines(OrientationCodes().at(orientationName));
}

Direction3 ObliqueDirection()
{
  const double a = 20.0 * M_PI / 180.0;
  const double b = 10.0 * M_PI / 180.0;
  Direction3 aboutZ;
  aboutZ.SetIdentity();
  aboutZ(0, 0) = std::cos(a);
  aboutZ(0, 1) = -std::sin(a);
  aboutZ(1, 0) = std::sin(a);
  aboutZ(1, 1) = std::cos(a);
  Direction3 aboutX;
  aboutX.SetIdentity();
  aboutX(1, 1) = std::cos(b);
  aboutX(1, 2) = -std::sin(b);
  aboutX(2, 1) = std::sin(b);
  aboutX(2, 2) = std::cos(b);
  // The turn about x acts first, then the one about z. The diagonal comes out as cos 20 = 0.940,
  // cos 20 * cos 10 = 0.925 and cos 10 = 0.985, the largest entry of each column, so each axis
  // stays nearest to its own patient axis.
  return aboutZ * aboutX;
}

// The number in a file name is not zero-padded, so "slice_10.dcm" sorts before "slice_2.dcm" by
// name; rely on the returned order instead. Two series in one folder need different prefixes, or
// the second overwrites files of the first.
std::vector<std::string> WriteDicomSeries(const std::string& folder, const DicomSeriesSpec& spec)
{
  std::vector<std::string> files;
  for (unsigned int slice = 0; slice < spec.slices; ++slice)
  {
    files.push_back(folder + "/" + spec.filePrefix + "_" + std::to_string(slice) + ".dcm");
  }
  switch (spec.pixel)
  {
    case DicomSeriesSpec::Pixel::Short:
      WriteSlices<short>(folder, spec, files);
      break;
    case DicomSeriesSpec::Pixel::UnsignedShort:
      WriteSlices<unsigned short>(folder, spec, files);
      break;
    case DicomSeriesSpec::Pixel::UnsignedChar:
      WriteSlices<unsigned char>(folder, spec, files);
      break;
  }
  return files;
}

// A gtest ASSERT can only stand in a function returning void, and it leaves that function alone:
// after a failure here the calling test goes on unless it checks for fatal failures itself. The
// same holds for the other DICOM changers.
void MakePixelDataUndecodable(const std::string& file)
{
  gdcm::Reader reader;
  reader.SetFileName(file.c_str());
  ASSERT_TRUE(reader.Read());
  gdcm::File& dicom = reader.GetFile();

  gdcm::Fragment fragment;
  // Closed by an end-of-image marker, as a whole stream is: the decoder,
  // not the check for cut streams, refuses it.
  const char garbage[] = "not a JPEG stream\xff\xd9";
  // The length leaves out the literal's terminating null, so the fragment's 19 bytes end exactly
  // with the marker ff d9.
  fragment.SetByteValue(garbage, sizeof(garbage) - 1);
  gdcm::SmartPointer<gdcm::SequenceOfFragments> fragments = new gdcm::SequenceOfFragments;
  fragments->AddFragment(fragment);
  gdcm::DataElement pixels(gdcm::Tag(0x7fe0, 0x0010));
  pixels.SetValue(*fragments);
  pixels.SetVR(gdcm::VR::OB);
  dicom.GetDataSet().Replace(pixels);
  // Pixel data held in fragments are valid only under a compressed transfer syntax, so the header
  // has to change together with the element. The rest of the data set stays as it was read.
  dicom.GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::JPEGBaselineProcess1);

  gdcm::Writer writer;
  writer.SetFile(dicom);
  writer.SetFileName(file.c_str());
  ASSERT_TRUE(writer.Write());
}

void ChangeDicomTransferSyntax(const std::string& file, int syntax)
{
  gdcm::ImageReader reader;
  reader.SetFileName(file.c_str());
  ASSERT_TRUE(reader.Read()) << file;
  gdcm::ImageChangeTransferSyntax change;
  change.SetTransferSyntax(gdcm::TransferSyntax(static_cast<gdcm::TransferSyntax::TSType>(syntax)));
  change.SetInput(reader.GetImage());
  ASSERT_TRUE(change.Change()) << file;
  gdcm::ImageWriter writer;
  // The file hands over the data set as read, and the image supplies the recoded pixels with their
  // new syntax.
  writer.SetFile(reader.GetFile());
  writer.SetImage(change.GetOutput());
  writer.SetFileName(file.c_str());
  ASSERT_TRUE(writer.Write()) << file;
}

void ChangeDicomElement(const std::string& file, std::uint16_t group, std::uint16_t element, const std::string& vr,
                        std::string value)
{
  gdcm::Reader reader;
  reader.SetFileName(file.c_str());
  ASSERT_TRUE(reader.Read()) << file;
  gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
  const gdcm::Tag tag(group, element);
  if (vr.empty())
  {
    dataSet.Remove(tag);
  }
  else
  {
    gdcm::DataElement entry(tag);
    entry.SetVR(gdcm::VR::GetVRType(vr.c_str()));
    // US is a binary value, not text: "512" becomes the two bytes 00 02 on a little-endian
    // machine. std::stoul throws when the text does not start with a number, and the cast keeps
    // the low 16 bits, so "65537" would be stored as 1.
    if (vr == "US")
    {
      const auto number = static_cast<std::uint16_t>(std::stoul(value));
      value.assign(reinterpret_cast<const char*>(&number), sizeof(number));
    }
    else if (value.size() % 2 != 0)
    {
      // DICOM pads a UID with a null byte and other text with a space; the five characters of
      // "1.2.3" become six bytes.
      value += vr == "UI" ? '\0' : ' ';
    }
    entry.SetByteValue(value.data(), static_cast<std::uint32_t>(value.size()));
    dataSet.Replace(entry);
  }
  gdcm::Writer writer;
  writer.SetFile(reader.GetFile());
  writer.SetFileName(file.c_str());
  ASSERT_TRUE(writer.Write()) << file;
}

void WriteJpegLosslessMultiFrame(const std::string& file, unsigned int columns, unsigned int rows, unsigned int frames,
                                 unsigned int rowsInHeader)
{
  std::vector<std::uint16_t> voxels;
  for (unsigned int frame = 0; frame < frames; ++frame)
  {
    for (unsigned int y = 0; y < rows; ++y)
    {
      for (unsigned int x = 0; x < columns; ++x)
      {
        // x runs fastest, then y, then the frame, which is the order of native DICOM pixel data.
        // Voxel (3, 2, 4) holds 3 + 20 + 400 = 423. Values tell voxels apart only up to 10 columns
        // and 10 rows: (10, 0) and (0, 1) would both hold 10.
        voxels.push_back(static_cast<std::uint16_t>(x + 10 * y + 100 * frame));
      }
    }
  }
  gdcm::SmartPointer<gdcm::Image> raw = new gdcm::Image;
  raw->SetNumberOfDimensions(3);
  raw->SetDimension(0, columns);
  raw->SetDimension(1, rows);
  raw->SetDimension(2, frames);
  raw->SetPixelFormat(gdcm::PixelFormat::UINT16);
  raw->SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
  // Describes the buffer as it lies in memory, uncompressed 16-bit words; the codec below starts
  // from this description.
  raw->SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  gdcm::DataElement pixels(gdcm::Tag(0x7fe0, 0x0010));
  pixels.SetByteValue(reinterpret_cast<const char*>(voxels.data()),
                      static_cast<std::uint32_t>(voxels.size() * sizeof(std::uint16_t)));
  raw->SetDataElement(pixels);

  gdcm::ImageChangeTransferSyntax change;
  change.SetTransferSyntax(gdcm::TransferSyntax::JPEGLosslessProcess14_1);
  change.SetInput(*raw);
  ASSERT_TRUE(change.Change());

  gdcm::ImageWriter writer;
  writer.SetImage(change.GetOutput());
  gdcm::DataSet& dataSet = writer.GetFile().GetDataSet();
  // Sets one text element in the writer's data set, padded to even length by the same rule as in
  // ChangeDicomElement. The elements must be in place before Write.
  const auto text = [&dataSet](std::uint16_t group, std::uint16_t element, const gdcm::VR& vr, std::string value)
  {
    if (value.size() % 2 != 0)
    {
      value += vr == gdcm::VR::UI ? '\0' : ' ';
    }
    gdcm::DataElement entry(gdcm::Tag(group, element));
    entry.SetVR(vr);
    entry.SetByteValue(value.data(), static_cast<std::uint32_t>(value.size()));
    dataSet.Replace(entry);
  };
  // Each Generate call gives a new UID, so files from separate calls do not fall into one study or
  // series.
  gdcm::UIDGenerator uids;
  text(0x0008, 0x0016, gdcm::VR::UI, "1.2.840.10008.5.1.4.1.1.7.3"); // multi-frame 16-bit secondary capture
  text(0x0008, 0x0018, gdcm::VR::UI, uids.Generate());
  text(0x0008, 0x0060, gdcm::VR::CS, "OT");
  text(0x0010, 0x0010, gdcm::VR::PN, "Fixture^Frames");
  text(0x0020, 0x000d, gdcm::VR::UI, uids.Generate());
  text(0x0020, 0x000e, gdcm::VR::UI, uids.Generate());
  text(0x0020, 0x0013, gdcm::VR::IS, "1");
  writer.SetFileName(file.c_str());
  ASSERT_TRUE(writer.Write());

  // The image writer takes Rows from the image itself, so a differing value needs a second pass
  // with the plain reader and writer, which leave the compressed stream untouched. With rows 3 and
  // rowsInHeader 6 the header says 6 while the stream still decodes to 3 rows.
  if (rowsInHeader != 0)
  {
    gdcm::Reader reader;
    reader.SetFileName(file.c_str());
    ASSERT_TRUE(reader.Read());
    gdcm::Attribute<0x0028, 0x0010> rowsElement{ static_cast<std::uint16_t>(rowsInHeader) };
    reader.GetFile().GetDataSet().Replace(rowsElement.GetAsDataElement());
    gdcm::Writer rewriter;
    rewriter.SetFile(reader.GetFile());
    rewriter.SetFileName(file.c_str());
    ASSERT_TRUE(rewriter.Write());
  }
}

// gtest allows one capture of a stream at a time, so run must not capture stderr itself.
std::string CaptureStderr(const std::function<void()>& run)
{
  testing::internal::CaptureStderr();
  try
  {
    run();
  }
  catch (...)
  {
    // Ends the capture and drops its text before the exception goes on. A capture left open would
    // make the next one abort the test program and would swallow later output.
    testing::internal::GetCapturedStderr();
    throw;
  }
  return testing::internal::GetCapturedStderr();
}

// Catches ImageReadError alone; an exception of another type passes through to the test, so it
// cannot be mistaken for a refusal or a success.
std::string ReadFailure(const std::function<void()>& read)
{
  try
  {
    read();
  }
  catch (const ImageReadError& error)
  {
    return error.what();
  }
  return std::string();
}

// Every entry ends with a line break, including the last, and a folder with nothing against it
// gives an empty string.
std::string DicomFolderReport(const std::string& folder)
{
  const DicomFolderListing listing = ListDicomFolderSeries(folder);
  std::string report;
  for (const std::string& text : listing.leftOut)
  {
    report += text + "\n";
  }
  for (const DicomFolderSeries& series : listing.series)
  {
    if (!series.problem.empty())
    {
      report += series.problem + "\n";
    }
  }
  return report;
}

std::vector<std::vector<std::string>> ReadableSeriesFiles(const std::string& folder,
                                                          const std::vector<std::string>& restrictions)
{
  std::vector<std::vector<std::string>> readable;
  for (const DicomFolderSeries& series : ListDicomFolderSeries(folder, restrictions).series)
  {
    if (series.problem.empty())
    {
      readable.push_back(series.files);
    }
  }
  return readable;
}

// The first series that holds the file decides: its problem is returned even when empty, and the
// left-out texts are then not looked at. They are reached when no series matches, which includes a
// folder without any series. Both sides of the comparison go through orvel::realPath, so spellings
// it resolves to one path count as the same file.
std::string SeriesRefusal(const std::string& folder, const std::string& memberFile)
{
  const std::vector<DicomSeriesSummary> summaries = SummariseDicomFolderSeries(folder);
  const std::string wanted = memberFile.empty() ? std::string() : orvel::realPath(memberFile);
  for (const DicomSeriesSummary& series : summaries)
  {
    const bool holds = memberFile.empty() || std::any_of(series.files.begin(), series.files.end(),
                                                         [&](const std::string& file)
                                                         { return orvel::realPath(file) == wanted; });
    if (holds)
    {
      return series.problem;
    }
  }
  std::string leftOut;
  for (const std::string& text : ListDicomFolderSeries(folder).leftOut)
  {
    // The break goes before each text but the first, so "a" and "b" give "a\nb" without a trailing
    // break, unlike DicomFolderReport.
    leftOut += (leftOut.empty() ? "" : "\n") + text;
  }
  return leftOut;
}

std::string CaptureStdout(const std::function<void()>& run)
{
  testing::internal::CaptureStdout();
  try
  {
    run();
  }
  catch (...)
  {
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}
} // namespace imageio_testing

namespace imageio_testing
{
void WriteMaybeCompressed(const std::string& path, const std::string& bytes)
{
  // Only ".gz" and ".GZ" count; a mixed ".Gz" is written plain. The length test comes first so
  // that the subtraction cannot go below zero.
  const bool compressed =
    path.size() > 3 && (path.compare(path.size() - 3, 3, ".gz") == 0 || path.compare(path.size() - 3, 3, ".GZ") == 0);
  if (!compressed)
  {
    tevra_testing::WriteTextFile(path, bytes);
    return;
  }
  gzFile stream = ::gzopen(path.c_str(), "wb");
  // The order matters: the stream has to be open before it is written, and gzclose flushes the
  // remaining compressed data, so its result decides success as much as the byte count does.
  if (stream == nullptr || ::gzwrite(stream, bytes.data(), static_cast<unsigned>(bytes.size())) != static_cast<int>(bytes.size()) ||
      ::gzclose(stream) != Z_OK)
  {
    throw std::runtime_error("cannot write " + path);
  }
}

// Expects uncompressed bytes in this machine's byte order with a full 348-byte header. With a
// voxel offset of 352 the header is bytes 0 to 347 and the voxels start at 352, so the four bytes
// between go into neither part. An offset beyond the end makes substr throw std::out_of_range.
NiftiPairBytes AsNiftiPair(const std::string& oneFile)
{
  constexpr std::size_t voxOffset = 108;
  float offset = 0;
  std::memcpy(&offset, &oneFile[voxOffset], sizeof(offset));
  NiftiPairBytes pair{ oneFile.substr(0, 348), oneFile.substr(static_cast<std::size_t>(offset)) };
  // Four bytes, so that the literal's terminating null is copied too and the magic field is filled
  // completely.
  std::memcpy(&pair.header[344], "ni1", 4);
  const float zero = 0.0f;
  std::memcpy(&pair.header[voxOffset], &zero, sizeof(zero));
  return pair;
}

const std::vector<NiftiNameForm>& NiftiNameForms()
{
  // The m and k pairs compress just one of their two files, each the other way round.
  static const std::vector<NiftiNameForm> forms = {
    { "one.nii", "" },        { "one.nii.gz", "" },       { "ONE.NII", "" },          { "p.hdr", "p.img" },
    { "P.HDR", "P.IMG" },     { "m.hdr", "m.img.gz" },    { "z.hdr.gz", "z.img.gz" }, { "k.hdr.gz", "k.img" },
    { "U.HDR", "U.IMG.GZ" },
  };
  return forms;
}

// Compression is settled per file from its own name: for "m.hdr" with "m.img.gz" the header is
// written plain and the voxels compressed. The input itself must be uncompressed, since the split
// reads it at fixed offsets.
std::vector<std::string> WriteNiftiForm(const std::string& folder, const NiftiNameForm& form,
                                        const std::string& oneFile)
{
  if (form.voxels.empty())
  {
    WriteMaybeCompressed(folder + "/" + form.header, oneFile);
    return { folder + "/" + form.header };
  }
  const NiftiPairBytes pair = AsNiftiPair(oneFile);
  WriteMaybeCompressed(folder + "/" + form.header, pair.header);
  WriteMaybeCompressed(folder + "/" + form.voxels, pair.voxels);
  return { folder + "/" + form.header, folder + "/" + form.voxels };
}

std::string WithNanAffine(std::string oneFile)
{
  std::int16_t sformCode = 0;
  std::memcpy(&sformCode, &oneFile[254], sizeof(sformCode));
  // An sform code of 0 or less means that the affine rows are not in use. The NaN would then have
  // no effect and a test built on it would prove nothing, so this throws instead.
  if (sformCode <= 0)
  {
    throw std::runtime_error("the image keeps no affine rows in use");
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::memcpy(&oneFile[280], &nan, sizeof(nan));
  return oneFile;
}
} // namespace imageio_testing

namespace imageio_testing
{
namespace
{
// Copying the bytes avoids reading through a misaligned pointer. There is no bounds check: the
// caller must know that offset + sizeof(T) lies within the bytes.
template <typename T>
T ValueAt(const std::string& bytes, std::size_t offset)
{
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Overwrites in place and does not lengthen the string. Callers name T outright because it sets
// how many bytes change, two for std::int16_t.
template <typename T>
void PutValue(std::string& bytes, std::size_t offset, T value)
{
  std::memcpy(&bytes[offset], &value, sizeof(T));
}
} // namespace

// gzread hands an uncompressed file through unchanged, so one loop serves both kinds.
std::string FileBytes(const std::string& file)
{
  gzFile stream = ::gzopen(file.c_str(), "rb");
  std::string bytes;
  if (stream == nullptr)
  {
    return bytes;
  }
  char buffer[65536];
  int read = 0;
  // Stops at 0, the end of the file, and at a negative result, an error; a damaged stream
  // therefore yields the bytes decoded up to that point.
  while ((read = ::gzread(stream, buffer, sizeof(buffer))) > 0)
  {
    bytes.append(buffer, static_cast<std::size_t>(read));
  }
  ::gzclose(stream);
  return bytes;
}

NiftiCodeFields NiftiCodeFieldsOf(const std::string& headerFile)
{
  const std::string bytes = FileBytes(headerFile);
  NiftiCodeFields fields;
  // A NIfTI-1 header starts with its own size, 348, as a 32-bit integer. A header in the other
  // byte order reads as 1543569408 and is turned away with the default fields, as is a file that
  // cannot be opened, whose bytes are empty.
  if (bytes.size() < 348 || ValueAt<std::int32_t>(bytes, 0) != 348)
  {
    return fields;
  }
  fields.datatype = ValueAt<std::int16_t>(bytes, 70);
  fields.intentP1 = ValueAt<float>(bytes, 56);
  fields.intentCode = ValueAt<std::int16_t>(bytes, 68);
  fields.qformCode = ValueAt<std::int16_t>(bytes, 252);
  fields.sformCode = ValueAt<std::int16_t>(bytes, 254);
  // The name field has 16 bytes and no terminating null when all are used, so the length search is
  // bounded by the field.
  fields.intentName = std::string(bytes.data() + 328, ::strnlen(bytes.data() + 328, 16));
  return fields;
}

// Edits the decompressed bytes and writes them back under the same name, whose ending decides
// again on compression. The codes are stored as 16-bit values, so larger arguments lose their
// upper bits.
std::string WithNiftiCodes(const std::string& file, int qform, int sform, int intent, float p1,
                           const std::string& name)
{
  std::string bytes = FileBytes(file);
  if (bytes.size() < 348)
  {
    throw std::runtime_error("no NIfTI-1 header in " + file);
  }
  PutValue<std::int16_t>(bytes, 252, static_cast<std::int16_t>(qform));
  PutValue<std::int16_t>(bytes, 254, static_cast<std::int16_t>(sform));
  PutValue<std::int16_t>(bytes, 68, static_cast<std::int16_t>(intent));
  PutValue<float>(bytes, 56, p1);
  // The zeroed field wipes what an older, longer name would leave behind: a name of 6 characters
  // is followed by 10 zero bytes. Names over 16 characters are cut.
  char field[16] = {};
  std::memcpy(field, name.data(), std::min(name.size(), sizeof(field)));
  std::memcpy(&bytes[328], field, sizeof(field));
  WriteMaybeCompressed(file, bytes);
  return file;
}
} // namespace imageio_testing
