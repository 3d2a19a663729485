/*
 * Collects what a registration needs, one fixed image and up to five moving images with an output
 * and a matrix file each, and hands it on as one RegistrationParameters in RegistrationSignal.
 * setupUi builds all rows at once and the constructor hides those after the first. File names live
 * in the line edits and are read at Confirm. Metric, radii and iterations are mirrored in members
 * by slots that follow the widgets, so code that changes a setting sets the widget. A moving image
 * is chosen after the fixed one, because the suggested names join both.
 */
#include "fRegistrationDialog.h"

#include "ApplicationDialogForm.h"
#include "FileSystem.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "Pickers.h"
#include "TevraGlobals.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>

namespace
{
// The metrics in the order of the metric box's entries.
constexpr RegistrationParameters::Metric kMetricsInBoxOrder[] = { RegistrationParameters::Metric::NMI,
                                                                  RegistrationParameters::Metric::MI,
                                                                  RegistrationParameters::Metric::NCC,
                                                                  RegistrationParameters::Metric::SSD };
// Indexed by row in retranslateUi, so there must be at least RowCount words here.
const char* const ordinals[] = { "First", "Second", "Third", "Fourth", "Fifth" };

// Three whole numbers from 0 to 100 joined by "x", such as 5x5x5.
QValidator* newRadiiValidator(QObject* owner)
{
  // The validator tests the whole text, so the pattern needs no end anchor. It limits typing only:
  // setText passes it by, and a half-typed "5x" can stay in the field, which is why ReadOptions
  // checks the text again. The owner deletes the validator.
  return new QRegularExpressionValidator(
    QRegularExpression(QStringLiteral("^([0-9]|[1-9][0-9]|100)x([0-9]|[1-9][0-9]|100)x([0-9]|[1-9][0-9]|100)")), owner);
}

// The file's folder without a trailing separator ("/" for a file at the root,
// empty for a bare name).
QString folderOf(const QString& file)
{
  const int slash = file.lastIndexOf('/');
  // The root needs its own case: for "/a.nii.gz" the slash is at 0 and left(0) would be empty, the
  // same as for a bare name. "/d/a.nii.gz" has its last slash at 2 and gives "/d".
  return slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : file.left(slash);
}

// The file name cut before its first dot: /e/f.x.nii.gz gives f.
std::string stemOf(const std::string& path)
{
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Without a dot, find gives npos and substr returns the whole name.
  return name.substr(0, name.find('.'));
}

std::vector<std::string> splitAtCommas(const std::string& text)
{
  std::vector<std::string> fields;
  std::stringstream stream(text);
  std::string field;
  // An empty field between two commas is kept, but nothing is added after a final comma: "a,,b"
  // gives three fields, "a,b," gives two and an empty text gives none.
  while (std::getline(stream, field, ','))
  {
    fields.push_back(field);
  }
  return fields;
}
} // namespace

