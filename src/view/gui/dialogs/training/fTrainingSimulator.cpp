/*
 * Drives training runs from the dialog's form. The constructor wires the widgets to the slots and
 * checks the default choices; the toggle slots then show, hide or enable fields to suit.
 * Confirming checks the form with FirstProblem, copies it with CollectParameters, asks for consent
 * and calls m_runner, which returns when the task has ended. m_running marks that time, so a click
 * handled meanwhile gets a message and no second run. A button's position in a checkedIndex list
 * is the number the module receives, so the lists in CollectParameters must keep their order.
 */
#include "fTrainingSimulator.h"

#include "ApplicationDialogForm.h"
#include "FileSystem.h"
#include "LargeSelectionQuestion.h"
#include "MessageBoxes.h"
#include "Pickers.h"
#include "TrainingModule.h"
#include "UserInteraction.h"

namespace
{
// Each call builds its own module, so nothing held in its members carries over to the next run.
// The progress function is set before Run, which reports through it.
TrainingModuleResult runTrainingModule(const TrainingModuleParameters& parameters,
                                       const std::function<void(double)>& progress)
{
  TrainingModule module;
  module.m_progress = progress;
  return module.Run(parameters);
}

// The index (from 1) of the checked button, 0 when none is checked.
int checkedIndex(std::initializer_list<const QRadioButton*> buttons)
{
  // Counting starts at 1 so that 0 stays free for no choice: with the third of five buttons
  // checked, index goes 1, 2, 3 and 3 is returned.
  int index = 1;
  for (const QRadioButton* button : buttons)
  {
    if (button->isChecked())
    {
      return index;
    }
    ++index;
  }
  return 0;
}
} // namespace

fTrainingSimulator::fTrainingSimulator() : m_runner(runTrainingModule)
{
  setupUi(this);
  applyApplicationDialogFrame(*this);

  connect(inputFeaturesButton, SIGNAL(clicked()), this, SLOT(OpenInputImage()));
  connect(inputTargetButton, SIGNAL(clicked()), this, SLOT(OpenInputMaskImage()));
  connect(outputDirectoryButton, SIGNAL(clicked()), this, SLOT(SelectOutputImage()));
  connect(mSplitModelDirectoryButton, SIGNAL(clicked()), this, SLOT(SelectSplitModelDirectory()));
  connect(crossValidationRadioButton, SIGNAL(toggled(bool)), this, SLOT(CrossValidationRadioButtonChecked()));
  connect(trainingRadioButton, SIGNAL(toggled(bool)), this, SLOT(SplitTrainRadioButtonChecked()));
  connect(testingRadioButton, SIGNAL(toggled(bool)), this, SLOT(SplitTestRadioButtonChecked()));
  for (QRadioButton* classifier :
       { svmLinearRadioButton, svmRbfRadioButton, svmPolynomialRadioButton, svmSigmoidRadioButton,
         svmChiSquaredRadioButton, svmIntersectionRadioButton, sgdSvmRadioButton, boostedTreesRadioButton })
  {
    connect(classifier, SIGNAL(toggled(bool)), this, SLOT(SVMToggled(bool)));
  }
  connect(randomForestRadioButton, SIGNAL(toggled(bool)), this, SLOT(RandomForestToggled(bool)));
  connect(optimizationCheckBox, SIGNAL(toggled(bool)), this, SLOT(OptimizationToggled(bool)));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));

  // Every choice starts on a working default (after the connections, so the
  // fields that belong to it are enabled): a five-fold cross-validation of a
  // linear SVM on the features ranked by effect size, its feature subsets
  // scored by five-fold internal cross-validation.
  crossValidationRadioButton->setChecked(true);
  svmLinearRadioButton->setChecked(true);
  effectSizeSelectionRadioButton->setChecked(true);
  fiveFoldRadioButton->setChecked(true);
}

fTrainingSimulator::~fTrainingSimulator() = default;

