/*
 * Tests the message boxes, the pickers and the data folder search by reading back what a scripted
 * handler recorded. Each test creates the script first, because constructing it makes it the
 * current handler; the calls that follow then reach it instead of a widget. Answers are queued
 * before the call that uses them, and a request without one is treated as cancelled. The folder
 * tests also build small directory trees in a scratch folder and search them on the real file
 * system.
 */
#include "DataDirectory.h"
#include "MessageBoxes.h"
#include "Pickers.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// The pickers, the message boxes and the data-folder search, answered by the
// scripted handler (no widget is created, so no display is needed).
namespace
{
TEST(ScriptedInteraction, ModalMessageReachesTheHandlerAsUtf8)
{
  ScriptedUserInteraction script;
  // The literal is split before the "e" because a hex escape takes every hex digit that follows:
  // "\x9Fe" would be read as one escape.
  showModalMessage("Gr\xC3\xBC\xC3\x9F"
                   "e",
                   nullptr, "Error");
  // Leaves out parent and title to check the defaults of the declaration.
  showModalMessage("Default title");
  // ASSERT rather than EXPECT, since the indexing below needs both entries to exist.
  ASSERT_EQ(script.Messages().size(), 2u);
  EXPECT_EQ(script.Messages()[0].text, QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                                         "e"));
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_EQ(script.Messages()[0].icon, QMessageBox::Information);
  EXPECT_EQ(script.Messages()[0].parent, nullptr);
  EXPECT_EQ(script.Messages()[1].title, "Error");
  EXPECT_TRUE(script.Results().empty());
  // A message box needs no queued answer, so it does not count as unanswered.
  EXPECT_EQ(script.UnansweredCount(), 0);
}

TEST(ScriptedInteraction, ResultBoxIsNotAModalMessage)
{
  ScriptedUserInteraction script;
  showNonModalMessage("results.csv written", nullptr, "Survival");
  ASSERT_EQ(script.Results().size(), 1u);
  EXPECT_EQ(script.Results()[0].text, "results.csv written");
  EXPECT_EQ(script.Results()[0].title, "Survival");
  // Checks that the box did not arrive through ShowMessage as well.
  EXPECT_TRUE(script.Messages().empty());
}

TEST(ScriptedInteraction, QuestionsTakeQueuedAnswersInOrder)
{
  ScriptedUserInteraction script;
  // The two answers differ in both button and check box, so a swapped order would show.
  script.QueueQuestionAnswer({ QMessageBox::Yes, true });
  script.QueueQuestionAnswer({ QMessageBox::No, false });
  QuestionRequest request;
  request.title = "Close Confirmation!";
  request.checkBoxText = "Never ask again";
  const QuestionAnswer first = askQuestion(request);
  const QuestionAnswer second = askQuestion(request);
  // One call more than there are answers, to reach the empty queue.
  const QuestionAnswer third = askQuestion(request);
  EXPECT_EQ(first.button, QMessageBox::Yes);
  EXPECT_TRUE(first.checkBoxChecked);
  EXPECT_EQ(second.button, QMessageBox::No);
  // Nothing queued: answered as a closed box and counted.
  EXPECT_EQ(third.button, QMessageBox::NoButton);
  EXPECT_FALSE(third.checkBoxChecked);
  EXPECT_EQ(script.UnansweredCount(), 1);
  ASSERT_EQ(script.Questions().size(), 3u);
  // The unanswered question is recorded like the others, with its check box text.
  EXPECT_EQ(script.Questions()[2].checkBoxText, "Never ask again");
}

TEST(ScriptedInteraction, HandlersNestAndRestore)
{
  ScriptedUserInteraction outer;
  {
    // Takes over from the outer script until the end of this block.
    ScriptedUserInteraction inner;
    showModalMessage("to the inner");
    EXPECT_EQ(inner.Messages().size(), 1u);
    EXPECT_EQ(&UserInteraction::Current(), &inner);
  }
  // Checks the object's address, so another handler with equal content would not pass.
  EXPECT_EQ(&UserInteraction::Current(), &outer);
  showModalMessage("to the outer");
  // One text only: the message sent inside the block did not reach the outer script.
  EXPECT_EQ(outer.MessageTexts(), QStringList{ "to the outer" });
}