void ui_fRegistrationDialog::setupUi(QDialog* dialog)
{
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fRegistrationDialog"));
  }
  dialog->resize(560, 640);
  auto* layout = new QGridLayout(dialog);
  // Makes a label and also records it in m_labels. The object name is optional; without one the
  // label keeps what newFormLabel gave it.
  const auto newLabel = [this](QWidget* parent, const QString& text, const char* name = nullptr)
  {
    QLabel* label = newFormLabel(parent, text);
    if (name != nullptr)
    {
      label->setObjectName(QString::fromLatin1(name));
    }
    m_labels.push_back(label);
    return label;
  };

  // The three mode buttons share this group box as parent, which makes them exclusive in Qt:
  // checking one unchecks the others.
  auto* modeGroup = new QGroupBox(QStringLiteral("Registration Mode:"), dialog);
  auto* modeRow = new QHBoxLayout(modeGroup);
  modeRow->addWidget(newLabel(modeGroup, QStringLiteral("Registration:"), "registrationMode"));
  affineRadioButton = newFormRadioButton(modeGroup, "affineRadioButton", QStringLiteral("Affine"));
  rigidRadioButton = newFormRadioButton(modeGroup, "rigidRadioButton", QStringLiteral("Rigid"));
  deformableRadioButton = newFormRadioButton(modeGroup, "deformableRadioButton", QStringLiteral("Deformable"));
  for (QRadioButton* mode : { affineRadioButton, rigidRadioButton, deformableRadioButton })
  {
    modeRow->addWidget(mode);
  }

  auto* optionsGroup = new QGroupBox(QStringLiteral("Options:"), dialog);
  auto* options = new QGridLayout(optionsGroup);
  metricComboBox = new QComboBox(optionsGroup);
  metricComboBox->setObjectName(QStringLiteral("metricComboBox"));
  // The order of the entries must match kMetricsInBoxOrder, because SelectedMetric and
  // populateFields translate between the two by index. NCC, for example, is entry 2 in both.
  metricComboBox->addItems(
    { QStringLiteral("NMI(Default)"), QStringLiteral("MI"), QStringLiteral("NCC"), QStringLiteral("SSD") });
  metricComboBox->setToolTip(QStringLiteral("Set the type Metric for image registration"));
  nccRadiusLabel = newLabel(optionsGroup, QStringLiteral("Enter radii:"), "nccRadiusLabel");
  nccRadius = newFormLineEdit(optionsGroup, "nccRadius");
  nccRadius->setText(QStringLiteral("5x5x5"));
  nccRadius->setValidator(newRadiiValidator(nccRadius));
  nccRadius->setToolTip(QStringLiteral("Patch Radius (Eg: 2x2x2)"));
  iterations = newFormLineEdit(optionsGroup, "iterations");
  iterations->setText(QStringLiteral("100x50x5"));
  iterations->setValidator(newRadiiValidator(iterations));
  iterations->setToolTip(QStringLiteral("Iterations per resolution: Low x Medium x High"));
  degreesOfFreedom = newFormLineEdit(optionsGroup, "degreesOfFreedom");
  degreesOfFreedom->setText(QStringLiteral("12"));
  degreesOfFreedom->setEnabled(false);
  degreesOfFreedom->setValidator(new QIntValidator(2, 12, degreesOfFreedom));
  degreesOfFreedom->setToolTip(QStringLiteral("Degrees of Freedom for Rigid Registration: 6-12"));
  fixedFileName = newFormLineEdit(optionsGroup, "Fixed File");
  fixedFileName->setToolTip(QStringLiteral("Fixed Image file. Eg: fixed.nii.gz"));
  fixedFileButton = newFormButton(optionsGroup, "fixedFileButton");
  // This is a check box in spite of its name, so it is independent of the mode radio buttons.
  matrixRadioButton = newFormCheckBox(optionsGroup, "matrixRadioButton", QString());
  options->addWidget(newLabel(optionsGroup, QStringLiteral("Metrics:"), "metric"), 0, 0);
  options->addWidget(metricComboBox, 0, 1);
  options->addWidget(nccRadiusLabel, 1, 0);
  options->addWidget(nccRadius, 1, 1);
  options->addWidget(newLabel(optionsGroup, QStringLiteral("Iterations:"), "iterationLabel"), 2, 0);
  options->addWidget(iterations, 2, 1);
  options->addWidget(newLabel(optionsGroup, QStringLiteral("Degrees of Freedom:"), "dofLabel"), 3, 0);
  options->addWidget(degreesOfFreedom, 3, 1);
  options->addWidget(newLabel(optionsGroup, QStringLiteral("Fixed Image:")), 4, 0);
  options->addWidget(fixedFileName, 4, 1);
  options->addWidget(fixedFileButton, 4, 2);
  options->addWidget(newLabel(optionsGroup, QStringLiteral("Generate Matrix")), 5, 0);
  options->addWidget(matrixRadioButton, 5, 1);

  auto* inputGroup = new QGroupBox(QStringLiteral("Input"), dialog);
  auto* input = new QGridLayout(inputGroup);
  addMoreButton = newFormButton(inputGroup, "addMoreButton", QStringLiteral("+"));
  input->addWidget(addMoreButton, 0, 2);
  // Unlike the other groups, this one is kept in a member, because SelectGenerateMatrix shows and
  // hides it as a whole.
  matrixGroup = new QGroupBox(QStringLiteral("Transformation Matrix:"), dialog);
  auto* matrix = new QGridLayout(matrixGroup);
  auto* outputGroup = new QGroupBox(QStringLiteral("Output"), dialog);
  auto* output = new QGridLayout(outputGroup);
  // One pass creates the moving, matrix and output widgets of a row under the same index, which is
  // what ties the three names together at Confirm. The input grid is shifted down by one, since
  // its row 0 holds the "+" button: the widgets of index 0 go to grid row 1.
  for (int row = 0; row < RowCount; ++row)
  {
    const QString number = QString::number(row + 1);
    movingLabels[row] = newLabel(inputGroup, row == 0 ? QStringLiteral("Moving Image 1: ")
                                                      : QStringLiteral("Moving Image %1:").arg(number));
    movingInputImages[row] = newFormLineEdit(inputGroup, "movingInputImage");
    movingInputFileButtons[row] = newFormButton(inputGroup, "movingInputFileButton");
    input->addWidget(movingLabels[row], row + 1, 0);
    input->addWidget(movingInputImages[row], row + 1, 1);
    input->addWidget(movingInputFileButtons[row], row + 1, 2);

    matrixLabels[row] = newLabel(matrixGroup, QStringLiteral("Matrix %1:").arg(number));
    // The Latin-1 copy of the name is a temporary that lives until the end of this statement, so
    // the pointer is good for this call and must not be stored.
    matrixFileNames[row] = newFormLineEdit(matrixGroup, ("matrixFileName" + number).toLatin1().constData());
    matrixButtons[row] = newFormButton(matrixGroup, ("matrixButtonName" + number).toLatin1().constData());
    matrix->addWidget(matrixLabels[row], row, 0);
    matrix->addWidget(matrixFileNames[row], row, 1);
    matrix->addWidget(matrixButtons[row], row, 2);

    outputLabels[row] = newLabel(outputGroup, QStringLiteral("Output Image %1:").arg(number));
    outputImageNames[row] = newFormLineEdit(outputGroup, ("outputImageName" + number).toLatin1().constData());
    outputImageButtons[row] = newFormButton(outputGroup, ("outputImageButton" + number).toLatin1().constData());
    output->addWidget(outputLabels[row], row, 0);
    output->addWidget(outputImageNames[row], row, 1);
    output->addWidget(outputImageButtons[row], row, 2);
  }

  auto* actionsGroup = new QGroupBox(QStringLiteral("Actions"), dialog);
  auto* actions = new QHBoxLayout(actionsGroup);
  confirm = newFormButton(actionsGroup, "confirm", QStringLiteral("Register"));
  Reset = newFormButton(actionsGroup, "Reset", QStringLiteral("Reset"));
  Cancel = newFormButton(actionsGroup, "Cancel", QStringLiteral("Cancel"));
  actions->addWidget(confirm);
  actions->addWidget(Reset);
  actions->addWidget(Cancel);

  // The groups are stacked in the order of the list, from grid row 0 for the mode to row 5 for the
  // actions.
  int order = 0;
  for (QGroupBox* group : { modeGroup, optionsGroup, inputGroup, matrixGroup, outputGroup, actionsGroup })
  {
    layout->addWidget(group, order++, 0, 1, 2);
  }
  // retranslateUi uses the buttons of all rows, so it can run only after the loop above has
  // created them.
  retranslateUi(dialog);
}

