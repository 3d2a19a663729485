/*
 * Builds the perfusion derivatives dialog and turns its fields into one parameter struct for the
 * code that runs the calculation. The constructor creates the widgets, wires the buttons to the
 * slots and fills in starting values, so a fresh dialog lacks just the image and the output
 * folder. The pickers write their results into line edits, and confirming reads everything back
 * from the widgets. Nothing is computed here: accepted input leaves through a signal and the
 * dialog closes, while rejected input brings up one message and keeps the dialog open.
 */
#include "fPerfusionEstimator.h"

#include "ApplicationDialogForm.h"
#include "MessageBoxes.h"
#include "TevraGlobals.h"

#include <QCoreApplication>

namespace
{
// The form works in whole percent, so a threshold box is limited to 0 through 100, and its value
// needs no parsing or range check on confirming.
QSpinBox* newPercentSpinBox(QWidget* parent, const char* objectName)
{
  auto* box = new QSpinBox(parent);
  box->setObjectName(QString::fromLatin1(objectName));
  box->setRange(0, 100);
  return box;
}
} // namespace

// Creates parents before children and fills in the texts last, because retranslateUi writes to
// labels, check boxes and buttons that must exist by then. Qt's parent links delete the widgets
// with the dialog, so the raw member pointers need no delete.
void ui_fPerfusionEstimator::setupUi(QDialog* dialog)
{
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fPerfusionEstimator"));
  }
  dialog->resize(560, 300);
  gridLayout = new QGridLayout(dialog);

  inputGroup = new QGroupBox(QStringLiteral("Input Data"), dialog);
  auto* inputGrid = new QGridLayout(inputGroup);
  inputImageLabel = newFormLabel(inputGroup, QString());
  inputImageName = newFormLineEdit(inputGroup, "inputImageName");
  inputImageButton = newFormButton(inputGroup, "inputImageButton");
  rcbvCheckBox = newFormCheckBox(inputGroup, "rcbvCheckBox", QString());
  phCheckBox = newFormCheckBox(inputGroup, "phCheckBox", QString());
  psrCheckBox = newFormCheckBox(inputGroup, "psrCheckBox", QString());
  frame = new QFrame(inputGroup);
  frame->setObjectName(QStringLiteral("frame"));
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Raised);
  auto* frameGrid = new QGridLayout(frame);
  // The four threshold labels start empty and get their wording in the dialog's constructor, not
  // in retranslateUi, so calling retranslateUi again leaves them unchanged.
  baselineStartLabel = newFormLabel(frame, QString());
  baselineStartSpinBox = newPercentSpinBox(frame, "baselineStartSpinBox");
  baselineEndLabel = newFormLabel(frame, QString());
  baselineEndSpinBox = newPercentSpinBox(frame, "baselineEndSpinBox");
  recoveryStartLabel = newFormLabel(frame, QString());
  recoveryStartSpinBox = newPercentSpinBox(frame, "recoveryStartSpinBox");
  recoveryEndLabel = newFormLabel(frame, QString());
  recoveryEndSpinBox = newPercentSpinBox(frame, "recoveryEndSpinBox");
  frameGrid->addWidget(baselineStartLabel, 0, 0);
  frameGrid->addWidget(baselineStartSpinBox, 0, 1);
  frameGrid->addWidget(baselineEndLabel, 1, 0);
  frameGrid->addWidget(baselineEndSpinBox, 1, 1);
  frameGrid->addWidget(recoveryStartLabel, 2, 0);
  frameGrid->addWidget(recoveryStartSpinBox, 2, 1);
  frameGrid->addWidget(recoveryEndLabel, 3, 0);
  frameGrid->addWidget(recoveryEndSpinBox, 3, 1);
  inputGrid->addWidget(inputImageLabel, 0, 0);
  inputGrid->addWidget(inputImageName, 0, 1);
  inputGrid->addWidget(inputImageButton, 0, 2);
  inputGrid->addWidget(rcbvCheckBox, 1, 0);
  inputGrid->addWidget(phCheckBox, 2, 0);
  inputGrid->addWidget(psrCheckBox, 3, 0);
  // Starts at row 1, column 1 and spans three rows and two columns, so the frame stands beside the
  // check boxes in rows 1 to 3 and below both the image field and its button.
  inputGrid->addWidget(frame, 1, 1, 3, 2);

  outputGroup = new QGroupBox(QStringLiteral("Output"), dialog);
  auto* outputGrid = new QGridLayout(outputGroup);
  outputImageName = newFormLineEdit(outputGroup, "outputImageName");
  outputImageButton = newFormButton(outputGroup, "outputImageButton");
  busyNote = newBusyInterfaceNote(outputGroup);
  outputGrid->addWidget(outputImageName, 0, 0);
  outputGrid->addWidget(outputImageButton, 0, 1);
  outputGrid->addWidget(busyNote, 1, 0, 1, 2);

  confirm = newFormButton(dialog, "confirm", QString());
  Cancel = newFormButton(dialog, "Cancel", QString());
  stackGroupsAboveButtons(gridLayout, { inputGroup, outputGroup }, confirm, Cancel);
  retranslateUi(dialog);
}

