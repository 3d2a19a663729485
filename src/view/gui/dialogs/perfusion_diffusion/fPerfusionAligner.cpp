/*
 * Builds the perfusion alignment form and sends its settings out as one
 * PerfusionAlignmentParameters. The constructor creates the fields with default numbers and
 * connects the buttons, and the browse buttons fill in the paths. Confirm works in two passes: it
 * asks for empty fields, then parses the numbers one after another and stops at the first that
 * fails. Only a fully parsed form is emitted, after which the dialog closes.
 */
#include "fPerfusionAligner.h"

#include "ApplicationDialogForm.h"
#include "MessageBoxes.h"
#include "TevraGlobals.h"

#include <QCoreApplication>
#include <QIntValidator>

namespace
{
// Makes a line edit for whole numbers from 0 to the given maximum, with a preset text. Used for
// every numeric field of the form, including the two time-resolutions.
QLineEdit* newIntegerField(QWidget* parent, const char* objectName, const QString& text, int maximum)
{
  QLineEdit* field = newFormLineEdit(parent, objectName);
  // The field is the validator's parent and deletes it along with itself. The validator limits
  // typing but still lets the field be emptied, and it reads numbers by its own locale, so Confirm
  // has to check and parse the text again.
  field->setValidator(new QIntValidator(0, maximum, field));
  // setText bypasses the validator, so a preset has to lie within the range by itself.
  field->setText(text);
  return field;
}
} // namespace