void ui_fRegistrationDialog::retranslateUi(QDialog* dialog)
{
  dialog->setWindowTitle(QCoreApplication::translate("fRegistrationDialog", "Registration"));
  for (int row = 0; row < RowCount; ++row)
  {
    const QString ordinal = QString::fromLatin1(ordinals[row]);
    movingInputFileButtons[row]->setToolTip(ordinal + QStringLiteral(" moving image."));
    matrixButtons[row]->setToolTip(ordinal + QStringLiteral(" transformation matrix."));
    outputImageButtons[row]->setToolTip(ordinal + QStringLiteral(" output image."));
  }
  matrixRadioButton->setToolTip(QStringLiteral("Generate transformation matix"));
}

fRegistrationDialog::fRegistrationDialog()
{
  setupUi(this);
  // Replaces the title "Registration" that retranslateUi has just set.
  setWindowTitle(QStringLiteral("Register"));
  removeContextHelpButton(*this);
  affineRadioButton->setChecked(true);
  matrixRadioButton->setChecked(true);
  confirm->setText(QStringLiteral("Register"));
  // Starts with the first row visible. The "+" button brings the others back one at a time through
  // addMoreImages.
  for (int row = 1; row < RowCount; ++row)
  {
    ShowRow(row, false);
  }

  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(Reset, SIGNAL(clicked()), this, SLOT(ResetButtonPressed()));
  connect(fixedFileButton, SIGNAL(clicked()), this, SLOT(SelectFixedFile()));
  // clicked() does not say which row it came from, so each row has its own slot. The position in
  // these arrays is the row, and each array needs RowCount entries for the loop below.
  const char* movingSlots[] = { SLOT(SelectMovingFile1()), SLOT(SelectMovingFile2()), SLOT(SelectMovingFile3()),
                                SLOT(SelectMovingFile4()), SLOT(SelectMovingFile5()) };
  const char* outputSlots[] = { SLOT(SelectMovingOutputFile1()), SLOT(SelectMovingOutputFile2()),
                                SLOT(SelectMovingOutputFile3()), SLOT(SelectMovingOutputFile4()),
                                SLOT(SelectMovingOutputFile5()) };
  const char* matrixSlots[] = { SLOT(SelectMatrixFile1()), SLOT(SelectMatrixFile2()), SLOT(SelectMatrixFile3()),
                                SLOT(SelectMatrixFile4()), SLOT(SelectMatrixFile5()) };
  for (int row = 0; row < RowCount; ++row)
  {
    connect(movingInputFileButtons[row], SIGNAL(clicked()), this, movingSlots[row]);
    connect(outputImageButtons[row], SIGNAL(clicked()), this, outputSlots[row]);
    connect(matrixButtons[row], SIGNAL(clicked()), this, matrixSlots[row]);
  }
  connect(affineRadioButton, SIGNAL(toggled(bool)), this, SLOT(SelectedAffineMode()));
  connect(rigidRadioButton, SIGNAL(toggled(bool)), this, SLOT(SelectedRigidMode()));
  connect(deformableRadioButton, SIGNAL(toggled(bool)), this, SLOT(SelectedDeformMode()));
  // This signal also fires when code changes the index, and both ResetButtonPressed and
  // populateFields count on that to bring m_metric up to date.
  connect(metricComboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(SelectedMetric(int)));
  connect(addMoreButton, SIGNAL(clicked()), this, SLOT(addMoreImages()));
  // clicked, unlike toggled, is not sent by setChecked, so the initial check above does not call
  // SelectGenerateMatrix.
  connect(matrixRadioButton, SIGNAL(clicked(bool)), this, SLOT(SelectGenerateMatrix(bool)));
  // These two connections are made after setupUi has written the default texts, so the slots hear
  // of later changes only. The starting values of m_radii and m_iterations do not come from here.
  connect(nccRadius, SIGNAL(textChanged(QString)), this, SLOT(setRadii(QString)));
  connect(iterations, SIGNAL(textChanged(QString)), this, SLOT(getIterations(QString)));
}

