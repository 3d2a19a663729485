/*
 * Builds a form of four image fields and an output folder, and emits their texts as one
 * NarvoParameters when none is empty. The fields sit in an array whose index ties everything
 * together: the same number selects the title, the browse button, the slot that fills the field,
 * the message for a missing image and the place in the emitted parameters. The pickers share one
 * start folder. A failed check leaves the dialog open; a passed one emits first and closes
 * afterwards.
 */
#include "fNarvoSegmentation.h"

#include "ApplicationDialogForm.h"
#include "TevraGlobals.h"

#include <QCoreApplication>
#include <QGroupBox>

void ui_fNarvoSegmentation::setupUi(QDialog* dialog)
{
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fNarvoSegmentation"));
  }
  dialog->resize(480, 360);
  gridLayout = new QGridLayout(dialog);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));
  const char* titles[] = { "Input T1CE Image", "Input T1 Image", "Input T2 Image", "Input FL Image" };
  // Rows 0 to 3 follow the titles, T1CE, T1, T2, FL, and fix the index used by the rest of the
  // class. A fifth input would need the output group and the two buttons moved down from rows 4
  // and 5.
  for (int row = 0; row < 4; ++row)
  {
    inputImageNames[row] = newFormLineEdit(dialog, "inputImageName");
    inputImageButtons[row] = newFormButton(dialog, "inputImageButton");
    gridLayout->addWidget(newFieldGroup(dialog, QString::fromLatin1(titles[row]), "inputGridLayout",
                                        inputImageNames[row], inputImageButtons[row]),
                          row, 0, 1, 2);
  }
  outputImageName = newFormLineEdit(dialog, "outputImageName");
  outputImageButton = newFormButton(dialog, "outputImageButton");
  gridLayout->addWidget(
    newFieldGroup(dialog, QStringLiteral("Output Directory"), "outputGridLayout", outputImageName, outputImageButton),
    4, 0, 1, 2);
  Confirm = newFormButton(dialog, "Confirm", QString());
  Cancel = newFormButton(dialog, "Cancel", QString());
  gridLayout->addWidget(Confirm, 5, 0);
  gridLayout->addWidget(Cancel, 5, 1);
  retranslateUi(dialog);
}

void ui_fNarvoSegmentation::retranslateUi(QDialog* dialog)
{
  dialog->setWindowTitle(QCoreApplication::translate("fNarvoSegmentation", "Narvo Pipeline"));
  Confirm->setText(QCoreApplication::translate("fNarvoSegmentation", "Confirm"));
  Cancel->setText(QCoreApplication::translate("fNarvoSegmentation", "Cancel"));
}

fNarvoSegmentation::fNarvoSegmentation()
{
  setupUi(this);
  applyApplicationDialogFrame(*this);
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(Confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  // Each index pairs a button with the slot that fills the field of the same index; a wrong pair
  // would put an image into another field without any error.
  connect(inputImageButtons[0], SIGNAL(clicked()), this, SLOT(OpenInputT1CEImage()));
  connect(inputImageButtons[1], SIGNAL(clicked()), this, SLOT(OpenInputT1Image()));
  connect(inputImageButtons[2], SIGNAL(clicked()), this, SLOT(OpenInputT2Image()));
  connect(inputImageButtons[3], SIGNAL(clicked()), this, SLOT(OpenInputFLImage()));
  connect(outputImageButton, SIGNAL(clicked()), this, SLOT(SelectOutputDirectory()));
}

fNarvoSegmentation::~fNarvoSegmentation() = default;

void fNarvoSegmentation::CancelButtonPressed()
{
  close();
}

// Only emptiness is checked; the output message names a file although the
// field holds a folder, as it always has.
void fNarvoSegmentation::ConfirmButtonPressed()
{
  if (!allFieldsGiven({ { inputImageNames[0], "Please specify the T1CE Image." },
                        { inputImageNames[1], "Please specify the T1 Image." },
                        { inputImageNames[2], "Please specify the T2 Image." },
                        { inputImageNames[3], "Please specify the FL Image." },
                        { outputImageName, "Please specify the output file." } },
                      this))
  {
    return;
  }
  // The values go in by position: T1CE, T1, T2, FL, then the output folder. Swapping two would
  // still compile and hand over the wrong image.
  emit RunNarvoPipeline(NarvoParameters{ fieldText(inputImageNames[0]), fieldText(inputImageNames[1]),
                                         fieldText(inputImageNames[2]), fieldText(inputImageNames[3]),
                                         fieldText(outputImageName) });
  close();
}

void fNarvoSegmentation::OpenInputT1CEImage()
{
  // The start folder is shared, so the next picker, for an image or for the output, opens where
  // this pick ended.
  pickFileRememberingFolder(this, m_startPath, imageFileFilter, inputImageNames[0]);
}

void fNarvoSegmentation::OpenInputT1Image()
{
  pickFileRememberingFolder(this, m_startPath, imageFileFilter, inputImageNames[1]);
}

void fNarvoSegmentation::OpenInputT2Image()
{
  pickFileRememberingFolder(this, m_startPath, imageFileFilter, inputImageNames[2]);
}

void fNarvoSegmentation::OpenInputFLImage()
{
  pickFileRememberingFolder(this, m_startPath, imageFileFilter, inputImageNames[3]);
}

void fNarvoSegmentation::SelectOutputDirectory()
{
  pickFolderRemembered(this, m_startPath, outputImageName);
}
