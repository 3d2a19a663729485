#pragma once

#include "SubjectFolderScanners.h"

#include <functional>
#include <string>
#include <vector>

// The checks, subject scan, predictor call and messages of the folder-based
// model applications (survival, EGFRvIII, molecular subtype). The main
// window's slots hand them their message boxes, help dialog and predictor
// behind the interfaces below, so every check and text runs without a window.
namespace GlioblastomaRuns
{
using GlioblastomaSubjects::SubjectMap;

// Where a run's outcome goes: Error is a modal box titled "Error", Result a
// non-modal box titled "Output Results", Log one line of the program's log.
class ApplicationMessages
{
public:
  virtual ~ApplicationMessages() = default;
  virtual void Error(const std::string& text) = 0;
  virtual void Result(const std::string& text) = 0;
  virtual void Log(const std::string& line) = 0;
};

// Logs every subject of the list ("<what>: subject '<name>' left out: <why>")
// and returns the paragraph that names them in a box (empty for none).
std::string ReportLeftOutSubjects(ApplicationMessages& messages, const std::string& what,
                                  const GlioblastomaSubjects::LeftOutSubjects& leftOut);

// Opens the help dialog on one of its pages.
class HelpPresenter
{
public:
  virtual ~HelpPresenter() = default;
  virtual void ShowHelpPage(const std::string& page) = 0;
};

// One application's predictor: scores subjects with a model folder (empty on
// failure) or trains a model folder from them (false on failure).
class ModelPredictor
{
public:
  virtual ~ModelPredictor() = default;
  virtual std::vector<double> Predict(const std::string& modelFolder, const std::string& inputFolder,
                                      const std::vector<SubjectMap>& subjects, const std::string& outputFolder) = 0;
  virtual bool Train(const std::string& inputFolder, const std::vector<SubjectMap>& subjects,
                     const std::string& outputFolder) = 0;
};

// The texts and model files that tell the applications apart.
struct ModelApplication
{
  std::string helpPage;
  // Each group names alternatives relative to the model folder; one file of
  // every group must be readable.
  std::vector<std::vector<std::string>> modelFiles;
  std::string predictionFailureText;
  bool predictionFailureIsError = false; // modal "Error" box instead of the result box
  std::string introduction;
  std::function<std::string(double)> resultLine; // from the first subject's value
  std::string savedLine;
  std::string trainingText;
  std::string trainingFailureText;
  std::string name; // opens its log lines
};

const ModelApplication& SurvivalApplication();
const ModelApplication& EGFRvIIIApplication();
const ModelApplication& MolecularSubtypeApplication();

// True when the folder has no "VERSION.yaml" or this program's version is
// accepted by it; a file that cannot be read or lacks a key is refused.
bool ModelVersionCompatible(const std::string& modelFolder);

// Every model file group has a readable member.
bool HasModelFiles(const ModelApplication& application, const std::string& modelFolder);

// Applies a model folder to the subjects of the input folder and reports the
// outcome; the first failing check ends the run with its message. The log
// file is named in the failure texts (the predictor wrote the details there).
void RunModelPrediction(const ModelApplication& application, ModelPredictor& predictor, ApplicationMessages& messages,
                        HelpPresenter& help, const std::string& modelFolder, const std::string& inputFolder,
                        const std::string& outputFolder, const std::string& logFile);

// Trains a model folder from the subjects of the input folder.
void RunModelTraining(const ModelApplication& application, ModelPredictor& predictor, ApplicationMessages& messages,
                      HelpPresenter& help, const std::string& inputFolder, const std::string& outputFolder,
                      const std::string& logFile);
} // namespace GlioblastomaRuns
