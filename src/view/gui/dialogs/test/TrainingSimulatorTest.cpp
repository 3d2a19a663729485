/*
 * Drives the training dialog by clicking and typing into widgets found by object name, then checks
 * which inputs it refuses, what it asks, which task it hands over and how it reports the end. Most
 * tests swap the training for a recording runner with a preset result, so they look at the dialog
 * alone; two others run the real module on small CSV files. A scripted user interaction answers
 * questions and file pickers and keeps a record of every box, so a test queues its answers before
 * the click that needs them and reads the records afterwards.
 */
#include "DialogTestSupport.h"

#include "FileSystem.h"
#include "ScratchHome.h"
#include "fTrainingSimulator.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QProgressBar>
#include <QSpinBox>
#include <cmath>
#include <functional>
#include <sstream>

using namespace dialog_test;

namespace
{
// Features and labels files of a small, cleanly separable two-class problem:
// column 0 carries the class, the other two columns are small deterministic
// noise.
struct SeparableFiles
{
  // Both members are paths, not contents: tests type them into the form and compare them with the
  // paths in the task record.
  std::string features;
  std::string labels;
};

// Writes 24 samples, 12 of each class, one row per sample, with features and labels in the same
// order. Nothing is random, so each call writes the same contents.
SeparableFiles WriteSeparableFiles(const std::string& folder)
{
  std::ostringstream features;
  std::ostringstream labels;
  for (int sample = 0; sample < 24; ++sample)
  {
    // The classes alternate, so even a short run of neighbouring rows holds both. Later
    // expectations rest on this order: row 1 belongs to class 1 and row 2 to the other class.
    const int label = sample % 2 == 0 ? 1 : -1;
    const double noise1 = std::sin(sample * 1.7) * 0.3;
    const double noise2 = std::cos(sample * 0.9) * 0.3;
    // The noise stays within 0.3, so column 0 lies in 1.7 to 2.3 for class 1 and in -2.3 to -1.7
    // for class -1, and the ranges never meet. Sample 0 gives the row "2,0.3,0" with label 1.
    features << 2.0 * label + noise1 << "," << noise2 << "," << noise1 * noise2 << "\n";
    labels << label << "\n";
  }
  return { MakeFile(folder, "features.csv", features.str()), MakeFile(folder, "labels.csv", labels.str()) };
}

// A dialog whose runner records the task instead of training.
struct RecordingDialog
{
  fTrainingSimulator dialog;
  // One entry per call of the runner, oldest first. Entries pile up over several clicks on Confirm
  // until a test clears them.
  std::vector<TrainingModuleParameters> tasks;
  // Called from inside the runner, so a test can look at the dialog and click in it while a run is
  // under way. Left empty, it is skipped.
  std::function<void()> duringRun;
  // Handed back by every run until a test changes it; the default is a success.
  TrainingModuleResult result{ true, "Training module task completed successfully.", "" };
  // Shares the runner tells the dialog, and the bar's value after each.
  std::vector<double> shares;
  std::vector<int> barValues;

