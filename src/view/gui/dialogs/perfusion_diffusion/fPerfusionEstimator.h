#pragma once

#include <QCheckBox>
#include "PerfusionDerivativesParameters.h"

#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <string>

// The perfusion derivatives form: the DSC-MRI image, the three maps, the four
// window thresholds in percent, the output folder, and Confirm and Cancel.
class ui_fPerfusionEstimator
{
public:
  QGridLayout* gridLayout = nullptr;
  QGroupBox* inputGroup = nullptr;
  QLabel* inputImageLabel = nullptr;
  QLineEdit* inputImageName = nullptr;
  QPushButton* inputImageButton = nullptr;
  QCheckBox* rcbvCheckBox = nullptr;
  QCheckBox* phCheckBox = nullptr;
  QCheckBox* psrCheckBox = nullptr;
  QFrame* frame = nullptr;
  QLabel* baselineStartLabel = nullptr;
  QSpinBox* baselineStartSpinBox = nullptr;
  QLabel* baselineEndLabel = nullptr;
  QSpinBox* baselineEndSpinBox = nullptr;
  QLabel* recoveryStartLabel = nullptr;
  QSpinBox* recoveryStartSpinBox = nullptr;
  QLabel* recoveryEndLabel = nullptr;
  QSpinBox* recoveryEndSpinBox = nullptr;
  QGroupBox* outputGroup = nullptr;
  QLineEdit* outputImageName = nullptr;
  QPushButton* outputImageButton = nullptr;
  QLabel* busyNote = nullptr;
  QPushButton* confirm = nullptr;
  QPushButton* Cancel = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

namespace Ui
{
class fPerfusionEstimator : public ui_fPerfusionEstimator
{
};
} // namespace Ui

// Dialog of the perfusion derivatives application: a DSC-MRI series, the maps
// to compute (ap-rCBV, PSR, PH), the thresholds in percent that bound the
// baseline and recovery windows of the perfusion curve, and an output folder.
class fPerfusionEstimator : public QDialog, private Ui::fPerfusionEstimator
{
  Q_OBJECT

public:
  fPerfusionEstimator();
  ~fPerfusionEstimator() override;

signals:
  void RunPerfusionMeasuresCalculation(PerfusionDerivativesParameters parameters);

public slots:
  void SelectInputImage();
  void SelectOutputImage();
  void ConfirmButtonPressed();
  void CancelButtonPressed();

private:
  // Start locations of the two pickers: each picker's last result.
  QString m_inputImagePath;
  QString m_outputFolderPath;
};

// The dialog's signal carries the struct through queued and spied signals.
Q_DECLARE_METATYPE(PerfusionDerivativesParameters)