void fTrainingSimulator::SetTrainingRunner(TrainingRunner runner)
{
  // An empty runner brings back the default one, since calling an empty std::function would throw
  // std::bad_function_call in ConfirmButtonPressed.
  m_runner = runner ? std::move(runner) : TrainingRunner(runTrainingModule);
}

void fTrainingSimulator::CancelButtonPressed()
{
  // A click can get here during a run when the runner lets the dialog handle events; the dialog
  // then stays open.
  if (m_running)
  {
    // The training module cannot be interrupted: say so rather than offer to
    // stop it.
    showModalMessage("The training module cannot be stopped while it runs. Please wait for it to complete.", this,
                     "Please Wait");
    return;
  }
  close();
}

// The first failure wins, so the user is told of one problem at a time. The first checks hold for
// every task; cross-validation and training then share the target, classifier and selection
// checks, and testing has its own for labels and the model directory.
std::pair<std::string, bool> fTrainingSimulator::FirstProblem() const
{
  const bool crossValidation = crossValidationRadioButton->isChecked();
  const bool training = trainingRadioButton->isChecked();
  const bool testing = testingRadioButton->isChecked();
  const std::string features = fieldText(inputFeaturesName);
  const std::string target = fieldText(inputTargetName);
  if (features.empty())
  {
    return { "Please select the features file.", true };
  }
  if (!orvel::isFile(features))
  {
    return { "The specified feature file does not exist.", true };
  }
  if (outputDirectoryName->text().isEmpty())
  {
    return { "Please specify the output directory.", true };
  }
  // The spin box starts at 0, so choosing this selection without setting a count stops here,
  // whichever task is checked.
  if (randomForestSelectionRadioButton->isChecked() && numberOfFeaturesSpinBox->value() == 0)
  {
    return { "Please specify a number of features to select. '0' for selecting the best-performing set is currently "
             "not supported for Random Forest-based feature selection.",
             true };
  }
  if (!crossValidation && !training && !testing)
  {
    return { "Please select at least one of the given three options: CrossValidation, Train only, and Test only.",
             false };
  }
  if (crossValidation || training)
  {
    if (target.empty())
    {
      return { "Please select the target file.", true };
    }
    if (!orvel::isFile(target))
    {
      return { "The specified target file does not exist.", true };
    }
    if (checkedIndex({ svmLinearRadioButton, svmRbfRadioButton, svmPolynomialRadioButton, svmSigmoidRadioButton,
                       svmChiSquaredRadioButton, svmIntersectionRadioButton, randomForestRadioButton, sgdSvmRadioButton,
                       boostedTreesRadioButton }) == 0)
    {
      return { "Please select a classifier.", false };
    }
    if (checkedIndex({ effectSizeSelectionRadioButton, forwardSelectionRadioButton, recursiveEliminationRadioButton,
                       randomForestSelectionRadioButton, reliefFSelectionRadioButton }) == 0)
    {
      return { "Please select one of the given feature selection methods.", false };
    }
    // Only these six classifiers need an internal cross-validation choice; Random Forest, the
    // gradient descent SVM and boosted trees pass without one.
    const bool kernelSvm =
      checkedIndex({ svmLinearRadioButton, svmRbfRadioButton, svmPolynomialRadioButton, svmSigmoidRadioButton,
                     svmChiSquaredRadioButton, svmIntersectionRadioButton }) != 0;
    if (kernelSvm && !resubstitutionRadioButton->isChecked() && !fiveFoldRadioButton->isChecked())
    {
      return { "Please select at least one of the given two internal cross-validation options: Resubstitution, "
               "5-fold.",
               false };
    }
    if (crossValidation && cvValue->text().isEmpty())
    {
      return { "Please select the # of folds.", false };
    }
    return { std::string(), false };
  }
  if (validateCheckBox->isChecked() && target.empty())
  {
    return { "'Test predictions against given labels' is selected -- Please provide a label file.", true };
  }
  if (validateCheckBox->isChecked() && !orvel::isFile(target))
  {
    return { "The provided label file does not exist -- please double-check.", true };
  }
  if (mSplitModelDirectory->text().isEmpty())
  {
    return { "The model directory field is empty.", true };
  }
  if (!orvel::isDir(fieldText(mSplitModelDirectory)))
  {
    return { "The specified model directory does not exist.", true };
  }
  return { std::string(), false };
}

