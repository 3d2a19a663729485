// The doors of the window's dialog applications, as a user uses them: the
// program started as the README says, each application's menu entry clicked
// with the pointer through the X server, its dialog shown as a window of its
// own, and closed as a user closes a window; the next entry opens its own.
// The entries of applications of the selected image open their dialogs once
// a head scan is open.
#include "HeadScanJourney.h"
#include "JourneyUser.h"
#include "JourneyViews.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tevra_journey;
using std::chrono::seconds;

TEST(ApplicationMenuJourney, EachApplicationsEntryOpensItsDialogAgainAndAgain)
{
  JourneyUser user;
  ASSERT_TRUE(user.Desktop().Started()) << user.Desktop().Failure();
  ASSERT_TRUE(user.Start()) << user.Problem();
  struct Entry
  {
    std::vector<std::string> menu;
    std::string dialogTitle;
  };
  const Entry entries[] = {
    { { "Preprocessing", "Z-Scoring Normalizer" }, "Z-Scoring Normalizer" },
    { { "Preprocessing", "HistogramMatching" }, "Histogram Matching" },
    { { "Applications", "Perfusion Derivatives" }, "Perfusion Derivatives" },
    { { "Applications", "Perfusion Alignment" }, "Perfusion Alignment" },
    { { "Preprocessing", "DICOM to NIfTI" }, "DICOM to NIfTI" },
    { { "Preprocessing", "Registration" }, "Register" },
    { { "Preprocessing", "Narvo Pipeline" }, "Narvo Pipeline" },
    { { "Applications", "Directionality Estimator" }, "Directionality Estimator" },
    { { "Applications", "Perfusion PCA" }, "PCA Parameter Extractor" },
    { { "Applications", "Diffusion Derivatives" }, "Diffusion Derivatives" },
    { { "Applications", "Population Atlas" }, "Population atlases" },
    { { "Applications", "Glioblastoma EGFRvIII SVM Index" }, "EGFRvIII Status Predictor" },
    // Once more: the dialog of a line is made once and shown again.
    { { "Preprocessing", "Z-Scoring Normalizer" }, "Z-Scoring Normalizer" },
  };
  for (const Entry& entry : entries)
  {
    SCOPED_TRACE(entry.dialogTitle);
    ASSERT_TRUE(user.ChooseMenu(entry.menu)) << user.Problem();
    const std::optional<DesktopWindow> dialog = user.Desktop().WaitForWindow(entry.dialogTitle, seconds(30));
    ASSERT_TRUE(dialog) << "no dialog (" << user.SaveScreen("no-dialog") << ")\n" << user.Desktop().ProgramErrors();
    ASSERT_TRUE(user.CloseWindow(*dialog));
    EXPECT_TRUE(user.Desktop().WaitForWindowGone(entry.dialogTitle, seconds(30))) << user.SaveScreen("dialog-stays");
  }
  EXPECT_TRUE(user.Desktop().ProgramRunning());
}

class ImageApplicationMenuJourney : public HeadScanJourney
{
};

