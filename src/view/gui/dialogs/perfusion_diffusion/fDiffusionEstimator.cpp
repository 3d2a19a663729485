/*
 * Builds the diffusion derivatives form and turns its fields into one calculation request. The
 * constructor lays out the widgets, connects the buttons and ticks the map choices; the browse
 * buttons then fill the path fields, each picker with its own remembered location. Confirm checks
 * the fields in form order, stops at the first problem and otherwise emits the whole form as a
 * DiffusionMeasuresParameters before closing. Nothing is computed here: the work belongs to
 * whatever is connected to the signal.
 */
#include "fDiffusionEstimator.h"

#include "ApplicationDialogForm.h"
#include "FileSystem.h"
#include "MessageBoxes.h"
#include "TevraGlobals.h"

#include <QCoreApplication>
#include <tuple>

// Creates the widgets group by group and places them in the grids. Several labels and check boxes
// start with an empty text because retranslateUi fills them at the end.
void ui_fDiffusionEstimator::setupUi(QDialog* dialog)
{
  // A name given before setup is kept; the default is set only on an unnamed dialog.
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fDiffusionEstimator"));
  }
  dialog->resize(560, 400);
  gridLayout = new QGridLayout(dialog);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));

  inputGroup = new QGroupBox(QStringLiteral("Input Data"), dialog);
  inputGridLayout = new QGridLayout(inputGroup);
  inputGridLayout->setObjectName(QStringLiteral("inputGridLayout"));
  inputImageLabel = newFormLabel(inputGroup, QString());
  inputImageName = newFormLineEdit(inputGroup, "inputImageName");
  inputImageButton = newFormButton(inputGroup, "inputImageButton");
  inputMaskLabel = newFormLabel(inputGroup, QString());
  inputMaskName = newFormLineEdit(inputGroup, "inputMaskName");
  inputMaskButton = newFormButton(inputGroup, "inputMaskButton");
  inputBvalLabel = newFormLabel(inputGroup, QString());
  inputBvalName = newFormLineEdit(inputGroup, "inputBvalName");
  inputBvalButton = newFormButton(inputGroup, "inputBvalButton");
  inputBvecLabel = newFormLabel(inputGroup, QString());
  inputBvecName = newFormLineEdit(inputGroup, "inputBvecName");
  inputBvecButton = newFormButton(inputGroup, "inputBvecButton");
  registrationCheckBox =
    newFormCheckBox(inputGroup, "registrationCheckBox", QStringLiteral("Register output to a fixed image"));
  fixedImageName = newFormLineEdit(inputGroup, "inputBvecName");
  inputRegistrationFile = newFormButton(inputGroup, "inputRegistrationFile");
  faCheckBox = newFormCheckBox(inputGroup, "faCheckBox", QString());
  rdCheckBox = newFormCheckBox(inputGroup, "rdCheckBox", QString());
  adCheckBox = newFormCheckBox(inputGroup, "adCheckBox", QString());
  adcCheckBox = newFormCheckBox(inputGroup, "adcCheckBox", QString());
  b0CheckBox = newFormCheckBox(inputGroup, "b0CheckBox", QStringLiteral("Extract averaged B0 image"));
  // The first column is typed as QWidget so that the registration check box can stand where the
  // other rows have a label.
  const std::tuple<QWidget*, QLineEdit*, QPushButton*> rows[] = { { inputImageLabel, inputImageName, inputImageButton },
                                                                  { inputMaskLabel, inputMaskName, inputMaskButton },
                                                                  { inputBvalLabel, inputBvalName, inputBvalButton },
                                                                  { inputBvecLabel, inputBvecName, inputBvecButton },
                                                                  { registrationCheckBox, fixedImageName,
                                                                    inputRegistrationFile } };
  // One counter runs through the whole input grid: the file rows take 0 to 4, the map check boxes
  // 5 to 9 and the trace note row 10. A new entry in either list moves everything below it down by
  // itself.
  int row = 0;
  for (const auto& fileRow : rows)
  {
    inputGridLayout->addWidget(std::get<0>(fileRow), row, 0);
    inputGridLayout->addWidget(std::get<1>(fileRow), row, 1);
    // The increment belongs in the last of the three calls, so that label, field and button share
    // one row.
    inputGridLayout->addWidget(std::get<2>(fileRow), row++, 2);
  }
  for (QCheckBox* map : { faCheckBox, rdCheckBox, adCheckBox, adcCheckBox, b0CheckBox })
  {
    inputGridLayout->addWidget(map, row++, 0);
  }
  traceNote = newFormLabel(inputGroup, QString(), Qt::AlignLeft | Qt::AlignVCenter);
  traceNote->setObjectName(QStringLiteral("traceNote"));
  // Spans one row and three columns, so the long note does not widen the label column.
  inputGridLayout->addWidget(traceNote, row++, 0, 1, 3);

  outputGroup = new QGroupBox(QStringLiteral("Output"), dialog);
  outputGridLayout = new QGridLayout(outputGroup);
  outputGridLayout->setObjectName(QStringLiteral("outputGridLayout"));
  outputImageName = newFormLineEdit(outputGroup, "outputImageName");
  outputImageButton = newFormButton(outputGroup, "outputImageButton");
  busyNote = newBusyInterfaceNote(outputGroup);
  outputGridLayout->addWidget(outputImageName, 0, 0);
  outputGridLayout->addWidget(outputImageButton, 0, 1);
  outputGridLayout->addWidget(busyNote, 1, 0, 1, 2);

  confirm = newFormButton(dialog, "confirm", QString());
  Cancel = newFormButton(dialog, "Cancel", QString());
  // Takes finished groups and buttons, so it has to come after all of them are created.
  stackGroupsAboveButtons(gridLayout, { inputGroup, outputGroup }, confirm, Cancel);
  // Must stay last: it writes to the widgets through their pointers, which are null until created
  // above.
  retranslateUi(dialog);
}

