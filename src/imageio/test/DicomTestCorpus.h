#pragma once

// DICOM series as scanners write them, made by the tests themselves: every
// file built element by element and written with GDCM's writer (explicit VR
// little endian, one slice per file), so that each header element is exactly
// what the test asks for, a damaged one included. The voxels sample one
// synthetic head (skull, brain, ventricles, a smooth coil shading and noise)
// at each voxel's world position, so two series of one folder show the same
// head in different planes, and a flipped, shifted or wrongly scaled read
// shows in the values.
//
// Beside the writer: dcm2niix run on a folder (the reference conversion the
// readers are compared with) and the comparison of a read volume with its
// result, voxel by voxel at the same world positions.

#include <itkImage.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dicom_corpus
{
using Float3 = itk::Image<float, 3>;

// The head's value at a point of patient space (LPS, mm): 0 in the air,
// about 900 in the skull, 500 to 700 in the brain, 150 in the ventricles,
// with a shading of a few percent and noise of +-12 that differs from voxel
// to voxel.
double HeadValue(const std::array<double, 3>& lps);

enum class StoredPixel
{
  Int16,
  UInt16,
  UInt8
};

// Row and column directions of the usual planes (Image Orientation
// (Patient)): axial slices stack feet to head, sagittal right to left,
// coronal front to back.
constexpr std::array<double, 6> kAxial = { 1, 0, 0, 0, 1, 0 };
constexpr std::array<double, 6> kSagittal = { 0, 1, 0, 0, 0, -1 };
constexpr std::array<double, 6> kCoronal = { 1, 0, 0, 0, 0, -1 };

// One slice's header as it is about to be written; a layout's adjust hook
// may change any of it (its voxels then sample the head on the slice's own
// grid).
struct SliceHeader
{
  unsigned int index = 0; // in the stack, from 0
  std::string file;       // its full path
  unsigned int rows = 0;
  unsigned int columns = 0;
  double rowSpacing = 1.0;    // mm between rows (along the column direction)
  double columnSpacing = 1.0; // mm between columns (along the row direction)
  std::array<double, 6> orientation = kAxial;
  std::array<double, 3> position = { 0, 0, 0 }; // of its first voxel, mm
  bool writePosition = true;                    // false leaves Image Position (Patient) out
  bool writePixelSpacing = true;
  int instanceNumber = 1;
  // The layout's rescale and value scale, which a slice may change to scale
  // its values its own way (valueScale 0: an empty slice).
  double slope = 1.0;
  double intercept = 0.0;
  double valueScale = 1.0;
  double valueOffset = 0.0; // added to the scaled head: world = head x valueScale + valueOffset
  // Further text elements of this slice: group, element, VR ("IS", "DS",
  // "CS", ...), value.
  struct Element
  {
    std::uint16_t group;
    std::uint16_t element;
    std::string vr;
    std::string value;
  };
  std::vector<Element> elements;
};

// A series of single-slice files; slices stack along the cross product of
// the row and column directions, sliceSpacing apart.
struct SeriesLayout
{
  std::string prefix = "slice"; // files "<prefix>_0001.dcm", ...
  std::string studyUID;         // empty: a new UID
  std::string seriesUID;        // empty: a new UID
  std::string frameOfReferenceUID;
  int seriesNumber = 1;
  std::string description = "T1 axial";
  std::string modality = "MR";
  StoredPixel pixel = StoredPixel::Int16;
  unsigned int columns = 48;
  unsigned int rows = 40;
  unsigned int slices = 10;
  double columnSpacing = 1.0;
  double rowSpacing = 1.0;
  double sliceSpacing = 2.5;
  std::array<double, 6> orientation = kAxial;
  // The first voxel of the first slice, mm.
  std::array<double, 3> origin = { -24.0, -20.0, -12.0 };
  // Rescale Slope and Intercept: written when rescale is set; stored values
  // are (world - intercept) / slope rounded, world = HeadValue x valueScale.
  bool rescale = false;
  double slope = 1.0;
  double intercept = 0.0;
  double valueScale = 1.0;
  std::function<void(SliceHeader&)> adjust;
};

struct WrittenSeries
{
  std::string studyUID;
  std::string seriesUID;
  std::vector<std::string> files;   // in slice order
  std::vector<SliceHeader> headers; // as written
};

// Writes the series into the folder (which must exist); throws
// std::runtime_error when a file cannot be written.
WrittenSeries WriteSeries(const std::string& folder, const SeriesLayout& layout);

// What dcm2niix made of a folder: one volume per series it converted, with
// the NIfTI header's datatype and scaling, read back with ITK's NIfTI reader
// (which applies the scaling: world values).
struct ReferenceVolume
{
  std::string file;
  Float3::Pointer image;
  int datatype = 0; // NIfTI code: 2 uint8, 4 int16, 512 uint16, 16 float32
  float sclSlope = 0.0f;
  float sclInter = 0.0f;
};
struct ReferenceConversion
{
  int status = -1;
  std::string output; // what dcm2niix wrote to its streams
  std::vector<ReferenceVolume> volumes;
};

// Runs the system's dcm2niix on the folder (uncompressed NIfTI, no sidecar)
// into a fresh folder of its own.
ReferenceConversion ConvertWithDcm2niix(const std::string& folder);

// Rewrites each file with its data set deflated (transfer syntax
// 1.2.840.10008.1.2.1.99), as PACS exports and `gdcmconv --deflated` write
// it; throws std::runtime_error when a file cannot be rewritten.
void DeflateFiles(const std::vector<std::string>& files);

// A series of single-slice files from below the head to above it (air at
// both ends of the stack, which deflates best), converted by dcm2niix and
// then deflated (the installed dcm2niix reads no deflated files).
struct DeflatedSeries
{
  WrittenSeries written;
  ReferenceConversion reference; // of the series before it was deflated
};
DeflatedSeries WriteDeflatedSeries(const std::string& folder, unsigned int slices);

// Damages the file's meta group (its first VR becomes "QQ") so that GDCM
// cannot parse its header: the file says nothing of its series.
void MakeUnparsable(const std::string& file);

// The value a slice holds at a point of its grid (a 16-bit stored value in
// range): stored x the slice's slope + its intercept, stored computed from
// the head as the writer computes it (see SeriesLayout).
double WrittenValue(const SliceHeader& slice, const std::array<double, 3>& lps);

// Empty when the image holds the reference's voxels at the reference's world
// positions: the same size, the eight corners at the same points (within
// 0.001 mm), every voxel at a grid point of the reference and of its value
// (within 0.001); else the first difference, in words.
std::string DifferenceFromReference(const Float3& image, const Float3& reference);

// ---- Header texts in a character set of their own, and media sets.

// A sagittal series beside the default axial one: 40 x 44 voxels of 1 mm,
// 12 slices 3 mm apart from right to left, over the same head.
SeriesLayout SagittalLayout(int seriesNumber, const std::string& description);

// Gives every file of the series the Specific Character Set (0008,0005) and
// the Series Description and Patient's Name as the bytes given, as a scanner
// set to that character set writes them; the files are rewritten in place.
void SetSeriesTexts(const WrittenSeries& series, const std::string& characterSet,
                    const std::string& descriptionBytes, const std::string& patientNameBytes);

// A media set as a PACS writes it on a CD: under top, the series of the
// layouts in PT000000/ST000000/SE000000, SE000001, ... (one folder each),
// their files named IM000001, IM000002, ... without extension, and
// top/DICOMDIR listing them all, written by GDCM's DICOMDIR generator. The
// series are returned with the files as they are named there.
std::vector<WrittenSeries> WriteDicomDirSet(const std::string& top, const std::vector<SeriesLayout>& layouts);
} // namespace dicom_corpus
