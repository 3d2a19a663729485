/*
 * Builds the WhiteStripe dialog, keeps its options consistent and sends them off as one parameter
 * set. Setup creates the fields with defaults and validators, and the constructor then picks the
 * initial mode and connects the slots. The two mode slots rewrite the slice fields, while the
 * modality box is mirrored in m_T1Image. Confirm parses the texts one after another and emits
 * RunWhiteStripe only when all of them are numbers. Callers can preset the output name and the
 * modality before showing the dialog.
 */
#include "fWhiteStripeObj.h"

#include "ApplicationDialogForm.h"
#include "Paths.h"
#include "Pickers.h"
#include "TevraGlobals.h"

#include <QCoreApplication>
#include <QDoubleValidator>
#include <QGroupBox>
#include <QIntValidator>

namespace
{
// Used for the initial output name, for an output field left empty at Confirm and as the save
// picker's suggestion, so all three offer the same file name.
const QString defaultOutputName = QStringLiteral("whiteStripe_output.nii.gz");

// The line edit does not take ownership of its validator, so callers create the validator with the
// options group as its parent, which deletes it along with the fields.
QLineEdit* newParameterField(QWidget* group, const char* name, const QString& text, const QString& toolTip,
                             QValidator* validator)
{
  QLineEdit* field = newFormLineEdit(group, name);
  field->setText(text);
  field->setToolTip(toolTip);
  field->setValidator(validator);
  return field;
}

QDoubleValidator* decimals(QObject* owner, double maximum, int places)
{
  // The lower bound is fixed at 0, and places limits the digits after the point. With a maximum of
  // 4.99 and 2 places, "0.05" is accepted and "0.055" cannot be typed.
  auto* validator = new QDoubleValidator(0, maximum, places, owner);
  // Numbers are written with a decimal point whatever the desktop's locale.
  validator->setLocale(QLocale::c());
  // The validator's default also accepts scientific notation, which would let "1e0" through.
  validator->setNotation(QDoubleValidator::StandardNotation);
  return validator;
}
} // namespace

