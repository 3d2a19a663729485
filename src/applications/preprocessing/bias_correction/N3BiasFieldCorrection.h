#pragma once

#include <algorithm>
#include <cmath>

#include "BiasCorrectionParameters.h"

#include <itkImage.h>

#include <functional>

// Multiplicative bias-field correction of MR images with the settings of the
// classic N3 method, computed with ITK's N4 filter: the field is estimated on
// the image shrunk by a whole factor per axis inside an Otsu foreground mask,
// reconstructed at full resolution from its B-spline control points, and the
// input is divided by it. Returns a new image on the input's grid; the input
// is not changed.
//
// The fit takes the bias correction dialog's numbers (BiasCorrectionParameters:
// spline order, Otsu bins, iterations per fitting level, fitting levels, Wiener
// filter noise, full width at half maximum; its method and output file are not
// read) and holds the rest of the set-up fixed: the image and the mask shrunk
// by ShrinkFactor per axis, HistogramBins bins of the log intensities, the
// convergence threshold ConvergenceThreshold, and a coarsest mesh of 4
// control points per axis, or one more than the spline order when that is
// more. The numbers are taken as given; the dialog's run checks their ranges.
class N3BiasFieldCorrection
{
public:
  using ImageType = itk::Image<float, 3>;

  static constexpr unsigned int ShrinkFactor = 4;
  // Fewer voxels along an axis shrink it to one, which no field spans.
  static constexpr unsigned int MinimumVoxelsPerAxis = 2 * ShrinkFactor;
  static constexpr unsigned int HistogramBins = 200;
  // Coefficient of variation of the field between iterations.
  static constexpr float ConvergenceThreshold = 0.001f;

  // Control points per axis of the coarsest mesh: more than the spline order.
  static unsigned int CoarsestControlPoints(unsigned int splineOrder) { return std::max(4u, splineOrder + 1); }
  // Control points per axis of the finest mesh: each fitting level after the
  // first doubles the mesh's spans.
  static double FinestControlPoints(unsigned int splineOrder, unsigned int fittingLevels)
  {
    return (CoarsestControlPoints(splineOrder) - splineOrder) * std::ldexp(1.0, static_cast<int>(fittingLevels) - 1) +
           splineOrder;
  }
  // Memory ITK's fit holds per control point of the finest mesh, measured
  // (595-620 bytes on meshes of 0.3 to 2.3 million points, whatever the
  // image's size), with a margin.
  static constexpr double FitBytesPerControlPoint = 700;

  // The classic N3 fit: the dialog's defaults with 200 Otsu bins.
  static BiasCorrectionParameters ClassicFit()
  {
    BiasCorrectionParameters fit;
    fit.otsuBins = 200;
    return fit;
  }

  explicit N3BiasFieldCorrection(const BiasCorrectionParameters& fit = ClassicFit()) : m_fit(fit) {}

  // Throws std::invalid_argument for a null image or one with fewer than
  // MinimumVoxelsPerAxis voxels along an axis, and std::runtime_error when
  // no bias field could be estimated: an image without foreground, or a fit
  // the N4 filter stopped (the toolkit's reason in the message).
  ImageType::Pointer Correct(const ImageType::Pointer& input);

  // Called with the share of the field estimate done (0 to 1) while Correct
  // runs, from its thread.
  void SetProgressCallback(std::function<void(double)> progress) { m_progress = std::move(progress); }

  // The log bias field of the last Correct call, at full resolution; null
  // before the first.
  ImageType::Pointer LogBiasField() const { return m_logBiasField; }

private:
  BiasCorrectionParameters m_fit;
  ImageType::Pointer m_logBiasField;
  std::function<void(double)> m_progress;
};
