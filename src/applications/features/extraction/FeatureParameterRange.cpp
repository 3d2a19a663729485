/*
 * Turns the text of a Bins or Radius parameter into a list of whole numbers, or throws a
 * FeatureParameterError quoting the whole value. Both parsers split the text at colons, check and
 * read the pieces, expand three pieces into a list, and test the resulting numbers against the
 * limits last. Bins are plain counts; a radius may also be a length, which is first converted to
 * voxels on the mask's grid. Numbers travel as long long until CheckedInt narrows them, so an
 * oversized one is refused instead of wrapping.
 */
#include "FeatureParameterRange.h"

#include "FeatureParameterCheck.h"
#include "FeatureParameterError.h"
#include "NumberText.h"
#include "Text.h"
#include "TextureQuantization.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace
{
const char* const RangeFormatMessage = "Range needs to be in the format 'Min:Step:Max'.";

std::vector<std::string> RangePieces(const std::string& parameter, const std::string& value)
{
  const std::vector<std::string> pieces = orvel::stringSplit(value, ":");
  // Callers rely on this: one piece is a single value, and otherwise indexes 0 to 2 exist. Two
  // pieces would leave the step unsaid.
  if (pieces.size() != 1 && pieces.size() != 3)
  {
    throw FeatureParameterError(parameter, value, RangeFormatMessage);
  }
  return pieces;
}

int CheckedInt(const std::string& parameter, const std::string& value, long long number)
{
  if (number > INT_MAX || number < INT_MIN)
  {
    throw FeatureParameterError(parameter, value, "The number is too large.");
  }
  return static_cast<int>(number);
}

// The number a radius piece starts with, read as a real number: refused when
// it is not finite ("inf", "nan") or beyond the whole numbers a radius can
// hold ("1e300"), instead of being read as 0 or as its first digit.
double FiniteRadiusPiece(const std::string& parameter, const std::string& value, const std::string& piece)
{
  const double number = orvel::leadingDouble(piece);
  // This test comes before the size test because NaN compares false with any limit and would pass
  // it.
  if (!std::isfinite(number))
  {
    throw FeatureParameterError(parameter, value, "Radius needs to be a finite number.");
  }
  if (std::abs(number) > INT_MAX)
  {
    throw FeatureParameterError(parameter, value, "The number is too large.");
  }
  // The whole piece is the number: "2x", "zz" or "1.5mm" is no radius.
  double whole = 0;
  if (!ReadRealNumber(piece, whole))
  {
    throw FeatureParameterError(parameter, value, "Radius needs to be a number.");
  }
  // The second reading only proves that nothing follows the number; the result is the first
  // reading.
  return number;
}

// A bin count piece: decimal digits only ("3.7", "1e9" and "7x" are no bin
// counts).
long long WholeBinsPiece(const std::string& value, const std::string& piece)
{
  long long number = 0;
  if (!ReadWholeNumber(piece, number))
  {
    throw FeatureParameterError("Bins", value, "Bins need to be whole numbers.");
  }
  return number;
}

// Min:Step:Max to the list of values; start and end are the smaller and the
// larger of Min and Max.
std::vector<int> ExpandRange(const std::string& parameter, const std::string& value, long long minimum, long long step,
                             long long maximum)
{
  // Must come before the count below, which divides by the step; a step of 0 would also keep the
  // loop from advancing.
  if (step <= 0)
  {
    throw FeatureParameterError(parameter, value, "The step of the range cannot be 0.");
  }
  const long long start = std::min(minimum, maximum);
  const long long end = std::max(minimum, maximum);
  // Counts the values before storing any. 8:8:512 gives 504 / 8 + 1 = 64 and is allowed; 1:1:65
  // gives 65 and is refused.
  if ((end - start) / step + 1 > MaximumRangeValues)
  {
    throw FeatureParameterError(parameter, value,
                                "The range expands to " + std::to_string((end - start) / step + 1) +
                                  " values; at most " + std::to_string(MaximumRangeValues) +
                                  " are allowed (each is a whole computation of the family).");
  }
  std::vector<int> values;
  // The end is included only when the steps land on it: 1:2:6 gives 1, 3, 5. Swapped ends give the
  // same ascending list, so 5:2:1 becomes 1, 3, 5.
  for (long long current = start; current <= end; current += step)
  {
    values.push_back(CheckedInt(parameter, value, current));
  }
  return values;
}
} // namespace

long long LeadingInteger(const std::string& text)
{
  // A number beyond long long is returned as the nearest limit of that type, as strtoll defines
  // it, and no error is raised.
  return std::strtoll(text.c_str(), nullptr, 10);
}

// The axis with the finest spacing decides the result. For 2.5 on spacings 1 and 5 the quotients
// are 2.5 and 0.5, which become 3 and 1, so the radius is 3. An empty spacing gives 0.
int MillimetresToVoxels(float millimetres, const std::vector<double>& spacing)
{
  int largest = 0;
  for (const double axisSpacing : spacing)
  {
    const double quotient = static_cast<double>(millimetres) / axisSpacing;
    const long long voxels = quotient < 1 ? 1 : std::llround(quotient);
    largest = static_cast<int>(std::max<long long>(largest, std::min<long long>(voxels, INT_MAX)));
  }
  return largest;
}

