// The window's dialog applications, one line each (see WindowApplications):
// the menu and key of its entry with the entry's text, its dialog's request,
// and how it runs: the name on the bar, the library entry, the bar's texts
// after a failure and when done, and what refuses parameters that cannot run.
// An application added here needs no member, slot or connection of its own.
#include "fMainWindow.h"

#include "ApplicationFailure.h"
#include "BiasCorrectionRun.h"
#include "DerivedImageWriting.h"
#include "DialogApplication.h"
#include "DiffusionMeasuresRun.h"
#include "DiffusionTensorMaps.h"
#include "DirectionalityRun.h"
#include "FailureReason.h"
#include "FileSystem.h"
#include "HeterogeneityIndexRun.h"
#include "ImageInFileGeometry.h"
#include "ImageWriteError.h"
#include "Landmarks.h"
#include "LoadedSubjectRecurrence.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "ModelApplicationRuns.h"
#include "Paths.h"
#include "PerfusionAlignmentRun.h"
#include "PerfusionDerivativesRun.h"
#include "PerfusionPCARuns.h"
#include "Pickers.h"
#include "PredictorRunners.h"
#include "PreprocessingRuns.h"
#include "PretrainedModelLink.h"
#include "RegistrationRun.h"
#include "SbrtRuns.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "ToolRuns.h"
#include "UserInteraction.h"
#include "VtkToItkImage.h"
#include "fBiasCorrectionDialog.h"
#include "fDCM2NIfTIConverter.h"
#include "fDeepMedicDialog.h"
#include "fDeepMedicNormalizer.h"
#include "fDiffusionEstimator.h"
#include "fDirectionalityDialog.h"
#include "fEGFRvIIIPredictor.h"
#include "fHistoMatcher.h"
#include "fMolecularSubtypePredictor.h"
#include "fNarvoSegmentation.h"
#include "fPCADialog.h"
#include "fPerfusionAligner.h"
#include "fPerfusionEstimator.h"
#include "fPopulationAtlasDialog.h"
#include "fPseudoProgressionDialog.h"
#include "fRecurrenceDialog.h"
#include "fRegistrationDialog.h"
#include "fSBRTAnalysisDialog.h"
#include "fSBRTNoduleDialog.h"
#include "fSkullStripper.h"
#include "fSurvivalPredictor.h"
#include "fTexturePipelineDialog.h"
#include "fTumorPanel.h"
#include "fWhiteStripeObj.h"

#include <QMessageBox>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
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

// The line's application, its dialog's class and parameters read off the
// request; Result is what its entry returns (by default the file it wrote).
template <class Result = std::string, class DialogType, class Parameters>
std::unique_ptr<WindowApplication>
application(const char* key, const char* text, void (DialogType::*request)(Parameters),
            DialogApplicationRun<Parameters, Result> run, DialogApplicationHost& host,
            typename NonDeduced<std::function<bool(DialogType&)>>::Type prepare = {})
{
  return std::make_unique<DialogApplication<DialogType, Parameters, Result>>(
    key, text ? QString::fromUtf8(text) : QString(), request, std::move(run), host, std::move(prepare));
}

// The line's application of several runs (of one request by its mode, or of
// several requests).
template <class DialogType, class Parameters, class Result = std::string>
std::unique_ptr<WindowApplication>
application(const char* key, const char* text,
            std::vector<typename DialogApplication<DialogType, Parameters, Result>::RequestedRun> runs,
            DialogApplicationHost& host, typename NonDeduced<std::function<bool(DialogType&)>>::Type prepare = {})
{
  return std::make_unique<DialogApplication<DialogType, Parameters, Result>>(
    key, text ? QString::fromUtf8(text) : QString(), std::move(runs), host, std::move(prepare));
}

// The line's application that asks on its entry itself and runs what that
// returned: with a dialog of its own that it shows until accepted, or
// (NoDialog) with a file picker or with its checks of the window alone.
template <class DialogType, class Parameters, class Result = std::string>
std::unique_ptr<WindowApplication>
askingApplication(const char* key, const char* text,
                  typename NonDeduced<typename DialogApplication<DialogType, Parameters, Result>::Ask>::Type ask,
                  typename NonDeduced<DialogApplicationRun<Parameters, Result>>::Type run, DialogApplicationHost& host)
{
  return std::make_unique<DialogApplication<DialogType, Parameters, Result>>(
    key, text ? QString::fromUtf8(text) : QString(), std::move(ask), std::move(run), host);
}

