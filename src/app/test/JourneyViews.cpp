/*
 * Finds the views in a screen grab by their black background and waits until a settled image
 * stands in them. WaitForDrawnViews looks up the main window, has FindViewBand search a fresh grab
 * and returns the later of two matching grabs with the band. Rectangles are in screen pixels
 * throughout, so the band, a point from Middle and the area for RedPixels fit the same grab.
 */
#include "JourneyViews.h"

#include <algorithm>
#include <thread>

namespace tevra_journey
{
std::optional<ScreenRectangle> FindViewBand(const JourneyScreenshot& shot, const ScreenRectangle& window)
{
  if (shot.Empty())
  {
    return std::nullopt;
  }
  // A window partly off the screen is clipped: x = -20 and width 500 give columns 0 to 479.
  const int left = std::max(0, window.x);
  const int right = std::min(shot.Width(), window.x + window.width);
  const int top = std::max(0, window.y);
  const int bottom = std::min(shot.Height(), window.y + window.height);
  int bestStart = -1, bestLength = 0, runStart = -1;
  // One step past the last row, where no pixel is read, closes a run that reaches the bottom edge.
  for (int y = top; y <= bottom; ++y)
  {
    bool dark = false;
    if (y < bottom && right > left)
    {
      int black = 0;
      for (int x = left; x < right; ++x)
      {
        black += shot.At(x, y, 0) < 8 && shot.At(x, y, 1) < 8 && shot.At(x, y, 2) < 8 ? 1 : 0;
      }
      dark = 4 * black >= right - left;
    }
    if (dark && runStart < 0)
    {
      runStart = y;
    }
    if (!dark && runStart >= 0)
    {
      // Of equally long runs the upper one stays.
      if (y - runStart > bestLength)
      {
        bestStart = runStart;
        bestLength = y - runStart;
      }
      runStart = -1;
    }
  }
  // Views are hundreds of rows high; a few dark rows are something else.
  if (bestLength < 100)
  {
    return std::nullopt;
  }
  return ScreenRectangle{ left, bestStart, right - left, bestLength };
}

std::optional<ViewsOnScreen> WaitForDrawnViews(JourneyUser& user, std::chrono::seconds timeout)
{
  std::optional<ViewsOnScreen> found;
  JourneyDesktop::WaitFor(
    [&]
    {
      const std::optional<DesktopWindow> main = user.MainWindow();
      if (!main)
      {
        return false;
      }
      JourneyScreenshot first = user.Desktop().Grab();
      const std::optional<ScreenRectangle> band = FindViewBand(first, AreaOf(*main));
      if (!band || first.MeanBrightness(*band) <= 0.01)
      {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      JourneyScreenshot second = user.Desktop().Grab();
      if (second.ChangedShare(first, *band, 0) > 0.0)
      {
        return false;
      }
      // Set only on success, so a timeout leaves it empty.
      found = ViewsOnScreen{ std::move(second), *band };
      return true;
    },
    timeout);
  return found;
}

ScreenRectangle Middle(const ScreenRectangle& area)
{
  return { area.x + area.width / 2, area.y + area.height / 2, 0, 0 };
}

int RedPixels(const JourneyScreenshot& shot, const ScreenRectangle& area)
{
  int red = 0;
  for (int y = std::max(0, area.y); y < std::min(shot.Height(), area.y + area.height); ++y)
  {
    for (int x = std::max(0, area.x); x < std::min(shot.Width(), area.x + area.width); ++x)
    {
      const int r = shot.At(x, y, 0), g = shot.At(x, y, 1), b = shot.At(x, y, 2);
      // With green and blue at 100, red 161 counts and 160 does not.
      red += r > 100 && r > g + 60 && r > b + 60 ? 1 : 0;
    }
  }
  return red;
}
} // namespace tevra_journey