fRegistrationDialog::~fRegistrationDialog() = default;

// Closes without emitting RegistrationSignal. The entries are not cleared here; that is the work
// of ResetButtonPressed.
void fRegistrationDialog::CancelButtonPressed()
{
  close();
}

void fRegistrationDialog::ConfirmButtonPressed()
{
  // A row in use needs all three names, so that each output and matrix belongs
  // to the moving image of its own row.
  RegistrationParameters parameters;
  // A half-filled row is only noted in the loop. The missing fixed image is reported first, and
  // the flag is looked at after that.
  bool incompleteRow = false;
  for (int row = 0; row < RowCount; ++row)
  {
    RegistrationParameters::MovingImage moving{ fieldText(movingInputImages[row]), fieldText(outputImageNames[row]),
                                                fieldText(matrixFileNames[row]) };
    // A row with no name at all counts as unused, wherever it stands: with rows 1 and 3 filled and
    // row 2 empty, two moving images are passed on.
    if (moving.image.empty() && moving.output.empty() && moving.matrix.empty())
    {
      continue;
    }
    if (moving.image.empty() || moving.output.empty() || moving.matrix.empty())
    {
      incompleteRow = true;
      continue;
    }
    parameters.movingImages.push_back(moving);
  }
  if (fixedFileName->text().isEmpty())
  {
    showModalMessage("Fixed file cannot be empty", nullptr, "Error");
    fixedFileName->setFocus();
    return;
  }
  // As with the other refusals, the return comes before the signal and close(), so the dialog
  // stays open with its entries for correction.
  if (incompleteRow || parameters.movingImages.empty())
  {
    showModalMessage("Number of input, output and matrix file names do not match. Please check the fields.", nullptr,
                     "Error");
    return;
  }
  parameters.fixedImage = fieldText(fixedFileName);
  // ReadOptions has already told the user what is wrong when it returns false.
  if (!ReadOptions(parameters))
  {
    return;
  }
  emit RegistrationSignal(parameters);
  close();
}

