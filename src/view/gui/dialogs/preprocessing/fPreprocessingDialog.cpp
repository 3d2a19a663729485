/*
 * Builds a form for choosing a classification mode, its model, subject and mask inputs, the image
 * modalities and an output folder. setupUi creates the widgets from the group box outwards and
 * ends with retranslateUi, which puts the captions on widgets created without one. The constructor
 * then connects the buttons and sets the starting mode. Of the connected slots, only the one for
 * Cancel has an effect: it closes the dialog.
 */
#include "fPreprocessingDialog.h"

#include "ApplicationDialogForm.h"
#include "DataDirectory.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>

void ui_fPreprocessingDialog::setupUi(QDialog* dialog)
{
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fPreprocessingDialog"));
  }
  dialog->resize(560, 300);
  // While the form is shown, application modality blocks input to the other windows of the
  // program.
  dialog->setWindowModality(Qt::ApplicationModal);
  QFont font = dialog->font();
  font.setFamily(QStringLiteral("Calibri"));
  dialog->setFont(font);
  const QIcon icon(QString::fromStdString(findDataDirectory() + "/icons/open.png"));
  // Makes a button that carries the shared icon and no caption. The icon is captured by reference,
  // which is sound because the lambda is used only inside setupUi, while the icon is alive.
  const auto iconButton = [&icon](QWidget* parent, const char* name)
  {
    QPushButton* button = newFormButton(parent, name, QString());
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    return button;
  };
  gridLayout_3 = new QGridLayout(dialog);
  gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));

  // The three mode radio buttons get this group box as their common parent. Qt makes radio buttons
  // of one parent exclusive, so checking one unchecks the others; giving one a different parent
  // would break that.
  auto* classification = new QGroupBox(QStringLiteral("Classification"), dialog);
  auto* grid = new QGridLayout(classification);
  grid->setObjectName(QStringLiteral("imagestabgridLayout3"));
  newClassification = newFormRadioButton(classification, "newClassification", QString());
  existingClassification = newFormRadioButton(classification, "existingClassification", QString());
  svmModeFileName = newFormLineEdit(classification, "svmModeFileName");
  svmModelButton = iconButton(classification, "svmModelButton");
  testSubjectsDirectoryName = newFormLineEdit(classification, "testSubjectsDirectoryName");
  testSubjectsDirectoryButton = iconButton(classification, "testSubjectsDirectoryButton");
  createModel = newFormRadioButton(classification, "createModel", QString());
  existingMaskDirectoryName = newFormLineEdit(classification, "existingMaskDirectoryName");
  existingMasksButton = iconButton(classification, "existingMasksButton");
  grid->addWidget(newClassification, 0, 0);
  grid->addWidget(existingClassification, 1, 0);
  grid->addWidget(svmModeFileName, 1, 1);
  grid->addWidget(svmModelButton, 1, 2);
  grid->addWidget(testSubjectsDirectoryName, 2, 1);
  grid->addWidget(testSubjectsDirectoryButton, 2, 2);
  grid->addWidget(createModel, 3, 0);
  grid->addWidget(existingMaskDirectoryName, 3, 1);
  grid->addWidget(existingMasksButton, 3, 2);
  // The separator starts in column 1 and spans two columns, so it runs under the line edits and
  // folder buttons but not under the radio buttons.
  auto* line = new QFrame(classification);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  grid->addWidget(line, 4, 1, 1, 2);
  auto* modalities = new QHBoxLayout();
  modalities->setObjectName(QStringLiteral("horizontalLayout"));
  // Each entry pairs an object name with the address of the member that is to hold the box. The
  // loop below creates the boxes through these addresses, in this order from left to right.
  // retranslateUi uses all these members, so one left out here would still be null there.
  const std::pair<const char*, QCheckBox**> boxes[] = { { "cbT1Data", &cbT1Data },
                                                        { "cbT2Data", &cbT2Data },
                                                        { "cbT1ceData", &cbT1ceData },
                                                        { "cbT2FlairData", &cbT2FlairData },
                                                        { "cbDTIData", &cbDTIData },
                                                        { "cbPerfData", &cbPerfData },
                                                        { "cbDistanceData", &cbDistanceData } };
  for (const auto& box : boxes)
  {
    *box.second = newFormCheckBox(classification, box.first, QString());
    modalities->addWidget(*box.second);
  }
  // The modalities sit in one row of their own across all three columns, so their widths do not
  // disturb the columns above.
  grid->addLayout(modalities, 5, 0, 1, 3);

  outputDirectoryName = newFormLineEdit(dialog, "outputDirectoryName");
  outputDirectoryButton = iconButton(dialog, "outputDirectoryButton");
  confirm = iconButton(dialog, "confirm");
  Cancel = iconButton(dialog, "Cancel");
  gridLayout_3->addWidget(classification, 0, 0, 1, 2);
  gridLayout_3->addWidget(
    newFieldGroup(dialog, QStringLiteral("Output"), "outputGridLayout", outputDirectoryName, outputDirectoryButton), 1,
    0, 1, 2);
  gridLayout_3->addWidget(confirm, 2, 0);
  gridLayout_3->addWidget(Cancel, 2, 1);
  // Last on purpose: retranslateUi sets texts through the widget pointers, and they must all be
  // filled by now.
  retranslateUi(dialog);
}

