#pragma once

#include <string>

// What the deep-learning segmentation dialog asks for: the folder of the
// model (a shipped one or the user's own, holding modelConfig.txt) and the
// folder the segmentation is written to.
struct DeepMedicParameters
{
  std::string modelFolder;
  std::string outputFolder;
};
