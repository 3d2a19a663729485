// The journey "draw and keep", through the doors a user uses: the program
// started without an image, a T1 opened through the menu and the file
// picker, the Drawing tab and the free-hand tool chosen by their texts on
// the screen, strokes drawn with the pointer reported as a fast hand moves
// it (positions about 30 pixels apart), one taken back with Undo, the mask
// saved through File > Save > ROI (NIfTI) and the picker, read back with
// ITK's own reader, and shown again from the command line.
#include "JourneyImages.h"
#include "JourneyUser.h"
#include "JourneyViews.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <itkImageRegionConstIteratorWithIndex.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace tevra_journey;
using std::chrono::seconds;
using Voxel = std::array<long, 3>;

// A drag of 100 x 60 pixels through the middle of a view, reported at five
// positions 29 pixels apart (down-right when falling, else up-right).
std::vector<std::array<int, 2>> FastDrag(const ScreenRectangle& centre, bool falling)
{
  std::vector<std::array<int, 2>> path;
  for (int step = 0; step <= 4; ++step)
  {
    const int dx = -50 + 25 * step;
    const int dy = (falling ? 1 : -1) * (-30 + 15 * step);
    path.push_back({ centre.x + dx, centre.y + dy });
  }
  return path;
}

std::vector<Voxel> LabelledVoxels(const JourneyImages::Labels* mask, std::set<int>& values)
{
  std::vector<Voxel> voxels;
  itk::ImageRegionConstIteratorWithIndex<JourneyImages::Labels> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    if (it.Get() != 0)
    {
      voxels.push_back({ it.GetIndex()[0], it.GetIndex()[1], it.GetIndex()[2] });
      values.insert(it.Get());
    }
  }
  return voxels;
}

// How many 8-connected pieces the points of a plane make.
int PiecesInPlane(const std::vector<std::array<long, 2>>& points)
{
  std::set<std::array<long, 2>> left(points.begin(), points.end());
  int pieces = 0;
  while (!left.empty())
  {
    ++pieces;
    std::vector<std::array<long, 2>> front{ *left.begin() };
    left.erase(left.begin());
    while (!front.empty())
    {
      const std::array<long, 2> p = front.back();
      front.pop_back();
      for (long du = -1; du <= 1; ++du)
        for (long dv = -1; dv <= 1; ++dv)
        {
          const auto next = left.find({ p[0] + du, p[1] + dv });
          if (next != left.end())
          {
            front.push_back(*next);
            left.erase(next);
          }
        }
    }
  }
  return pieces;
}

class DrawAndKeepJourney : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(user.Desktop().Started()) << user.Desktop().Failure();
    folder = tevra_testing::MakeScratchDir("journey") + "/subject 2";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    t1 = folder + "/t1 scan.nii.gz";
    JourneyImages::Write(JourneyImages::HeadScan({ 256, 256, 170 }, JourneyImages::T1Contrast, 5), t1);
  }

  JourneyUser user;
  std::string folder;
  std::string t1;
};

