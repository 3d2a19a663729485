#pragma once

#include <itkImage.h>

#include <functional>

// Multiplicative bias-field correction of MR images with the settings of the
// classic N3 method, computed with ITK's N4 filter: the field is estimated on
// the image shrunk by a whole factor per axis inside an Otsu foreground mask,
// reconstructed at full resolution from its B-spline control points, and the
// input is divided by it. Returns a new image on the input's grid; the input
// is not changed.
class N3BiasFieldCorrection
{
public:
  using ImageType = itk::Image<float, 3>;

  struct Settings
  {
    unsigned int shrinkFactor = 4;        // per axis, for the estimate and the mask
    unsigned int otsuHistogramBins = 200; // of the foreground mask
    unsigned int maximumIterations = 100; // per fitting level
    unsigned int fittingLevels = 4;       // B-spline mesh refinements, per axis
    unsigned int controlPoints = 4;       // of the coarsest mesh, per axis
    unsigned int splineOrder = 3;
    unsigned int histogramBins = 200; // of the log intensities
    float wienerFilterNoise = 0.01f;
    float biasFieldFullWidthAtHalfMaximum = 0.15f;
    float convergenceThreshold = 0.001f; // coefficient of variation of the field between iterations
  };

  N3BiasFieldCorrection() = default;
  explicit N3BiasFieldCorrection(const Settings& settings) : m_settings(settings) {}

  // Throws std::invalid_argument for a null image and std::runtime_error when
  // no bias field could be estimated (an image without foreground). An
  // exception of the N4 filter after it has produced a field is reported on the
  // standard error stream ("Exception caught." and its description) and the
  // field it holds is used.
  ImageType::Pointer Correct(const ImageType::Pointer& input);

  // Called with the share of the field estimate done (0 to 1) while Correct
  // runs, from its thread.
  void SetProgressCallback(std::function<void(double)> progress) { m_progress = std::move(progress); }

  // The log bias field of the last Correct call, at full resolution; null
  // before the first.
  ImageType::Pointer LogBiasField() const { return m_logBiasField; }

private:
  Settings m_settings;
  ImageType::Pointer m_logBiasField;
  std::function<void(double)> m_progress;
};
