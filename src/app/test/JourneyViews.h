#pragma once

#include "JourneyUser.h"

#include <chrono>
#include <optional>

namespace tevra_journey
{
// The three slice views of the main window as the screen shows them.
struct ViewsOnScreen
{
  JourneyScreenshot shot; // the screen when the views were found drawn
  ScreenRectangle area;   // the band of the window the views fill
};

// The band of the window where the views stand: the longest run of rows of
// the window of which at least a quarter of the pixels are the views'
// black background (every channel below 8). The band spans the window's
// width: the views stand side by side below the dock. Nothing when no such
// rows are there (no views shown).
std::optional<ScreenRectangle> FindViewBand(const JourneyScreenshot& shot, const ScreenRectangle& window);

// Waits until the views show an image: the band is there, its mean
// brightness is above 0.01 (black views are 0) and two grabs a quarter of a
// second apart show it alike (the drawing has settled). Nothing when that
// did not happen within the timeout.
std::optional<ViewsOnScreen> WaitForDrawnViews(JourneyUser& user, std::chrono::seconds timeout);

// The centre of a rectangle, as a rectangle of no size.
ScreenRectangle Middle(const ScreenRectangle& area);

// The pixels of the area drawn in the mask's first label colour, also at
// part opacity over the image: red well above green and blue.
int RedPixels(const JourneyScreenshot& shot, const ScreenRectangle& area);
} // namespace tevra_journey
