#include "fMainWindow.h"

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
#include "fHelpDialog.h"

#include <functional>
#include <string>
#include <utility>

// The folder-based glioblastoma applications. The slots stay thin: the
// checks, the subject scan and the messages live in GlioblastomaRuns, which
// reaches the window's boxes and help dialog through the small adapters
// below, and the predictors through PredictorRunners with the window's bar.

namespace
{
using Text = std::function<void(const std::string&)>;

class WindowMessages : public GlioblastomaRuns::ApplicationMessages
{
public:
  explicit WindowMessages(QWidget* parent) : m_parent(parent) {}
  void Error(const std::string& text) override { showModalMessage(text, m_parent, "Error"); }
  void Result(const std::string& text) override { showNonModalMessage(text, m_parent, "Output Results"); }
  void Log(const std::string& line) override { orvel::Logging(dailyLogFile, line); }

private:
  QWidget* m_parent;
};

class WindowHelp : public GlioblastomaRuns::HelpPresenter
{
public:
  explicit WindowHelp(Text show) : m_show(std::move(show)) {}
  void ShowHelpPage(const std::string& page) override { m_show(page); }

private:
  Text m_show;
};

// The atlases and the region template go to the views through the image
// loader; the closing status to the status bar.
class WindowViewer : public GlioblastomaRuns::ImageViewer
{
public:
  explicit WindowViewer(fMainWindow& window) : m_window(window) {}
  void LoadImage(const std::string& path) override { m_window.LoadImageFile(path, 0, false); }
  void Status(const std::string& text) override { m_window.updateProgress(0, text, 100); }

private:
  fMainWindow& m_window;
};

// A run that throws (a folder removed during the scan, memory) ends in the
// "Error" box and the daily log instead of leaving the slot.
void guarded(QWidget* parent, const std::function<void()>& run)
{
  try
  {
    run();
  }
  catch (const std::exception& error)
  {
    orvel::Logging(dailyLogFile, error.what());
    showModalMessage(std::string("The run did not finish: ") + error.what(), parent, "Error");
  }
}

using Run = std::function<void(GlioblastomaRuns::ApplicationMessages&, GlioblastomaRuns::HelpPresenter&)>;

// A folder-based application: the window's boxes and help page around one
// plain run, guarded.
void guardedRun(fMainWindow& window, const Run& run)
{
  guarded(&window,
          [&]
          {
            WindowMessages messages(&window);
            WindowHelp help([&window](const std::string& page) { window.help_contextual(page); });
            run(messages, help);
          });
}
} // namespace

