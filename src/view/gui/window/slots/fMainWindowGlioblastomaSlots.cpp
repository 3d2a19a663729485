#include "fMainWindow.h"

#include "EstimatorFolderRuns.h"
#include "FileSystem.h"
#include "HeterogeneityIndexRun.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "ModelApplicationRuns.h"
#include "PerfusionPCARuns.h"
#include "PopulationAtlasRun.h"
#include "SlicerManager.h"
#include "SubjectFolderScanners.h"
#include "TevraGlobals.h"
#include "WorkerThreadRun.h"
#include "fHelpDialog.h"

#include <functional>

// The folder-based glioblastoma applications. The slots stay thin: the
// checks, the subject scan and the messages live in GlioblastomaRuns, which
// reaches the window's boxes, help dialog and predictors through the small
// adapters below.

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

// One predictor's two operations behind the ModelPredictor interface.
template <class Predictor, auto PredictOperation, auto TrainOperation>
class PredictorRunner : public GlioblastomaRuns::ModelPredictor
{
public:
  explicit PredictorRunner(Predictor& predictor) : m_predictor(predictor) {}
  std::vector<double> Predict(const std::string& modelFolder, const std::string& inputFolder,
                              const std::vector<GlioblastomaRuns::SubjectMap>& subjects,
                              const std::string& outputFolder) override
  {
    return (m_predictor.*PredictOperation)(modelFolder, inputFolder, subjects, outputFolder);
  }
  bool Train(const std::string& inputFolder, const std::vector<GlioblastomaRuns::SubjectMap>& subjects,
             const std::string& outputFolder) override
  {
    return (m_predictor.*TrainOperation)(inputFolder, subjects, outputFolder);
  }

private:
  Predictor& m_predictor;
};

using EGFRvIIIRunner =
  PredictorRunner<EGFRvIIIIndexPredictor, &EGFRvIIIIndexPredictor::EGFRvIIIPredictionOnExistingModel,
                  &EGFRvIIIIndexPredictor::PrepareNewEGFRvIIIPredictionModel>;
using SurvivalRunner = PredictorRunner<SurvivalPredictor, &SurvivalPredictor::SurvivalPredictionOnExistingModel,
                                       &SurvivalPredictor::TrainNewSurvivalPredictionModel>;
using MolecularSubtypeRunner =
  PredictorRunner<MolecularSubtypePredictor, &MolecularSubtypePredictor::MolecularSubtypePredictionOnExistingModel,
                  &MolecularSubtypePredictor::PrepareNewMolecularPredictionModel>;

// A folder estimator (recurrence or pseudo-progression) behind the run
// functions' interface: Apply is its estimate on an existing model; both
// train with TrainNewModelOnGivenData.
template <class Estimator, auto Apply>
class SubjectListRunner : public GlioblastomaRuns::SubjectListEstimator
{
public:
  explicit SubjectListRunner(Estimator& estimator) : m_estimator(estimator) {}
  bool Estimate(const std::vector<GlioblastomaRuns::SubjectMap>& subjects, const std::string& modelFolder,
                const std::string& inputFolder, const std::string& outputFolder,
                const GlioblastomaRuns::FeatureSwitches& s) override
  {
    return (m_estimator.*Apply)(subjects, modelFolder, inputFolder, outputFolder, s.conventional, s.diffusion,
                                s.perfusion, s.distance);
  }
  bool Train(const std::vector<GlioblastomaRuns::SubjectMap>& subjects, const std::string& outputFolder,
             const GlioblastomaRuns::FeatureSwitches& s) override
  {
    return m_estimator.TrainNewModelOnGivenData(subjects, outputFolder, s.conventional, s.diffusion, s.perfusion,
                                                s.distance);
  }

private:
  Estimator& m_estimator;
};

using RecurrenceRunner =
  SubjectListRunner<RecurrenceEstimator, &RecurrenceEstimator::RecurrenceEstimateOnExistingModel>;
using PseudoProgressionRunner =
  SubjectListRunner<PseudoProgressionEstimator, &PseudoProgressionEstimator::PseudoProgressionEstimateOnExistingModel>;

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
void guardedRun(QWidget* parent, const Text& showHelp, const Run& run)
{
  guarded(parent,
          [&]
          {
            WindowMessages messages(parent);
            WindowHelp help(showHelp);
            run(messages, help);
          });
}
} // namespace