void ui_fPreprocessingDialog::retranslateUi(QDialog* dialog)
{
  // The form class is not a QObject and has no tr of its own. This one fixes the translation
  // context to the dialog's name, which must match the context in a translation file for a text to
  // be found. The group titles are set in setupUi and do not pass through it.
  const auto tr = [](const char* text) { return QCoreApplication::translate("fPreprocessingDialog", text); };
  dialog->setWindowTitle(tr("Glioblastoma Infiltration Index"));
  newClassification->setText(tr("Subject based"));
  existingClassification->setText(tr("Use existing model"));
  createModel->setText(tr("Train new model"));
  cbT1Data->setText(tr("T1"));
  cbT2Data->setText(tr("T2"));
  cbT1ceData->setText(tr("T1-Gd"));
  cbT2FlairData->setText(tr("Flair"));
  cbDTIData->setText(tr("DTI"));
  cbPerfData->setText(tr("Perfusion"));
  cbDistanceData->setText(tr("Distance"));
  confirm->setText(tr("Confirm"));
  Cancel->setText(tr("Cancel"));
}

fPreprocessingDialog::fPreprocessingDialog()
{
  setupUi(this);
  // This form keeps its context-help button and its application modality.
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(existingMasksButton, SIGNAL(clicked()), this, SLOT(OpenExistingMasksDirectory()));
  connect(svmModelButton, SIGNAL(clicked()), this, SLOT(OpenSVMModelFile()));
  connect(testSubjectsDirectoryButton, SIGNAL(clicked()), this, SLOT(OpenTestSubjectsDirectory()));
  connect(outputDirectoryButton, SIGNAL(clicked()), this, SLOT(SelectOutputDirectory()));
  connect(existingClassification, SIGNAL(toggled(bool)), this, SLOT(ExistingClassificationRadioButtonChecked()));
  connect(createModel, SIGNAL(toggled(bool)), this, SLOT(NewModelRadioButtonChecked()));
  // The subject based mode is the starting choice. The widgets disabled below, for the model file,
  // the subjects folder and the masks folder, stand beside the other two modes.
  newClassification->setChecked(true);
  existingClassification->setChecked(false);
  setWidgetsEnabled({ svmModelButton, svmModeFileName, testSubjectsDirectoryButton, testSubjectsDirectoryName,
                      existingMaskDirectoryName, existingMasksButton },
                    false);
}

fPreprocessingDialog::~fPreprocessingDialog() = default;

void fPreprocessingDialog::CancelButtonPressed()
{
  close();
}

// The form has no run behind it: Confirm, the pickers and the mode buttons do
// nothing.
void fPreprocessingDialog::ConfirmButtonPressed() {}

void fPreprocessingDialog::OpenExistingMasksDirectory() {}

void fPreprocessingDialog::OpenSVMModelFile() {}

void fPreprocessingDialog::OpenTestSubjectsDirectory() {}

void fPreprocessingDialog::SelectOutputDirectory() {}

void fPreprocessingDialog::ExistingClassificationRadioButtonChecked() {}

void fPreprocessingDialog::NewModelRadioButtonChecked() {}
