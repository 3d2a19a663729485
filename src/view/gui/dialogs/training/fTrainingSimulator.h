#pragma once

#include "TrainingModuleParameters.h"
#include "TrainingModuleResult.h"
#include "fTrainingSimulatorForm.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

// Dialog of the training module: the user names a features file, a target
// file and an output folder, chooses a classifier, a feature selection and a
// task (k-fold cross-validation, training, testing a stored model), and the
// dialog runs the training module through its runner (see TrainingRunner),
// its bar following the task, and shows its outcome; a task refused for a
// feature selection too large to start unasked is offered to run all the
// same. It stays open after every run; the main window connects none of its
// signals.
class fTrainingSimulator : public QDialog, private Ui::fTrainingSimulator
{
  Q_OBJECT

public:
  // Runs one training task, telling progress the share done (0 to 1) on the
  // dialog's thread; the default builds a TrainingModule and runs it here.
  // The main window gives a runner that works on a worker thread, so the
  // dialog's bar moves while the task runs.
  using TrainingRunner = std::function<TrainingModuleResult(const TrainingModuleParameters&,
                                                            const std::function<void(double)>& progress)>;

  fTrainingSimulator();
  ~fTrainingSimulator() override;

  // Replaces the runner (a test watches the task and the dialog while it runs).
  void SetTrainingRunner(TrainingRunner runner);

  // The outcome of the last run: "Operation incomplete!" until one finishes.
  bool LastRunSucceeded() const { return m_lastRunSucceeded; }
  const std::string& LastRunMessage() const { return m_lastRunMessage; }

signals:
  void RunTrainingSimulation(TrainingModuleParameters params);

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void OpenInputImage();
  void OpenInputMaskImage();
  void SelectOutputImage();
  void SelectSplitModelDirectory();
  void CrossValidationRadioButtonChecked();
  void SplitTrainRadioButtonChecked();
  void SplitTestRadioButtonChecked();
  void SVMToggled(bool);
  void RandomForestToggled(bool checked);
  void OptimizationToggled(bool checked);

private:
  // The first failing check's message and whether its box belongs to the
  // dialog; an empty message when every check passes.
  std::pair<std::string, bool> FirstProblem() const;
  TrainingModuleParameters CollectParameters() const;

  // Start locations of the four pickers: each picker's last result.
  QString m_featuresPath;
  QString m_targetPath;
  QString m_outputFolderPath;
  QString m_modelFolderPath;

  TrainingRunner m_runner;
  bool m_running = false;
  bool m_lastRunSucceeded = false;
  std::string m_lastRunMessage;
  std::string m_lastRunSecondaryMessage;
};