  // The runner captures this object and reads shares, duringRun and result at each run, so a test
  // may set them after construction. The object must stay where it was built, since the dialog
  // keeps a runner that points back to it.
  RecordingDialog()
  {
    dialog.SetTrainingRunner(
      [this](const TrainingModuleParameters& parameters, const std::function<void(double)>& progress)
      {
        tasks.push_back(parameters);
        for (const double share : shares)
        {
          progress(share);
          // Read straight after the share is told, so the dialog has to move the bar within the
          // call and not at some later event.
          barValues.push_back(Child<QProgressBar>(dialog, "progressBar")->value());
        }
        // Calling an empty std::function throws, hence the check.
        if (duringRun)
        {
          duringRun();
        }
        return result;
      });
    // A dialog that was never shown counts as not visible, which would make the later visibility
    // checks meaningless.
    dialog.show();
  }
};

// One change to an otherwise valid form, with the single message it must lead to.
struct CheckCase
{
  const char* name;
  std::function<void(fTrainingSimulator&)> change;
  const char* message;
  // True expects the dialog as the message's parent, false expects a null parent.
  bool ownedByDialog;
};

// Each case fills in a valid form, spoils it and confirms. Most spoil one thing; the cases that
// spoil two at once pin the order of the checks, because only the message of the earlier check may
// appear.
TEST(TrainingModuleDialog, ChecksComeInTheirOrderWithTheirOwners)
{
  const std::string folder = MakeFolder("training");
  const SeparableFiles files = WriteSeparableFiles(folder);
  // Valid for training: files, output, a kernel SVM with resubstitution and a selection.
  const auto valid = [&](fTrainingSimulator& d)
  {
    Type(d, "inputFeaturesName", QString::fromStdString(files.features));
    Type(d, "inputTargetName", QString::fromStdString(files.labels));
    Type(d, "outputDirectoryName", QString::fromStdString(folder));
    Click(d, "trainingRadioButton");
    Click(d, "svmRbfRadioButton");
    // Takes the check mark from five-fold, the default, so that unchecking this button in a case
    // below leaves neither option chosen.
    Click(d, "resubstitutionRadioButton");
    Click(d, "effectSizeSelectionRadioButton");
  };
  // The returned change keeps copies of the two pointers. They point to string literals, which
  // outlive the call.
  const auto typeInto = [](const char* field, const char* text)
  { return [=](fTrainingSimulator& d) { Type(d, field, text); }; };
  const auto uncheck = [](std::vector<const char*> names)
  {
    return [=](fTrainingSimulator& d)
    {
      for (const char* name : names)
      {
        QAbstractButton* button = Child<QAbstractButton>(d, name);
        // Qt ignores setChecked(false) on the checked button of an auto-exclusive set, so the rule
        // is lifted for the moment and put back afterwards. Without this the button would stay
        // checked and the case would test a valid form.
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
      }
    };
  };
  const CheckCase cases[] = {
    { "no features file", typeInto("inputFeaturesName", ""), "Please select the features file.", true },
    { "missing features file", typeInto("inputFeaturesName", "/none.csv"), "The specified feature file does not exist.",
      true },
    { "no output folder", typeInto("outputDirectoryName", ""), "Please specify the output directory.", true },
    { "random-forest selection of the best set, even before the mode",
      [&](fTrainingSimulator& d)
      {
        // The number of features is left untouched, and its starting value already triggers the
        // refusal. Unchecking the mode as well shows that this check comes before the one for the
        // mode.
        Click(d, "randomForestSelectionRadioButton");
        uncheck(std::vector<const char*>{ "trainingRadioButton" })(d);
      },
      "Please specify a number of features to select. '0' for selecting the best-performing set is currently not "
      "supported for Random Forest-based feature selection.",
      true },
    { "no mode, before the target file",
      [&](fTrainingSimulator& d)
      {
        // Mode and target file are both missing here, and the message about the mode must win.
        uncheck(std::vector<const char*>{ "trainingRadioButton" })(d);
        Type(d, "inputTargetName", "");
      },
      "Please select at least one of the given three options: CrossValidation, Train only, and Test only.", false },
    { "no target file", typeInto("inputTargetName", ""), "Please select the target file.", true },
    { "missing target file", typeInto("inputTargetName", "/none.csv"), "The specified target file does not exist.",
      true },
    { "no classifier", uncheck(std::vector<const char*>{ "svmRbfRadioButton" }), "Please select a classifier.", false },
    { "no selection", uncheck(std::vector<const char*>{ "effectSizeSelectionRadioButton" }),
      "Please select one of the given feature selection methods.", false },
    { "kernel SVM without internal cross-validation", uncheck(std::vector<const char*>{ "resubstitutionRadioButton" }),
      "Please select at least one of the given two internal cross-validation options: Resubstitution, 5-fold.", false },
    { "no folds",
      [](fTrainingSimulator& d)
      {
        // An empty field is refused, whereas text that is not a number gets through: the task
        // record test types "ten" and ends up with 0 folds.
        Click(d, "crossValidationRadioButton");
        Type(d, "cvValue", "");
      },
      "Please select the # of folds.", false },
    { "testing, validation without labels",
      [](fTrainingSimulator& d)
      {
        // Testing needs labels only when validation is ticked, and then their absence has a
        // wording of its own, different from the one for training.
        Click(d, "testingRadioButton");
        Click(d, "validateCheckBox");
        Type(d, "inputTargetName", "");
      },
      "'Test predictions against given labels' is selected -- Please provide a label file.", true },
    { "testing, validation with a missing label file",
      [](fTrainingSimulator& d)
      {
        Click(d, "testingRadioButton");
        Click(d, "validateCheckBox");
        Type(d, "inputTargetName", "/none.csv");
      },
      "The provided label file does not exist -- please double-check.", true },
    { "testing, no model folder", [](fTrainingSimulator& d) { Click(d, "testingRadioButton"); },
      "The model directory field is empty.", true },
    { "testing, missing model folder",
      [](fTrainingSimulator& d)
      {
        // The valid form never fills in the model folder, so the case before this one meets an
        // empty field, while this one gives a path that does not exist.
        Click(d, "testingRadioButton");
        Type(d, "mSplitModelDirectory", "/no/such/model");
      },
      "The specified model directory does not exist.", true },
  };
  for (const CheckCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A new script and a new dialog per case keep messages and form changes from leaking into the
    // next one.
    ScriptedUserInteraction script;
    RecordingDialog recording;
    valid(recording.dialog);
    c.change(recording.dialog);
    Click(recording.dialog, "confirm");
    // Comparing the whole list proves that checking stops at the first problem. It also guards the
    // index on the next line.
    ASSERT_EQ(script.MessageTexts(), QStringList{ c.message });
    EXPECT_EQ(script.Messages()[0].parent, c.ownedByDialog ? &recording.dialog : nullptr);
    // A refused form must not get as far as the question about starting the run, let alone the
    // runner.
    EXPECT_TRUE(script.Questions().empty());
    EXPECT_TRUE(recording.tasks.empty());
  }
}

// Fills in the form, confirms, and compares the record that reaches the runner field by field.
// This pins the numeric codes that stand for the choices in the form.
TEST(TrainingModuleDialog, TheTaskRecordFollowsTheForm)
{
  const std::string folder = MakeFolder("record");
  const SeparableFiles files = WriteSeparableFiles(folder);
  ScriptedUserInteraction script;
  RecordingDialog recording;
  fTrainingSimulator& d = recording.dialog;
  Type(d, "inputFeaturesName", QString::fromStdString(files.features));
  Type(d, "inputTargetName", QString::fromStdString(files.labels));
  Type(d, "outputDirectoryName", QString::fromStdString(folder));
  Click(d, "crossValidationRadioButton");
  Type(d, "cvValue", "ten"); // not a number: 0 folds
  Click(d, "boostedTreesRadioButton");
  Click(d, "reliefFSelectionRadioButton");
  Child<QSpinBox>(d, "numberOfFeaturesSpinBox")->setValue(2);
  Click(d, "optimizationCheckBox");
  Child<QDoubleSpinBox>(d, "cMaximumSpinBox")->setValue(7);
  Click(d, "optimizationCheckBox"); // hidden again, its value still counts
  // A valid form leads to a question before the run. Without this Ok the runner would not be
  // called and there would be no record to look at.
  script.QueueQuestionAnswer({ QMessageBox::Ok, false });
  Click(d, "confirm");
  ASSERT_EQ(recording.tasks.size(), 1u);
  const TrainingModuleParameters& task = recording.tasks[0];
  // Boosted trees travel as 9, cross-validation as 1 and ReliefF as 5. The optimization box was
  // clicked twice and so is off, which travels as 2.
  EXPECT_EQ(task.classifierType, 9);
  EXPECT_EQ(task.optimizationType, 2);
  EXPECT_EQ(task.configurationType, 1);
  EXPECT_EQ(task.featureSelectionType, 5);
  EXPECT_EQ(task.internalCrossValidationType, 2); // the default five-fold, not read by boosted trees
  EXPECT_EQ(task.numberOfFolds, 0);
  EXPECT_EQ(task.numberOfFeatures, 2);
  EXPECT_EQ(task.inputFeaturesFile, files.features);
  EXPECT_EQ(task.inputLabelsFile, files.labels);
  EXPECT_EQ(task.outputDirectory, folder);
  EXPECT_EQ(task.cMinimumPower, -5.0);
  // The 7 was set while the optimization fields were showing. The limits around it were not
  // touched, so these lines also pin the values the form starts with.
  EXPECT_EQ(task.cMaximumPower, 7.0);
  EXPECT_EQ(task.cPowerBase, 2.0);
  EXPECT_EQ(task.gammaMaximumPower, 5.0);
  EXPECT_EQ(task.coefMaximum, 300.0);
  EXPECT_EQ(task.degreeMinimum, 0.01);
  EXPECT_DOUBLE_EQ(task.randomForestTerminationAccuracy, 0.1);
  EXPECT_EQ(task.randomForestMaximumIterations, 50);

  // Testing needs neither classifier nor selection (the model folder names
  // them); the record carries the untouched defaults.
  RecordingDialog testing;
  Type(testing.dialog, "inputFeaturesName", QString::fromStdString(files.features));
  Type(testing.dialog, "outputDirectoryName", QString::fromStdString(folder));
  Click(testing.dialog, "testingRadioButton");
  // Any existing folder passes the dialog's check, and the recording runner does not open it, so
  // no real model is needed.
  Type(testing.dialog, "mSplitModelDirectory", QString::fromStdString(folder));
  script.QueueQuestionAnswer({ QMessageBox::Ok, false });
  Click(testing.dialog, "confirm");
  ASSERT_EQ(testing.tasks.size(), 1u);
  // These are the codes of the linear SVM and the effect size selection, the choices a fresh
  // dialog starts with.
  EXPECT_EQ(testing.tasks[0].classifierType, 1);
  EXPECT_EQ(testing.tasks[0].featureSelectionType, 1);
  EXPECT_EQ(testing.tasks[0].configurationType, 3);
  EXPECT_EQ(testing.tasks[0].modelDirectory, folder);
  // Validation was not ticked, which is also why the form passes without a label file.
  EXPECT_FALSE(testing.tasks[0].validatePredictions);
}

// Follows one dialog through a declined run, a run that fails while the user clicks around in it,
// and closing.
TEST(TrainingModuleDialog, TheRunIsAskedForAndCannotBeInterrupted)
{
  const std::string folder = MakeFolder("run");
  const SeparableFiles files = WriteSeparableFiles(folder);
  ScriptedUserInteraction script;
  RecordingDialog recording;
  fTrainingSimulator& d = recording.dialog;
  Type(d, "inputFeaturesName", QString::fromStdString(files.features));
  Type(d, "outputDirectoryName", QString::fromStdString(folder));
  Click(d, "testingRadioButton");
  Type(d, "mSplitModelDirectory", QString::fromStdString(folder));

  // Declining the question runs nothing.
  script.QueueQuestionAnswer({ QMessageBox::Cancel, false });
  Click(d, "confirm");
  EXPECT_TRUE(recording.tasks.empty());
  ASSERT_EQ(script.Questions().size(), 1u);
  EXPECT_EQ(script.Questions()[0].title, "Training Module");
  EXPECT_EQ(script.Questions()[0].parent, &d);
  EXPECT_EQ(script.Questions()[0].text, "While the training module is running, you will not be able to interact "
                                        "with the Tevra interface.           Press OK to continue.");

  // While it runs: the bar is busy, Cancel says the run cannot be stopped and
  // a second Confirm is turned away.
  QProgressBar* bar = Child<QProgressBar>(d, "progressBar");
  QString barFormat;
  // Starts at a value the bar is not expected to have, so the check below fails if the callback
  // never ran.
  int barMaximum = -1;
  // Runs inside the outer click on Confirm, so the two clicks in here reach the dialog before the
  // first run has returned. The bar has to be read here too, since it is reset by the time that
  // click is over.
  recording.duringRun = [&]
  {
    barFormat = bar->format();
    barMaximum = bar->maximum();
    EXPECT_EQ(d.LastRunMessage(), "Operation incomplete!");
    Click(d, "Cancel");
    Click(d, "confirm");
  };
  recording.result = { false, "The training module task failed: the reason.", "the reason." };
  // Drops the records of the declined run, so the counts below belong to the second click only.
  script.ClearRecords();
  script.QueueQuestionAnswer({ QMessageBox::Ok, false });
  Click(d, "confirm");
  // One task in all: neither the declined question nor the second Confirm during the run started
  // another.
  ASSERT_EQ(recording.tasks.size(), 1u);
  EXPECT_EQ(barFormat, "Running...");
  // With a minimum of 0, a maximum of 0 makes a QProgressBar show its busy indicator. Afterwards
  // the range is back to a maximum of 1 with the bar at 0.
  EXPECT_EQ(barMaximum, 0);
  EXPECT_EQ(bar->maximum(), 1);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_TRUE(d.isVisible());
  // The second Confirm is answered with a result box, so it does not show up among the messages
  // compared below.
  ASSERT_EQ(script.Results().size(), 1u);
  EXPECT_EQ(script.Results()[0].text, "The training module is already running -- please wait for it to complete.");
  EXPECT_EQ(script.Results()[0].title, "Please Wait");
  // Each entry reads "title|text", in the order shown: the answer to Cancel comes during the run,
  // the failure after it.
  EXPECT_EQ(MessagesWithTitles(script),
            (QStringList{ "Please Wait|The training module cannot be stopped while it runs. Please wait for it to "
                          "complete.",
                          "Error|The training module task failed: the reason.\n\nPlease correct the input or the "
                          "settings and run again." }));
  EXPECT_FALSE(d.LastRunSucceeded());

  // Once it has ended, Cancel closes.
  Click(d, "Cancel");
  EXPECT_FALSE(d.isVisible());
}

// The bar follows the shares the task tells (feature selection among them);
// a task refused for a feature selection too large to start unasked is
// offered to the user, and runs again, allowed, only when they say so.
TEST(TrainingModuleDialog, TheBarFollowsTheTaskAndALargeSelectionIsOfferedToRunAllTheSame)
{
  const std::string folder = MakeFolder("progress");
  const SeparableFiles files = WriteSeparableFiles(folder);
  ScriptedUserInteraction script;
  RecordingDialog recording;
  fTrainingSimulator& d = recording.dialog;
  Type(d, "inputFeaturesName", QString::fromStdString(files.features));
  Type(d, "inputTargetName", QString::fromStdString(files.labels));
  Type(d, "outputDirectoryName", QString::fromStdString(folder));
  // Shares are fractions of the whole and the bar shows percent, so 0.37 must give 37. No mode,
  // classifier or selection is clicked in this test; the form runs on its defaults.
  recording.shares = { 0.1, 0.37, 0.9 };
  QString format;
  recording.duringRun = [&] { format = Child<QProgressBar>(d, "progressBar")->format(); };
  script.QueueQuestionAnswer({ QMessageBox::Ok, false });
  Click(d, "confirm");
  EXPECT_EQ(recording.barValues, (std::vector<int>{ 10, 37, 90 }));
  // Once shares are told the text carries a percentage, while the run without shares in the test
  // above shows a plain "Running...".
  EXPECT_EQ(format, "Running... %p%");
  EXPECT_TRUE(d.LastRunSucceeded());

  const std::string reason = "The effect size feature selection on 20,000 features of 32 samples ... is estimated at "
                             "129 billion feature values handed to the classifier.";
  recording.result = TrainingModuleResult();
  recording.result.message = "The training module task failed: " + reason;
  // The question quotes this bare reason, not the message above with its "task failed" prefix.
  recording.result.secondaryMessage = reason;
  // This flag turns the failure into an offer: the dialog asks whether to run anyway and shows no
  // error box, as the empty message list below confirms.
  recording.result.selectionWorkRefused = true;
  recording.shares.clear();
  recording.tasks.clear();
  script.ClearRecords();
  // The answers are used up in order: Ok starts the run, Cancel then declines the offer made after
  // the refusal.
  script.QueueQuestionAnswer({ QMessageBox::Ok, false });
  script.QueueQuestionAnswer({ QMessageBox::Cancel, false });
  Click(d, "confirm");
  ASSERT_EQ(script.Questions().size(), 2u);
  EXPECT_EQ(script.Questions()[1].title, "Warning");
  EXPECT_EQ(script.Questions()[1].text.toStdString(), reason + "\n\nRun the training all the same?");
  ASSERT_EQ(recording.tasks.size(), 1u) << "declined: not run again";
  EXPECT_FALSE(recording.tasks[0].allowLargeSelectionWork);
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();

  script.ClearRecords();
  script.QueueQuestionAnswer({ QMessageBox::Ok, false });
  script.QueueQuestionAnswer({ QMessageBox::Yes, false });
  Click(d, "confirm");
  // The tasks were not cleared this time: one from the declined round, then a refused run and its
  // repeat. The runner refuses the allowed repeat as well, and the count of three shows that it is
  // not started yet again.
  ASSERT_EQ(recording.tasks.size(), 3u);
  EXPECT_FALSE(recording.tasks[1].allowLargeSelectionWork);
  EXPECT_TRUE(recording.tasks[2].allowLargeSelectionWork) << "run again, allowed";
}

// Runs the real module twice from one dialog: training writes a model folder, and testing then
// reads that folder and writes its predictions elsewhere.
TEST(TrainingModuleDialog, TrainsOnASeparableSetAndTestsTheStoredModel)
{
  const std::string folder = MakeFolder("separable");
  const SeparableFiles files = WriteSeparableFiles(folder);
  const std::string model = folder + "/model";
  const std::string predictions = folder + "/predictions";
  ASSERT_TRUE(orvel::createDirectory(model));
  // Kept apart from the model, so that the size check at the end can be met only by what the
  // testing run wrote.
  ASSERT_TRUE(orvel::createDirectory(predictions));
  ScriptedUserInteraction script;
  fTrainingSimulator dialog;
  dialog.show();
  Type(dialog, "inputFeaturesName", QString::fromStdString(files.features));
  Type(dialog, "inputTargetName", QString::fromStdString(files.labels));
  Type(dialog, "outputDirectoryName", QString::fromStdString(model));
  Click(dialog, "trainingRadioButton");
  Click(dialog, "svmLinearRadioButton");
  Click(dialog, "resubstitutionRadioButton");
  Click(dialog, "effectSizeSelectionRadioButton");
  // One feature is enough, because column 0 alone separates the classes.
  Child<QSpinBox>(dialog, "numberOfFeaturesSpinBox")->setValue(1);
  script.QueueQuestionAnswer({ QMessageBox::Ok, false });
  // Keeps the module's console output out of the test log but at hand for the failure text.
  // GoogleTest allows one stdout capture at a time, so each must be fetched before the next
  // begins.
  testing::internal::CaptureStdout();
  Click(dialog, "confirm");
  const std::string console = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(dialog.LastRunSucceeded()) << console << dialog.LastRunMessage();
  EXPECT_TRUE(orvel::isFile(model + "/zscore-mean.csv"));
  ASSERT_EQ(script.Results().size(), 1u);
  EXPECT_EQ(script.Results()[0].text, "Training module finished!");
  EXPECT_EQ(script.Results()[0].title, "Output Results");
  EXPECT_EQ(script.Results()[0].parent, &dialog);
  EXPECT_TRUE(dialog.isVisible());

  // The stored model, tested against the same labels.
  Click(dialog, "testingRadioButton");
  // The label file is still in the form from the training run and now serves as the truth to
  // compare with.
  Click(dialog, "validateCheckBox");
  Type(dialog, "mSplitModelDirectory", QString::fromStdString(model));
  Type(dialog, "outputDirectoryName", QString::fromStdString(predictions));
  script.QueueQuestionAnswer({ QMessageBox::Ok, false });
  testing::internal::CaptureStdout();
  Click(dialog, "confirm");
  const std::string testConsole = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(dialog.LastRunSucceeded()) << testConsole << dialog.LastRunMessage();
  // The records were not cleared between the runs, so the first box is still at index 0 and the
  // testing run's box is at index 1.
  ASSERT_EQ(script.Results().size(), 2u);
  // The box says what the distances file holds and which class its sign
  // stands for (checked against the predicted labels in the module's tests).
  EXPECT_NE(script.Results()[1].text.toStdString().find("predicted-distances.csv in " + predictions +
                                                        " holds each sample's SVM decision value as OpenCV gives it: a "
                                                        "positive value means class -1"),
            std::string::npos)
    << script.Results()[1].text.toStdString();
  EXPECT_TRUE(script.Messages().empty());
  EXPECT_FALSE(orvel::getFolderSize(predictions) <= 0);
}

// Nothing is run here, so the paths need not exist. The test looks at what the pickers leave in
// the fields and at which parts of the form are shown or enabled for each choice.
TEST(TrainingModuleDialog, PickersAndTheFormsShowingGroups)
{
  ScriptedUserInteraction script;
  fTrainingSimulator dialog;
  dialog.show();
  // A cancelled folder pick empties the field, and Confirm then stops there.
  Type(dialog, "inputFeaturesName", "/f.csv");
  Type(dialog, "outputDirectoryName", "/out");
  // No folder has been queued, so this pick counts as cancelled.
  Click(dialog, "outputDirectoryButton");
  EXPECT_EQ(Text(dialog, "outputDirectoryName"), "");
  script.QueueFiles({ "/data/features.csv" });
  Click(dialog, "inputFeaturesButton");
  // The second click is there for its start path: the picker must open at the file chosen by the
  // first. Picker 0 is the folder pick above, so these two are 1 and 2.
  Click(dialog, "inputFeaturesButton");
  EXPECT_EQ(Text(dialog, "inputFeaturesName"), "/data/features.csv");
  ASSERT_EQ(script.Pickers().size(), 3u);
  EXPECT_EQ(script.Pickers()[1].filter, "CSV files: (*.csv)");
  EXPECT_EQ(script.Pickers()[2].startPath, "/data/features.csv");

  QGroupBox* optimization = dialog.findChild<QGroupBox*>();
  for (QGroupBox* group : dialog.findChildren<QGroupBox*>())
  {
    // The group is looked up by its title; should several carry it, the last one found is taken.
    optimization = group->title() == "Parameter Optimization/Cross-validation" ? group : optimization;
  }
  // One spin box speaks for the random forest settings as a whole.
  const auto randomForestShown = [&] { return !IsHidden(dialog, "terminationAccuracySpinBox"); };
  EXPECT_FALSE(randomForestShown());
  EXPECT_TRUE(IsHidden(dialog, "cMinimumSpinBox"));
  EXPECT_TRUE(IsEnabled(dialog, "cvValue")) << "cross-validation is the default task";
  EXPECT_FALSE(IsEnabled(dialog, "mSplitModelDirectoryButton"));
  Click(dialog, "randomForestRadioButton");
  EXPECT_TRUE(randomForestShown());
  // A random forest hides the optimization group, and choosing an SVM kernel must bring it back.
  EXPECT_TRUE(optimization->isHidden());
  Click(dialog, "svmSigmoidRadioButton");
  EXPECT_FALSE(randomForestShown());
  EXPECT_FALSE(optimization->isHidden());
  Click(dialog, "optimizationCheckBox");
  EXPECT_FALSE(IsHidden(dialog, "gammaMaximumSpinBox"));
  EXPECT_TRUE(IsEnabled(dialog, "gammaMaximumSpinBox"));
  Click(dialog, "crossValidationRadioButton");
  EXPECT_TRUE(IsEnabled(dialog, "cvValue"));
  Click(dialog, "testingRadioButton");
  EXPECT_FALSE(IsEnabled(dialog, "cvValue"));
  // The model folder can be chosen only while testing is selected, and the fold count only for
  // cross-validation.
  EXPECT_TRUE(IsEnabled(dialog, "mSplitModelDirectoryButton"));
  Click(dialog, "trainingRadioButton");
  EXPECT_FALSE(IsEnabled(dialog, "mSplitModelDirectory"));
}
// A fresh dialog is ready to run: every choice starts on a default, so the
// files and the output folder are all a user must give. A bad input is then
// refused by the real module with its reason in the box: the file, the row,
// the column and what to do.
TEST(TrainingModuleDialog, StartsOnDefaultsAndShowsTheModulesReason)
{
  const std::string folder = MakeFolder("defaults");
  const SeparableFiles files = WriteSeparableFiles(folder);
  ScriptedUserInteraction script;
  fTrainingSimulator dialog;
  dialog.show();
  for (const char* name : { "crossValidationRadioButton", "svmLinearRadioButton", "effectSizeSelectionRadioButton",
                            "fiveFoldRadioButton" })
  {
    EXPECT_TRUE(Child<QAbstractButton>(dialog, name)->isChecked()) << name;
  }
  EXPECT_EQ(Text(dialog, "cvValue"), "5");
  Type(dialog, "inputFeaturesName", QString::fromStdString(files.features));
  Type(dialog, "inputTargetName", QString::fromStdString(files.labels));
  Type(dialog, "outputDirectoryName", QString::fromStdString(folder));
  script.QueueQuestionAnswer({ QMessageBox::Ok, false });
  testing::internal::CaptureStdout();
  Click(dialog, "confirm");
  const std::string console = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(dialog.LastRunSucceeded()) << console << dialog.LastRunMessage();
  EXPECT_TRUE(script.Messages().empty());
  // Folds are numbered from 0, so the default of 5 gives Fold0 to Fold4. The missing Fold5 shows
  // that there were no more than five.
  for (int fold = 0; fold < 5; ++fold)
  {
    EXPECT_TRUE(orvel::isFile(folder + "/Fold" + std::to_string(fold) + "/performance.txt")) << fold;
  }
  EXPECT_FALSE(orvel::isDir(folder + "/Fold5"));

  struct Case
  {
    const char* name;
    std::string features;
    std::string labels;
    // Only the module's own words; the prefix and the closing advice are the same for each case
    // and are added in the comparison.
    std::string reason;
  };
  // A header row naming every column, and labels of 0 and 1, are read: the
  // result box says how the labels were taken.
  const std::string header = MakeFile(folder, "header.csv", "f1,f2,f3\n" + tevra_testing::ReadTextFile(files.features));
  std::string zeroOneText;
  std::string oneTwoText;
  for (int sample = 0; sample < 24; ++sample)
  {
    // Even samples are 1 and odd ones 0, which matches the 1 and -1 of the original labels, so the
    // problem stays the same and must still train.
    zeroOneText += sample % 2 == 0 ? "1\n" : "0\n";
    // The first label outside the accepted sets belongs to sample 1, which is row 2 of the file,
    // as the expected reason says.
    oneTwoText += sample % 2 == 0 ? "1\n" : "2\n";
  }
  const std::string zeroOne = MakeFile(folder, "zero-one.csv", zeroOneText);
  script.ClearRecords();
  Type(dialog, "inputFeaturesName", QString::fromStdString(header));
  Type(dialog, "inputTargetName", QString::fromStdString(zeroOne));
  script.QueueQuestionAnswer({ QMessageBox::Ok, false });
  testing::internal::CaptureStdout();
  Click(dialog, "confirm");
  const std::string named = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(dialog.LastRunSucceeded()) << named << dialog.LastRunMessage();
  EXPECT_TRUE(script.Messages().empty());
  ASSERT_EQ(script.Results().size(), 1u);
  const std::string finished = script.Results()[0].text.toStdString();
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  // The note on the distance files may follow it.
  EXPECT_EQ(finished.rfind("Training module finished!\n\nThe labels file '" + zeroOne +
                             "' holds the labels 0 and 1: 0 is taken as the class -1 and 1 as the class 1, and the "
                             "predicted labels are written as -1 and 1.\n",
                           0),
            0u)
    << finished;
  // The folds' distance files and the sign of their values.
  EXPECT_NE(finished.find("predicted-distances.csv in each fold's folder holds each sample's SVM decision value"),
            std::string::npos)
    << finished;
  // The five characters are the column index, a comma, the name and the line end. The name f1 can
  // come only from the header row, so the file was written by this second run.
  EXPECT_EQ(tevra_testing::ReadTextFile(folder + "/Fold0/selected-feature-names.csv").substr(0, 5), "0,f1\n")
    << "column 0 carries the class";

  // The 2.5 keeps the first row from counting as a header. It is then read as a row of samples,
  // and its first cell, f1, is what gets reported, with rows and columns counted from 1.
  const std::string mixed = MakeFile(folder, "mixed.csv", "f1,2.5,f3\n" + tevra_testing::ReadTextFile(files.features));
  const std::string oneTwo = MakeFile(folder, "one-two.csv", oneTwoText);
  const Case cases[] = {
    { "first row of names and numbers", mixed, files.labels,
      "The file '" + mixed +
        "', row 1, column 1 holds 'f1', which is not a finite number; a header row names every column and holds no "
        "number, and a row of samples holds only numbers." },
    { "labels 1 and 2", files.features, oneTwo,
      "The labels file '" + oneTwo + "', row 2 holds the label 2; the labels must be -1 or 1, or 0 or 1 (0 taken as -1)." },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    script.ClearRecords();
    // Both paths are typed anew for each case, because the dialog is reused and would otherwise
    // keep the previous case's bad file.
    Type(dialog, "inputFeaturesName", QString::fromStdString(c.features));
    Type(dialog, "inputTargetName", QString::fromStdString(c.labels));
    // The dialog's own checks pass, as the files exist. The refusal comes from the module, after
    // the question has been answered.
    script.QueueQuestionAnswer({ QMessageBox::Ok, false });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Click(dialog, "confirm");
    // The text is not needed, but fetching it ends the capture, so that the next round can start
    // one.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(dialog.LastRunSucceeded());
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].title, "Error");
    EXPECT_EQ(script.Messages()[0].parent, &dialog);
    EXPECT_EQ(script.Messages()[0].text.toStdString(), "The training module task failed: " + c.reason +
                                                           "\n\nPlease correct the input or the settings and run "
                                                           "again.");
  }
}
} // namespace
