/*
 * Asks for an input folder and an output folder, checks them lightly and emits both as one struct
 * for the code that runs the conversion. The dialog does not start the converter itself; its
 * constructor works out the program's path and keeps it in a public member. Both folder pickers
 * share m_startPath, so a choice made with one affects where the other opens.
 */
#include "fDCM2NIfTIConverter.h"

#include "ApplicationDialogForm.h"
#include "ExternalToolPath.h"
#include "FileSystem.h"
#include "MessageBoxes.h"

#include <QCoreApplication>
#include <QGroupBox>

void ui_fDCM2NIfTIConverter::setupUi(QDialog* dialog)
{
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fDCM2NIfTIConverter"));
  }
  dialog->resize(480, 180);
  gridLayout = new QGridLayout(dialog);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));
  inputImageName = newFormLineEdit(dialog, "inputImageName");
  inputImageButton = newFormButton(dialog, "inputImageButton");
  outputDirName = newFormLineEdit(dialog, "outputDirName");
  outputImageButton = newFormButton(dialog, "outputImageButton");
  confirm = newFormButton(dialog, "confirm", QString());
  Cancel = newFormButton(dialog, "Cancel", QString());
  gridLayout->addWidget(
    newFieldGroup(dialog, QStringLiteral("Input Directory"), "inputGridLayout", inputImageName, inputImageButton), 0, 0,
    1, 2);
  gridLayout->addWidget(
    newFieldGroup(dialog, QStringLiteral("Output Directory"), "outputGridLayout", outputDirName, outputImageButton), 1,
    0, 1, 2);
  gridLayout->addWidget(confirm, 2, 0);
  gridLayout->addWidget(Cancel, 2, 1);
  // Has to follow the creation of the buttons, as it sets their texts.
  retranslateUi(dialog);
}

void ui_fDCM2NIfTIConverter::retranslateUi(QDialog* dialog)
{
  dialog->setWindowTitle(QCoreApplication::translate("fDCM2NIfTIConverter", "DICOM to NIfTI"));
  confirm->setText(QCoreApplication::translate("fDCM2NIfTIConverter", "Confirm"));
  Cancel->setText(QCoreApplication::translate("fDCM2NIfTIConverter", "Cancel"));
}

fDCM2NIfTIConverter::fDCM2NIfTIConverter()
{
  setupUi(this);
  applyApplicationDialogFrame(*this);
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(inputImageButton, SIGNAL(clicked()), this, SLOT(OpenInputDir()));
  connect(outputImageButton, SIGNAL(clicked()), this, SLOT(SelectOutputDir()));
  // Resolved once per dialog, so a tool location that changes later is not noticed by a dialog
  // that already exists.
  m_converterPath = QString::fromStdString(externalToolPath("dcm2niix"));
}

fDCM2NIfTIConverter::~fDCM2NIfTIConverter() = default;

void fDCM2NIfTIConverter::CancelButtonPressed()
{
  close();
}

// The input must be an existing folder, but the output is checked just for being filled in, so the
// receiver of the signal cannot assume that the output folder exists.
void fDCM2NIfTIConverter::ConfirmButtonPressed()
{
  // The folder's content is the converter's to judge.
  if (inputImageName->text().isEmpty() || !orvel::isDir(fieldText(inputImageName)))
  {
    showModalMessage("Please specify the input directory.", this, "Error");
    return;
  }
  if (outputDirName->text().isEmpty())
  {
    showModalMessage("Please specify the output directory.", this, "Error");
    return;
  }
  // Filled by position, input folder first; both values come from the same helper, so swapping
  // them would still compile.
  emit RunDICOMConverter(DicomConversionParameters{ fieldText(inputImageName), fieldText(outputDirName) });
  close();
}

void fDCM2NIfTIConverter::OpenInputDir()
{
  pickFolderRemembered(this, m_startPath, inputImageName);
}

void fDCM2NIfTIConverter::SelectOutputDir()
{
  pickFolderRemembered(this, m_startPath, outputDirName);
}
