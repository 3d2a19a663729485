#pragma once

#include "DeepMedicParameters.h"

#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <string>

// The deep-learning segmentation form: the model kind, the model folder, the
// output folder, and Confirm and Cancel.
class ui_fDeepMedicDialog
{
public:
  QGridLayout* gridLayout = nullptr;
  QRadioButton* brainTumorSegmentationButton = nullptr;
  QRadioButton* skullStrippingButton = nullptr;
  QRadioButton* customButton = nullptr;
  QLineEdit* modelDirName = nullptr;
  QPushButton* modelDirButton = nullptr;
  QLineEdit* outputDirName = nullptr;
  QPushButton* outputDirButton = nullptr;
  QPushButton* Confirm = nullptr;
  QPushButton* Cancel = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

namespace Ui
{
class fDeepMedicDialog : public ui_fDeepMedicDialog
{
};
} // namespace Ui

// Dialog of the deep-learning segmentation: a shipped model (brain tumour
// segmentation or skull stripping) or a custom model folder, and an output
// folder, handed to the main window, which runs the tool.
class fDeepMedicDialog : public QDialog, private Ui::fDeepMedicDialog
{
  Q_OBJECT

public:
  fDeepMedicDialog();
  ~fDeepMedicDialog() override;

  // Start folder of the output-folder picker; the main window sets it before
  // each showing.
  QString m_startPath;
  // Folder of the shipped models in the data folder, without a trailing
  // separator; empty when there is no data folder.
  std::string m_savedModelsFolder;

signals:
  void RunDeepMedic(DeepMedicParameters parameters);

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void SelectModelDirectory();
  void SelectOutputDirectory();
  void SetDefaultModel();
  // 0 brain tumour segmentation, 1 skull stripping, 2 a custom folder; other
  // values change nothing.
  void SetDefaultModel(int modelType);
};
