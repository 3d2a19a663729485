#include "fMainWindow.h"

#include "DeferredRunCalls.h"
#include "EstimatorFolderRuns.h"
#include "FileSystem.h"
#include "HeterogeneityIndexRun.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "ModelApplicationRuns.h"
#include "PredictorRunners.h"
#include "PerfusionPCARuns.h"
#include "PopulationAtlasRun.h"
#include "RunProgress.h"
#include "SlicerManager.h"
#include "SubjectFolderScanners.h"
#include "TevraGlobals.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The folder-based glioblastoma applications. The slots stay thin: the
// checks, the subject scan and the messages live in GlioblastomaRuns, which
// runs on the worker thread of the window's application runner and leaves
// what it has for the window (boxes, help page, images, status) to
// DeferredRunCalls; the predictors follow PredictorRunners with the window's bar.

namespace
{
// The window's side of a deferred run.
DeferredRunCalls::Window windowSide(fMainWindow& window)
{
  return { &window, [&window](const std::string& page) { window.help_contextual(page); },
           [&window](const std::string& path) { window.LoadImageFile(path, 0, false); },
           [&window](const std::string& text) { window.updateProgress(0, text, 100); }, dailyLogFile };
}
} // namespace

void fMainWindow::CallForSurvivalPredictionOnExistingModelFromMain(SurvivalPredictionParameters parameters)
{
  GlioblastomaRuns::SurvivalRunner runner(m_survivalPredictor, bar(), "Survival prediction");
  RunDeferred(applicationRunner(), "Survival prediction", windowSide(*this),
              [&](DeferredRunCalls& calls)
              {
                GlioblastomaRuns::RunModelPrediction(GlioblastomaRuns::SurvivalApplication(), runner, calls, calls,
                                                     parameters.modelFolder, parameters.inputFolder,
                                                     parameters.outputFolder, dailyLogFile);
              });
}

void fMainWindow::CallForNewSurvivalPredictionModelFromMain(SurvivalPredictionParameters parameters)
{
  GlioblastomaRuns::SurvivalRunner runner(m_survivalPredictor, bar(), "Survival prediction");
  RunDeferred(applicationRunner(), "Survival model training", windowSide(*this),
              [&](DeferredRunCalls& calls)
              {
                GlioblastomaRuns::RunModelTraining(GlioblastomaRuns::SurvivalApplication(), runner, calls, calls,
                                                   parameters.inputFolder, parameters.outputFolder, dailyLogFile);
              });
}

void fMainWindow::CallForMolecularSubtypePredictionOnExistingModelFromMain(MolecularSubtypeParameters parameters)
{
  GlioblastomaRuns::MolecularSubtypeRunner runner(m_molecularSubtypePredictor, bar(), "Molecular subtype");
  RunDeferred(applicationRunner(), "Molecular subtype prediction", windowSide(*this),
              [&](DeferredRunCalls& calls)
              {
                GlioblastomaRuns::RunModelPrediction(GlioblastomaRuns::MolecularSubtypeApplication(), runner, calls,
                                                     calls, parameters.modelFolder, parameters.inputFolder,
                                                     parameters.outputFolder, dailyLogFile);
              });
}

void fMainWindow::CallForNewMolecularSubtypePredictionModelFromMain(MolecularSubtypeParameters parameters)
{
  GlioblastomaRuns::MolecularSubtypeRunner runner(m_molecularSubtypePredictor, bar(), "Molecular subtype");
  RunDeferred(applicationRunner(), "Molecular subtype model training", windowSide(*this),
              [&](DeferredRunCalls& calls)
              {
                GlioblastomaRuns::RunModelTraining(GlioblastomaRuns::MolecularSubtypeApplication(), runner, calls,
                                                   calls, parameters.inputFolder, parameters.outputFolder,
                                                   dailyLogFile);
              });
}

void fMainWindow::RecurrenceEstimateOnExistingModel(RecurrenceParameters parameters)
{
  GlioblastomaRuns::RecurrenceRunner runner(m_recurrenceEstimator, bar(), "Recurrence");
  RunDeferred(applicationRunner(), "Recurrence estimate", windowSide(*this),
              [&](DeferredRunCalls& calls)
              {
                GlioblastomaRuns::RunRecurrenceEstimate(runner, calls, calls, parameters.modelFolder,
                                                        parameters.inputFolder, parameters.outputFolder,
                                                        parameters.features, dailyLogFile);
              });
}

