#pragma once

#include "BiasCorrectionParameters.h"

#include <QLabel>

#include <QButtonGroup>
#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <string>

// The bias correction form: the N3 or N4 method, six numeric options, the
// output file, and Confirm (enabled once a method is chosen) and Cancel.
class ui_fBiasCorrectionDialog
{
public:
  QGridLayout* gridLayout = nullptr;
  QRadioButton* n3RadioButton = nullptr;
  QRadioButton* n4RadioButton = nullptr;
  QLabel* methodHint = nullptr;
  QButtonGroup* modeButtonGroup = nullptr;
  QLineEdit* options_splineOrderName = nullptr;
  QLineEdit* options_otsuBinsName = nullptr;
  QLineEdit* options_maxIterationsName = nullptr;
  QLineEdit* options_fittingLevelsName = nullptr;
  QLineEdit* options_filterNoiseName = nullptr;
  QLineEdit* options_fwhmName = nullptr;
  QLineEdit* outputImageName = nullptr;
  QPushButton* outputImageButton = nullptr;
  QPushButton* confirm = nullptr;
  QPushButton* Cancel = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

namespace Ui
{
class fBiasCorrectionDialog : public ui_fBiasCorrectionDialog
{
};
} // namespace Ui

// Dialog of the intensity bias-field correction of the image selected in the
// main window: the method (N3 or N4), the spline order, Otsu bins, maximum
// iterations, fitting levels, filter noise and FWHM, and the output file.
class fBiasCorrectionDialog : public QDialog, private Ui::fBiasCorrectionDialog
{
  Q_OBJECT

public:
  fBiasCorrectionDialog();
  ~fBiasCorrectionDialog() override;

  // Start folder of the output picker and prefix of the suggested name; the
  // main window sets it before each showing.
  QString m_startPath;
  // The method of the radio button last chosen; N4 to start with.
  BiasCorrectionParameters::Method m_method = BiasCorrectionParameters::Method::N4;

signals:
  void CallBiasCorrection(BiasCorrectionParameters parameters);

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void SelectOutputImage();
  void SelectedMode(int id);

private:
  void LoadDefaultParameters();
};
