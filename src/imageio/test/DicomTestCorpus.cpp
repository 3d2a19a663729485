/*
 * Builds synthetic DICOM series from a formula and compares volumes with what dcm2niix makes of
 * the same files. WriteSeries turns a SeriesLayout into one SliceHeader per slice, lets the
 * layout's hook change it and hands it to WriteSlice, which fills a GDCM data set and computes the
 * voxels from HeadValue. ConvertWithDcm2niix converts such a folder, and DifferenceFromReference
 * checks a volume against one of the results by world position. DeflateFiles and MakeUnparsable
 * change files in place, so the reference conversion has to come before them.
 */
#include "DicomTestCorpus.h"

#include "FileSystem.h"
#include "Processes.h"
#include "ScratchHome.h"

#include <gdcmAttribute.h>
#include <gdcmFile.h>
#include <gdcmReader.h>
#include <gdcmUIDGenerator.h>
#include <gdcmWriter.h>

#include <itkImageFileReader.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkNiftiImageIO.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace dicom_corpus
{
namespace
{
// Decimal string values as scanners write them: at most 16 characters, the
// C notation.
std::string Decimal(double value)
{
  // The classic locale keeps the decimal separator a point whatever the global locale is. Eight
  // significant digits stay within the 16 characters even with sign and exponent: "-1.2345679e-05"
  // has 14.
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(8);
  // Rounding residue and negative zero, which a cross product can leave in a position, both come
  // out as "0" and not as "-0" or "1e-17".
  text << (std::fabs(value) < 1e-9 ? 0.0 : value);
  return text.str();
}

std::string Decimals(const double* values, std::size_t count)
{
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
  {
    // A backslash separates the values of one element, so three numbers become "-24\-20\-12".
    text += (i == 0 ? "" : "\\") + Decimal(values[i]);
  }
  return text;
}

void PutText(gdcm::DataSet& dataSet, std::uint16_t group, std::uint16_t element, const gdcm::VR& vr,
             std::string value)
{
  // DICOM values have even length. UIDs are padded with a null, other text with a space:
  // "Corpus^Head" has 11 characters and is stored as 12.
  if (value.size() % 2 != 0)
  {
    value += vr == gdcm::VR::UI ? '\0' : ' ';
  }
  gdcm::DataElement entry(gdcm::Tag(group, element));
  entry.SetVR(vr);
  entry.SetByteValue(value.data(), static_cast<std::uint32_t>(value.size()));
  // Replace overwrites an element of the same tag, so the last Put call for a tag wins.
  dataSet.Replace(entry);
}

void PutUnsigned(gdcm::DataSet& dataSet, std::uint16_t group, std::uint16_t element, std::uint16_t value)
{
  gdcm::DataElement entry(gdcm::Tag(group, element));
  entry.SetVR(gdcm::VR::US);
  // The bytes are copied in the host's order, which matches the little-endian transfer syntax only
  // on a little-endian machine.
  entry.SetByteValue(reinterpret_cast<const char*>(&value), sizeof(value));
  dataSet.Replace(entry);
}

// A number in [-1, 1) that differs from point to point of patient space
// (positions taken to 0.01 mm, so that two series sampling one point agree).
double Noise(const std::array<double, 3>& lps)
{
  std::uint64_t hash = 1469598103934665603ull;
  for (const double coordinate : lps)
  {
    // Rounding to whole hundredths absorbs the small floating-point differences between two grids
    // that reach the same point by different sums: 2.5 and 2.4999999 both give 250.
    const auto step = static_cast<std::int64_t>(std::llround(coordinate * 100.0));
    // Each coordinate is mixed into the running hash in turn, so swapping x and y gives other
    // noise. The unsigned arithmetic may wrap, which is well defined.
    hash ^= static_cast<std::uint64_t>(step);
    hash *= 1099511628211ull;
    hash ^= hash >> 29;
  }
  hash *= 0x9e3779b97f4a7c15ull;
  // The upper 53 bits fit a double exactly. Divided by 2^52 they lie in [0, 2), and subtracting 1
  // gives [-1, 1).
  return static_cast<double>(hash >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

double Squared(double value)
{
  return value * value;
}

// Packs the already rounded values as TStored in host byte order, ready to be the Pixel Data
// value.
template <class TStored>
std::string StoredBytes(const std::vector<double>& stored)
{
  std::string bytes(stored.size() * sizeof(TStored), '\0');
  for (std::size_t i = 0; i < stored.size(); ++i)
  {
    const double lowest = static_cast<double>(std::numeric_limits<TStored>::lowest());
    const double highest = static_cast<double>(std::numeric_limits<TStored>::max());
    // Clamping comes before the cast because converting an out-of-range double to an integer is
    // undefined. As int16, 40000 is stored as 32767; as uint16, -5 is stored as 0.
    const auto value = static_cast<TStored>(std::clamp(stored[i], lowest, highest));
    std::memcpy(&bytes[i * sizeof(TStored)], &value, sizeof(TStored));
  }
  // Only 8-bit data with an odd number of voxels gets here; the extra zero byte makes the length
  // even and is no voxel.
  if (bytes.size() % 2 != 0)
  {
    bytes += '\0';
  }
  return bytes;
}

// Geometry and scaling come from the slice, which the hook may have changed; modality, pixel type,
// slice thickness and the rescale switch come from the layout and are the same for the whole
// series.
void WriteSlice(const SeriesLayout& layout, const WrittenSeries& series, const std::string& frameOfReference,
                const SliceHeader& slice)
{
  // The writer holds the file by a counted pointer, so it lives on the heap.
  gdcm::SmartPointer<gdcm::File> file = new gdcm::File;
  gdcm::DataSet& dataSet = file->GetDataSet();
  const bool ct = layout.modality == "CT";
  // CT Image Storage for "CT"; every other modality gets MR Image Storage, while the Modality
  // element keeps the layout's text.
  const std::string sopClass = ct ? "1.2.840.10008.5.1.4.1.1.2" : "1.2.840.10008.5.1.4.1.1.4";
  PutText(dataSet, 0x0008, 0x0008, gdcm::VR::CS, "ORIGINAL\\PRIMARY\\OTHER");
  PutText(dataSet, 0x0008, 0x0016, gdcm::VR::UI, sopClass);
  PutText(dataSet, 0x0008, 0x0018, gdcm::VR::UI, gdcm::UIDGenerator().Generate());
  // Fixed dates and times: readers that split series by time see one.
  PutText(dataSet, 0x0008, 0x0020, gdcm::VR::DA, "20250314");
  PutText(dataSet, 0x0008, 0x0021, gdcm::VR::DA, "20250314");
  PutText(dataSet, 0x0008, 0x0030, gdcm::VR::TM, "093000");
  PutText(dataSet, 0x0008, 0x0031, gdcm::VR::TM, "093000");
  PutText(dataSet, 0x0008, 0x0060, gdcm::VR::CS, layout.modality);
  PutText(dataSet, 0x0008, 0x103e, gdcm::VR::LO, layout.description);
  PutText(dataSet, 0x0010, 0x0010, gdcm::VR::PN, "Corpus^Head");
  PutText(dataSet, 0x0010, 0x0020, gdcm::VR::LO, "CORPUS01");
  PutText(dataSet, 0x0018, 0x0050, gdcm::VR::DS, Decimal(layout.sliceSpacing));
  PutText(dataSet, 0x0020, 0x000d, gdcm::VR::UI, series.studyUID);
  PutText(dataSet, 0x0020, 0x000e, gdcm::VR::UI, series.seriesUID);
  PutText(dataSet, 0x0020, 0x0011, gdcm::VR::IS, std::to_string(layout.seriesNumber));
  PutText(dataSet, 0x0020, 0x0012, gdcm::VR::IS, "1");
  PutText(dataSet, 0x0020, 0x0013, gdcm::VR::IS, std::to_string(slice.instanceNumber));
  // Leaving the position out affects the header only: the voxels below are still sampled from
  // slice.position.
  if (slice.writePosition)
  {
    PutText(dataSet, 0x0020, 0x0032, gdcm::VR::DS, Decimals(slice.position.data(), 3));
  }
  PutText(dataSet, 0x0020, 0x0037, gdcm::VR::DS, Decimals(slice.orientation.data(), 6));
  PutText(dataSet, 0x0020, 0x0052, gdcm::VR::UI, frameOfReference);
  PutUnsigned(dataSet, 0x0028, 0x0002, 1);
  PutText(dataSet, 0x0028, 0x0004, gdcm::VR::CS, "MONOCHROME2");
  PutUnsigned(dataSet, 0x0028, 0x0010, static_cast<std::uint16_t>(slice.rows));
  PutUnsigned(dataSet, 0x0028, 0x0011, static_cast<std::uint16_t>(slice.columns));
  if (slice.writePixelSpacing)
  {
    // Pixel Spacing lists the distance between rows first, then the distance between columns.
    const double spacing[2] = { slice.rowSpacing, slice.columnSpacing };
    PutText(dataSet, 0x0028, 0x0030, gdcm::VR::DS, Decimals(spacing, 2));
  }
  const bool eightBits = layout.pixel == StoredPixel::UInt8;
  PutUnsigned(dataSet, 0x0028, 0x0100, eightBits ? 8 : 16);
  PutUnsigned(dataSet, 0x0028, 0x0101, eightBits ? 8 : 16);
  // High Bit is one less than Bits Stored. Pixel Representation, set next, is 1 for signed values,
  // which here means Int16 alone.
  PutUnsigned(dataSet, 0x0028, 0x0102, eightBits ? 7 : 15);
  PutUnsigned(dataSet, 0x0028, 0x0103, layout.pixel == StoredPixel::Int16 ? 1 : 0);
  // Added after the standard elements, so a slice can override one of them by giving the same tag.
  // The rescale elements and the pixels are written later and win over entries given here.
  for (const SliceHeader::Element& element : slice.elements)
  {
    PutText(dataSet, element.group, element.element, gdcm::VR::GetVRType(element.vr.c_str()), element.value);
  }
  // This decides only whether the header states the rescale. The stored values use slope and
  // intercept in either case, so with the defaults of 1 and 0 they are simply the rounded world
  // values.
  if (layout.rescale)
  {
    PutText(dataSet, 0x0028, 0x1052, gdcm::VR::DS, Decimal(slice.intercept));
    PutText(dataSet, 0x0028, 0x1053, gdcm::VR::DS, Decimal(slice.slope));
    PutText(dataSet, 0x0028, 0x1054, gdcm::VR::LO, ct ? "HU" : "US");
  }

  // Row by row, each voxel the head at its own world position.
  const std::array<double, 3> along = { slice.orientation[0], slice.orientation[1], slice.orientation[2] };
  const std::array<double, 3> down = { slice.orientation[3], slice.orientation[4], slice.orientation[5] };
  std::vector<double> stored;
  stored.reserve(static_cast<std::size_t>(slice.rows) * slice.columns);
  for (unsigned int row = 0; row < slice.rows; ++row)
  {
    for (unsigned int column = 0; column < slice.columns; ++column)
    {
      std::array<double, 3> point{};
      for (int k = 0; k < 3; ++k)
      {
        // A column step moves along the row direction and a row step along the column direction.
        // With the default axial layout, column 3 of row 2 in the first slice lies at (-21, -18,
        // -12).
        point[k] = slice.position[k] + column * slice.columnSpacing * along[k] + row * slice.rowSpacing * down[k];
      }
      const double world = HeadValue(point) * slice.valueScale + slice.valueOffset;
      // Inverts the rescale a reader applies: world 900 with slope 2 and intercept -100 is stored
      // as 500, and 500 x 2 - 100 gives 900 again. The slope must not be 0.
      stored.push_back(std::round((world - slice.intercept) / slice.slope));
    }
  }
  const std::string bytes = layout.pixel == StoredPixel::Int16    ? StoredBytes<std::int16_t>(stored)
                            : layout.pixel == StoredPixel::UInt16 ? StoredBytes<std::uint16_t>(stored)
                                                                  : StoredBytes<std::uint8_t>(stored);
  gdcm::DataElement pixels(gdcm::Tag(0x7fe0, 0x0010));
  pixels.SetVR(eightBits ? gdcm::VR::OB : gdcm::VR::OW);
  pixels.SetByteValue(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  dataSet.Replace(pixels);

  file->GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  gdcm::Writer writer;
  writer.SetFile(*file);
  writer.SetFileName(slice.file.c_str());
  if (!writer.Write())
  {
    throw std::runtime_error("the corpus file '" + slice.file + "' could not be written");
  }
}

// The NIfTI-1 header fields the comparison reports (little-endian, as this
// machine and dcm2niix write).
void ReadNiftiScaling(const std::string& file, ReferenceVolume& volume)
{
  std::ifstream stream(file, std::ios::binary);
  char header[348] = {};
  stream.read(header, sizeof(header));
  // A missing or short file leaves the volume's datatype and scaling at their defaults of 0.
  if (stream.gcount() != static_cast<std::streamsize>(sizeof(header)))
  {
    return;
  }
  std::int16_t datatype = 0;
  // The fields are copied from their fixed offsets with memcpy, as a char buffer gives no
  // alignment guarantee for wider types.
  std::memcpy(&datatype, header + 70, sizeof(datatype));
  std::memcpy(&volume.sclSlope, header + 112, sizeof(float));
  std::memcpy(&volume.sclInter, header + 116, sizeof(float));
  volume.datatype = datatype;
}

std::string PointText(const Float3::PointType& point)
{
  char text[96];
  std::snprintf(text, sizeof(text), "(%.4f, %.4f, %.4f)", point[0], point[1], point[2]);
  return text;
}
} // namespace

double HeadValue(const std::array<double, 3>& lps)
{
  const double x = lps[0];
  const double y = lps[1];
  const double z = lps[2];
  // Distance from the head's centre at (0, 0, 2), scaled so that 1 is the surface of an ellipsoid
  // with half axes of 21, 18 and 26 mm. Along z the head thus reaches from -24 to 28.
  const double radius = std::sqrt(Squared(x / 21.0) + Squared(y / 18.0) + Squared((z - 2.0) / 26.0));
  double tissue = 0.0;
  if (radius <= 1.0)
  {
    if (radius > 0.88)
    {
      tissue = 900.0;
    }
    else
    {
      // Grey and white matter folded in all three directions.
      tissue = 600.0 + 90.0 * std::cos(x / 3.1) * std::cos(y / 3.7) * std::cos(z / 4.3);
      // Two ellipsoids mirrored about x = 0, spanning x from -8 to -2 and from 2 to 8, so they
      // never overlap.
      for (const double side : { -5.0, 5.0 })
      {
        if (Squared((x - side) / 3.0) + Squared((y - 2.0) / 7.0) + Squared((z - 4.0) / 5.0) <= 1.0)
        {
          tissue = 150.0;
        }
      }
    }
    // The shading is linear: 5 percent up at x = 21 and 3 percent down at y = 18. The tissue
    // formula is symmetric in x, so a left-right flip shows only through this term and the noise.
    tissue *= 1.0 + 0.05 * x / 21.0 - 0.03 * y / 18.0;
  }
  // Outside the head a lift of 12 offsets the noise, so air ranges from 0 to just under 24 and
  // never goes negative.
  return std::max(0.0, tissue + 12.0 * Noise(lps) + (radius > 1.0 ? 12.0 : 0.0));
}

WrittenSeries WriteSeries(const std::string& folder, const SeriesLayout& layout)
{
  WrittenSeries series;
  gdcm::UIDGenerator uids;
  series.studyUID = layout.studyUID.empty() ? uids.Generate() : layout.studyUID;
  series.seriesUID = layout.seriesUID.empty() ? uids.Generate() : layout.seriesUID;
  // Derived from the study UID, so series written with the same study UID share one frame of
  // reference unless a layout names its own.
  const std::string frameOfReference =
    layout.frameOfReferenceUID.empty() ? series.studyUID + ".1" : layout.frameOfReferenceUID;
  const std::array<double, 6>& o = layout.orientation;
  // Row direction cross column direction. For kAxial this is (0, 0, 1), for kCoronal (0, 1, 0). It
  // has unit length only if the two directions are perpendicular unit vectors.
  const std::array<double, 3> normal = { o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5],
                                         o[0] * o[4] - o[1] * o[3] };
  for (unsigned int index = 0; index < layout.slices; ++index)
  {
    SliceHeader slice;
    slice.index = index;
    char name[32];
    // Numbered from 1 and padded with zeros, so that names sort in slice order up to 9999 slices.
    std::snprintf(name, sizeof(name), "_%04u.dcm", index + 1);
    slice.file = folder + "/" + layout.prefix + name;
    slice.rows = layout.rows;
    slice.columns = layout.columns;
    slice.rowSpacing = layout.rowSpacing;
    slice.columnSpacing = layout.columnSpacing;
    slice.orientation = layout.orientation;
    for (int k = 0; k < 3; ++k)
    {
      // With the default layout the slice of index 2 lies at z = -12 + 2 x 2.5 = -7.
      slice.position[k] = layout.origin[k] + index * layout.sliceSpacing * normal[k];
    }
    slice.instanceNumber = static_cast<int>(index) + 1;
    slice.slope = layout.slope;
    slice.intercept = layout.intercept;
    slice.valueScale = layout.valueScale;
    // The hook runs after all fields are filled, so its changes stand. Nothing is derived again
    // afterwards: a hook that tilts the orientation must move the position itself if it wants to.
    // An empty function is skipped.
    if (layout.adjust)
    {
      layout.adjust(slice);
    }
    WriteSlice(layout, series, frameOfReference, slice);
    // File name and header are recorded after the hook, so WrittenValue can be asked about the
    // slice as it was really written.
    series.files.push_back(slice.file);
    series.headers.push_back(slice);
  }
  return series;
}

ReferenceConversion ConvertWithDcm2niix(const std::string& folder)
{
  ReferenceConversion conversion;
  // Each .nii file found here is taken as a result, so the folder must not hold older output.
  const std::string output = tevra_testing::MakeScratchDir("dcm2niix");
  // Output is named by series number and left uncompressed, because the raw header is read below.
  // A failed run does not throw here; callers see it in status and in the volumes.
  conversion.output = orvel::getCombinedOutputFromCommand(
    "dcm2niix", { "-b", "n", "-z", "n", "-f", "series%s", "-o", output, folder }, conversion.status);
  std::vector<std::string> files;
  for (const std::string& entry : orvel::filesInDirectory(output, true))
  {
    if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".nii") == 0)
    {
      files.push_back(entry);
    }
  }
  // Directory order is not fixed, so the volumes are sorted by name. This is text order:
  // series10.nii comes before series2.nii.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files)
  {
    ReferenceVolume volume;
    volume.file = file;
    // The scaling is taken from the raw header because the ITK reader has already applied it to
    // the voxels it returns.
    ReadNiftiScaling(file, volume);
    auto reader = itk::ImageFileReader<Float3>::New();
    reader->SetImageIO(itk::NiftiImageIO::New());
    reader->SetFileName(file);
    reader->Update();
    // The smart pointer keeps the image alive after the reader is gone.
    volume.image = reader->GetOutput();
    conversion.volumes.push_back(volume);
  }
  return conversion;
}

std::string DifferenceFromReference(const Float3& image, const Float3& reference)
{
  const auto size = image.GetLargestPossibleRegion().GetSize();
  const auto referenceSize = reference.GetLargestPossibleRegion().GetSize();
  // Sorted sizes let a volume with its axes in another order pass: 48 x 40 x 10 matches 10 x 48 x
  // 40. Equal sizes also mean equal voxel counts.
  std::vector<std::size_t> sorted = { size[0], size[1], size[2] };
  std::vector<std::size_t> referenceSorted = { referenceSize[0], referenceSize[1], referenceSize[2] };
  std::sort(sorted.begin(), sorted.end());
  std::sort(referenceSorted.begin(), referenceSorted.end());
  if (sorted != referenceSorted)
  {
    std::ostringstream text;
    text << "the size is " << size << ", the reference's " << referenceSize;
    return text.str();
  }
  // The corners as sets of points: either grid may run its axes the other
  // way round.
  std::vector<Float3::PointType> corners;
  std::vector<Float3::PointType> referenceCorners;
  for (int corner = 0; corner < 8; ++corner)
  {
    Float3::IndexType index;
    Float3::IndexType referenceIndex;
    for (int d = 0; d < 3; ++d)
    {
      // Bit d of the corner number picks the near or far end of axis d: corner 5 is far along axes
      // 0 and 2.
      const bool far = (corner >> d) & 1;
      index[d] = far ? static_cast<itk::IndexValueType>(size[d]) - 1 : 0;
      referenceIndex[d] = far ? static_cast<itk::IndexValueType>(referenceSize[d]) - 1 : 0;
    }
    Float3::PointType point;
    image.TransformIndexToPhysicalPoint(index, point);
    corners.push_back(point);
    reference.TransformIndexToPhysicalPoint(referenceIndex, point);
    referenceCorners.push_back(point);
  }
  for (const Float3::PointType& corner : corners)
  {
    const bool found = std::any_of(referenceCorners.begin(), referenceCorners.end(),
                                   [&corner](const Float3::PointType& other)
                                   { return corner.EuclideanDistanceTo(other) < 1e-3; });
    if (!found)
    {
      return "the corner " + PointText(corner) + " is no corner of the reference";
    }
  }
  itk::ImageRegionConstIteratorWithIndex<Float3> it(&image, image.GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    Float3::PointType point;
    image.TransformIndexToPhysicalPoint(it.GetIndex(), point);
    itk::ContinuousIndex<double, 3> continuous;
    reference.TransformPhysicalPointToContinuousIndex(point, continuous);
    Float3::IndexType index;
    for (int d = 0; d < 3; ++d)
    {
      // The position has to fall on a reference voxel, not merely near one: 12.0004 is accepted as
      // index 12, while 12.4 is reported. Nothing is interpolated.
      index[d] = static_cast<itk::IndexValueType>(std::llround(continuous[d]));
      if (std::fabs(continuous[d] - static_cast<double>(index[d])) > 1e-3)
      {
        return "the voxel " + PointText(point) + " lies between the reference's voxels";
      }
    }
    // This check must precede GetPixel, which does not test its index against the region.
    if (!reference.GetLargestPossibleRegion().IsInside(index))
    {
      return "the voxel " + PointText(point) + " lies outside the reference";
    }
    const double value = it.Get();
    const double expected = reference.GetPixel(index);
    if (std::fabs(value - expected) > 1e-3)
    {
      std::ostringstream text;
      text << "the voxel at " << PointText(point) << " holds " << value << ", the reference " << expected;
      return text.str();
    }
  }
  return std::string();
}

// Layouts of PACS exports: deflated files, slices with their own rescale.

void DeflateFiles(const std::vector<std::string>& files)
{
  for (const std::string& name : files)
  {
    gdcm::Reader reader;
    reader.SetFileName(name.c_str());
    if (!reader.Read())
    {
      throw std::runtime_error("the corpus file '" + name + "' could not be read to deflate it");
    }
    gdcm::Writer writer;
    writer.SetFile(reader.GetFile());
    // The meta group is written anew for the new syntax.
    writer.GetFile().GetHeader().Clear();
    // Set after the Clear, which would otherwise drop it. The reader has loaded the whole data set
    // by now, so writing over the same file name loses nothing.
    writer.GetFile().GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian);
    writer.SetFileName(name.c_str());
    if (!writer.Write())
    {
      throw std::runtime_error("the corpus file '" + name + "' could not be deflated");
    }
  }
}

