#pragma once

#include "PopulationAtlasParameters.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <string>

// The population atlas form: the label file, the atlas image and the output
// folder, each a row of label, field and "Browse" button, then Confirm and
// Cancel.
class ui_fPopulationAtlasDialog
{
public:
  QGridLayout* gridLayout = nullptr;
  QLabel* inputFileLabel = nullptr;
  QLineEdit* inputfileName = nullptr;
  QPushButton* inputfileButton = nullptr;
  QLabel* atlasFileLabel = nullptr;
  QLineEdit* inputAtlasName = nullptr;
  QPushButton* inputAtlasButton = nullptr;
  QLabel* outputDirectoryLabel = nullptr;
  QLineEdit* outputdirectoryName = nullptr;
  QPushButton* outputdirectoryButton = nullptr;
  QPushButton* Confirm = nullptr;
  QPushButton* Cancel = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

namespace Ui
{
class fPopulationAtlasDialog : public ui_fPopulationAtlasDialog
{
};
} // namespace Ui

// Dialog of the population atlas application: a label file (CSV) describing
// the subjects, an atlas image and an output folder. Confirm checks them,
// creates a missing output folder and hands them to the main window.
class fPopulationAtlasDialog : public QDialog, private Ui::fPopulationAtlasDialog
{
  Q_OBJECT

public:
  fPopulationAtlasDialog();
  ~fPopulationAtlasDialog() override;

  // Start location of the dialog's pickers; the main window sets it before
  // each showing.
  QString m_startPath;

signals:
  void GeneratePopualtionAtlas(PopulationAtlasParameters parameters);

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void OpenOutputDirectory();
  void OpenInputFile();
  void OpenInputAtlasFile();
};
