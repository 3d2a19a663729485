#pragma once

#include "Logging.h"

#include <string>

// The glioblastoma overall survival predictor: six- and eighteen-month SVM models over one feature
// row per subject. One lives in the main window for the whole run.
//
// Stand-in: the object and the configuration its constructor sets exist, so that the main window
// holds the real class; the training and prediction operations are not built yet.
class SurvivalPredictor
{
public:
  SurvivalPredictor();
  ~SurvivalPredictor();
  SurvivalPredictor(const SurvivalPredictor&) = delete;
  SurvivalPredictor& operator=(const SurvivalPredictor&) = delete;

  // Model file names inside a model folder.
  std::string mEighteenMonthModelFileName;
  std::string mSixMonthModelFileName;
  // Error lines of the predictor go to the daily log.
  orvel::Logging logger;
};
