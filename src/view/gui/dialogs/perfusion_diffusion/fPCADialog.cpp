/*
 * Builds the perfusion PCA form, which either extracts new parameters or applies extracted ones,
 * and emits one of two signals accordingly. The mode buttons and the two option fields steer which
 * widgets are visible, while Confirm reads the mode from the button group again. Confirm checks
 * the folders first, then the number in the option field used, and only then emits the request and
 * closes. A failed check returns early and leaves the form open.
 */
#include "fPCADialog.h"

#include "ApplicationDialogForm.h"
#include "FileSystem.h"
#include "MessageBoxes.h"
#include "Pickers.h"

#include <QCoreApplication>

// Unlike the title and the two bottom buttons, the labels and radio buttons get their final text
// right here.
void ui_fPCADialog::setupUi(QDialog* dialog)
{
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fPCADialog"));
  }
  dialog->resize(520, 300);
  gridLayout = new QGridLayout(dialog);
  extractParametersRadioButton =
    newFormRadioButton(dialog, "extractParametersRadioButton", QStringLiteral("Extract new parameters"));
  applyParametersRadioButton =
    newFormRadioButton(dialog, "applyParametersRadioButton", QStringLiteral("Apply extracted Parameters"));
  inputDirectoryLabel = newFormLabel(dialog, QStringLiteral("Input Directory"));
  inputDirectoryName = newFormLineEdit(dialog, "inputDirectoryName");
  inputDirectoryButton = newFormButton(dialog, "inputDirectoryButton");
  outputDirectoryLabel = newFormLabel(dialog, QStringLiteral("Output Directory"));
  outputDirectoryName = newFormLineEdit(dialog, "outputDirectoryName");
  outputDirectoryButton = newFormButton(dialog, "outputDirectoryButton");
  parametersDirectoryLabel = newFormLabel(dialog, QStringLiteral("Extracted parameters directory"));
  parametersDirectoryName = newFormLineEdit(dialog, "parametersDirectoryName");
  parametersDirectoryButton = newFormButton(dialog, "parametersDirectoryButton");

  // This title is only a start value; OnPCAModeChanged replaces it whenever a mode is chosen.
  optionsGroup = new QGroupBox(QStringLiteral("Optional Parameters"), dialog);
  optionsGroup->setObjectName(QStringLiteral("optionsGroup"));
  // Gets no member of its own: the group box owns the layout, and nothing needs it after setup.
  auto* optionsGrid = new QGridLayout(optionsGroup);
  numberOfImagesLabel = newFormLabel(optionsGroup, QStringLiteral("Number of PCA images to produce"));
  numberOfImagesName = newFormLineEdit(optionsGroup, "numberOfImagesName");
  varianceLabel = newFormLabel(optionsGroup, QStringLiteral("Variance threshold"));
  varianceName = newFormLineEdit(optionsGroup, "varianceName");
  optionsGrid->addWidget(numberOfImagesLabel, 0, 0);
  optionsGrid->addWidget(numberOfImagesName, 0, 1);
  optionsGrid->addWidget(varianceLabel, 1, 0);
  optionsGrid->addWidget(varianceName, 1, 1);

  busyNote = newBusyInterfaceNote(dialog);
  confirm = newFormButton(dialog, "confirm", QString());
  Cancel = newFormButton(dialog, "Cancel", QString());

  // Rows 1 to 3 hold label, field and browse button, which makes the grid three columns wide; the
  // options group and the note below span all three.
  gridLayout->addWidget(extractParametersRadioButton, 0, 0);
  gridLayout->addWidget(applyParametersRadioButton, 0, 1);
  gridLayout->addWidget(inputDirectoryLabel, 1, 0);
  gridLayout->addWidget(inputDirectoryName, 1, 1);
  gridLayout->addWidget(inputDirectoryButton, 1, 2);
  gridLayout->addWidget(outputDirectoryLabel, 2, 0);
  gridLayout->addWidget(outputDirectoryName, 2, 1);
  gridLayout->addWidget(outputDirectoryButton, 2, 2);
  gridLayout->addWidget(parametersDirectoryLabel, 3, 0);
  gridLayout->addWidget(parametersDirectoryName, 3, 1);
  gridLayout->addWidget(parametersDirectoryButton, 3, 2);
  gridLayout->addWidget(optionsGroup, 4, 0, 1, 3);
  gridLayout->addWidget(busyNote, 5, 0, 1, 3);
  gridLayout->addWidget(confirm, 6, 0);
  gridLayout->addWidget(Cancel, 6, 1);
  retranslateUi(dialog);
}

