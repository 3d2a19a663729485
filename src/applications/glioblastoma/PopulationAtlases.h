#pragma once

#include "Logging.h"

#include <string>

// Population atlases of tumour location and the spatial-location features of subjects against
// them. One lives in the main window for the whole run.
//
// Stand-in: the object and the configuration its constructor sets exist, so that the main window
// holds the real class; the training and prediction operations are not built yet.
class PopulationAtlases
{
public:
  PopulationAtlases();
  ~PopulationAtlases();
  PopulationAtlases(const PopulationAtlases&) = delete;
  PopulationAtlases& operator=(const PopulationAtlases&) = delete;

  // Messages go to the console (the log writer stays in console mode).
  orvel::Logging m_Logger;
  // Empty until an operation fails.
  std::string mLastErrorMessage;
};