void ui_fPerfusionAligner::setupUi(QDialog* dialog)
{
  // The default name is set only when the dialog has none yet.
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fPerfusionAlignmentDialog"));
  }
  dialog->resize(560, 380);
  gridLayout = new QGridLayout(dialog);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));

  inputGroup = new QGroupBox(QStringLiteral("Input Data"), dialog);
  inputGridLayout = new QGridLayout(inputGroup);
  inputGridLayout->setObjectName(QStringLiteral("inputGridLayout"));
  inputImageLabel = newFormLabel(inputGroup, QString());
  inputImageName = newFormLineEdit(inputGroup, "inputImageName");
  inputImageButton = newFormButton(inputGroup, "inputImageButton", QStringLiteral("..."));
  inputImageButton->setToolTip(QStringLiteral("Browse and select file"));
  inputMaskLabel = newFormLabel(inputGroup, QString());
  inputMaskName = newFormLineEdit(inputGroup, "inputMaskName");
  inputMaskName->setText(QStringLiteral("Select Mask File"));
  inputMaskButton = newFormButton(inputGroup, "inputImageButton", QStringLiteral("..."));
  inputMaskButton->setToolTip(QStringLiteral("Browse and select Mask file"));
  beforePointsLabel = newFormLabel(inputGroup, QString());
  inputBeforePointsName = newIntegerField(inputGroup, "inputBeforePointsName", QStringLiteral("5"), 100);
  afterPointsLabel = newFormLabel(inputGroup, QString());
  inputAfterPointsName = newIntegerField(inputGroup, "inputAfterPointsName", QStringLiteral("15"), 100);
  echoTimeLabel = newFormLabel(inputGroup, QString());
  inputEchoTimeName = newIntegerField(inputGroup, "inputEchoTimeName", QStringLiteral("2"), 100);
  intensityDropLabel = newFormLabel(inputGroup, QStringLiteral("Intensity drop in mean curve inside ROI"));
  // The two intensity fields need much wider ranges than the point counts and times, which stop at
  // 100: up to 10000 for the drop and 20000 for the maximum before it.
  inputIntensityDropName = newIntegerField(inputGroup, "inputEchoTimeName", QStringLiteral("100"), 10000);
  maximumIntensityLabel =
    newFormLabel(inputGroup, QStringLiteral("Maximum intensity before drop in mean curve inside ROI"));
  inputMaximumIntensityName = newIntegerField(inputGroup, "inputEchoTimeName", QStringLiteral("300"), 20000);
  // The position in this table is the grid row, from the image in row 0 to the maximum intensity
  // in row 6.
  const std::pair<QLabel*, QLineEdit*> rows[] = { { inputImageLabel, inputImageName },
                                                  { inputMaskLabel, inputMaskName },
                                                  { beforePointsLabel, inputBeforePointsName },
                                                  { afterPointsLabel, inputAfterPointsName },
                                                  { echoTimeLabel, inputEchoTimeName },
                                                  { intensityDropLabel, inputIntensityDropName },
                                                  { maximumIntensityLabel, inputMaximumIntensityName } };
  // The bound is the length of the table above. A new pair needs a higher bound, or its widgets
  // are created but never placed in the grid.
  for (int row = 0; row < 7; ++row)
  {
    inputGridLayout->addWidget(rows[row].first, row, 0);
    inputGridLayout->addWidget(rows[row].second, row, 1);
  }
  // Only the two file rows have a browse button, so these are placed by hand in the third column;
  // their row numbers must follow the table if its order changes.
  inputGridLayout->addWidget(inputImageButton, 0, 2);
  inputGridLayout->addWidget(inputMaskButton, 1, 2);

  outputGroup = new QGroupBox(QStringLiteral("Output"), dialog);
  outputGridLayout = new QGridLayout(outputGroup);
  outputGridLayout->setObjectName(QStringLiteral("outputGridLayout"));
  outputEchoTimeLabel = newFormLabel(outputGroup, QStringLiteral("Desired Time-resolution (seconds)"));
  outputEchoTimeName = newIntegerField(outputGroup, "outputEchoTimeName", QStringLiteral("1"), 100);
  outputImageName = newFormLineEdit(outputGroup, "outputImageName");
  outputImageButton = newFormButton(outputGroup, "outputImageButton");
  busyNote = newBusyInterfaceNote(outputGroup);
  outputGridLayout->addWidget(outputEchoTimeLabel, 0, 0);
  outputGridLayout->addWidget(outputEchoTimeName, 0, 1);
  outputGridLayout->addWidget(outputImageName, 1, 0);
  outputGridLayout->addWidget(outputImageButton, 1, 1);
  outputGridLayout->addWidget(busyNote, 2, 0, 1, 2);

  confirm = newFormButton(dialog, "confirm", QString());
  Cancel = newFormButton(dialog, "Cancel", QString());
  // Needs both groups and both buttons to exist, so it follows their creation.
  stackGroupsAboveButtons(gridLayout, { inputGroup, outputGroup }, confirm, Cancel);
  retranslateUi(dialog);
}

// Leaves the labels for intensity drop, maximum intensity and desired time-resolution alone; they
// keep the text given in setupUi.
void ui_fPerfusionAligner::retranslateUi(QDialog* dialog)
{
  // The context is the dialog's default object name and not its class name. Translations are
  // looked up under this exact string, so renaming it would bring back the source texts.
  const auto tr = [](const char* text) { return QCoreApplication::translate("fPerfusionAlignmentDialog", text); };
  dialog->setWindowTitle(tr("Perfusion Alignment"));
  inputImageLabel->setText(tr("DSC-MRI Image"));
  beforePointsLabel->setText(tr("# of Points before drop"));
  afterPointsLabel->setText(tr("# of Points after drop"));
  echoTimeLabel->setText(tr("Time-resolution (seconds)"));
  confirm->setText(tr("Confirm"));
  Cancel->setText(tr("Cancel"));
}

fPerfusionAligner::fPerfusionAligner()
{
  // The buttons connected below exist only after this call.
  setupUi(this);
  applyApplicationDialogFrame(*this);
  // Signals and slots are matched by their text at run time, so a renamed slot breaks its button
  // without a compile error.
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(outputImageButton, SIGNAL(clicked()), this, SLOT(SelectOutputImage()));
  connect(inputImageButton, SIGNAL(clicked()), this, SLOT(SelectInputImage()));
  connect(inputMaskButton, SIGNAL(clicked()), this, SLOT(SelectMaskImage()));
}

