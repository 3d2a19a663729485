/*
 * Builds the widget tree of the training dialog in code. setupUi makes one group box after
 * another, gives each its own grid, stacks them in a vertical layout and finally calls
 * retranslateUi, which fills the captions left empty. Ownership follows Qt's parents, so the
 * widgets are deleted with the dialog. Groups and fields that depend on a choice start hidden or
 * disabled, and no signal is connected here, so the dialog's slots have to open them. The starting
 * values set here are what CollectParameters reads when the user changes nothing.
 */
#include "fTrainingSimulatorForm.h"

#include "ApplicationDialogForm.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace
{
// The range is set before the value because a new QDoubleSpinBox covers 0 to 99.99: a start of -5
// set first would be clamped to 0.
QDoubleSpinBox* newDoubleSpinBox(QWidget* parent, const char* objectName, double minimum, double maximum, double value)
{
  auto* box = new QDoubleSpinBox(parent);
  box->setObjectName(QString::fromLatin1(objectName));
  box->setDecimals(2);
  box->setRange(minimum, maximum);
  box->setValue(value);
  return box;
}
} // namespace

// Assigns the widget pointers that the dialog's slots use, so it must run before any connection is
// made. Within it, a group has to exist before the widgets placed in it.
void ui_fTrainingSimulator::setupUi(QDialog* dialog)
{
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fTrainingSimulator"));
  }
  dialog->resize(640, 720);
  auto* layout = new QVBoxLayout(dialog);

  inputGroup = new QGroupBox(QStringLiteral("Input Data"), dialog);
  auto* inputGrid = new QGridLayout(inputGroup);
  // Created without text: retranslateUi fills this label, as it does the other labels given an
  // empty string here.
  m_featuresLabel = newFormLabel(inputGroup, QString());
  inputFeaturesName = newFormLineEdit(inputGroup, "inputFeaturesName");
  inputFeaturesButton = newFormButton(inputGroup, "inputFeaturesButton");
  m_targetLabel = newFormLabel(inputGroup, QString());
  inputTargetName = newFormLineEdit(inputGroup, "inputTargetName");
  inputTargetButton = newFormButton(inputGroup, "inputTargetButton");
  addBrowseRow(inputGrid, 0, m_featuresLabel, inputFeaturesName, inputFeaturesButton);
  addBrowseRow(inputGrid, 1, m_targetLabel, inputTargetName, inputTargetButton);

  classificationGroup = new QGroupBox(QStringLiteral("Classification"), dialog);
  auto* classifierGrid = new QGridLayout(classificationGroup);
  // Radio buttons under one parent exclude each other in Qt, so a group box of its own for each
  // question lets a classifier, a selection method and a task be checked at the same time.
  svmLinearRadioButton = newFormRadioButton(classificationGroup, "svmLinearRadioButton", "SVM: Linear");
  svmRbfRadioButton = newFormRadioButton(classificationGroup, "svmRbfRadioButton", "SVM: RBF");
  svmPolynomialRadioButton = newFormRadioButton(classificationGroup, "svmPolynomialRadioButton", "SVM: Polynomial");
  svmSigmoidRadioButton = newFormRadioButton(classificationGroup, "svmSigmoidRadioButton", "SVM: Sigmoid");
  svmChiSquaredRadioButton = newFormRadioButton(classificationGroup, "svmChiSquaredRadioButton", "SVM: Chi-squared");
  svmIntersectionRadioButton =
    newFormRadioButton(classificationGroup, "svmIntersectionRadioButton", "SVM: Histogram Intersection");
  randomForestRadioButton = newFormRadioButton(classificationGroup, "randomForestRadioButton", "Random Forest");
  sgdSvmRadioButton = newFormRadioButton(classificationGroup, "sgdSvmRadioButton", "Stochastic Gradient Descent SVM");
  boostedTreesRadioButton = newFormRadioButton(classificationGroup, "boostedTreesRadioButton", "Boosted Trees");
  int index = 0;
  for (QRadioButton* classifier : { svmLinearRadioButton, svmRbfRadioButton, svmPolynomialRadioButton,
                                    svmSigmoidRadioButton, svmChiSquaredRadioButton, svmIntersectionRadioButton,
                                    randomForestRadioButton, sgdSvmRadioButton, boostedTreesRadioButton })
  {
    // Two columns are filled row by row: Random Forest has index 6 and lands in row 3, column 0,
    // and the ninth button, index 8, stands alone in row 4.
    classifierGrid->addWidget(classifier, index / 2, index % 2);
    ++index;
  }

  optimizationGroup = new QGroupBox(QStringLiteral("Parameter Optimization/Cross-validation"), dialog);
  auto* optimizationGrid = new QGridLayout(optimizationGroup);
  m_optimizeLabel = newFormLabel(optimizationGroup, QString());
  optimizationCheckBox = newFormCheckBox(optimizationGroup, "optimizationCheckBox", QStringLiteral("Yes/No"));
  m_crossValidationLabel = newFormLabel(optimizationGroup, QString());
  // This pair is separate from the cross-validation task in the Configuration group. For
  // cross-validation and training, FirstProblem demands a choice here when one of the six SVM
  // kernels is checked.
  resubstitutionRadioButton =
    newFormRadioButton(optimizationGroup, "resubstitutionRadioButton", QStringLiteral("Resubstitution"));
  fiveFoldRadioButton = newFormRadioButton(optimizationGroup, "fiveFoldRadioButton", QStringLiteral("5-fold"));
  cMinimumLabel = newFormLabel(optimizationGroup, QStringLiteral("C Minimum power"));
  // These are powers, so the range reaches below zero: a negative power gives a C under 1, such as
  // 2^-1 = 0.5.
  cMinimumSpinBox = newDoubleSpinBox(optimizationGroup, "cMinimumSpinBox", -99.9, 99.9, -5);
  cMaximumLabel = newFormLabel(optimizationGroup, QStringLiteral("C Maximum power"));
  cMaximumSpinBox = newDoubleSpinBox(optimizationGroup, "cMaximumSpinBox", -99.9, 99.9, 5);
  gammaMinimumLabel = newFormLabel(optimizationGroup, QStringLiteral("G Minimum power"));
  gammaMinimumSpinBox = newDoubleSpinBox(optimizationGroup, "gammaMinimumSpinBox", -99.9, 99.9, -5);
  gammaMaximumLabel = newFormLabel(optimizationGroup, QStringLiteral("G Maximum power"));
  gammaMaximumSpinBox = newDoubleSpinBox(optimizationGroup, "gammaMaximumSpinBox", -99.9, 99.9, 5);
  optimizationGrid->addWidget(m_optimizeLabel, 0, 0);
  optimizationGrid->addWidget(optimizationCheckBox, 0, 1);
  optimizationGrid->addWidget(m_crossValidationLabel, 1, 0);
  optimizationGrid->addWidget(resubstitutionRadioButton, 1, 1);
  optimizationGrid->addWidget(fiveFoldRadioButton, 1, 2);
  optimizationGrid->addWidget(cMinimumLabel, 2, 0);
  optimizationGrid->addWidget(cMinimumSpinBox, 2, 1);
  optimizationGrid->addWidget(cMaximumLabel, 2, 2);
  optimizationGrid->addWidget(cMaximumSpinBox, 2, 3);
  optimizationGrid->addWidget(gammaMinimumLabel, 3, 0);
  optimizationGrid->addWidget(gammaMinimumSpinBox, 3, 1);
  optimizationGrid->addWidget(gammaMaximumLabel, 3, 2);
  optimizationGrid->addWidget(gammaMaximumSpinBox, 3, 3);
  // OptimizationToggled shows these same eight widgets when the box is checked. A hidden spin box
  // still has its value, so the exponents are collected in either case.
  setWidgetsVisible({ cMinimumLabel, cMinimumSpinBox, cMaximumLabel, cMaximumSpinBox, gammaMinimumLabel,
                      gammaMinimumSpinBox, gammaMaximumLabel, gammaMaximumSpinBox },
                    false);

  randomForestGroup = new QGroupBox(QStringLiteral("Random Forest Parameters"), dialog);
  auto* randomForestGrid = new QGridLayout(randomForestGroup);
  terminationAccuracyLabel = newFormLabel(randomForestGroup, QStringLiteral("Termination accuracy threshold"));
  terminationAccuracyLabel->setToolTip(
    QStringLiteral("Train until out-of-bag error is less than this value, unless the maximum iteration count is hit."));
  terminationAccuracySpinBox = newDoubleSpinBox(randomForestGroup, "terminationAccuracySpinBox", 0.0001, 0.9999, 0.1);
  // Qt's default step is 1, which would jump over the whole range; with 0.01 one click takes the
  // start of 0.1 to 0.11.
  terminationAccuracySpinBox->setSingleStep(0.01);
  maximumIterationsLabel = newFormLabel(randomForestGroup, QStringLiteral("Maximum iterations until termination"));
  maximumIterationsLabel->setToolTip(
    QStringLiteral("Increases accuracy but falls off asymptotically. Computation time scales linearly."));
  maximumIterationsSpinBox = new QSpinBox(randomForestGroup);
  maximumIterationsSpinBox->setObjectName(QStringLiteral("maximumIterationsSpinBox"));
  maximumIterationsSpinBox->setRange(1, 500);
  maximumIterationsSpinBox->setValue(50);
  randomForestGrid->addWidget(terminationAccuracyLabel, 0, 0);
  randomForestGrid->addWidget(terminationAccuracySpinBox, 0, 1);
  randomForestGrid->addWidget(maximumIterationsLabel, 1, 0);
  randomForestGrid->addWidget(maximumIterationsSpinBox, 1, 1);
  // The widgets are hidden one by one as well as with their group, so code that shows the group
  // must show them too.
  setWidgetsVisible({ randomForestGroup, terminationAccuracyLabel, terminationAccuracySpinBox, maximumIterationsLabel,
                      maximumIterationsSpinBox },
                    false);

  featureSelectionGroup = new QGroupBox(QStringLiteral("Feature selection"), dialog);
  auto* selectionGrid = new QGridLayout(featureSelectionGroup);
  // The place of these buttons on the form does not set their codes; the list in CollectParameters
  // does. A new method needs a button here, an entry there and one in FirstProblem's list.
  forwardSelectionRadioButton = newFormRadioButton(featureSelectionGroup, "forwardSelectionRadioButton",
                                                   QStringLiteral("Forward feature selection"));
  effectSizeSelectionRadioButton = newFormRadioButton(featureSelectionGroup, "effectSizeSelectionRadioButton",
                                                      QStringLiteral("Effect Size feature selection"));
  recursiveEliminationRadioButton = newFormRadioButton(featureSelectionGroup, "recursiveEliminationRadioButton",
                                                       QStringLiteral("Recursive feature elimination"));
  randomForestSelectionRadioButton =
    newFormRadioButton(featureSelectionGroup, "randomForestSelectionRadioButton",
                       QStringLiteral("Random Forest importance-based feature selection"));
  reliefFSelectionRadioButton = newFormRadioButton(featureSelectionGroup, "reliefFSelectionRadioButton",
                                                   QStringLiteral("RELIEF-F feature selection"));
  selectionGrid->addWidget(forwardSelectionRadioButton, 0, 0);
  selectionGrid->addWidget(effectSizeSelectionRadioButton, 0, 1);
  selectionGrid->addWidget(recursiveEliminationRadioButton, 0, 2);
  selectionGrid->addWidget(randomForestSelectionRadioButton, 0, 3);
  selectionGrid->addWidget(reliefFSelectionRadioButton, 1, 0);
  // This inner group and its label are kept in local variables, as only the spin box is read
  // later; their parents keep them alive.
  auto* terminationGroup = new QGroupBox(QStringLiteral("Termination Criteria"), featureSelectionGroup);
  auto* terminationGrid = new QGridLayout(terminationGroup);
  const QString numberOfFeaturesTip = QStringLiteral(
    "If 0, include the best performing set of features. Otherwise, only include up to this many features. Must be "
    "greater than 0 for random forest");
  QLabel* numberOfFeaturesLabel = newFormLabel(terminationGroup, QStringLiteral("Number of features"));
  numberOfFeaturesLabel->setToolTip(numberOfFeaturesTip);
  numberOfFeaturesSpinBox = new QSpinBox(terminationGroup);
  numberOfFeaturesSpinBox->setObjectName(QStringLiteral("numberOfFeaturesSpinBox"));
  // 0 is allowed because other methods take it as the best-performing set; the one method that
  // cannot use it is turned away by FirstProblem and not by the spin box.
  numberOfFeaturesSpinBox->setRange(0, 99999);
  numberOfFeaturesSpinBox->setValue(0);
  numberOfFeaturesSpinBox->setToolTip(numberOfFeaturesTip + QStringLiteral("."));
  terminationGrid->addWidget(numberOfFeaturesLabel, 0, 0);
  terminationGrid->addWidget(numberOfFeaturesSpinBox, 0, 1);
  selectionGrid->addWidget(terminationGroup, 2, 0, 1, 4);

  configurationGroup = new QGroupBox(QStringLiteral("Configuration"), dialog);
  auto* configurationGrid = new QGridLayout(configurationGroup);
  crossValidationRadioButton =
    newFormRadioButton(configurationGroup, "crossValidationRadioButton", QStringLiteral("CrossValidation"));
  cvLabel = newFormLabel(configurationGroup, QString());
  cvValue = newFormLineEdit(configurationGroup, "cvValue");
  // The starting text satisfies the fold check in FirstProblem, and CollectParameters turns it
  // into the number 5.
  cvValue->setText(QStringLiteral("5"));
  trainingRadioButton = newFormRadioButton(configurationGroup, "trainingRadioButton", QStringLiteral("Training"));
  testingRadioButton = newFormRadioButton(configurationGroup, "testingRadioButton", QStringLiteral("Testing"));
  // These two stay enabled for every task, but FirstProblem looks at the box only for testing;
  // CollectParameters passes its state on regardless.
  m_validateLabel = newFormLabel(configurationGroup, QString());
  validateCheckBox = newFormCheckBox(configurationGroup, "validateCheckBox", QStringLiteral("Yes/No"));
  modelDirectoryLabel = newFormLabel(configurationGroup, QString());
  mSplitModelDirectory = newFormLineEdit(configurationGroup, "mSplitModelDirectory");
  mSplitModelDirectoryButton = newFormButton(configurationGroup, "mSplitModelDirectoryButton");
  configurationGrid->addWidget(crossValidationRadioButton, 0, 0);
  configurationGrid->addWidget(cvLabel, 0, 1);
  configurationGrid->addWidget(cvValue, 0, 2);
  configurationGrid->addWidget(trainingRadioButton, 1, 0);
  configurationGrid->addWidget(testingRadioButton, 2, 0);
  configurationGrid->addWidget(m_validateLabel, 2, 1);
  configurationGrid->addWidget(validateCheckBox, 2, 2);
  configurationGrid->addWidget(modelDirectoryLabel, 3, 1);
  configurationGrid->addWidget(mSplitModelDirectory, 3, 2);
  configurationGrid->addWidget(mSplitModelDirectoryButton, 3, 3);
  // The fields tied to one task start disabled. The constructor checks the cross-validation button
  // after connecting its slot, which enables the fold field; checking it before the connection
  // would leave the field disabled.
  setWidgetsEnabled({ cvLabel, cvValue, modelDirectoryLabel, mSplitModelDirectory, mSplitModelDirectoryButton }, false);

  outputGroup = new QGroupBox(QStringLiteral("Output"), dialog);
  auto* outputGrid = new QGridLayout(outputGroup);
  outputDirectoryName = newFormLineEdit(outputGroup, "outputDirectoryName");
  outputDirectoryButton = newFormButton(outputGroup, "outputDirectoryButton");
  outputGrid->addWidget(outputDirectoryName, 0, 0);
  outputGrid->addWidget(outputDirectoryButton, 0, 1);
  outputGrid->addWidget(newBusyInterfaceNote(outputGroup), 1, 0, 1, 2);

  auto* buttonGroup = new QGroupBox(dialog);
  auto* buttonGrid = new QGridLayout(buttonGroup);
  confirm = newFormButton(buttonGroup, "confirm", QString());
  Cancel = newFormButton(buttonGroup, "Cancel", QString());
  progressBar = new QProgressBar(buttonGroup);
  progressBar->setObjectName(QStringLiteral("progressBar"));
  buttonGrid->addWidget(confirm, 0, 0);
  buttonGrid->addWidget(Cancel, 0, 1);
  buttonGrid->addWidget(progressBar, 1, 0, 1, 2);

  // The list gives the order from top to bottom. A hidden group takes no room in the layout, so
  // optimizationGroup and randomForestGroup, being neighbours, appear to swap in place.
  for (QGroupBox* group : { inputGroup, classificationGroup, optimizationGroup, randomForestGroup,
                            featureSelectionGroup, configurationGroup, outputGroup, buttonGroup })
  {
    layout->addWidget(group);
  }
  // Has to come after all the widgets are built, as it writes through the label and button
  // pointers set above.
  retranslateUi(dialog);
}

// It only sets texts, so it can be called again after a language change. Captions passed as
// literals in setupUi, such as the group titles, are not touched by it.
void ui_fTrainingSimulator::retranslateUi(QDialog* dialog)
{
  // The first argument is the translation context and must match the one in the translation files;
  // when no translation is found, translate returns the text it was given, here the English one.
  const auto tr = [](const char* text) { return QCoreApplication::translate("fTrainingSimulator", text); };
  dialog->setWindowTitle(tr("Training Module"));
  confirm->setText(tr("Confirm"));
  Cancel->setText(tr("Cancel"));
  m_featuresLabel->setText(tr("Features File:"));
  m_targetLabel->setText(tr("Target File:"));
  cvLabel->setText(tr("No. of folds:"));
  modelDirectoryLabel->setText(tr("Model directory:"));
  m_optimizeLabel->setText(tr("Optimize classifier's parameters"));
  m_crossValidationLabel->setText(tr("Cross-validation"));
  m_validateLabel->setText(tr("Validate predictions against given labels"));
}
