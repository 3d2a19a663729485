#pragma once

#include <string>

// What the perfusion alignment dialog asks for: the echo times of the input
// and the output, the time points kept before and after the drop, the target
// intensity drop and the target intensity before it, the DSC series, an
// optional mask and the output folder.
struct PerfusionAlignmentParameters
{
  double echoTime = 0.0;
  double outputEchoTime = 0.0;
  int pointsBefore = 0;
  int pointsAfter = 0;
  int intensityDrop = 0;
  int intensityBeforeDrop = 0;
  std::string inputImage;
  std::string maskImage;
  std::string outputFolder;
};
