/*
 * Builds the skull stripping dialog and turns its four paths into one request. Setup fills the
 * atlas and mask fields when the shipped files can be found, and leaves them blank for the user
 * otherwise. The pickers write into the fields and share m_startPath, so each choice moves where
 * the next picker opens. Confirm reads the fields afresh, stops at the first problem with a
 * message, and otherwise emits RunSkullStripping and closes. The stripping itself is left to
 * whoever receives that signal.
 */
#include "fSkullStripper.h"

#include "ApplicationDialogForm.h"
#include "DataDirectory.h"
#include "FileSystem.h"
#include "MessageBoxes.h"
#include "Pickers.h"
#include "TevraGlobals.h"

#include <QCoreApplication>
#include <QGroupBox>

namespace
{
// The folder of the shipped atlas ("sri24" in the data folder), ending in "/";
// empty when there is none.
std::string atlasFolder()
{
  // The data folder is tried first, so an atlas found there wins over one located from the
  // application's own directory.
  const std::string dataFolder = findDataDirectory();
  // Without a data folder the name would point at the root of the file system.
  if (!dataFolder.empty() && orvel::directoryExists(dataFolder + "/sri24/"))
  {
    // The trailing slash matters: shippedAtlasFile appends the bare file name, so "/opt/data"
    // gives "/opt/data/sri24/" and then "/opt/data/sri24/atlasMask.nii.gz".
    return dataFolder + "/sri24/";
  }
  if (orvel::directoryExists(QCoreApplication::applicationDirPath().toStdString() + "/../../data/sri24/"))
  {
    return exePath + "/../../data/sri24/";
  }
  // An empty result is not an error: shippedAtlasFile turns it into empty text and the form opens
  // with blank atlas fields.
  return std::string();
}

// The shipped atlas file of that name, or empty when this build has none:
// a field is pre-filled only with a file that is there.
QString shippedAtlasFile(const std::string& folder, const char* name)
{
  const std::string file = folder + name;
  // The folder is tested before the file because an empty folder would leave a bare name, which
  // would be looked up in the current working directory and could match an unrelated file.
  return !folder.empty() && orvel::isFile(file) ? QString::fromStdString(file) : QString();
}

// The refusal for an input field: empty asks for the file, a name that is not
// a file says so; nothing when the field names a file.
QString missingFileProblem(const QLineEdit* field, const QString& what)
{
  if (field->text().isEmpty())
  {
    return QStringLiteral("Please specify the %1.").arg(what);
  }
  if (!orvel::isFile(fieldText(field)))
  {
    // Both values go into one arg call, which replaces the markers in a single pass. With chained
    // calls, a file name that itself contains "%2" would be altered by the second replacement.
    return QStringLiteral("The %1 '%2' does not exist; please choose an existing file.").arg(what, field->text());
  }
  // The null string counts as empty, which is how ConfirmButtonPressed recognises a field that
  // passed.
  return QString();
}
} // namespace

