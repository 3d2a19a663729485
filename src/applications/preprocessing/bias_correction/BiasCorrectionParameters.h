#pragma once

#include <string>

// What the bias correction dialog asks for: the method, the file to write
// and the fit's numbers.
struct BiasCorrectionParameters
{
  enum class Method
  {
    N3,
    N4
  };
  Method method = Method::N4;
  std::string outputFile;
  int splineOrder = 3;
  int otsuBins = 10;       // of the foreground mask
  int maxIterations = 100; // per fitting level
  int fittingLevels = 4;
  float filterNoise = 0.01f; // Wiener filter noise of the histogram sharpening
  float fwhm = 0.15f;        // of the bias field's log-intensity distribution
};

inline const char* BiasCorrectionMethodName(BiasCorrectionParameters::Method method)
{
  return method == BiasCorrectionParameters::Method::N3 ? "N3" : "N4";
}