// One row for each picker: the request it should make and the box it should show when nothing is
// chosen.
struct PickerCase
{
  const char* name;
  FileRequestMode mode;
  const char* caption;
  QFileDialog::Options options;
  // Null for a picker that shows no box when cancelled.
  const char* nothingChosen;
  // Wraps the call with its arguments, so pickers with different parameters run through the same
  // loop.
  std::function<QString()> pick;
};

TEST(ScriptedInteraction, PickersAskWithTheirCaptionAndOptions)
{
  const PickerCase cases[] = {
    { "save", FileRequestMode::SaveFile, "Save File", QFileDialog::DontResolveSymlinks, nullptr,
      [] { return chooseSaveFile(nullptr, "/data/start", "mask.nii.gz", "Images (*.nii.gz)"); } },
    { "folder", FileRequestMode::Directory, "Open Directory",
      QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks, "No folder selected; please try again",
      [] { return chooseDirectory(nullptr, "/data/start"); } },
    { "file", FileRequestMode::ExistingFile, "Select File", QFileDialog::DontResolveSymlinks,
      "No file selected; please try again",
      [] { return chooseExistingFile(nullptr, "/data/start", "Images (*.nii.gz)"); } },
  };
  for (const PickerCase& c : cases)
  {
    // Adds the row's name to each failure message inside the loop.
    SCOPED_TRACE(c.name);
    // A new script for each row, so records and queued answers do not carry over.
    ScriptedUserInteraction script;
    // One answer for two calls: the first pick takes it and the second finds the queue empty,
    // which acts as a cancel.
    script.QueueFiles({ "/chosen/path" });
    EXPECT_EQ(c.pick(), "/chosen/path");
    EXPECT_TRUE(script.Messages().empty());
    // Cancelled: an empty answer, and for the open pickers one "Error" box
    // saying so (a cancelled save is no error).
    EXPECT_EQ(c.pick(), QString());
    // The cancelled call is recorded too, hence two requests.
    ASSERT_EQ(script.Pickers().size(), 2u);
    const FileRequest request = script.Pickers()[0];
    EXPECT_EQ(request.mode, c.mode);
    EXPECT_EQ(request.caption, c.caption);
    EXPECT_EQ(request.options, c.options);
    EXPECT_EQ(request.startPath, "/data/start");
    // The save row ends here, because the checks below index a message that a cancelled save does
    // not produce.
    if (!c.nothingChosen)
    {
      EXPECT_TRUE(script.Messages().empty());
      continue;
    }
    // Exactly one box after two picks, so the successful first pick showed none.
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text, c.nothingChosen);
    EXPECT_EQ(script.Messages()[0].title, "Error");
    EXPECT_EQ(script.Messages()[0].parent, nullptr);
  }
}

TEST(ScriptedInteraction, SavePickerPassesSuggestedNameAndFilter)
{
  ScriptedUserInteraction script;
  script.QueueFiles({ "/out/mask.nii.gz" });
  // The returned path is not looked at; this test is about the recorded request.
  chooseSaveFile(nullptr, "/out", "mask.nii.gz", "Images (*.nii.gz)");
  ASSERT_EQ(script.Pickers().size(), 1u);
  EXPECT_EQ(script.Pickers()[0].suggestedName, "mask.nii.gz");
  EXPECT_EQ(script.Pickers()[0].filter, "Images (*.nii.gz)");
}

TEST(ScriptedInteraction, PickerAnswerOfAnEmptyPathCountsAsCancelled)
{
  ScriptedUserInteraction script;
  // A list with one empty path is not an empty list, so this reaches the second half of the test
  // in firstOrNothingChosen.
  script.QueueFiles({ "" });
  EXPECT_TRUE(chooseExistingFile(nullptr, "", "").isEmpty());
  EXPECT_EQ(script.MessageTexts(), QStringList{ "No file selected; please try again" });
}