void ui_fDiffusionEstimator::retranslateUi(QDialog* dialog)
{
  // Binds the translation context once. Catalogue entries are looked up by this name together with
  // the source text, so changing either loses the translation.
  const auto tr = [](const char* text) { return QCoreApplication::translate("fDiffusionEstimator", text); };
  dialog->setWindowTitle(tr("Diffusion Derivatives"));
  inputImageLabel->setText(tr("DWI Image:"));
  inputMaskLabel->setText(tr("Mask:"));
  inputBvalLabel->setText(tr("Bval File:"));
  inputBvecLabel->setText(tr("Bvec File:"));
  faCheckBox->setText(tr("Fractional Anisotropy"));
  rdCheckBox->setText(tr("Radial Diffusivity"));
  adCheckBox->setText(tr("Axial Diffusivity"));
  adcCheckBox->setText(tr("Apparent Diffusion Coefficient"));
  // The map keeps the values the stored predictor models were trained on.
  // Lines of their own: a wrapped label gets no more height than one line in
  // the form's grid.
  const QString trace = tr("The Apparent Diffusion Coefficient map holds the tensor's trace (l1 + l2 + l3):\n"
                           "three times the mean diffusivity that most tools and scanners report as ADC.\n"
                           "Divide it by 3 to compare with them.");
  // The same text serves as tooltip and as visible note, so the two cannot drift apart. As an
  // example, eigenvalues of 1.7, 0.4 and 0.3 give a map value of 2.4, where a mean diffusivity map
  // would show 0.8.
  adcCheckBox->setToolTip(trace);
  traceNote->setText(trace);
  b0CheckBox->setText(tr("Extract averaged b0 image"));
  confirm->setText(tr("Confirm"));
  Cancel->setText(tr("Cancel"));
}

fDiffusionEstimator::fDiffusionEstimator()
{
  // Has to run before the connections, which need existing buttons as senders.
  setupUi(this);
  applyApplicationDialogFrame(*this);
  // These connections are matched by name at run time. Renaming a slot without changing its string
  // still compiles, but the button then does nothing except log a warning.
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(inputImageButton, SIGNAL(clicked()), this, SLOT(OpenInputImage()));
  connect(inputMaskButton, SIGNAL(clicked()), this, SLOT(OpenInputMaskImage()));
  connect(inputBvalButton, SIGNAL(clicked()), this, SLOT(OpenInputBValImage()));
  connect(inputBvecButton, SIGNAL(clicked()), this, SLOT(OpenInputBVecImage()));
  connect(inputRegistrationFile, SIGNAL(clicked()), this, SLOT(OpenInputRegistrationImage()));
  connect(outputImageButton, SIGNAL(clicked()), this, SLOT(SelectOutputImage()));
  // All five maps start selected, so a user who changes nothing asks for every one of them.
  for (QCheckBox* map : { faCheckBox, rdCheckBox, adCheckBox, adcCheckBox, b0CheckBox })
  {
    map->setChecked(true);
  }
}

