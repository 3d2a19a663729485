// The window's dialog applications, one line each (see WindowApplications):
// the menu and key of its entry with the entry's text, its dialog's request,
// and how it runs: the name on the bar, the library entry, the bar's texts
// after a failure and when done, and what refuses parameters that cannot run.
// An application added here needs no member, slot or connection of its own.
#include "fMainWindow.h"

#include "DialogApplication.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "PerfusionAlignmentRun.h"
#include "PerfusionDerivativesRun.h"
#include "PreprocessingRuns.h"
#include "TevraGlobals.h"
#include "fDeepMedicNormalizer.h"
#include "fHistoMatcher.h"
#include "fPerfusionAligner.h"
#include "fPerfusionEstimator.h"
#include "fSkullStripper.h"

#include "DiffusionMeasuresRun.h"
#include "DiffusionTensorMaps.h"
#include "Paths.h"
#include "PerfusionPCARuns.h"
#include "PredictorRunners.h"
#include "PretrainedModelLink.h"
#include "SbrtRuns.h"
#include "ToolRuns.h"
#include "fDiffusionEstimator.h"
#include "fEGFRvIIIPredictor.h"
#include "fMolecularSubtypePredictor.h"
#include "fPCADialog.h"
#include "fPopulationAtlasDialog.h"
#include "fPseudoProgressionDialog.h"
#include "fRecurrenceDialog.h"
#include "fSBRTNoduleDialog.h"
#include "fSurvivalPredictor.h"
#include "fTexturePipelineDialog.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace
{
// Keeps a parameter out of template argument deduction.
template <class T>
struct NonDeduced
{
  using Type = T;
};

// The line's application, its dialog's class and parameters read off the request.
template <class DialogType, class Parameters>
std::unique_ptr<WindowApplication> application(const char* key, const char* text,
                                               void (DialogType::*request)(Parameters),
                                               DialogApplicationRun<Parameters> run, DialogApplicationHost& host,
                                               typename NonDeduced<std::function<void(DialogType&)>>::Type prepare = {})
{
  return std::make_unique<DialogApplication<DialogType, Parameters>>(key, text ? QString::fromUtf8(text) : QString(),
                                                                     request, std::move(run), host, std::move(prepare));
}

// The line's application of several runs (of one request by its mode, or of
// several requests), which may refuse to open its dialog.
template <class DialogType, class Parameters>
std::unique_ptr<WindowApplication>
application(const char* key, const char* text,
            std::vector<typename DialogApplication<DialogType, Parameters>::RequestedRun> runs,
            DialogApplicationHost& host, typename NonDeduced<std::function<void(DialogType&)>>::Type prepare = {},
            std::function<bool()> mayOpen = {})
{
  return std::make_unique<DialogApplication<DialogType, Parameters>>(
    key, text ? QString::fromUtf8(text) : QString(), std::move(runs), host, std::move(prepare), std::move(mayOpen));
}

// A run of the folder applications, which tell the window what they have
// (boxes, help pages, images to load, status texts) while they work on the
// runner's worker: that is shown once the run has ended, after a failure too.
// A run asked for while one works does not start (see ApplicationRunner):
// the calls are those of the run that works.
template <class Parameters>
DialogApplicationRun<Parameters> deferredRun(std::string name, DeferredRunCalls::Window window,
                                             std::function<void(const Parameters&, DeferredRunCalls&)> work,
                                             std::function<bool(const Parameters&)> takes = {})
{
  struct Calls
  {
    std::optional<DeferredRunCalls> calls;
    int asked = 0;
  };
  auto held = std::make_shared<Calls>();
  DialogApplicationRun<Parameters> run{ std::move(name),
                                        [held, work](const Parameters& parameters, const ApplicationRunner::Progress&)
                                        {
                                          work(parameters, held->calls.value());
                                          return std::string();
                                        },
                                        "", "" };
  run.before = [held, window](const Parameters&)
  {
    if (held->asked++ == 0)
    {
      held->calls.emplace(window);
    }
  };
  run.finished = [](const Parameters&, const std::string&) {};
  run.after = [held](const Parameters&)
  {
    if (--held->asked == 0)
    {
      held->calls.value().ShowAll();
      held->calls.reset();
    }
  };
  run.takes = std::move(takes);
  return run;
}

// A model dialog's request by its mode: the prediction with an existing model
// and the training of a new one, the runner's bar named after the application.
template <class Runner, class DialogType, class Predictor>
std::vector<typename DialogApplication<DialogType, GlioblastomaRuns::PredictorParameters>::RequestedRun>
predictorRuns(void (DialogType::*request)(GlioblastomaRuns::PredictorParameters),
              const GlioblastomaRuns::ModelApplication& model, Predictor& predictor, GlioblastomaRuns::Bar bar,
              const std::string& barName, const std::string& predictionName, const std::string& trainingName,
              const DeferredRunCalls::Window& window)
{
  using GlioblastomaRuns::ModelMode;
  using GlioblastomaRuns::PredictorParameters;
  const auto mode = [](ModelMode wanted)
  { return [wanted](const PredictorParameters& p) { return p.mode == wanted; }; };
  const auto work = [&model, &predictor, bar, barName](bool training)
  {
    return [&model, &predictor, bar, barName, training](const PredictorParameters& p, DeferredRunCalls& calls)
    {
      Runner runner(predictor, bar, barName);
      if (training)
        GlioblastomaRuns::RunModelTraining(model, runner, calls, calls, p.inputFolder, p.outputFolder, dailyLogFile);
      else
        GlioblastomaRuns::RunModelPrediction(model, runner, calls, calls, p.modelFolder, p.inputFolder, p.outputFolder,
                                             dailyLogFile);
    };
  };
  return { { request,
             deferredRun<PredictorParameters>(predictionName, window, work(false), mode(ModelMode::ExistingModel)) },
           { request, deferredRun<PredictorParameters>(trainingName, window, work(true), mode(ModelMode::NewModel)) } };
}

// A folder estimator dialog's request by its mode: the estimate with an
// existing model and the training of a new one (the loaded-subject mode is
// the window's own).
template <class Runner, class DialogType, class Estimator>
std::vector<typename DialogApplication<DialogType, GlioblastomaRuns::EstimatorParameters>::RequestedRun>
estimatorRuns(void (DialogType::*request)(GlioblastomaRuns::EstimatorParameters), Estimator& estimator,
              GlioblastomaRuns::Bar bar, const std::string& barName, const std::string& estimateName,
              decltype(&GlioblastomaRuns::RunRecurrenceEstimate) estimate, const std::string& trainingName,
              decltype(&GlioblastomaRuns::RunRecurrenceTraining) train, const DeferredRunCalls::Window& window)
{
  using GlioblastomaRuns::EstimatorMode;
  using GlioblastomaRuns::EstimatorParameters;
  const auto mode = [](EstimatorMode wanted)
  { return [wanted](const EstimatorParameters& p) { return p.mode == wanted; }; };
  const auto work = [&estimator, bar, barName](auto run)
  {
    return [&estimator, bar, barName, run](const EstimatorParameters& p, DeferredRunCalls& calls)
    {
      Runner runner(estimator, bar, barName);
      run(runner, calls, p);
    };
  };
  return { { request, deferredRun<EstimatorParameters>(
                        estimateName, window,
                        work(
                          [estimate](Runner& runner, DeferredRunCalls& calls, const EstimatorParameters& p) {
                            estimate(runner, calls, calls, p.modelFolder, p.inputFolder, p.outputFolder, p.features,
                                     dailyLogFile);
                          }),
                        mode(EstimatorMode::ExistingModel)) },
           { request, deferredRun<EstimatorParameters>(
                        trainingName, window,
                        work([train](Runner& runner, DeferredRunCalls& calls, const EstimatorParameters& p)
                             { train(runner, calls, calls, p.inputFolder, p.outputFolder, p.features, dailyLogFile); }),
                        mode(EstimatorMode::NewModel)) } };
}
} // namespace