void fMainWindow::TrainNewModelOnGivenData(RecurrenceParameters parameters)
{
  GlioblastomaRuns::RecurrenceRunner runner(m_recurrenceEstimator, bar(), "Recurrence");
  RunDeferred(applicationRunner(), "Recurrence model training", windowSide(*this),
              [&](DeferredRunCalls& calls)
              {
                GlioblastomaRuns::RunRecurrenceTraining(runner, calls, calls, parameters.inputFolder,
                                                        parameters.outputFolder, parameters.features, dailyLogFile);
              });
}

void fMainWindow::PseudoprogressionEstimateOnExistingModel(PseudoProgressionParameters parameters)
{
  GlioblastomaRuns::PseudoProgressionRunner runner(m_pseudoProgressionEstimator, bar(), "Pseudo-progression");
  RunDeferred(applicationRunner(), "Pseudo-progression estimate", windowSide(*this),
              [&](DeferredRunCalls& calls)
              {
                GlioblastomaRuns::RunPseudoProgressionEstimate(runner, calls, calls, parameters.modelFolder,
                                                               parameters.inputFolder, parameters.outputFolder,
                                                               parameters.features, dailyLogFile);
              });
}

void fMainWindow::TrainNewPseudoprogressionModelOnGivenData(PseudoProgressionParameters parameters)
{
  GlioblastomaRuns::PseudoProgressionRunner runner(m_pseudoProgressionEstimator, bar(), "Pseudo-progression");
  RunDeferred(applicationRunner(), "Pseudo-progression model training", windowSide(*this),
              [&](DeferredRunCalls& calls)
              {
                GlioblastomaRuns::RunPseudoProgressionTraining(runner, calls, calls, parameters.inputFolder,
                                                               parameters.outputFolder, parameters.features,
                                                               dailyLogFile);
              });
}

void fMainWindow::CallGeneratePopualtionAtlas(PopulationAtlasParameters parameters)
{
  // Each subject's segmentation is read twice, for the maps and for the
  // location features: the bar goes through the first half with the maps and
  // the second with the features.
  m_populationAtlases.m_SubjectObserver =
    [bar = bar(), pass = 0, last = std::size_t{ 0 }](std::size_t done, std::size_t total) mutable
  {
    pass += done <= last ? 1 : 0;
    last = done;
    const int percent = static_cast<int>(50 * (pass + static_cast<double>(done) / std::max<std::size_t>(1, total)));
    bar(std::min(percent, 99),
        pass == 0 ? "Population atlas: adding the subjects' maps" : "Population atlas: location features");
  };
  RunDeferred(applicationRunner(), "Population atlas", windowSide(*this),
              [&](DeferredRunCalls& calls)
              {
                GlioblastomaRuns::RunPopulationAtlas(m_populationAtlases, calls, calls, parameters.subjectList,
                                                     parameters.atlasFile, parameters.outputFolder);
              });
  m_populationAtlases.m_SubjectObserver = nullptr;
}

bool fMainWindow::CheckCompletenessOfInputDataForEGFR(bool& t1ceDataPresent, bool& t2flairDataPresent,
                                                      bool& perfusionDataPresent)
{
  for (const SlicerManager* manager : m_slicerManagers)
  {
    t1ceDataPresent = t1ceDataPresent || manager->mImageType == TEVRA::T1Gd;
    t2flairDataPresent = t2flairDataPresent || manager->mImageType == TEVRA::FLAIR;
    perfusionDataPresent = perfusionDataPresent || manager->mImageType == TEVRA::PERFUSION;
  }
  DeferredRunCalls calls(windowSide(*this));
  const bool complete = GlioblastomaRuns::CheckHeterogeneityInputs(
    { t1ceDataPresent, t2flairDataPresent, perfusionDataPresent, m_label1VoxelCount, m_label2VoxelCount }, calls,
    calls);
  calls.ShowAll();
  return complete;
}

void fMainWindow::ApplicationEGFR()
{
  updateProgress(0, "Preprocessing", 100);
  UpdateNumberOfPointsInTable();
  bool t1ce = false, flair = false, perfusion = false;
  if (!CheckCompletenessOfInputDataForEGFR(t1ce, flair, perfusion))
    return;
  // Of several perfusion series the one loaded last; an image only marked as
  // perfusion (no series) is passed over.
  SlicerManager::PerfusionImageType::Pointer series;
  for (const SlicerManager* manager : m_slicerManagers)
    if (manager->mImageType == TEVRA::PERFUSION && manager->mPerfusionImage)
      series = manager->mPerfusionImage;
  const auto mask = getMaskImage();
  // Seconds to tens of seconds for large regions: the bar follows the
  // regions' analyses.
  const auto report = applicationRunner().Run("Estimating the heterogeneity index",
                                              [&](const ApplicationRunner::Progress& progress)
                                              { return GlioblastomaRuns::EstimateHeterogeneityIndex(mask, series, progress); });
  if (report)
  {
    updateProgress(0, "", 100);
    showNonModalMessage(*report, this, "Output Results");
  }
}

