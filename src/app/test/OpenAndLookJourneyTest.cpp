// The journey "open and look", through the doors a user uses: the program
// started as the README's first command (no image given) on a desktop with
// a window manager, images opened through File > Load > Image(s) and the
// file picker (the path typed), or dropped on the window from outside, the
// first image and a later one. The views are judged by the screen's pixels:
// they must show an image as the same file given with -i shows it.
#include "JourneyImages.h"
#include "JourneyUser.h"
#include "JourneyViews.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace
{
using namespace tevra_journey;
using std::chrono::seconds;

class OpenAndLookJourney : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(user.Desktop().Started()) << user.Desktop().Failure();
    // A user's folder, with a space in its name and in a file's.
    folder = tevra_testing::MakeScratchDir("journey") + "/subject 1 scans";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    t1 = folder + "/t1 scan.nii.gz";
    flair = folder + "/flair.nii.gz";
    JourneyImages::Write(JourneyImages::HeadScan(kSize, JourneyImages::T1Contrast, 7), t1);
    JourneyImages::Write(JourneyImages::HeadScan(kSize, JourneyImages::FlairContrast, 11), flair);
  }

  // A real T1's size.
  static constexpr std::array<unsigned int, 3> kSize{ 256, 256, 170 };
  JourneyUser user;
  std::string folder;
  std::string t1;
  std::string flair;
};

TEST_F(OpenAndLookJourney, TheMenuAndTheFilePickerShowTheFirstImageAsTheCommandLineDoesAndADropAddsTheNext)
{
  // The same file given on the command line: how its views look.
  ASSERT_TRUE(user.Start({ "-i", t1 })) << user.Problem();
  const std::optional<ViewsOnScreen> reference = WaitForDrawnViews(user, seconds(60));
  ASSERT_TRUE(reference) << "the views of an image given with -i are not drawn (" << user.SaveScreen("reference")
                         << ")";
  user.Desktop().StopProgram();

  ASSERT_TRUE(user.Start()) << user.Problem();
  ASSERT_TRUE(user.ChooseMenu({ "File", "Load", "Image(s)" })) << user.Problem();
  ASSERT_TRUE(user.AnswerFilePicker("Load Images", t1)) << user.Problem();
  std::optional<ViewsOnScreen> opened = WaitForDrawnViews(user, seconds(60));
  const double referenceBrightness = reference->shot.MeanBrightness(reference->area);
  if (!opened)
  {
    const JourneyScreenshot now = user.Desktop().Grab();
    ADD_FAILURE() << "the views of the image opened through the menu are not drawn: view brightness "
                  << now.MeanBrightness(reference->area) << " against " << referenceBrightness << " with -i ("
                  << user.SaveScreen("menu-opened") << ")";
    return;
  }
  std::printf("view brightness: %.4f opened through the menu, %.4f given with -i\n",
              opened->shot.MeanBrightness(opened->area), referenceBrightness);
  const bool alike = JourneyDesktop::WaitFor(
    [&] { return user.Desktop().Grab().ChangedShare(reference->shot, reference->area) < 0.02; }, seconds(30));
  EXPECT_TRUE(alike) << "the views differ from those of the same image given with -i ("
                     << user.SaveScreen("menu-vs-reference") << ")";
  // The views' place once the window has settled (a loaded machine may draw
  // them before the window's last layout pass).
  opened = WaitForDrawnViews(user, seconds(60));
  ASSERT_TRUE(opened) << "the views of the image opened through the menu are no longer drawn ("
                      << user.SaveScreen("menu-settled") << ")";
  EXPECT_EQ(opened->area.y, reference->area.y);
  EXPECT_EQ(opened->area.height, reference->area.height);

  // A second image dropped on the views from outside: the question of its
  // kind answered "Image" (the default button), then it is the one shown.
  const ScreenRectangle middle = Middle(opened->area);
  ASSERT_TRUE(user.DropFiles({ flair }, middle.x, middle.y)) << user.Problem();
  const std::optional<DesktopWindow> question = user.Desktop().WaitForWindow("Image Type", seconds(30));
  ASSERT_TRUE(question) << "no question of the dropped file's kind (" << user.SaveScreen("drop-question") << ")";
  user.Input().Key("Return");
  const bool changed = JourneyDesktop::WaitFor(
    [&] { return user.Desktop().Grab().ChangedShare(opened->shot, opened->area) > 0.1; }, seconds(60));
  EXPECT_TRUE(changed) << "the dropped image is not shown (" << user.SaveScreen("dropped-second") << ")";
  const JourneyScreenshot second = user.Desktop().Grab();
  EXPECT_GT(second.MeanBrightness(opened->area), 0.25 * referenceBrightness);
}

TEST_F(OpenAndLookJourney, AFileDroppedOnTheEmptyWindowIsShownAndTheMenuOpensTheNext)
{
  ASSERT_TRUE(user.Start()) << user.Problem();
  const std::optional<DesktopWindow> main = user.MainWindow();
  ASSERT_TRUE(main);
  // Dropped where the views will be: the middle of the window.
  ASSERT_TRUE(user.DropFiles({ t1 }, main->x + main->width / 2, main->y + main->height * 2 / 3)) << user.Problem();
  const std::optional<ViewsOnScreen> dropped = WaitForDrawnViews(user, seconds(60));
  ASSERT_TRUE(dropped) << "the views of the image dropped on the empty window are not drawn ("
                       << user.SaveScreen("drop-first") << ")";
  std::printf("view brightness: %.4f dropped on the empty window\n", dropped->shot.MeanBrightness(dropped->area));

  ASSERT_TRUE(user.ChooseMenu({ "File", "Load", "Image(s)" })) << user.Problem();
  ASSERT_TRUE(user.AnswerFilePicker("Load Images", flair)) << user.Problem();
  const bool changed = JourneyDesktop::WaitFor(
    [&] { return user.Desktop().Grab().ChangedShare(dropped->shot, dropped->area) > 0.1; }, seconds(60));
  EXPECT_TRUE(changed) << "the image opened second through the menu is not shown (" << user.SaveScreen("menu-second")
                       << ")";
}