void ui_fWhiteStripe::setupUi(QDialog* dialog)
{
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fWhiteStripeObj"));
  }
  dialog->resize(420, 420);
  auto* layout = new QGridLayout(dialog);
  auto* options = new QGroupBox(QStringLiteral("Options"), dialog);
  auto* grid = new QGridLayout(options);

  m_modalityLabel = new QLabel(options);
  m_modalityLabel->setObjectName(QStringLiteral("Image Modality"));
  modalityComboBox = new QComboBox(options);
  modalityComboBox->setObjectName(QStringLiteral("modalityComboBox"));
  // Item order carries meaning: T1ComboBoxInvoked treats index 0 as T1 and any other index as not
  // T1, so a new or moved entry needs that slot changed as well.
  modalityComboBox->addItems({ QStringLiteral("T1 Image"), QStringLiteral("T2 Image") });
  modalityComboBox->setToolTip(QStringLiteral("Set the type of image being processed"));

  twsWidth =
    newParameterField(options, "twsWidth", "0.05", "WhiteStripe Radius (0.00 to 4.99)", decimals(options, 4.99, 2));
  tissuesMax =
    newParameterField(options, "tissuesMax", "5", "Max Tissues (5 or 10 or 20)", new QIntValidator(5, 20, options));
  smoothMax = newParameterField(options, "smoothMax", "10.0", "Max smoothing (0.0 to 50.0)", decimals(options, 50, 1));
  smoothDelta =
    newParameterField(options, "smoothDelta", "0.5", "Smoothing Delta (0.0 to 10.0)", decimals(options, 10, 1));
  // A validator filters typing but lets unfinished values stand: "3" has to be allowed on the way
  // to "300". A number below the range can therefore still be in the field when Confirm is
  // pressed.
  histSize = newParameterField(options, "histSize", "2000", "Histogram Bins (100 to 3000)",
                               new QIntValidator(100, 3000, options));
  skullStrippedRadioButton =
    newFormRadioButton(options, "skullStrippedRadioButton", QStringLiteral("Skull Stripped Image"));
  axialSlicingRadioButton =
    newFormRadioButton(options, "axialSlicingRadioButton", QStringLiteral("Enable Axial Slicing"));
  axialSlicingRadioButton->setToolTip(QStringLiteral("Required to ensure WhiteStripe doesn't pick up too much bone"));
  // The default "-1" lies outside the validator's 50 to 100. That works because setText is not
  // held to the validator, which only limits what the user types.
  sliceStartZ =
    newParameterField(options, "sliceStartZ", "-1", "Start Z-slice for cropping", new QIntValidator(50, 100, options));
  // The two slice ranges meet at 100, so with both fields within their ranges the start cannot lie
  // beyond the stop.
  sliceStopZ = newParameterField(options, "sliceStopZ", "-1", QString(), new QIntValidator(100, 150, options));
  setWidgetsEnabled({ sliceStartZ, sliceStopZ }, false);

  grid->addWidget(m_modalityLabel, 1, 0);
  grid->addWidget(modalityComboBox, 1, 1);
  // The table copies the field pointers, so it has to come after the fields are created. Its order
  // sets the order of the rows on the form.
  const std::pair<const char*, QLineEdit*> parameters[] = { { "Wstripe_Radius", twsWidth },
                                                            { "Wstripe_tissuesMax", tissuesMax },
                                                            { "Wstripe_smoothMax", smoothMax },
                                                            { "Wstripe_smoothDelta", smoothDelta },
                                                            { "Wstripe_histSize", histSize } };
  // The modality sits in row 1, so the five parameters take rows 2 to 6, the two radio buttons
  // share row 7 and the slice fields take rows 8 and 9. Row 0 stays empty and takes up no height.
  int row = 2;
  for (const auto& parameter : parameters)
  {
    auto* label = new QLabel(options);
    label->setObjectName(QString::fromLatin1(parameter.first));
    m_parameterLabels.push_back(label);
    grid->addWidget(label, row, 0);
    // The row advances only here, after the label has been placed, so that label and field land
    // side by side.
    grid->addWidget(parameter.second, row++, 1);
  }
  grid->addWidget(skullStrippedRadioButton, row, 0);
  grid->addWidget(axialSlicingRadioButton, row++, 1);
  for (const auto& slice :
       { std::make_pair("Wstripe_sliceStartZ", sliceStartZ), std::make_pair("Wstripe_sliceStopZ", sliceStopZ) })
  {
    auto* label = new QLabel(options);
    label->setObjectName(QString::fromLatin1(slice.first));
    m_parameterLabels.push_back(label);
    grid->addWidget(label, row, 0);
    grid->addWidget(slice.second, row++, 1);
  }

  auto* output = new QGroupBox(QStringLiteral("Output"), dialog);
  auto* outputGrid = new QGridLayout(output);
  outputImageName = newFormLineEdit(output, "outputImageName");
  outputImageButton = newFormButton(output, "outputImageButton");
  outputGrid->addWidget(new QLabel(output), 0, 0);
  outputGrid->addWidget(outputImageName, 0, 1);
  outputGrid->addWidget(outputImageButton, 0, 2);

  confirm = newFormButton(dialog, "confirm", QString());
  Cancel = newFormButton(dialog, "Cancel", QString());
  stackGroupsAboveButtons(layout, { options, output }, confirm, Cancel);
  confirm->setText(QCoreApplication::translate("fWhiteStripeObj", "Confirm"));
  Cancel->setText(QCoreApplication::translate("fWhiteStripeObj", "Cancel"));
  // Must come after both loops, because retranslateUi takes its texts from the labels they
  // collected in m_parameterLabels.
  retranslateUi(dialog);
}

void ui_fWhiteStripe::retranslateUi(QDialog* dialog)
{
  dialog->setWindowTitle(QCoreApplication::translate("fWhiteStripeObj", "WhiteStripe Normalization"));
  // The parameter labels read as their identifiers.
  for (QLabel* label : m_parameterLabels)
  {
    label->setText(label->objectName());
  }
}

fWhiteStripeObj::fWhiteStripeObj()
{
  setupUi(this);
  removeContextHelpButton(*this);
  // The mode is set before the slots are connected, so neither mode slot runs here. The slice
  // fields already hold "-1" and are disabled by setupUi, which matches this choice.
  skullStrippedRadioButton->setChecked(true);
  axialSlicingRadioButton->setChecked(false);
  outputImageName->setText(m_startPath + QStringLiteral("/") + defaultOutputName);
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(outputImageButton, SIGNAL(clicked()), this, SLOT(SelectOutputImage()));
  connect(modalityComboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(T1ComboBoxInvoked(int)));
  connect(skullStrippedRadioButton, SIGNAL(toggled(bool)), this, SLOT(SetSkullStrippedImage()));
  connect(axialSlicingRadioButton, SIGNAL(toggled(bool)), this, SLOT(SetAxialSlicingNeeded()));
}