void fMainWindow::CallForSurvivalPredictionOnExistingModelFromMain(const std::string modeldirectory,
                                                                   const std::string inputdirectory,
                                                                   const std::string outputdirectory)
{
  SurvivalRunner runner(m_survivalPredictor);
  guardedRun(
    this, [this](const std::string& page) { help_contextual(page); },
    [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
    {
      GlioblastomaRuns::RunModelPrediction(GlioblastomaRuns::SurvivalApplication(), runner, messages, help,
                                           modeldirectory, inputdirectory, outputdirectory, dailyLogFile);
    });
}

void fMainWindow::CallForNewSurvivalPredictionModelFromMain(const std::string inputdirectory,
                                                            const std::string outputdirectory)
{
  SurvivalRunner runner(m_survivalPredictor);
  guardedRun(
    this, [this](const std::string& page) { help_contextual(page); },
    [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
    {
      GlioblastomaRuns::RunModelTraining(GlioblastomaRuns::SurvivalApplication(), runner, messages, help,
                                         inputdirectory, outputdirectory, dailyLogFile);
    });
}

void fMainWindow::CallForMolecularSubtypePredictionOnExistingModelFromMain(const std::string modeldirectory,
                                                                           const std::string inputdirectory,
                                                                           const std::string outputdirectory)
{
  MolecularSubtypeRunner runner(m_molecularSubtypePredictor);
  guardedRun(
    this, [this](const std::string& page) { help_contextual(page); },
    [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
    {
      GlioblastomaRuns::RunModelPrediction(GlioblastomaRuns::MolecularSubtypeApplication(), runner, messages, help,
                                           modeldirectory, inputdirectory, outputdirectory, dailyLogFile);
    });
}

void fMainWindow::CallForNewMolecularSubtypePredictionModelFromMain(const std::string inputdirectory,
                                                                    const std::string outputdirectory)
{
  MolecularSubtypeRunner runner(m_molecularSubtypePredictor);
  guardedRun(
    this, [this](const std::string& page) { help_contextual(page); },
    [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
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
  RecurrenceRunner runner(m_recurrenceEstimator);
  guardedRun(
    this, [this](const std::string& page) { help_contextual(page); },
    [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
    {
      GlioblastomaRuns::RunRecurrenceEstimate(runner, messages, help, modeldirectory, inputdirectory, outputdirectory,
                                              { cbConventionalData, cbDTIData, cbPerfData, cbDistData }, dailyLogFile);
    });
}

void fMainWindow::TrainNewModelOnGivenData(const std::string& directory, const std::string& outputdirectory,
                                           bool cbConvData, bool cbDTIData, bool cbPerfData, bool cbDistData)
{
  RecurrenceRunner runner(m_recurrenceEstimator);
  guardedRun(
    this, [this](const std::string& page) { help_contextual(page); },
    [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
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
  PseudoProgressionRunner runner(m_pseudoProgressionEstimator);
  guardedRun(
    this, [this](const std::string& page) { help_contextual(page); },
    [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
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
  PseudoProgressionRunner runner(m_pseudoProgressionEstimator);
  guardedRun(
    this, [this](const std::string& page) { help_contextual(page); },
    [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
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
  guarded(this,
          [&]
          {
            updateProgress(0, "Preprocessing", 100);
            UpdateNumberOfPointsInTable();
            bool t1ce = false, flair = false, perfusion = false;
            if (!CheckCompletenessOfInputDataForEGFR(t1ce, flair, perfusion))
              return;
            updateProgress(5, "", 100);
            // Of several perfusion series the one loaded last; an image only
            // marked as perfusion (no series) is passed over.
            SlicerManager::PerfusionImageType::Pointer series;
            for (const SlicerManager* manager : m_slicerManagers)
              if (manager->mImageType == TEVRA::PERFUSION && manager->mPerfusionImage)
                series = manager->mPerfusionImage;
            std::string report;
            const auto mask = getMaskImage();
            try
            {
              // Seconds to tens of seconds for large regions: on a worker
              // thread, the bar following the regions' analyses.
              RunOnWorkerThread(
                [&](const std::function<void(double)>& progress)
                { report = GlioblastomaRuns::EstimateHeterogeneityIndex(mask, series, progress); },
                [this](double share)
                { updateProgress(5 + static_cast<int>(share * 94), "Estimating the heterogeneity index", 100); });
            }
            catch (...)
            {
              updateProgress(0, "", 100);
              throw;
            }
            updateProgress(0, "", 100);
            showNonModalMessage(report, this, "Output Results");
          });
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
  EGFRvIIIRunner runner(m_egfrvIIIPredictor);
  guardedRun(
    this, [this](const std::string& page) { help_contextual(page); },
    [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
    {
      GlioblastomaRuns::RunModelPrediction(GlioblastomaRuns::EGFRvIIIApplication(), runner, messages, help,
                                           modeldirectory, inputdirectory, outputdirectory, dailyLogFile);
    });
}

void fMainWindow::CallForNewEGFRvIIIPredictionModelFromMain(const std::string inputdirectory,
                                                            const std::string outputdirectory)
{
  EGFRvIIIRunner runner(m_egfrvIIIPredictor);
  guardedRun(
    this, [this](const std::string& page) { help_contextual(page); },
    [&](GlioblastomaRuns::ApplicationMessages& messages, GlioblastomaRuns::HelpPresenter& help)
    {
      GlioblastomaRuns::RunModelTraining(GlioblastomaRuns::EGFRvIIIApplication(), runner, messages, help,
                                         inputdirectory, outputdirectory, dailyLogFile);
    });
}

void fMainWindow::TrainNewPCAModelOnGivenData(QString& inputdirectory, QString& outputdirectory, QString& nPCAImages,
                                              QString& variance)
{
  guarded(this,
          [&]
          {
            WindowMessages messages(this);
            GlioblastomaRuns::RunPerfusionPCATraining(messages, inputdirectory.toStdString(),
                                                      outputdirectory.toStdString(), nPCAImages.toStdString(),
                                                      variance.toStdString());
          });
}

void fMainWindow::PCAEstimateOnExistingModel(QString& inputdirectory, QString& outputdirectory,
                                             QString& pcaparamsdirectory, QString& nPCAImages, QString& variance)
{
  guarded(this,
          [&]
          {
            WindowMessages messages(this);
            GlioblastomaRuns::RunPerfusionPCAApplication(
              messages, inputdirectory.toStdString(), outputdirectory.toStdString(), pcaparamsdirectory.toStdString(),
              nPCAImages.toStdString(), variance.toStdString());
          });
}