// Looks each text up under the context "fPerfusionEstimator" with the English text as the key;
// without a loaded translation Qt returns the English text. Rewording a string here therefore also
// detaches it from any translation made for the old wording.
void ui_fPerfusionEstimator::retranslateUi(QDialog* dialog)
{
  const auto tr = [](const char* text) { return QCoreApplication::translate("fPerfusionEstimator", text); };
  dialog->setWindowTitle(tr("Perfusion Derivatives"));
  inputImageLabel->setText(tr("DSC-MRI Image"));
  rcbvCheckBox->setText(tr("Automatically-extracted proxy to \nRelative Cerebral Blood Volume (ap-rCBV)"));
  phCheckBox->setText(tr("Peak Height (PH)"));
  psrCheckBox->setText(tr("Percent Signal Recovery (PSR)"));
  confirm->setText(tr("Confirm"));
  Cancel->setText(tr("Cancel"));
}

fPerfusionEstimator::fPerfusionEstimator()
{
  setupUi(this);
  applyApplicationDialogFrame(*this);
  // SIGNAL and SLOT are matched by name at run time, so renaming a slot without changing its
  // string still compiles, but the button then does nothing.
  connect(inputImageButton, SIGNAL(clicked()), this, SLOT(SelectInputImage()));
  connect(outputImageButton, SIGNAL(clicked()), this, SLOT(SelectOutputImage()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));

  // These starting thresholds satisfy the order that ConfirmButtonPressed demands: 0 < 20 < 66 <
  // 88.
  baselineStartSpinBox->setValue(0);
  baselineEndSpinBox->setValue(20);
  recoveryStartSpinBox->setValue(66);
  recoveryEndSpinBox->setValue(88);
  baselineStartLabel->setText(QStringLiteral("Baseline Start Threshold %"));
  baselineEndLabel->setText(QStringLiteral("Baseline End Threshold %"));
  recoveryStartLabel->setText(QStringLiteral("Recovery Start Threshold %"));
  recoveryEndLabel->setText(QStringLiteral("Recovery End Threshold %"));
  for (QCheckBox* box : { rcbvCheckBox, phCheckBox, psrCheckBox })
  {
    box->setChecked(true);
  }
}

fPerfusionEstimator::~fPerfusionEstimator() = default;

void fPerfusionEstimator::SelectInputImage()
{
  pickFileRemembered(this, m_inputImagePath, imageFileFilter, inputImageName);
}

void fPerfusionEstimator::SelectOutputImage()
{
  pickFolderRemembered(this, m_outputFolderPath, outputImageName);
}

// The checks run in a fixed order and just the first failure is reported; the dialog then stays
// open so the user can correct the entry.
void fPerfusionEstimator::ConfirmButtonPressed()
{
  const int baselineStart = baselineStartSpinBox->value();
  const int baselineEnd = baselineEndSpinBox->value();
  const int recoveryStart = recoveryStartSpinBox->value();
  const int recoveryEnd = recoveryEndSpinBox->value();
  const char* problem = nullptr;
  if (inputImageName->text().isEmpty())
  {
    problem = "Please specify the DSC-MRI Image.";
  }
  else if (outputImageName->text().isEmpty())
  {
    problem = "Please specify the output folder.";
  }
  else if (!rcbvCheckBox->isChecked() && !phCheckBox->isChecked() && !psrCheckBox->isChecked())
  {
    problem = "Please select at least one of the given three options: ap-rCBV, PH, PSR.";
  }
  else if (!(baselineStart < baselineEnd && recoveryStart < recoveryEnd && baselineEnd < recoveryStart))
  {
    // Each window must start before it ends, and the baseline must end before the recovery starts,
    // all strictly: 0, 20, 66, 88 passes, while 0, 20, 20, 88 fails because 20 < 20 is false.
    problem = "Please check your baseline and recovery thresholds for validity.";
  }
  if (problem != nullptr)
  {
    showModalMessage(problem, nullptr, "Error");
    return;
  }
  // The struct is filled by position, and its order is ap-rCBV, PSR, PH, not the ap-rCBV, PH, PSR
  // of the form. Swapping two check boxes or two thresholds here would still compile and silently
  // exchange their meaning.
  emit RunPerfusionMeasuresCalculation(PerfusionDerivativesParameters{
    rcbvCheckBox->isChecked(), psrCheckBox->isChecked(), phCheckBox->isChecked(), baselineStart, baselineEnd,
    recoveryStart, recoveryEnd, fieldText(inputImageName), fieldText(outputImageName) });
  close();
}

// Leaves without emitting the signal, so no calculation is requested.
void fPerfusionEstimator::CancelButtonPressed()
{
  close();
}
