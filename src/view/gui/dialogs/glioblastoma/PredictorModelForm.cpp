/*
 * Builds the widgets of a predictor dialog from a Texts record and switches its folder rows
 * between the two modes. setupForm creates and places everything, then calls retranslateForm,
 * which fills in the visible texts through the translation context of the dialog. Optional parts
 * are created only when their flag in Texts is set; their pointers stay null otherwise, and code
 * that touches them has to test for that. The two enable methods work on the widgets setupForm
 * made, so they must not run before it.
 */
#include "PredictorModelForm.h"

#include "ApplicationDialogForm.h"
#include "ModelDownloadDisclaimer.h"

void PredictorModelForm::setupForm(QDialog* dialog, const Texts& texts)
{
  // A name given by the caller is kept; the context string is only the fallback.
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QString::fromLatin1(texts.context));
  }
  dialog->resize(520, 320);
  gridLayout = new QGridLayout(dialog);

  classificationGroup = new QGroupBox(dialog);
  classificationGridLayout = new QGridLayout(classificationGroup);
  // Counts the rows really used, so optional rows leave no gaps. With modelOffer alone,
  // existingClassification takes row 0, the model and test folders 1 and 2, the offer 3,
  // createModel 4 and the training folder 5. With subjectBased and no offer, newClassification
  // takes 0, the next three move to 1 to 3, createModel is again 4, training 5 and the check boxes
  // 6.
  int row = 0;
  if (texts.subjectBased)
  {
    newClassification = newFormRadioButton(classificationGroup, "newClassification", QString());
    classificationGridLayout->addWidget(newClassification, row++, 0, 1, 6);
  }
  existingClassification = newFormRadioButton(classificationGroup, "existingClassification", QString());
  classificationGridLayout->addWidget(existingClassification, row++, 0, 1, 6);
  // The labels and radio buttons start with empty texts; retranslateForm supplies them at the end.
  modelLabel = newFormLabel(classificationGroup, QString());
  svmModeFileName = newFormLineEdit(classificationGroup, "svmModeFileName");
  svmModelButton = newFormButton(classificationGroup, "svmModelButton");
  addBrowseRow(classificationGridLayout, row++, modelLabel, svmModeFileName, svmModelButton);
  testSubjectsLabel = newFormLabel(classificationGroup, QString());
  testSubjectsDirectoryName = newFormLineEdit(classificationGroup, "testSubjectsDirectoryName");
  testSubjectsDirectoryButton = newFormButton(classificationGroup, "testSubjectsDirectoryButton");
  testSubjectsDirectoryButton->setToolTip(QString::fromLatin1(texts.testToolTip));
  addBrowseRow(classificationGridLayout, row++, testSubjectsLabel, testSubjectsDirectoryName,
               testSubjectsDirectoryButton);
  if (texts.modelOffer)
  {
    offerLabel = newFormLabel(classificationGroup, QString());
    disclaimerButton = newDisclaimerLinkButton(classificationGroup);
    // The label and the link button share one row, columns 1 to 4 and column 5, so row is advanced
    // only with the second of them.
    classificationGridLayout->addWidget(offerLabel, row, 1, 1, 4);
    classificationGridLayout->addWidget(disclaimerButton, row++, 5);
  }
  createModel = newFormRadioButton(classificationGroup, "createModel", QString());
  classificationGridLayout->addWidget(createModel, row++, 0, 1, 6);
  trainingLabel = newFormLabel(classificationGroup, QString());
  existingMaskDirectoryName = newFormLineEdit(classificationGroup, "existingMaskDirectoryName");
  existingMasksButton = newFormButton(classificationGroup, "existingMasksButton");
  if (texts.trainingToolTip != nullptr)
  {
    existingMasksButton->setToolTip(QString::fromLatin1(texts.trainingToolTip));
  }
  addBrowseRow(classificationGridLayout, row++, trainingLabel, existingMaskDirectoryName, existingMasksButton);
  if (texts.subjectBased)
  {
    // Created without a parent; addLayout below hands it to the grid, which then owns it.
    dataKindLayout = new QHBoxLayout();
    cbT1Data = newFormCheckBox(classificationGroup, "cbT1Data", QString());
    cbDTIData = newFormCheckBox(classificationGroup, "cbDTIData", QString());
    cbPerfData = newFormCheckBox(classificationGroup, "cbPerfData", QString());
    cbDistanceData = newFormCheckBox(classificationGroup, "cbDistanceData", QString());
    for (QCheckBox* box : { cbT1Data, cbDTIData, cbPerfData, cbDistanceData })
    {
      dataKindLayout->addWidget(box);
    }
    classificationGridLayout->addLayout(dataKindLayout, row++, 0, 1, 6);
  }

  outputGroup = new QGroupBox(dialog);
  outputGridLayout = new QGridLayout(outputGroup);
  outputLabel = newFormLabel(outputGroup, QString());
  outputDirectoryName = newFormLineEdit(outputGroup, "outputDirectoryName");
  outputDirectoryButton = newFormButton(outputGroup, "outputDirectoryButton");
  // The output group has a grid of its own, so its rows are numbered from 0 again and do not use
  // the counter above.
  addBrowseRow(outputGridLayout, 0, outputLabel, outputDirectoryName, outputDirectoryButton);
  if (texts.busyNote)
  {
    busyNote = newBusyInterfaceNote(outputGroup);
    outputGridLayout->addWidget(busyNote, 1, 0, 1, 6);
  }

  confirm = newFormButton(dialog, "confirm", QString());
  Cancel = newFormButton(dialog, "Cancel", QString());
  stackGroupsAboveButtons(gridLayout, { classificationGroup, outputGroup }, confirm, Cancel);

  // Starts with the rows of the existing model disabled. The training row is not touched here; a
  // derived constructor picks the mode and so settles both sets of rows.
  setWidgetsEnabled({ svmModeFileName, svmModelButton, testSubjectsDirectoryName, testSubjectsDirectoryButton }, false);
  // Has to stay behind the creation of the widgets, since it dereferences them.
  retranslateForm(dialog, texts);
}