// A file dropped from a listing that is out of date (the file was moved away
// since): the Error box names the file in one sentence, and the window stays
// empty and usable; the menu then opens a file that is there.
TEST_F(OpenAndLookJourney, AFileThatIsGoneIsNamedInTheErrorBoxAndTheMenuStillOpensTheNext)
{
  ASSERT_TRUE(user.Start()) << user.Problem();
  const std::optional<DesktopWindow> main = user.MainWindow();
  ASSERT_TRUE(main);
  const std::string gone = folder + "/moved.nii.gz";
  ASSERT_TRUE(user.DropFiles({ gone }, main->x + main->width / 2, main->y + main->height * 2 / 3)) << user.Problem();
  const std::optional<DesktopWindow> error = user.Desktop().WaitForWindow("Error", seconds(60));
  ASSERT_TRUE(error) << "no Error box for the file that is gone (" << user.SaveScreen("gone-no-box") << ")";
  // Word by word: where the sentence wraps depends on the length of the
  // file's path, so a phrase may lie on two lines of the box.
  for (const char* word : { "exist", "cannot", "read" })
  {
    EXPECT_TRUE(user.WaitForText(word, AreaOf(*error), seconds(30)))
      << "the box does not say the file is gone: no '" << word << "' (" << user.SaveScreen("gone-box") << ")";
  }
  EXPECT_TRUE(user.WaitForText("moved.nii.gz", AreaOf(*error), seconds(5)))
    << "the box does not name the file (" << user.SaveScreen("gone-box-name") << ")";
  EXPECT_FALSE(user.Desktop().Grab().FindText("Supplied", AreaOf(*error)))
    << "the check's own text reached the user (" << user.SaveScreen("gone-box-text") << ")";
  ASSERT_TRUE(user.ClickText("OK", AreaOf(*error))) << user.Problem();

  ASSERT_TRUE(user.ChooseMenu({ "File", "Load", "Image(s)" })) << user.Problem();
  ASSERT_TRUE(user.AnswerFilePicker("Load Images", flair)) << user.Problem();
  EXPECT_TRUE(WaitForDrawnViews(user, seconds(60))) << "the image opened after the refusal is not drawn ("
                                                    << user.SaveScreen("after-gone") << ")";
}

// A damaged file named on the command line (a download cut short): the
// window comes up, the Error box names the file and says it is damaged,
// nothing is shown, and the menu then opens a file that is whole.
TEST_F(OpenAndLookJourney, ADamagedFileGivenWithDashIIsRefusedInTheErrorBoxAndTheMenuStillOpensTheNext)
{
  const std::string cut = folder + "/cut short.nii.gz";
  {
    const std::string whole = tevra_testing::ReadTextFile(t1);
    tevra_testing::WriteTextFile(cut, whole.substr(0, whole.size() / 2));
  }
  // Started as Start starts it, but not waiting for the about page: while
  // the box is up, a first start's about page has not come yet.
  user.Desktop().StartProgram({ "-i", cut });
  const std::optional<DesktopWindow> error = user.Desktop().WaitForWindow("Error", seconds(180));
  ASSERT_TRUE(error) << "no Error box for the damaged file (" << user.SaveScreen("cut-no-box")
                     << "); the program wrote:\n"
                     << user.Desktop().ProgramErrors();
  EXPECT_TRUE(user.MainWindow()) << "the window is not up behind the box (" << user.SaveScreen("cut-no-window") << ")";
  for (const char* word : { "damaged", "short.nii.gz" })
  {
    EXPECT_TRUE(user.WaitForText(word, AreaOf(*error), seconds(30)))
      << "the box does not say which file is damaged: no '" << word << "' (" << user.SaveScreen("cut-box") << ")";
  }
  ASSERT_TRUE(user.ClickText("OK", AreaOf(*error))) << user.Problem();
  if (const std::optional<DesktopWindow> about = user.Desktop().WaitForWindow("About Tevra", seconds(30)))
  {
    ASSERT_TRUE(user.CloseWindow(*about) && user.Desktop().WaitForWindowGone("About Tevra", seconds(30)))
      << "the about page did not close (" << user.SaveScreen("cut-about") << ")";
  }
  EXPECT_FALSE(WaitForDrawnViews(user, seconds(3)))
    << "a view is drawn for the damaged file (" << user.SaveScreen("cut-drawn") << ")";

  ASSERT_TRUE(user.ChooseMenu({ "File", "Load", "Image(s)" })) << user.Problem();
  ASSERT_TRUE(user.AnswerFilePicker("Load Images", flair)) << user.Problem();
  EXPECT_TRUE(WaitForDrawnViews(user, seconds(60)))
    << "the image opened after the refusal is not drawn (" << user.SaveScreen("after-cut") << ")";
}
} // namespace
