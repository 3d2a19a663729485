#pragma once

#include <string>

// What the lung nodule dialog asks for: a seed image (empty: the seeds are
// generated from the drawing) and the drawing's label of the nodule region.
struct SbrtNoduleParameters
{
  std::string seedImage;
  int labelValue = 1;
};

// What the prognostic modelling dialog asks for: the folder of the model files.
struct SbrtAnalysisParameters
{
  std::string modelFolder;
};
