#pragma once

#include "DicomFrameGeometry.h"
#include "DicomFrameSizes.h"
#include "DicomHeaderNumbers.h"
#include "DicomSeriesFiles.h"
#include "DicomSeriesGeometry.h"
#include "ImageReadError.h"
#include "ImageToolkitReason.h"

#include <itkGDCMImageIO.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <type_traits>
#include <vector>

// Gives a volume read from one multi-frame file the values and the grid its
// functional groups give its frames. GDCM scales every frame by the first
// frame's Rescale Slope and Intercept (applied): a frame with its own is
// given stored x its slope + its intercept (in an image of real numbers;
// the reader reads such files as those). Frames stored out of the order of
// their positions (interleaved acquisitions) are put in that order. Then
// the grid: the first frame's position as origin, the pixel spacing in
// plane, the step between frames along the normal, and the rows, columns and
// stacking direction as axes. Left as read when the file has no functional
// groups (the series check has refused frames that are not evenly spaced
// along their normal).
template <class TImage>
void ArrangeFramesOfMultiFrameFile(const std::string& file, TImage& image, double appliedSlope,
                                   double appliedIntercept)
{
  const DicomFrameGeometry frames = ReadDicomFrameGeometry(file);
  const std::size_t count = frames.positions.size();
  const auto size = image.GetLargestPossibleRegion().GetSize();
  if (!frames.multiFrame || !frames.problem.empty() || count < 2 || size[2] != count)
  {
    return;
  }
  const std::size_t plane = size[0] * size[1];
  auto* voxels = image.GetBufferPointer();
  if constexpr (std::is_floating_point_v<typename TImage::PixelType>)
  {
    for (std::size_t frame = 0; frame < count && frames.rescales.size() == count; ++frame)
    {
      const std::array<double, 2>& own = frames.rescales[frame];
      if (own[0] == appliedSlope && own[1] == appliedIntercept)
      {
        continue;
      }
      for (std::size_t i = frame * plane; i < (frame + 1) * plane; ++i)
      {
        const double stored = std::round((static_cast<double>(voxels[i]) - appliedIntercept) / appliedSlope);
        voxels[i] = static_cast<typename TImage::PixelType>(stored * own[0] + own[1]);
      }
    }
  }
  const std::array<double, 6>& cosines = frames.orientations.front();
  double normal[3] = { cosines[1] * cosines[5] - cosines[2] * cosines[4],
                       cosines[2] * cosines[3] - cosines[0] * cosines[5],
                       cosines[0] * cosines[4] - cosines[1] * cosines[3] };
  const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
  std::vector<double> heights(count, 0.0);
  for (std::size_t frame = 0; frame < count; ++frame)
  {
    for (unsigned int k = 0; k < 3; ++k)
    {
      heights[frame] += frames.positions[frame][k] * normal[k] / length;
    }
  }
  // Frames rising or falling all the way stay as stored; others are sorted
  // from the lowest up.
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t(0));
  const bool rising = std::is_sorted(heights.begin(), heights.end());
  const bool falling = std::is_sorted(heights.rbegin(), heights.rend());
  if (!rising && !falling)
  {
    std::stable_sort(order.begin(), order.end(),
                     [&heights](std::size_t a, std::size_t b) { return heights[a] < heights[b]; });
    std::vector<typename TImage::PixelType> stored(voxels, voxels + plane * count);
    for (std::size_t slot = 0; slot < count; ++slot)
    {
      std::copy(stored.begin() + order[slot] * plane, stored.begin() + (order[slot] + 1) * plane,
                voxels + slot * plane);
    }
  }
  const std::array<double, 3>& first = frames.positions[order.front()];
  const std::array<double, 3>& last = frames.positions[order.back()];
  double along = 0.0;
  for (unsigned int k = 0; k < 3; ++k)
  {
    normal[k] /= length;
    along += (last[k] - first[k]) * normal[k];
  }
  const double sign = along < 0.0 ? -1.0 : 1.0;
  typename TImage::SpacingType spacing;
  spacing[0] = frames.pixelSpacing[1]; // between columns
  spacing[1] = frames.pixelSpacing[0]; // between rows
  spacing[2] = std::fabs(along) / static_cast<double>(count - 1);
  typename TImage::PointType origin;
  typename TImage::DirectionType direction;
  for (unsigned int k = 0; k < 3; ++k)
  {
    origin[k] = first[k];
    direction[k][0] = cosines[k];
    direction[k][1] = cosines[3 + k];
    direction[k][2] = sign * normal[k];
  }
  image.SetSpacing(spacing);
  image.SetOrigin(origin);
  image.SetDirection(direction);
}

// The read shared by the DICOM image and series readers: finds the series
// files of the folder (the series holding memberFile when it is given), hands
// them to a new TReader (an ITK image file or image series reader) through
// setFiles, and reads them with GDCM. A file whose placing or scaling numbers
// are damaged (see DicomHeaderNumbers.h) or whose JPEG frames hold another
// size than its header says (see DicomFrameSizes.h), and slices that are not parallel or
// not evenly spaced (see DicomSeriesGeometry.h), refuse the read with an
// ImageReadError naming them. The frames of a multi-frame file
// are scaled, ordered and placed as its functional groups say (see
// DicomFrameGeometry.h), never by GDCM's guess. A failed read of GDCM throws
// ImageReadError too, naming the folder and GDCM's reason.
template <class TImage, class TReader, class TSetFiles>
typename TImage::Pointer ReadDicomWithGdcm(const std::string& folder, const std::string& memberFile,
                                           const TSetFiles& setFiles, bool wholeSeries)
{
  auto reader = TReader::New();
  auto dicomIO = itk::GDCMImageIO::New();
  // Throws ImageReadError when the folder gives no series to read.
  const std::vector<std::string> files = GetDicomSeriesFileNames(folder, memberFile);
  // GDCM would read an unparsable number as absent and pass absurd ones
  // on: each file's placing and scaling numbers are checked first, then
  // the places of the slices.
  for (const std::string& file : files)
  {
    std::string problem = DicomHeaderNumbersProblem(file);
    if (problem.empty())
    {
      problem = DicomFrameSizeProblem(file);
    }
    if (!problem.empty())
    {
      throw ImageReadError(file, problem);
    }
  }
  const std::string geometry = wholeSeries ? DicomSeriesGeometryProblem(files) : std::string();
  if (!geometry.empty())
  {
    throw ImageReadError(folder, geometry);
  }
  try
  {
    reader->SetImageIO(dicomIO);
    setFiles(*reader, files);
    reader->Update();
  }
  catch (const itk::ExceptionObject& error)
  {
    throw ImageReadError(folder, "The DICOM series in '" + folder +
                                   "' could not be decoded (Tevra reads DICOM "
                                   "images of the MR, CT and MG protocols it knows): " +
                                   ImageToolkitReason(error));
  }
  typename TImage::Pointer image = reader->GetOutput();
  image->DisconnectPipeline();
  if constexpr (TImage::ImageDimension == 3)
  {
    if (wholeSeries && files.size() == 1)
    {
      ArrangeFramesOfMultiFrameFile(files.front(), *image, dicomIO->GetRescaleSlope(), dicomIO->GetRescaleIntercept());
    }
  }
  return image;
}