// Gives each test an install tree with an empty app/bin folder. The tests add data folders around
// it and search from there.
class DataDirectorySearch : public ::testing::Test
{
protected:
  void SetUp() override
  {
    root = tevra_testing::MakeScratchDir("install");
    // Ends in "/" because the candidates are formed by plain joining: "app/bin/" gives
    // "app/bin/../data/".
    executableFolder = root + "/app/bin/";
    // mkdir creates one level at a time, so "app" comes before "app/bin". The bin folder must
    // exist for the system to follow the ".." steps of the candidates.
    ASSERT_EQ(::mkdir((root + "/app").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root + "/app/bin").c_str(), 0700), 0);
  }
  // The path is relative to the scratch root, and its parent must exist already.
  void MakeFolder(const std::string& relative) { ASSERT_EQ(::mkdir((root + "/" + relative).c_str(), 0700), 0); }

  std::string root;
  std::string executableFolder;
};

TEST_F(DataDirectorySearch, TakesTheFirstExistingCandidate)
{
  ScriptedUserInteraction script;
  // The folders are added from the last candidate to the first, so each new one has to win over
  // those already there.
  MakeFolder("app/Resources");
  MakeFolder("app/Resources/data");
  EXPECT_EQ(findDataDirectory(dataDirectoryCandidates(executableFolder, "")), executableFolder + "../Resources/data/");
  // Two steps up from app/bin is the scratch root, so this folder is the "../../data/" candidate.
  MakeFolder("data");
  EXPECT_EQ(findDataDirectory(dataDirectoryCandidates(executableFolder, "")), executableFolder + "../../data/");
  // "../data/" wins over both others.
  MakeFolder("app/data");
  EXPECT_EQ(findDataDirectory(dataDirectoryCandidates(executableFolder, "")), executableFolder + "../data/");
  // A successful search shows no box.
  EXPECT_TRUE(script.Messages().empty());
}

TEST_F(DataDirectorySearch, AcceptsALinkedFolder)
{
  ScriptedUserInteraction script;
  MakeFolder("elsewhere");
  // The link sits where "../data/" leads, while its target lies outside the candidates. The
  // expected result is the candidate's own path, not the target's.
  ASSERT_EQ(::symlink((root + "/elsewhere").c_str(), (root + "/app/data").c_str()), 0);
  EXPECT_EQ(findDataDirectory(dataDirectoryCandidates(executableFolder, "")), executableFolder + "../data/");
}

TEST_F(DataDirectorySearch, FallsBackToTheSourceTreeThenReportsAMissingFolder)
{
  ScriptedUserInteraction script;
  MakeFolder("source-data");
  // The folder is passed without a final "/" and comes back with one. None of the three candidates
  // beside the executable exists here, so the search gets to the fourth.
  EXPECT_EQ(findDataDirectory(dataDirectoryCandidates(executableFolder, root + "/source-data")),
            root + "/source-data/");
  EXPECT_TRUE(script.Messages().empty());

  // With the fourth candidate missing as well, the search returns the empty text and shows its
  // box.
  EXPECT_EQ(findDataDirectory(dataDirectoryCandidates(executableFolder, root + "/no-such-data")), "");
  // The script lives through both searches, so a single message shows that only the second one
  // failed.
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text, "Data Directory not found. Please re-install");
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_EQ(script.Messages()[0].parent, nullptr);
}

// Uses the real executable folder instead of the scratch tree, so it depends on the data folder
// being in place where the test program is built.
TEST(DataDirectory, BuildTreeHasItsDataFolderBesideTheExecutable)
{
  ScriptedUserInteraction script;
  const std::string found = findDataDirectory();
  EXPECT_FALSE(found.empty());
  // Eight is the length of "../data/". Only the ending is compared because the part before it
  // depends on the build location.
  EXPECT_EQ(found.substr(found.size() - 8), "../data/");
  EXPECT_TRUE(script.Messages().empty());
}
} // namespace
