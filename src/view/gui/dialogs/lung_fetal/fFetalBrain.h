#pragma once

#include "FetalTrainingParameters.h"

#include "fFetalBrainForm.h"

#include <QDialog>
#include <QString>
#include <string>

// Dialog of the fetal ventriculomegaly application: for the subject loaded in
// the viewer, Segment and Predict start the main window's two steps; for
// training, it hands a folder of training subjects and an output folder to the
// main window. It checks nothing and stays open after Confirm.
class fFetalBrain : public QDialog, private Ui::fFetalBrain
{
  Q_OBJECT

public:
  fFetalBrain();
  ~fFetalBrain() override;

  // Start location of the dialog's folder pickers; nothing sets it, so they
  // open at the platform's default place.
  std::string m_startFolder;

signals:
  void skullstripfun();
  void drawlinear();
  void TrainNewFetalModel(FetalTrainingParameters parameters);
  void SubjectBasedFetalVent();

public slots:
  void SkullSegmentation();
  void Prediction();
  void SingleSubject();
  void TrainingRadioButtonChecked();
  void OpenTrainSubjectDirectory();
  void SelectOutputDirectory();
  void ConfirmButtonPressed();
  void CancelButtonPressed();
  void OpenTestSubjectsDirectory();
  void OpenSVMModelFile();

private:
  // The folder the user chose, or an empty text after a cancel (which this
  // dialog does not report).
  QString askForFolder();
};
