/*
 * Asks for the folder of a prognostic model and offers a pretrained one. Ok accepts the dialog
 * only if the named folder exists, after copying it to m_startPath for the caller of exec(); a
 * failed check shows a message and leaves the dialog open. The link takes a separate path: it asks
 * for consent and then emits DownloadUrl, leaving the folder field alone. For that, m_modelLink
 * has to be filled before the link is clicked.
 */
#include "fSBRTAnalysisDialog.h"

#include "ApplicationDialogForm.h"
#include "FileSystem.h"
#include "MessageBoxes.h"
#include "ModelDownloadDisclaimer.h"

#include <QCoreApplication>

void Ui_fSBRTAnalysisDialog::setupUi(QDialog* dialog)
{
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fSBRTAnalysisDialog"));
  }
  dialog->resize(460, 160);
  verticalLayout = new QVBoxLayout(dialog);
  verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  // The rows appear from top to bottom in the order of these calls. addLayout() also makes
  // verticalLayout the owner of the row.
  const auto newRow = [this](const char* name)
  {
    auto* row = new QHBoxLayout();
    row->setObjectName(QString::fromLatin1(name));
    verticalLayout->addLayout(row);
    return row;
  };
  const auto newNamedLabel = [dialog](const char* name)
  {
    QLabel* text = newFormLabel(dialog, QString(), Qt::AlignLeft | Qt::AlignVCenter);
    text->setObjectName(QString::fromLatin1(name));
    return text;
  };

  QHBoxLayout* modelRow = newRow("horizontalLayout_5");
  modelDirLabel = newNamedLabel("modelDirLabel");
  modelDirLineEdit = newFormLineEdit(dialog, "modelDirLineEdit");
  modelDirLineEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  modelDirBtn = newFormButton(dialog, "modelDirBtn", QString());
  modelRow->addWidget(modelDirLabel);
  modelRow->addWidget(modelDirLineEdit);
  modelRow->addWidget(modelDirBtn);

  QHBoxLayout* linkRow = newRow("horizontalLayout");
  label = newNamedLabel("label");
  label->setTextFormat(Qt::RichText);
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // The link only tells the dialog; the label opens nothing itself.
  label->setOpenExternalLinks(false);
  linkRow->addWidget(label);

  QHBoxLayout* survivalRow = newRow("horizontalLayout_2");
  survivalLabel = newNamedLabel("survivalLabel");
  survivalValue = newFormLineEdit(dialog, "survivalValue");
  survivalRow->addWidget(survivalLabel);
  survivalRow->addWidget(survivalValue);
  QHBoxLayout* nodalRow = newRow("horizontalLayout_4");
  nodalfailureLabel = newNamedLabel("nodalfailureLabel");
  nodalFailureValue = newFormLineEdit(dialog, "nodalFailureValue");
  nodalRow->addWidget(nodalfailureLabel);
  nodalRow->addWidget(nodalFailureValue);

  QHBoxLayout* buttonRow = newRow("horizontalLayout_3");
  okButton = newFormButton(dialog, "okButton", QString());
  // The stretches on both sides keep Ok in the middle of the row.
  buttonRow->addStretch();
  buttonRow->addWidget(okButton);
  buttonRow->addStretch();
  retranslateUi(dialog);
}

void Ui_fSBRTAnalysisDialog::retranslateUi(QDialog* dialog)
{
  // The form class is no QObject and has no tr() of its own; the context named here is the one
  // under which translations are looked up.
  const auto tr = [](const char* text) { return QCoreApplication::translate("fSBRTAnalysisDialog", text); };
  // Replaces the title that the constructor sets before it calls setupUi().
  dialog->setWindowTitle(tr("Prognostic Modeling"));
  modelDirLabel->setText(tr("Model Directory: "));
  modelDirBtn->setText(tr("Browse"));
  label->setText(tr("<p>Please <a href=\"#download\"><span style=\"text-decoration: underline; color:#0000ff;\">"
                    "download</span></a> pretrained model based on our study at HOSK</p>"));
  survivalLabel->setText(tr("Predicted Risk (Survival)"));
  nodalfailureLabel->setText(tr("Predicted Risk (Nodal Failure) "));
  okButton->setText(tr("Ok"));
}

fSBRTAnalysisDialog::fSBRTAnalysisDialog()
{
  setWindowTitle(QStringLiteral("SBRT Analysis"));
  setupUi(this);
  // Hidden widgets take no room in a layout, so the two result rows leave no fields to be seen,
  // though their texts can still be set.
  setWidgetsVisible({ survivalLabel, survivalValue, nodalfailureLabel, nodalFailureValue }, false);
  applyApplicationDialogFrame(*this);
  connect(okButton, SIGNAL(clicked()), this, SLOT(OnOKButtonClicked()));
  connect(label, SIGNAL(linkActivated(QString)), this, SLOT(OnURLClicked(QString)));
  connect(modelDirBtn, SIGNAL(clicked()), this, SLOT(OnSelectModelBtnClicked()));
}

fSBRTAnalysisDialog::~fSBRTAnalysisDialog() = default;

void fSBRTAnalysisDialog::SetSurvivalValue(float value)
{
  // Gives at most six significant digits: 0.8374261 becomes 0.837426, and 0.0000123 becomes
  // 1.23e-05.
  survivalValue->setText(QString::number(value));
}

void fSBRTAnalysisDialog::SetNodalFailureValue(float value)
{
  nodalFailureValue->setText(QString::number(value));
}

void fSBRTAnalysisDialog::OnOKButtonClicked()
{
  // Only a truly empty field gets this message; a text of blanks counts as filled and goes on to
  // the folder test.
  if (modelDirLineEdit->text().isEmpty())
  {
    showModalMessage("Please select model directory.", nullptr, "Error");
    return;
  }
  if (!orvel::directoryExists(fieldText(modelDirLineEdit)))
  {
    showModalMessage("Please check the model directory you selected.", nullptr, "Error");
    return;
  }
  // The main window reads the model folder from here after exec() returns.
  m_startPath = modelDirLineEdit->text();
  accept();
}

void fSBRTAnalysisDialog::OnURLClicked(const QString&)
{
  // The target of the clicked link is ignored, as it is only a marker in the label; the address
  // comes from m_modelLink.
  if (!modelLinkProvided(m_modelLink))
  {
    showNoModelToDownload(QStringLiteral("Choose the folder of a prognostic model you already have."));
    return;
  }
  QuestionRequest request;
  request.parent = nullptr;
  request.icon = QMessageBox::Question;
  request.title = QStringLiteral("Disclaimer");
  request.text = QStringLiteral("You are about to download a model trained on HOSK data.\n");
  request.buttons = QMessageBox::Ok | QMessageBox::Cancel;
  // Any answer other than Ok ends here without a signal.
  if (askQuestion(request).button == QMessageBox::Ok)
  {
    // fromLatin1() makes one character of each byte, so the address should be plain ASCII.
    // Tolerant mode mends small slips, such as turning a space into %20.
    emit DownloadUrl(QUrl(QString::fromLatin1(m_modelLink.c_str()), QUrl::TolerantMode));
  }
}

void fSBRTAnalysisDialog::OnSelectModelBtnClicked()
{
  pickFolderRemembered(this, m_startPath, modelDirLineEdit);
}

void fSBRTAnalysisDialog::OnCancelButtonClicked()
{
  reject();
}
