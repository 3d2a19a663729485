#pragma once

#include "Logging.h"

#include <itkVariableSizeMatrix.h>

#include <itkVariableLengthVector.h>

#include <string>

// The glioblastoma recurrence (infiltration) estimator: trains a voxel classifier that separates
// the near from the far peritumoral region and scores the edema of new subjects. One lives in the
// main window for the whole run.
//
// Stand-in: the object and the configuration its constructor sets exist, so that the main window
// holds the real class; the training and prediction operations are not built yet.
class RecurrenceEstimator
{
public:
  RecurrenceEstimator();
  ~RecurrenceEstimator();
  RecurrenceEstimator(const RecurrenceEstimator&) = delete;
  RecurrenceEstimator& operator=(const RecurrenceEstimator&) = delete;

  // Decision values of a support-vector CSV (feature values and coefficient per
  // row) with the RBF kernel of the given width and the given bias.
  itk::VariableLengthVector<double> DistanceFunction(const itk::VariableSizeMatrix<double>& features,
                                                     const std::string& modelFile, const double& rho,
                                                     const double& gamma);

  // Last error text of a loaded-subject run; empty otherwise.
  std::string mLastErrorMessage;
  // Model file names inside a model folder.
  std::string mModelFileNameXML;
  std::string mModelFileNameCSV;
  // Error lines of the estimator go to the daily log.
  orvel::Logging logger;
  // Set by a loaded-subject run; the folder is set by the main window.
  std::string mRecurrenceMapFileName;
  std::string mCurrentOutputDir;
};
