// The doors of the window's dialog applications, as a user uses them: the
// program started as the README says, each application's menu entry clicked
// with the pointer through the X server, its dialog shown as a window of its
// own, and closed as a user closes a window; the next entry opens its own.
#include "JourneyUser.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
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
} // namespace
