#include "DicomSeriesGeometry.h"

#include "DicomDataSetRead.h"
#include "DicomFileCheck.h"
#include "DicomFrameGeometry.h"
#include "DicomFrameSizes.h"
#include "DicomHeaderNumbers.h"
#include "NumberText.h"

#include <gdcmReader.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <numeric>

namespace
{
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

// One slice of a stack: a file of a series, or a frame of a multi-frame
// file.
struct Placed
{
  std::string name; // as the texts name it: "'slice_3.dcm'", "frame 4"
  std::array<double, 3> position{};
  std::array<double, 6> orientation{};
};

struct Slice
{
  std::string name;
  std::size_t stored = 0; // index in the order given
  double along = 0.0;     // position along the slice normal, mm
  std::array<double, 3> position{};
};

// How the texts speak of a stack.
struct StackWords
{
  std::string subject; // "The DICOM series 1.2.3 in '/data/ct'"
  std::string slices;  // "slices", "frames"
  std::string slice;   // "slice", "frame"
};

std::string Degrees(double radians)
{
  return NumberText::Significant(radians * 180.0 / 3.14159265358979323846, 3) + "\u00b0";
}

// Whether the slices make one straight, evenly spaced stack: parallel, at
// distinct positions evenly spaced along their normal, each straight above
// the first (a gantry tilted while scanning shifts every slice in its plane
// and makes the stack a sheared one, which an image grid cannot hold). The
// order given does not matter: the readers put slices in the order of their
// positions. Empty, or why not.
std::string StackProblem(const std::vector<Placed>& placed, const StackWords& words)
{
  const std::string cannot = words.subject + " cannot be read as a volume: ";
  const std::array<double, 6>& orientation = placed.front().orientation;
  std::vector<Slice> slices;
  double normal[3] = {};
  for (std::size_t i = 0; i < placed.size(); ++i)
  {
    const std::array<double, 6>& cosines = placed[i].orientation;
    for (std::size_t k = 0; k < 6; ++k)
    {
      if (std::fabs(cosines[k] - orientation[k]) > 1e-3)
      {
        return cannot + "its " + words.slices + " are not parallel (" + placed.front().name + " and " +
               placed[i].name + " differ in their Image Orientation (Patient)).";
      }
    }
    if (i == 0)
    {
      normal[0] = cosines[1] * cosines[5] - cosines[2] * cosines[4];
      normal[1] = cosines[2] * cosines[3] - cosines[0] * cosines[5];
      normal[2] = cosines[0] * cosines[4] - cosines[1] * cosines[3];
      const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
      if (length < 0.5)
      {
        std::string text;
        for (std::size_t k = 0; k < 6; ++k)
        {
          text += (k == 0 ? "" : "\\") + NumberText::Shortest(cosines[k]);
        }
        return cannot + "the Image Orientation (Patient) of " + placed[i].name + " ('" + text +
               "') gives no slice plane.";
      }
      for (double& component : normal)
      {
        component /= length;
      }
    }
    const std::array<double, 3>& p = placed[i].position;
    slices.push_back({ placed[i].name, i, normal[0] * p[0] + normal[1] * p[1] + normal[2] * p[2], p });
  }
  std::vector<Slice> sorted = slices;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Slice& a, const Slice& b) { return a.along < b.along; });
  std::vector<double> steps;
  for (std::size_t i = 1; i < sorted.size(); ++i)
  {
    steps.push_back(sorted[i].along - sorted[i - 1].along);
  }
  std::vector<double> ordered = steps;
  std::nth_element(ordered.begin(), ordered.begin() + ordered.size() / 2, ordered.end());
  const double usual = ordered[ordered.size() / 2];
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
        odd.push_back(steps[i] <= tolerance
                        ? sorted[i].name + " and " + sorted[i + 1].name + " lie at the same position"
                        : Millimetres(steps[i]) + " between " + sorted[i].name + " and " + sorted[i + 1].name);
      }
    }
  }
  if (oddCount > 0)
  {
    std::string found;
    for (const std::string& step : odd)
    {
      found += "; " + step;
    }
    if (oddCount > odd.size())
    {
      found += "; " + std::to_string(oddCount - odd.size()) + " more steps like these";
    }
    return cannot + "its " + std::to_string(placed.size()) + " " + words.slices +
           " are not evenly spaced along their normal (most lie " + Millimetres(usual) + " apart" + found + "). A " +
           words.slice + " is missing, doubled or out of place.";
  }
  // Each slice straight above the first: what is left of its offset from the
  // first once the step along the normal is taken away.
  const Slice& first = sorted.front();
  double worst = 0.0;
  const Slice* worstSlice = nullptr;
  for (const Slice& slice : sorted)
  {
    double beside = 0.0;
    for (std::size_t k = 0; k < 3; ++k)
    {
      const double offset = slice.position[k] - first.position[k] - (slice.along - first.along) * normal[k];
      beside += offset * offset;
    }
    beside = std::sqrt(beside);
    if (beside > worst)
    {
      worst = beside;
      worstSlice = &slice;
    }
  }
  if (worstSlice != nullptr && worst > std::max(0.05, 0.005 * (worstSlice->along - first.along)))
  {
    const double height = worstSlice->along - first.along;
    return cannot + "its " + words.slices + " do not lie straight above each other: " + worstSlice->name +
           " lies " + Millimetres(worst) + " beside " + first.name + " in their plane, " + Millimetres(height) +
           " above it, so the stack leans " + Degrees(std::atan2(worst, height)) +
           " from the normal of its " + words.slices +
           " (as a tilted CT gantry writes it). Tevra reads only straight stacks; Preprocessing > DICOM to NIfTI "
           "(dcm2niix) resamples a tilted one onto a straight grid.";
  }
  return std::string();
}

