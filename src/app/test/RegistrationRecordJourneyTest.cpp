// The journey "register a scan again", through the doors a user uses: the
// program started as the README starts it, Preprocessing > Registration
// chosen in the menus, the fixed image typed into its field and the moving
// image chosen in the real file picker. Beside the moving image lies the
// record of an earlier run whose metric is a word no run writes ("CC", from
// an edited or foreign record): the dialog says so in its "Error" box with
// the record's file and the word, and takes none of the record's settings,
// where it once asked to re-use the record and took half of it.
#include "HeadScanJourney.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

namespace
{
using namespace tevra_journey;
using std::chrono::seconds;

class RegistrationRecordJourney : public HeadScanJourney
{
};

TEST_F(RegistrationRecordJourney, ARecordWhoseMetricNamesNoneIsSaidWithItsFile)
{
  // The moving scan is a copy of the head; the record and the matrix are
  // named as a run of this pair names them.
  const std::string moving = folder + "/moving.nii.gz";
  {
    std::ifstream from(t1, std::ios::binary);
    std::ofstream to(moving, std::ios::binary);
    to << from.rdbuf();
  }
  const std::string record = folder + "/moving_reg_to_t1 scan.txt";
  std::ofstream(record) << t1 << ",CC,3x3x3,Affine,50x20x5,1700000000\n";
  std::ofstream(folder + "/moving_reg_to_t1 scan.mat") << "matrix\n";

  ASSERT_TRUE(user.Start()) << user.Problem();
  ASSERT_TRUE(user.ChooseMenu({ "Preprocessing", "Registration" })) << user.Problem();
  const std::optional<DesktopWindow> dialog = user.Desktop().WaitForWindow("Register", seconds(30));
  ASSERT_TRUE(dialog) << "no dialog (" << user.SaveScreen("no-dialog") << ")";
  // The fixed image's field lies right of its label; the moving image's
  // picker button at the right end of the first moving row.
  const std::optional<ScreenRectangle> fixedLabel = user.WaitForText("Fixed Image:", AreaOf(*dialog), seconds(30));
  ASSERT_TRUE(fixedLabel) << user.SaveScreen("no-fixed-label");
  user.Input().Click(fixedLabel->x + fixedLabel->width + 120, fixedLabel->y + fixedLabel->height / 2);
  user.Input().Type(t1);
  const std::optional<ScreenRectangle> movingLabel = user.WaitForText("Moving Image 1:", AreaOf(*dialog), seconds(10));
  ASSERT_TRUE(movingLabel) << user.SaveScreen("no-moving-label");
  user.Input().Click(dialog->x + dialog->width - 30, movingLabel->y + movingLabel->height / 2);
  ASSERT_TRUE(user.AnswerFilePicker("Select File", moving)) << user.Problem();

  const std::optional<DesktopWindow> error = user.Desktop().WaitForWindow("Error", seconds(30));
  ASSERT_TRUE(error) << "no \"Error\" box (" << user.SaveScreen("no-error-box") << ")";
  // Word by word: where the box's sentence wraps depends on the path.
  for (const char* word : { "record", "metric", "'CC',", "moving_reg_to_t1" })
  {
    EXPECT_TRUE(user.WaitForText(word, AreaOf(*error), seconds(10)))
      << "no '" << word << "' in the box (" << user.SaveScreen("error-words") << ")";
  }
  EXPECT_FALSE(user.Desktop().WaitForWindow("Warning!!", seconds(2))) << "the record was offered for re-use";
  ASSERT_TRUE(user.CloseWindow(*error));
  EXPECT_TRUE(user.Desktop().WaitForWindowGone("Error", seconds(10)));
  // None of the record's settings were taken: the iterations field keeps
  // the dialog's own, not the record's 50x20x5.
  EXPECT_TRUE(user.WaitForText("100x50x5", AreaOf(*dialog), seconds(10))) << user.SaveScreen("iterations");
  EXPECT_FALSE(user.WaitForText("50x20x5", AreaOf(*dialog), seconds(1))) << user.SaveScreen("record-iterations");
  EXPECT_TRUE(user.Desktop().ProgramRunning());
}
} // namespace
