#pragma once

#include "ZScoringParameters.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <string>

// The z-scoring form: the input and mask images, the quantile and cut-off
// options with the whole-image threshold, the output file, and Confirm and
// Cancel.
class ui_fDeepMedicNormalizer
{
public:
  QGridLayout* gridLayout = nullptr;
  QLineEdit* inputImageName = nullptr;
  QPushButton* inputImageButton = nullptr;
  QLineEdit* maskImageName = nullptr;
  QPushButton* maskImageButton = nullptr;
  QLineEdit* options_quantileLowerName = nullptr;
  QLineEdit* options_quantileUpperName = nullptr;
  QLineEdit* options_cutoffLowerName = nullptr;
  QLineEdit* options_cutoffUpperName = nullptr;
  QCheckBox* wholeImageThresholdCheckBox = nullptr;
  QLineEdit* outputImageName = nullptr;
  QPushButton* outputImageButton = nullptr;
  QPushButton* confirm = nullptr;
  QPushButton* Cancel = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

namespace Ui
{
class fDeepMedicNormalizer : public ui_fDeepMedicNormalizer
{
};
} // namespace Ui

// Dialog of the z-scoring intensity normalisation: an input image, a mask, the
// output file, the quantile and cut-off bounds (passed on as the fields' texts)
// and the whole-image threshold flag, handed to the main window.
class fDeepMedicNormalizer : public QDialog, private Ui::fDeepMedicNormalizer
{
  Q_OBJECT

public:
  fDeepMedicNormalizer();
  ~fDeepMedicNormalizer() override;

  // Start folder of the pickers: the folder of the last file chosen.
  QString m_startPath;

signals:
  void RunDeepMedicNormalizer(ZScoringParameters parameters);

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void OpenMaskImage();
  void OpenInputImage();
  void SelectOutputImage();
};