DeflatedSeries WriteDeflatedSeries(const std::string& folder, unsigned int slices)
{
  SeriesLayout layout;
  layout.slices = slices;
  // Starts well below the head, which begins at z = -24. At the default 2.5 mm spacing it takes 31
  // slices to end in air above it: the last then lies at -45 + 30 x 2.5 = 30, past the top at 28.
  layout.origin = { -24.0, -20.0, -45.0 };
  DeflatedSeries series;
  series.written = WriteSeries(folder, layout);
  // The conversion takes the whole folder, so the folder should hold no other series.
  series.reference = ConvertWithDcm2niix(folder);
  DeflateFiles(series.written.files);
  return series;
}

void MakeUnparsable(const std::string& file)
{
  // Opening for both reading and writing keeps the contents and fails if the file does not exist.
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  // Skips the 128-byte preamble, the "DICM" mark and the 4-byte tag of the first element, which
  // puts the two bytes on its VR. The file's length stays the same.
  stream.seekp(132 + 4);
  stream.write("QQ", 2);
  // One test covers opening, seeking and writing, since a failure in any of them stays set in the
  // stream.
  if (!stream)
  {
    throw std::runtime_error("the corpus file '" + file + "' could not be damaged");
  }
}

double WrittenValue(const SliceHeader& slice, const std::array<double, 3>& lps)
{
  const double world = HeadValue(lps) * slice.valueScale + slice.valueOffset;
  // Repeats the writer's rounding, so the result can differ from the head by up to half a slope.
  // With slope 2 and intercept -100, a world value of 901.3 is stored as 501 and comes back as
  // 902. The writer's clamping is not repeated.
  return std::round((world - slice.intercept) / slice.slope) * slice.slope + slice.intercept;
}
} // namespace dicom_corpus
