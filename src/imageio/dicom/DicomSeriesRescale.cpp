/*
 * Collects one slope and intercept pair per slice, from the frames of a multi-frame file or else
 * from each file's own header, and tells whether the pairs differ or hold fractions. The lists of
 * pairs and names grow together, so an index from FirstWithFraction fits both. Reading file by
 * file ends at the first unusable rescale, with the problem set and the earlier pairs kept.
 */
#include "DicomSeriesRescale.h"

#include "DicomDataSetRead.h"
#include "DicomFrameGeometry.h"
#include "DicomHeaderNumbers.h"

#include <gdcmReader.h>

#include <cmath>

namespace
{
std::string BaseName(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The element's value; fallback when it is absent or empty, false when it
// is no finite number.
bool Number(const gdcm::DataSet& dataSet, const gdcm::Tag& tag, double fallback, double& value)
{
  // Set first, so that the early returns for an absent, empty or blank element leave the fallback
  // in place and count as success.
  value = fallback;
  if (!dataSet.FindDataElement(tag))
  {
    return true;
  }
  const gdcm::ByteValue* bytes = dataSet.GetDataElement(tag).GetByteValue();
  if (bytes == nullptr)
  {
    return true;
  }
  const std::string text(bytes->GetPointer(), bytes->GetLength());
  // The length 2 keeps the NUL among the blanks; without it the string would end after the space.
  if (text.find_first_not_of(std::string(" \0", 2)) == std::string::npos)
  {
    return true;
  }
  return ParseFiniteDicomDecimals(text, 1, &value);
}
} // namespace

bool DicomSeriesRescales::Differ() const
{
  for (const std::array<double, 2>& slice : slices)
  {
    // Comparing with the first is enough: if two slices differ from each other, at least one
    // differs from the first. The comparison is exact, and an empty list gives false.
    if (slice != slices.front())
    {
      return true;
    }
  }
  return false;
}

int DicomSeriesRescales::FirstWithFraction() const
{
  for (std::size_t i = 0; i < slices.size(); ++i)
  {
    // Either number can bring a fraction into the values: slope 1 with intercept -1024 passes,
    // slope 0.5 or intercept -0.5 does not.
    if (slices[i][0] != std::round(slices[i][0]) || slices[i][1] != std::round(slices[i][1]))
    {
      return static_cast<int>(i);
    }
  }
  return -1;
}

DicomSeriesRescales ReadDicomSeriesRescales(const std::vector<std::string>& files)
{
  DicomSeriesRescales rescales;
  if (files.size() == 1)
  {
    const DicomFrameGeometry frames = ReadDicomFrameGeometry(files.front());
    // A single file that is not multi-frame falls through to the loop below and gives one pair.
    if (frames.multiFrame)
    {
      rescales.problem = frames.problem;
      rescales.slices = frames.rescales;
      for (std::size_t i = 0; i < frames.rescales.size(); ++i)
      {
        rescales.names.push_back("frame " + std::to_string(i + 1));
      }
      return rescales;
    }
  }
  for (const std::string& file : files)
  {
    gdcm::Reader reader;
    reader.SetFileName(file.c_str());
    std::array<double, 2> rescale = { 1.0, 0.0 };
    if (!orvel::readDicomDataSetBeforePixels(reader, file))
    {
      rescales.problem = "The header of the DICOM file '" + file + "' cannot be read.";
      return rescales;
    }
    const gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
    // A slope of 0 parses as a number but would turn every stored value into the intercept, so it
    // is refused with the unreadable ones.
    if (!Number(dataSet, gdcm::Tag(0x0028, 0x1053), 1.0, rescale[0]) ||
        !Number(dataSet, gdcm::Tag(0x0028, 0x1052), 0.0, rescale[1]) || rescale[0] == 0.0)
    {
      // The check of every placing and scaling number names the element
      // and its value.
      rescales.problem = DicomHeaderNumbersProblem(file);
      // Callers take an empty problem for success, so a text is needed even when that check finds
      // nothing.
      if (rescales.problem.empty())
      {
        rescales.problem = "The DICOM file '" + file +
                           "' is damaged: its Rescale Slope (0028,1053) or Rescale Intercept (0028,1052) is no "
                           "usable number.";
      }
      return rescales;
    }
    rescales.slices.push_back(rescale);
    rescales.names.push_back("'" + BaseName(file) + "'");
  }
  return rescales;
}