namespace
{
// Whole numbers joined by "x" ("100x50x5"); an empty text gives none. False
// for anything else.
bool ReadNumbersJoinedByX(const std::string& text, std::vector<unsigned int>& numbers)
{
  numbers.clear();
  std::size_t start = 0;
  while (start < text.size())
  {
    // Without a further "x", find gives npos and min turns it into the text's end. For "100x50x5"
    // the ends are 3, 6 and 8, giving 100, 50 and 5; start then becomes 9 and the loop stops.
    const std::size_t end = std::min(text.find('x', start), text.size());
    const std::string piece = text.substr(start, end - start);
    // Nine digits at most keep the value at 999999999 or below, which fits a 32-bit unsigned int,
    // so neither stoul nor the cast can overflow. The test for an empty piece refuses "5xx5" and a
    // leading "x".
    if (piece.empty() || piece.size() > 9 || piece.find_first_not_of("0123456789") != std::string::npos)
    {
      return false;
    }
    numbers.push_back(static_cast<unsigned int>(std::stoul(piece)));
    start = end + 1;
    // For "5x" the end is 1 and the size 2. The next start would equal the size and end the loop
    // as if the text were complete, so the case is caught here.
    if (end + 1 == text.size())
    {
      return false; // a trailing "x"
    }
  }
  return true;
}
} // namespace

// Fills the metric, mode and number fields of the parameters from the widgets and the mirrored
// members. It stops at the first unreadable field with a message and returns false, by which time
// parameters may be partly filled, so the caller must drop them.
bool fRegistrationDialog::ReadOptions(RegistrationParameters& parameters)
{
  using Metric = RegistrationParameters::Metric;
  parameters.metric = m_metric;
  // Deformable is the remaining case, taken when neither of the other two buttons is checked.
  parameters.mode = rigidRadioButton->isChecked()    ? RegistrationParameters::Mode::Rigid
                    : affineRadioButton->isChecked() ? RegistrationParameters::Mode::Affine
                                                     : RegistrationParameters::Mode::Deformable;
  // A named variable is needed because the table below keeps its address.
  const std::string freedom = fieldText(degreesOfFreedom);
  std::vector<unsigned int> freedomNumber;
  // Each entry holds the field's name for the message, its text, the target and whether this run
  // uses it. An unused field is not read at all, so bad radii do not stop a run with NMI, and
  // their target stays as it was.
  const std::tuple<const char*, const std::string*, std::vector<unsigned int>*, bool> fields[] = {
    { "radii", &m_radii, &parameters.radii, parameters.metric == Metric::NCC },
    { "iterations", &m_iterations, &parameters.iterations, true },
    { "degrees of freedom", &freedom, &freedomNumber, parameters.mode == RegistrationParameters::Mode::Affine },
  };
  for (const auto& [name, text, numbers, used] : fields)
  {
    if (used && !ReadNumbersJoinedByX(*text, *numbers))
    {
      showModalMessage(std::string("The ") + name + " '" + *text +
                         "' are not whole numbers joined by 'x' (e.g. 100x50x5); please correct the field.",
                       nullptr, "Error");
      return false;
    }
  }
  if (parameters.mode == RegistrationParameters::Mode::Affine)
  {
    // The reader accepts any count of numbers, so the count is checked here: "12" gives one and
    // passes, while "6x6" gives two and an empty field none, and both are refused.
    if (freedomNumber.size() != 1)
    {
      showModalMessage("The degrees of freedom '" + freedom + "' are not one whole number; give 12 or 6.", nullptr,
                       "Error");
      return false;
    }
    parameters.degreesOfFreedom = freedomNumber.front();
  }
  return true;
}

// Sets the folder where the next picker starts. FillMovingRow also builds its names from it, so it
// has to be called for the moving image before that.
void fRegistrationDialog::RememberFolderOf(const QString& file)
{
  m_startPath = folderOf(file);
}

void fRegistrationDialog::SelectFixedFile()
{
  const QString file = chooseExistingFile(this, m_startPath, imageFileFilter);
  // An empty result keeps the earlier fixed image and folder.
  if (!file.isEmpty())
  {
    RememberFolderOf(file);
    fixedFileName->setText(file);
  }
}

// Shared guard of the moving, output and matrix pickers. It explains the refusal itself and moves
// the focus to the field, so callers simply return on false.
bool fRegistrationDialog::FixedImageGiven()
{
  if (fixedFileName->text().isEmpty())
  {
    showModalMessage("Select fixed image first!", this, "Warning!");
    fixedFileName->setFocus();
    return false;
  }
  return true;
}

