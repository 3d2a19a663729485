/*
 * Turns a folder of diffusion-weighted DICOM files into one image with a vector per voxel and fits
 * a diffusion tensor to it. ConvertDWIToScalars drives the work: it reads headers and pixels, then
 * a GE or a Siemens branch reduces its file layout to one slice stack plus a stride. From there
 * the path is common: check the b-values, interleave the volumes, attach meta-data and call
 * dtiRecon with the type picked by the mask. The members are filled step by step, so a late
 * failure still leaves the earlier results readable.
 */
#include "DTIProcessingManager.h"

#include "DicomSeriesFiles.h"
#include "DiffusionTensorMaps.h"
#include "FileSystem.h"
#include "ImageInfo.h"
#include "ImageToolkitReason.h"
#include "NumberText.h"

#include <itkDiffusionTensor3DReconstructionImageFilter.h>
#include <itkGDCMImageIO.h>
#include <itkImageFileReader.h>
#include <itkImageSeriesReader.h>
#include <itkMetaDataObject.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace orvel
{
namespace
{
using Dictionary = itk::MetaDataDictionary;
using Gradient = DTIProcessingManager::Gradient;
using SliceStackType = DTIProcessingManager::SliceStackType;
using VectorImageType = DTIProcessingManager::VectorImageType;

// Kept for ConvertDWIToScalars, which programs outside Tevra call.
std::string TagText(const Dictionary& dictionary, const std::string& key)
{
  std::string value;
  // ExposeMetaData leaves the value untouched when the key is missing or holds another type, so
  // both cases come back as an empty text and not as an error.
  itk::ExposeMetaData<std::string>(dictionary, key, value);
  return value;
}

// The number at the start of a tag's text (0 for an empty text).
// Kept for ConvertDWIToScalars, which programs outside Tevra call.
double Converted(const Dictionary& dictionary, const std::string& key)
{
  return orvel::leadingDouble(TagText(dictionary, key));
}

// The backslash-separated numbers of a tag; throws when fewer than expected.
// Kept for ConvertDWIToScalars, which programs outside Tevra call.
std::vector<double> Fields(const Dictionary& dictionary, const std::string& key, std::size_t expected,
                           const std::string& what)
{
  const std::string text = TagText(dictionary, key);
  std::vector<double> values;
  std::size_t start = 0;
  // For "0.9\0.8" the first pass has start 0 and end 3, the second has start 4 and finds no
  // further backslash. Fields beyond the expected number are ignored. The <= lets an empty field
  // after a last backslash be tried too.
  while (start <= text.size() && values.size() < expected)
  {
    const std::size_t end = text.find('\\', start);
    const std::string field = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    try
    {
      values.push_back(NumberText::ToDouble(field));
    }
    catch (const std::exception&)
    {
      // A field that is no number just ends the loop; the size check below then reports the
      // failure together with the whole tag text.
      break;
    }
    if (end == std::string::npos)
    {
      break;
    }
    start = end + 1;
  }
  if (values.size() < expected)
  {
    throw std::runtime_error("The DICOM series has no valid " + what + " (" + key + ": '" + text + "').");
  }
  return values;
}

// A gradient direction "x\y\z"; (0, 0, 0) when the tag is absent.
Gradient GradientOf(const Dictionary& dictionary, const std::string& xKey, const std::string& yKey,
                    const std::string& zKey)
{
  // Each component has a tag of its own, so one missing tag turns just that component into 0.
  return Gradient(Converted(dictionary, xKey), Converted(dictionary, yKey), Converted(dictionary, zKey));
}

// Kept for ConvertDWIToScalars, which programs outside Tevra call.
Gradient SiemensGradient(const Dictionary& dictionary)
{
  // Unlike Fields, this does not throw on a short or missing text: components it does not supply
  // stay 0. A volume without the tag thus gets the zero vector that the tensor fit takes for a
  // baseline.
  const std::string text = TagText(dictionary, "0019|100e");
  Gradient gradient(0.0, 0.0, 0.0);
  std::size_t start = 0;
  for (unsigned int i = 0; i < 3 && start <= text.size(); ++i)
  {
    const std::size_t end = text.find('\\', start);
    gradient[i] = orvel::leadingDouble(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
    {
      break;
    }
    start = end + 1;
  }
  return gradient;
}

// Kept for ConvertDWIToScalars, which programs outside Tevra call.
std::string GradientText(const Gradient& gradient)
{
  // The three-space separator matches the baseline entry that ConvertDWIToScalars writes as a
  // literal.
  return NumberText::Default(gradient[0]) + "   " + NumberText::Default(gradient[1]) + "   " +
         NumberText::Default(gradient[2]);
}

// Counts the baselines and keeps every b-value for the shell check.
void NoteBValue(float b, int& baselines, std::vector<double>& bValues)
{
  // The comparison is exact: a b-value of 5 counts as diffusion-weighted. One call per volume, in
  // volume order, keeps bValues aligned with the gradients.
  if (b == 0)
  {
    ++baselines;
  }
  bValues.push_back(b);
}

// Walks the axes first, so the directions (1, 0, 0) and (0, 1, 0) become three lines holding 1 0,
// then 0 1, then 0 0. Within a line the volumes keep the order of the b-value text.
std::string GradientTableText(const std::vector<Gradient>& gradients)
{
  std::string text;
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    for (const Gradient& gradient : gradients)
    {
      text += NumberText::Fixed6(gradient[axis]) + " ";
    }
    text += "\n";
  }
  return text;
}
} // namespace

// Despite its name this counts slices, and ConvertDWIToScalars uses the result as the depth of its
// vector image. The buffer is indexed from the largest possible region, so the image must be
// completely in memory.
int DTIProcessingManager::GetNumberOfVolumes(SliceStackType::Pointer image, int step, int count)
{
  if (count <= 0)
  {
    return count;
  }
  const auto size = image->GetLargestPossibleRegion().GetSize();
  const std::size_t sliceVoxels = size[0] * size[1];
  const short* values = image->GetBufferPointer();
  int withSignal = 0;
  for (int k = 0; k < count; ++k)
  {
    const std::size_t slice = static_cast<std::size_t>(k) * static_cast<std::size_t>(step);
    // With step 26 and count 20 the last sampled slice is 19 * 26 = 494, so the image needs at
    // least 495 slices. The check keeps the pointer below inside the buffer.
    if (slice >= size[2])
    {
      throw std::runtime_error("The sampled slice " + std::to_string(slice) + " lies beyond the image.");
    }
    const short* first = values + slice * sliceVoxels;
    for (std::size_t i = 0; i < sliceVoxels; ++i)
    {
      // One positive voxel settles the slice, so the scan leaves it at once. A slice of zeros or
      // negative values is read to its end and not counted.
      if (first[i] > 0)
      {
        ++withSignal;
        break;
      }
    }
  }
  return withSignal;
}

void DTIProcessingManager::GetImageInfo(std::string fileName, itk::ImageIOBase::IOPixelType* pixelType,
                                        itk::ImageIOBase::IOComponentType* componentType)
{
  orvel::ImageInfo header(fileName);
  // The two outputs are still unwritten when this throws, so a caller must not read them after a
  // failure.
  if (header.GetImageIOBase().IsNull())
  {
    throw std::runtime_error("Could not read the input image information from " + fileName);
  }
  *pixelType = header.GetPixelType();
  *componentType = header.GetComponentType();
}

// TInputPixel and TMaskPixel do not appear in the body: the fit reads short volumes whatever they
// are, so instances that share TTensorPixel compute the same maps.
template <class TInputPixel, class TMaskPixel, class TTensorPixel>
std::vector<DTIProcessingManager::MapPointer>
DTIProcessingManager::dtiRecon(VectorImageType::Pointer vectorImage, std::string, int, int,
                               std::vector<Gradient> gradients, double bValue)
{
  std::cout << "Converting DWI to vector image\n";
  auto container = DiffusionTensorMaps::GradientContainer::New();
  for (unsigned int k = 0; k < gradients.size(); ++k)
  {
    // The key k ties gradient k to component k of the vector image. Baselines must stay in the
    // list as zero vectors, because the filter recognises them by their zero length and expects as
    // many gradients as the image has components.
    container->InsertElement(k, gradients[k]);
  }
  auto fit = itk::DiffusionTensor3DReconstructionImageFilter<short, short, TTensorPixel>::New();
  fit->SetGradientImage(container, vectorImage);
  fit->SetBValue(static_cast<float>(bValue));
  // Runs the fit; the output holds no tensors before this call. An ITK exception is left to the
  // caller, and ConvertDWIToScalars turns it into a runtime_error.
  fit->Update();
  auto maps = DiffusionTensorMaps::ScalarMaps(*fit->GetOutput());
  std::cout << "Done Computing Scalars\n";
  return maps;
}

// The template's body is in this source file, so other programs can link just the instances listed
// here. The list names the same mask types as the switch in ConvertDWIToScalars, and the two
// should stay in step.
#define TEVRA_DTI_RECON_INSTANCE(mask)                                                                                 \
  template std::vector<DTIProcessingManager::MapPointer> DTIProcessingManager::dtiRecon<short, mask, float>(           \
    VectorImageType::Pointer, std::string, int, int, std::vector<Gradient>, double);
TEVRA_DTI_RECON_INSTANCE(unsigned char)
TEVRA_DTI_RECON_INSTANCE(char)
TEVRA_DTI_RECON_INSTANCE(unsigned short)
TEVRA_DTI_RECON_INSTANCE(short)
TEVRA_DTI_RECON_INSTANCE(unsigned int)
TEVRA_DTI_RECON_INSTANCE(int)
TEVRA_DTI_RECON_INSTANCE(unsigned long)
TEVRA_DTI_RECON_INSTANCE(long)
TEVRA_DTI_RECON_INSTANCE(float)
TEVRA_DTI_RECON_INSTANCE(double)
#undef TEVRA_DTI_RECON_INSTANCE

std::vector<DTIProcessingManager::MapPointer> DTIProcessingManager::ConvertDWIToScalars(std::string dicomFolder,
                                                                                        std::string maskFile)
{
  // Emptied first, so a conversion that fails early does not show the texts of the one before.
  m_BValueText.clear();
  m_BVectorText.clear();
  if (!orvel::directoryExists(dicomFolder))
  {
    throw std::runtime_error("The DICOM folder '" + dicomFolder + "' does not exist.");
  }
  // The folder's first series, as ITK's series file-name generator gives
  // it, grouped from screened files only: GDCM is given no file of the
  // folder before the screening program has read it whole (GDCM ends the
  // process on some damaged files), and a series with a damaged file is
  // refused, never read with a gap.
  const DicomFolderListing listing = ListDicomFolderSeries(dicomFolder);
  if (listing.series.empty())
  {
    std::string message = "The folder '" + dicomFolder + "' holds no DICOM series.";
    for (const std::string& leftOut : listing.leftOut)
    {
      message += "\n" + leftOut;
    }
    throw std::runtime_error(message);
  }
  // Just the first series is converted, and further ones in the folder are ignored. Both
  // diffusionSeries and files refer into listing, which therefore has to outlive the reading.
  const DicomFolderSeries& diffusionSeries = listing.series.front();
  if (!diffusionSeries.problem.empty())
  {
    throw std::runtime_error("The diffusion series in '" + dicomFolder + "' cannot be read: " +
                             diffusionSeries.problem);
  }
  const std::vector<std::string>& files = diffusionSeries.files;
  auto dicomIO = itk::GDCMImageIO::New();
  // The b-values, gradients and mosaic size sit in private groups (0019, 0043, 0051), which
  // GDCMImageIO leaves out by default. Without this line those tags would read as empty and the
  // series would be refused.
  dicomIO->LoadPrivateTagsOn();

  // A copy of the first file's header, the source of the values taken as common to the series:
  // vendor, matrix size, pixel spacing and orientation.
  Dictionary first;
  try
  {
    auto firstReader = itk::ImageFileReader<itk::Image<short, 2>>::New();
    firstReader->SetImageIO(dicomIO);
    firstReader->SetFileName(files[0]);
    firstReader->Update();
    first = firstReader->GetMetaDataDictionary();
  }
  catch (const itk::ExceptionObject& error)
  {
    throw std::runtime_error(std::string("Exception thrown while reading the first file in the series: ") +
                             error.what());
  }
  std::string vendor = TagText(first, "0008|0070");
  if (!first.HasKey("0008|0070"))
  {
    vendor = TagText(first, "0008|0060");
  }

  auto seriesReader = itk::ImageSeriesReader<SliceStackType>::New();
  std::vector<Dictionary> dictionaries;
  try
  {
    seriesReader->SetImageIO(dicomIO);
    seriesReader->SetFileNames(files);
    seriesReader->Update();
    // The reader owns the dictionaries behind these pointers, so they are copied. Entry i belongs
    // to files[i], an order that the slice and volume arithmetic below relies on.
    for (const Dictionary* dictionary : *seriesReader->GetMetaDataDictionaryArray())
    {
      dictionaries.push_back(*dictionary);
    }
  }
  catch (const itk::ExceptionObject& error)
  {
    throw std::runtime_error(std::string("Exception thrown while reading the series") + error.what());
  }
  SliceStackType::Pointer series = seriesReader->GetOutput();
  const int fileCount = static_cast<int>(dictionaries.size());

  const int rows = orvel::leadingInt(TagText(first, "0028|0010"));
  const int columns = orvel::leadingInt(TagText(first, "0028|0011"));
  if (rows <= 0 || columns <= 0)
  {
    throw std::runtime_error("The DICOM series has no rows or columns (0028|0010, 0028|0011).");
  }
  const std::vector<double> pixelSpacing = Fields(first, "0028|0030", 2, "pixel spacing");
  const std::vector<double> position = Fields(first, "0020|0032", 3, "image position");
  const std::vector<double> orientation = Fields(first, "0020|0037", 6, "image orientation");
  // A missing tag gives 0 here. The GE branch refuses that, while a Siemens series gets a spacing
  // of 1 in the vector image.
  const float sliceSpacing = static_cast<float>(Converted(first, "0018|0088"));
  float smallestLocation = static_cast<float>(Converted(first, "0020|1041"));
  float largestLocation = smallestLocation;
  // The GE branch divides the extent of these locations by the slice step to find the slices per
  // volume. A file without the tag counts as location 0.
  for (const Dictionary& dictionary : dictionaries)
  {
    const float location = static_cast<float>(Converted(dictionary, "0020|1041"));
    smallestLocation = std::min(smallestLocation, location);
    largestLocation = std::max(largestLocation, location);
  }
  double r[3] = { orientation[0], orientation[1], orientation[2] };
  double c[3] = { orientation[3], orientation[4], orientation[5] };
  // The slice normal is the cross product of row and column direction: (1, 0, 0) and (0, 1, 0)
  // give (0, 0, 1). Negating both r and c below would not change this product, so the sign of n is
  // settled separately for each vendor.
  double n[3] = { r[1] * c[2] - r[2] * c[1], r[2] * c[0] - r[0] * c[2], r[0] * c[1] - r[1] * c[0] };
  for (int i = 0; i < 3; ++i)
  {
    r[i] = -r[i];
    c[i] = -c[i];
  }

  // The search is case-sensitive and GE is tested first, so a text with both names counts as GE.
  // The vendor decides which private tags are read and how the files are laid out.
  const bool isGE = vendor.find("GE") != std::string::npos;
  const bool isSiemens = !isGE && vendor.find("SIEMENS") != std::string::npos;
  if (!isGE && !isSiemens)
  {
    std::cerr << "Unrecognized vendor.\n";
    throw std::runtime_error("Unrecognized vendor '" + vendor + "': only GE and SIEMENS diffusion series are read.");
  }
  if (isGE)
  {
    // The second file's position is read next, and a single file gives no direction in which the
    // slices are stacked.
    if (fileCount < 2)
    {
      throw std::runtime_error("A GE diffusion series needs more than one file.");
    }
    const std::vector<double> second = Fields(dictionaries[1], "0020|0032", 3, "image position");
    // Projects the step from the first to the second file onto the normal. With n = (0, 0, 1) and
    // z going from 0 to -3 this is -3, so n becomes (0, 0, -1) and points the way the files are
    // stacked.
    const double along =
      (second[0] - position[0]) * n[0] + (second[1] - position[1]) * n[1] + (second[2] - position[2]) * n[2];
    if (along < 0)
    {
      for (double& value : n)
      {
        value = -value;
      }
    }
  }
  else
  {
    for (double& value : n)
    {
      value = -value;
    }
  }

  // The contract between the vendor branches and the common part: both branches set these, and
  // afterwards slice z of volume v is slice z + v * stride of source. A third layout would have to
  // fill the same set.
  int volumes = 0;
  int baselines = 0;
  std::vector<double> bValues;
  std::vector<Gradient> volumeGradients;
  std::vector<Gradient> weightedGradients;
  std::string bValueText;
  SliceStackType::Pointer source;
  int step = 0;
  int count = 0;
  int stride = 0;
  double origin[3] = { position[0], position[1], position[2] };
  if (isGE)
  {
    // The slice spacing projected onto the z axis. fabs drops the sign that the flip above may
    // have given n, and 0 is refused because this is the divisor below.
    const float between = std::fabs(static_cast<float>(n[2]) * sliceSpacing);
    if (between == 0)
    {
      throw std::runtime_error("The GE series gives no slice step: the spacing between slices (0018|0088) or the "
                               "normal's z component is missing or zero.");
    }
    // Locations from 0 to 57 at a step of 3 span 57 / 3 = 19 gaps. Of the 1.5 added, 1 turns gaps
    // into slices and 0.5 makes the truncating cast round, so 20.5 becomes 20.
    const int slicesPerVolume =
      static_cast<int>(static_cast<double>((largestLocation - smallestLocation) / between) + 1.5);
    // With 20 slices per volume, 520 files make 26 volumes, while 519 are refused because the last
    // volume would be incomplete.
    if (slicesPerVolume <= 0 || fileCount % slicesPerVolume != 0)
    {
      throw std::runtime_error("The GE series of " + std::to_string(fileCount) +
                               " files is not made of whole volumes of " + std::to_string(slicesPerVolume) +
                               " slices.");
    }
    volumes = fileCount / slicesPerVolume;
    // The first file of a volume stands for the whole volume (files 0, 20, 40 and so on for 20
    // slices), which presumes files ordered volume by volume.
    for (int file = 0; file < fileCount; file += slicesPerVolume)
    {
      const float b = static_cast<float>(Converted(dictionaries[static_cast<std::size_t>(file)], "0043|1039"));
      NoteBValue(b, baselines, bValues);
      // The direction tags are not read for a baseline: the zero vector is what marks it for the
      // fit.
      const Gradient gradient =
        b != 0 ? GradientOf(dictionaries[static_cast<std::size_t>(file)], "0019|10bb", "0019|10bc", "0019|10bd")
               : Gradient(0.0, 0.0, 0.0);
      if (b != 0)
      {
        weightedGradients.push_back(gradient);
      }
      volumeGradients.push_back(gradient);
      // The cast drops a fraction from the text, while bValues keeps the value as read for the
      // shell check.
      bValueText += std::to_string(static_cast<int>(b)) + " ";
    }
    source = series;
    step = volumes;
    count = slicesPerVolume;
    stride = slicesPerVolume;
  }
  else
  {
    for (const Dictionary& dictionary : dictionaries)
    {
      const float b = static_cast<float>(Converted(dictionary, "0019|100c"));
      NoteBValue(b, baselines, bValues);
      bValueText += std::to_string(static_cast<int>(b)) + " ";
      const Gradient gradient = SiemensGradient(dictionary);
      if (b != 0)
      {
        weightedGradients.push_back(gradient);
      }
      volumeGradients.push_back(gradient);
    }
    volumes = fileCount;

    int tileRows = 0;
    int tileColumns = 0;
    const std::string mosaic = TagText(first, "0051|100b");
    // Expects a form such as "64p*64s". Both numbers must be found and be positive, since they are
    // divisors next.
    if (std::sscanf(mosaic.c_str(), "%dp*%ds", &tileRows, &tileColumns) != 2 || tileRows <= 0 || tileColumns <= 0)
    {
      throw std::runtime_error("The Siemens series has no valid mosaic size (0051|100b: '" + mosaic + "').");
    }
    // A 384 x 384 image with 64 x 64 tiles gives across = 6 and down = 6, so 36 tiles. A tile
    // larger than the image gives 0, which is refused before it can become a divisor.
    const int across = rows / tileRows;
    const int down = columns / tileColumns;
    if (across <= 0 || down <= 0)
    {
      throw std::runtime_error("The Siemens mosaic size (0051|100b: '" + mosaic + "') does not fit the image.");
    }
    const int tileRowCount = rows / across;
    const int tileColumnCount = columns / down;
    const int tiles = across * down;
    for (int i = 0; i < 3; ++i)
    {
      origin[i] = -0.5 * (r[i] * tileRowCount + c[i] * tileColumnCount + n[i] * tiles);
    }
    const auto seriesSize = series->GetLargestPossibleRegion().GetSize();
    const std::size_t tileX = seriesSize[0] / static_cast<std::size_t>(across);
    const std::size_t tileY = seriesSize[1] / static_cast<std::size_t>(down);
    const std::size_t tileCount = static_cast<std::size_t>(tiles) * seriesSize[2];
    auto tileImage = SliceStackType::New();
    // CopyInformation also copies the region of the mosaic stack, so the tile region has to be set
    // after it. Allocate comes last because it sizes the buffer from that region.
    tileImage->CopyInformation(series);
    SliceStackType::RegionType tileRegion;
    tileRegion.SetIndex(series->GetLargestPossibleRegion().GetIndex());
    tileRegion.SetSize({ { tileX, tileY, tileCount } });
    tileImage->SetRegions(tileRegion);
    tileImage->Allocate();
    const short* mosaicValues = series->GetBufferPointer();
    short* tileValues = tileImage->GetBufferPointer();
    // Cuts the mosaics into a plain slice stack, tile after tile and file after file. With 36
    // tiles, 6 across, slice 7 is file 0, column 1, row 1; in a 384-wide image its first voxel is
    // at 64 + 384 * 64 = 24640. Slice 36 is the first tile of file 1, hence a stride of 36.
    for (std::size_t i = 0; i < tileCount; ++i)
    {
      const std::size_t k = i / static_cast<std::size_t>(tiles);
      const std::size_t t = i % static_cast<std::size_t>(tiles);
      const std::size_t column = t % static_cast<std::size_t>(across);
      const std::size_t row = t / static_cast<std::size_t>(across);
      for (std::size_t y = 0; y < tileY; ++y)
      {
        for (std::size_t x = 0; x < tileX; ++x)
        {
          const std::size_t from = (column * tileX + x) + seriesSize[0] * ((row * tileY + y) + seriesSize[1] * k);
          tileValues[x + tileX * (y + tileY * i)] = mosaicValues[from];
        }
      }
    }
    source = tileImage;
    step = fileCount;
    count = tiles;
    stride = tiles;
  }
  // Stored before the b-value checks, so both texts can still be read when the series is refused
  // just below.
  m_BValueText = bValueText;
  m_BVectorText = GradientTableText(volumeGradients);
  if (std::none_of(bValues.begin(), bValues.end(), [](double b) { return b != 0; }))
  {
    throw std::runtime_error("The series holds no diffusion-weighted volume (no non-zero b-value).");
  }
  double bValue = 0;
  try
  {
    // The invalid_argument caught here is a logic_error, so it is rethrown as the runtime_error
    // that callers are promised.
    bValue = DiffusionTensorMaps::SingleShellBValue(bValues);
  }
  catch (const std::invalid_argument& error)
  {
    throw std::runtime_error(std::string("The DICOM series in '") + dicomFolder + "': " + error.what());
  }

  // The result is at most count, and count equals stride in both layouts, so z + v * stride below
  // cannot run into the next volume.
  const int sliceCount = GetNumberOfVolumes(source, step, count);
  const auto sourceSize = source->GetLargestPossibleRegion().GetSize();
  auto vectorImage = VectorImageType::New();
  VectorImageType::RegionType region;
  region.SetSize({ { sourceSize[0], sourceSize[1], static_cast<itk::SizeValueType>(sliceCount) } });
  vectorImage->SetRegions(region);
  // The vector length has to be set before Allocate, which reserves one short per voxel and
  // volume.
  vectorImage->SetVectorLength(static_cast<unsigned int>(volumes));
  vectorImage->Allocate();
  VectorImageType::PointType vectorOrigin;
  VectorImageType::SpacingType vectorSpacing;
  VectorImageType::DirectionType direction;
  for (int j = 0; j < 3; ++j)
  {
    vectorOrigin[j] = origin[j];
    direction[0][j] = r[j];
    direction[1][j] = c[j];
    direction[2][j] = n[j];
  }
  vectorSpacing[0] = pixelSpacing[0];
  vectorSpacing[1] = pixelSpacing[1];
  vectorSpacing[2] = sliceSpacing > 0 ? sliceSpacing : 1.0;
  vectorImage->SetOrigin(vectorOrigin);
  vectorImage->SetSpacing(vectorSpacing);
  vectorImage->SetDirection(direction);
  const short* sourceValues = source->GetBufferPointer();
  short* vectorValues = vectorImage->GetBufferPointer();
  const std::size_t sliceVoxels = sourceSize[0] * sourceSize[1];
  for (std::size_t z = 0; z < static_cast<std::size_t>(sliceCount); ++z)
  {
    for (std::size_t xy = 0; xy < sliceVoxels; ++xy)
    {
      const std::size_t voxel = xy + sliceVoxels * z;
      // A VectorImage keeps the components of a voxel side by side, so the volumes are interleaved
      // here: with 26 volumes, voxel 2 starts at element 52. With a stride of 20, slice 5 of
      // volume 3 comes from source slice 65.
      for (std::size_t v = 0; v < static_cast<std::size_t>(volumes); ++v)
      {
        vectorValues[voxel * static_cast<std::size_t>(volumes) + v] =
          sourceValues[xy + sliceVoxels * (z + v * static_cast<std::size_t>(stride))];
      }
    }
  }

  Dictionary& meta = vectorImage->GetMetaDataDictionary();
  itk::EncapsulateMetaData<std::string>(meta, "DWI/DTI_content", "exists(MyVectorImage.raw,0)");
  itk::EncapsulateMetaData<std::string>(meta, "ITK_InputFilterName", "VectorImageIO");
  itk::EncapsulateMetaData<std::string>(meta, "VectorImage_space", "right-anterior-superior");
  for (int i = 0; i < 3; ++i)
  {
    itk::EncapsulateMetaData<std::string>(meta, "VectorImage_centerings[" + std::to_string(i) + "]", "cell");
    itk::EncapsulateMetaData<std::string>(meta, "VectorImage_kinds[" + std::to_string(i) + "]", "space");
  }
  itk::EncapsulateMetaData<std::string>(meta, "VectorImage_kinds[3]", "list");
  std::vector<std::vector<double>> frame = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
  itk::EncapsulateMetaData<std::vector<std::vector<double>>>(meta, "VectorImage_measurement frame", frame);
  itk::EncapsulateMetaData<std::string>(meta, "modality", "DWMRI");
  itk::EncapsulateMetaData<std::string>(meta, "DWMRI_b-value", NumberText::Default(bValue));
  itk::EncapsulateMetaData<std::string>(meta, "DWMRI_gradient_0000", "0   0   0");
  itk::EncapsulateMetaData<std::string>(meta, "DWMRI_NEX_0000", std::to_string(baselines));
  // Weighted gradients are numbered from baselines upwards: with 1 baseline in 26 volumes, keys
  // 0001 to 0025 take entries 0 to 24. There are volumes - baselines such entries, so at() stays
  // in range.
  for (int i = baselines; i < volumes; ++i)
  {
    std::ostringstream key;
    // The width holds for the next output alone, so it is set right before the number: 7 becomes
    // 0007.
    key << "DWMRI_gradient_" << std::setw(4) << std::setfill('0') << i;
    itk::EncapsulateMetaData<std::string>(meta, key.str(),
                                          GradientText(weightedGradients.at(static_cast<std::size_t>(i - baselines))));
  }
  // Set before the fit, so LastVectorImage gives this image even when the fit fails.
  m_VectorImage = vectorImage;

  std::vector<MapPointer> maps;
  try
  {
    using Component = itk::ImageIOBase::IOComponentType;
    // Without a mask the unsigned char worker runs; the choice does not affect the maps.
    Component component = Component::UCHAR;
    if (!maskFile.empty())
    {
      itk::ImageIOBase::IOPixelType pixelType;
      GetImageInfo(maskFile, &pixelType, &component);
      // A non-scalar mask brings just a warning: the fit reads no mask voxels, and the component
      // type still selects a worker.
      if (pixelType != itk::ImageIOBase::IOPixelType::SCALAR)
      {
        std::cerr << "Mask is expected to be a Scalar image\n";
      }
    }
    switch (component)
    {
// Passes volumeGradients, not weightedGradients, because the fit needs one entry per component,
// baselines included.
#define TEVRA_DTI_RECON_CASE(code, mask)                                                                               \
  case Component::code:                                                                                                \
    maps = dtiRecon<short, mask, float>(vectorImage, maskFile, 1, 0, volumeGradients, bValue);                         \
    break;
      TEVRA_DTI_RECON_CASE(UCHAR, unsigned char)
      TEVRA_DTI_RECON_CASE(CHAR, char)
      TEVRA_DTI_RECON_CASE(USHORT, unsigned short)
      TEVRA_DTI_RECON_CASE(SHORT, short)
      TEVRA_DTI_RECON_CASE(UINT, unsigned int)
      TEVRA_DTI_RECON_CASE(INT, int)
      TEVRA_DTI_RECON_CASE(ULONG, unsigned long)
      TEVRA_DTI_RECON_CASE(LONG, long)
      TEVRA_DTI_RECON_CASE(FLOAT, float)
      TEVRA_DTI_RECON_CASE(DOUBLE, double)
#undef TEVRA_DTI_RECON_CASE
      default:
        // Being a runtime_error, this passes the ITK handler below unchanged.
        throw std::runtime_error("The mask '" + maskFile + "' has a pixel type without a tensor fit.");
    }
  }
  catch (const itk::ExceptionObject& error)
  {
    std::cerr << "Exception caught: " << error << "\n";
    throw std::runtime_error("The diffusion tensors could not be fitted: " + ImageToolkitReason(error) + ".");
  }
  std::cout << "Finished successfully.\n";
  return maps;
}
} // namespace orvel