// Reads the form without judging it, so FirstProblem must have passed: a group with nothing
// checked would give the code 0. The result is a copy, so later changes to the form do not reach a
// run already started.
TrainingModuleParameters fTrainingSimulator::CollectParameters() const
{
  TrainingModuleParameters parameters;
  // The order of this list fixes the codes: linear SVM is 1, RBF 2, Random Forest 7 and boosted
  // trees 9. Moving a button here changes which classifier the module is told to use.
  parameters.classifierType =
    checkedIndex({ svmLinearRadioButton, svmRbfRadioButton, svmPolynomialRadioButton, svmSigmoidRadioButton,
                   svmChiSquaredRadioButton, svmIntersectionRadioButton, randomForestRadioButton, sgdSvmRadioButton,
                   boostedTreesRadioButton });
  // 1 searches the parameter grids, 2 trains with fixed parameters.
  parameters.optimizationType = optimizationCheckBox->isChecked() ? 1 : 2;
  parameters.inputFeaturesFile = fieldText(inputFeaturesName);
  parameters.inputLabelsFile = fieldText(inputTargetName);
  parameters.outputDirectory = fieldText(outputDirectoryName);
  parameters.modelDirectory = fieldText(mSplitModelDirectory);
  parameters.configurationType = checkedIndex({ crossValidationRadioButton, trainingRadioButton, testingRadioButton });
  // The codes follow this list and not the layout of the form: effect size is 1 and forward
  // selection 2, though the form shows forward selection first.
  parameters.featureSelectionType =
    checkedIndex({ effectSizeSelectionRadioButton, forwardSelectionRadioButton, recursiveEliminationRadioButton,
                   randomForestSelectionRadioButton, reliefFSelectionRadioButton });
  parameters.internalCrossValidationType = checkedIndex({ resubstitutionRadioButton, fiveFoldRadioButton });
  // The fold field keeps its text when it is disabled, so the task decides: a field showing 5
  // gives 5 for cross-validation and 0 for training or testing.
  parameters.numberOfFolds = crossValidationRadioButton->isChecked() ? cvValue->text().toInt(nullptr, 10) : 0;
  parameters.numberOfFeatures = numberOfFeaturesSpinBox->value();
  parameters.validatePredictions = validateCheckBox->isChecked();
  // The grids' exponents come from the spin boxes (shown or not), base 2.
  parameters.cMinimumPower = cMinimumSpinBox->value();
  // With the form's starting exponents -5 and 5, the bounds for C are 2^-5 = 0.03125 and 2^5 = 32,
  // and gamma has the same ones.
  parameters.cPowerBase = 2.0;
  parameters.cMaximumPower = cMaximumSpinBox->value();
  parameters.gammaMinimumPower = gammaMinimumSpinBox->value();
  parameters.gammaPowerBase = 2.0;
  parameters.gammaMaximumPower = gammaMaximumSpinBox->value();
  parameters.coefMinimum = 0.1;
  parameters.coefLogStep = 14.0;
  parameters.coefMaximum = 300.0;
  parameters.degreeMinimum = 0.01;
  parameters.degreeLogStep = 7.0;
  parameters.degreeMaximum = 4.0;
  parameters.randomForestTerminationAccuracy = terminationAccuracySpinBox->value();
  parameters.randomForestMaximumIterations = maximumIterationsSpinBox->value();
  return parameters;
}

