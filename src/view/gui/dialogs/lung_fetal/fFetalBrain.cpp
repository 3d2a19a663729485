/*
 * Builds the fetal ventriculomegaly dialog and turns its buttons into signals. The two radio
 * buttons choose the mode: the slot of the one being checked sets which controls are enabled and
 * unchecks the other. Choosing the single-subject mode disables Predict until Segment has been
 * pressed; in training mode the two folder fields are read at Confirm. The folder pickers share
 * askForFolder(), whose empty result leaves a field as it was.
 */
#include "fFetalBrain.h"

#include "ApplicationDialogForm.h"
#include "FileSystem.h"
#include "MessageBoxes.h"
#include "TevraGlobals.h"
#include "UserInteraction.h"

// The widgets are given the dialog or a group box as parent, so Qt deletes them with the dialog
// and these pointers own nothing.
void ui_fFetalBrain::setupUi(QDialog* dialog)
{
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fFetalBrain"));
  }
  dialog->resize(460, 260);
  dialog->setModal(false);
  inputgridLayout = new QGridLayout(dialog);
  inputgridLayout->setObjectName(QStringLiteral("inputgridLayout"));
  // A grid made with the box as its parent becomes the box's layout(), and the casts from layout()
  // to QGridLayout below rely on that. The three grids share one object name, so a lookup by name
  // cannot tell them apart.
  const auto newGroup = [dialog]
  {
    auto* group = new QGroupBox(dialog);
    auto* grid = new QGridLayout(group);
    grid->setObjectName(QStringLiteral("imagestabgridLayout3"));
    return group;
  };

  singleSubjectGroup = newGroup();
  auto* singleGrid = static_cast<QGridLayout*>(singleSubjectGroup->layout());
  existingClassification = newFormRadioButton(singleSubjectGroup, "existingClassification", QString());
  Segment = newFormButton(singleSubjectGroup, "Segment", QStringLiteral("Segment"));
  Predict = newFormButton(singleSubjectGroup, "Predict", QStringLiteral("Predict"));
  singleGrid->addWidget(existingClassification, 0, 0, 1, 2);
  singleGrid->addWidget(Segment, 1, 0);
  singleGrid->addWidget(Predict, 1, 1);

  trainingGroup = newGroup();
  auto* trainingGrid = static_cast<QGridLayout*>(trainingGroup->layout());
  createModel = newFormRadioButton(trainingGroup, "createModel", QString());
  inputDirectoryLabel = newFormLabel(trainingGroup, QStringLiteral("Input Dir:"));
  DirectoryName = newFormLineEdit(trainingGroup, "DirectoryName");
  TrainingSubDirButton = newFormButton(trainingGroup, "TrainingSubDirButton");
  outputDirectoryLabel = newFormLabel(trainingGroup, QStringLiteral("Output Dir:"));
  outputDirectoryName = newFormLineEdit(trainingGroup, "outputDirectoryName");
  outputDirectoryButton = newFormButton(trainingGroup, "outputDirectoryButton");
  trainingGrid->addWidget(createModel, 0, 0, 1, 6);
  addBrowseRow(trainingGrid, 1, inputDirectoryLabel, DirectoryName, TrainingSubDirButton);
  addBrowseRow(trainingGrid, 2, outputDirectoryLabel, outputDirectoryName, outputDirectoryButton);

  buttonGroup = newGroup();
  auto* buttonGrid = static_cast<QGridLayout*>(buttonGroup->layout());
  confirm = newFormButton(buttonGroup, "confirm", QStringLiteral("Confirm"));
  Cancel = newFormButton(buttonGroup, "Cancel", QStringLiteral("Cancel"));
  buttonGrid->addWidget(confirm, 0, 0);
  buttonGrid->addWidget(Cancel, 0, 1);

  inputgridLayout->addWidget(singleSubjectGroup, 0, 0);
  inputgridLayout->addWidget(trainingGroup, 1, 0);
  inputgridLayout->addWidget(buttonGroup, 2, 0);
  // Comes last because it writes to both radio buttons, which are null until they have been
  // created above.
  retranslateUi(dialog);
}

void ui_fFetalBrain::retranslateUi(QDialog*)
{
  existingClassification->setText(QCoreApplication::translate("fFetalBrain", "Single Subject"));
  createModel->setText(QCoreApplication::translate("fFetalBrain", "Train Subject"));
}

