#pragma once

// Small images that the imageio tests write themselves. Every voxel holds a
// code of its own index (x + 10 y + 100 z + 1000 t, plus an offset), so a flip,
// a transpose or a slice from the wrong series shows in the values.

#include "ImageReadError.h"

#include <itkImage.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkMatrix.h>
#include <itkPoint.h>

#include <functional>
#include <string>
#include <vector>

namespace imageio_testing
{
using Float2 = itk::Image<float, 2>;
using Float3 = itk::Image<float, 3>;
using Float4 = itk::Image<float, 4>;
using Int2 = itk::Image<int, 2>;
using Int3 = itk::Image<int, 3>;
using UInt3 = itk::Image<unsigned int, 3>;
using Direction3 = itk::Matrix<double, 3, 3>;

template <unsigned int D>
double IndexCode(const itk::Index<D>& index)
{
  double code = 0;
  double weight = 1;
  for (unsigned int d = 0; d < D; ++d)
  {
    code += weight * static_cast<double>(index[d]);
    weight *= 10;
  }
  return code;
}

// An image whose voxels hold IndexCode(index) + offset; geometry as given
// (spacing 1, origin 0 and identity direction when left out).
template <class TImage>
typename TImage::Pointer MakeIndexImage(const std::vector<itk::SizeValueType>& size, double offset = 0,
                                        const std::vector<double>& spacing = {}, const std::vector<double>& origin = {},
                                        const typename TImage::DirectionType* direction = nullptr)
{
  constexpr unsigned int D = TImage::ImageDimension;
  auto image = TImage::New();
  typename TImage::SizeType imageSize;
  typename TImage::SpacingType imageSpacing;
  typename TImage::PointType imageOrigin;
  for (unsigned int d = 0; d < D; ++d)
  {
    imageSize[d] = size.at(d);
    imageSpacing[d] = spacing.empty() ? 1.0 : spacing.at(d);
    imageOrigin[d] = origin.empty() ? 0.0 : origin.at(d);
  }
  image->SetRegions(imageSize);
  image->SetSpacing(imageSpacing);
  image->SetOrigin(imageOrigin);
  if (direction != nullptr)
  {
    image->SetDirection(*direction);
  }
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<TImage> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    it.Set(static_cast<typename TImage::PixelType>(IndexCode<D>(it.GetIndex()) + offset));
  }
  return image;
}

// Direction cosines of an ITK orientation name ("RAI", "ASL", ...).
Direction3 DirectionOf(const std::string& orientationName);
// A direction turned 20 degrees about z and 10 degrees about x: oblique, but
// still closest to RAI.
Direction3 ObliqueDirection();

// A DICOM series written slice by slice with ITK's series writer and GDCM,
// each slice with its own tags (UIDs, position, instance and acquisition
// numbers). Voxel values are IndexCode + valueOffset.
struct DicomSeriesSpec
{
  enum class Pixel
  {
    Short,
    UnsignedShort,
    UnsignedChar
  };
  std::string filePrefix = "slice";
  std::string studyUID = "1.2.826.0.1.3680043.2.1125.7.1";
  std::string seriesUID = "1.2.826.0.1.3680043.2.1125.7.1.1";
  int seriesNumber = 1;
  std::string modality = "CT";
  Pixel pixel = Pixel::Short;
  unsigned int columns = 4;
  unsigned int rows = 3;
  unsigned int slices = 5;
  double columnSpacing = 0.5; // mm between columns (along x)
  double rowSpacing = 0.75;   // mm between rows (along y)
  double sliceSpacing = 2.0;  // mm between slice positions
  std::vector<double> origin = { -10.0, 20.0, 30.0 };
  // Acquisition number of each slice; empty gives 1 for all.
  std::vector<int> acquisitions;
  // Position of the first slice along the slice normal, in slices; lets two
  // acquisitions of one series cover different ranges.
  int firstSlice = 0;
  int valueOffset = 0;
};

// Writes the files "<prefix>_<n>.dcm" into the folder and returns their paths
// in slice order.
std::vector<std::string> WriteDicomSeries(const std::string& folder, const DicomSeriesSpec& spec);

// Rewrites a DICOM file as JPEG-compressed with a pixel stream that no
// decoder accepts: the header reads, the pixels do not.
void MakePixelDataUndecodable(const std::string& file);