// The form is checked, then read, then consent is asked, and only after that do m_running and the
// last outcome change. Declining therefore leaves the earlier outcome and the bar as they were.
void fTrainingSimulator::ConfirmButtonPressed()
{
  const std::pair<std::string, bool> problem = FirstProblem();
  if (!problem.first.empty())
  {
    showModalMessage(problem.first, problem.second ? this : nullptr, "Error");
    return;
  }
  TrainingModuleParameters parameters = CollectParameters();
  if (m_running)
  {
    showNonModalMessage("The training module is already running -- please wait for it to complete.", this,
                        "Please Wait");
    return;
  }
  QuestionRequest question;
  question.parent = this;
  question.title = QStringLiteral("Training Module");
  question.text = QStringLiteral("While the training module is running, you will not be able to interact with the "
                                 "Tevra interface.           Press OK to continue.");
  question.buttons = QMessageBox::Ok | QMessageBox::Cancel;
  question.defaultButton = QMessageBox::NoButton;
  if (askQuestion(question).button != QMessageBox::Ok)
  {
    return;
  }

  progressBar->setMinimum(0);
  progressBar->setMaximum(0); // busy
  progressBar->setValue(1);
  progressBar->setTextVisible(true);
  progressBar->setFormat(QStringLiteral("Running..."));

  m_running = true;
  m_lastRunSucceeded = false;
  m_lastRunMessage = "Operation incomplete!";
  // The bar turns from busy to the share done once the task tells one
  // (after the tables are read, through feature selection and each fold).
  const auto progress = [this](double share)
  {
    // Raising the maximum from 0 ends the busy display. A share of 0.425 then gives 42, as the
    // cast drops the fraction.
    progressBar->setMaximum(100);
    progressBar->setValue(static_cast<int>(share * 100));
    progressBar->setFormat(QStringLiteral("Running... %p%"));
  };
  TrainingModuleResult result;
  try
  {
    result = m_runner(parameters, progress);
    // A feature selection estimated above the module's bound was refused
    // before any work: the user may run it all the same.
    if (!result.success && result.selectionWorkRefused)
    {
      if (AskToRunLargeSelection(result, this))
      {
        // The second run uses the parameters copied before the first one, changed only in this
        // flag, so it does the task the user was asked about.
        parameters.allowLargeSelectionWork = true;
        progressBar->setMaximum(0);
        result = m_runner(parameters, progress);
      }
      else
      {
        // Declining keeps the refusal as the last outcome, with m_lastRunSucceeded still false
        // from above, and no further box is shown.
        m_running = false;
        m_lastRunMessage = result.message;
        m_lastRunSecondaryMessage = result.secondaryMessage;
        progressBar->setValue(0);
        progressBar->setMaximum(1);
        return;
      }
    }
  }
  catch (const std::exception& error)
  {
    // A std::exception from either call takes the same path as a reported failure, so m_running is
    // cleared and the bar reset below.
    result.success = false;
    result.message = error.what();
  }
  // Cleared before the message is shown, so that the dialog accepts Confirm and Cancel again while
  // a non-modal message is still open.
  m_running = false;
  m_lastRunSucceeded = result.success;
  m_lastRunMessage = result.message;
  m_lastRunSecondaryMessage = result.secondaryMessage;
  // The value goes to 0 first, because lowering the maximum to 1 under a value of 42 would make Qt
  // reset the bar. The maximum of 1 ends the busy display if no share was reported.
  progressBar->setValue(0);
  progressBar->setMaximum(1);

  if (m_lastRunSucceeded)
  {
    // How the input was read (labels 0 and 1 taken as -1 and 1) belongs
    // with the result.
    showNonModalMessage(result.notes.empty() ? std::string("Training module finished!")
                                             : "Training module finished!\n\n" + result.notes,
                        this, "Output Results");
  }
  else
  {
    // The module's message holds the reason (file, row, column, value).
    showModalMessage(m_lastRunMessage + "\n\nPlease correct the input or the settings and run again.", this,
                     "Error");
  }
}

void fTrainingSimulator::OpenInputImage()
{
  pickFileRemembered(this, m_featuresPath, QStringLiteral("CSV files: (*.csv)"), inputFeaturesName);
}

void fTrainingSimulator::OpenInputMaskImage()
{
  pickFileRemembered(this, m_targetPath, QStringLiteral("CSV files: (*.csv)"), inputTargetName);
}

