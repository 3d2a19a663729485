#pragma once

#include "Logging.h"

#include <string>

// The four-class glioblastoma molecular subtype predictor (proneural, neural, classical,
// mesenchymal). One lives in the main window for the whole run.
//
// Stand-in: the object and the configuration its constructor sets exist, so that the main window
// holds the real class; the training and prediction operations are not built yet.
class MolecularSubtypePredictor
{
public:
  MolecularSubtypePredictor();
  ~MolecularSubtypePredictor();
  MolecularSubtypePredictor(const MolecularSubtypePredictor&) = delete;
  MolecularSubtypePredictor& operator=(const MolecularSubtypePredictor&) = delete;

  // Model file names inside a model folder; the files spell the subtype "Messenchymal".
  std::string mProneuralModelFileName;
  std::string mNeuralModelFileName;
  std::string mClassicalModelFileName;
  std::string mMesenchymalModelFileName;
  // Empty until an operation fails.
  std::string mLastErrorMessage;
  // Error lines of the predictor go to the daily log.
  orvel::Logging logger;
};