// Lets the user pick the moving image of a row, suggests its matrix and output names, and then
// offers the settings of an earlier run of the same pair. The fixed image is checked before the
// picker opens, so no choice is made in vain.
void fRegistrationDialog::SelectMovingFile(int row)
{
  if (!FixedImageGiven())
  {
    return;
  }
  // The suggested names come from the fixed image's name: a typed fixed image
  // that does not exist is refused here rather than named in them.
  const std::string fixed = fieldText(fixedFileName);
  // A folder is accepted as a fixed image as well as a file.
  if (!orvel::isFile(fixed) && !orvel::directoryExists(fixed))
  {
    showModalMessage("The fixed image '" + fixed + "' does not exist. Please select the fixed image again.", this,
                     "Error");
    fixedFileName->setFocus();
    return;
  }
  const QString file = chooseExistingFile(this, m_startPath, imageFileFilter);
  if (file.isEmpty())
  {
    return;
  }
  // Must come before FillMovingRow and the record's path below, as both take their folder from
  // m_startPath.
  RememberFolderOf(file);
  try
  {
    FillMovingRow(row, file, fixed);
    // An earlier run of this pair left its record and matrix named after the
    // fixed image's stem.
    const std::string folder = m_startPath.toStdString();
    const std::string moving = orvel::getFilenameBase(file.toStdString(), false);
    // The fixed image is shortened with stemOf here, so "/e/f.x.nii.gz" contributes "f". The infix
    // is "_reg_to_" whatever the state of the matrix check box.
    std::string record = folder + "/" + moving + "_reg_to_" + stemOf(fixed) + ".txt";
    std::string matrix = folder + "/" + moving + "_reg_to_" + stemOf(fixed) + m_matrixExtension;
    populateFields(record, matrix);
  }
  catch (const std::exception&)
  {
    // Only running out of memory stops the names being formed: the library's
    // text ("std::bad_alloc") says nothing a user can act on.
    LeaveNamesToUser(row, file.toStdString());
  }
}

// Clears both suggested names so that none from an earlier choice remains beside a new moving
// image. If the row has a moving image, Confirm then refuses it until the two names are given.
void fRegistrationDialog::LeaveNamesToUser(int row, const std::string& movingFile)
{
  outputImageNames[row]->clear();
  matrixFileNames[row]->clear();
  showModalMessage("No output names could be suggested for the moving image '" + movingFile + "' of row " +
                     std::to_string(row + 1) +
                     ". Type its transformation matrix and output image names in that row, or choose the "
                     "moving image again.",
                   this, "Error");
}

void fRegistrationDialog::FillMovingRow(int row, const QString& file, const std::string& fixed)
{
  // The names are put in the folder of the moving image, not of the fixed one; callers have set
  // m_startPath to it. With the bases "a" and "b" and the folder "/d", the output becomes
  // "/d/a_reg_to_b.nii.gz".
  const std::string folder = m_startPath.toStdString();
  const std::string moving = orvel::getFilenameBase(file.toStdString(), false);
  const std::string fixedBase = orvel::getFilenameBase(fixed, false);
  movingInputImages[row]->setText(file);
  // The matrix name is suggested even when no matrix is wanted, because Confirm needs one in each
  // row in use. The infix "_reg_to_remove_" then tells it apart from a matrix to keep.
  const std::string matrixInfix = matrixRadioButton->isChecked() ? "_reg_to_" : "_reg_to_remove_";
  matrixFileNames[row]->setText(
    QString::fromStdString(folder + "/" + moving + matrixInfix + fixedBase + m_matrixExtension));
  outputImageNames[row]->setText(QString::fromStdString(folder + "/" + moving + "_reg_to_" + fixedBase + ".nii.gz"));
}

// Prepares the dialog for a given pair without any picker. The reset comes first, since it clears
// the names and hides the extra rows; run later, it would wipe what is filled in here. The pair
// goes into row 0, and no record of an earlier run is looked up.
void fRegistrationDialog::FillFixedAndMovingFiles(const QString& fixedFile, const QString& movingFile)
{
  ResetButtonPressed();
  fixedFileName->setText(fixedFile);
  RememberFolderOf(movingFile);
  try
  {
    FillMovingRow(0, movingFile, fixedFile.toStdString());
  }
  catch (const std::exception&)
  {
    LeaveNamesToUser(0, movingFile.toStdString());
  }
}

// Replaces the output name of one row and leaves its matrix name alone. Picking the row's moving
// image again overwrites the choice with a fresh suggestion.
void fRegistrationDialog::SelectOutputFile(int row)
{
  if (!FixedImageGiven())
  {
    return;
  }
  const QString file = chooseSaveFile(this, m_startPath, QString(), imageFileFilter);
  if (!file.isEmpty())
  {
    RememberFolderOf(file);
    outputImageNames[row]->setText(file);
  }
}

// Works like SelectOutputFile, but for the row's matrix and with a filter for .mat files.
void fRegistrationDialog::SelectMatrixFile(int row)
{
  if (!FixedImageGiven())
  {
    return;
  }
  const QString file = chooseSaveFile(this, m_startPath, QString(), QStringLiteral("Matrix (*.mat)"));
  if (!file.isEmpty())
  {
    RememberFolderOf(file);
    matrixFileNames[row]->setText(file);
  }
}