// Creates the widgets, places them in three groups above the two buttons, and leaves the window
// title and the button captions to retranslateUi. That call has to stay last, since it
// dereferences confirm and Cancel.
void ui_fSkullStripper::setupUi(QDialog* dialog)
{
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fSkullStripper"));
  }
  // Tall enough for the atlas explanation to show whole.
  dialog->resize(560, 520);
  dialog->setModal(true);
  gridLayout = new QGridLayout(dialog);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));

  // Looked up once so that image and mask come from the same folder. Each file is still checked by
  // itself, so one field can be filled while the other stays blank.
  const std::string atlas = atlasFolder();
  auto* referenceGroup = new QGroupBox(QStringLiteral("Reference Image"), dialog);
  auto* referenceGrid = new QGridLayout(referenceGroup);
  referenceGrid->setObjectName(QStringLiteral("referenceGridLayout"));
  referenceImageName = newFormLineEdit(referenceGroup, "referenceImageName");
  // The spelling "atlastImage" is the name searched for on disk and is repeated in the help text
  // below, so the two must change together.
  referenceImageName->setText(shippedAtlasFile(atlas, "atlastImage.nii.gz"));
  referenceImageButton = newFormButton(referenceGroup, "referenceImageButton", QStringLiteral("Reference Atlas"));
  referenceMaskName = newFormLineEdit(referenceGroup, "referenceMaskName");
  referenceMaskName->setText(shippedAtlasFile(atlas, "atlasMask.nii.gz"));
  // Despite its name, this button chooses the reference mask: the constructor connects it to
  // OpenReferenceMaskImage.
  testSubjectsDirectoryButton =
    newFormButton(referenceGroup, "testSubjectsDirectoryButton", QStringLiteral("Reference Mask"));
  testSubjectsDirectoryButton->setToolTip(QStringLiteral("Atlas Mask based on which stripping is done"));
  referenceGrid->addWidget(referenceImageName, 0, 0);
  referenceGrid->addWidget(referenceImageButton, 0, 1);
  referenceGrid->addWidget(referenceMaskName, 1, 0);
  referenceGrid->addWidget(testSubjectsDirectoryButton, 1, 1);
  // No build ships an atlas: say what one is and where it comes from.
  atlasHelp = new QLabel(
    QStringLiteral("An atlas is a head image of the same modality as the input (for example a T1 template), "
                   "and its brain mask (1 in the brain, 0 elsewhere) on the same grid. The atlas is registered "
                   "to the input and its mask, carried over, marks the brain. Both are NIfTI files (.nii or "
                   ".nii.gz); a brain template with its brain mask from a public atlas collection (such as "
                   "the SRI24 or MNI152 templates) works. Tevra looks for atlastImage.nii.gz and "
                   "atlasMask.nii.gz in the sri24 folder of its data folder; otherwise choose the two files "
                   "here. The help page \"Skull stripping and atlases\" (Help > Usage) says more."),
    referenceGroup);
  atlasHelp->setObjectName(QStringLiteral("atlasHelp"));
  // Without wrapping, the long explanation would ask for the width of a single line and stretch
  // the dialog.
  atlasHelp->setWordWrap(true);
  referenceGrid->addWidget(atlasHelp, 2, 0, 1, 2);

  inputImageName = newFormLineEdit(dialog, "inputImageName");
  inputImageButton = newFormButton(dialog, "inputImageButton");
  QGroupBox* inputGroup =
    newFieldGroup(dialog, QStringLiteral("Input Image"), "inputGridLayout", inputImageName, inputImageButton);
  outputImageName = newFormLineEdit(dialog, "outputImageName");
  outputImageButton = newFormButton(dialog, "outputImageButton");
  QGroupBox* outputGroup =
    newFieldGroup(dialog, QStringLiteral("Output"), "outputGridLayout", outputImageName, outputImageButton);
  // The run goes on beside the window, which keeps working.
  noteLabel = newFormLabel(outputGroup, QStringLiteral("NOTE: Skull stripping takes several minutes; the window keeps "
                                                       "working meanwhile, and the bar at its bottom shows how far "
                                                       "it is."),
                           Qt::AlignLeft | Qt::AlignVCenter);
  noteLabel->setObjectName(QStringLiteral("noteLabel"));
  noteLabel->setWordWrap(true);
  // The cast is unchecked, so it relies on newFieldGroup giving the group a QGridLayout. The note
  // goes in row 1 across both columns, below the field and its button.
  static_cast<QGridLayout*>(outputGroup->layout())->addWidget(noteLabel, 1, 0, 1, 2);

  confirm = newFormButton(dialog, "confirm", QString());
  Cancel = newFormButton(dialog, "Cancel", QString());
  stackGroupsAboveButtons(gridLayout, { referenceGroup, inputGroup, outputGroup }, confirm, Cancel);
  retranslateUi(dialog);
}