void PredictorModelForm::retranslateForm(QDialog* dialog, const Texts& texts)
{
  // This form is not a QObject and has no tr of its own. The lambda looks texts up under the
  // context of the dialog, so the same English text can be translated differently in two dialogs.
  const auto tr = [&texts](const char* text) { return QCoreApplication::translate(texts.context, text); };
  if (texts.windowTitle != nullptr)
  {
    dialog->setWindowTitle(tr(texts.windowTitle));
  }
  classificationGroup->setTitle(tr("Classification"));
  // One test covers five widgets: setupForm creates newClassification and the four check boxes
  // under the same flag.
  if (newClassification != nullptr)
  {
    newClassification->setText(tr("Subject based"));
    cbT1Data->setText(tr("Conventional (T1, T2, Flair, T1Gd)"));
    cbDTIData->setText(tr("DTI"));
    cbPerfData->setText(tr("Perfusion"));
    cbDistanceData->setText(tr("Distance"));
  }
  existingClassification->setText(tr(texts.existingText));
  modelLabel->setText(tr("Model Directory:"));
  svmModelButton->setText(tr("Browse"));
  testSubjectsLabel->setText(tr(texts.testLabel));
  testSubjectsDirectoryButton->setText(tr("Browse"));
  createModel->setText(tr(texts.createText));
  trainingLabel->setText(tr(texts.trainingLabel));
  existingMasksButton->setText(tr("Browse"));
  outputGroup->setTitle(tr("Output"));
  outputLabel->setText(tr(texts.outputLabel));
  outputDirectoryButton->setText(tr("Browse"));
  confirm->setText(tr("Confirm"));
  Cancel->setText(tr("Cancel"));
}

// Enables the model and test rows before it disables the training row. The output row belongs to
// both modes and is left alone.
void PredictorModelForm::enableExistingModelMode()
{
  setWidgetsEnabled({ svmModelButton, svmModeFileName, testSubjectsDirectoryButton, testSubjectsDirectoryName }, true);
  setWidgetsEnabled({ existingMaskDirectoryName, existingMasksButton }, false);
}

// The mirror image of enableExistingModelMode: a widget added to one list of a mode has to be
// added to the opposite list of the other, or it keeps its state when the mode changes.
void PredictorModelForm::enableNewModelMode()
{
  setWidgetsEnabled({ existingMaskDirectoryName, existingMasksButton }, true);
  setWidgetsEnabled({ svmModelButton, svmModeFileName, testSubjectsDirectoryButton, testSubjectsDirectoryName }, false);
}
