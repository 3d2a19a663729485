#include "DicomStoredScale.h"

#include "NumberText.h"

#include <cmath>

namespace
{
constexpr double kStoredValues = 65535.0; // the largest unsigned 16-bit value

// A decimal string of a header element: the most significant digits that fit
// its 16 characters (ten always do).
std::string Decimal(double value)
{
  for (int digits = 15; digits > 10; --digits)
  {
    std::string text = NumberText::Significant(value, digits);
    if (text.size() <= 16)
    {
      return text;
    }
  }
  return NumberText::Significant(value, 10);
}

const char* const kSaveAsNifti = "save it as NIfTI (\".nii.gz\") instead, which holds every value.";
} // namespace

DicomStoredScale ChooseDicomStoredScale(double minimum, double maximum, bool allWhole, bool allFinite,
                                        const std::string& voxelType)
{
  DicomStoredScale scale;
  if (!allFinite)
  {
    scale.problem = "the image of " + voxelType +
                    " voxels holds values that are infinite or not a number, which a DICOM file cannot hold; " +
                    kSaveAsNifti;
    return scale;
  }
  // The intercept's text at or below the smallest value.
  scale.interceptText = Decimal(minimum);
  scale.intercept = NumberText::ToDouble(scale.interceptText);
  if (scale.intercept > minimum)
  {
    scale.interceptText = Decimal(minimum - 1e-9 * std::fabs(minimum));
    scale.intercept = NumberText::ToDouble(scale.interceptText);
  }
  const double range = maximum - scale.intercept;
  if (allWhole)
  {
    if (range > kStoredValues)
    {
      scale.problem = "a DICOM file holds whole numbers in 16 bits (65536 values), and the image of " + voxelType +
                      " voxels holds whole numbers from " + NumberText::Significant(minimum, 12) + " to " +
                      NumberText::Significant(maximum, 12) + "; " + kSaveAsNifti;
    }
    return scale;
  }
  if (range > 0)
  {
    // The slope's text at or above the step that reaches the largest value.
    scale.slopeText = Decimal(range / kStoredValues);
    scale.slope = NumberText::ToDouble(scale.slopeText);
    if (scale.slope * kStoredValues < range)
    {
      scale.slopeText = Decimal(range / kStoredValues * (1 + 1e-9));
      scale.slope = NumberText::ToDouble(scale.slopeText);
    }
  }
  return scale;
}
