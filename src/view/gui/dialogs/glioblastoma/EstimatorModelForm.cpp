/*
 * Builds the widgets of the two estimator dialogs and switches their fields between modes.
 * setupForm creates the widgets without most of their texts, places them in grids, disables the
 * mode fields and finally calls retranslateForm to fill in the wording. Afterwards the three
 * enable methods decide which fields accept input. The member pointers do not own anything: the
 * widgets belong to the dialog through their Qt parents and are deleted with it. Everything but
 * setupForm needs those pointers set, so setupForm must run first.
 */
#include "EstimatorModelForm.h"

#include "ApplicationDialogForm.h"
#include "ModelDownloadDisclaimer.h"

void EstimatorModelForm::setupForm(QDialog* dialog, const Texts& texts)
{
  // A name given to the dialog beforehand is kept; otherwise the translation context doubles as
  // the object name.
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QString::fromLatin1(texts.context));
  }
  dialog->resize(560, 420);
  gridLayout = new QGridLayout(dialog);

  // The three radio buttons created below share this group as parent, which is what makes Qt treat
  // them as mutually exclusive. Moving one to another parent would allow two modes at once.
  modelGroup = new QGroupBox(dialog);
  modelGridLayout = new QGridLayout(modelGroup);
  loadedClassification = newFormRadioButton(modelGroup, "loadedClassification", QString());
  loadedModelLabel = newFormLabel(modelGroup, QString());
  svmModeFileName1 = newFormLineEdit(modelGroup, "svmModeFileName1");
  svmModelButton1 = newFormButton(modelGroup, "svmModelButton1");
  existingClassification = newFormRadioButton(modelGroup, "existingClassification", QString());
  batchModelLabel = newFormLabel(modelGroup, QString());
  svmModeFileName2 = newFormLineEdit(modelGroup, "svmModeFileName2");
  svmModelButton2 = newFormButton(modelGroup, "svmModelButton2");
  testSubjectsLabel = newFormLabel(modelGroup, QString());
  testSubjectsDirectoryName = newFormLineEdit(modelGroup, "testSubjectsDirectoryName");
  testSubjectsDirectoryButton = newFormButton(modelGroup, "testSubjectsDirectoryButton");
  testSubjectsDirectoryButton->setToolTip(QStringLiteral("Directory containing Test subjects"));
  // The default right alignment pushes the sentence against the link button in the next column, so
  // that the two read as one line.
  offerLabel = newFormLabel(modelGroup, QString());
  disclaimerButton = newDisclaimerLinkButton(modelGroup);
  line = new QFrame(modelGroup);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  // Created without a parent; the grid takes ownership when addLayout places it in row 8.
  horizontalLayout = new QHBoxLayout();
  horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
  cbT1Data = newFormCheckBox(modelGroup, "cbT1Data", QString());
  cbDTIData = newFormCheckBox(modelGroup, "cbDTIData", QString());
  cbPerfData = newFormCheckBox(modelGroup, "cbPerfData", QString());
  cbDistanceData = newFormCheckBox(modelGroup, "cbDistanceData", QString());
  for (QCheckBox* box : { cbT1Data, cbDTIData, cbPerfData, cbDistanceData })
  {
    horizontalLayout->addWidget(box);
  }
  createModel = newFormRadioButton(modelGroup, "createModel", QString());
  trainingLabel = newFormLabel(modelGroup, QString());
  existingMaskDirectoryName = newFormLineEdit(modelGroup, "existingMaskDirectoryName");
  existingMasksButton = newFormButton(modelGroup, "existingMasksButton");

  // The grid has six columns: label in 0, field in 1 to 4, button in 5. Radio buttons and the
  // separator line span all six. Row numbers are fixed, so a new row in the middle means
  // renumbering those after it.
  modelGridLayout->addWidget(loadedClassification, 1, 0, 1, 6);
  addBrowseRow(modelGridLayout, 2, loadedModelLabel, svmModeFileName1, svmModelButton1);
  modelGridLayout->addWidget(existingClassification, 3, 0, 1, 6);
  addBrowseRow(modelGridLayout, 4, batchModelLabel, svmModeFileName2, svmModelButton2);
  addBrowseRow(modelGridLayout, 5, testSubjectsLabel, testSubjectsDirectoryName, testSubjectsDirectoryButton);
  modelGridLayout->addWidget(offerLabel, 6, 1, 1, 4);
  modelGridLayout->addWidget(disclaimerButton, 6, 5);
  modelGridLayout->addWidget(line, 7, 0, 1, 6);
  modelGridLayout->addLayout(horizontalLayout, 8, 0, 1, 6);
  modelGridLayout->addWidget(createModel, 9, 0, 1, 6);
  addBrowseRow(modelGridLayout, 10, trainingLabel, existingMaskDirectoryName, existingMasksButton);

  outputGroup = new QGroupBox(dialog);
  outputGridLayout = new QGridLayout(outputGroup);
  outputLabel = newFormLabel(outputGroup, QString());
  outputDirectoryName = newFormLineEdit(outputGroup, "outputDirectoryName");
  outputDirectoryButton = newFormButton(outputGroup, "outputDirectoryButton");
  addBrowseRow(outputGridLayout, 0, outputLabel, outputDirectoryName, outputDirectoryButton);
  // Without the note busyNote stays null, so code that touches it has to test it first.
  if (texts.busyNote)
  {
    busyNote = newBusyInterfaceNote(outputGroup);
    outputGridLayout->addWidget(busyNote, 1, 0, 1, 6);
  }

  confirm = newFormButton(dialog, "confirm", QString());
  Cancel = newFormButton(dialog, "Cancel", QString());
  stackGroupsAboveButtons(gridLayout, { modelGroup, outputGroup }, confirm, Cancel);

  // Every mode's fields wait until their mode is chosen.
  setWidgetsEnabled({ svmModeFileName1, svmModelButton1, svmModeFileName2, svmModelButton2, testSubjectsDirectoryName,
                      testSubjectsDirectoryButton, existingMaskDirectoryName, existingMasksButton },
                    false);
  // Comes last because it writes to widgets from both groups and to the two bottom buttons, all of
  // which must exist by now.
  retranslateForm(dialog, texts);
}

