#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tevra_journey
{
// A rectangle of the screen, in pixels from its top-left corner.
struct ScreenRectangle
{
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Pixels read back from the X server (JourneyDesktop::Grab): what a user
// sees, to be measured (brightness, change between two grabs) and searched
// for a text the way a user reads a label.
class JourneyScreenshot
{
public:
  JourneyScreenshot() = default;
  // Red, green, blue bytes per pixel, rows from the top.
  JourneyScreenshot(int width, int height, std::vector<std::uint8_t> rgb);

  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  bool Empty() const { return mWidth == 0 || mHeight == 0; }
  // Red, green, blue of a pixel (each 0 ... 255).
  std::uint8_t At(int x, int y, int channel) const;

  // Mean of (red + green + blue) / 3 over the rectangle (clipped to the
  // screen), scaled to 0 ... 1; 0 for an empty rectangle.
  double MeanBrightness(const ScreenRectangle& area) const;
  // Share (0 ... 1) of the rectangle's pixels that differ from another grab
  // of the same size by more than the tolerance in any channel.
  double ChangedShare(const JourneyScreenshot& other, const ScreenRectangle& area, int tolerance = 8) const;

  // Where the text stands on the screen (the rectangle of its best match
  // inside the area), drawn in the desktop's default user-interface font, as Qt
  // widgets draw labels, buttons, tabs and menu entries; nothing when no
  // place matches well. Dark text on light and light on dark are both found.
  std::optional<ScreenRectangle> FindText(const std::string& text, const ScreenRectangle& area) const;

  // Writes the pixels as a PNG file (for a look at a failed journey).
  bool Save(const std::string& path) const;

private:
  int mWidth = 0;
  int mHeight = 0;
  std::vector<std::uint8_t> mRgb;
};
} // namespace tevra_journey