std::vector<std::map<TEVRA::ImageModalityType, std::string>>
fMainWindow::LoadQualifiedSubjectsFromGivenDirectoryForSurvival(const std::string directoryname)
{
  // A folder that does not exist has no subjects (the listing would throw).
  if (!orvel::isDir(directoryname))
    return {};
  return GlioblastomaSubjects::LoadQualifiedSubjectsForSurvival(directoryname);
}

std::vector<std::map<TEVRA::ImageModalityType, std::string>>
fMainWindow::LoadQualifiedSubjectsFromGivenDirectoryForPCA(const std::string directoryname)
{
  if (!orvel::isDir(directoryname))
    return {};
  return GlioblastomaSubjects::LoadQualifiedSubjectsForPCA(directoryname);
}

std::vector<std::map<TEVRA::ImageModalityType, std::string>>
fMainWindow::LoadQualifiedSubjectsFromGivenDirectoryForPseudoProgression(
  TEVRA::MachineLearningApplicationSubtype type, const std::string& directoryname, const bool& useConventionalData,
  const bool& useDTIData, const bool& usePerfData, const bool& useDistData)
{
  if (!orvel::isDir(directoryname))
    return {};
  return GlioblastomaSubjects::LoadQualifiedSubjectsForPseudoProgression(directoryname, useConventionalData,
                                                                         useDTIData);
}

std::vector<std::map<TEVRA::ImageModalityType, std::string>>
fMainWindow::LoadQualifiedSubjectsFromGivenDirectoryForRecurrence(TEVRA::MachineLearningApplicationSubtype type,
                                                                  const std::string& directoryname,
                                                                  const bool& useT1Data, const bool& useDTIData,
                                                                  const bool& usePerfData, const bool& useDistData)
{
  if (!orvel::isDir(directoryname))
    return {};
  return GlioblastomaSubjects::LoadQualifiedSubjectsForRecurrence(type, directoryname, useT1Data, useDTIData,
                                                                  usePerfData, useDistData);
}

void fMainWindow::CallForEGFRvIIIPredictionOnExistingModelFromMain(EGFRvIIIPredictionParameters parameters)
{
  GlioblastomaRuns::EGFRvIIIRunner runner(m_egfrvIIIPredictor, bar(), "EGFRvIII");
  RunDeferred(applicationRunner(), "EGFRvIII prediction", windowSide(*this),
              [&](DeferredRunCalls& calls)
              {
                GlioblastomaRuns::RunModelPrediction(GlioblastomaRuns::EGFRvIIIApplication(), runner, calls, calls,
                                                     parameters.modelFolder, parameters.inputFolder,
                                                     parameters.outputFolder, dailyLogFile);
              });
}

void fMainWindow::CallForNewEGFRvIIIPredictionModelFromMain(EGFRvIIIPredictionParameters parameters)
{
  GlioblastomaRuns::EGFRvIIIRunner runner(m_egfrvIIIPredictor, bar(), "EGFRvIII");
  RunDeferred(applicationRunner(), "EGFRvIII model training", windowSide(*this),
              [&](DeferredRunCalls& calls)
              {
                GlioblastomaRuns::RunModelTraining(GlioblastomaRuns::EGFRvIIIApplication(), runner, calls, calls,
                                                   parameters.inputFolder, parameters.outputFolder, dailyLogFile);
              });
}

void fMainWindow::TrainNewPCAModelOnGivenData(PerfusionPCAParameters parameters)
{
  RunDeferred(applicationRunner(), "Perfusion PCA training", windowSide(*this),
              [&](DeferredRunCalls& calls) { GlioblastomaRuns::RunPerfusionPCATraining(calls, parameters); });
}

void fMainWindow::PCAEstimateOnExistingModel(PerfusionPCAParameters parameters)
{
  RunDeferred(applicationRunner(), "Perfusion PCA", windowSide(*this),
              [&](DeferredRunCalls& calls) { GlioblastomaRuns::RunPerfusionPCAApplication(calls, parameters); });
}

std::function<void(int, const std::string&)> fMainWindow::bar()
{
  // Called from the runner's worker thread too: the bar is set on the
  // window's thread, in order.
  return [this](int percent, const std::string& text)
  {
    if (QThread::currentThread() == thread())
      updateProgress(percent, text, 100);
    else
      // Reaches the runner's loop, which paints: no events to process here.
      QMetaObject::invokeMethod(
        this, [this, percent, text] { setProgress(percent, text, 100); }, Qt::QueuedConnection);
  };
}
