#pragma once

#include "TrainingModuleParameters.h"

#include <itkVariableSizeMatrix.h>

#include <string>
#include <vector>

// A two-class classifier that the training module and the feature selection
// train, apply, save and reload through one interface. Samples have one row
// per sample and one column per feature; labels are +1 and -1. Each
// implementation writes its model as "<folder>/OpenCV_<kind>_Model.xml".
class IClassifierStrategy
{
public:
  // Reads the model file from the folder (the record's modelDirectory when
  // empty). Throws when the file cannot be read, holds no trained model or
  // holds a number no training gives (see StoredModelChecks); the strategy
  // then keeps what it held.
  virtual void loadModel(std::string folder) = 0;
  // Writes the model file into the folder (the record's outputDirectory when
  // empty), whole or not at all: throws std::runtime_error naming the file
  // when not every byte reached it (the file is then as it was), and
  // std::logic_error before a model exists.
  virtual void saveModel(std::string folder) = 0;
  // The model file's name in its folder.
  virtual std::string modelFileName() const = 0;
  // The number of features the model takes; -1 when the strategy cannot
  // tell or holds no model.
  virtual int featureCount() const { return -1; }
  // One value per sample row: the predicted label, or with rawOutput the
  // model's raw output (the decision value for the SVMs). Throws
  // std::logic_error before a model exists.
  virtual std::vector<double> predict(const itk::VariableSizeMatrix<double>& samples, bool rawOutput,
                                      std::string unused) = 0;
  // Trains a new model on the samples and labels (one label per row). Returns
  // true when the library trained a model; on false the previous model (or
  // none) stays, so a failed model is never saved or used. Throws
  // std::invalid_argument when labels and rows differ in number.
  virtual bool train(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels,
                     std::string unused) = 0;
  // A short human-readable description of the model. Throws std::logic_error
  // before a model exists.
  virtual std::string getModelInfoAsString() = 0;
  virtual ~IClassifierStrategy() = default;

  TrainingModuleParameters m_parameters;
};
