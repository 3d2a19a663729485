#include "DicomStoredScale.h"

#include "NumberText.h"

#include <cmath>

namespace
{
constexpr double kStoredValues = 65535.0; // the largest unsigned 16-bit value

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
  scale.intercept = minimum;
  const double range = maximum - minimum;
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
  scale.slope = range > 0 ? range / kStoredValues : 1.0;
  return scale;
}
