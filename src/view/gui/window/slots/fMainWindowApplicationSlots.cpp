#include "fMainWindow.h"

#include "LargeSelectionQuestion.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "TevraGlobals.h"
#include "TrainingModule.h"
#include "UserInteraction.h"

#include <QTableWidget>

// The application handlers: reached by a menu entry or an application
// dialog's signal, they open the application's dialog or run an application
// on the GUI thread.

// Kept in the slot table for the dialogs of earlier versions; the EGFR
// estimate runs from its own dialog and needs nothing from here.
void fMainWindow::StartEGFREstimate() {}

void fMainWindow::LoadedSubjectExistingPseudoprogressionEstimate(PseudoProgressionParameters parameters)
{
  // The loaded-subject estimate is the same for both indices: the model
  // folder decides what is scored.
  LoadedSubjectExistingRecurrenceEstimate(parameters);
}

void fMainWindow::CallTrainingSimulation(const TrainingModuleParameters params)
{
  ApplicationRunner runner = applicationRunner();
  TrainingModuleParameters task = params;
  // A large table's folds or feature selection take minutes. A selection
  // estimated above the module's bound is refused before any work; the user
  // may then run it all the same.
  for (;;)
  {
    const auto result = runner.Run("Training module",
                                   [&](const ApplicationRunner::Progress& progress)
                                   {
                                     TrainingModule module;
                                     module.m_progress = progress;
                                     return module.Run(task);
                                   });
    if (!result)
    {
      return;
    }
    updateProgress(0, "", 100);
    if (!result->success && result->selectionWorkRefused && !task.allowLargeSelectionWork)
    {
      if (!AskToRunLargeSelection(*result, this))
      {
        updateProgress(0, "Training module not started", 100);
        return;
      }
      task.allowLargeSelectionWork = true;
      continue;
    }
    if (!result->success)
    {
      // The module's message holds the reason (file, row, column, value).
      runner.ShowFailure(result->message);
      return;
    }
    // How the input was read (labels 0 and 1 taken as -1 and 1) belongs with
    // the result.
    runner.ShowResult("Output Results",
                      result->notes.empty()
                        ? std::string("Training model has been saved at the specified location.")
                        : "Training model has been saved at the specified location.\n\n" + result->notes);
    return;
  }
}

// The recurrence, pseudo-progression and survival entries say that their
// application was taken out of this release; their dialogs stay built and
// connected, but no menu entry opens them.
void fMainWindow::ApplicationRecurrence()
{
  showModalMessage("This functionality has been removed from this Tevra release, and we are actively working on a "
                   "more optimized robust implementation that should enable generalization in multi-institutional "
                   "data.",
                   this, "Information");
}

void fMainWindow::ApplicationPseudoProgression()
{
  showModalMessage("This functionality has been removed from this Tevra release, and we are actively working on an "
                   "optimized robust implementation that should enable generalization in multi-institutional data. We "
                   "expect this to be released in our next patch release, in Q4 2020.",
                   this, "Information");
}

void fMainWindow::ApplicationSurvival()
{
  showModalMessage("This functionality has been removed from this Tevra release, and we are actively working on an "
                   "optimized robust implementation that would enable generalization in multi-institutional data.",
                   this, "Information");
}

void fMainWindow::ApplicationTrainingModule()
{
  UserInteraction::Current().RunDialog(*m_trainingSimulator);
}

void fMainWindow::CustomPreprocessing() {}