TEST_F(ImageApplicationMenuJourney, TheEntriesOfTheOpenScansApplicationsOpenTheirDialogs)
{
  ASSERT_TRUE(user.Start({ "-i", t1 })) << user.Problem();
  ASSERT_TRUE(WaitForDrawnViews(user, seconds(60))) << "the scan is not drawn (" << user.SaveScreen("no-scan") << ")";
  const auto opensItsDialog = [&](const std::vector<std::string>& menu, const std::string& title)
  {
    SCOPED_TRACE(title);
    ASSERT_TRUE(user.ChooseMenu(menu)) << user.Problem();
    const std::optional<DesktopWindow> dialog = user.Desktop().WaitForWindow(title, seconds(30));
    ASSERT_TRUE(dialog) << "no dialog (" << user.SaveScreen("no-dialog") << ")\n" << user.Desktop().ProgramErrors();
    ASSERT_TRUE(user.CloseWindow(*dialog));
    EXPECT_TRUE(user.Desktop().WaitForWindowGone(title, seconds(30))) << user.SaveScreen("dialog-stays");
  };
  opensItsDialog({ "Preprocessing", "BiasCorrection" }, "Bias Correction");

  // WhiteStripe takes T1 and T2 scans: with the scan's modality not yet
  // chosen it says so in place of its dialog; once T1 is chosen in the
  // images table, its dialog opens.
  ASSERT_TRUE(user.ChooseMenu({ "Applications", "WhiteStripe Normalization" })) << user.Problem();
  const std::optional<DesktopWindow> refusal = user.Desktop().WaitForWindow("Error", seconds(30));
  ASSERT_TRUE(refusal) << "no refusal (" << user.SaveScreen("no-refusal") << ")";
  EXPECT_FALSE(user.Desktop().WaitForWindow("WhiteStripe Normalization", seconds(2)));
  ASSERT_TRUE(user.CloseWindow(*refusal));
  ASSERT_TRUE(user.Desktop().WaitForWindowGone("Error", seconds(30)));
  const std::optional<DesktopWindow> main = user.MainWindow();
  ASSERT_TRUE(main);
  const ScreenRectangle dock{ main->x, main->y + 60, main->width, main->height / 2 };
  ASSERT_TRUE(user.ClickText("DEF", dock)) << user.Problem() << " (" << user.SaveScreen("no-modality") << ")";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  user.Input().Key("Down");
  user.Input().Key("Return");
  ASSERT_TRUE(user.WaitForText("T1", dock, seconds(20))) << user.SaveScreen("modality-not-t1");
  opensItsDialog({ "Applications", "WhiteStripe Normalization" }, "WhiteStripe Normalization");
  EXPECT_TRUE(user.Desktop().ProgramRunning());
}
// The deep-learning segmentation's entries in three menus open its one
// dialog once four scans are open.
TEST_F(ImageApplicationMenuJourney, TheDeepLearningEntriesOfThreeMenusOpenTheirDialog)
{
  std::string scans = t1;
  for (const char* name : { "/t1ce scan.nii.gz", "/t2 scan.nii.gz", "/flair scan.nii.gz" })
  {
    const std::string file = folder + name;
    JourneyImages::Write(JourneyImages::HeadScan({ 256, 256, 170 }, JourneyImages::FlairContrast, 11), file);
    scans += "," + file;
  }
  ASSERT_TRUE(user.Start({ "-i", scans })) << user.Problem();
  ASSERT_TRUE(WaitForDrawnViews(user, seconds(60))) << "the scans are not drawn (" << user.SaveScreen("no-scan") << ")";
  const std::vector<std::string> entries[] = {
    { "Applications", "Brain Tumor Segmentation (DeepLearning)" },
    { "Preprocessing", "Skull Stripping (DeepLearning)" },
    { "Deep Learning", "Skull Stripping" },
    { "Deep Learning", "Brain Tumor Segmentation" },
  };
  for (const std::vector<std::string>& entry : entries)
  {
    SCOPED_TRACE(entry.front() + " > " + entry.back());
    ASSERT_TRUE(user.ChooseMenu(entry)) << user.Problem();
    const std::optional<DesktopWindow> dialog =
      user.Desktop().WaitForWindow("DeepLearning-based Segmentation", seconds(30));
    ASSERT_TRUE(dialog) << "no dialog (" << user.SaveScreen("no-dialog") << ")\n" << user.Desktop().ProgramErrors();
    EXPECT_FALSE(user.Desktop().WaitForWindow("Error", seconds(1)));
    ASSERT_TRUE(user.CloseWindow(*dialog));
    EXPECT_TRUE(user.Desktop().WaitForWindowGone("DeepLearning-based Segmentation", seconds(30)))
      << user.SaveScreen("dialog-stays");
  }
  EXPECT_TRUE(user.Desktop().ProgramRunning());
}

// The table's lines that ask on their entry, and the deep-learning entries,
// check the open scans first: with one scan of no chosen modality, the
// prognostic model and the deep-learning skull stripping each say in an
// "Error" box what they need, and no dialog of theirs opens.
TEST_F(ImageApplicationMenuJourney, EntriesThatNeedOtherScansSayWhatTheyNeed)
{
  ASSERT_TRUE(user.Start({ "-i", t1 })) << user.Problem();
  ASSERT_TRUE(WaitForDrawnViews(user, seconds(60))) << "the scan is not drawn (" << user.SaveScreen("no-scan") << ")";
  const struct
  {
    std::vector<std::string> menu;
    std::vector<const char*> words;
    const char* dialogTitle;
  } entries[] = {
    { { "Applications", "Prognostic Modeling" }, { "PET", "SBRT" }, "SBRT Analysis" },
    { { "Deep Learning", "Skull Stripping" }, { "T1CE", "FLAIR" }, "DeepLearning-based Segmentation" },
  };
  for (const auto& entry : entries)
  {
    SCOPED_TRACE(entry.menu.back());
    ASSERT_TRUE(user.ChooseMenu(entry.menu)) << user.Problem();
    const std::optional<DesktopWindow> error = user.Desktop().WaitForWindow("Error", seconds(30));
    ASSERT_TRUE(error) << "no refusal (" << user.SaveScreen("no-refusal") << ")";
    for (const char* word : entry.words)
    {
      EXPECT_TRUE(user.WaitForText(word, AreaOf(*error), seconds(10)))
        << "no '" << word << "' in the box (" << user.SaveScreen("refusal-text") << ")";
    }
    EXPECT_FALSE(user.Desktop().WaitForWindow(entry.dialogTitle, seconds(2)));
    ASSERT_TRUE(user.CloseWindow(*error));
    ASSERT_TRUE(user.Desktop().WaitForWindowGone("Error", seconds(30)));
  }
  EXPECT_TRUE(user.Desktop().ProgramRunning());
}
} // namespace
