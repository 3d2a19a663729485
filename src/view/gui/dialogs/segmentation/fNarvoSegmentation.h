#pragma once

#include "NarvoParameters.h"

#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <array>
#include <string>

// The Narvo pipeline form: four input boxes built alike (their widgets share
// object names; code reaches them through the members), the output folder, and
// Confirm and Cancel.
class ui_fNarvoSegmentation
{
public:
  QGridLayout* gridLayout = nullptr;
  // T1CE, T1, T2 and FL, in this order.
  std::array<QLineEdit*, 4> inputImageNames{};
  std::array<QPushButton*, 4> inputImageButtons{};
  QLineEdit* outputImageName = nullptr;
  QPushButton* outputImageButton = nullptr;
  QPushButton* Confirm = nullptr;
  QPushButton* Cancel = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

namespace Ui
{
class fNarvoSegmentation : public ui_fNarvoSegmentation
{
};
} // namespace Ui

// Dialog of the Narvo brain-tumour segmentation pipeline: the T1 with contrast
// (T1CE), T1, T2 and FLAIR (FL) images of one subject and an output folder,
// handed to the main window.
class fNarvoSegmentation : public QDialog, private Ui::fNarvoSegmentation
{
  Q_OBJECT

public:
  fNarvoSegmentation();
  ~fNarvoSegmentation() override;

  // Start folder of the five pickers; the main window sets it before each
  // showing, and every pick moves it to the folder chosen or holding the file.
  QString m_startPath;

signals:
  void RunNarvoPipeline(NarvoParameters parameters);

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void OpenInputT1CEImage();
  void OpenInputT1Image();
  void OpenInputT2Image();
  void OpenInputFLImage();
  void SelectOutputDirectory();
};