// A run record is one line beside the matrix: fixed image, metric, radii (only
// for NCC), mode, iterations and the run's time, separated by commas.
void fRegistrationDialog::populateFields(std::string& configfilePath, std::string& matfilePath)
{
  // Both files are needed: a record without its matrix offers nothing and is passed over without a
  // message.
  if (!orvel::fileExists(configfilePath) || !orvel::fileExists(matfilePath))
  {
    return;
  }
  std::ifstream file(configfilePath, std::ios::binary);
  if (!file.is_open())
  {
    return;
  }
  // The whole file is read, so a line end at the end of the record stays in the last field, the
  // time, which is not used here.
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::vector<std::string> fields = splitAtCommas(text);
  // A record too short to hold the mode and the iterations offers nothing.
  if (fields.size() < 5)
  {
    return;
  }
  // Its words are read into the metric and the mode here; a word that names
  // neither is said with the file, and nothing of the record is taken.
  const bool withRadii = fields.size() == 6;
  RegistrationParameters::Metric metric = RegistrationParameters::Metric::NMI;
  RegistrationParameters::Mode mode = RegistrationParameters::Mode::Rigid;
  const std::string& modeText = withRadii ? fields[3] : fields[2];
  std::string unknown;
  if (!RegistrationMetricNamed(fields[1], metric))
  {
    unknown = "the metric '" + fields[1] + "', which is none of NMI, MI, NCC and SSD";
  }
  else if (!RegistrationModeNamed(modeText, mode))
  {
    unknown = "the mode '" + modeText + "', which is none of Rigid, Affine and Deformable";
  }
  // Tested before the question, so the user is not asked to re-use settings that cannot be read.
  if (!unknown.empty())
  {
    showModalMessage("The record of an earlier registration '" + configfilePath + "' names " + unknown +
                       ". Its settings are not taken over; choose them in the dialog.",
                     this, "Error");
    return;
  }
  QuestionRequest question;
  question.parent = this;
  question.title = QStringLiteral("Warning!!");
  question.text = QStringLiteral(
    "A transformation matrix is already present from for this moving image. Do you want to re-use those parameters?");
  question.buttons = QMessageBox::Yes | QMessageBox::No;
  // Any answer other than Yes, such as closing the box, leaves the dialog's settings unchanged.
  if (askQuestion(question).button != QMessageBox::Yes)
  {
    return;
  }
  // The settings go into the widgets, not the members. Changing the box calls SelectedMetric,
  // which sets m_metric and enables or disables the radii; the texts set below reach m_radii and
  // m_iterations through textChanged in the same way.
  for (std::size_t index = 0; index < std::size(kMetricsInBoxOrder); ++index)
  {
    if (metric == kMetricsInBoxOrder[index])
    {
      metricComboBox->setCurrentIndex(static_cast<int>(index));
    }
  }
  if (metric == RegistrationParameters::Metric::NCC)
  {
    nccRadius->setText(QString::fromStdString(fields[2]));
  }
  fixedFileName->setText(QString::fromStdString(fields[0]));
  const std::string& iterationText = withRadii ? fields[4] : fields[3];
  if (mode == RegistrationParameters::Mode::Affine)
  {
    affineRadioButton->setChecked(true);
  }
  else
  {
    rigidRadioButton->setChecked(true);
  }
  iterations->setText(QString::fromStdString(iterationText));
}

// This slot and those that follow turn the button's number, counted from 1, into the row index,
// counted from 0.
void fRegistrationDialog::SelectMovingFile1()
{
  SelectMovingFile(0);
}

void fRegistrationDialog::SelectMovingFile2()
{
  SelectMovingFile(1);
}

void fRegistrationDialog::SelectMovingFile3()
{
  SelectMovingFile(2);
}

void fRegistrationDialog::SelectMovingFile4()
{
  SelectMovingFile(3);
}

void fRegistrationDialog::SelectMovingFile5()
{
  SelectMovingFile(4);
}

void fRegistrationDialog::SelectMovingOutputFile1()
{
  SelectOutputFile(0);
}

void fRegistrationDialog::SelectMovingOutputFile2()
{
  SelectOutputFile(1);
}

void fRegistrationDialog::SelectMovingOutputFile3()
{
  SelectOutputFile(2);
}

void fRegistrationDialog::SelectMovingOutputFile4()
{
  SelectOutputFile(3);
}

