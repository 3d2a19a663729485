#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

// The preprocessing form of an infiltration-index run: subject-based use, an
// existing model or a new model with their inputs, the modalities to use, the
// output folder, and Confirm and Cancel, every button with the folder icon.
class ui_fPreprocessingDialog
{
public:
  QGridLayout* gridLayout_3 = nullptr;
  QRadioButton* newClassification = nullptr;
  QRadioButton* existingClassification = nullptr;
  QLineEdit* svmModeFileName = nullptr;
  QPushButton* svmModelButton = nullptr;
  QLineEdit* testSubjectsDirectoryName = nullptr;
  QPushButton* testSubjectsDirectoryButton = nullptr;
  QRadioButton* createModel = nullptr;
  QLineEdit* existingMaskDirectoryName = nullptr;
  QPushButton* existingMasksButton = nullptr;
  QCheckBox* cbT1Data = nullptr;
  QCheckBox* cbT2Data = nullptr;
  QCheckBox* cbT1ceData = nullptr;
  QCheckBox* cbT2FlairData = nullptr;
  QCheckBox* cbDTIData = nullptr;
  QCheckBox* cbPerfData = nullptr;
  QCheckBox* cbDistanceData = nullptr;
  QLineEdit* outputDirectoryName = nullptr;
  QPushButton* outputDirectoryButton = nullptr;
  QPushButton* confirm = nullptr;
  QPushButton* Cancel = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

namespace Ui
{
class fPreprocessingDialog : public ui_fPreprocessingDialog
{
};
} // namespace Ui

// The preprocessing form the main window holds but shows from no menu: it has
// no behaviour behind its buttons yet (Cancel closes it, the others do
// nothing) and emits no signal.
class fPreprocessingDialog : public QDialog, private Ui::fPreprocessingDialog
{
  Q_OBJECT

public:
  fPreprocessingDialog();
  ~fPreprocessingDialog() override;

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void OpenExistingMasksDirectory();
  void OpenSVMModelFile();
  void OpenTestSubjectsDirectory();
  void SelectOutputDirectory();
  void ExistingClassificationRadioButtonChecked();
  void NewModelRadioButtonChecked();
};
