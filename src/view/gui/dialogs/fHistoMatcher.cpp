/*
 * Collects a reference image, an input image and an output file for histogram matching and sends
 * the three paths to the main window. The constructor builds the form and connects it; each picker
 * fills one field and moves the shared start folder to that of the chosen file. Confirm emits only
 * when no field is empty, then closes.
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
  confirm = newFormButton(dialog, "confirm", QString());
  Cancel = newFormButton(dialog, "Cancel", QString());
  // The groups take rows 0 to 2 across both columns, and the two buttons share row 3.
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
  // The buttons were made with empty captions and get their text here, so this call has to follow
  // their creation.
  retranslateUi(dialog);
}

void ui_fHistoMatcher::retranslateUi(QDialog* dialog)
{
  dialog->setWindowTitle(QCoreApplication::translate("fHistoMatcher", "Histogram Matching"));
  confirm->setText(QCoreApplication::translate("fHistoMatcher", "Confirm"));
  Cancel->setText(QCoreApplication::translate("fHistoMatcher", "Cancel"));
}

namespace
{
// The folder of a chosen file, ending in "/", as the next picker's start.
QString folderOf(const QString& file)
{
  return QString::fromStdString(orvel::getFilenamePath(file.toStdString(), false));
}
} // namespace

fHistoMatcher::fHistoMatcher()
{
  // Has to run first, since the connections below use the widgets it creates.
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
  // Only the field changes; the start folder of the pickers stays, and Confirm reads the text from
  // here like a typed one.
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
  const std::pair<const QLineEdit*, const char*> required[] = {
    { referenceImageName, "Please specify the reference image." },
    { inputImageName, "Please specify the input Image." },
    { outputImageName, "Please specify the output file." }
  };
  // Checked in form order, stopping at the first gap: with input and output both empty, only the
  // input message appears, and the dialog stays open with its entries.
  for (const auto& field : required)
  {
    if (field.first->text().isEmpty())
    {
      showModalMessage(field.second, this, "Error");
      return;
    }
  }
  // Emitted before closing, in the order reference, input, output; all three are text, so a swap
  // would go unnoticed by the compiler.
  emit RunHistogramMatching(fieldText(referenceImageName), fieldText(inputImageName), fieldText(outputImageName));
  close();
}

void fHistoMatcher::OpenReferenceImage()
{
  // An empty result means nothing was picked, and the start folder is left alone. After picking
  // "/data/a.nii.gz" it becomes "/data/".
  if (!pickFileInto(this, m_startPath, imageFileFilter, referenceImageName).isEmpty())
  {
    m_startPath = folderOf(referenceImageName->text());
  }
}

void fHistoMatcher::OpenInputImage()
{
  if (!pickFileInto(this, m_startPath, imageFileFilter, inputImageName).isEmpty())
  {
    m_startPath = folderOf(inputImageName->text());
  }
}

void fHistoMatcher::SelectOutputImage()
{
  // The suggested name is appended directly, so the start path needs its closing "/": "/data/"
  // gives "/data/histoMatch_output.nii.gz".
  const QString file =
    chooseSaveFile(this, m_startPath, m_startPath + QStringLiteral("histoMatch_output.nii.gz"), imageFileFilter);
  // Without a choice, both the field and the start folder keep their values.
  if (!file.isEmpty())
  {
    outputImageName->setText(file);
    m_startPath = folderOf(file);
  }
}