std::vector<int> ParseBinsValue(const std::string& value)
{
  const std::string parameter = "Bins";
  const std::vector<std::string> pieces = RangePieces(parameter, value);
  std::vector<int> bins;
  if (pieces.size() == 1)
  {
    bins.push_back(CheckedInt(parameter, value, WholeBinsPiece(value, pieces[0])));
  }
  else
  {
    // These tests give common mistakes a message of their own before any piece is read as a
    // number.
    for (const std::string& piece : pieces)
    {
      if (piece.empty())
      {
        throw FeatureParameterError(parameter, value, "Cannot pass an empty argument to the bin range.");
      }
      if (piece.find('-') != std::string::npos)
      {
        throw FeatureParameterError(parameter, value, "Bins cannot be negative.");
      }
      if (piece.find('.') != std::string::npos)
      {
        throw FeatureParameterError(parameter, value, "Bins need to be integer values.");
      }
    }
    bins = ExpandRange(parameter, value, WholeBinsPiece(value, pieces[0]), WholeBinsPiece(value, pieces[1]),
                       WholeBinsPiece(value, pieces[2]));
  }
  // Checks the finished list, so both forms obey the same limits: 0:8:16 expands to 0, 8, 16 and
  // is refused for its 0.
  for (const int count : bins)
  {
    if (count < 1)
    {
      throw FeatureParameterError(parameter, value, "Bins need to be at least 1.");
    }
    // The cast relies on the test above, since a negative count would turn into a huge unsigned
    // number.
    if (static_cast<unsigned int>(count) > MaximumTextureBins)
    {
      throw FeatureParameterError(parameter, value,
                                  "At most " + std::to_string(MaximumTextureBins) +
                                    " bins fit the texture matrices in memory.");
    }
  }
  return bins;
}

std::vector<int> ParseRadiusValue(const std::string& value, const std::vector<double>& spacing)
{
  const std::string parameter = "Radius";
  const std::vector<std::string> pieces = RangePieces(parameter, value);

  auto millimetres = [&](const std::string& piece)
  {
    // Tested only when a length is converted, so radii given in voxels work without a mask.
    if (spacing.empty())
    {
      throw FeatureParameterError(parameter, value,
                                  "A radius in world units needs the mask's spacing, and no mask is set.");
    }
    const double length = FiniteRadiusPiece(parameter, value, piece);
    if (length < 0)
    {
      throw FeatureParameterError(parameter, value, "Radius cannot be negative.");
    }
    for (const double axisSpacing : spacing)
    {
      // Written as a negated comparison so that a NaN quotient, such as 0 / 0, is refused too. It
      // also bounds the quotient before it is rounded.
      if (!(length / axisSpacing <= INT_MAX))
      {
        throw FeatureParameterError(parameter, value, "The radius is too large for the mask's spacing.");
      }
    }
    // A length of zero still becomes one voxel: "0.0" gives radius 1, while "0" is read as voxels
    // and stays 0.
    return MillimetresToVoxels(static_cast<float>(length), spacing);
  };
  auto voxels = [&](const std::string& piece)
  {
    // Called for its exceptions alone, so that "nan" or "2x" gets a more fitting message than the
    // one about whole numbers.
    FiniteRadiusPiece(parameter, value, piece);
    long long number = 0;
    if (!ReadWholeNumber(piece, number))
    {
      throw FeatureParameterError(parameter, value,
                                  "A radius in voxels needs to be a whole number (a length in millimetres is "
                                  "written with a decimal point).");
    }
    return number;
  };
  // Runs after the conversion, so the limit and the number in the message are in voxels even when
  // the value was a length.
  auto withinLimit = [&](std::vector<int> radii)
  {
    for (const int radius : radii)
    {
      if (radius > MaximumRadiusVoxels)
      {
        throw FeatureParameterError(parameter, value,
                                    "The radius is " + std::to_string(radius) + " voxels; at most " +
                                      std::to_string(MaximumRadiusVoxels) + " are allowed.");
      }
    }
    return radii;
  };

  if (pieces.size() == 1)
  {
    // The decimal point alone selects the unit: "3" is three voxels, "3.0" a length.
    if (pieces[0].find('.') != std::string::npos)
    {
      return withinLimit({ millimetres(pieces[0]) });
    }
    const int radius = CheckedInt(parameter, value, voxels(pieces[0]));
    // No world radius is ever given beside the table, so -1 (the radius in
    // world units) would measure nothing: a length is written in millimetres.
    if (radius < 0)
    {
      throw FeatureParameterError(parameter, value,
                                  "Radius cannot be negative (a length in millimetres is written with a decimal "
                                  "point, such as '1.5').");
    }
    return withinLimit({ radius });
  }

  // Every piece is checked, also after a decimal point has chosen world units.
  bool worldUnits = false;
  for (const std::string& piece : pieces)
  {
    if (piece.empty())
    {
      throw FeatureParameterError(parameter, value, "Cannot pass an empty argument to the radius range.");
    }
    if (piece.find('-') != std::string::npos)
    {
      throw FeatureParameterError(parameter, value, "Radius cannot be negative.");
    }
    // One decimal point makes the whole range a length: in 1:1.5:4 the 1 and the 4 are lengths as
    // well. That is why reading waits for a second pass.
    worldUnits = worldUnits || piece.find('.') != std::string::npos;
  }
  long long numbers[3];
  for (int i = 0; i < 3; ++i)
  {
    // The step is converted like the ends, before the expansion. On a spacing of 2 in every axis,
    // 1.0:1.0:3.0 becomes 1, 1 and 2 voxels and expands to 1, 2. A converted step is at least 1,
    // so "0.0" as step passes, while "0" in a voxel range is refused.
    numbers[i] = worldUnits ? millimetres(pieces[i]) : voxels(pieces[i]);
  }
  return withinLimit(ExpandRange(parameter, value, numbers[0], numbers[1], numbers[2]));
}
