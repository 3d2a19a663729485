/*
 * Judges from an image's dimensions and sizes whether it can serve as a perfusion series, and
 * reads such a series as float voxels. The read does not run the check, so a caller wanting the
 * readable explanation must ask for it first.
 */
#include "PerfusionSeriesFile.h"

#include "FileSystem.h"
#include "ImageInfo.h"
#include "ImageReading.h"
#include "ToolkitError.h"

#include <exception>
#include <vector>

std::string PerfusionSeriesProblem(const std::string& fileName)
{
  try
  {
    if (orvel::directoryExists(fileName) || !orvel::fileExists(fileName) || IsDicomFile(fileName))
    {
      return std::string();
    }
    orvel::ImageInfo header(fileName);
    const unsigned int dimensions = header.GetImageDimensions();
    const std::vector<itk::SizeValueType> sizes = header.GetImageSize();
    std::string size;
    // Sizes 64, 64 and 30 give "64 x 64 x 30"; the first axis gets no separator.
    for (unsigned int d = 0; d < dimensions; ++d)
    {
      size += (d == 0 ? "" : " x ") + std::to_string(sizes[d]);
    }
    const std::string need = "; the perfusion maps need a 4-D series (three axes and time, one volume per time "
                             "point), such as a DSC-MRI series saved as one 4-D NIfTI file.";
    if (dimensions < 4)
    {
      return "'" + fileName + "' holds a " + std::to_string(dimensions) + "-D image of " + size + " voxels" + need;
    }
    // The dimension test comes first because sizes[3] exists only with a fourth axis.
    if (dimensions == 4 && sizes[3] < 2)
    {
      return "'" + fileName + "' holds a 4-D image with a single time point (" + size + " voxels)" + need;
    }
  }
  catch (const orvel::ToolkitError& damaged)
  {
    // Caught ahead of the general handler, which would drop this text and return an empty string.
    return damaged.what();
  }
  catch (const std::exception&)
  {
    // The series reader reports files it cannot read.
  }
  return std::string();
}

itk::Image<float, 4>::Pointer ReadPerfusionSeries(const std::string& fileName)
{
  return ReadImage<itk::Image<float, 4>>(fileName);
}