void ui_fSkullStripper::retranslateUi(QDialog* dialog)
{
  dialog->setWindowTitle(QCoreApplication::translate("fSkullStripper", "Skull Stripping"));
  confirm->setText(QCoreApplication::translate("fSkullStripper", "Confirm"));
  Cancel->setText(QCoreApplication::translate("fSkullStripper", "Cancel"));
}

fSkullStripper::fSkullStripper()
{
  setupUi(this);
  setModal(true);
  removeContextHelpButton(*this);
  // These connections are matched by name at run time. Renaming a slot without changing its text
  // here still compiles, but the button then does nothing apart from a warning in the log.
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(referenceImageButton, SIGNAL(clicked()), this, SLOT(OpenReferenceImage()));
  connect(testSubjectsDirectoryButton, SIGNAL(clicked()), this, SLOT(OpenReferenceMaskImage()));
  connect(inputImageButton, SIGNAL(clicked()), this, SLOT(OpenInputImage()));
  connect(outputImageButton, SIGNAL(clicked()), this, SLOT(SelectOutputImage()));
}

fSkullStripper::~fSkullStripper() = default;

void fSkullStripper::CancelButtonPressed()
{
  close();
}

// Runs the checks in the order of the form, each only while no problem has been found, so the user
// sees one message at a time. With a valid atlas, a blank mask and a blank input, only the mask is
// asked for.
void fSkullStripper::ConfirmButtonPressed()
{
  QString problem = missingFileProblem(referenceImageName, QStringLiteral("reference Atlas"));
  if (problem.isEmpty())
  {
    problem = missingFileProblem(referenceMaskName, QStringLiteral("reference Atlas Mask"));
  }
  if (problem.isEmpty())
  {
    problem = missingFileProblem(inputImageName, QStringLiteral("input Image"));
  }
  // The output only needs a name, not an existing file, because the run is what creates it.
  if (problem.isEmpty() && outputImageName->text().isEmpty())
  {
    problem = QStringLiteral("Please specify the output file.");
  }
  if (!problem.isEmpty())
  {
    showModalMessage(problem.toStdString(), nullptr, "Error");
    // Returning before close keeps the dialog open with its entries, so only the faulty field has
    // to be corrected.
    return;
  }
  noteLabel->setText(QStringLiteral("Running..."));
  // The values are matched by position: atlas, mask, input, output. All four come from fieldText
  // and have the same type, so the compiler would not notice two of them being swapped.
  emit RunSkullStripping({ fieldText(referenceImageName), fieldText(referenceMaskName), fieldText(inputImageName),
                           fieldText(outputImageName) });
  close();
}

void fSkullStripper::OpenReferenceImage()
{
  pickFileRemembered(this, m_startPath, imageFileFilter, referenceImageName);
}

void fSkullStripper::OpenReferenceMaskImage()
{
  pickFileRemembered(this, m_startPath, imageFileFilter, referenceMaskName);
}

void fSkullStripper::OpenInputImage()
{
  pickFileRemembered(this, m_startPath, imageFileFilter, inputImageName);
}

void fSkullStripper::SelectOutputImage()
{
  // The output goes beside the last file chosen, once an input is named.
  QString suggestion;
  if (!inputImageName->text().isEmpty())
  {
    // Keeps everything up to the last slash: "/scans/a/t1.nii.gz" becomes
    // "/scans/a/skullStrip_Output.nii.gz". With no slash, lastIndexOf gives -1, left(0) is empty
    // and the suggestion is the bare file name.
    suggestion = m_startPath.left(m_startPath.lastIndexOf('/') + 1) + QStringLiteral("skullStrip_Output.nii.gz");
  }
  const QString file = chooseSaveFile(this, m_startPath, suggestion, imageFileFilter);
  // An empty name means the picker was cancelled; the earlier output name and start path then stay
  // as they were.
  if (!file.isEmpty())
  {
    outputImageName->setText(file);
    m_startPath = file;
  }
}
