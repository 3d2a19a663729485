/*
 * Tests the dialogs that run or train prediction models, plus the imaging subtype and fetal
 * dialogs: which mode enables which rows, which message a Confirm brings, and which request goes
 * out. Requests are collected by Requests() or by signal spies, while a ScriptedUserInteraction
 * answers pickers and questions and keeps the messages. Model folders are built on disk by
 * MakeModelFolder, because some dialogs look for the model files before they emit. Dialogs that
 * behave alike are put behind QDialog by small factories, so that one table and one loop can run
 * them all.
 */
#include "DialogTestSupport.h"

#include "FileSystem.h"
#include "ModelDownloadDisclaimer.h"
#include "Processes.h"
#include "TevraGlobals.h"
#include "fEGFRvIIIPredictor.h"
#include "fFetalBrain.h"
#include "fImagingSubtypePredictor.h"
#include "fMolecularSubtypePredictor.h"
#include "fPseudoProgressionDialog.h"
#include "fRecurrenceDialog.h"
#include "fSurvivalPredictor.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

using namespace dialog_test;

namespace
{
// The files a folder must hold to count as a recurrence model; the cases below build a full set
// and one lacking a file.
const std::vector<std::string> recurrenceModelFiles = { "Recurrence_COEF.csv", "Recurrence_MR.csv",
                                                        "Recurrence_SVM_Model.xml", "Recurrence_ZScore_Mean.csv",
                                                        "Recurrence_ZScore_Std.csv" };

// Builds a model folder holding the listed files except leaveOut, and returns its path. Without
// leaveOut the folder is complete. The name in leaveOut must match an entry exactly, or nothing is
// left out.
std::string MakeModelFolder(const std::vector<std::string>& files, const std::string& leaveOut = "")
{
  const std::string folder = MakeFolder("model");
  for (const std::string& file : files)
  {
    if (file != leaveOut)
    {
      MakeFile(folder, file);
    }
  }
  return folder;
}

// One Confirm of the infiltration dialog: what the user set, and the one
// message or the request that follows.
struct RecurrenceCase
{
  const char* name;
  const char* mode; // radio button to choose, or "" for none
  // Runs after the mode button was clicked, as a user would do it, since the rows of a mode are
  // disabled until that mode is chosen.
  std::function<void(fRecurrenceDialog&)> fill;
  const char* message; // expected error, or null when a request is expected
  // Read only when message is null, so the refused cases can leave it at its default.
  GlioblastomaRuns::EstimatorMode requested = GlioblastomaRuns::EstimatorMode::NewModel;
};

using GlioblastomaRuns::EstimatorMode;

// Every request a dialog emits through its one signal.
template <typename Dialog, typename Signal, typename Parameters = GlioblastomaRuns::EstimatorParameters>
std::shared_ptr<std::vector<Parameters>> Requests(Dialog& dialog, Signal signal)
{
  // The list is shared between the caller and the connected lambda, so it stays alive as long as
  // either of them needs it.
  auto requests = std::make_shared<std::vector<Parameters>>();
  // A lambda connected without a receiver object is called directly, so the request is in the list
  // by the time Click returns.
  QObject::connect(&dialog, signal, [requests](const Parameters& request) { requests->push_back(request); });
  return requests;
}

TEST(InfiltrationDialog, ConfirmChecksInOrderAndEmitsTheModesSignal)
{
  RegisterSignalTypes();
  const std::string complete = MakeModelFolder(recurrenceModelFiles);
  // One missing file is enough for the folder to be refused.
  const std::string withoutMR = MakeModelFolder(recurrenceModelFiles, "Recurrence_MR.csv");
  // A support-vector table is as good a classifier as the trained model.
  const std::string withTable =
    MakeModelFolder({ "Recurrence_COEF.csv", "Recurrence_MR.csv", "Recurrence_SVM_Model.csv",
                      "Recurrence_ZScore_Mean.csv", "Recurrence_ZScore_Std.csv" });
  const std::string output = MakeFolder("output");
  const QString out = QString::fromStdString(output);
  // The box gives the reason the system gave for the folder it could not make.
  const std::string notMade =
    "The folder '" + output + "/missing/child' could not be created: No such file or directory.";
  // The rows follow the order of the checks: output folder, mode, test subjects, model folder,
  // model files. Output empty wins even when no mode is chosen either. Paths such as "/subjects"
  // are not created, so the passing cases show that they go on unchecked. The messages are plain
  // pointers, so the string behind notMade has to outlive the table.
  const RecurrenceCase cases[] = {
    { "nothing given", "", [](fRecurrenceDialog&) {}, "Please specify the output directory." },
    { "batch mode, output empty", "existingClassification", [](fRecurrenceDialog&) {},
      "Please specify the output directory." },
    {
      "no mode chosen",
      "",
      [&](fRecurrenceDialog& d) { Type(d, "outputDirectoryName", out); },
      "Please select one of the given options: infiltration prediction on the loaded subject, on a batch of subjects, "
      "or training a new model.",
    },
    { "batch, test and model empty", "existingClassification",
      [&](fRecurrenceDialog& d) { Type(d, "outputDirectoryName", out); },
      "Please specify the directory of test subjects." },
    { "batch, model empty", "existingClassification",
      [&](fRecurrenceDialog& d)
      {
        Type(d, "outputDirectoryName", out);
        Type(d, "testSubjectsDirectoryName", "/subjects");
      },
      "Please specify the directory of SVM model." },
    { "batch, model lacks the mean curve", "existingClassification",
      [&](fRecurrenceDialog& d)
      {
        Type(d, "outputDirectoryName", out);
        Type(d, "testSubjectsDirectoryName", "/subjects");
        // The folder exists and holds the other four files, so what is refused is its content and
        // not its path.
        Type(d, "svmModeFileName2", QString::fromStdString(withoutMR));
      },
      "The specified directory does not have model files." },
    { "batch, complete model", "existingClassification",
      [&](fRecurrenceDialog& d)
      {
        Type(d, "outputDirectoryName", out);
        Type(d, "testSubjectsDirectoryName", "/subjects");
        Type(d, "svmModeFileName2", QString::fromStdString(complete));
      },
      nullptr, EstimatorMode::ExistingModel },
    {
      "loaded subject, model empty",
      "loadedClassification",
      [&](fRecurrenceDialog& d) { Type(d, "outputDirectoryName", out); },
      "Please specify the directory of SVM model.",
    },
    { "loaded subject, support-vector table", "loadedClassification",
      [&](fRecurrenceDialog& d)
      {
        Type(d, "outputDirectoryName", out);
        Type(d, "svmModeFileName1", QString::fromStdString(withTable));
      },
      nullptr, EstimatorMode::LoadedSubject },
    // Refused: an empty training folder once went on to the window's scan.
    { "training, no training folder", "createModel", [&](fRecurrenceDialog& d) { Type(d, "outputDirectoryName", out); },
      "Please specify the directory of training subjects." },
    { "training, nothing checked", "createModel",
      [&](fRecurrenceDialog& d)
      {
        Type(d, "outputDirectoryName", out);
        Type(d, "existingMaskDirectoryName", "/training");
      },
      nullptr, EstimatorMode::NewModel },
    { "output folder cannot be made", "createModel",
      [&](fRecurrenceDialog& d) { Type(d, "outputDirectoryName", out + "/missing/child"); }, notMade.c_str() },
  };
  // Each case gets its own script and dialog, so neither the chosen mode nor earlier messages
  // carry over.
  for (const RecurrenceCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScriptedUserInteraction script;
    fRecurrenceDialog dialog;
    dialog.show();
    // An empty mode leaves all radio buttons alone, which is how the case "no mode chosen" comes
    // about.
    if (*c.mode != '\0')
    {
      Click(dialog, c.mode);
    }
    c.fill(dialog);
    const auto requests = Requests(dialog, &fRecurrenceDialog::RunRecurrenceEstimate);
    Click(dialog, "confirm");
    if (c.message != nullptr)
    {
      // Title and text are compared as one string joined by a bar, which checks the box title
      // along with the message.
      EXPECT_EQ(MessagesWithTitles(script), QStringList{ QString("Error|") + c.message });
      EXPECT_EQ(script.Messages()[0].parent, nullptr);
      EXPECT_TRUE(requests->empty());
      EXPECT_TRUE(dialog.isVisible());
      // The remaining checks expect a request, which a refused case must not have.
      continue;
    }
    EXPECT_TRUE(script.Messages().empty());
    EXPECT_FALSE(dialog.isVisible());
    // Stops before front() is called, which is undefined on an empty list.
    ASSERT_EQ(requests->size(), 1u);
    const GlioblastomaRuns::EstimatorParameters& request = requests->front();
    EXPECT_EQ(request.mode, c.requested);
    EXPECT_EQ(request.outputFolder, output);
    // The estimator always uses every data kind.
    EXPECT_TRUE(request.features.conventional && request.features.diffusion && request.features.perfusion &&
                request.features.distance);
    // The mode decides which folders are filled: an existing model needs model and subjects, the
    // loaded subject needs a model but no input folder, and training has an input folder but no
    // model yet. The unused one must stay empty.
    if (c.requested == EstimatorMode::ExistingModel)
    {
      EXPECT_EQ(request.modelFolder, complete);
      EXPECT_EQ(request.inputFolder, "/subjects");
    }
    else if (c.requested == EstimatorMode::LoadedSubject)
    {
      EXPECT_EQ(request.modelFolder, withTable);
      EXPECT_EQ(request.inputFolder, "");
    }
    else
    {
      EXPECT_EQ(request.modelFolder, "");
      EXPECT_EQ(request.inputFolder, "/training");
    }
  }
}

TEST(InfiltrationDialog, AMissingOutputFolderIsMadeBeforeTheLaterChecksAndStays)
{
  ScriptedUserInteraction script;
  fRecurrenceDialog dialog;
  // The parent exists and the last level does not, which is a folder Confirm can make.
  const std::string output = MakeFolder("parent") + "/new-output";
  Click(dialog, "existingClassification");
  Type(dialog, "outputDirectoryName", QString::fromStdString(output));
  Type(dialog, "testSubjectsDirectoryName", "/subjects");
  // Output, mode and test subjects are fine, so the check stops at the empty model folder. By then
  // the output folder has been made, and the refusal does not remove it.
  Click(dialog, "confirm");
  EXPECT_EQ(script.MessageTexts(), QStringList{ "Please specify the directory of SVM model." });
  EXPECT_TRUE(orvel::directoryExists(output));

  // A refused Confirm (no mode) makes no folder.
  fRecurrenceDialog fresh;
  // A path of its own, so the folder made above cannot be mistaken for one made by this second
  // dialog.
  const std::string untouched = MakeFolder("parent") + "/not-made";
  Type(fresh, "outputDirectoryName", QString::fromStdString(untouched));
  Click(fresh, "confirm");
  EXPECT_FALSE(orvel::exists(untouched));
}

TEST(InfiltrationDialog, ModesEnableTheirRowsAndKeepTheOthersTexts)
{
  fRecurrenceDialog dialog;
  EXPECT_EQ(dialog.objectName(), "fRecurrenceDialog");
  // No mode is chosen at first, so the rows that belong to a mode are disabled; the output row
  // belongs to all modes and is open from the start.
  for (const char* field : { "svmModeFileName1", "svmModeFileName2", "testSubjectsDirectoryName",
                             "existingMaskDirectoryName", "svmModelButton1", "existingMasksButton" })
  {
    EXPECT_FALSE(IsEnabled(dialog, field)) << field;
  }
  // The data kinds are no choice in this dialog: the boxes are hidden, and the request switches
  // all four features on.
  for (const char* box : { "cbT1Data", "cbDTIData", "cbPerfData", "cbDistanceData" })
  {
    EXPECT_TRUE(IsHidden(dialog, box)) << box;
  }
  EXPECT_TRUE(IsEnabled(dialog, "outputDirectoryName"));

  // The two model rows differ by their last digit: 1 belongs to the loaded subject, 2 to the batch
  // of subjects.
  Click(dialog, "loadedClassification");
  EXPECT_TRUE(IsEnabled(dialog, "svmModeFileName1"));
  EXPECT_FALSE(IsEnabled(dialog, "svmModeFileName2"));
  // Typed to see whether the text survives while its row is disabled by two other modes, and is
  // still there on return.
  Type(dialog, "svmModeFileName1", "/models/one");
  Click(dialog, "existingClassification");
  EXPECT_FALSE(IsEnabled(dialog, "svmModeFileName1"));
  EXPECT_TRUE(IsEnabled(dialog, "svmModeFileName2"));
  EXPECT_TRUE(IsEnabled(dialog, "testSubjectsDirectoryButton"));
  EXPECT_FALSE(IsEnabled(dialog, "existingMasksButton"));
  EXPECT_EQ(Text(dialog, "svmModeFileName1"), "/models/one");
  Click(dialog, "createModel");
  EXPECT_TRUE(IsEnabled(dialog, "existingMaskDirectoryName"));
  EXPECT_FALSE(IsEnabled(dialog, "svmModelButton2"));
  Click(dialog, "loadedClassification");
  EXPECT_EQ(Text(dialog, "svmModeFileName1"), "/models/one");
}

TEST(InfiltrationDialog, PickersStartAtTheLastFolderButTheOutputPickerDoesNotMoveIt)
{
  ScriptedUserInteraction script;
  fRecurrenceDialog dialog;
  // Set from outside, as the main window would, so that the first picker has a known place to
  // start.
  dialog.m_startPath = "/start";
  Click(dialog, "createModel");
  // The output picker opens at the start folder but must not change it. The training picker, used
  // next, must.
  script.QueueFiles({ "/out" });
  Click(dialog, "outputDirectoryButton");
  EXPECT_EQ(Text(dialog, "outputDirectoryName"), "/out");
  EXPECT_EQ(dialog.m_startPath, "/start");
  script.QueueFiles({ "/training" });
  Click(dialog, "existingMasksButton");
  EXPECT_EQ(Text(dialog, "existingMaskDirectoryName"), "/training");
  EXPECT_EQ(dialog.m_startPath, "/training");
  // Cancelled: the picker says so, and field and start folder stay.
  Click(dialog, "existingMasksButton");
  EXPECT_EQ(Text(dialog, "existingMaskDirectoryName"), "/training");
  EXPECT_EQ(dialog.m_startPath, "/training");
  // Three requests: output from "/start", training from "/start", and training again from
  // "/training", the folder chosen the time before.
  ASSERT_EQ(script.Pickers().size(), 3u);
  EXPECT_EQ(script.Pickers()[0].startPath, "/start");
  EXPECT_EQ(script.Pickers()[0].mode, FileRequestMode::Directory);
  EXPECT_EQ(script.Pickers()[0].parent, &dialog);
  EXPECT_EQ(script.Pickers()[2].startPath, "/training");
  // The two successful pickers say nothing; the one message comes from the cancelled picker.
  EXPECT_EQ(script.MessageTexts(), QStringList{ "No folder selected; please try again" });
}

// The five dialogs that offer a pretrained model, each with its citation.
struct DisclaimerCase
{
  const char* name;
  // Takes the link as an argument because it has to be set on the concrete dialog, before the
  // dialog is seen as a plain QDialog.
  std::function<std::unique_ptr<QDialog>(const std::string& link)> make;
  // Chooses the disclaimer text expected in the box; survival and molecular subtype share one
  // entry.
  PretrainedModel model;
};

template <typename Dialog>
std::function<std::unique_ptr<QDialog>(const std::string&)> withLink()
{
  // Makes a factory for one dialog type. m_modelLink is not a member of QDialog, so it is filled
  // in while the type is still known; after the conversion only lookups by name are possible.
  return [](const std::string& link)
  {
    auto dialog = std::make_unique<Dialog>();
    dialog->m_modelLink = link;
    return std::unique_ptr<QDialog>(std::move(dialog));
  };
}

TEST(ModelDownloadDisclaimer, OnlyAnAcceptedDisclaimerHandsTheLinkOn)
{
  RegisterSignalTypes();
  // One table for five dialog classes, so that a dialog which forgets the question, or shows the
  // citation of another model, is found.
  const DisclaimerCase cases[] = {
    { "infiltration", withLink<fRecurrenceDialog>(), PretrainedModel::Infiltration },
    { "pseudo-progression", withLink<fPseudoProgressionDialog>(), PretrainedModel::PseudoProgression },
    { "survival", withLink<fSurvivalPredictor>(), PretrainedModel::SurvivalAndMolecularSubtype },
    { "molecular subtype", withLink<fMolecularSubtypePredictor>(), PretrainedModel::SurvivalAndMolecularSubtype },
    { "EGFRvIII", withLink<fEGFRvIIIPredictor>(), PretrainedModel::EGFRvIII },
  };
  for (const DisclaimerCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QDialog> dialog = c.make("https://models.example/model.zip");
    dialog->show();
    // The pointer is a QDialog, which has no such signal, so the spy looks it up by its text at
    // run time.
    QSignalSpy downloads(dialog.get(), SIGNAL(DownloadUrl(QUrl)));
    ScriptedUserInteraction script;
    // The answers are used up in this order, one per click: the first click is cancelled, the next
    // two are accepted.
    script.QueueQuestionAnswer({ QMessageBox::Cancel, false });
    script.QueueQuestionAnswer({ QMessageBox::Ok, false });
    script.QueueQuestionAnswer({ QMessageBox::Ok, false });
    Click(*dialog, "disclaimerButton");
    // Checked right after the cancelled question, before an accepted one could hide a download
    // that was sent too early.
    EXPECT_EQ(downloads.size(), 0);
    Click(*dialog, "disclaimerButton");
    Click(*dialog, "disclaimerButton");
    // Three clicks, two accepted, two downloads: neither a refusal nor an earlier download uses up
    // the offer.
    ASSERT_EQ(downloads.size(), 2);
    EXPECT_EQ(downloads.at(1).at(0).toUrl(), QUrl("https://models.example/model.zip"));
    ASSERT_EQ(script.Questions().size(), 3u);
    const QuestionRequest box = script.Questions()[0];
    EXPECT_EQ(box.title, "Disclaimer");
    EXPECT_EQ(box.parent, nullptr);
    EXPECT_EQ(box.icon, QMessageBox::Question);
    EXPECT_EQ(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // Compared with the function that builds the text, so the box must show the disclaimer of its
    // own model. The fixed opening lines are spelled out below, where a change of that function
    // would otherwise go unseen.
    EXPECT_EQ(box.text.toStdString(), modelDownloadDisclaimerText(c.model));
    EXPECT_TRUE(box.text.startsWith("You are about to download a model trained on de novo glioblastoma cases.\n"
                                    "Please note that this model was created following certain assumptions \n"
                                    "(described in the paper below), can be used for research purposes only \n\n\n"));
    // The offer is a side step, so the dialog stays open for the user to go on.
    EXPECT_TRUE(dialog->isVisible());
  }
}

// Without a model address (never filled in, or "N.A." in the links file) the
// offer says there is no model to download: no disclaimer, no download.
TEST(ModelDownloadDisclaimer, WithoutALinkTheOfferSaysThereIsNoModel)
{
  RegisterSignalTypes();
  const DisclaimerCase cases[] = {
    { "infiltration", withLink<fRecurrenceDialog>(), PretrainedModel::Infiltration },
    { "survival", withLink<fSurvivalPredictor>(), PretrainedModel::SurvivalAndMolecularSubtype },
    { "EGFRvIII", withLink<fEGFRvIIIPredictor>(), PretrainedModel::EGFRvIII },
  };
  for (const DisclaimerCase& c : cases)
  {
    // The last entry has blanks around "N.A.", so the link has to be trimmed before it is
    // compared.
    for (const char* link : { "", "N.A.", " N.A. " })
    {
      // The quotes make the blanks around a link visible in a failure message.
      SCOPED_TRACE(std::string(c.name) + " '" + link + "'");
      std::unique_ptr<QDialog> dialog = c.make(link);
      dialog->show();
      QSignalSpy downloads(dialog.get(), SIGNAL(DownloadUrl(QUrl)));
      ScriptedUserInteraction script;
      Click(*dialog, "disclaimerButton");
      EXPECT_EQ(downloads.size(), 0);
      // Both halves count: no question was asked, and exactly one message explains why.
      EXPECT_TRUE(script.Questions().empty()) << "no disclaimer for a model that does not exist";
      ASSERT_EQ(script.Messages().size(), 1u);
      EXPECT_EQ(script.Messages()[0].title, "No pretrained model");
      EXPECT_TRUE(script.Messages()[0].text.startsWith(
        "There is no pretrained model to download: this build does not provide one."));
      // What to do instead is something the dialog offers: the EGFRvIII
      // dialog cannot train, and says so in the box and on its face.
      const bool trains = c.model != PretrainedModel::EGFRvIII;
      // The two phrases exclude each other. A dialog that can train must point to that way out,
      // and one that cannot must not suggest it.
      EXPECT_EQ(script.Messages()[0].text.contains("\"Train new model\""), trains);
      EXPECT_EQ(script.Messages()[0].text.contains("cannot train one"), !trains);
      auto* note = dialog->findChild<QLabel*>("modelNeededNote");
      // Works for dialogs without the note as well: a null pointer ends the test before
      // isVisible() is called and counts as "not shown".
      EXPECT_EQ(note != nullptr && note->isVisible(), !trains);
      if (note != nullptr)
      {
        // The note has to name the file the user must supply, not just say that a model is needed.
        EXPECT_TRUE(note->text().contains("EGFRvIII_SVM_Model.xml")) << note->text().toStdString();
      }
      EXPECT_TRUE(dialog->isVisible());
    }
  }
}

// The EGFRvIII dialog shows its model offer only when there is a model to
// download: without one, its "here." would lead nowhere beside the note that
// says what the dialog needs.
TEST(EGFRvIIIDialog, OffersAModelOnlyWhenOneCanBeDownloaded)
{
  RegisterSignalTypes();
  for (const std::string link : { "", "N.A.", "https://models.example/model.zip" })
  {
    SCOPED_TRACE("'" + link + "'");
    fEGFRvIIIPredictor dialog;
    // Set after construction and before show(), so the dialog cannot settle the offer in its
    // constructor, when the link is still unknown.
    dialog.m_modelLink = link;
    dialog.show();
    // rfind with position 0 asks whether the link starts with "https": it gives 0 for the example
    // address and npos for "N.A.", so just the address counts as an offer.
    const bool offered = link.rfind("https", 0) == 0;
    auto* here = dialog.findChild<QPushButton*>("disclaimerButton");
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(here->isVisible(), offered);
    bool sentenceShown = false;
    // The sentence is found by its text, so the label can be renamed or moved in the form without
    // breaking the test.
    for (QLabel* label : dialog.findChildren<QLabel*>())
    {
      sentenceShown = sentenceShown || (label->isVisible() && label->text().contains("You can find a pretrained model"));
    }
    EXPECT_EQ(sentenceShown, offered);
    auto* note = dialog.findChild<QLabel*>("modelNeededNote");
    ASSERT_NE(note, nullptr);
    // The note does not depend on the link: the dialog needs a model folder whether or not a model
    // can be downloaded.
    EXPECT_TRUE(note->isVisible());
  }
}

TEST(PseudoProgressionDialog, ConfirmChecksTheModelFolderAndReadsInProgressWhileTheWindowWorks)
{
  RegisterSignalTypes();
  // A full model folder for this dialog; the first attempt below leaves out the last file.
  const std::vector<std::string> files = { "REC_SVM_Model.xml",
                                           "PSU_SVM_Model.xml",
                                           "PSU_ZScore_Mean.csv",
                                           "PSU_ZScore_Std.csv",
                                           "PSP_SelectedFeatures_PSU.csv",
                                           "PSP_SelectedFeatures_REC.csv",
                                           "Mean_Others.csv",
                                           "Mean_PERF.csv",
                                           "PCA_Others.csv",
                                           "PCA_PERF.csv" };
  const QString output = QString::fromStdString(MakeFolder("output"));
  ScriptedUserInteraction script;
  fPseudoProgressionDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Glioblastoma Pseudo-Progression Estimator");
  // This dialog has no run on the loaded subject, so the widgets of that mode exist but are
  // hidden.
  for (const char* hidden : { "loadedClassification", "svmModeFileName1", "svmModelButton1" })
  {
    EXPECT_TRUE(IsHidden(dialog, hidden)) << hidden;
  }
  Type(dialog, "outputDirectoryName", output);
  // One dialog is filled step by step, and each refused Confirm moves one check further. With just
  // the output given, the mode is missing. With the mode, the test subjects are missing. With
  // subjects and a model folder lacking PCA_PERF.csv, the model files are missing.
  Click(dialog, "confirm");
  Click(dialog, "existingClassification");
  Click(dialog, "confirm");
  Type(dialog, "testSubjectsDirectoryName", "/subjects");
  Type(dialog, "svmModeFileName2", QString::fromStdString(MakeModelFolder(files, "PCA_PERF.csv")));
  Click(dialog, "confirm");
  EXPECT_EQ(script.MessageTexts(),
            (QStringList{ "Please select one of the given options: pseudo-progression estimation on a batch of "
                          "subjects, or training a new model.",
                          "Please specify the directory of test subjects.",
                          "The specified directory does not have model files." }));

  const std::string model = MakeModelFolder(files);
  Type(dialog, "svmModeFileName2", QString::fromStdString(model));
  QString textDuringRun;
  // Runs while the signal is being emitted, which is the time the window works, and keeps the
  // button's label at that moment. After Click has returned the label is back at "Confirm", so
  // looking then would be too late.
  QObject::connect(&dialog, &fPseudoProgressionDialog::RunPseudoProgressionEstimate,
                   [&] { textDuringRun = Child<QPushButton>(dialog, "confirm")->text(); });
  const auto requests = Requests(dialog, &fPseudoProgressionDialog::RunPseudoProgressionEstimate);
  Click(dialog, "confirm");
  ASSERT_EQ(requests->size(), 1u);
  EXPECT_EQ(requests->at(0).mode, EstimatorMode::ExistingModel);
  EXPECT_EQ(requests->at(0).modelFolder, model);
  EXPECT_EQ(requests->at(0).inputFolder, "/subjects");
  EXPECT_EQ(requests->at(0).outputFolder, output.toStdString());
  EXPECT_EQ(textDuringRun, "In Progress...");
  EXPECT_EQ(Child<QPushButton>(dialog, "confirm")->text(), "Confirm");
  EXPECT_FALSE(dialog.isVisible());

  // Training: an empty training folder is refused, a given one goes on
  // without being looked at.
  dialog.show();
  Click(dialog, "createModel");
  Click(dialog, "confirm");
  EXPECT_EQ(script.MessageTexts().back(), "Please specify the directory of training subjects.");
  // Still the one request from the batch run, so the refused training sent nothing.
  EXPECT_EQ(requests->size(), 1u);
  Type(dialog, "existingMaskDirectoryName", "/training");
  Click(dialog, "confirm");
  ASSERT_EQ(requests->size(), 2u);
  EXPECT_EQ(requests->at(1).mode, EstimatorMode::NewModel);
  EXPECT_EQ(requests->at(1).inputFolder, "/training");
  // Three refusals from the batch mode and one from training make four; the accepted training
  // added none.
  EXPECT_EQ(script.Messages().size(), 4u);
}

// The family of dialogs that apply an existing model or train a new one.
using PredictorRequests = std::shared_ptr<std::vector<GlioblastomaRuns::PredictorParameters>>;
struct PredictorCase
{
  const char* name;
  // Returns a QDialog so that the loop can treat the different classes alike and reach their
  // widgets by name.
  std::function<std::unique_ptr<QDialog>()> make;
  // The object name set in the form, which for two of the three dialogs is not the class name.
  const char* formName;
  std::function<PredictorRequests(QDialog&)> requests; // every request of the dialog's one signal
  // Decides whether the training half of the test runs or the check that the training widgets are
  // hidden.
  bool trains;                                         // false: the dialog cannot train
};

// Hides the concrete dialog type behind QDialog, so that one table can hold dialogs of different
// classes.
template <typename Dialog>
std::function<std::unique_ptr<QDialog>()> make()
{
  return [] { return std::unique_ptr<QDialog>(new Dialog()); };
}

// Remembers a signal and connects it once the dialog exists. The cast back to Dialog is unchecked,
// so a table row has to name the same type here as in make; otherwise the behaviour is undefined.
template <typename Dialog, typename Signal>
std::function<PredictorRequests(QDialog&)> requestsOf(Signal signal)
{
  return [signal](QDialog& dialog)
  { return Requests<Dialog, Signal, GlioblastomaRuns::PredictorParameters>(static_cast<Dialog&>(dialog), signal); };
}

TEST(PredictorDialogs, ConfirmRefusesAnEmptyFolderFieldAndHandsTheModeAndFoldersOn)
{
  using GlioblastomaRuns::ModelMode;
  const PredictorCase cases[] = {
    { "survival", make<fSurvivalPredictor>(), "fSurvivalPredictor",
      requestsOf<fSurvivalPredictor>(&fSurvivalPredictor::RunSurvivalPrediction), true },
    { "molecular subtype", make<fMolecularSubtypePredictor>(), "fMolecularSubtypeDialog",
      requestsOf<fMolecularSubtypePredictor>(&fMolecularSubtypePredictor::RunMolecularSubtypePrediction), true },
    { "EGFRvIII", make<fEGFRvIIIPredictor>(), "fEGFRvIIIDialog",
      requestsOf<fEGFRvIIIPredictor>(&fEGFRvIIIPredictor::RunEGFRvIIIPrediction), false },
  };
  for (const PredictorCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScriptedUserInteraction script;
    std::unique_ptr<QDialog> dialog = c.make();
    dialog->show();
    EXPECT_EQ(dialog->objectName(), c.formName);
    const PredictorRequests requests = c.requests(*dialog);
    // Collects the expected messages as the test goes on. The script is never emptied, so the full
    // list is compared each time.
    QStringList refusals;
    if (c.trains)
    {
      // Starts in the new-model mode; each empty field of the mode is named.
      EXPECT_TRUE(IsEnabled(*dialog, "existingMaskDirectoryName"));
      EXPECT_FALSE(IsEnabled(*dialog, "svmModeFileName"));
      // The first Confirm names the training folder, the second, with that filled, the output
      // folder. The infiltration dialog does it the other way round and asks for the output first.
      Click(*dialog, "confirm");
      QTest::keyClicks(Child<QLineEdit>(*dialog, "existingMaskDirectoryName"), "/training");
      Click(*dialog, "confirm");
      refusals << "Please specify the directory of training subjects."
               << "Please specify the output directory.";
      EXPECT_EQ(script.MessageTexts(), refusals);
      EXPECT_TRUE(requests->empty());
      EXPECT_TRUE(dialog->isVisible());
      QTest::keyClicks(Child<QLineEdit>(*dialog, "outputDirectoryName"), "/out");
      Click(*dialog, "confirm");
      ASSERT_EQ(requests->size(), 1u);
      EXPECT_EQ(requests->at(0).mode, ModelMode::NewModel);
      EXPECT_EQ(requests->at(0).modelFolder, "");
      EXPECT_EQ(requests->at(0).inputFolder, "/training");
      EXPECT_EQ(requests->at(0).outputFolder, "/out");
      EXPECT_FALSE(dialog->isVisible());
      // The accepted Confirm closed the dialog. It is shown again to run the existing-model half
      // on the same fields.
      dialog->show();
      Click(*dialog, "existingClassification");
      EXPECT_FALSE(IsEnabled(*dialog, "existingMaskDirectoryName"));
      EXPECT_EQ(Text(*dialog, "existingMaskDirectoryName"), "/training");
      // Starts the count afresh, so the shared part below can expect exactly one request whether
      // or not a training came before.
      requests->clear();
    }
    else
    {
      // Only the existing-model mode: the mode buttons and training row stay hidden.
      for (const char* hidden :
           { "existingClassification", "createModel", "existingMaskDirectoryName", "existingMasksButton" })
      {
        EXPECT_TRUE(IsHidden(*dialog, hidden)) << hidden;
      }
    }
    EXPECT_TRUE(IsEnabled(*dialog, "svmModeFileName"));
    EXPECT_TRUE(IsEnabled(*dialog, "testSubjectsDirectoryName"));
    // The blanks are there on purpose: the request must carry them unchanged, which shows that the
    // dialog does not trim its folders.
    Type(*dialog, "testSubjectsDirectoryName", " /test ");
    Type(*dialog, "outputDirectoryName", "/out");
    Click(*dialog, "confirm");
    refusals << "Please specify the directory of SVM model.";
    EXPECT_EQ(script.MessageTexts(), refusals);
    EXPECT_TRUE(requests->empty());
    // The folders go on as typed; the window checks them.
    QTest::keyClicks(Child<QLineEdit>(*dialog, "svmModeFileName"), "/model");
    Click(*dialog, "confirm");
    ASSERT_EQ(requests->size(), 1u);
    EXPECT_EQ(requests->at(0).mode, ModelMode::ExistingModel);
    EXPECT_EQ(requests->at(0).modelFolder, "/model");
    EXPECT_EQ(requests->at(0).inputFolder, " /test ");
    EXPECT_EQ(requests->at(0).outputFolder, "/out");
    EXPECT_FALSE(dialog->isVisible());
    // The same list as before the last Confirm, so the accepted request came without a message.
    EXPECT_EQ(script.MessageTexts(), refusals);
  }
}

TEST(PredictorDialogs, ThePickersOfTheFamilyRememberAllButTheOutputFolder)
{
  ScriptedUserInteraction script;
  fMolecularSubtypePredictor dialog;
  dialog.m_startPath = "/last-image";
  Click(dialog, "existingClassification");
  script.QueueFiles({ "/out" });
  // The output folder is chosen first, so if it did move the start folder, the next picker would
  // open at "/out".
  Click(dialog, "outputDirectoryButton");
  script.QueueFiles({ "/models" });
  Click(dialog, "svmModelButton");
  script.QueueFiles({ "/test" });
  Click(dialog, "testSubjectsDirectoryButton");
  EXPECT_EQ(Text(dialog, "outputDirectoryName"), "/out");
  EXPECT_EQ(Text(dialog, "svmModeFileName"), "/models");
  EXPECT_EQ(Text(dialog, "testSubjectsDirectoryName"), "/test");
  ASSERT_EQ(script.Pickers().size(), 3u);
  EXPECT_EQ(script.Pickers()[0].startPath, "/last-image");
  EXPECT_EQ(script.Pickers()[1].startPath, "/last-image");
  // Shows that the model picker did move the start folder, where the output picker had not; the
  // last choice, "/test", is what remains afterwards.
  EXPECT_EQ(script.Pickers()[2].startPath, "/models");
  EXPECT_EQ(dialog.m_startPath, "/test");
}

TEST(ImagingSubtypeDialog, TheExistingModelNeedsItsThreeFoldersAndTheOtherModesNothing)
{
  RegisterSignalTypes();
  ScriptedUserInteraction script;
  fImagingSubtypePredictor dialog;
  dialog.show();
  EXPECT_EQ(dialog.objectName(), "fImagingSubtypeDialog");
  // There is no pretrained model to offer here, so the button must be absent altogether and not
  // just hidden.
  EXPECT_EQ(dialog.findChild<QWidget*>("disclaimerButton"), nullptr);
  QSignalSpy existing(&dialog, &fImagingSubtypePredictor::SurvivalPredictionOnExistingModel);
  QSignalSpy created(&dialog, &fImagingSubtypePredictor::PrepareNewSurvivalPredictionModel);
  Click(dialog, "existingClassification");
  Click(dialog, "confirm");
  // A single blank counts as filled: the next Confirm no longer asks for the model and goes on to
  // the test subjects.
  Type(dialog, "svmModeFileName", " ");
  Click(dialog, "confirm");
  Type(dialog, "testSubjectsDirectoryName", "/test");
  Click(dialog, "confirm");
  EXPECT_EQ(script.MessageTexts(),
            (QStringList{ "Please specify the directory of SVM model.",
                          "Please specify the directory of test subjects.", "Please specify the output directory." }));
  EXPECT_EQ(script.Messages()[0].parent, &dialog);
  EXPECT_EQ(existing.size(), 0);
  Type(dialog, "outputDirectoryName", "/out");
  Click(dialog, "confirm");
  ASSERT_EQ(existing.size(), 1);
  // Argument 0 is the model folder, which goes out with its blank just as it was typed.
  EXPECT_EQ(StringArgument(existing, 0, 0), " ");

  // "Subject based" trains, whatever the data-kind boxes say.
  dialog.show();
  Click(dialog, "newClassification");
  // Changes one data-kind box to show that it has no say in which signal is sent.
  Click(dialog, "cbDTIData");
  Click(dialog, "confirm");
  ASSERT_EQ(created.size(), 1);
  // Argument 1 is the output folder, still there from the first run. No training folder was typed,
  // and yet the request went out.
  EXPECT_EQ(StringArgument(created, 0, 1), "/out");
}

TEST(FetalDialog, SegmentPredictAndTrainFollowTheChosenMode)
{
  RegisterSignalTypes();
  ScriptedUserInteraction script;
  fFetalBrain dialog;
  dialog.show();
  // No folder is offered: the program's temporary folder goes when it closes.
  EXPECT_EQ(Text(dialog, "outputDirectoryName"), "");
  // The two signals are watched separately because Segment and Predict are separate buttons, each
  // with its own signal.
  QSignalSpy segment(&dialog, &fFetalBrain::skullstripfun);
  QSignalSpy predict(&dialog, &fFetalBrain::drawlinear);
  std::vector<FetalTrainingParameters> train;
  QObject::connect(&dialog, &fFetalBrain::TrainNewFetalModel,
                   [&train](FetalTrainingParameters parameters) { train.push_back(parameters); });

  // Three clicks before any mode is chosen: Predict emits at once, while Segment and confirm do
  // nothing and give no message.
  Click(dialog, "Predict"); // enabled before any mode is chosen
  Click(dialog, "Segment"); // no single subject yet: nothing
  Click(dialog, "confirm"); // no training mode: nothing
  EXPECT_EQ(predict.size(), 1);
  EXPECT_EQ(segment.size(), 0);
  EXPECT_EQ(train.size(), 0u);

  // In this mode the steps have an order: Predict is switched off until Segment has run, and
  // training is not available.
  Click(dialog, "existingClassification");
  EXPECT_FALSE(IsEnabled(dialog, "Predict"));
  EXPECT_FALSE(IsEnabled(dialog, "confirm"));
  Click(dialog, "Segment");
  EXPECT_EQ(segment.size(), 1);
  EXPECT_TRUE(IsEnabled(dialog, "Predict"));

  // Choosing training releases the other mode button and closes both single-subject steps, even
  // though Segment had opened Predict.
  Click(dialog, "createModel");
  EXPECT_FALSE(Child<QAbstractButton>(dialog, "existingClassification")->isChecked());
  EXPECT_FALSE(IsEnabled(dialog, "Segment"));
  EXPECT_FALSE(IsEnabled(dialog, "Predict"));
  // A cancelled folder dialog keeps the field and says nothing.
  Click(dialog, "TrainingSubDirButton");
  // Queued after the first click on this button, so that click was a cancel and the second one
  // brings a folder.
  script.QueueFiles({ "/fetal/training" });
  Click(dialog, "TrainingSubDirButton");
  Type(dialog, "outputDirectoryName", "");
  Click(dialog, "confirm");
  // The dialog stays open after a training request, so a second click sends the same request
  // again; that makes two in the list.
  QTest::mouseClick(Child<QPushButton>(dialog, "confirm"), Qt::LeftButton);
  ASSERT_EQ(train.size(), 2u);
  EXPECT_EQ(train[0].subjectsFolder, "/fetal/training");
  // Training does not insist on an output folder: the empty field goes out as it is, and the
  // receiver has to deal with it.
  EXPECT_EQ(train[0].outputFolder, "");
  EXPECT_EQ(train[1].subjectsFolder, "/fetal/training");
  EXPECT_TRUE(dialog.isVisible());
  // Covers the whole test: idle clicks, the cancelled picker and the empty output folder all pass
  // without a message.
  EXPECT_TRUE(script.Messages().empty());
  ASSERT_EQ(script.Pickers().size(), 2u);
  EXPECT_EQ(script.Pickers()[0].caption, "Open Directory");
  EXPECT_EQ(script.Pickers()[0].startPath, "");

  // Back to the single subject: the training controls must close again, so the modes can be
  // switched in both directions.
  Click(dialog, "existingClassification");
  EXPECT_FALSE(IsEnabled(dialog, "confirm"));
  EXPECT_FALSE(IsEnabled(dialog, "DirectoryName"));
}
} // namespace