// Sets the wording again without touching field contents, enabled states or the mode. It does
// reset the text of Confirm, and it leaves offerLabel and busyNote as they are.
void EstimatorModelForm::retranslateForm(QDialog* dialog, const Texts& texts)
{
  // Looks each text up under the dialog's own context, so the two dialogs can translate the same
  // word differently. A text without a translation comes back unchanged.
  const auto tr = [&texts](const char* text) { return QCoreApplication::translate(texts.context, text); };
  dialog->setWindowTitle(tr(texts.windowTitle));
  modelGroup->setTitle(tr(texts.groupTitle));
  loadedClassification->setText(tr(texts.loadedText));
  loadedModelLabel->setText(tr("Model Directory:"));
  svmModelButton1->setText(tr("Browse"));
  existingClassification->setText(tr(texts.batchText));
  batchModelLabel->setText(tr("Model Directory:"));
  svmModelButton2->setText(tr("Browse"));
  testSubjectsLabel->setText(tr("Test Directory:"));
  testSubjectsDirectoryButton->setText(tr("Browse"));
  cbT1Data->setText(tr("Conventional (T1, T2, Flair, T1Gd)"));
  cbDTIData->setText(tr("DTI"));
  cbPerfData->setText(tr("Perfusion"));
  cbDistanceData->setText(tr("Distance"));
  createModel->setText(tr("Train new model"));
  trainingLabel->setText(tr("Selected Subjects:"));
  existingMasksButton->setText(tr("Browse"));
  outputGroup->setTitle(tr("Output Directory"));
  outputLabel->setText(tr("Output Directory:"));
  outputDirectoryButton->setText(tr("Browse"));
  confirm->setText(tr("Confirm"));
  Cancel->setText(tr("Cancel"));
}

// Each mode method names all eight mode widgets, here two switched on and six off, so the result
// does not depend on the mode that was active before. A new mode field has to be added to all
// three methods and to the list at the end of setupForm, or it stays enabled in the wrong mode.
void EstimatorModelForm::enableLoadedSubjectMode()
{
  setWidgetsEnabled({ svmModeFileName1, svmModelButton1 }, true);
  setWidgetsEnabled({ svmModeFileName2, svmModelButton2, testSubjectsDirectoryName, testSubjectsDirectoryButton,
                      existingMaskDirectoryName, existingMasksButton },
                    false);
}

// Switches on four widgets, since a batch run needs both a model folder and a folder of test
// subjects, and switches the other four off.
void EstimatorModelForm::enableBatchMode()
{
  setWidgetsEnabled({ svmModeFileName2, svmModelButton2, testSubjectsDirectoryName, testSubjectsDirectoryButton },
                    true);
  setWidgetsEnabled({ svmModeFileName1, svmModelButton1, existingMaskDirectoryName, existingMasksButton }, false);
}

// Training reads subjects and takes no existing model, so both model rows are switched off along
// with the test folder. Texts left in them are harmless, because Confirm reads just the training
// folder in this mode.
void EstimatorModelForm::enableTrainingMode()
{
  setWidgetsEnabled({ existingMaskDirectoryName, existingMasksButton }, true);
  setWidgetsEnabled({ svmModeFileName1, svmModelButton1, svmModeFileName2, svmModelButton2, testSubjectsDirectoryName,
                      testSubjectsDirectoryButton },
                    false);
}
