#pragma once

#include <QCheckBox>
#include "DiffusionMeasuresParameters.h"

#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <string>

// The diffusion derivatives form. The fixed-image field shares its object name
// with the gradient field ("inputBvecName"), as the form always had it; the
// members tell them apart.
class ui_fDiffusionEstimator
{
public:
  QGridLayout* gridLayout = nullptr;
  QGroupBox* inputGroup = nullptr;
  QGridLayout* inputGridLayout = nullptr;
  QLabel* inputImageLabel = nullptr;
  QLineEdit* inputImageName = nullptr;
  QPushButton* inputImageButton = nullptr;
  QLabel* inputMaskLabel = nullptr;
  QLineEdit* inputMaskName = nullptr;
  QPushButton* inputMaskButton = nullptr;
  QLabel* inputBvalLabel = nullptr;
  QLineEdit* inputBvalName = nullptr;
  QPushButton* inputBvalButton = nullptr;
  QLabel* inputBvecLabel = nullptr;
  QLineEdit* inputBvecName = nullptr;
  QPushButton* inputBvecButton = nullptr;
  QCheckBox* registrationCheckBox = nullptr;
  QLineEdit* fixedImageName = nullptr;
  QPushButton* inputRegistrationFile = nullptr;
  QCheckBox* faCheckBox = nullptr;
  QCheckBox* rdCheckBox = nullptr;
  QCheckBox* adCheckBox = nullptr;
  QCheckBox* adcCheckBox = nullptr;
  QCheckBox* b0CheckBox = nullptr;
  // What the Apparent Diffusion Coefficient map holds, under the map choices.
  QLabel* traceNote = nullptr;
  QGroupBox* outputGroup = nullptr;
  QGridLayout* outputGridLayout = nullptr;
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
class fDiffusionEstimator : public ui_fDiffusionEstimator
{
};
} // namespace Ui

// Dialog of the diffusion derivatives application: a diffusion-weighted image,
// a brain mask, the b-value and gradient files, the scalar maps to compute, an
// output folder and optionally a fixed image the outputs are registered to.
class fDiffusionEstimator : public QDialog, private Ui::fDiffusionEstimator
{
  Q_OBJECT

public:
  fDiffusionEstimator();
  ~fDiffusionEstimator() override;

signals:
  void RunDiffusionMeasuresCalculation(DiffusionMeasuresParameters parameters);

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void OpenInputImage();
  void OpenInputMaskImage();
  void OpenInputBValImage();
  void OpenInputBVecImage();
  void OpenInputRegistrationImage();
  void SelectOutputImage();

private:
  // Start locations of the six pickers: each picker's last result.
  QString m_imagePath;
  QString m_maskPath;
  QString m_bValPath;
  QString m_bVecPath;
  QString m_fixedImagePath;
  QString m_outputFolderPath;
};

// The dialog's signal carries the struct through queued and spied signals.
Q_DECLARE_METATYPE(DiffusionMeasuresParameters)
