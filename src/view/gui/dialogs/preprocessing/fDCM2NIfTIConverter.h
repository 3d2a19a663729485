#pragma once

#include "DicomConversionParameters.h"

#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <string>

// The DICOM to NIfTI form: the DICOM folder, the output folder, and Confirm
// and Cancel.
class ui_fDCM2NIfTIConverter
{
public:
  QGridLayout* gridLayout = nullptr;
  QLineEdit* inputImageName = nullptr;
  QPushButton* inputImageButton = nullptr;
  QLineEdit* outputDirName = nullptr;
  QPushButton* outputImageButton = nullptr;
  QPushButton* confirm = nullptr;
  QPushButton* Cancel = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

namespace Ui
{
class fDCM2NIfTIConverter : public ui_fDCM2NIfTIConverter
{
};
} // namespace Ui

// Dialog of the DICOM to NIfTI conversion: a folder holding a DICOM series and
// an output folder, handed to the main window, which runs the converter
// program whose path the dialog keeps.
class fDCM2NIfTIConverter : public QDialog, private Ui::fDCM2NIfTIConverter
{
  Q_OBJECT

public:
  fDCM2NIfTIConverter();
  ~fDCM2NIfTIConverter() override;

  // The converter program ("dcm2niix" in the tool folder beside the program);
  // the main window runs it for every conversion.
  QString m_converterPath;
  // Start location of both pickers: the last folder chosen with either.
  QString m_startPath;

signals:
  void RunDICOMConverter(DicomConversionParameters parameters);

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void OpenInputDir();
  void SelectOutputDir();
};
