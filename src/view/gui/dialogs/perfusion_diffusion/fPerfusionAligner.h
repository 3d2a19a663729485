#pragma once

#include "PerfusionAlignmentParameters.h"

#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <string>

// The perfusion alignment form. Some widgets share an object name (the image
// and mask buttons; the time-resolution, intensity-drop and maximum-intensity
// fields), as the form always had them; the members tell them apart.
class ui_fPerfusionAligner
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
  QLabel* beforePointsLabel = nullptr;
  QLineEdit* inputBeforePointsName = nullptr;
  QLabel* afterPointsLabel = nullptr;
  QLineEdit* inputAfterPointsName = nullptr;
  QLabel* echoTimeLabel = nullptr;
  QLineEdit* inputEchoTimeName = nullptr;
  QLabel* intensityDropLabel = nullptr;
  QLineEdit* inputIntensityDropName = nullptr;
  QLabel* maximumIntensityLabel = nullptr;
  QLineEdit* inputMaximumIntensityName = nullptr;
  QGroupBox* outputGroup = nullptr;
  QGridLayout* outputGridLayout = nullptr;
  QLabel* outputEchoTimeLabel = nullptr;
  QLineEdit* outputEchoTimeName = nullptr;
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
class fPerfusionAligner : public ui_fPerfusionAligner
{
};
} // namespace Ui

// Dialog of the perfusion alignment application: a DSC-MRI series, an optional
// mask, the time points to keep before and after the signal drop, the series'
// and the desired time resolution, the target drop and the target intensity
// before the drop of the mean curve, and an output folder.
class fPerfusionAligner : public QDialog, private Ui::fPerfusionAligner
{
  Q_OBJECT

public:
  fPerfusionAligner();
  ~fPerfusionAligner() override;

signals:
  // mean carries the target intensity drop and scale the target intensity
  // before the drop.
  void RunPerfusionAlignmentCalculation(PerfusionAlignmentParameters parameters);

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void SelectOutputImage();
  void SelectInputImage();
  void SelectMaskImage();

private:
  // Start locations of the three pickers: each picker's last result.
  QString m_inputImagePath;
  QString m_outputFolderPath;
  QString m_maskPath;
};

// The dialog's signal carries the struct through queued and spied signals.
Q_DECLARE_METATYPE(PerfusionAlignmentParameters)
