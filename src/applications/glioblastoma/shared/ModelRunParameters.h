#pragma once

#include <string>

// What the dialogs of the model-based glioblastoma applications ask for: the
// mode of the run and its folders, and for the recurrence and
// pseudo-progression estimators the feature groups. Each application names
// its own in its parameters header.
namespace GlioblastomaRuns
{
// A predictor applies a stored model to a folder of subjects or trains one.
enum class ModelMode
{
  ExistingModel,
  NewModel
};

// modelFolder is read when applying; inputFolder holds the test subjects when
// applying and the training subjects when training; outputFolder receives the
// results or the new model.
struct PredictorParameters
{
  ModelMode mode = ModelMode::NewModel;
  std::string modelFolder;
  std::string inputFolder;
  std::string outputFolder;
};

// The feature groups a run uses; passed unchanged to the scan and the estimator.
struct FeatureSwitches
{
  bool conventional = true;
  bool diffusion = true;
  bool perfusion = true;
  bool distance = true;
};

// An estimator also runs on the subject loaded in the viewer, with a stored model.
enum class EstimatorMode
{
  LoadedSubject,
  ExistingModel,
  NewModel
};

// The folders as for a predictor; the loaded-subject mode reads no input folder.
struct EstimatorParameters
{
  EstimatorMode mode = EstimatorMode::NewModel;
  std::string modelFolder;
  std::string inputFolder;
  std::string outputFolder;
  FeatureSwitches features;
};
} // namespace GlioblastomaRuns