// A run of the folder applications, which tell the window what they have
// (boxes, help pages, images to load, status texts) while they work on the
// runner's worker: that is shown once the run has ended, after a failure too.
template <class Parameters>
DialogApplicationRun<Parameters> deferredRun(std::string name, DeferredRunCalls::Window window,
                                             std::function<void(const Parameters&, DeferredRunCalls&)> work,
                                             std::function<bool(const Parameters&)> takes = {})
{
  auto calls = std::make_shared<std::optional<DeferredRunCalls>>();
  DialogApplicationRun<Parameters> run{ std::move(name),
                                        [calls, work](const Parameters& parameters, const ApplicationRunner::Progress&)
                                        {
                                          work(parameters, calls->value());
                                          return std::string();
                                        },
                                        "", "" };
  run.before = [calls, window](const Parameters&) { calls->emplace(window); };
  run.finished = [](const Parameters&, const std::string&) {};
  run.after = [calls](const Parameters&)
  {
    calls->value().ShowAll();
    calls->reset();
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

// The subject open in the viewer as the loaded-subject recurrence estimates
// take it: the loaded images and the drawing (null when nothing is loaded).
LoadedSubjectRecurrence::LoadedSubject SubjectOf(const OwnedPointerList<SlicerManager>& managers,
                                                 const ImageTypeFloat3D::Pointer& drawing)
{
  LoadedSubjectRecurrence::LoadedSubject subject;
  subject.drawing = drawing;
  for (const SlicerManager* manager : managers)
  {
    LoadedSubjectRecurrence::LoadedImage image;
    image.modality = manager->mImageType;
    image.image = manager->GetITKImage();
    image.series = manager->mPerfusionImage;
    image.fileName = manager->mFileNameWithExtension;
    image.fullPath = manager->mFileName;
    image.preprocessingMarker = manager->mPreprocessingMarker;
    subject.images.push_back(image);
  }
  return subject;
}

// Where a loaded-subject estimate reports on the runner's worker: its log
// lines to the daily log, how far it is on the window's bar (drawn again only
// when its percent or stage changes), and what is missing, kept for the
// "Missing Data" box once the run has ended.
class LoadedSubjectReporter : public LoadedSubjectRecurrence::Reporter
{
public:
  LoadedSubjectReporter(std::function<void(int, const std::string&)> bar, std::string& missing)
    : m_bar(std::move(bar)), m_missing(missing)
  {
  }
  void MissingData(const std::string& text) override { m_missing = text; }
  void Log(const std::string& line) override { orvel::Logging(dailyLogFile, line); }
  void Progress(double share, const std::string& stage) override
  {
    const int percent = static_cast<int>(share * 100);
    if (percent != m_shown || stage != m_stage)
    {
      m_shown = percent;
      m_stage = stage;
      m_bar(percent, "Recurrence estimate: " + stage);
    }
  }

private:
  std::function<void(int, const std::string&)> m_bar;
  std::string& m_missing;
  int m_shown = -1;
  std::string m_stage;
};

// The reason of a failure as the "Error" box gives it (FailureReason: an image
// toolkit's or OpenCV's text in words, our own exceptions' sentences as they
// are), closed as a sentence so that what to do can follow it.
std::string ReasonSentence(const std::exception& error)
{
  std::string reason = FailureReason(error);
  if (!reason.empty() && reason.back() != '.')
  {
    reason += '.';
  }
  return reason;
}

// What the preprocessing block's entries return to the window's side.
// WhiteStripe: the normalised image, written on the grid of its source's file.
struct NormalisedImage
{
  itk::Image<float, 3>::Pointer image;
  const SlicerManager* source = nullptr;
};
// The directionality analysis with the geometry of the image its results overlay.
struct DirectionalityAnalysis
{
  directionality::Result result;
  directionality::FileGeometry geometry;
};
} // namespace

void fMainWindow::addApplications()
{
  DialogApplicationHost& host = *this;
  const auto preprocessing = [this](std::unique_ptr<WindowApplication> line)
  { m_applications.Add(std::move(line), m_menus->preprocessing, m_menus->preprocessingEntries, this); };
  const auto miscellaneous = [this](std::unique_ptr<WindowApplication> line)
  { m_applications.Add(std::move(line), m_menus->applications, m_menus->miscellaneousEntries, this); };
  const auto glioblastoma = [this](std::unique_ptr<WindowApplication> line)
  { m_applications.Add(std::move(line), m_menus->applications, m_menus->glioblastomaEntries, this); };
  const auto lungCancer = [this](std::unique_ptr<WindowApplication> line)
  { m_applications.Add(std::move(line), m_menus->applications, m_menus->lungCancerEntries, this); };
  // The survival, recurrence, pseudo-progression, molecular subtype and
  // texture dialogs have no entry of their own: a slot of the window opens them.
  const auto withoutEntry = [this](std::unique_ptr<WindowApplication> line)
  { m_applications.Add(std::move(line), nullptr, {}, this); };
  const auto startFolder = [this](auto& dialog)
  {
    dialog.m_startPath = m_dialogStartFolder;
    return true;
  };
  using Progress = ApplicationRunner::Progress;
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
                  return true;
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

  // SUSAN denoising of the selected image: its only question is the file it
  // writes. Computed on its display grid and written on the grid of its
  // file, so that the result loads beside it.
  preprocessing(askingApplication<NoDialog, DenoisingParameters>(
    "Denoise-SUSAN", nullptr,
    [this](NoDialog&) -> std::optional<DenoisingParameters>
    {
      if (SelectedImageIndex() < 0)
      {
        showModalMessage("Please load the image you would like to de-noise", this, "Error");
        return std::nullopt;
      }
      const QString file =
        chooseSaveFile(this, m_dialogStartFolder, m_dialogStartFolder + "denoise.nii.gz", imageFileFilter);
      return file.isEmpty() ? std::nullopt : std::optional<DenoisingParameters>({ file.toStdString() });
    },
    { "Susan noise removal",
      {},
      "Error in Susan noise removal!!",
      "Susan noise removal finished",
      {},
      "",
      {},
      {},
      [this](const DenoisingParameters&) -> DialogApplicationRun<DenoisingParameters>::Entry
      {
        const int index = SelectedImageIndex();
        if (index < 0)
        {
          return {};
        }
        const SlicerManager* source = m_slicerManagers[static_cast<std::size_t>(index)];
        return [source](const DenoisingParameters& p, const Progress& progress)
        {
          const DenoisingResult result = RunDenoising(source->mITKImage, progress);
          const std::string failure = "The de-noised image could not be written to '" + p.outputFile + "'";
          try
          {
            if (result.slice)
            {
              WriteDerivedImageFileOrThrow(result.slice, p.outputFile, source->mFileName);
            }
            else
            {
              WriteDerivedImageFileOrThrow(ImageInFileGeometry(result.volume, *source), p.outputFile,
                                           source->mFileName);
            }
          }
          catch (const ImageWriteError& error)
          {
            throw ApplicationFailure(failure + ": " + error.Reason());
          }
          if (!orvel::isFile(p.outputFile))
          {
            throw ApplicationFailure(failure + ".");
          }
          return p.outputFile;
        };
      } },
    host));

  // ---- Preprocessing: the applications of the Preprocessing menu, and those
  // of the other menus that prepare an image (WhiteStripe) or compare two
  // regions of one (directionality).
  preprocessing(
    application("DCM2NIfTI", "DICOM to NIfTI", &fDCM2NIfTIConverter::RunDICOMConverter,
                { "DICOM to NIfTI conversion",
                  [this](const DicomConversionParameters& p, const Progress&)
                  {
                    convertDicom(p.inputFolder, p.outputFolder);
                    return p.outputFolder;
                  },
                  "",
                  "",
                  {},
                  "",
                  {},
                  [this](const DicomConversionParameters&, const std::string& folder) { showDicomConverted(folder); } },
                host));

  preprocessing(application(
    "RundleRegistration", "Registration", &fRegistrationDialog::RegistrationSignal,
    { "Registration",
      [this](const RegistrationParameters& p, const Progress& progress)
      { return RunRegistration(p, toolProgram("Preprocessing"), m_maskForRegistration, progress).note; },
      "",
      "",
      {},
      "",
      {},
      [this](const RegistrationParameters& p, const std::string& note)
      {
        // Some forty seconds of work end with what it wrote, where the user looks.
        std::string written;
        for (const RegistrationParameters::MovingImage& moving : p.movingImages)
        {
          written += "\n" + moving.output;
        }
        setProgress(0, note.empty() ? "Registration Complete." : "Registration Complete. (" + note + ")", 100);
        showNonModalMessage("Registration finished. The registered image(s) were written to:" + written, this,
                            "Registration");
      } },
    host, startFolder));

  const char* const noBiasImage = "Please load an image to run bias correction on";
  preprocessing(application(
    "BiasCorrect", "BiasCorrection", &fBiasCorrectionDialog::CallBiasCorrection,
    { "Bias correction",
      {},
      "Error in Bias correction!",
      "",
      {},
      "",
      {},
      [this](const BiasCorrectionParameters& p, const std::string& note)
      {
        updateProgress(90, "Displaying output", 100);
        LoadImageFile(p.outputFile, 0, true);
        if (note.empty())
        {
          updateProgress(0, "Bias correction finished", 100);
          return;
        }
        updateProgress(0, "Bias correction finished (" + note + ")", 100);
        showModalMessage("Bias correction finished. " + note +
                           ": this program holds no N3 correction, and N4 is its successor with the same options.",
                         this, "Bias Correction");
      },
      // The tool works on a copy of the selected image in its file form,
      // removed with the bound entry after the run.
      [this, noBiasImage](const BiasCorrectionParameters& p) -> DialogApplicationRun<BiasCorrectionParameters>::Entry
      {
        const int index = SelectedImageIndex();
        if (p.outputFile.empty() || index < 0)
        {
          if (index < 0)
          {
            showModalMessage(noBiasImage, this, "Error");
          }
          return {};
        }
        auto folder = std::make_shared<launchers::CallFolder>();
        const std::string input = orvel::normPath(folder->path() + "/TEMP_TEVRA_BIASCORRECTION.nii.gz");
        // The tool's own copy: the status line names only the user's output.
        if (!folder->path().empty())
        {
          WriteImageInFileForm(index, QString::fromStdString(input));
        }
        if (!orvel::isFile(input))
        {
          updateProgress(0, "Error in Bias correction!", 100);
          showModalMessage("No temporary copy of the image could be written for the bias correction.", this, "Error");
          return {};
        }
        return [this, folder, input](const BiasCorrectionParameters& parameters, const Progress& progress)
        { return RunBiasCorrection(parameters, input, toolProgram("Preprocessing"), progress).note; };
      } },
    host,
    [this, noBiasImage](fBiasCorrectionDialog& dialog)
    {
      if (m_imagesTable->selectedItems().isEmpty())
      {
        showModalMessage(noBiasImage, this, "Error");
        return false;
      }
      if (SelectedImageIndex() < 0)
      {
        return false;
      }
      dialog.m_startPath = m_dialogStartFolder;
      return true;
    }));

  preprocessing(application(
    "NarvoPipeline", "Narvo Pipeline", &fNarvoSegmentation::RunNarvoPipeline,
    { "Narvo Pipeline",
      {},
      "",
      "",
      {},
      "",
      {},
      // The pipeline's results stay in its output folder; the bar says it finished.
      [](const NarvoParameters&, const std::string&) {},
      [this](const NarvoParameters& p) -> DialogApplicationRun<NarvoParameters>::Entry
      {
        if (const std::string problem = launchers::NarvoInputsProblem(p); !problem.empty())
        {
          showModalMessage(problem, nullptr, "Error");
          return {};
        }
        const launchers::ToolProgram tool = toolProgram("NarvoPipeline");
        if (!toolIsInstalled("NarvoPipeline", tool.path, "Could not find the NarvoPipeline executable", nullptr) ||
            !confirmLongRun("Narvo Pipeline takes ~30 minutes to run; the window keeps working meanwhile. Press "
                            "OK to continue..."))
        {
          return {};
        }
        return [tool](const NarvoParameters& parameters, const Progress&)
        {
          launchers::RunNarvoPipeline(parameters, tool);
          return std::string();
        };
      } },
    host, startFolder));

  glioblastoma(application<NormalisedImage>(
    "WhiteStripe", "  WhiteStripe Normalization", &fWhiteStripeObj::RunWhiteStripe,
    { "WhiteStripe",
      {},
      "WhiteStripe failed",
      "",
      {},
      "",
      {},
      [this](const WhiteStripeParameters& p, const NormalisedImage& normalised)
      {
        const std::string& output = p.outputImage;
        updateProgress(60, "WhiteStripe: writing the result", 100);
        try
        {
          WriteDerivedImageFileOrThrow(ImageInFileGeometry(normalised.image, *normalised.source), output,
                                       normalised.source->mFileName);
        }
        catch (const ImageWriteError& error)
        {
          updateProgress(0, "WhiteStripe failed", 100);
          showModalMessage("The normalized image could not be written to '" + output + "': " + error.Reason(), this,
                           "Error");
          return;
        }
        catch (const std::exception& error)
        {
          updateProgress(0, "WhiteStripe failed", 100);
          // Putting the result back on the source file's grid failed (the
          // image toolkit, or an orientation it cannot return to).
          showModalMessage("The normalized image could not be written to '" + output + "': " + ReasonSentence(error) +
                             " Check that the loaded image is whole and run WhiteStripe again.",
                           this, "Error");
          return;
        }
        LoadWrittenResult(output, "WhiteStripe done");
      },
      [this](const WhiteStripeParameters&) -> DialogApplicationRun<WhiteStripeParameters, NormalisedImage>::Entry
      {
        const int index = SelectedImageIndex();
        if (index < 0)
        {
          return {};
        }
        const SlicerManager* source = m_slicerManagers[static_cast<std::size_t>(index)];
        return [source](const WhiteStripeParameters& parameters, const Progress& progress)
        {
          progress(0.1);
          return NormalisedImage{ RunWhiteStripe(parameters, source->mITKImage, source->mFileName), source };
        };
      },
      "Glioblastoma_WhiteStripe.html" },
    host,
    [this](fWhiteStripeObj& dialog)
    {
      const int index = SelectedImageIndex();
      if (index < 0)
      {
        showModalMessage("At least 1 supported image needs to be loaded and selected", this, "Error");
        return false;
      }
      const int modality = m_slicerManagers[index]->mImageType;
      if (modality < TEVRA::T1 || modality > TEVRA::FLAIR)
      {
        showModalMessage("Modalities other than T1 or T2 are not supported in WhiteStripe.", this, "Error");
        return false;
      }
      dialog.m_startPath = m_dialogStartFolder;
      dialog.SetOutputFile(m_dialogStartFolder + QStringLiteral("whiteStripe_output.nii.gz"));
      if (modality == TEVRA::T1)
      {
        dialog.SetModalityIndex(0);
      }
      else if (modality == TEVRA::T2)
      {
        dialog.SetModalityIndex(1);
      }
      return true;
    }));

  // Compares an earlier and a later region around the TU tissue points,
  // adds the farthest point and its projections as tissue points, and after
  // the user's Ok writes the report and the visualisation images into the
  // chosen folder and loads two of them. The reading, the analysis and the
  // writing are in the segmentation library.
  miscellaneous(application<DirectionalityAnalysis>(
    "DirectionalityEstimate", "  Directionality Estimator", &fDirectionalityDialog::RunDirectionalityEstimator,
    { "Directionality estimation",
      {},
      "",
      "",
      {},
      "",
      {},
      [this](const DirectionalityParameters& p, const DirectionalityAnalysis& analysis)
      {
        const directionality::Result& result = analysis.result;
        // A full list refuses further points; the analysis goes on without them.
        for (const auto& point : result.newPoints)
          m_tissuePoints->AddLandmark(point.world[0], point.world[1], point.world[2], 0.0F, 0.0, point.tissueType);
        if (m_tumorPanel)
        {
          // The temporary folder may have been removed while the program ran.
          orvel::createPrivateDir(m_tempFolder);
          const QString pointsFile = QString::fromStdString(m_tempFolder + "/directionalityOutput_points.txt");
          m_tumorPanel->tSave(pointsFile);
          m_tumorPanel->tLoad(pointsFile);
        }
        QuestionRequest question;
        question.title = "Directionality Results";
        question.text = QString::fromStdString(result.boxText);
        question.buttons = QMessageBox::Ok | QMessageBox::Cancel;
        if (UserInteraction::Current().Ask(question).button != QMessageBox::Ok)
        {
          updateProgress(0, "", 100);
          return;
        }
        // Written here: the bar goes on from the analysis.
        const auto step = [this](double share, const std::string& text)
        { updateProgress(static_cast<int>(std::lround(100 * share)), "Directionality: " + text, 100); };
        try
        {
          const directionality::WrittenFiles files =
            directionality::WriteResults(p, result, VtkImageToItkImage<float>(m_mask), analysis.geometry, step);
          step(0.95, "loading the results");
          LoadImageFile(files.probability, 0, true);
          readMaskFile(files.ratio);
          updateProgress(100, "Output saved to '" + files.report + "'", 100);
        }
        catch (const std::exception& error)
        {
          updateProgress(0, "", 100);
          // The writer's sentence names the file; the image toolkit's text is put in words.
          showModalMessage("Directionality estimation failed: " + ReasonSentence(error) +
                             " Choose an output folder you can write to, with room for the results, and run it again.",
                           this, "Error");
        }
      },
      [this](const DirectionalityParameters& p)
        -> DialogApplicationRun<DirectionalityParameters, DirectionalityAnalysis>::Entry
      {
        const char* const tuPointMessage =
          "Directionality Estimation requires at least one TU Tissue Point to be seeded on a label map";
        if (!m_tissuePoints || m_tissuePoints->mLandmarks.empty())
        {
          showModalMessage(tuPointMessage, this, "Error");
          if (m_panelTabs)
            m_panelTabs->setCurrentIndex(1);
          if (m_tumorPanel)
            m_tumorPanel->SetTissueType(directionality::kTuTissue);
          return {};
        }
        directionality::Inputs inputs;
        const int index = SelectedImageIndex();
        try
        {
          inputs = directionality::ReadRegions(p);
          if (index < 0)
          {
            throw directionality::RegionMissing("Please specify an input image.");
          }
        }
        catch (const directionality::RegionMissing& error)
        {
          showModalMessage(error.what(), this, "Error");
          help_contextual("Glioblastoma_Directionality.html");
          return {};
        }
        catch (const std::exception& error)
        {
          // The reader's sentence names the region file and what is wrong.
          showModalMessage(FailureReason(error), this, "Error");
          return {};
        }
        const SlicerManager& reference = *m_slicerManagers[static_cast<std::size_t>(index)];
        directionality::FileGeometry geometry;
        for (unsigned int axis = 0; axis < 3; ++axis)
          geometry.origin[axis] = inputs.origin[axis] = reference.mFileOrigin[axis];
        geometry.direction = reference.mFileDirection;
        for (const Landmark& point : m_tissuePoints->mLandmarks)
        {
          if (point.id == directionality::kNcrTissue)
            inputs.ncrPoints.push_back({ { point.x, point.y, point.z } });
          else if (point.id == directionality::kTuTissue)
            inputs.tuPoints.push_back({ { point.x, point.y, point.z } });
        }
        if (inputs.tuPoints.empty())
        {
          showModalMessage(tuPointMessage, this, "Error");
          return {};
        }
        // On a whole-brain grid every tumour point takes a few passes over
        // the grid, and each written image a second.
        return [inputs, geometry](const DirectionalityParameters&, const Progress& progress)
        {
          return DirectionalityAnalysis{
            directionality::Analyse(inputs, [&](double share) { progress(0.05 + 0.55 * share); }), geometry
          };
        };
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

  // ---- The folder applications of glioblastoma and perfusion, the
  // diffusion measures, the lung nodule and the texture pipeline.
  const DeferredRunCalls::Window window = deferredWindowSide();
  // A model dialog offers its pretrained model's address from the links file.
  const auto startFolderAndModel = [this](const char* modelKey)
  {
    return [this, modelKey](auto& dialog)
    {
      dialog.m_startPath = m_dialogStartFolder;
      dialog.m_modelLink = pretrainedModelLink(m_linksYaml, modelKey);
      return true;
    };
  };

  // The EGFRvIII surrogate index of the loaded perfusion series in the
  // drawn regions: nothing to ask. Seconds to tens of seconds for large
  // regions: the bar follows the regions' analyses.
  glioblastoma(askingApplication<NoDialog, NoParameters>(
    "EGFRvIIISurrogateIndex", "  Glioblastoma EGFRvIII Surrogate Index (PHI Estimator)",
    [this](NoDialog&) -> std::optional<NoParameters>
    {
      updateProgress(0, "Preprocessing", 100);
      UpdateNumberOfPointsInTable();
      bool t1ce = false, flair = false, perfusion = false;
      return CheckCompletenessOfInputDataForEGFR(t1ce, flair, perfusion) ? std::optional<NoParameters>(NoParameters{})
                                                                         : std::nullopt;
    },
    { "Estimating the heterogeneity index",
      {},
      "",
      "",
      {},
      "",
      {},
      [this](const NoParameters&, const std::string& report)
      {
        updateProgress(0, "", 100);
        showNonModalMessage(report, this, "Output Results");
      },
      [this](const NoParameters&) -> DialogApplicationRun<NoParameters>::Entry
      {
        // Of several perfusion series the one loaded last; an image only
        // marked as perfusion (no series) is passed over.
        SlicerManager::PerfusionImageType::Pointer series;
        for (const SlicerManager* manager : m_slicerManagers)
          if (manager->mImageType == TEVRA::PERFUSION && manager->mPerfusionImage)
            series = manager->mPerfusionImage;
        return [series, mask = getMaskImage()](const NoParameters&, const Progress& progress)
        { return GlioblastomaRuns::EstimateHeterogeneityIndex(mask, series, progress); };
      } },
    host));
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
  // The recurrence estimates of the subject open in the viewer, with a
  // stored model (the dialog's request of that mode) or from the drawn
  // regions (its second signal, through the window's slot): the images, the
  // drawing and its voxel lists are read on the window's thread,
  // LoadedSubjectRecurrence checks, preprocesses and estimates on the
  // runner's worker, and the map it names is loaded. What is missing is said
  // once the run has ended.
  const auto missing = std::make_shared<std::string>();
  const auto loadedSubjectRun = [this, missing](bool drawnRegions)
  {
    using GlioblastomaRuns::EstimatorMode;
    DialogApplicationRun<RecurrenceParameters> run{ drawnRegions ? "Recurrence estimate of the drawn regions"
                                                                 : "Recurrence estimate of the loaded subject",
                                                    {},
                                                    "",
                                                    "" };
    run.takes = [drawnRegions](const RecurrenceParameters& p)
    { return !drawnRegions && p.mode == EstimatorMode::LoadedSubject; };
    run.before = [this](const RecurrenceParameters& p)
    {
      m_outputWritingManager.m_OutputFolder = p.outputFolder;
      UpdateNumberOfPointsInTable();
    };
    run.bind = [this, missing,
                drawnRegions](const RecurrenceParameters&) -> DialogApplicationRun<RecurrenceParameters>::Entry
    {
      missing->clear();
      LoadedSubjectRecurrence::LoadedSubject subject =
        SubjectOf(m_slicerManagers, m_slicerManagers.empty() ? nullptr : getMaskImage());
      std::optional<LoadedSubjectRecurrence::DrawnRegions> regions;
      if (drawnRegions)
      {
        regions.emplace();
        regions->edemaSeeds = FormulateDrawingPointsForEdemaSegmentation();
        regions->tumour = FormulateDrawingPointsForTumorSegmentation();
        regions->nearVoxels = GetMaskLabelIndices(1);
        regions->farVoxels = GetMaskLabelIndices(2);
      }
      return [this, missing, subject = std::move(subject), regions = std::move(regions)](const RecurrenceParameters& p,
                                                                                         const Progress&)
      {
        LoadedSubjectReporter reporter(bar(), *missing);
        LoadedSubjectRecurrence::Choices choices;
        choices.conventional = p.features.conventional;
        choices.dti = p.features.diffusion;
        choices.perfusion = p.features.perfusion;
        choices.distance = p.features.distance;
        try
        {
          return regions
                   ? LoadedSubjectRecurrence::RunDrawnRegionEstimate(subject, *regions, m_recurrenceEstimator,
                                                                     m_preprocessingPipeline, m_outputWritingManager,
                                                                     p.outputFolder, choices, reporter)
                   : LoadedSubjectRecurrence::RunExistingModelEstimate(
                       subject, m_recurrenceEstimator, m_preprocessingPipeline, m_outputWritingManager, p.outputFolder,
                       p.modelFolder, choices, reporter);
        }
        catch (const std::exception& error)
        {
          // The estimator wrote its details into the daily log; an image
          // toolkit's or OpenCV's own text (its source file and line) goes
          // there too, the box gets it in words.
          orvel::Logging(dailyLogFile, std::string("Recurrence estimate stopped: ") + error.what());
          throw ApplicationFailure(ReasonSentence(error) + "\n\nThe details are in the log file " + dailyLogFile);
        }
      };
    };
    run.finished = [this, missing, drawnRegions](const RecurrenceParameters&, const std::string& map)
    {
      if (map.empty())
      {
        updateProgress(0, "", 100);
        showModalMessage(*missing, this, QObject::tr("Missing Data").toStdString());
        return;
      }
      LoadImageFile(map, 0, true);
      if (!drawnRegions)
      {
        presetComboBox->setCurrentIndex(5); // "Probability"
        UpdateWindowLevel();
      }
      updateProgress(0, "Recurrence estimate for the given subject has been saved and loaded.", 100);
    };
    return run;
  };
  auto recurrenceRuns = estimatorRuns<GlioblastomaRuns::RecurrenceRunner>(
    &fRecurrenceDialog::RunRecurrenceEstimate, m_recurrenceEstimator, bar(), "Recurrence", "Recurrence estimate",
    GlioblastomaRuns::RunRecurrenceEstimate, "Recurrence model training", GlioblastomaRuns::RunRecurrenceTraining,
    window);
  recurrenceRuns.push_back({ &fRecurrenceDialog::RunRecurrenceEstimate, loadedSubjectRun(false) });
  recurrenceRuns.push_back({ nullptr, loadedSubjectRun(true) });
  withoutEntry(application<fRecurrenceDialog, RecurrenceParameters>("RecurrenceEstimator", nullptr,
                                                                    std::move(recurrenceRuns), host));
  // The pseudo-progression dialog offers no loaded-subject estimate.
  withoutEntry(application<fPseudoProgressionDialog, PseudoProgressionParameters>(
    "PseudoProgressionEstimator", nullptr,
    estimatorRuns<GlioblastomaRuns::PseudoProgressionRunner>(
      &fPseudoProgressionDialog::RunPseudoProgressionEstimate, m_pseudoProgressionEstimator, bar(),
      "Pseudo-progression", "Pseudo-progression estimate", GlioblastomaRuns::RunPseudoProgressionEstimate,
      "Pseudo-progression model training", GlioblastomaRuns::RunPseudoProgressionTraining, window),
    host));
  // The model dialogs' download of their pretrained model, and the recurrence
  // dialog's estimate of the drawn regions (a signal of its own).
  for (const char* key : { "EGFRvIIISVMIndex", "MolecularSubtypePredictor", "SurvivalPredictor", "RecurrenceEstimator",
                           "PseudoProgressionEstimator" })
  {
    connect(&m_applications.Dialog(key), SIGNAL(DownloadUrl(QUrl)), this, SLOT(downloadFromURL(QUrl)));
  }
  auto& recurrence = m_applications.Dialog<fRecurrenceDialog>("RecurrenceEstimator");
  connect(&recurrence, SIGNAL(SubjectBasedRecurrenceEstimate(std::string, bool, bool, bool, bool)), this,
          SLOT(StartRecurrenceEstimate(const std::string&, bool, bool, bool, bool)));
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
  // The lung field segmentation and the prognostic model read the loaded CT
  // and PET images and the drawing on the window's thread; the runs write
  // them into the temporary folder (SbrtRuns). The labels come back as the
  // drawing, the risks in a box.
  lungCancer(askingApplication<NoDialog, NoParameters>(
    "LungField", "  Lung Field Segmentation",
    [this](NoDialog&) { return refusedWithoutCtAndPet() ? std::nullopt : std::optional<NoParameters>(NoParameters{}); },
    { "Lung field segmentation",
      {},
      "",
      "",
      {},
      "",
      {},
      [this](const NoParameters&, const std::string& labels)
      {
        readMaskFile(labels);
        updateProgress(0, "Lung field segmentation done", 100);
      },
      [this](const NoParameters&) -> DialogApplicationRun<NoParameters>::Entry
      {
        return [inputs = sbrtInputs()](const NoParameters&, const Progress& progress)
        { return RunLungField(inputs, progress); };
      } },
    host));
  lungCancer(askingApplication<fSBRTAnalysisDialog, SbrtAnalysisParameters, std::vector<float>>(
    "Analysis", "  Prognostic Modeling",
    [this](fSBRTAnalysisDialog& dialog) -> std::optional<SbrtAnalysisParameters>
    {
      const auto isPet = [](const SlicerManager* image) { return image->mImageType == TEVRA::PET; };
      const auto isCtOrPet = [&](const SlicerManager* image) { return isPet(image) || image->mImageType == TEVRA::CT; };
      if (!std::all_of(m_slicerManagers.begin(), m_slicerManagers.end(), isCtOrPet) ||
          std::none_of(m_slicerManagers.begin(), m_slicerManagers.end(), isPet))
      {
        showModalMessage("PET image needs to be loaded for SBRT Analysis", this, "Error");
        return std::nullopt;
      }
      if (!isMaskDefined())
      {
        showModalMessage("Please load lung nodule mask", this, "Error");
        return std::nullopt;
      }
      dialog.m_modelLink = pretrainedModelLink(m_linksYaml, "LungCancer");
      if (UserInteraction::Current().RunDialog(dialog) != QDialog::Accepted)
      {
        orvel::Logging(dailyLogFile, "ApplicationSBRTAnalysis Canceled");
        return std::nullopt;
      }
      const std::string modelFolder = dialog.m_startPath.toStdString();
      if (!GlioblastomaRuns::ModelVersionCompatible(modelFolder))
      {
        showModalMessage("The version of model is incompatible with this version of Tevra.", nullptr, "Error");
        return std::nullopt;
      }
      return SbrtAnalysisParameters{ modelFolder };
    },
    { "SBRT analysis",
      {},
      "",
      "",
      {},
      "",
      {},
      [this](const SbrtAnalysisParameters&, const std::vector<float>& risks)
      {
        updateProgress(0, "", 100);
        showModalMessage(QString("Predicted Risk (Survival): %1\nPredicted Risk(Nodal Failure): %2")
                           .arg(static_cast<double>(risks.at(0)))
                           .arg(static_cast<double>(risks.at(1)))
                           .toStdString(),
                         this, "Predicted Risk");
      },
      [this](const SbrtAnalysisParameters&) -> DialogApplicationRun<SbrtAnalysisParameters, std::vector<float>>::Entry
      {
        return [inputs = sbrtInputs()](const SbrtAnalysisParameters& p, const Progress& progress)
        { return RunSbrtAnalysis(inputs, p.modelFolder, progress); };
      } },
    host));
  connect(&m_applications.Dialog("Analysis"), SIGNAL(DownloadUrl(QUrl)), this, SLOT(downloadFromURL(QUrl)));
  // The drawing and the images are read on the window's thread once the
  // checks have passed, and held by the run's entry until it has ended; the
  // labels come back as the drawing.
  DialogApplicationRun<SbrtNoduleParameters> nodule{ "Lung nodule segmentation", {}, "", "" };
  nodule.finished = [this](const SbrtNoduleParameters&, const std::string& labels)
  {
    readMaskFile(labels);
    updateProgress(0, "Lung nodule segmentation done", 100);
    orvel::Logging(dailyLogFile, "exiting CallSBRTNodule");
  };
  nodule.bind = [this](const SbrtNoduleParameters&) -> DialogApplicationRun<SbrtNoduleParameters>::Entry
  {
    orvel::Logging(dailyLogFile, "entering CallSBRTNodule");
    if (refusedWithoutCtAndPet())
    {
      return {};
    }
    if (!isMaskDefined())
    {
      showModalMessage("Please load lung field mask", this, "Error");
      return {};
    }
    SbrtInputs inputs = sbrtInputs();
    if (const std::string problem = SbrtPairProblem(inputs.images); !problem.empty())
    {
      showModalMessage(problem, nullptr, "Error");
      return {};
    }
    return [inputs = std::move(inputs)](const SbrtNoduleParameters& p, const Progress& progress)
    { return RunSbrtNodule(p, inputs, progress); };
  };
  lungCancer(application("Nodule", "  Lung Nodule Segmentation", &fSBRTNoduleDialog::SBRTNoduleParamReady,
                         std::move(nodule), host,
                         [this](fSBRTNoduleDialog& dialog)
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
                           dialog.m_startPath = m_dialogStartFolder;
                           return true;
                         }));
  // The deep-learning segmentation of the loaded T1, T1-Gd, T2 and FLAIR
  // images (and the drawing) by the model the dialog names. Its entries in
  // three menus open its one dialog with their model preselected (0 the
  // tumour model, 1 skull stripping, 2 a custom folder). The images are
  // written for the tool on the window's thread; its labels come back as the
  // drawing.
  DialogApplicationRun<DeepMedicParameters> deepLearning{
    "Deep-learning segmentation",
    {},
    "",
    "",
    {},
    "",
    {},
    [this](const DeepMedicParameters&, const std::string& segmentation)
    {
      runGuarded("Deep-learning segmentation", [&] { readMaskFile(segmentation); });
      updateProgress(100, "Completed.", 100);
    },
    [this](const DeepMedicParameters& p) -> DialogApplicationRun<DeepMedicParameters>::Entry
    {
      if (const std::string problem = launchers::DeepMedicModelProblem(p.modelFolder); !problem.empty())
      {
        showModalMessage(problem, nullptr, "Error");
        return {};
      }
      std::error_code folderError;
      std::filesystem::create_directories(p.outputFolder, folderError);
      launchers::DeepMedicInputs inputs;
      if (isMaskDefined() && !writeDrawnMask(inputs.mask = p.outputFolder + "/dm_mask.nii.gz"))
      {
        return {};
      }
      // T1, T1Gd, T2, FLAIR: the written file of each modality.
      const std::map<int, std::pair<std::string*, const char*>> fileOfModality = {
        { TEVRA::T1, { &inputs.t1, "/t1.nii.gz" } },
        { TEVRA::T1Gd, { &inputs.t1ce, "/t1ce.nii.gz" } },
        { TEVRA::T2, { &inputs.t2, "/t2.nii.gz" } },
        { TEVRA::FLAIR, { &inputs.flair, "/flair.nii.gz" } }
      };
      for (std::size_t i = 0; i < m_slicerManagers.size(); ++i)
      {
        const auto file = fileOfModality.find(m_slicerManagers[i]->mImageType);
        if (file == fileOfModality.end())
        {
          showModalMessage("DeepMedic needs the following images to work: T1-Gd, T1, T2, FLAIR", this, "Error");
          continue;
        }
        *file->second.first = orvel::normPath(m_tempFolder + file->second.second);
        WriteImageInFileForm(static_cast<int>(i), QString::fromStdString(*file->second.first));
      }
      if (!confirmLongRun("Deep Learning inference takes 5-30 minutes to run; the window keeps working meanwhile. "
                          "Press OK to continue..."))
      {
        return {};
      }
      return [this, inputs](const DeepMedicParameters& parameters, const Progress&)
      { return launchers::RunDeepMedic(parameters, inputs, toolProgram("DeepMedic")); };
    }
  };
  const auto deepLearningEntry = [](QMenu* menu, const std::vector<MenuEntry>& keyed, const char* key, const char* text,
                                    int model) {
    return ApplicationEntry{ menu, keyed, key, QString::fromUtf8(text), model };
  };
  m_applications.Add(
    std::make_unique<DialogApplication<fDeepMedicDialog, DeepMedicParameters>>(
      "DeepMedic", &fDeepMedicDialog::RunDeepMedic, std::move(deepLearning), host,
      [this](fDeepMedicDialog& dialog, int model)
      {
        if (model < 0 || model > 2)
        {
          showModalMessage("Unsupported model type, please check", this, "Error");
          return false;
        }
        if (model < 2 && m_slicerManagers.size() < 4)
        {
          showModalMessage("This model needs the following images to work: T1CE, T1, T2, FLAIR", this, "Error");
          return false;
        }
        dialog.SetDefaultModel(model);
        dialog.m_startPath = m_dialogStartFolder;
        return true;
      }),
    { deepLearningEntry(m_menus->applications, m_menus->segmentationEntries, "deepmedic_tumor",
                        "  Brain Tumor Segmentation (DeepLearning)", 0),
      deepLearningEntry(m_menus->applications, m_menus->segmentationEntries, "deepmedic_brain",
                        "  Skull Stripping (DeepLearning)", 1),
      deepLearningEntry(m_menus->preprocessing, m_menus->preprocessingEntries, "deepmedic_brain",
                        "Skull Stripping (DeepLearning)", 1),
      deepLearningEntry(m_menus->deepLearning, m_menus->deepLearningEntries, "deepmedic_tumor",
                        "Brain Tumor Segmentation", 0),
      deepLearningEntry(m_menus->deepLearning, m_menus->deepLearningEntries, "deepmedic_brain", "Skull Stripping", 1) },
    this);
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
  withoutEntry(application("TexturePipeline", nullptr, &fTexturePipelineDialog::RunTextureFeaturePipeline,
                           std::move(texture), host,
                           [this](fTexturePipelineDialog& dialog)
                           {
                             if (!mammogramSelectedOrSay())
                             {
                               return false;
                             }
                             dialog.m_startPath = m_dialogStartFolder;
                             return true;
                           }));
}

ApplicationRunner fMainWindow::DialogApplicationRunner()
{
  return applicationRunner();
}

bool fMainWindow::CheckCompletenessOfInputData(bool& convDataPresent, bool& perfusionDataPresent, bool& dtiDataPresent,
                                               bool /*existingmodel*/)
{
  const std::string missing = LoadedSubjectRecurrence::MissingItems(
    SubjectOf(m_slicerManagers, m_slicerManagers.empty() ? nullptr : getMaskImage()),
    m_outputWritingManager.m_OutputFolder, convDataPresent, perfusionDataPresent, dtiDataPresent);
  if (missing.empty())
  {
    return true;
  }
  showModalMessage(LoadedSubjectRecurrence::MissingDataText(missing), this, QObject::tr("Missing Data").toStdString());
  return false;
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
  DeferredRunCalls calls(deferredWindowSide());
  const bool complete = GlioblastomaRuns::CheckHeterogeneityInputs(
    { t1ceDataPresent, t2flairDataPresent, perfusionDataPresent, m_label1VoxelCount, m_label2VoxelCount }, calls,
    calls);
  calls.ShowAll();
  return complete;
}

SbrtInputs fMainWindow::sbrtInputs()
{
  SbrtInputs inputs;
  for (SlicerManager* manager : m_slicerManagers)
  {
    inputs.images.push_back({ manager->mImageType, manager->GetITKImage() });
  }
  inputs.drawing = getMaskImage();
  inputs.drawn = isMaskDefined();
  inputs.workFolder = m_tempFolder;
  inputs.logFile = dailyLogFile;
  return inputs;
}

bool fMainWindow::refusedWithoutCtAndPet()
{
  if (m_slicerManagers.size() >= 2)
  {
    return false;
  }
  showModalMessage("Load two images with first being the CT and second being the PET image.", this, "Error");
  help_contextual("LungCancer_SBRT.html");
  return true;
}

void fMainWindow::RefuseRun(const std::string& text, const std::string& helpPage)
{
  showModalMessage(text, this, "Error");
  if (!helpPage.empty())
  {
    help_contextual(helpPage);
  }
}

void fMainWindow::ShowHelp(const std::string& helpPage)
{
  help_contextual(helpPage);
}

void fMainWindow::LoadWrittenResult(const std::optional<std::string>& writtenFile, const std::string& doneText)
{
  if (writtenFile)
  {
    orvel::Logging(dailyLogFile, "Wrote '" + *writtenFile + "'.");
    updateProgress(96, "Loading the result", 100);
    LoadImageFile(*writtenFile, 0, true);
    updateProgress(0, doneText, 100);
  }
}