// How many of something, in words: "two", ..., "twelve", then digits.
std::string CountWord(std::size_t count)
{
  static const char* const words[] = { "no",    "one",   "two",  "three", "four",   "five",  "six",
                                       "seven", "eight", "nine", "ten",   "eleven", "twelve" };
  return count < sizeof(words) / sizeof(words[0]) ? words[count] : std::to_string(count);
}

// The values of an element, listed: "1 and 2", "1 to 6", "1, 3 and 7".
std::string ValuesText(const std::vector<long long>& values)
{
  const bool consecutive = values.size() > 2 && values.back() - values.front() + 1 == static_cast<long long>(values.size());
  if (consecutive)
  {
    return std::to_string(values.front()) + " to " + std::to_string(values.back());
  }
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    text += (i == 0 ? "" : i + 1 == values.size() ? " and " : ", ") + std::to_string(values[i]);
  }
  return text;
}

// When the files are several volumes of one grid told apart by an element
// (echoes, time points), what the series holds and how to load it; else an
// empty text.
std::string SeveralVolumesProblem(const std::vector<std::string>& files, const std::string& subject)
{
  struct Dimension
  {
    gdcm::Tag tag;
    const char* element;
    const char* what; // "echoes"
    std::map<long long, std::size_t> counts;
    bool everyFile = true;
  };
  std::vector<Dimension> dimensions = {
    { gdcm::Tag(0x0018, 0x0086), "Echo Numbers (0018,0086)", "echoes", {}, true },
    { gdcm::Tag(0x0020, 0x0100), "Temporal Position Identifier (0020,0100)", "time points", {}, true },
  };
  for (const std::string& file : files)
  {
    gdcm::Reader reader;
    reader.SetFileName(file.c_str());
    if (!orvel::readDicomDataSetBeforePixels(reader, file))
    {
      return std::string();
    }
    const gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
    for (Dimension& dimension : dimensions)
    {
      const gdcm::ByteValue* bytes =
        dataSet.FindDataElement(dimension.tag) ? dataSet.GetDataElement(dimension.tag).GetByteValue() : nullptr;
      double value = 0.0;
      if (bytes == nullptr ||
          !ParseFiniteDicomDecimals(std::string(bytes->GetPointer(), bytes->GetLength()), 1, &value) ||
          value != std::round(value) || std::fabs(value) > 1e9)
      {
        dimension.everyFile = false;
        continue;
      }
      ++dimension.counts[static_cast<long long>(value)];
    }
  }
  for (const Dimension& dimension : dimensions)
  {
    if (!dimension.everyFile || dimension.counts.size() < 2)
    {
      continue;
    }
    const std::size_t each = dimension.counts.begin()->second;
    std::vector<long long> values;
    bool even = true;
    for (const auto& [value, count] : dimension.counts)
    {
      values.push_back(value);
      even = even && count == each;
    }
    const bool echoes = std::string(dimension.what) == "echoes";
    const std::string held = CountWord(values.size()) + " " + dimension.what + " (" + dimension.element + " " +
                             ValuesText(values) + ")" +
                             (even ? ", each a volume of " + std::to_string(each) + " slices at the same positions"
                                   : "");
    return subject + " holds " + held + (echoes ? ", not one volume" : ": it is a 4-D series, not one volume") +
           ". Tevra reads one volume per series; Preprocessing > DICOM to NIfTI (dcm2niix) " +
           (echoes ? "writes each echo as a volume of its own, which File > Load opens."
                   : "writes its time points as one 4-D volume, which File > Load opens.");
  }
  return std::string();
}
} // namespace