void fMainWindow::CallForSurvivalPredictionOnExistingModelFromMain(const std::string modeldirectory,
                                                                   const std::string inputdirectory,
                                                                   const std::string outputdirectory)
{
  GlioblastomaRuns::SurvivalRunner runner(m_survivalPredictor, bar(), "Survival prediction");
  guardedRun(*this, [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
    {
      GlioblastomaRuns::RunModelPrediction(GlioblastomaRuns::SurvivalApplication(), runner, messages, help,
                                           modeldirectory, inputdirectory, outputdirectory, dailyLogFile);
    });
}

void fMainWindow::CallForNewSurvivalPredictionModelFromMain(const std::string inputdirectory,
                                                            const std::string outputdirectory)
{
  GlioblastomaRuns::SurvivalRunner runner(m_survivalPredictor, bar(), "Survival prediction");
  guardedRun(*this, [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
    {
      GlioblastomaRuns::RunModelTraining(GlioblastomaRuns::SurvivalApplication(), runner, messages, help,
                                         inputdirectory, outputdirectory, dailyLogFile);
    });
}

void fMainWindow::CallForMolecularSubtypePredictionOnExistingModelFromMain(const std::string modeldirectory,
                                                                           const std::string inputdirectory,
                                                                           const std::string outputdirectory)
{
  GlioblastomaRuns::MolecularSubtypeRunner runner(m_molecularSubtypePredictor, bar(), "Molecular subtype");
  guardedRun(*this, [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
    {
      GlioblastomaRuns::RunModelPrediction(GlioblastomaRuns::MolecularSubtypeApplication(), runner, messages, help,
                                           modeldirectory, inputdirectory, outputdirectory, dailyLogFile);
    });
}

void fMainWindow::CallForNewMolecularSubtypePredictionModelFromMain(const std::string inputdirectory,
                                                                    const std::string outputdirectory)
{
  GlioblastomaRuns::MolecularSubtypeRunner runner(m_molecularSubtypePredictor, bar(), "Molecular subtype");
  guardedRun(*this, [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
    {
      GlioblastomaRuns::RunModelTraining(GlioblastomaRuns::MolecularSubtypeApplication(), runner, messages, help,
                                         inputdirectory, outputdirectory, dailyLogFile);
    });
}

void fMainWindow::RecurrenceEstimateOnExistingModel(const std::string& modeldirectory,
                                                    const std::string& inputdirectory,
                                                    const std::string& outputdirectory, bool cbConventionalData,
                                                    bool cbDTIData, bool cbPerfData, bool cbDistData)
{
  GlioblastomaRuns::RecurrenceRunner runner(m_recurrenceEstimator, bar(), "Recurrence");
  guardedRun(*this, [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
    {
      GlioblastomaRuns::RunRecurrenceEstimate(runner, messages, help, modeldirectory, inputdirectory, outputdirectory,
                                              { cbConventionalData, cbDTIData, cbPerfData, cbDistData }, dailyLogFile);
    });
}

void fMainWindow::TrainNewModelOnGivenData(const std::string& directory, const std::string& outputdirectory,
                                           bool cbConvData, bool cbDTIData, bool cbPerfData, bool cbDistData)
{
  GlioblastomaRuns::RecurrenceRunner runner(m_recurrenceEstimator, bar(), "Recurrence");
  guardedRun(*this, [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
    {
      GlioblastomaRuns::RunRecurrenceTraining(runner, messages, help, directory, outputdirectory,
                                              { cbConvData, cbDTIData, cbPerfData, cbDistData }, dailyLogFile);
    });
}

void fMainWindow::PseudoprogressionEstimateOnExistingModel(const std::string& modeldirectory,
                                                           const std::string& inputdirectory,
                                                           const std::string& outputdirectory, bool cbConventionalData,
                                                           bool cbDTIData, bool cbPerfData, bool cbDistData)
{
  GlioblastomaRuns::PseudoProgressionRunner runner(m_pseudoProgressionEstimator, bar(), "Pseudo-progression");
  guardedRun(*this, [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
    {
      GlioblastomaRuns::RunPseudoProgressionEstimate(
        runner, messages, help, modeldirectory, inputdirectory, outputdirectory,
        { cbConventionalData, cbDTIData, cbPerfData, cbDistData }, dailyLogFile);
    });
}

void fMainWindow::TrainNewPseudoprogressionModelOnGivenData(const std::string& directory,
                                                            const std::string& outputdirectory, bool cbConvData,
                                                            bool cbDTIData, bool cbPerfData, bool cbDistData)
{
  GlioblastomaRuns::PseudoProgressionRunner runner(m_pseudoProgressionEstimator, bar(), "Pseudo-progression");
  guardedRun(*this, [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
    {
      GlioblastomaRuns::RunPseudoProgressionTraining(runner, messages, help, directory, outputdirectory,
                                                     { cbConvData, cbDTIData, cbPerfData, cbDistData }, dailyLogFile);
    });
}

void fMainWindow::CallGeneratePopualtionAtlas(const std::string inputdirectory, const std::string inputatlas,
                                              const std::string outputImageFile)
{
  guarded(this,
          [&]
          {
            WindowMessages messages(this);
            WindowViewer viewer(*this);
            // Each subject's segmentation is read twice, for the maps and for
            // the location features: the bar goes through the first half with
            // the maps and the second with the features.
            m_populationAtlases.m_SubjectObserver =
              [this, pass = 0, last = std::size_t{ 0 }](std::size_t done, std::size_t total) mutable
            {
              pass += done <= last ? 1 : 0;
              last = done;
              const qint64 percent =
                static_cast<qint64>(50 * (pass + static_cast<double>(done) / std::max<std::size_t>(1, total)));
              updateProgress(
                std::min<qint64>(percent, 99),
                pass == 0 ? "Population atlas: adding the subjects' maps" : "Population atlas: location features", 100);
            };
            GlioblastomaRuns::RunPopulationAtlas(m_populationAtlases, messages, viewer, inputdirectory, inputatlas,
                                                 outputImageFile);
            m_populationAtlases.m_SubjectObserver = nullptr;
          });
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
  WindowMessages messages(nullptr);
  WindowHelp help([this](const std::string& page) { help_contextual(page); });
  return GlioblastomaRuns::CheckHeterogeneityInputs(
    { t1ceDataPresent, t2flairDataPresent, perfusionDataPresent, m_label1VoxelCount, m_label2VoxelCount }, messages,
    help);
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

void fMainWindow::CallForEGFRvIIIPredictionOnExistingModelFromMain(const std::string modeldirectory,
                                                                   const std::string inputdirectory,
                                                                   const std::string outputdirectory)
{
  GlioblastomaRuns::EGFRvIIIRunner runner(m_egfrvIIIPredictor, bar(), "EGFRvIII");
  guardedRun(*this, [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
    {
      GlioblastomaRuns::RunModelPrediction(GlioblastomaRuns::EGFRvIIIApplication(), runner, messages, help,
                                           modeldirectory, inputdirectory, outputdirectory, dailyLogFile);
    });
}

void fMainWindow::CallForNewEGFRvIIIPredictionModelFromMain(const std::string inputdirectory,
                                                            const std::string outputdirectory)
{
  GlioblastomaRuns::EGFRvIIIRunner runner(m_egfrvIIIPredictor, bar(), "EGFRvIII");
  guardedRun(*this, [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
    {
      GlioblastomaRuns::RunModelTraining(GlioblastomaRuns::EGFRvIIIApplication(), runner, messages, help,
                                         inputdirectory, outputdirectory, dailyLogFile);
    });
}

void fMainWindow::TrainNewPCAModelOnGivenData(PerfusionPCAParameters parameters)
{
  guarded(this,
          [&]
          {
            WindowMessages messages(this);
            GlioblastomaRuns::RunPerfusionPCATraining(messages, parameters);
          });
}

void fMainWindow::PCAEstimateOnExistingModel(PerfusionPCAParameters parameters)
{
  guarded(this,
          [&]
          {
            WindowMessages messages(this);
            GlioblastomaRuns::RunPerfusionPCAApplication(messages, parameters);
          });
}

std::function<void(int, const std::string&)> fMainWindow::bar()
{
  return [this](int percent, const std::string& text) { updateProgress(percent, text, 100); };
}