// A multi-frame DICOM file (secondary capture, 16-bit) of frames x rows x
// columns voxels whose pixel data are compressed JPEG lossless; voxel
// (x, y, frame) holds x + 10 y + 100 frame. rowsInHeader, when not 0, is
// written as the Rows element instead of the true rows, as a damaged file
// may say: the compressed stream keeps its own size.
void WriteJpegLosslessMultiFrame(const std::string& file, unsigned int columns, unsigned int rows, unsigned int frames,
                                 unsigned int rowsInHeader = 0);

// Rewrites a DICOM file (with GDCM, keeping its transfer syntax) with one
// element of its data set replaced or added: a text of the given VR ("DS",
// "IS", "UI", ...; padded to even length), or for the VR "US" the number in
// the text as an unsigned 16-bit value. An empty VR removes the element.
void ChangeDicomElement(const std::string& file, std::uint16_t group, std::uint16_t element, const std::string& vr,
                        std::string value = std::string());

// Rewrites a DICOM image file with GDCM with its pixel data (and data set)
// in another transfer syntax, for example gdcm::TransferSyntax::
// JPEG2000Lossless as gdcmconv --j2k writes it (a gdcm::TransferSyntax::TSType).
void ChangeDicomTransferSyntax(const std::string& file, int syntax);

// Text of a stream captured while a callable runs.
std::string CaptureStderr(const std::function<void()>& run);
std::string CaptureStdout(const std::function<void()>& run);
// The reason of the ImageReadError that read throws; empty when it throws
// none (the read succeeded).
std::string ReadFailure(const std::function<void()>& read);
// What the folder's listing tells against it (see ListDicomFolderSeries):
// every text of what it left out, then the refusal of each refused series,
// one a line.
std::string DicomFolderReport(const std::string& folder);
// The files of each series of the folder's listing (ListDicomFolderSeries)
// that is not refused, in the listing's order, each in slice order.
std::vector<std::vector<std::string>> ReadableSeriesFiles(const std::string& folder,
                                                          const std::vector<std::string>& restrictions = {});
// Why the series that holds memberFile (the folder's first when none is
// given) is refused, as the window's list of the folder's series tells it
// (SummariseDicomFolderSeries: its files, slice geometry and pixels); what the
// folder's listing left out, one a line, when no series holds the file.
// Empty when nothing is known against it.
std::string SeriesRefusal(const std::string& folder, const std::string& memberFile = std::string());
} // namespace imageio_testing

namespace imageio_testing
{
// Writes the bytes to the file, gzip-compressed when its name ends in ".gz"
// (either letter case).
void WriteMaybeCompressed(const std::string& path, const std::string& bytes);

// A NIfTI-1 image split as a pair stores it: the header alone with the magic
// text "ni1" (voxel offset 0) and the voxels that open the other file.
struct NiftiPairBytes
{
  std::string header;
  std::string voxels;
};
NiftiPairBytes AsNiftiPair(const std::string& oneFile);

// The names a user may give one NIfTI image: one file, or a pair in every
// form ITK's reader takes (capitals, either file compressed).
struct NiftiNameForm
{
  std::string header; // the file holding the header
  std::string voxels; // empty for one file
};
const std::vector<NiftiNameForm>& NiftiNameForms();

// Writes the bytes of a one-file NIfTI-1 image in the form into the folder
// and returns every name the image opens by (header file first).
std::vector<std::string> WriteNiftiForm(const std::string& folder, const NiftiNameForm& form,
                                        const std::string& oneFile);

// The bytes of a one-file NIfTI-1 image (as ITK writes it, affine rows in
// use) with a NaN as srow_x[0]: ITK's reader ends the process on it.
std::string WithNanAffine(std::string oneFile);

// The whole file, decompressed when it is gzip-compressed; empty when it
// cannot be opened.
std::string FileBytes(const std::string& file);

// Fields of a NIfTI-1 header read from its bytes at the format's offsets
// (little-endian, as this machine writes); -1 in every code when the file
// holds no NIfTI-1 header.
struct NiftiCodeFields
{
  int datatype = -1;   // 2 uint8, 4 int16, 16 float32, 512 uint16, ...
  int qformCode = -1;  // byte 252
  int sformCode = -1;  // byte 254
  int intentCode = -1; // byte 68
  float intentP1 = 0;  // byte 56
  std::string intentName;
};
NiftiCodeFields NiftiCodeFieldsOf(const std::string& headerFile);

// Rewrites a one-file NIfTI-1 image (compressed or not) with the codes of a
// source as scanners and other tools leave it: transform codes other than
// ITK's own and an intent with its first parameter and name. Returns the file.
std::string WithNiftiCodes(const std::string& file, int qform, int sform, int intent, float p1,
                           const std::string& name);
} // namespace imageio_testing
