#pragma once

#include <string>

// What the perfusion derivatives dialog asks for: the maps to write, the
// baseline and recovery windows (percentages of the series' time points),
// the DSC series and the output folder.
struct PerfusionDerivativesParameters
{
  bool rcbv = false;
  bool psr = false;
  bool ph = false;
  int baselineStart = 0;
  int baselineEnd = 20;
  int recoveryStart = 66;
  int recoveryEnd = 88;
  std::string inputImage;
  std::string outputFolder;
};
