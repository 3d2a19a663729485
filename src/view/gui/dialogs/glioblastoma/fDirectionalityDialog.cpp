/*
 * Collects two region images and an output folder and hands them on as one signal. The form class
 * creates and places the widgets, and the dialog class connects them to its slots. The three
 * pickers write into the line edits and share m_startPath, so a choice in one decides where the
 * next one opens. Confirm reads the line edits, not the pickers, so typed paths count just as much
 * as picked ones.
 */
#include "fDirectionalityDialog.h"

#include "ApplicationDialogForm.h"
#include "TevraGlobals.h"

#include <QCoreApplication>
#include <QGroupBox>

void ui_fDirectionalityDialog::setupUi(QDialog* dialog)
{
  // A name set before the call is kept.
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fDirectionalityDialog"));
  }
  dialog->resize(480, 240);
  gridLayout = new QGridLayout(dialog);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));
  roi1ImageName = newFormLineEdit(dialog, "roi1ImageName");
  roi1ImageButton = newFormButton(dialog, "roi1ImageButton", QStringLiteral("File Name"));
  roi2ImageName = newFormLineEdit(dialog, "roi2ImageName");
  roi2ImageButton = newFormButton(dialog, "roi2ImageButton", QStringLiteral("File Name"));
  outputDirectory = newFormLineEdit(dialog, "outputDirectory");
  outputImageButton = newFormButton(dialog, "outputImageButton", QStringLiteral("Select Folder"));
  confirm = newFormButton(dialog, "confirm", QString());
  Cancel = newFormButton(dialog, "Cancel", QString());
  // The three field groups take rows 0 to 2 and span both columns (row span 1, column span 2),
  // which leaves row 3 for Confirm and Cancel with one column each.
  gridLayout->addWidget(
    newFieldGroup(dialog, QStringLiteral("ROI: Timepoint 1"), "roi1GridLayout", roi1ImageName, roi1ImageButton), 0, 0,
    1, 2);
  gridLayout->addWidget(
    newFieldGroup(dialog, QStringLiteral("ROI: Timepoint 2"), "roi2GridLayout", roi2ImageName, roi2ImageButton), 1, 0,
    1, 2);
  gridLayout->addWidget(
    newFieldGroup(dialog, QStringLiteral("Output"), "outputGridLayout", outputDirectory, outputImageButton), 2, 0, 1,
    2);
  gridLayout->addWidget(confirm, 3, 0);
  gridLayout->addWidget(Cancel, 3, 1);
  // Comes last because it sets the texts of confirm and Cancel, which were created with empty
  // ones. The group titles and browse texts are given above and are not passed through translate.
  retranslateUi(dialog);
}

void ui_fDirectionalityDialog::retranslateUi(QDialog* dialog)
{
  dialog->setWindowTitle(QCoreApplication::translate("fDirectionalityDialog", "Directionality Estimator"));
  confirm->setText(QCoreApplication::translate("fDirectionalityDialog", "Confirm"));
  Cancel->setText(QCoreApplication::translate("fDirectionalityDialog", "Cancel"));
}

fDirectionalityDialog::fDirectionalityDialog()
{
  // Must run before the connects, as the button pointers are null until then.
  setupUi(this);
  applyApplicationDialogFrame(*this);
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(roi1ImageButton, SIGNAL(clicked()), this, SLOT(OpenROI1Image()));
  connect(roi2ImageButton, SIGNAL(clicked()), this, SLOT(OpenROI2Image()));
  connect(outputImageButton, SIGNAL(clicked()), this, SLOT(SelectOutputFolder()));
}

fDirectionalityDialog::~fDirectionalityDialog() = default;

void fDirectionalityDialog::CancelButtonPressed()
{
  close();
}

// Only emptiness is checked; each message names the field as the dialog
// shows it.
void fDirectionalityDialog::ConfirmButtonPressed()
{
  // The list holds the fields in the order the dialog shows them. If one is missing, nothing is
  // emitted and the dialog stays open with its entries.
  if (!allFieldsGiven({ { roi1ImageName, "Please specify the region image of time point 1." },
                        { roi2ImageName, "Please specify the region image of time point 2." },
                        { outputDirectory, "Please specify the output folder." } },
                      this))
  {
    return;
  }
  // The values are matched by position: time point 1, time point 2, output folder. Swapping the
  // first two would still compile but would exchange the reference and the later image.
  emit RunDirectionalityEstimator(
    DirectionalityParameters{ fieldText(roi1ImageName), fieldText(roi2ImageName), fieldText(outputDirectory) });
  close();
}

void fDirectionalityDialog::OpenROI1Image()
{
  pickFileRememberingFolder(this, m_startPath, imageFileFilter, roi1ImageName);
}

void fDirectionalityDialog::OpenROI2Image()
{
  pickFileRememberingFolder(this, m_startPath, imageFileFilter, roi2ImageName);
}

void fDirectionalityDialog::SelectOutputFolder()
{
  // The chosen output folder becomes the new start path too, unlike in PredictorModelDialog, where
  // the output picker leaves it alone.
  pickFolderRemembered(this, m_startPath, outputDirectory);
}