TEST_F(DrawAndKeepJourney, AFastStrokeIsAContinuousLineThatUndoTakesBackAndTheSavedMaskKeeps)
{
  ASSERT_TRUE(user.Start()) << user.Problem();
  ASSERT_TRUE(user.ChooseMenu({ "File", "Load", "Image(s)" })) << user.Problem();
  ASSERT_TRUE(user.AnswerFilePicker("Load Images", t1)) << user.Problem();
  const std::optional<ViewsOnScreen> views = WaitForDrawnViews(user, seconds(60));
  ASSERT_TRUE(views) << "the opened image is not drawn (" << user.SaveScreen("draw-opened") << ")";
  const std::optional<DesktopWindow> main = user.MainWindow();
  ASSERT_TRUE(main);
  // The dock with its tabs stands above the views.
  const ScreenRectangle dock{ main->x, main->y, main->width, views->area.y - main->y };
  ASSERT_TRUE(user.ClickText("Drawing", dock)) << user.Problem();
  ASSERT_TRUE(user.ClickText("Free-Hand", dock)) << user.Problem();

  // The middle view: the band's middle third.
  const ScreenRectangle centre = Middle(views->area);
  const ScreenRectangle middleView{ views->area.x + views->area.width / 3, views->area.y, views->area.width / 3,
                                    views->area.height };
  const int redBefore = RedPixels(user.Desktop().Grab(), middleView);

  // A first stroke, taken back with the Undo button.
  user.Input().Drag(FastDrag(centre, true), std::chrono::milliseconds(20));
  ASSERT_TRUE(
    JourneyDesktop::WaitFor([&] { return RedPixels(user.Desktop().Grab(), middleView) > redBefore; }, seconds(30)))
    << "the stroke is not drawn (" << user.SaveScreen("first-stroke") << ")";
  ASSERT_TRUE(user.ClickText("Undo", dock)) << user.Problem();
  EXPECT_TRUE(
    JourneyDesktop::WaitFor([&] { return RedPixels(user.Desktop().Grab(), middleView) == redBefore; }, seconds(30)))
    << "Undo left the stroke (" << user.SaveScreen("undone") << ")";

  // The stroke that is kept.
  user.Input().Drag(FastDrag(centre, false), std::chrono::milliseconds(20));
  ASSERT_TRUE(
    JourneyDesktop::WaitFor([&] { return RedPixels(user.Desktop().Grab(), middleView) > redBefore; }, seconds(30)))
    << "the second stroke is not drawn (" << user.SaveScreen("second-stroke") << ")";

  const std::string maskFile = folder + "/drawn mask.nii.gz";
  ASSERT_TRUE(user.ChooseMenu({ "File", "Save", "ROI (NIfTI)" })) << user.Problem();
  ASSERT_TRUE(user.AnswerFilePicker("Save File", maskFile)) << user.Problem();
  JourneyImages::Labels::Pointer mask;
  JourneyDesktop::WaitFor(
    [&]
    {
      try
      {
        mask = JourneyImages::ReadLabels(maskFile);
        return true;
      }
      catch (const itk::ExceptionObject&)
      {
        return false;
      }
    },
    seconds(30));
  ASSERT_TRUE(mask) << "no readable mask was saved at " << maskFile << "\n" << user.Desktop().ProgramErrors();

  // On the scan's grid, as another viewer overlays it.
  const JourneyImages::Scan::Pointer scan = JourneyImages::ReadScan(t1);
  EXPECT_EQ(mask->GetLargestPossibleRegion().GetSize(), scan->GetLargestPossibleRegion().GetSize());
  for (unsigned int k = 0; k < 3; ++k)
  {
    EXPECT_NEAR(mask->GetSpacing()[k], scan->GetSpacing()[k], 1e-6);
    EXPECT_NEAR(mask->GetOrigin()[k], scan->GetOrigin()[k], 1e-4);
  }
  EXPECT_EQ(mask->GetDirection(), scan->GetDirection());

  std::set<int> values;
  const std::vector<Voxel> labelled = LabelledVoxels(mask, values);
  ASSERT_FALSE(labelled.empty());
  EXPECT_EQ(values, std::set<int>{ 1 }) << "the first label, the one chosen";
  // One slice: the view's axis keeps one index.
  int axis = -1;
  for (int k = 0; k < 3 && axis < 0; ++k)
  {
    if (std::all_of(labelled.begin(), labelled.end(), [&](const Voxel& v) { return v[k] == labelled.front()[k]; }))
    {
      axis = k;
    }
  }
  ASSERT_GE(axis, 0) << "the stroke's voxels are not in one slice";
  std::vector<std::array<long, 2>> plane;
  long lowU = labelled.front()[(axis + 1) % 3], highU = lowU;
  long lowV = labelled.front()[(axis + 2) % 3], highV = lowV;
  for (const Voxel& v : labelled)
  {
    const long u = v[(axis + 1) % 3], w = v[(axis + 2) % 3];
    plane.push_back({ u, w });
    lowU = std::min(lowU, u);
    highU = std::max(highU, u);
    lowV = std::min(lowV, w);
    highV = std::max(highV, w);
  }
  const long length = std::max(highU - lowU, highV - lowV) + 1;
  std::printf("labelled voxels of the fast stroke: %zu, over a line %ld voxels long\n", labelled.size(), length);
  // A 100-pixel stroke over a view of a 256-voxel image crosses tens of voxels.
  EXPECT_GE(length, 20);
  EXPECT_EQ(PiecesInPlane(plane), 1) << "the stroke is dotted";
  // A continuous one-voxel line has one voxel per step along its longer
  // axis; the undone stroke crossing it would add its own.
  EXPECT_EQ(static_cast<long>(labelled.size()), length);

  // Shown again from the command line, at half opacity.
  user.Desktop().StopProgram();
  ASSERT_TRUE(user.Start({ "-i", t1, "-m", maskFile, "-mo", "0.5" })) << user.Problem();
  const std::optional<ViewsOnScreen> again = WaitForDrawnViews(user, seconds(60));
  ASSERT_TRUE(again) << user.SaveScreen("mask-again");
  EXPECT_TRUE(JourneyDesktop::WaitFor([&] { return RedPixels(user.Desktop().Grab(), again->area) > 0; }, seconds(30)))
    << "the saved mask is not shown (" << user.SaveScreen("mask-shown") << ")";
}
} // namespace