fPerfusionAligner::~fPerfusionAligner() = default;

void fPerfusionAligner::CancelButtonPressed()
{
  close();
}

// Asks for empty fields in the order of the list below, then parses, emits and closes. The desired
// time-resolution is not in the list; if it is empty, the parsing step catches it.
void fPerfusionAligner::ConfirmButtonPressed()
{
  // Empty fields are asked for first; the mask is optional (its text goes on
  // as it is).
  if (!allFieldsGiven(
        { { inputImageName, "Please specify the DSC-MRI Image." },
          { inputBeforePointsName, "Please specify the number of points to pick before the drop." },
          { inputAfterPointsName, "Please specify the number of points to pick after the drop." },
          { inputEchoTimeName, "Please specify the echo time." },
          { inputMaximumIntensityName, "Please specify the maximum intensity before the drop in the mean curve." },
          { inputIntensityDropName, "Please specify the intensity drop in the mean curve." },
          { outputImageName, "Please specify the output folder." } },
        nullptr))
  {
    // The user has been told which field is empty; the dialog stays open for another try.
    return;
  }
  // Each number field must hold a number in the C locale; the box names the
  // first that does not, and nothing goes on.
  const auto label = [](const QLabel* fieldLabel) { return fieldLabel->text(); };
  // Each read runs only if the one before gave a value; otherwise it passes on nullopt without
  // touching its field. If the points after the drop fail, the four reads behind them are skipped
  // and the user sees one message instead of five.
  const auto before = wholeNumberInField(inputBeforePointsName, label(beforePointsLabel), nullptr);
  const auto after = before ? wholeNumberInField(inputAfterPointsName, label(afterPointsLabel), nullptr) : std::nullopt;
  // The two time-resolutions go through numberInField, the point counts and intensities through
  // wholeNumberInField.
  const auto echo = after ? numberInField(inputEchoTimeName, label(echoTimeLabel), nullptr) : std::nullopt;
  const auto drop = echo ? wholeNumberInField(inputIntensityDropName, label(intensityDropLabel), nullptr) : std::nullopt;
  const auto maximum =
    drop ? wholeNumberInField(inputMaximumIntensityName, label(maximumIntensityLabel), nullptr) : std::nullopt;
  const auto outputEcho =
    maximum ? numberInField(outputEchoTimeName, label(outputEchoTimeLabel), nullptr) : std::nullopt;
  // Testing the last link is enough: it can hold a value only if all five before it do. The
  // dereferences in the emit below rely on this, so a new field has to join the chain and not
  // stand beside it.
  if (!outputEcho)
  {
    return;
  }
  // Filled by position, in another order than the form: both time-resolutions first, then points
  // before and after, drop and maximum, then the paths. Neighbouring values are plain numbers, so
  // a swap could compile unnoticed.
  emit RunPerfusionAlignmentCalculation(PerfusionAlignmentParameters{ *echo, *outputEcho, *before, *after, *drop,
                                                                      *maximum, fieldText(inputImageName),
                                                                      fieldText(inputMaskName),
                                                                      fieldText(outputImageName) });
  // Reached only after the request went out; every failed check above returns with the form still
  // open.
  close();
}

void fPerfusionAligner::SelectOutputImage()
{
  // Picks a folder, not a file, although the field is named after an image. The member remembers
  // the location for this button alone.
  pickFolderRemembered(this, m_outputFolderPath, outputImageName);
}

void fPerfusionAligner::SelectInputImage()
{
  pickFileRemembered(this, m_inputImagePath, imageFileFilter, inputImageName);
}

void fPerfusionAligner::SelectMaskImage()
{
  // Uses the same file filter as the image picker but its own remembered path, so the two can
  // start in different folders.
  pickFileRemembered(this, m_maskPath, imageFileFilter, inputMaskName);
}
