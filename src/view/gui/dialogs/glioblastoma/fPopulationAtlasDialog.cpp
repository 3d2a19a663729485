/*
 * Collects a label file, an atlas image and an output folder, checks them on Confirm and emits
 * them as one parameter record. The form class builds the rows and the dialog class connects the
 * buttons to the pickers and to the check. Unlike the predictor dialogs, it looks at the disk
 * itself: files must exist and the output folder must exist or be created before the signal goes
 * out.
 */
#include "fPopulationAtlasDialog.h"

#include "ApplicationDialogForm.h"
#include "FileSystem.h"
#include "MessageBoxes.h"
#include "TevraGlobals.h"

#include <QCoreApplication>

void ui_fPopulationAtlasDialog::setupUi(QDialog* dialog)
{
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fPopulationAtlasDialog"));
  }
  dialog->resize(520, 180);
  gridLayout = new QGridLayout(dialog);
  inputFileLabel = newFormLabel(dialog, QString());
  inputfileName = newFormLineEdit(dialog, "inputfileName");
  inputfileButton = newFormButton(dialog, "inputfileButton");
  atlasFileLabel = newFormLabel(dialog, QString());
  inputAtlasName = newFormLineEdit(dialog, "inputAtlasName");
  inputAtlasButton = newFormButton(dialog, "inputAtlasButton");
  outputDirectoryLabel = newFormLabel(dialog, QString());
  outputdirectoryName = newFormLineEdit(dialog, "outputdirectoryName");
  outputdirectoryButton = newFormButton(dialog, "outputdirectoryButton");
  // Confirm and Cancel get their texts here, because retranslateUi sets just the three labels.
  Confirm = newFormButton(dialog, "Confirm", QStringLiteral("Confirm"));
  Cancel = newFormButton(dialog, "Cancel", QStringLiteral("Cancel"));
  // Rows 0 and 1 stay empty.
  addBrowseRow(gridLayout, 2, inputFileLabel, inputfileName, inputfileButton);
  addBrowseRow(gridLayout, 3, atlasFileLabel, inputAtlasName, inputAtlasButton);
  addBrowseRow(gridLayout, 4, outputDirectoryLabel, outputdirectoryName, outputdirectoryButton);
  gridLayout->addWidget(Confirm, 5, 0);
  gridLayout->addWidget(Cancel, 5, 1);
  retranslateUi(dialog);
}

void ui_fPopulationAtlasDialog::retranslateUi(QDialog*)
{
  inputFileLabel->setText(QCoreApplication::translate("fPopulationAtlasDialog", "Input File:"));
  atlasFileLabel->setText(QCoreApplication::translate("fPopulationAtlasDialog", "Atlas File:"));
  outputDirectoryLabel->setText(QCoreApplication::translate("fPopulationAtlasDialog", "Output Directory:"));
}

fPopulationAtlasDialog::fPopulationAtlasDialog()
{
  // retranslateUi sets no window title, so this one stays in place.
  setWindowTitle(QStringLiteral("Population atlases"));
  setupUi(this);
  applyApplicationDialogFrame(*this);
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(Confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(inputfileButton, SIGNAL(clicked()), this, SLOT(OpenInputFile()));
  connect(inputAtlasButton, SIGNAL(clicked()), this, SLOT(OpenInputAtlasFile()));
  connect(outputdirectoryButton, SIGNAL(clicked()), this, SLOT(OpenOutputDirectory()));
}

fPopulationAtlasDialog::~fPopulationAtlasDialog() = default;

void fPopulationAtlasDialog::CancelButtonPressed()
{
  close();
}

void fPopulationAtlasDialog::ConfirmButtonPressed()
{
  // The fields are read once, so the strings that are checked are the same ones that are emitted.
  const std::string output = fieldText(outputdirectoryName);
  const std::string labels = fieldText(inputfileName);
  const std::string atlas = fieldText(inputAtlasName);
  // The output folder is made before the inputs are looked at, and stays.
  std::string problem;
  std::string folderReason;
  // The first branch that applies ends the chain, so one message is shown at a time. With a good
  // output folder and both file fields empty, the user is asked for the label file first and for
  // the atlas on a later Confirm. An emptiness test comes before the disk test of the same field,
  // so a blank field gets the request to fill it in.
  if (output.empty())
  {
    problem = "Please specify the output directory.";
  }
  else if (!folderExistsOrCreated(output, folderReason))
  {
    problem = folderReason;
  }
  else if (labels.empty())
  {
    problem = "Please specify the label file (.csv).";
  }
  else if (!orvel::fileExists(labels))
  {
    problem = "Label file (.csv) does not exist.";
  }
  else if (atlas.empty())
  {
    problem = "Please specify the atlas file (.nii,.nii.gz).";
  }
  else if (!orvel::fileExists(atlas))
  {
    problem = "Atlas file (.nii, .nii.gz) does not exist.";
  }
  // An empty problem means that all the checks passed; otherwise the dialog stays open and nothing
  // is emitted.
  if (!problem.empty())
  {
    showModalMessage(problem, nullptr, "Error");
    return;
  }
  // The record takes labels, atlas and output by position, not in the order in which they were
  // checked.
  emit GeneratePopualtionAtlas(PopulationAtlasParameters{ labels, atlas, output });
  close();
}

void fPopulationAtlasDialog::OpenOutputDirectory()
{
  pickFolderInto(this, m_startPath, outputdirectoryName);
}

void fPopulationAtlasDialog::OpenInputFile()
{
  // The filter limits the picker alone. A path typed into the field needs to exist, but its ending
  // is not tested on Confirm.
  pickFileInto(this, m_startPath, QStringLiteral("Labels (*.csv)"), inputfileName);
}

void fPopulationAtlasDialog::OpenInputAtlasFile()
{
  pickFileInto(this, m_startPath, imageFileFilter, inputAtlasName);
}
