#pragma once

#include "DirectionalityParameters.h"

#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <string>

// The directionality form: the region images of the two time points, the
// output folder, and Confirm and Cancel.
class ui_fDirectionalityDialog
{
public:
  QGridLayout* gridLayout = nullptr;
  QLineEdit* roi1ImageName = nullptr;
  QPushButton* roi1ImageButton = nullptr;
  QLineEdit* roi2ImageName = nullptr;
  QPushButton* roi2ImageButton = nullptr;
  QLineEdit* outputDirectory = nullptr;
  QPushButton* outputImageButton = nullptr;
  QPushButton* confirm = nullptr;
  QPushButton* Cancel = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

namespace Ui
{
class fDirectionalityDialog : public ui_fDirectionalityDialog
{
};
} // namespace Ui

// Dialog of the directionality estimation, which measures in which directions
// a tumour region changed between two time points: the region images of time
// point 1 (the reference) and time point 2 and an output folder, handed to the
// main window.
class fDirectionalityDialog : public QDialog, private Ui::fDirectionalityDialog
{
  Q_OBJECT

public:
  fDirectionalityDialog();
  ~fDirectionalityDialog() override;

  // Start folder of the pickers: the folder of the last image or the last
  // output folder chosen.
  QString m_startPath;

signals:
  void RunDirectionalityEstimator(DirectionalityParameters parameters);

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void OpenROI1Image();
  void OpenROI2Image();
  void SelectOutputFolder();
};
