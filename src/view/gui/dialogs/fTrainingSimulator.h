#pragma once

#include "TrainingModuleParameters.h"

#include <QDialog>
#include <QString>

// Dialog of the training module: it collects the training task (classifier, feature selection,
// files and folders) and runs the training module itself; the main window connects none of its
// signals.
//
// Stand-in: the class, its title and its declared signal exist; the form and the training run are
// not built yet, and the dialog only says so.
class fTrainingSimulator : public QDialog
{
  Q_OBJECT

public:
  fTrainingSimulator();
  ~fTrainingSimulator() override;

  // Start location of the dialog's pickers.
  QString m_startPath;

signals:
  void RunTrainingSimulation(TrainingModuleParameters params);
};
