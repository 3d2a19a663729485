#pragma once

#include "Logging.h"

#include <string>

// The EGFRvIII support-vector index: an SVM over atlas-based image features. One lives in the main
// window for the whole run.
//
// Stand-in: the object and the configuration its constructor sets exist, so that the main window
// holds the real class; the training and prediction operations are not built yet.
class EGFRvIIIIndexPredictor
{
public:
  EGFRvIIIIndexPredictor();
  ~EGFRvIIIIndexPredictor();
  EGFRvIIIIndexPredictor(const EGFRvIIIIndexPredictor&) = delete;
  EGFRvIIIIndexPredictor& operator=(const EGFRvIIIIndexPredictor&) = delete;

  // Model file name inside a model folder.
  std::string mEGFRvIIIModelFileName;
  // Error lines of the predictor go to the daily log.
  orvel::Logging logger;
};
