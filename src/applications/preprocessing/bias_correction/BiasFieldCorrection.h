#pragma once

#include <itkImage.h>

#include <functional>
#include <stdexcept>
#include <string>

// A bias correction that cannot be done: the text names the setting or the
// image at fault.
class BiasCorrectionError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// The settings of the bias-correction dialog.
struct BiasCorrectionSettings
{
  std::string method = "N4"; // "N3" or "N4"
  int splineOrder = 3;
  int otsuBins = 10;       // of the foreground mask
  int maxIterations = 100; // per fitting level
  int fittingLevels = 4;
  double filterNoise = 0.01; // Wiener filter noise of the histogram sharpening
  double fwhm = 0.15;        // of the bias field's log-intensity distribution
};

// The image divided by its estimated multiplicative bias field, on the
// image's grid, computed in-process with ITK's N4 filter through
// N3BiasFieldCorrection: the field is fitted with the dialog's settings on the
// image shrunk by 4 per axis inside an Otsu foreground mask and reconstructed
// at full resolution. ITK holds no separate N3 filter, so both methods run
// this estimate; the method is checked and kept for the record. The progress
// callback, when given, gets the share done (0 to 1) from the calling thread.
// Throws BiasCorrectionError for settings out of range (naming the setting and
// its value), an image without pixels or with one value everywhere, and when
// no field could be estimated.
// The note the user sees when the method run is not the one named: for "N3",
// "N3 is not built in; N4 was run"; empty for "N4".
std::string BiasCorrectionMethodNote(const std::string& method);

itk::Image<float, 3>::Pointer CorrectBiasField(const itk::Image<float, 3>::Pointer& image,
                                               const BiasCorrectionSettings& settings,
                                               const std::function<void(double)>& progress = {});
