/*
 * Finds the first reason why a series' stored values cannot go into an image, or gives an empty
 * text. The checks run from cheap to thorough: the samples per pixel of the screened files, then
 * the pixel type, dimensions and component type that ITK's GDCM reader finds in the first file.
 * Only an accepted component type leads on to RescaleProblem, which reads the rescale of every
 * slice or frame.
 */
#include "DicomSeriesPixels.h"

#include "DicomFileCheck.h"
#include "DicomSeriesRescale.h"
#include "ImageToolkitReason.h"
#include "NumberText.h"

#include <itkGDCMImageIO.h>

namespace
{
// Why the slices' own rescales cannot be read into the image, or an empty
// text.
std::string RescaleProblem(const std::vector<std::string>& files, bool integerImage)
{
  // A rescale that cannot be used is reported whatever the image type: integerImage is looked at
  // only afterwards.
  const DicomSeriesRescales rescales = ReadDicomSeriesRescales(files);
  if (!rescales.problem.empty())
  {
    return rescales.problem;
  }
  const int fraction = rescales.FirstWithFraction();
  // The -1 for "no fraction" has to leave here, before the casts to std::size_t below turn it into
  // a huge index.
  if (!integerImage || fraction < 0)
  {
    return std::string();
  }
  // In a multi-frame file the index counts frames, not files. With 1 file and 20 names, a fraction
  // at index 4 must name files[0] and "frame 5", as files[4] would lie past the end.
  const bool frame = files.size() == 1 && rescales.names.size() > 1;
  const std::string& file = files[frame ? 0 : static_cast<std::size_t>(fraction)];
  const std::array<double, 2>& rescale = rescales.slices[static_cast<std::size_t>(fraction)];
  return "The DICOM file '" + file + "' holds values with fractions (" +
         (frame ? "the Rescale Slope of its " + rescales.names[static_cast<std::size_t>(fraction)] + " is "
                : std::string("its Rescale Slope is ")) +
         NumberText::Significant(rescale[0], 10) + " and its Rescale Intercept " +
         NumberText::Significant(rescale[1], 10) +
         "), which an image of whole numbers (a label map or mask) would cut; it is not read as one.";
}
} // namespace

std::string DicomSeriesPixelProblem(const std::vector<std::string>& files, bool integerImage)
{
  if (files.empty())
  {
    return std::string();
  }
  const std::string& firstFile = files.front();
  // Every slice holds grey values as the first does.
  const std::vector<orvel::DicomScreening> screenings = orvel::screenDicomFiles(files);
  // Starts at 1 because the first file's pixels are judged through ITK below. A file whose header
  // was not read passes here; the rescale reading goes through every file again.
  for (std::size_t i = 1; i < files.size(); ++i)
  {
    if (screenings[i].headerRead && screenings[i].header.samples != 1)
    {
      return "The DICOM file '" + files[i] + "' holds " + std::to_string(screenings[i].header.samples) +
             " samples per pixel; Tevra reads DICOM series of grey values (one sample per pixel) only.";
    }
  }
  auto io = itk::GDCMImageIO::New();
  try
  {
    // ITK reports an unreadable header by throwing, which the catch turns into a text like the
    // other reasons.
    io->SetFileName(firstFile);
    io->ReadImageInformation();
  }
  catch (const itk::ExceptionObject& error)
  {
    return "The header of the DICOM file '" + firstFile + "' cannot be read: " + ImageToolkitReason(error);
  }
  const std::string file = "The DICOM file '" + firstFile + "'";
  if (io->GetPixelType() != itk::IOPixelEnum::SCALAR || io->GetNumberOfComponents() != 1)
  {
    return file + " holds " + itk::ImageIOBase::GetPixelTypeAsString(io->GetPixelType()) + " pixels of " +
           std::to_string(io->GetNumberOfComponents()) +
           " components; Tevra reads DICOM series of grey values (one sample per pixel) only.";
  }
  const unsigned int dimensions = io->GetNumberOfDimensions();
  if (dimensions != 2 && dimensions != 3)
  {
    return file + " holds an image of " + std::to_string(dimensions) +
           " dimensions; Tevra reads DICOM files of two or three.";
  }
  switch (io->GetComponentType())
  {
    case itk::IOComponentEnum::UCHAR:
    case itk::IOComponentEnum::CHAR:
    case itk::IOComponentEnum::USHORT:
    case itk::IOComponentEnum::SHORT:
    case itk::IOComponentEnum::UINT:
    case itk::IOComponentEnum::INT:
    case itk::IOComponentEnum::FLOAT:
    case itk::IOComponentEnum::DOUBLE:
      // Each slice's own rescale decides, not the first one's.
      return RescaleProblem(files, integerImage);
    default:
      return file + " holds values of the type '" +
             itk::ImageIOBase::GetComponentTypeAsString(io->GetComponentType()) +
             "', which Tevra does not read from DICOM files.";
  }
}
