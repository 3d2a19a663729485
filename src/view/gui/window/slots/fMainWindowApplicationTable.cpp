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
