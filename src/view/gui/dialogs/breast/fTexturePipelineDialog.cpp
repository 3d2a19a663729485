/*
 * Asks for one output folder and hands it to the main window by a signal. The constructor builds
 * the widgets before it connects them, the picker fills the field, and Confirm reads the field,
 * emits and closes. The start folder for the picker is the state kept between picks.
 */
#include "fTexturePipelineDialog.h"

#include "ApplicationDialogForm.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>

void ui_fTexturePipelineDialog::setupUi(QDialog* dialog)
{
  // A name the caller has already set is kept.
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fTexturePipelineDialog"));
  }
  dialog->resize(420, 140);
  gridLayout = new QGridLayout(dialog);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));
  outputDirName = newFormLineEdit(dialog, "outputDirName");
  outputDirButton = newFormButton(dialog, "outputDirButton");
  Confirm = newFormButton(dialog, "Confirm", QString());
  Cancel = newFormButton(dialog, "Cancel", QString());
  gridLayout->addWidget(
    newFieldGroup(dialog, QStringLiteral("Output Directory Name"), "outputGridLayout", outputDirName, outputDirButton),
    1, 0, 1, 2);
  gridLayout->addWidget(Confirm, 4, 0);
  gridLayout->addWidget(Cancel, 4, 1);
  // Runs last because it writes to buttons created above.
  retranslateUi(dialog);
}

void ui_fTexturePipelineDialog::retranslateUi(QDialog* dialog)
{
  dialog->setWindowTitle(QCoreApplication::translate("fTexturePipelineDialog", "Breast Texture Feature Pipeline"));
  Confirm->setText(QCoreApplication::translate("fTexturePipelineDialog", "Confirm"));
  Cancel->setText(QCoreApplication::translate("fTexturePipelineDialog", "Cancel"));
}

fTexturePipelineDialog::fTexturePipelineDialog()
{
  setupUi(this);
  applyApplicationDialogFrame(*this);
  // SIGNAL and SLOT connections are matched by text at run time, so a renamed slot still compiles
  // but is no longer called.
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(Confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(outputDirButton, SIGNAL(clicked()), this, SLOT(SelectOutputDirectory()));
}

fTexturePipelineDialog::~fTexturePipelineDialog() = default;

void fTexturePipelineDialog::CancelButtonPressed()
{
  close();
}

// The folder goes on as typed or picked; the tool creates or refuses it.
void fTexturePipelineDialog::ConfirmButtonPressed()
{
  if (!allFieldsGiven({ { outputDirName, "Please specify the output directory." } }, this))
  {
    // The form stays open so that the missing folder can be filled in.
    return;
  }
  emit RunTextureFeaturePipeline(TexturePipelineParameters{ fieldText(outputDirName) });
  close();
}

void fTexturePipelineDialog::SelectOutputDirectory()
{
  const QString folder = pickFolderInto(this, m_startPath, outputDirName);
  // An empty result means no folder was picked, and the old start folder stays.
  if (!folder.isEmpty())
  {
    m_startPath = QFileInfo(folder).absoluteFilePath();
  }
}