void fMainWindow::addApplications()
{
  DialogApplicationHost& host = *this;
  const auto preprocessing = [this](std::unique_ptr<WindowApplication> line)
  { m_applications.Add(std::move(line), m_menus->preprocessing, m_menus->preprocessingEntries, this); };
  const auto miscellaneous = [this](std::unique_ptr<WindowApplication> line)
  { m_applications.Add(std::move(line), m_menus->applications, m_menus->miscellaneousEntries, this); };
  // The applications that write into a folder: the bar names it, a box says
  // what was saved.
  const auto savedIn = [this](const std::string& status, const std::string& text, const std::string& title)
  {
    return [this, status, text, title](const auto&, const std::string& folder)
    {
      setProgress(0, status + folder, 100);
      showNonModalMessage(text, this, title);
    };
  };

  preprocessing(
    application("HistogramMatching", nullptr, &fHistoMatcher::RunHistogramMatching,
                { "Histogram matching", RunHistogramMatching, "Histogram matching failed", "Histogram matching done",
                  [](const HistogramMatchingParameters& p)
                  {
                    return p.referenceImage.empty() || p.inputImage.empty() || p.outputImage.empty()
                             ? "Please provide all inputs before trying histogram matching"
                             : "";
                  },
                  "preprocessing_histoMatch.html" },
                host,
                [this](fHistoMatcher& dialog)
                {
                  dialog.m_startPath = m_dialogStartFolder;
                  dialog.SetOutputFile(m_dialogStartFolder + QStringLiteral("histoMatch_output.nii.gz"));
                }));
  preprocessing(application("ZScoringNormalizer", "Z-Scoring Normalizer", &fDeepMedicNormalizer::RunDeepMedicNormalizer,
                            { "Z-Scoring normalization", RunZScoring, "Normalization failed", "Normalization Done",
                              [](const ZScoringParameters& p)
                              {
                                return p.inputImage.empty() || p.outputImage.empty()
                                         ? "Please provide all inputs before trying Z-Scoring normalization"
                                         : "";
                              },
                              "preprocessing_zScoreNorm.html" },
                            host));
  preprocessing(application(
    "SkullStripping", "Skull Stripping", &fSkullStripper::RunSkullStripping,
    { "Skull stripping",
      [this](const SkullStrippingParameters& p, const ApplicationRunner::Progress& progress)
      { return RunSkullStripping(p, m_skullStrippingSettings, progress); },
      "",
      "Skull stripping done",
      {},
      "",
      [this](const SkullStrippingParameters& p)
      {
        showModalMessage("Skull Stripping takes several minutes. The window keeps working meanwhile, and the bar "
                         "at the bottom shows how far it is.",
                         this, "Long Running Application");
        orvel::Logging(dailyLogFile, "Skull stripping of '" + p.inputImage + "' started.");
      } },
    host));

  miscellaneous(application(
    "PerfusionDerivatives", "  Perfusion Derivatives", &fPerfusionEstimator::RunPerfusionMeasuresCalculation,
    { "Perfusion derivatives",
      [](const PerfusionDerivativesParameters& p, const ApplicationRunner::Progress& progress)
      {
        RunPerfusionDerivatives(p, dailyLogFile, progress);
        return p.outputFolder;
      },
      "Perfusion derivatives failed",
      "",
      {},
      "",
      {},
      savedIn("Perfusion derivatives saved in ", "Perfusion derivatives have been saved at the specified locations.",
              "Output Results") },
    host));
  miscellaneous(application("PerfusionAlignment", "  Perfusion Alignment",
                            &fPerfusionAligner::RunPerfusionAlignmentCalculation,
                            { "Perfusion alignment",
                              [](const PerfusionAlignmentParameters& p, const ApplicationRunner::Progress& progress)
                              {
                                RunPerfusionAlignment(p, dailyLogFile, progress);
                                return p.outputFolder;
                              },
                              "",
                              "",
                              {},
                              "",
                              {},
                              savedIn("Perfusion alignment saved in ",
                                      "Aligned images have been saved at the specified location.", "Output Results") },
                            host));

  // The folder applications of glioblastoma and perfusion, the diffusion
  // measures, the lung nodule and the texture pipeline. The survival,
  // recurrence, pseudo-progression, molecular subtype and texture dialogs
  // have no entry of their own: a slot of the window opens them.
  const auto glioblastoma = [this](std::unique_ptr<WindowApplication> line)
  { m_applications.Add(std::move(line), m_menus->applications, m_menus->glioblastomaEntries, this); };
  const auto lungCancer = [this](std::unique_ptr<WindowApplication> line)
  { m_applications.Add(std::move(line), m_menus->applications, m_menus->lungCancerEntries, this); };
  const auto withoutEntry = [this](std::unique_ptr<WindowApplication> line)
  { m_applications.Add(std::move(line), nullptr, {}, this); };
  const DeferredRunCalls::Window window = deferredWindowSide();
  const auto startFolder = [this](auto& dialog) { dialog.m_startPath = m_dialogStartFolder; };
  // A model dialog offers its pretrained model's address from the links file.
  const auto startFolderAndModel = [this](const char* modelKey)
  {
    return [this, modelKey](auto& dialog)
    {
      dialog.m_startPath = m_dialogStartFolder;
      dialog.m_modelLink = pretrainedModelLink(m_linksYaml, modelKey);
    };
  };

  glioblastoma(application<fEGFRvIIIPredictor, EGFRvIIIPredictionParameters>(
    "EGFRvIIISVMIndex", "  Glioblastoma EGFRvIII SVM Index",
    predictorRuns<GlioblastomaRuns::EGFRvIIIRunner>(
      &fEGFRvIIIPredictor::RunEGFRvIIIPrediction, GlioblastomaRuns::EGFRvIIIApplication(), m_egfrvIIIPredictor, bar(),
      "EGFRvIII", "EGFRvIII prediction", "EGFRvIII model training", window),
    host, startFolderAndModel("EGFRvIIISVMIndex")));
  withoutEntry(application<fMolecularSubtypePredictor, MolecularSubtypeParameters>(
    "MolecularSubtypePredictor", nullptr,
    predictorRuns<GlioblastomaRuns::MolecularSubtypeRunner>(
      &fMolecularSubtypePredictor::RunMolecularSubtypePrediction, GlioblastomaRuns::MolecularSubtypeApplication(),
      m_molecularSubtypePredictor, bar(), "Molecular subtype", "Molecular subtype prediction",
      "Molecular subtype model training", window),
    host, startFolderAndModel("MolecularSubtypePredictor")));
  withoutEntry(application<fSurvivalPredictor, SurvivalPredictionParameters>(
    "SurvivalPredictor", nullptr,
    predictorRuns<GlioblastomaRuns::SurvivalRunner>(
      &fSurvivalPredictor::RunSurvivalPrediction, GlioblastomaRuns::SurvivalApplication(), m_survivalPredictor, bar(),
      "Survival prediction", "Survival prediction", "Survival model training", window),
    host));
  // The recurrence dialog's loaded-subject estimate runs on the window's
  // thread (below); the pseudo-progression dialog offers none.
  withoutEntry(application<fRecurrenceDialog, RecurrenceParameters>(
    "RecurrenceEstimator", nullptr,
    estimatorRuns<GlioblastomaRuns::RecurrenceRunner>(
      &fRecurrenceDialog::RunRecurrenceEstimate, m_recurrenceEstimator, bar(), "Recurrence", "Recurrence estimate",
      GlioblastomaRuns::RunRecurrenceEstimate, "Recurrence model training", GlioblastomaRuns::RunRecurrenceTraining,
      window),
    host));
  withoutEntry(application<fPseudoProgressionDialog, PseudoProgressionParameters>(
    "PseudoProgressionEstimator", nullptr,
    estimatorRuns<GlioblastomaRuns::PseudoProgressionRunner>(
      &fPseudoProgressionDialog::RunPseudoProgressionEstimate, m_pseudoProgressionEstimator, bar(),
      "Pseudo-progression", "Pseudo-progression estimate", GlioblastomaRuns::RunPseudoProgressionEstimate,
      "Pseudo-progression model training", GlioblastomaRuns::RunPseudoProgressionTraining, window),
    host));
  // The model dialogs' download of their pretrained model, and the recurrence
  // dialog's estimates of the loaded subject, which run on the window's thread.
  for (const char* key : { "EGFRvIIISVMIndex", "MolecularSubtypePredictor", "SurvivalPredictor", "RecurrenceEstimator",
                           "PseudoProgressionEstimator" })
  {
    connect(&m_applications.Dialog(key), SIGNAL(DownloadUrl(QUrl)), this, SLOT(downloadFromURL(QUrl)));
  }
  auto& recurrence = static_cast<fRecurrenceDialog&>(m_applications.Dialog("RecurrenceEstimator"));
  connect(&recurrence, SIGNAL(SubjectBasedRecurrenceEstimate(std::string, bool, bool, bool, bool)), this,
          SLOT(StartRecurrenceEstimate(const std::string&, bool, bool, bool, bool)));
  connect(&recurrence, &fRecurrenceDialog::RunRecurrenceEstimate, this,
          [this](const RecurrenceParameters& request)
          {
            if (request.mode == GlioblastomaRuns::EstimatorMode::LoadedSubject)
            {
              LoadedSubjectExistingRecurrenceEstimate(request);
            }
          });
  DialogApplicationRun<PopulationAtlasParameters> atlas = deferredRun<PopulationAtlasParameters>(
    "Population atlas", window,
    [this](const PopulationAtlasParameters& p, DeferredRunCalls& calls)
    {
      // Each subject's segmentation is read twice, for the maps and for the
      // location features: the bar goes through the first half with the maps
      // and the second with the features.
      m_populationAtlases.m_SubjectObserver =
        [bar = bar(), pass = 0, last = std::size_t{ 0 }](std::size_t done, std::size_t total) mutable
      {
        pass += done <= last ? 1 : 0;
        last = done;
        const int percent = static_cast<int>(50 * (pass + static_cast<double>(done) / std::max<std::size_t>(1, total)));
        bar(std::min(percent, 99),
            pass == 0 ? "Population atlas: adding the subjects' maps" : "Population atlas: location features");
      };
      GlioblastomaRuns::RunPopulationAtlas(m_populationAtlases, calls, calls, p.subjectList, p.atlasFile,
                                           p.outputFolder);
    });
  // The bar's observer goes with the run, however it ended.
  atlas.after = [this, shown = atlas.after](const PopulationAtlasParameters& p)
  {
    shown(p);
    m_populationAtlases.m_SubjectObserver = nullptr;
  };
  glioblastoma(application("PopulationAtlases", "  Population Atlas", &fPopulationAtlasDialog::GeneratePopualtionAtlas,
                           std::move(atlas), host, startFolder));
  miscellaneous(application<fPCADialog, PerfusionPCAParameters>(
    "PerfusionPCA", "  Perfusion PCA",
    { { &fPCADialog::ExistingModelBasedPCAEstimate,
        deferredRun<PerfusionPCAParameters>("Perfusion PCA", window,
                                            [](const PerfusionPCAParameters& p, DeferredRunCalls& calls)
                                            { GlioblastomaRuns::RunPerfusionPCAApplication(calls, p); }) },
      { &fPCADialog::TrainNewPCAModel,
        deferredRun<PerfusionPCAParameters>("Perfusion PCA training", window,
                                            [](const PerfusionPCAParameters& p, DeferredRunCalls& calls)
                                            { GlioblastomaRuns::RunPerfusionPCATraining(calls, p); }) } },
    host));
  miscellaneous(application(
    "DiffusionDerivatives", "  Diffusion Derivatives", &fDiffusionEstimator::RunDiffusionMeasuresCalculation,
    { "Diffusion Derivatives",
      [this](const DiffusionMeasuresParameters& p, const ApplicationRunner::Progress& progress)
      {
        // The registration tool lies beside the executable.
        launchers::ToolProgram rundle = toolProgram("rundle");
        rundle.path = (m_toolExecutableFolder.empty() ? orvel::getExecutablePath() : m_toolExecutableFolder) + "rundle";
        RunDiffusionMeasures(p, rundle, progress);
        return p.outputFolder;
      },
      "",
      "",
      {},
      "",
      {},
      [this](const DiffusionMeasuresParameters& p, const std::string& folder)
      {
        setProgress(0, "Diffusion measures written to " + folder, 100);
        if (p.trace)
        {
          showNonModalMessage("Diffusion measures written to " + folder + ".\n\n" +
                                DiffusionTensorMaps::TraceMapExplanation,
                              this, "Diffusion Derivatives");
        }
      } },
    host));
  // The drawing and the images are read on the window's thread, once the
  // checks have passed (not while a run works: the run asked for then does
  // not start); the labels come back as the drawing.
  struct NoduleInputs
  {
    SbrtInputs inputs;
    int asked = 0;
  };
  const auto nodule = std::make_shared<NoduleInputs>();
  DialogApplicationRun<SbrtNoduleParameters> noduleRun{
    "Lung nodule segmentation",
    [nodule](const SbrtNoduleParameters& p, const ApplicationRunner::Progress& progress)
    { return RunSbrtNodule(p, nodule->inputs, progress); },
    "", "",
    [this, nodule](const SbrtNoduleParameters&) -> RunRefusal
    {
      orvel::Logging(dailyLogFile, "entering CallSBRTNodule");
      if (refusedWithoutCtAndPet())
      {
        return RunRefusal::Shown();
      }
      if (!isMaskDefined())
      {
        return "Please load lung field mask";
      }
      const SbrtInputs inputs = sbrtInputs();
      if (const std::string problem = SbrtPairProblem(inputs.images); !problem.empty())
      {
        showModalMessage(problem, nullptr, "Error");
        return RunRefusal::Shown();
      }
      if (nodule->asked == 0)
      {
        nodule->inputs = inputs;
      }
      return "";
    }
  };
  noduleRun.before = [nodule](const SbrtNoduleParameters&) { ++nodule->asked; };
  noduleRun.finished = [this](const SbrtNoduleParameters&, const std::string& labels)
  {
    readMaskFile(labels);
    updateProgress(0, "Lung nodule segmentation done", 100);
    orvel::Logging(dailyLogFile, "exiting CallSBRTNodule");
  };
  noduleRun.after = [nodule](const SbrtNoduleParameters&)
  {
    if (--nodule->asked == 0)
    {
      nodule->inputs = SbrtInputs();
    }
  };
  lungCancer(application<fSBRTNoduleDialog, SbrtNoduleParameters>(
    "Nodule", "  Lung Nodule Segmentation", { { &fSBRTNoduleDialog::SBRTNoduleParamReady, std::move(noduleRun) } },
    host, startFolder,
    [this]
    {
      orvel::Logging(dailyLogFile, " ApplicationSBRTNodule ");
      if (refusedWithoutCtAndPet())
      {
        return false;
      }
      if (!isMaskDefined())
      {
        showModalMessage("Please load lung nodule mask", this, "Error");
        return false;
      }
      return true;
    }));
  // The texture tool reads the image opened last.
  DialogApplicationRun<TexturePipelineParameters> texture{
    "The Breast Texture Feature Pipeline",
    [this](const TexturePipelineParameters& p, const ApplicationRunner::Progress&)
    {
      launchers::RunTexturePipeline(m_lastOpenedPath, p, toolProgram("RezadeVuriredOzeriziz"));
      return p.outputFolder;
    },
    "", ""
  };
  texture.before = [this](const TexturePipelineParameters&)
  {
    if (toolProgram("RezadeVuriredOzeriziz").Installed())
    {
      showNonModalMessage("WARNING: Depending on the size of the image, the Texture Feature Extraction can take 1-10 "
                          "minutes.",
                          this, "Output Results");
    }
  };
  texture.finished = [this](const TexturePipelineParameters&, const std::string&)
  { updateProgress(100, "RezadeVuriredOzeriziz finished successfully", 100); };
  withoutEntry(application<fTexturePipelineDialog, TexturePipelineParameters>(
    "TexturePipeline", nullptr, { { &fTexturePipelineDialog::RunTextureFeaturePipeline, std::move(texture) } }, host,
    startFolder, [this] { return mammogramSelectedOrSay(); }));
}

ApplicationRunner fMainWindow::DialogApplicationRunner()
{
  return applicationRunner();
}

void fMainWindow::RefuseRun(const std::string& text, const std::string& helpPage)
{
  showModalMessage(text, this, "Error");
  if (!helpPage.empty())
  {
    help_contextual(helpPage);
  }
}

void fMainWindow::LoadWrittenResult(const std::optional<std::string>& writtenFile, const std::string& doneText)
{
  loadApplicationResult(writtenFile, doneText);
}