// Covers the window title, Confirm and Cancel only. Calling it again after a language change
// leaves the other texts as setupUi wrote them.
void ui_fPCADialog::retranslateUi(QDialog* dialog)
{
  dialog->setWindowTitle(QCoreApplication::translate("fPCADialog", "PCA Parameter Extractor"));
  confirm->setText(QCoreApplication::translate("fPCADialog", "Confirm"));
  Cancel->setText(QCoreApplication::translate("fPCADialog", "Cancel"));
}

fPCADialog::fPCADialog()
{
  setWindowTitle(QStringLiteral("PCA Estimator"));
  setupUi(this);
  applyApplicationDialogFrame(*this);

  // The ids given here are what idClicked delivers and checkedId returns: 0 extracts, 1 applies.
  // OnPCAModeChanged and OnConfirmButtonPressed compare against these literals, so the numbers
  // must change together.
  m_modeGroup = new QButtonGroup(this);
  m_modeGroup->setExclusive(true);
  m_modeGroup->addButton(extractParametersRadioButton, 0);
  m_modeGroup->addButton(applyParametersRadioButton, 1);

  connect(inputDirectoryButton, SIGNAL(clicked()), this, SLOT(OnSelectInputDirectory()));
  connect(outputDirectoryButton, SIGNAL(clicked()), this, SLOT(OnSelectOutputDirectory()));
  connect(parametersDirectoryButton, SIGNAL(clicked()), this, SLOT(OnSelectPCAParametersDirectory()));
  connect(m_modeGroup, SIGNAL(idClicked(int)), this, SLOT(OnPCAModeChanged(int)));
  // textEdited fires for typing but not for setText, so filling a field from code would not hide
  // its counterpart.
  connect(numberOfImagesName, SIGNAL(textEdited(QString)), this, SLOT(OnNumberPCAImagesChanged(QString)));
  connect(varianceName, SIGNAL(textEdited(QString)), this, SLOT(OnVarianceChanged(QString)));
  connect(confirm, SIGNAL(clicked()), this, SLOT(OnConfirmButtonPressed()));
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));

  // Selects the default mode by a click and not by setChecked, because only a click makes the
  // group emit idClicked. That runs OnPCAModeChanged(0), which hides the parameters folder row. It
  // must follow the connections, or the row would stay visible at the start.
  extractParametersRadioButton->click();
}

fPCADialog::~fPCADialog() = default;

// These pickers write whatever they return: a cancelled pick empties the field.
void fPCADialog::OnSelectInputDirectory()
{
  // The three folder pickers share m_startPath as their start and do not store the chosen folder
  // in it.
  inputDirectoryName->setText(chooseDirectory(this, m_startPath));
}

void fPCADialog::OnSelectOutputDirectory()
{
  outputDirectoryName->setText(chooseDirectory(this, m_startPath));
}

void fPCADialog::OnSelectPCAParametersDirectory()
{
  parametersDirectoryName->setText(chooseDirectory(this, m_startPath));
}

// Shows the parameters folder row in apply mode only. The row's text survives hiding, so switching
// back and forth does not lose a chosen folder.
void fPCADialog::OnPCAModeChanged(int mode)
{
  if (mode != 0 && mode != 1)
  {
    return;
  }
  const bool apply = mode == 1;
  setWidgetsVisible({ parametersDirectoryLabel, parametersDirectoryName, parametersDirectoryButton }, apply);
  // The wording follows the rule in Confirm: extraction may leave both options empty, applying
  // needs one of them.
  optionsGroup->setTitle(apply ? QStringLiteral("Additional Parameters") : QStringLiteral("Optional Parameters"));
}

// The number of images and the variance threshold exclude each other: while
// one holds text, the other is hidden.
void fPCADialog::OnNumberPCAImagesChanged(const QString& text)
{
  // Typing 5 hides the variance label and field; deleting it again empties the text and brings
  // them back.
  setWidgetsVisible({ varianceLabel, varianceName }, text.isEmpty());
}

