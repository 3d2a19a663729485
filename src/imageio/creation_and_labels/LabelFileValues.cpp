/*
 * Translates the values of a label file into the drawing's labels and reports what that
 * translation loses. DrawingLabelOfFileValue holds the mapping; the stored-value variant guards
 * the conversion from float in front of it, and both the comparison with a drawing and the census
 * rest on this mapping. Callers have to pass the same largestValue throughout, because the meaning
 * of a 5 depends on it.
 */
#include "LabelFileValues.h"

#include <itkImageRegionConstIterator.h>

#include <cmath>
#include <limits>
#include <locale>
#include <map>
#include <sstream>

int DrawingLabelOfFileValue(unsigned int value, unsigned int largestValue)
{
  switch (value)
  {
    case 1:
    case 175:
    case 185:
    case 255:
      return 1;
    case 2:
    case 100:
      return 2;
    case 3:
    case 250:
      return 3;
    case 4:
    case 25:
    case 200:
      return 4;
    case 5:
      // With a largest value of 9 a 5 stays 5; with 10 it becomes 9, and label 5 then comes from
      // 150 alone.
      return largestValue <= 9 ? 5 : 9;
    case 150:
      return 5;
    case 6:
      return 6;
    case 7:
    case 10:
      return 7;
    case 8:
      return 8;
    case 9:
      return 9;
    default:
      return 0;
  }
}

int DrawingLabelOfStoredValue(float value, unsigned int largestValue)
{
  // Negative values read as unsigned int wrap to values far above any label.
  if (!(value >= 0.0f) || value >= 4294967296.0f)
  {
    // The negated test also catches not-a-number, for which every comparison is false. The upper
    // bound is 2 to the power of 32, the first value that no longer fits a 32-bit unsigned int.
    return 0;
  }
  return DrawingLabelOfFileValue(static_cast<unsigned int>(value), largestValue);
}

bool DrawingShowsLabelFile(const itk::Image<float, 3>& drawing, const itk::Image<float, 3>& values,
                           unsigned int largestValue)
{
  // The sizes must agree because both iterators advance together and only the first is tested for
  // its end.
  if (drawing.GetBufferedRegion().GetSize() != values.GetBufferedRegion().GetSize())
  {
    return false;
  }
  itk::ImageRegionConstIterator<itk::Image<float, 3>> shown(&drawing, drawing.GetBufferedRegion());
  itk::ImageRegionConstIterator<itk::Image<float, 3>> stored(&values, values.GetBufferedRegion());
  for (; !shown.IsAtEnd(); ++shown, ++stored)
  {
    if (shown.Get() != static_cast<float>(DrawingLabelOfStoredValue(stored.Get(), largestValue)))
    {
      return false;
    }
  }
  return true;
}

LabelFileCensus TakeLabelFileCensus(const itk::Image<float, 3>& values, unsigned int largestValue)
{
  // Voxels per label; an atlas has hundreds of labels, a volume millions of
  // voxels, so the map stays small.
  std::map<double, std::size_t> voxelsOf;
  // Not-a-number voxels (a float file) are kept apart: they have no order
  // among the values.
  std::size_t notANumber = 0;
  itk::ImageRegionConstIterator<itk::Image<float, 3>> it(&values, values.GetBufferedRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const double value = it.Get();
    if (std::isnan(value))
    {
      ++notANumber;
    }
    else if (value != 0)
    {
      ++voxelsOf[value];
    }
  }
  LabelFileCensus census;
  census.labelCount = voxelsOf.size();
  if (!voxelsOf.empty())
  {
    // The map is ordered by value, so its first and last keys are the extremes; a file without
    // labels keeps the zeros.
    census.smallestLabel = voxelsOf.begin()->first;
    census.largestLabel = voxelsOf.rbegin()->first;
  }
  for (const auto& [value, voxels] : voxelsOf)
  {
    census.labelledVoxels += voxels;
    // The range is tested before the cast, so the cast cannot overflow. A 2.5 fails the floor
    // test, and a 5 in a file whose largest value is 12 maps to 9 and so counts as not kept.
    const bool kept = value >= 1 && value <= 9 && value == std::floor(value) &&
                      DrawingLabelOfFileValue(static_cast<unsigned int>(value), largestValue) == value;
    if (!kept)
    {
      census.labelsNotKept.push_back(value);
      census.voxelsNotKept += voxels;
    }
  }
  if (notANumber > 0)
  {
    ++census.labelCount;
    census.labelledVoxels += notANumber;
    census.voxelsNotKept += notANumber;
    // Added after the loop so that it ends the otherwise ascending list.
    census.labelsNotKept.push_back(std::numeric_limits<double>::quiet_NaN());
  }
  return census;
}

std::string ListOfLabelValues(const std::vector<double>& values, std::size_t shownCount)
{
  std::ostringstream text;
  text.imbue(std::locale::classic());
  // The default precision of 6 would print 1234567 as 1.23457e+06.
  text.precision(15);
  // One value above the limit is still written out rather than counted as "1 more": with
  // shownCount 3, four values are all listed, while five give three and "2 more".
  const std::size_t shown = values.size() <= shownCount + 1 ? values.size() : shownCount;
  for (std::size_t i = 0; i < shown; ++i)
  {
    if (i > 0)
    {
      // The test uses the full list's size, so a shortened list has commas only and gets its "and"
      // from the count below.
      text << (i + 1 == values.size() ? " and " : ", ");
    }
    text << values[i];
  }
  if (shown < values.size())
  {
    text << " and " << values.size() - shown << " more";
  }
  return text.str();
}
