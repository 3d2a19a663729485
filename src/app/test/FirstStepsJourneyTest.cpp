// The first steps in the window, through the doors a user uses: the program
// started as the README says, on a desktop with a window manager, keys and
// pointer sent through the X server as a real keyboard and mouse send them.
// Ctrl+O opens the file picker from the first key press, with the about
// page of a first start still standing over the window; a double-click in a
// view with the Seed Points tab open places a point there, as the help page
// says, which the panel's Save writes to a file read back here.
#include "HeadScanJourney.h"
#include "JourneyImages.h"
#include "JourneyUser.h"
#include "JourneyViews.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <locale>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tevra_journey;
using std::chrono::milliseconds;
using std::chrono::seconds;

class FirstStepsJourney : public HeadScanJourney
{
};

TEST_F(FirstStepsJourney, CtrlOOpensThePickerAtTheFirstKeyPressWithTheAboutPageUp)
{
  ASSERT_TRUE(user.Start({}, false)) << user.Problem();
  ASSERT_TRUE(user.Desktop().WindowNamed("About Tevra")) << "a first start shows the about page";
  // The user's first key press, nothing clicked before.
  user.Input().Key("o", { "Control_L" });
  user.Input().Sync();
  const std::optional<DesktopWindow> picker = user.Desktop().WaitForWindow("Load Images", seconds(30));
  ASSERT_TRUE(picker) << "Ctrl+O opened no picker (" << user.SaveScreen("first-ctrl-o") << ")";
  // The picker answers as it does from the menu.
  ASSERT_TRUE(user.AnswerFilePicker("Load Images", t1)) << user.Problem();
  EXPECT_TRUE(WaitForDrawnViews(user, seconds(60))) << "the image is not drawn (" << user.SaveScreen("ctrl-o-opened")
                                                     << ")";
}

// A seed point file: its count, then one line "x y z diameter" per point.
std::vector<std::vector<double>> ReadSeedFile(const std::string& file, int& count)
{
  std::istringstream text(tevra_testing::ReadTextFile(file));
  text.imbue(std::locale::classic());
  count = -1;
  text >> count;
  std::vector<std::vector<double>> points;
  std::vector<double> point(4);
  while (text >> point[0] >> point[1] >> point[2] >> point[3])
  {
    points.push_back(point);
  }
  return points;
}

TEST_F(FirstStepsJourney, ADoubleClickInAViewPlacesASeedPoint)
{
  ASSERT_TRUE(user.Start({ "-i", t1 })) << user.Problem();
  const std::optional<ViewsOnScreen> views = WaitForDrawnViews(user, seconds(60));
  ASSERT_TRUE(views) << "the image is not drawn (" << user.SaveScreen("seed-opened") << ")";
  const std::optional<DesktopWindow> main = user.MainWindow();
  ASSERT_TRUE(main);
  const ScreenRectangle dock{ main->x, main->y, main->width, views->area.y - main->y };
  ASSERT_TRUE(user.ClickText("Seed Points", dock)) << user.Problem();
  // The tumour kind, by its button in the row of "Point Types:".
  const std::optional<ScreenRectangle> kinds = user.WaitForText("Point Types:", dock, seconds(20));
  ASSERT_TRUE(kinds) << "no point kinds on the screen (" << user.SaveScreen("seed-kinds") << ")";
  const ScreenRectangle kindRow{ kinds->x, kinds->y - 4, dock.width / 2, kinds->height + 8 };
  ASSERT_TRUE(user.ClickText("Tumor Points", kindRow)) << user.Problem();
  // The tumour points' buttons: the left half of the dock, below that row.
  const ScreenRectangle tumourPart{ dock.x, kindRow.y + kindRow.height, dock.width / 2,
                                    dock.y + dock.height - (kindRow.y + kindRow.height) };

  // Double-clicks in the middle view, as a hand makes them: the two presses
  // 40 ms and 150 ms apart, each pair at its own place.
  const ScreenRectangle centre = Middle(views->area);
  const struct
  {
    int dx;
    milliseconds between;
  } doubleClicks[] = { { -40, milliseconds(40) }, { 40, milliseconds(150) } };
  for (const auto& click : doubleClicks)
  {
    user.Input().Click(centre.x + click.dx, centre.y);
    std::this_thread::sleep_for(click.between);
    user.Input().Click(centre.x + click.dx, centre.y);
    user.Input().Sync();
    // Far from the next pair in time too: no triple click.
    std::this_thread::sleep_for(milliseconds(800));
  }

  const std::string file = folder + "/seeds.txt";
  ASSERT_TRUE(user.ClickText("Save", tumourPart)) << user.Problem();
  ASSERT_TRUE(user.AnswerFilePicker("Save Seed Points", file)) << user.Problem();
  int count = -1;
  std::vector<std::vector<double>> points;
  JourneyDesktop::WaitFor(
    [&]
    {
      points = ReadSeedFile(file, count);
      return count >= 0;
    },
    seconds(30));
  ASSERT_EQ(count, 2) << tevra_testing::ReadTextFile(file) << "(" << user.SaveScreen("seed-saved") << ")";
  ASSERT_EQ(points.size(), 2u);
  // Two places 80 pixels apart on the screen: two positions in the scan.
  double apart = 0.0;
  for (int k = 0; k < 3; ++k)
  {
    apart += (points[0][k] - points[1][k]) * (points[0][k] - points[1][k]);
  }
  EXPECT_GT(apart, 1.0) << tevra_testing::ReadTextFile(file);
}
} // namespace