void fPCADialog::OnVarianceChanged(const QString& text)
{
  setWidgetsVisible({ numberOfImagesLabel, numberOfImagesName }, text.isEmpty());
}

// Runs in two stages: the chain below finds the first problem with folders or missing options,
// then the option in use is parsed and checked against its range.
void fPCADialog::OnConfirmButtonPressed()
{
  const QString input = inputDirectoryName->text();
  const QString output = outputDirectoryName->text();
  const QString parameters = parametersDirectoryName->text();
  const QString number = numberOfImagesName->text();
  const QString variance = varianceName->text();
  std::string problem;
  std::string folderReason;
  if (input.isEmpty())
  {
    problem = "Please specify a valid input directory.";
  }
  else if (output.isEmpty())
  {
    problem = "Please specify a valid output directory.";
  }
  else if (!orvel::directoryExists(input.toStdString()))
  {
    // Tested before the output folder because that next test may create a folder, which should not
    // happen for a mistyped input.
    problem = "The input directory does not exist. Please specify a valid input directory.";
  }
  else if (!folderExistsOrCreated(output.toStdString(), folderReason))
  {
    // The reason filled in by the failed attempt leads the message, so the user learns why the
    // folder could not be used.
    problem = folderReason + " Please specify a valid output directory.";
  }
  else if (m_modeGroup->checkedId() == 1 && !orvel::directoryExists(parameters.toStdString()))
  {
    // Reached in apply mode only. An empty field has no emptiness check of its own and relies on
    // this one.
    problem = "The PCA parameters directory doesn't exist.";
  }
  else if (m_modeGroup->checkedId() == 1 && number.isEmpty() && variance.isEmpty())
  {
    problem = "Please specify either the number of PCA images to produce or the variance threshold to continue.";
  }
  if (!problem.empty())
  {
    showModalMessage(problem, nullptr, "Error");
    return;
  }
  // Outside apply mode the parameters folder goes out empty, even if the hidden field still holds
  // text. Both options start unset, and at most one is filled below.
  PerfusionPCAParameters request{ fieldText(inputDirectoryName), fieldText(outputDirectoryName),
                                  m_modeGroup->checkedId() == 1 ? fieldText(parametersDirectoryName) : std::string(),
                                  std::nullopt, std::nullopt };
  // The count wins when both hold text; the field not used is not read.
  if (!number.isEmpty())
  {
    request.componentCount = wholeNumberInField(numberOfImagesName, numberOfImagesLabel->text(), nullptr);
    // No value means the text was not a whole number; the reader has already told the user, so no
    // second message follows.
    if (!request.componentCount)
    {
      return;
    }
    if (*request.componentCount < minimumPCAComponentCount)
    {
      // The two-string arg call fills %1 and %2 in one pass, which leaves %3 for the limit.
      showModalMessage(QStringLiteral("The field '%1' holds %2; please enter a whole number of at least %3.")
                         .arg(numberOfImagesLabel->text(), number.trimmed())
                         .arg(minimumPCAComponentCount)
                         .toStdString(),
                       nullptr, "Error");
      return;
    }
  }
  else if (!variance.isEmpty())
  {
    request.variancePercent = numberInField(varianceName, varianceLabel->text(), nullptr);
    if (!request.variancePercent)
    {
      return;
    }
    // The lower bound is excluded and the upper one included, so 0 is refused and the maximum
    // itself passes. Writing the test as a negated range also refuses NaN, for which every
    // comparison is false.
    if (!(*request.variancePercent > 0.0 && *request.variancePercent <= maximumPCAVariancePercent))
    {
      showModalMessage(QStringLiteral("The field '%1' holds %2; please enter a percentage above 0 and at most %3.")
                         .arg(varianceLabel->text(), variance.trimmed())
                         .arg(maximumPCAVariancePercent)
                         .toStdString(),
                       nullptr, "Error");
      return;
    }
  }
  // Both signals carry the same struct, so the choice of signal is what tells the receiver the
  // mode.
  if (m_modeGroup->checkedId() == 1)
  {
    emit ExistingModelBasedPCAEstimate(request);
  }
  else
  {
    emit TrainNewPCAModel(request);
  }
  // Comes after the emit, so directly connected receivers finish their work before the dialog
  // closes.
  close();
}

void fPCADialog::CancelButtonPressed()
{
  close();
}
