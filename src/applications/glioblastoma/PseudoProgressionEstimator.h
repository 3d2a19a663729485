#pragma once

#include "Logging.h"

#include <string>

// The glioblastoma pseudo-progression estimator: two two-class SVMs (pseudo-progression and
// recurrence) over one radiomic feature row per subject. One lives in the main window for the
// whole run.
//
// Stand-in: the object and the configuration its constructor sets exist, so that the main window
// holds the real class; the training and prediction operations are not built yet.
class PseudoProgressionEstimator
{
public:
  PseudoProgressionEstimator();
  ~PseudoProgressionEstimator();
  PseudoProgressionEstimator(const PseudoProgressionEstimator&) = delete;
  PseudoProgressionEstimator& operator=(const PseudoProgressionEstimator&) = delete;

  // Model file names inside a model folder.
  std::string pseudoModelFileName;
  std::string recurrenceModelFileName;
  // Error lines of the estimator go to the daily log.
  orvel::Logging logger;
};
