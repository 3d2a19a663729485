/*
 * Collects an optional seed image and a label value for the SBRT nodule segmentation. Ok checks a
 * named seed image, closes the dialog and then sends both values with SBRTNoduleParamReady; Cancel
 * closes it without a signal. Both end through close(), so the signal, not the dialog's result,
 * tells that the user confirmed.
 */
#include "fSBRTNoduleDialog.h"

#include "ApplicationDialogForm.h"
#include "FileSystem.h"
#include "MessageBoxes.h"
#include "TevraGlobals.h"

#include <QCoreApplication>
#include <QSpacerItem>

void Ui_fSBRTNoduleDialog::setupUi(QDialog* dialog)
{
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fSBRTNoduleDialog"));
  }
  dialog->resize(420, 140);
  verticalLayout = new QVBoxLayout(dialog);
  verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

  auto* seedRow = new QHBoxLayout();
  seedRow->setObjectName(QStringLiteral("horizontalLayout_2"));
  seedImageLabel = newFormLabel(dialog, QString(), Qt::AlignLeft | Qt::AlignVCenter);
  seedImageLabel->setObjectName(QStringLiteral("seedImageLabel"));
  seedImageName = newFormLineEdit(dialog, "seedImageName");
  seedImageBrowseButton = newFormButton(dialog, "seedImageBrowseButton", QString());
  seedRow->addWidget(seedImageLabel);
  seedRow->addWidget(seedImageName);
  seedRow->addWidget(seedImageBrowseButton);

  auto* labelRow = new QHBoxLayout();
  labelRow->setObjectName(QStringLiteral("horizontalLayout_4"));
  labelValueLabel = newFormLabel(dialog, QString(), Qt::AlignLeft | Qt::AlignVCenter);
  labelValueLabel->setObjectName(QStringLiteral("labelValueLabel"));
  labelValueSpinBox = new QSpinBox(dialog);
  labelValueSpinBox->setObjectName(QStringLiteral("labelValueSpinBox"));
  // The spin box keeps Qt's default range of 0 to 99, so 2 fits, while setValue(150) would give
  // 99. Larger labels need a wider range set first.
  labelValueSpinBox->setValue(2);
  labelRow->addWidget(labelValueLabel);
  labelRow->addWidget(labelValueSpinBox);
  labelRow->addStretch();

  auto* buttonRow = new QHBoxLayout();
  buttonRow->setObjectName(QStringLiteral("horizontalLayout_3"));
  okButton = newFormButton(dialog, "okButton", QString());
  cancelButton = newFormButton(dialog, "cancelButton", QString());
  buttonRow->addStretch();
  buttonRow->addWidget(okButton);
  buttonRow->addWidget(cancelButton);
  buttonRow->addStretch();

  // The rows were made without a parent; adding them here gives them to verticalLayout and fixes
  // their order from top to bottom.
  verticalLayout->addLayout(seedRow);
  verticalLayout->addLayout(labelRow);
  verticalLayout->addLayout(buttonRow);
  // Needs all labels and buttons to exist, as it fills in the texts they were created without.
  retranslateUi(dialog);
}

void Ui_fSBRTNoduleDialog::retranslateUi(QDialog* dialog)
{
  const auto tr = [](const char* text) { return QCoreApplication::translate("fSBRTNoduleDialog", text); };
  dialog->setWindowTitle(tr("SBRT Nodule"));
  seedImageLabel->setText(tr("Seed Image (Optional)"));
  seedImageBrowseButton->setText(tr("Browse"));
  labelValueLabel->setText(tr("Label Value (Optional)"));
  okButton->setText(tr("Ok"));
  cancelButton->setText(tr("Cancel"));
}

fSBRTNoduleDialog::fSBRTNoduleDialog()
{
  setWindowTitle(QStringLiteral("SBRT Nodule"));
  // The connections below use the widgets made here, whose pointers are not valid earlier.
  setupUi(this);
  applyApplicationDialogFrame(*this);
  connect(seedImageBrowseButton, SIGNAL(clicked()), this, SLOT(OnSeedImageBrowseButtonClicked()));
  connect(okButton, SIGNAL(clicked()), this, SLOT(OnOKButtonClicked()));
  connect(cancelButton, SIGNAL(clicked()), this, SLOT(OnCancelButtonClicked()));
}

fSBRTNoduleDialog::~fSBRTNoduleDialog() = default;

// An empty seed name skips the file test and is sent on as empty text, which the receiver has to
// take as no seed image.
void fSBRTNoduleDialog::OnOKButtonClicked()
{
  // The seed image is optional, but one that is named must be readable.
  if (!seedImageName->text().isEmpty() && !orvel::fileExists(fieldText(seedImageName)))
  {
    showModalMessage("seed image does not exist.", nullptr, "Error");
    // The dialog stays open with its entries kept, so the path can be corrected.
    return;
  }
  // Hidden first: the main window's segmentation runs after the dialog has gone.
  close();
  // The fields can still be read here because close() hides the dialog without destroying its
  // widgets at once. The label value is sent even if the user never touched it, and is then 2.
  emit SBRTNoduleParamReady(SbrtNoduleParameters{ fieldText(seedImageName), labelValueSpinBox->value() });
}

void fSBRTNoduleDialog::OnCancelButtonClicked()
{
  close();
}

void fSBRTNoduleDialog::OnSeedImageBrowseButtonClicked()
{
  // No file test is made in this slot; Ok tests picked and typed paths alike.
  pickFileInto(this, m_startPath, imageFileFilter, seedImageName);
}
