/*
 * Builds the small form for histogram matching and passes its three file names on. setupUi makes
 * and lays out the widgets, the constructor wires the buttons to slots, and the pickers write the
 * chosen paths into the line edits. Those line edits are the one store of the entries: Confirm
 * reads them back, emits them in RunHistogramMatching and closes. The pickers share m_startPath,
 * so a choice in one decides where the next one starts.
 */
#include "fHistoMatcher.h"

#include "ApplicationDialogForm.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "Pickers.h"
#include "TevraGlobals.h"

#include <QCoreApplication>
#include <QGroupBox>

void ui_fHistoMatcher::setupUi(QDialog* dialog)
{
  // A name given to the dialog beforehand is kept; the default is set only when there is none.
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fHistoMatcher"));
  }
  dialog->resize(480, 240);
  gridLayout = new QGridLayout(dialog);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));
  referenceImageName = newFormLineEdit(dialog, "referenceImageName");
  referenceImageButton = newFormButton(dialog, "referenceImageButton");
  inputImageName = newFormLineEdit(dialog, "inputImageName");
  inputImageButton = newFormButton(dialog, "inputImageButton");
  outputImageName = newFormLineEdit(dialog, "outputImageName");
  outputImageButton = newFormButton(dialog, "outputImageButton");
  // Both buttons are made without a caption. retranslateUi supplies it, so that call has to stay
  // after these lines.
  confirm = newFormButton(dialog, "confirm", QString());
  Cancel = newFormButton(dialog, "Cancel", QString());
  gridLayout->addWidget(newFieldGroup(dialog, QStringLiteral("Reference Image"), "referenceGridLayout",
                                      referenceImageName, referenceImageButton),
                        0, 0, 1, 2);
  gridLayout->addWidget(
    newFieldGroup(dialog, QStringLiteral("Input Image"), "inputGridLayout", inputImageName, inputImageButton), 1, 0, 1,
    2);
  gridLayout->addWidget(
    newFieldGroup(dialog, QStringLiteral("Output"), "outputGridLayout", outputImageName, outputImageButton), 2, 0, 1,
    2);
  gridLayout->addWidget(confirm, 3, 0);
  gridLayout->addWidget(Cancel, 3, 1);
  retranslateUi(dialog);
}

void ui_fHistoMatcher::retranslateUi(QDialog* dialog)
{
  dialog->setWindowTitle(QCoreApplication::translate("fHistoMatcher", "Histogram Matching"));
  confirm->setText(QCoreApplication::translate("fHistoMatcher", "Confirm"));
  Cancel->setText(QCoreApplication::translate("fHistoMatcher", "Cancel"));
}

fHistoMatcher::fHistoMatcher()
{
  // This comes first because it fills the widget pointers, which are null until then and are the
  // senders in the connections below.
  setupUi(this);
  applyApplicationDialogFrame(*this);
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(referenceImageButton, SIGNAL(clicked()), this, SLOT(OpenReferenceImage()));
  connect(inputImageButton, SIGNAL(clicked()), this, SLOT(OpenInputImage()));
  connect(outputImageButton, SIGNAL(clicked()), this, SLOT(SelectOutputImage()));
}

fHistoMatcher::~fHistoMatcher() = default;

void fHistoMatcher::SetOutputFile(const QString& file)
{
  outputImageName->setText(file);
}

void fHistoMatcher::CancelButtonPressed()
{
  close();
}

void fHistoMatcher::ConfirmButtonPressed()
{
  // Only emptiness is checked: the main window finds out whether the files
  // are images.
  if (!allFieldsGiven({ { referenceImageName, "Please specify the reference image." },
                        { inputImageName, "Please specify the input Image." },
                        { outputImageName, "Please specify the output file." } },
                      this))
  {
    return;
  }
  // The texts are matched to the parameters by position: reference, input, output. They share one
  // type, so the compiler would not notice an exchanged pair.
  emit RunHistogramMatching({ fieldText(referenceImageName), fieldText(inputImageName), fieldText(outputImageName) });
  close();
}

void fHistoMatcher::OpenReferenceImage()
{
  pickFileRememberingFolder(this, m_startPath, imageFileFilter, referenceImageName);
}

void fHistoMatcher::OpenInputImage()
{
  pickFileRememberingFolder(this, m_startPath, imageFileFilter, inputImageName);
}

void fHistoMatcher::SelectOutputImage()
{
  // The suggested name is joined to m_startPath as it stands, with no separator added: "/d/" gives
  // "/d/histoMatch_output.nii.gz".
  const QString file =
    chooseSaveFile(this, m_startPath, m_startPath + QStringLiteral("histoMatch_output.nii.gz"), imageFileFilter);
  // An empty result leaves both the earlier output name and the start folder as they were.
  if (!file.isEmpty())
  {
    outputImageName->setText(file);
    m_startPath = QString::fromStdString(orvel::getFilenamePath(file.toStdString(), false));
  }
}
