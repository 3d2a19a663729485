/*
 * Builds a form with three model kinds, a model folder and an output folder, and emits the two
 * folders as RunDeepMedic once both fields pass the check. The radio buttons drive the model
 * field: a toggle reaches the SetDefaultModel slot, which looks for the checked button and passes
 * its index to the overload that fills in the folder. The constructor chooses no kind itself; a
 * click or a call of SetDefaultModel(int) does.
 */
#include "fDeepMedicDialog.h"

#include "ApplicationDialogForm.h"
#include "DataDirectory.h"
#include "Paths.h"
#include "Pickers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>

void ui_fDeepMedicDialog::setupUi(QDialog* dialog)
{
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fDeepMedicDialog"));
  }
  dialog->resize(480, 260);
  gridLayout = new QGridLayout(dialog);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));

  auto* selector = new QGroupBox(QStringLiteral("Model Selector"), dialog);
  auto* selectorGrid = new QGridLayout(selector);
  selectorGrid->setObjectName(QStringLiteral("modelSelectionGridLayout"));
  // Laid out in the group box's grid, the three become siblings there, and Qt keeps sibling radio
  // buttons exclusive: checking one unchecks the others.
  brainTumorSegmentationButton =
    newFormRadioButton(selector, "brainTumorSegmentationButton", QStringLiteral("Brain Tumor Segmentation"));
  skullStrippingButton = newFormRadioButton(selector, "skullStrippingButton", QStringLiteral("Skull Stripping"));
  customButton = newFormRadioButton(selector, "customButton", QStringLiteral("Custom"));
  selectorGrid->addWidget(brainTumorSegmentationButton, 0, 0);
  selectorGrid->addWidget(skullStrippingButton, 0, 1);
  selectorGrid->addWidget(customButton, 0, 2);

  modelDirName = newFormLineEdit(dialog, "modelDirName");
  modelDirName->setReadOnly(true);
  modelDirButton = newFormButton(dialog, "modelDirButton");
  modelDirButton->setToolTip(QStringLiteral("Location of 'modelConfig.txt' and 'model.ckpt'"));
  outputDirName = newFormLineEdit(dialog, "outputDirName");
  outputDirButton = newFormButton(dialog, "outputDirButton");
  Confirm = newFormButton(dialog, "Confirm", QString());
  Cancel = newFormButton(dialog, "Cancel", QString());
  gridLayout->addWidget(selector, 0, 0, 1, 2);
  gridLayout->addWidget(newFieldGroup(dialog, QStringLiteral("Existing Model Directory Name"), "modelGridLayout",
                                      modelDirName, modelDirButton),
                        1, 0, 1, 2);
  gridLayout->addWidget(
    newFieldGroup(dialog, QStringLiteral("Output Directory Name"), "outputGridLayout", outputDirName, outputDirButton),
    2, 0, 1, 2);
  gridLayout->addWidget(Confirm, 3, 0);
  gridLayout->addWidget(Cancel, 3, 1);
  // Comes after the buttons are made, because it sets the texts of Confirm and Cancel through
  // their pointers.
  retranslateUi(dialog);
}

void ui_fDeepMedicDialog::retranslateUi(QDialog* dialog)
{
  dialog->setWindowTitle(QCoreApplication::translate("fDeepMedicDialog", "DeepLearning-based Segmentation"));
  Confirm->setText(QCoreApplication::translate("fDeepMedicDialog", "Confirm"));
  Cancel->setText(QCoreApplication::translate("fDeepMedicDialog", "Cancel"));
}

fDeepMedicDialog::fDeepMedicDialog()
{
  setupUi(this);
  applyApplicationDialogFrame(*this);
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(Confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(outputDirButton, SIGNAL(clicked()), this, SLOT(SelectOutputDirectory()));
  connect(modelDirButton, SIGNAL(clicked()), this, SLOT(SelectModelDirectory()));
  // One switch of kind can call the slot twice, for the button that goes off and for the one that
  // goes on. The slot takes no argument, so it reads the buttons rather than the signal's bool.
  for (QRadioButton* kind : { brainTumorSegmentationButton, skullStrippingButton, customButton })
  {
    connect(kind, SIGNAL(toggled(bool)), this, SLOT(SetDefaultModel()));
  }
  // Without a data folder there are no shipped models: the model field stays
  // empty rather than naming a folder at the root of the file system.
  const std::string dataFolder = findDataDirectory();
  if (!dataFolder.empty())
  {
    // The trailing slash is dropped here, and SetDefaultModel appends subfolders that bring their
    // own: /data gives /data/deepMedic/saved_models.
    m_savedModelsFolder = orvel::normPath(dataFolder + "/deepMedic/saved_models/");
  }
}

fDeepMedicDialog::~fDeepMedicDialog() = default;

void fDeepMedicDialog::CancelButtonPressed()
{
  close();
}

// The folders are the main window's to check.
void fDeepMedicDialog::ConfirmButtonPressed()
{
  if (!allFieldsGiven({ { outputDirName, "Please specify the output directory." },
                        { modelDirName, "Please specify the model directory." } },
                      this))
  {
    return;
  }
  // Model folder first, then output folder, the reverse of the check list above; swapping the two
  // would still compile.
  emit RunDeepMedic(DeepMedicParameters{ fieldText(modelDirName), fieldText(outputDirName) });
  close();
}

void fDeepMedicDialog::SelectModelDirectory()
{
  pickFolderInto(this, modelDirName->text(), modelDirName);
}

void fDeepMedicDialog::SelectOutputDirectory()
{
  const QString folder = pickFolderInto(this, m_startPath, outputDirName);
  if (!folder.isEmpty())
  {
    // absoluteFilePath keeps the picked folder itself, where absolutePath would give its parent.
    // An empty result leaves the start folder as it was.
    m_startPath = QFileInfo(folder).absoluteFilePath();
  }
}

void fDeepMedicDialog::SetDefaultModel()
{
  const QRadioButton* kinds[] = { brainTumorSegmentationButton, skullStrippingButton, customButton };
  for (int kind = 0; kind < 3; ++kind)
  {
    if (kinds[kind]->isChecked())
    {
      SetDefaultModel(kind);
      return;
    }
  }
}

void fDeepMedicDialog::SetDefaultModel(int modelType)
{
  // Keeps the index inside the three entries of subfolders below.
  if (modelType < 0 || modelType > 2)
  {
    return;
  }
  // A change of button fires toggled, which comes back here through the slot with the same index.
  // That ends because setChecked on a button already in the wanted state emits nothing.
  brainTumorSegmentationButton->setChecked(modelType == 0);
  skullStrippingButton->setChecked(modelType == 1);
  customButton->setChecked(modelType == 2);
  modelDirName->setReadOnly(modelType != 2);
  const char* subfolders[] = { "/brainTumorSegmentation/", "/skullStripping/", "" };
  // With /data as data folder, index 1 gives /data/deepMedic/saved_models/skullStripping/ and
  // index 2 the saved_models folder itself.
  modelDirName->setText(
    m_savedModelsFolder.empty() ? QString() : QString::fromStdString(m_savedModelsFolder + subfolders[modelType]));
}
