#pragma once

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

// The form shared by the infiltration and the pseudo-progression dialogs: an
// upper group with the loaded-subject, batch and training modes and the
// pretrained-model offer, a lower group with the output folder, and the
// Confirm and Cancel buttons. The two forms differ only in their texts (and
// the note under the output row), which setupUi takes.
class EstimatorModelForm
{
public:
  struct Texts
  {
    const char* context;
    const char* windowTitle;
    const char* groupTitle;
    const char* loadedText;
    const char* batchText;
    bool busyNote;
  };

  QGridLayout* gridLayout = nullptr;
  QGroupBox* modelGroup = nullptr;
  QGridLayout* modelGridLayout = nullptr;
  QRadioButton* loadedClassification = nullptr;
  QLabel* loadedModelLabel = nullptr;
  QLineEdit* svmModeFileName1 = nullptr;
  QPushButton* svmModelButton1 = nullptr;
  QRadioButton* existingClassification = nullptr;
  QLabel* batchModelLabel = nullptr;
  QLineEdit* svmModeFileName2 = nullptr;
  QPushButton* svmModelButton2 = nullptr;
  QLabel* testSubjectsLabel = nullptr;
  QLineEdit* testSubjectsDirectoryName = nullptr;
  QPushButton* testSubjectsDirectoryButton = nullptr;
  QLabel* offerLabel = nullptr;
  QPushButton* disclaimerButton = nullptr;
  QFrame* line = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QCheckBox* cbT1Data = nullptr;
  QCheckBox* cbDTIData = nullptr;
  QCheckBox* cbPerfData = nullptr;
  QCheckBox* cbDistanceData = nullptr;
  QRadioButton* createModel = nullptr;
  QLabel* trainingLabel = nullptr;
  QLineEdit* existingMaskDirectoryName = nullptr;
  QPushButton* existingMasksButton = nullptr;
  QGroupBox* outputGroup = nullptr;
  QGridLayout* outputGridLayout = nullptr;
  QLabel* outputLabel = nullptr;
  QLineEdit* outputDirectoryName = nullptr;
  QPushButton* outputDirectoryButton = nullptr;
  QLabel* busyNote = nullptr;
  QPushButton* confirm = nullptr;
  QPushButton* Cancel = nullptr;

  // The enabled fields of each mode; the output row and the buttons stay
  // enabled in every mode and disabled fields keep their texts.
  void enableLoadedSubjectMode();
  void enableBatchMode();
  void enableTrainingMode();

protected:
  void setupForm(QDialog* dialog, const Texts& texts);
  void retranslateForm(QDialog* dialog, const Texts& texts);
};
