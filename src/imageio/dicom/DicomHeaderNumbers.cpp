/*
 * Checks the header numbers that place and scale voxels, and supplies the decimal parsing for it.
 * DicomHeaderNumbersProblem walks the table of CheckedElements, trims and parses each value that
 * is present, applies the element's rules and returns a sentence for the first that fails.
 * ParseDicomDecimals judges only the notation; ranges and finiteness are left to the table's rules
 * or to ParseFiniteDicomDecimals.
 */
#include "DicomHeaderNumbers.h"

#include "DicomDataSetRead.h"

#include <gdcmReader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <vector>

namespace
{
struct NumberElement
{
  std::uint16_t group;
  std::uint16_t element;
  const char* name;
  std::size_t count;
  // Whether one value is usable; the text says what a value must be.
  std::function<bool(double)> usable;
  // Ends the sentence "it must be ..." shown to the user, so it has to change along with usable
  // and together.
  const char* rule;
  // Whether the values taken together are usable, when that matters.
  std::function<bool(const std::vector<double>&)> together = {};
};

// Row and column directions of unit length at right angles, as scanners
// write them to five or six decimals.
bool UnitAndPerpendicular(const std::vector<double>& v)
{
  // Reads v[0] to v[5] unchecked, so it may run only once six values are known to be there. For
  // 1\0\0\0\1\0 both lengths are 1 and the dot product is 0; a row of 0.98\0\0 misses length 1 by
  // 0.02 and fails.
  const double row = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double column = std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5]);
  const double dot = v[0] * v[3] + v[1] * v[4] + v[2] * v[5];
  return std::fabs(row - 1.0) <= 0.01 && std::fabs(column - 1.0) <= 0.01 && std::fabs(dot) <= 0.01;
}

const std::vector<NumberElement>& CheckedElements()
{
  // Built once, on the first call. The order decides which element is reported when several are
  // wrong.
  static const std::vector<NumberElement> elements = {
    { 0x0020, 0x0032, "Image Position (Patient)", 3,
      [](double v) { return std::isfinite(v) && std::fabs(v) <= kLargestDicomPositionMillimetres; },
      "three finite numbers of at most 1000000 mm from the origin" },
    { 0x0020, 0x0037, "Image Orientation (Patient)", 6, [](double v) { return std::isfinite(v); },
      "six finite numbers: a row and a column direction of length 1 at right angles", UnitAndPerpendicular },
    { 0x0028, 0x0030, "Pixel Spacing", 2,
      [](double v) { return std::isfinite(v) && v > 0.0 && v <= kLargestDicomSpacingMillimetres; },
      "two positive numbers of at most 1000 mm" },
    { 0x0018, 0x1164, "Imager Pixel Spacing", 2,
      [](double v) { return std::isfinite(v) && v > 0.0 && v <= kLargestDicomSpacingMillimetres; },
      "two positive numbers of at most 1000 mm" },
    // GDCM takes the step between the slices of a file from these.
    { 0x0018, 0x0050, "Slice Thickness", 1,
      [](double v) { return std::isfinite(v) && v >= 0.0 && v <= kLargestDicomSpacingMillimetres; },
      "a number from 0 to 1000 mm" },
    { 0x0018, 0x0088, "Spacing Between Slices", 1,
      [](double v) { return std::isfinite(v) && std::fabs(v) <= kLargestDicomSpacingMillimetres; },
      "a number of at most 1000 mm either way" },
    { 0x0028, 0x1052, "Rescale Intercept", 1, [](double v) { return std::isfinite(v); }, "a finite number" },
    { 0x0028, 0x1053, "Rescale Slope", 1, [](double v) { return std::isfinite(v) && v != 0.0; },
      "a finite number other than 0" },
  };
  return elements;
}

std::string Trimmed(const std::string& text)
{
  // The length 5 counts the NUL at the end, which pads some DICOM values.
  const std::string blanks(" \t\r\n\0", 5);
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
  {
    return std::string();
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string TagText(const NumberElement& element)
{
  // Four hex digits each for group and element make 11 characters and a terminator, so 16 always
  // suffice.
  char text[16];
  std::snprintf(text, sizeof(text), "(%04X,%04X)", element.group, element.element);
  return text;
}
} // namespace

std::string DicomHeaderNumbersProblem(const std::string& fileName)
{
  gdcm::Reader reader;
  reader.SetFileName(fileName.c_str());
  if (!orvel::readDicomDataSetBeforePixels(reader, fileName))
  {
    return "The header of the DICOM file '" + fileName + "' cannot be read.";
  }
  const gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
  for (const NumberElement& element : CheckedElements())
  {
    const gdcm::Tag tag(element.group, element.element);
    if (!dataSet.FindDataElement(tag))
    {
      continue;
    }
    const gdcm::ByteValue* bytes = dataSet.GetDataElement(tag).GetByteValue();
    if (bytes == nullptr)
    {
      continue;
    }
    const std::string text = Trimmed(std::string(bytes->GetPointer(), bytes->GetLength()));
    // A value of blanks alone counts as absent, not as damaged.
    if (text.empty())
    {
      continue;
    }
    std::vector<double> values;
    // The count is compared before together runs, which relies on it.
    bool usable = ParseDicomDecimals(text, values) && values.size() == element.count;
    for (const double value : values)
    {
      usable = usable && element.usable(value);
    }
    // The && keeps together from seeing values that failed to parse, are too few or broke the rule
    // for one value.
    usable = usable && (!element.together || element.together(values));
    if (!usable)
    {
      return "The DICOM file '" + fileName + "' is damaged: its " + element.name + " " + TagText(element) +
             " holds '" + text + "'; it must be " + element.rule + ".";
    }
  }
  return std::string();
}

bool ParseDicomDecimals(const std::string& text, std::vector<double>& values)
{
  // On failure values keeps the numbers before the bad piece: "1\abc" returns false and leaves 1
  // in it.
  values.clear();
  std::size_t start = 0;
  while (true)
  {
    const std::size_t end = text.find('\\', start);
    // Empty pieces are refused below, so "1\\0", a trailing backslash and an empty text all give
    // false.
    const std::string piece = Trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    double value = 0.0;
    const char* first = piece.data();
    const char* last = piece.data() + piece.size();
    if (!piece.empty() && *first == '+')
    {
      ++first; // DICOM allows a leading plus sign; from_chars does not
    }
    const auto result = std::from_chars(first, last, value);
    // The whole piece must be used up: "12mm" stops at the m and is refused. A number too large
    // for a double, such as 1e999, sets ec and is refused too.
    if (piece.empty() || result.ec != std::errc() || result.ptr != last)
    {
      return false;
    }
    values.push_back(value);
    if (end == std::string::npos)
    {
      return true;
    }
    start = end + 1;
  }
}

// The array must have room for count numbers. It is written only on success, so a caller's
// defaults survive a false.
bool ParseFiniteDicomDecimals(const std::string& text, std::size_t count, double* values)
{
  std::vector<double> parsed;
  if (!ParseDicomDecimals(text, parsed) || parsed.size() != count ||
      !std::all_of(parsed.begin(), parsed.end(), [](double value) { return std::isfinite(value); }))
  {
    return false;
  }
  std::copy(parsed.begin(), parsed.end(), values);
  return true;
}
