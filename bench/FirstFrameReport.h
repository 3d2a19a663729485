#pragma once

// The end of a start-to-first-frame run, shared by the probe loaded into the
// program and the minimal viewer it is compared with, so that both sides
// report alike. Called right after the frame swap that puts the image on the
// screen: the X server is waited for until it has drawn everything sent to
// it, the monotonic clock is read, and then (outside the time) the window's
// rectangle that shows the image is grabbed from the server and the distinct
// pixel values in it are counted, so the benchmark can tell a frame that
// shows a scan (hundreds of grey levels) from an empty or black view (a few).
// The report is "first-frame N shown K" (N the clock in nanoseconds, K the
// distinct values, at most 4096 counted) on the file descriptor named by
// FIRST_FRAME_PROBE_FD (the standard output without it); then the process
// ends at once.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <unordered_set>

#include <unistd.h>

namespace tevra_bench
{
inline long long MonotonicNanosecondsNow()
{
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The distinct pixel values of a rectangle of a drawable as the X server
// holds it (0 when it cannot be grabbed).
inline int DistinctPixelValues(Display* display, Drawable drawable, int x, int y, int width, int height)
{
  if (display == nullptr || width <= 0 || height <= 0)
  {
    return 0;
  }
  XImage* image = XGetImage(display, drawable, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr)
  {
    return 0;
  }
  std::unordered_set<unsigned long> values;
  for (int row = 0; row < height && values.size() < 4096; ++row)
  {
    for (int column = 0; column < width; ++column)
    {
      values.insert(XGetPixel(image, column, row));
    }
  }
  XDestroyImage(image);
  return static_cast<int>(values.size());
}

inline void ReportShownFrameAndEnd(Display* display, Drawable drawable, int x, int y, int width, int height)
{
  if (display != nullptr)
  {
    XSync(display, False);
  }
  const long long nanoseconds = MonotonicNanosecondsNow();
  const int shown = DistinctPixelValues(display, drawable, x, y, width, height);
  const char* descriptor = std::getenv("FIRST_FRAME_PROBE_FD");
  const std::string line = "first-frame " + std::to_string(nanoseconds) + " shown " + std::to_string(shown) + "\n";
  const int fd = descriptor != nullptr ? std::atoi(descriptor) : 1;
  if (::write(fd, line.data(), line.size()) < 0)
  {
    ::_exit(2);
  }
  ::_exit(0);
}
} // namespace tevra_bench