fDiffusionEstimator::~fDiffusionEstimator() = default;

void fDiffusionEstimator::CancelButtonPressed()
{
  close();
}

// Validates, emits and closes, in that order. Every early return leaves the dialog open with its
// entries intact, so the user can correct one field and confirm again.
void fDiffusionEstimator::ConfirmButtonPressed()
{
  // A field counts as missing when it is empty or when its text names no file on disk. The
  // emptiness test comes first, so isFile is not asked about an empty path.
  const auto missingFile = [](const QLineEdit* field)
  { return field->text().isEmpty() || !orvel::isFile(fieldText(field)); };
  // Stays null while no check has failed; the else-if chain keeps just the first problem, so the
  // user sees one message at a time.
  const char* problem = nullptr;
  if (missingFile(inputImageName))
  {
    problem = "Please specify the input image.";
  }
  else if (missingFile(inputMaskName))
  {
    problem = "Please specify the mask image.";
  }
  else if (missingFile(inputBvalName))
  {
    problem = "Please specify the BVal file.";
  }
  else if (missingFile(inputBvecName))
  {
    problem = "Please specify the BVec file.";
  }
  else if (registrationCheckBox->isChecked() && missingFile(fixedImageName))
  {
    // Applies only while registration is ticked. Otherwise the fixed image text is not checked,
    // although it still travels in the request beside the false flag.
    problem = "In order to register output, please specify a fixed image.";
  }
  else if (outputImageName->text().isEmpty())
  {
    // Only emptiness is tested here; whether the folder exists is not looked at.
    problem = "Please specify the output directory.";
  }
  if (problem != nullptr)
  {
    showModalMessage(problem, this, "Error");
    return;
  }
  // The registration box does not count as a choice, since it only says what happens to the maps
  // that are computed.
  if (!faCheckBox->isChecked() && !rdCheckBox->isChecked() && !adCheckBox->isChecked() && !adcCheckBox->isChecked() &&
      !b0CheckBox->isChecked())
  {
    showModalMessage("Please select at least one of the given options: Axial diffusivity, fractional anisotropy, "
                     "radial diffusivity, apparent diffusion coefficient, extract b0",
                     nullptr, "Error");
    return;
  }
  // The values are matched by position, and the flags run axial, fractional, radial, apparent, b0,
  // unlike the form's order. They are all bool, so swapping two would compile and silently request
  // the wrong map.
  emit RunDiffusionMeasuresCalculation(DiffusionMeasuresParameters{
    fieldText(inputImageName), fieldText(inputMaskName), fieldText(inputBvalName), fieldText(inputBvecName),
    adCheckBox->isChecked(), faCheckBox->isChecked(), rdCheckBox->isChecked(), adcCheckBox->isChecked(),
    b0CheckBox->isChecked(), fieldText(outputImageName), registrationCheckBox->isChecked(), fieldText(fixedImageName) });
  close();
}

void fDiffusionEstimator::OpenInputImage()
{
  // The path member is the picker's memory, kept apart from the other pickers so that browsing for
  // a mask does not move the start location for images.
  pickFileRemembered(this, m_imagePath, imageFileFilter, inputImageName);
}

void fDiffusionEstimator::OpenInputMaskImage()
{
  pickFileRemembered(this, m_maskPath, imageFileFilter, inputMaskName);
}

void fDiffusionEstimator::OpenInputBValImage()
{
  // The pattern narrows what the picker offers; Confirm checks that the file exists, not its
  // extension.
  pickFileRemembered(this, m_bValPath, QStringLiteral("*.bval"), inputBvalName);
}

void fDiffusionEstimator::OpenInputBVecImage()
{
  pickFileRemembered(this, m_bVecPath, QStringLiteral("*.bvec"), inputBvecName);
}

void fDiffusionEstimator::OpenInputRegistrationImage()
{
  // Offers compressed NIfTI files only, while the image and mask pickers share imageFileFilter.
  pickFileRemembered(this, m_fixedImagePath, QStringLiteral("*.nii.gz"), fixedImageName);
}

void fDiffusionEstimator::SelectOutputImage()
{
  pickFolderRemembered(this, m_outputFolderPath, outputImageName);
}