// The folder pickers keep even a cancelled (empty) result.
void fTrainingSimulator::SelectOutputImage()
{
  // An empty result also empties the field, so the next confirmation asks for the output
  // directory.
  m_outputFolderPath = chooseDirectory(this, m_outputFolderPath);
  outputDirectoryName->setText(m_outputFolderPath);
}

void fTrainingSimulator::SelectSplitModelDirectory()
{
  m_modelFolderPath = chooseDirectory(this, m_modelFolderPath);
  mSplitModelDirectory->setText(m_modelFolderPath);
}

// The signal also fires for the button that loses its check. The test lets only the newly checked
// button's slot act, so the result does not depend on which signal comes first.
void fTrainingSimulator::CrossValidationRadioButtonChecked()
{
  if (crossValidationRadioButton->isChecked())
  {
    setWidgetsEnabled({ cvLabel, cvValue }, true);
    setWidgetsEnabled({ modelDirectoryLabel, mSplitModelDirectory, mSplitModelDirectoryButton }, false);
  }
}

void fTrainingSimulator::SplitTrainRadioButtonChecked()
{
  if (trainingRadioButton->isChecked())
  {
    setWidgetsEnabled({ cvLabel, cvValue, modelDirectoryLabel, mSplitModelDirectory, mSplitModelDirectoryButton },
                      false);
  }
}

void fTrainingSimulator::SplitTestRadioButtonChecked()
{
  if (testingRadioButton->isChecked())
  {
    setWidgetsEnabled({ cvLabel, cvValue }, false);
    setWidgetsEnabled({ modelDirectoryLabel, mSplitModelDirectory, mSplitModelDirectoryButton }, true);
  }
}

// Runs for checking and unchecking alike. On a change from an SVM to Random Forest, Qt unchecks
// the old button first, so this shows optimizationGroup and RandomForestToggled(true) hides it
// afterwards. The random forest group stays visible while random forest feature selection is
// checked.
void fTrainingSimulator::SVMToggled(bool)
{
  optimizationGroup->show();
  randomForestGroup->setVisible(randomForestSelectionRadioButton->isChecked());
}

void fTrainingSimulator::RandomForestToggled(bool checked)
{
  const std::initializer_list<QWidget*> parameters = { terminationAccuracyLabel, terminationAccuracySpinBox,
                                                       maximumIterationsLabel, maximumIterationsSpinBox };
  if (checked)
  {
    // setupUi hid the group and each widget in it separately, and showing a parent does not show a
    // child hidden on its own, so both calls are needed.
    setWidgetsVisible({ randomForestGroup }, true);
    setWidgetsVisible(parameters, true);
    setWidgetsEnabled({ terminationAccuracySpinBox, maximumIterationsSpinBox }, true);
    optimizationGroup->hide();
    return;
  }
  // optimizationGroup is not brought back here; the classifier that takes over does that through
  // SVMToggled.
  if (randomForestSelectionRadioButton->isChecked())
  {
    return;
  }
  setWidgetsVisible({ randomForestGroup }, false);
  setWidgetsVisible(parameters, false);
  setWidgetsEnabled({ terminationAccuracySpinBox, maximumIterationsSpinBox }, false);
}

void fTrainingSimulator::OptimizationToggled(bool checked)
{
  const std::initializer_list<QWidget*> spinBoxes = { cMinimumSpinBox, cMaximumSpinBox, gammaMinimumSpinBox,
                                                      gammaMaximumSpinBox };
  const std::initializer_list<QWidget*> labels = { cMinimumLabel, cMaximumLabel, gammaMinimumLabel, gammaMaximumLabel };
  if (checked)
  {
    optimizationGroup->show();
    randomForestGroup->hide();
  }
  // Hiding and disabling do not reset the values, so exponents typed earlier return when the box
  // is checked again.
  setWidgetsEnabled(spinBoxes, checked);
  setWidgetsVisible(spinBoxes, checked);
  setWidgetsVisible(labels, checked);
}