fFetalBrain::fFetalBrain()
{
  setWindowTitle(QStringLiteral("Fetal Ventricomegaly"));
  removeContextHelpButton(*this);
  // Must run before the connections below, since the widget pointers are null until then.
  setupUi(this);

  // These connections are matched by text at run time: after a slot is renamed the code still
  // compiles, but the button does nothing and Qt only prints a warning.
  connect(Segment, SIGNAL(clicked()), this, SLOT(SkullSegmentation()));
  connect(Predict, SIGNAL(clicked()), this, SLOT(Prediction()));
  // toggled() fires on unchecking as well as on checking, so both mode slots begin by testing
  // which of the two happened.
  connect(existingClassification, SIGNAL(toggled(bool)), this, SLOT(SingleSubject()));
  connect(createModel, SIGNAL(toggled(bool)), this, SLOT(TrainingRadioButtonChecked()));
  connect(TrainingSubDirButton, SIGNAL(clicked()), this, SLOT(OpenTrainSubjectDirectory()));
  connect(outputDirectoryButton, SIGNAL(clicked()), this, SLOT(SelectOutputDirectory()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));

  // Empty until the user names a folder of their own: the program's
  // temporary folder is removed when it closes.
  outputDirectoryName->setPlaceholderText(QStringLiteral("Choose a folder of your own for the model"));
}

fFetalBrain::~fFetalBrain() = default;

void fFetalBrain::SkullSegmentation()
{
  if (existingClassification->isChecked())
  {
    // With a direct connection, the default within one thread, the receiver's work is finished
    // when emit returns, so Predict opens only afterwards.
    emit skullstripfun();
    Predict->setEnabled(true);
  }
}

void fFetalBrain::Prediction()
{
  emit drawlinear();
}

void fFetalBrain::SingleSubject()
{
  // Stops the two mode slots from undoing each other. Checking createModel unchecks this button,
  // which calls this slot again; without the test it would disable the training fields just
  // enabled and uncheck createModel.
  if (!existingClassification->isChecked())
  {
    return;
  }
  Segment->setEnabled(true);
  // Predict waits for a segmentation of the loaded subject.
  setWidgetsEnabled({ Predict, inputDirectoryLabel, DirectoryName, TrainingSubDirButton, outputDirectoryLabel,
                      outputDirectoryName, outputDirectoryButton, confirm },
                    false);
  createModel->setChecked(false);
}

void fFetalBrain::TrainingRadioButtonChecked()
{
  if (!createModel->isChecked())
  {
    return;
  }
  setWidgetsEnabled({ inputDirectoryLabel, DirectoryName, TrainingSubDirButton, outputDirectoryLabel,
                      outputDirectoryName, outputDirectoryButton, confirm },
                    true);
  // Predict is switched off too, so after a change to training and back the subject has to be
  // segmented again.
  setWidgetsEnabled({ Segment, Predict }, false);
  existingClassification->setChecked(false);
}

QString fFetalBrain::askForFolder()
{
  FileRequest request;
  request.mode = FileRequestMode::Directory;
  request.parent = this;
  request.caption = tr("Open Directory");
  request.startPath = QString::fromStdString(m_startFolder);
  request.options = QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks;
  const QStringList chosen = UserInteraction::Current().ChooseFiles(request);
  // A cancelled picker gives an empty list, on which first() must not be called.
  return chosen.isEmpty() ? QString() : chosen.first();
}

void fFetalBrain::OpenTrainSubjectDirectory()
{
  const QString folder = askForFolder();
  if (!folder.isEmpty())
  {
    DirectoryName->setText(folder);
  }
}

void fFetalBrain::SelectOutputDirectory()
{
  const QString folder = askForFolder();
  if (!folder.isEmpty())
  {
    outputDirectoryName->setText(folder);
  }
}

void fFetalBrain::ConfirmButtonPressed()
{
  // Without training mode Confirm sends nothing. The folder texts go out unchecked, so the
  // receiver has to deal with empty or wrong ones.
  if (createModel->isChecked())
  {
    emit TrainNewFetalModel(FetalTrainingParameters{ fieldText(DirectoryName), fieldText(outputDirectoryName) });
  }
}

void fFetalBrain::CancelButtonPressed()
{
  close();
}

void fFetalBrain::OpenTestSubjectsDirectory()
{
  askForFolder();
}

void fFetalBrain::OpenSVMModelFile()
{
  FileRequest request;
  request.mode = FileRequestMode::ExistingFile;
  request.parent = this;
  request.caption = tr("Open Model File");
  request.startPath = QString::fromStdString(m_startFolder);
  request.filter = QStringLiteral("XML files (*.xml)");
  request.options = QFileDialog::DontResolveSymlinks;
  const QStringList chosen = UserInteraction::Current().ChooseFiles(request);
  // The test for an empty list has to stay first, as it keeps first() from being called on one.
  if (chosen.isEmpty() || !orvel::fileExists(chosen.first().toStdString()))
  {
    showModalMessage("File doesn't exist", this, "Error");
  }
}
