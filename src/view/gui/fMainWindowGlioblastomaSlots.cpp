/*
 * Runs the EGFRvIII and perfusion PCA applications from the window's slots. Each slot wraps its
 * work in guarded, builds short-lived adapters inside the lambda and hands them with the folder
 * paths to a GlioblastomaRuns function, which calls back through them for messages, help and
 * predictions. The adapters borrow the window and its predictor, so nothing may keep a reference
 * to them once the lambda returns. The PCA slots need the messages adapter alone.
 */
#include "fMainWindow.h"

#include "Logging.h"
#include "MessageBoxes.h"
#include "ModelApplicationRuns.h"
#include "PerfusionPCARuns.h"
#include "TevraGlobals.h"
#include "fHelpDialog.h"

#include <functional>

// The folder-based glioblastoma applications. The slots stay thin: the
// checks, the subject scan and the messages live in GlioblastomaRuns, which
// reaches the window's boxes, help dialog and predictors through the small
// adapters below.

namespace
{
using Text = std::function<void(const std::string&)>;

// Errors go to the modal box and results to the non-modal one, both with the same borrowed parent.
class WindowMessages : public GlioblastomaRuns::ApplicationMessages
{
public:
  explicit WindowMessages(QWidget* parent) : m_parent(parent) {}
  void Error(const std::string& text) override { showModalMessage(text, m_parent, "Error"); }
  void Result(const std::string& text) override { showNonModalMessage(text, m_parent, "Output Results"); }

private:
  QWidget* m_parent;
};

class WindowHelp : public GlioblastomaRuns::HelpPresenter
{
public:
  // Takes the callable by value and moves it in, so a lambda can be passed directly; whatever the
  // lambda captured must outlive this object.
  explicit WindowHelp(Text show) : m_show(std::move(show)) {}
  void ShowHelpPage(const std::string& page) override { m_show(page); }

private:
  Text m_show;
};

class EGFRvIIIRunner : public GlioblastomaRuns::ModelPredictor
{
public:
  // Held by reference, so the prediction and the training slot work on the same predictor member
  // of the window.
  explicit EGFRvIIIRunner(EGFRvIIIIndexPredictor& predictor) : m_predictor(predictor) {}
  std::vector<double> Predict(const std::string& modelFolder, const std::string& inputFolder,
                              const std::vector<GlioblastomaRuns::SubjectMap>& subjects,
                              const std::string& outputFolder) override
  {
    return m_predictor.EGFRvIIIPredictionOnExistingModel(modelFolder, inputFolder, subjects, outputFolder);
  }
  bool Train(const std::string& inputFolder, const std::vector<GlioblastomaRuns::SubjectMap>& subjects,
             const std::string& outputFolder) override
  {
    return m_predictor.PrepareNewEGFRvIIIPredictionModel(inputFolder, subjects, outputFolder);
  }

private:
  EGFRvIIIIndexPredictor& m_predictor;
};

// A run that throws (a folder removed during the scan, memory) ends in the
// "Error" box and the daily log instead of leaving the slot.
void guarded(QWidget* parent, const std::function<void()>& run)
{
  // The slots' lambdas capture by reference; that holds because run is called here, before guarded
  // returns, and is not stored.
  try
  {
    run();
  }
  catch (const std::exception& error)
  {
    // Logged before the box is opened, so the record does not depend on the user closing it.
    orvel::Logging(dailyLogFile, error.what());
    showModalMessage(std::string("The run did not finish: ") + error.what(), parent, "Error");
  }
}
} // namespace

void fMainWindow::CallForEGFRvIIIPredictionOnExistingModelFromMain(const std::string modeldirectory,
                                                                   const std::string inputdirectory,
                                                                   const std::string outputdirectory)
{
  guarded(this,
          [&]
          {
            WindowMessages messages(this);
            // Passes the page name on to help_contextual, which sets it as start page and shows
            // the help dialog.
            WindowHelp help([this](const std::string& page) { help_contextual(page); });
            EGFRvIIIRunner runner(m_egfrvIIIPredictor);
            GlioblastomaRuns::RunModelPrediction(GlioblastomaRuns::EGFRvIIIApplication(), runner, messages, help,
                                                 modeldirectory, inputdirectory, outputdirectory, dailyLogFile);
          });
}

void fMainWindow::CallForNewEGFRvIIIPredictionModelFromMain(const std::string inputdirectory,
                                                            const std::string outputdirectory)
{
  guarded(this,
          [&]
          {
            WindowMessages messages(this);
            WindowHelp help([this](const std::string& page) { help_contextual(page); });
            EGFRvIIIRunner runner(m_egfrvIIIPredictor);
            GlioblastomaRuns::RunModelTraining(GlioblastomaRuns::EGFRvIIIApplication(), runner, messages, help,
                                               inputdirectory, outputdirectory, dailyLogFile);
          });
}

// The parameters are only read, although they are non-const references. The number of images and
// the variance travel on as text: nothing is parsed or range-checked here.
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

// The folder order is input, output, parameters, whereas the EGFRvIII prediction slot takes its
// model folder first. All of them are text, so a swapped pair would still compile.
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