fWhiteStripeObj::~fWhiteStripeObj() = default;

void fWhiteStripeObj::SetOutputFile(const QString& file)
{
  outputImageName->setText(file);
}

void fWhiteStripeObj::SetModalityIndex(int index)
{
  // A change of index emits currentIndexChanged, and that is what updates m_T1Image. Setting the
  // index that is already current emits nothing and leaves the flag as it was.
  modalityComboBox->setCurrentIndex(index);
}

void fWhiteStripeObj::CancelButtonPressed()
{
  close();
}

// Each field must hold a number in the C locale (the box names the first
// that does not, and nothing goes on); whether the values can be used is the
// WhiteStripe run's to judge.
void fWhiteStripeObj::ConfirmButtonPressed()
{
  // An empty output name is not refused; it is replaced by the default name, and the field shows
  // what will be used.
  if (outputImageName->text().isEmpty())
  {
    outputImageName->setText(m_startPath + defaultOutputName);
  }
  const auto width = numberInField(twsWidth, QStringLiteral("Wstripe_Radius"), this);
  // Each field is read only if the one before it gave a number, so at most one message appears. If
  // smoothMax holds no number, smoothing is empty, and delta, bins, start and stop become empty
  // without being read. The tests ask whether a value is present, not whether it is nonzero, so a
  // width of 0 or a slice of -1 goes on.
  const auto tissues = width ? wholeNumberInField(tissuesMax, QStringLiteral("Wstripe_tissuesMax"), this) : std::nullopt;
  const auto smoothing = tissues ? numberInField(smoothMax, QStringLiteral("Wstripe_smoothMax"), this) : std::nullopt;
  const auto delta = smoothing ? numberInField(smoothDelta, QStringLiteral("Wstripe_smoothDelta"), this) : std::nullopt;
  const auto bins = delta ? wholeNumberInField(histSize, QStringLiteral("Wstripe_histSize"), this) : std::nullopt;
  const auto start = bins ? wholeNumberInField(sliceStartZ, QStringLiteral("Wstripe_sliceStartZ"), this) : std::nullopt;
  const auto stop = start ? wholeNumberInField(sliceStopZ, QStringLiteral("Wstripe_sliceStopZ"), this) : std::nullopt;
  // Checking the last value is enough, since an earlier failure empties every value after it. The
  // dialog stays open for the correction.
  if (!stop)
  {
    return;
  }
  // The values are passed by position, and the order differs from the form: the two slice numbers
  // come straight after the width, ahead of tissues, smoothing, delta and bins.
  emit RunWhiteStripe(WhiteStripeParameters{ *width, *start, *stop, *tissues, *smoothing, *delta, *bins, m_T1Image,
                                              fieldText(outputImageName) });
  close();
}

void fWhiteStripeObj::SelectOutputImage()
{
  const QString file = chooseSaveFile(this, m_startPath, m_startPath + defaultOutputName, imageFileFilter);
  if (!file.isEmpty())
  {
    outputImageName->setText(file);
    // Keeps only the folder of the chosen file, because the suggestion above is formed by
    // appending the default name to m_startPath.
    m_startPath = QString::fromStdString(orvel::getFilenamePath(file.toStdString(), false));
  }
}

void fWhiteStripeObj::T1ComboBoxInvoked(int)
{
  m_T1Image = modalityComboBox->currentIndex() == 0;
}

void fWhiteStripeObj::SetSkullStrippedImage()
{
  axialSlicingRadioButton->setChecked(false);
  setWidgetsEnabled({ sliceStartZ, sliceStopZ }, false);
  // Confirm reads the slice fields even while they are disabled, so they need a number in them;
  // blank text would stop the run with a message.
  sliceStartZ->setText(QStringLiteral("-1"));
  sliceStopZ->setText(QStringLiteral("-1"));
}

void fWhiteStripeObj::SetAxialSlicingNeeded()
{
  skullStrippedRadioButton->setChecked(false);
  setWidgetsEnabled({ sliceStartZ, sliceStopZ }, true);
  // Both starting values fall inside their validators, 80 within 50 to 100 and 120 within 100 to
  // 150, so the user can edit from a valid state.
  sliceStartZ->setText(QStringLiteral("80"));
  sliceStopZ->setText(QStringLiteral("120"));
}