void fRegistrationDialog::SelectMovingOutputFile5()
{
  SelectOutputFile(4);
}

void fRegistrationDialog::SelectMatrixFile1()
{
  SelectMatrixFile(0);
}

void fRegistrationDialog::SelectMatrixFile2()
{
  SelectMatrixFile(1);
}

void fRegistrationDialog::SelectMatrixFile3()
{
  SelectMatrixFile(2);
}

void fRegistrationDialog::SelectMatrixFile4()
{
  SelectMatrixFile(3);
}

void fRegistrationDialog::SelectMatrixFile5()
{
  SelectMatrixFile(4);
}

// The degrees of freedom apply to the affine mode only.
void fRegistrationDialog::SelectedAffineMode()
{
  // toggled is also sent by the button that is being unchecked. The test lets only the newly
  // checked mode act, so the order in which the two signals arrive does not matter.
  if (affineRadioButton->isChecked())
  {
    degreesOfFreedom->setEnabled(true);
  }
}

// Greys the field out but keeps its text, which ReadOptions leaves unread in this mode.
void fRegistrationDialog::SelectedRigidMode()
{
  if (rigidRadioButton->isChecked())
  {
    degreesOfFreedom->setEnabled(false);
  }
}

// Treats the field as the rigid mode does, so a return to the affine mode finds the number still
// there.
void fRegistrationDialog::SelectedDeformMode()
{
  if (deformableRadioButton->isChecked())
  {
    degreesOfFreedom->setEnabled(false);
  }
}

void fRegistrationDialog::SelectedMetric(int)
{
  // The index is read from the box, not from the argument. Qt reports -1 when no entry is current,
  // and the range test keeps that from indexing the array.
  const int index = metricComboBox->currentIndex();
  if (index < 0 || index >= static_cast<int>(std::size(kMetricsInBoxOrder)))
  {
    return;
  }
  m_metric = kMetricsInBoxOrder[index];
  // The radii are the NCC metric's neighbourhood.
  setWidgetsEnabled({ nccRadiusLabel, nccRadius }, m_metric == RegistrationParameters::Metric::NCC);
}

void fRegistrationDialog::addMoreImages()
{
  // m_revealedRows counts the rows shown beyond the first: at 0 the button shows index 1, at 3
  // index 4, the last one. After that the test keeps the index inside the row arrays.
  if (m_revealedRows < 4)
  {
    ShowRow(m_revealedRows + 1, true);
  }
  ++m_revealedRows;
}

void fRegistrationDialog::SelectGenerateMatrix(bool checked)
{
  // Hiding the group keeps the names in it, and Confirm still asks for the matrix name of each row
  // in use.
  matrixGroup->setVisible(checked);
  m_revealedRows = 0;
}

// Goes through the widgets, so the connected slots bring m_metric, m_radii and m_iterations back
// along with them. The start folder, the degrees of freedom text and the matrix check box are left
// as they are.
void fRegistrationDialog::ResetButtonPressed()
{
  m_revealedRows = 0;
  affineRadioButton->setChecked(true);
  metricComboBox->setCurrentIndex(0);
  nccRadius->setText(QStringLiteral("5x5x5"));
  iterations->setText(QStringLiteral("100x50x5"));
  fixedFileName->clear();
  for (int row = 0; row < RowCount; ++row)
  {
    movingInputImages[row]->clear();
    outputImageNames[row]->clear();
    matrixFileNames[row]->clear();
    // Extra rows are cleared as well as hidden, because Confirm reads hidden rows too and would
    // otherwise pass on names the user can no longer see.
    if (row > 0)
    {
      ShowRow(row, false);
    }
  }
}

// Stores the text unchecked on every edit, half-typed states included; ReadOptions judges it at
// Confirm, and only for NCC.
void fRegistrationDialog::setRadii(QString nccRadii)
{
  m_radii = nccRadii.toStdString();
}

// Stores the text in spite of its name. As with the radii, checking waits until Confirm.
void fRegistrationDialog::getIterations(QString iterationsText)
{
  m_iterations = iterationsText.toStdString();
}

// Switches the nine widgets of a row across the three groups together, so that a moving image is
// not shown without its matrix and output. It leaves their texts and m_revealedRows to the
// callers.
void fRegistrationDialog::ShowRow(int row, bool shown)
{
  setWidgetsVisible({ movingLabels[row], movingInputImages[row], movingInputFileButtons[row], matrixLabels[row],
                      matrixFileNames[row], matrixButtons[row], outputLabels[row], outputImageNames[row],
                      outputImageButtons[row] },
                    shown);
}
