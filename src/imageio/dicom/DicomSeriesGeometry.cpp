#include "DicomSeriesGeometry.h"

#include "DicomFileCheck.h"
#include "NumberText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numeric>

namespace
{
// The numbers of a multi-valued decimal string ("1\0\0"); false when one is no
// finite number or their count is not the one expected.
bool Numbers(const std::string& text, std::size_t count, double* values)
{
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i)
  {
    const std::size_t end = text.find('\\', start);
    if ((end == std::string::npos) != (i + 1 == count))
    {
      return false;
    }
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    piece.erase(0, piece.find_first_not_of(' '));
    piece.erase(piece.find_last_not_of(' ') + 1);
    if (!piece.empty() && piece.front() == '+')
    {
      piece.erase(0, 1);
    }
    const auto result = std::from_chars(piece.data(), piece.data() + piece.size(), values[i]);
    if (piece.empty() || result.ec != std::errc() || result.ptr != piece.data() + piece.size() ||
        !std::isfinite(values[i]))
    {
      return false;
    }
    start = end + 1;
  }
  return true;
}

std::string BaseName(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Folder(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string Millimetres(double value)
{
  return NumberText::Significant(value, 4) + " mm";
}

struct Slice
{
  std::string file;
  double along = 0.0; // position along the slice normal, mm
};
} // namespace

std::string DicomSeriesGeometryProblem(const std::vector<std::string>& files)
{
  if (files.size() < 2)
  {
    return std::string();
  }
  const std::vector<orvel::DicomScreening> screenings = orvel::screenDicomFiles(files);
  std::array<double, 6> orientation{};
  std::vector<Slice> slices;
  for (std::size_t i = 0; i < files.size(); ++i)
  {
    const orvel::DicomHeaderFacts& header = screenings[i].header;
    std::array<double, 6> cosines{};
    std::array<double, 3> position{};
    if (!screenings[i].headerRead || header.frames > 1 || !Numbers(header.orientation, 6, cosines.data()) ||
        !Numbers(header.position, 3, position.data()))
    {
      return std::string();
    }
    if (i == 0)
    {
      orientation = cosines;
    }
    for (std::size_t k = 0; k < 6; ++k)
    {
      if (std::fabs(cosines[k] - orientation[k]) > 1e-3)
      {
        return "The DICOM series " + header.seriesUID + " in '" + Folder(files[0]) +
               "' cannot be read as a volume: its slices are not parallel ('" + BaseName(files[0]) + "' and '" +
               BaseName(files[i]) + "' differ in their Image Orientation (Patient)).";
      }
    }
    const double normal[3] = { cosines[1] * cosines[5] - cosines[2] * cosines[4],
                               cosines[2] * cosines[3] - cosines[0] * cosines[5],
                               cosines[0] * cosines[4] - cosines[1] * cosines[3] };
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (length < 0.5)
    {
      return "The DICOM series " + header.seriesUID + " in '" + Folder(files[0]) +
             "' cannot be read as a volume: the Image Orientation (Patient) of '" + BaseName(files[i]) + "' ('" +
             header.orientation + "') gives no slice plane.";
    }
    slices.push_back(
      { files[i], (normal[0] * position[0] + normal[1] * position[1] + normal[2] * position[2]) / length });
  }
  std::sort(slices.begin(), slices.end(), [](const Slice& a, const Slice& b) { return a.along < b.along; });
  std::vector<double> steps;
  for (std::size_t i = 1; i < slices.size(); ++i)
  {
    steps.push_back(slices[i].along - slices[i - 1].along);
  }
  std::vector<double> sorted = steps;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double usual = sorted[sorted.size() / 2];
  const double tolerance = std::max(0.02, 0.01 * usual);
  std::vector<std::string> odd;
  std::size_t oddCount = 0;
  for (std::size_t i = 0; i < steps.size(); ++i)
  {
    if (std::fabs(steps[i] - usual) > tolerance || steps[i] <= tolerance)
    {
      ++oddCount;
      if (odd.size() < 3)
      {
        odd.push_back(steps[i] <= tolerance ? "'" + BaseName(slices[i].file) + "' and '" +
                                                BaseName(slices[i + 1].file) + "' lie at the same position"
                                            : Millimetres(steps[i]) + " between '" + BaseName(slices[i].file) +
                                                "' and '" + BaseName(slices[i + 1].file) + "'");
      }
    }
  }
  if (oddCount == 0)
  {
    return std::string();
  }
  std::string found;
  for (const std::string& step : odd)
  {
    found += "; " + step;
  }
  if (oddCount > odd.size())
  {
    found += "; " + std::to_string(oddCount - odd.size()) + " more steps like these";
  }
  const std::string& series = screenings.front().header.seriesUID;
  return "The DICOM series " + (series.empty() ? std::string("without series UID") : series) + " in '" +
         Folder(files[0]) + "' cannot be read as a volume: its " + std::to_string(files.size()) +
         " slices are not evenly spaced along their normal (most lie " + Millimetres(usual) + " apart" + found +
         "). A slice is missing, doubled or out of place.";
}
