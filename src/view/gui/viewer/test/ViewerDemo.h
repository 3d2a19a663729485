#pragma once

#include <string>

// Opens an image file the way the main window's loader does (read as a float
// volume, reoriented to RAI, direction reset) and shows it in three slice
// views (axial, coronal, sagittal) side by side, each with its cursor at the
// centre; then writes one PNG of the three views. Needs a running
// QApplication. Throws std::runtime_error when the file cannot be read or the
// screenshot cannot be written. Returns the size of the screenshot.
struct ViewerDemoShot
{
  int width = 0;
  int height = 0;
};
ViewerDemoShot ShowImageFileInThreeViews(const std::string& imagePath, const std::string& screenshotPath,
                                         int preset = 0, int viewSize = 320);
