#pragma once

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

// The form of the predictor dialogs that apply an existing model or train a
// new one (survival, molecular subtype, EGFRvIII status, imaging subtype): a
// "Classification" group with the two modes, their folder rows and (for most)
// the pretrained-model offer, an "Output" group with the output folder, and
// the Confirm and Cancel buttons. The forms differ in their texts and in a
// few optional rows, which setupForm takes.
class PredictorModelForm
{
public:
  struct Texts
  {
    const char* context;
    const char* windowTitle; // null: the form sets none
    const char* existingText;
    const char* createText;
    const char* testLabel;
    const char* testToolTip;
    const char* trainingLabel;
    const char* trainingToolTip; // null: none
    const char* outputLabel;
    bool modelOffer;   // the pretrained-model sentence with its "here." link
    bool subjectBased; // the "Subject based" mode and the four data-kind boxes
    bool busyNote;     // the note that the application keeps the interface busy
  };

  QGridLayout* gridLayout = nullptr;
  QGroupBox* classificationGroup = nullptr;
  QGridLayout* classificationGridLayout = nullptr;
  QRadioButton* newClassification = nullptr;
  QRadioButton* existingClassification = nullptr;
  QLabel* modelLabel = nullptr;
  QLineEdit* svmModeFileName = nullptr;
  QPushButton* svmModelButton = nullptr;
  QLabel* testSubjectsLabel = nullptr;
  QLineEdit* testSubjectsDirectoryName = nullptr;
  QPushButton* testSubjectsDirectoryButton = nullptr;
  QLabel* offerLabel = nullptr;
  QPushButton* disclaimerButton = nullptr;
  QRadioButton* createModel = nullptr;
  QLabel* trainingLabel = nullptr;
  QLineEdit* existingMaskDirectoryName = nullptr;
  QPushButton* existingMasksButton = nullptr;
  QHBoxLayout* dataKindLayout = nullptr;
  QCheckBox* cbT1Data = nullptr;
  QCheckBox* cbDTIData = nullptr;
  QCheckBox* cbPerfData = nullptr;
  QCheckBox* cbDistanceData = nullptr;
  QGroupBox* outputGroup = nullptr;
  QGridLayout* outputGridLayout = nullptr;
  QLabel* outputLabel = nullptr;
  QLineEdit* outputDirectoryName = nullptr;
  QPushButton* outputDirectoryButton = nullptr;
  QLabel* busyNote = nullptr;
  QPushButton* confirm = nullptr;
  QPushButton* Cancel = nullptr;

  // The enabled rows of each mode; disabled fields keep their texts.
  void enableExistingModelMode();
  void enableNewModelMode();

protected:
  void setupForm(QDialog* dialog, const Texts& texts);
  void retranslateForm(QDialog* dialog, const Texts& texts);
};