std::string DicomSeriesGeometryProblem(const std::vector<std::string>& files)
{
  // The numbers that place the slices must be usable before they are
  // compared.
  for (const std::string& file : files)
  {
    std::string problem = DicomHeaderNumbersProblem(file);
    if (problem.empty())
    {
      problem = DicomFrameSizeProblem(file);
    }
    if (!problem.empty())
    {
      return problem;
    }
  }
  if (files.size() == 1)
  {
    const DicomFrameGeometry frames = ReadDicomFrameGeometry(files.front());
    if (!frames.multiFrame)
    {
      return std::string();
    }
    if (!frames.problem.empty())
    {
      return frames.problem;
    }
    std::vector<Placed> placed;
    for (std::size_t i = 0; i < frames.positions.size(); ++i)
    {
      placed.push_back({ "frame " + std::to_string(i + 1), frames.positions[i], frames.orientations[i] });
    }
    // The reader puts frames stored out of order (interleaved) in the order
    // of their positions.
    return StackProblem(placed, { "The DICOM file '" + files.front() + "'", "frames", "frame" });
  }
  if (files.size() < 2)
  {
    return std::string();
  }
  const std::vector<orvel::DicomScreening> screenings = orvel::screenDicomFiles(files);
  std::vector<Placed> placed;
  for (std::size_t i = 0; i < files.size(); ++i)
  {
    const orvel::DicomHeaderFacts& header = screenings[i].header;
    Placed slice;
    slice.name = "'" + BaseName(files[i]) + "'";
    if (!screenings[i].headerRead || header.frames > 1 ||
        !ParseFiniteDicomDecimals(header.orientation, 6, slice.orientation.data()) ||
        !ParseFiniteDicomDecimals(header.position, 3, slice.position.data()))
    {
      return std::string();
    }
    placed.push_back(slice);
  }
  const std::string& series = screenings.front().header.seriesUID;
  const std::string subject =
    "The DICOM series " + (series.empty() ? std::string("without series UID") : series) + " in '" + Folder(files[0]) + "'";
  const std::string stack = StackProblem(placed, { subject, "slices", "slice" });
  if (stack.empty())
  {
    return stack;
  }
  // Several volumes at the same positions are no stack with a slice doubled.
  const std::string volumes = SeveralVolumesProblem(files, subject);
  return volumes.empty() ? stack : volumes;
}
