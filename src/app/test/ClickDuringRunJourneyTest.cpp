// The journey "click while it works", through the doors a user uses: a T1
// opened through File > Load > Image(s), SUSAN denoising started from the
// Preprocessing menu with its output chosen in the file picker, and while
// it works a click on the Images panel's "Close All" and one on the menu bar
// (to start something else), with the real pointer. The run must go on
// with what it read: its output whole (read back with ITK's own reader, on
// the scan's grid, the head's tissues where they were), the scan still
// open beside it, and the end of the run said in the status bar.
#include "HeadScanJourney.h"
#include "JourneyImages.h"
#include "JourneyUser.h"
#include "JourneyViews.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <itkImageRegionConstIterator.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace
{
using namespace tevra_journey;
using std::chrono::milliseconds;
using std::chrono::seconds;

bool FileExists(const std::string& path)
{
  return std::ifstream(path).good();
}

// The mean of the voxels whose value in the scan is above the threshold
// (the head), in the scan and in another image on its grid.
std::pair<double, double> HeadMeans(const JourneyImages::Scan* scan, const JourneyImages::Scan* other, double above)
{
  itk::ImageRegionConstIterator<JourneyImages::Scan> a(scan, scan->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<JourneyImages::Scan> b(other, other->GetLargestPossibleRegion());
  double sumA = 0, sumB = 0;
  long count = 0;
  for (; !a.IsAtEnd(); ++a, ++b)
  {
    if (a.Get() > above)
    {
      sumA += a.Get();
      sumB += b.Get();
      ++count;
    }
  }
  return { count ? sumA / count : 0.0, count ? sumB / count : 0.0 };
}

class ClickDuringRunJourney : public HeadScanJourney
{
};

TEST_F(ClickDuringRunJourney, CloseAllAndAMenuClickedDuringDenoisingLeaveTheRunItsImage)
{
  ASSERT_TRUE(user.Start()) << user.Problem();
  ASSERT_TRUE(user.ChooseMenu({ "File", "Load", "Image(s)" })) << user.Problem();
  ASSERT_TRUE(user.AnswerFilePicker("Load Images", t1)) << user.Problem();
  const std::optional<ViewsOnScreen> views = WaitForDrawnViews(user, seconds(60));
  ASSERT_TRUE(views) << "the opened image is not drawn (" << user.SaveScreen("click-opened") << ")";
  const std::optional<DesktopWindow> main = user.MainWindow();
  ASSERT_TRUE(main);
  const ScreenRectangle dock{ main->x, main->y, main->width, views->area.y - main->y };
  const ScreenRectangle menuBar{ main->x, main->y, main->width, 60 };
  // Where the user will click, read before the run as a user's eye has it.
  const std::optional<ScreenRectangle> closeAll = user.WaitForText("Close All", dock, seconds(20));
  ASSERT_TRUE(closeAll) << user.SaveScreen("no-close-all");
  const std::optional<ScreenRectangle> fileMenu = user.WaitForText("File", menuBar, seconds(20));
  ASSERT_TRUE(fileMenu) << user.SaveScreen("no-file-menu");

  const std::string output = folder + "/denoised.nii.gz";
  ASSERT_TRUE(user.ChooseMenu({ "Preprocessing", "Denoise-SUSAN" })) << user.Problem();
  ASSERT_TRUE(user.AnswerFilePicker("Save File", output)) << user.Problem();
  // A second into the run, as a user who changes their mind.
  std::this_thread::sleep_for(seconds(1));
  ASSERT_FALSE(FileExists(output)) << "the run ended before the clicks: they test nothing";
  user.Input().Click(closeAll->x + closeAll->width / 2, closeAll->y + closeAll->height / 2);
  std::this_thread::sleep_for(milliseconds(400));
  const std::vector<DesktopWindow> popupsBefore = user.Desktop().Popups();
  user.Input().Click(fileMenu->x + fileMenu->width / 2, fileMenu->y + fileMenu->height / 2);
  const bool menuOpened =
    JourneyDesktop::WaitFor([&] { return user.Desktop().Popups().size() > popupsBefore.size(); }, milliseconds(1500));
  const bool stillWorking = !FileExists(output);
  if (menuOpened)
  {
    user.Input().Key("Escape");
  }
  EXPECT_TRUE(stillWorking) << "the run ended before the menu was clicked";
  EXPECT_FALSE(menuOpened) << "a menu opened while the run worked (" << user.SaveScreen("menu-during-run") << ")";

  // The run's end is said where the user looks.
  const ScreenRectangle statusBar{ main->x, main->y + main->height - 40, main->width, 40 };
  EXPECT_TRUE(user.WaitForText("Susan noise removal finished", statusBar, seconds(180)))
    << "no word of the run's end (" << user.SaveScreen("run-end") << ")\n"
    << user.Desktop().ProgramErrors();

  JourneyImages::Scan::Pointer denoised;
  JourneyDesktop::WaitFor(
    [&]
    {
      try
      {
        denoised = JourneyImages::ReadScan(output);
        return true;
      }
      catch (const itk::ExceptionObject&)
      {
        return false;
      }
    },
    seconds(30));
  ASSERT_TRUE(denoised) << "no readable output at " << output << "\n" << user.Desktop().ProgramErrors();
  const JourneyImages::Scan::Pointer scan = JourneyImages::ReadScan(t1);
  ASSERT_EQ(denoised->GetLargestPossibleRegion().GetSize(), scan->GetLargestPossibleRegion().GetSize());
  for (unsigned int k = 0; k < 3; ++k)
  {
    EXPECT_NEAR(denoised->GetSpacing()[k], scan->GetSpacing()[k], 1e-6);
    EXPECT_NEAR(denoised->GetOrigin()[k], scan->GetOrigin()[k], 1e-4);
  }
  // Smoothing keeps the head's mean (the noise averages out); an image read
  // from a closed manager, or half written, does not.
  const auto [scanMean, denoisedMean] = HeadMeans(scan, denoised, 100.0);
  std::printf("mean over the head: scan %.1f, denoised %.1f\n", scanMean, denoisedMean);
  EXPECT_GT(scanMean, 300.0);
  EXPECT_NEAR(denoisedMean, scanMean, 0.1 * scanMean);

  // The scan is still open, the result loaded beside it.
  EXPECT_TRUE(user.WaitForText("t1 scan", dock, seconds(30)))
    << "the scan was closed during the run (" << user.SaveScreen("scan-closed") << ")";
  EXPECT_TRUE(user.WaitForText("denoised", dock, seconds(30))) << user.SaveScreen("no-result-row");
}
} // namespace
