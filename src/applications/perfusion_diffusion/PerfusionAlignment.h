#pragma once

#include "Logging.h"
#include "PerfusionInterpolator.h"

#include <itkImage.h>

#include <map>
#include <string>
#include <vector>

// Brings a dynamic susceptibility contrast (DSC) perfusion series into a
// common form so that series of different scanners can be compared: one time
// resolution, one depth of the signal drop and one base level of the mean
// curve inside a region, and a fixed number of time points around the drop.
//
// Series are itk::Image<float, 4> with time on the fourth axis; region masks
// are itk::Image<float, 3> on the grid of one volume; processing masks are
// series-shaped. A mask voxel counts when its value is not 0. Curves hold one
// value per time point.
class PerfusionAlignment
{
public:
  using SeriesType = itk::Image<float, 4>;
  using SeriesPointer = SeriesType::Pointer;
  using VolumeType = itk::Image<float, 3>;
  using VolumePointer = VolumeType::Pointer;
  using Curve = std::vector<double>;

  // Aligned time points and the mask the mean curves were taken in; empty
  // volumes mean the run failed (m_ErrorMessage says why).
  struct Result
  {
    std::vector<VolumePointer> volumes;
    VolumePointer mask;
  };

  orvel::Logging m_Logger;
  bool m_NegativeValuesAfterShift = false;
  std::map<std::string, Curve> m_Curves;
  std::string m_ErrorMessage;

  // echoTime and echoTimeOutput are the input and the desired time between
  // volumes in seconds; before and after the time points kept around the
  // drop; scale the target base level and mean the target drop depth of the
  // mean curve. An empty mask file (or one that does not exist) selects the
  // Otsu mask of the first volume (voxels above the threshold).
  Result Run(std::string inputFile, std::string maskFile, int before, int after, double echoTime, double echoTimeOutput,
             int scale, int mean, Curve& originalCurve, Curve& interpolatedCurve, Curve& revisedCurve,
             Curve& truncatedCurve);

  // Rounded per-time-point mean over the mask's non-zero voxels. Throws
  // std::invalid_argument for a mask without such a voxel or on another grid.
  Curve CalculateMeanCurve(const SeriesPointer& series, const VolumePointer& mask) const;
  SeriesPointer ResampleImage(const SeriesPointer& series, PerfusionInterpolator interpolator, bool resampleTime,
                              const std::vector<double>& outputSpacing) const;
  // In place; throws std::invalid_argument when base equals minimum.
  SeriesPointer ScaleCurveDrop(const SeriesPointer& series, const SeriesPointer& mask, double base, double minimum,
                               double targetDrop) const;
  // In place; sets m_NegativeValuesAfterShift when a shifted value is below 0.
  SeriesPointer ShiftCurveBase(const SeriesPointer& series, const SeriesPointer& mask, double base, float targetBase);
  // base: mean of values 3 to 7; drop: index of the first smallest value.
  // Throws std::invalid_argument for a curve of fewer than eight values.
  void GetParametersFromTheCurve(const Curve& curve, double& base, double& drop, double& maximum,
                                 double& minimum) const;
  // The value of a DICOM tag ("0018|0080") of a file; empty when the file or
  // the tag cannot be read.
  // Kept for programs outside Tevra that link this library.
  std::string ReadMetaDataTags(std::string filePath, std::string tag) const;
  Curve GetInterpolatedCurve(const Curve& curve, double, double) const { return curve; }
};

// Resamples a series onto a grid of the given size and spacing (same origin,
// direction and start index) with the identity transform and the given
// interpolator (see PerfusionInterpolator). Grid points beyond the input take
// the value of its nearest edge voxel.
PerfusionAlignment::SeriesPointer ResampleImageToGrid(const PerfusionAlignment::SeriesPointer& series,
                                                      PerfusionInterpolator interpolator,
                                                      const PerfusionAlignment::SeriesType::SpacingType& spacing,
                                                      const PerfusionAlignment::SeriesType::SizeType& size);

// Joins volumes of one grid along a new fourth axis of the given spacing.
// Throws std::invalid_argument for an empty list or a volume whose size,
// origin or direction differ from the first one, or whose spacing differs by
// more than spacingTolerance percent.
PerfusionAlignment::SeriesPointer JoinImages(const std::vector<PerfusionAlignment::VolumePointer>& volumes,
                                             double spacing, double spacingTolerance);

// Draws the named curves of the alignment into a 600 x 600 JPEG file (an
// off-screen render). Throws std::runtime_error when the file was not written.
void WriteCurvesPlot(const PerfusionAlignment& alignment, const std::string& fileName);
