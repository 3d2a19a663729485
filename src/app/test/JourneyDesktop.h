#pragma once

#include "JourneyScreenshot.h"

#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tevra_journey
{
// A window of the desktop, with its place on the screen (root coordinates of
// its inside, without the window manager's frame).
struct DesktopWindow
{
  xcb_window_t id = 0;
  std::string name;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The desktop a user's journey runs on: an X server of its own (Xvfb,
// 1920 x 1080, 24 bits) with a window manager (openbox), and the built
// program started on it the way the README starts it (no image given,
// without the test's own answering of boxes and pickers: the real dialogs
// come up). The test sees the desktop only as a user does: the windows on
// it, the pixels of the screen, and the pointer and keys (JourneyInput) and
// drops (JourneyDrop) it sends. Everything started here ends with the
// object, and with the test process should it die first.
class JourneyDesktop
{
public:
  JourneyDesktop();
  ~JourneyDesktop();
  JourneyDesktop(const JourneyDesktop&) = delete;
  JourneyDesktop& operator=(const JourneyDesktop&) = delete;

  // Whether the server and the window manager came up; else Failure says why.
  bool Started() const { return mFailure.empty(); }
  const std::string& Failure() const { return mFailure; }
  const std::string& Display() const { return mDisplay; }
  xcb_connection_t* Connection() const { return mConnection; }
  xcb_window_t Root() const { return mRoot; }

  // Starts the built program (build/bin/Tevra) with the arguments, on this
  // desktop, from a shell's environment: the test's variables that answer
  // boxes or pick the renderer are not passed on. One program at a time.
  void StartProgram(const std::vector<std::string>& arguments = {});
  bool ProgramRunning();
  // Ends the program (SIGTERM, then SIGKILL after 10 s) and returns its exit
  // status (128 + signal when killed); -1 when none was running.
  int StopProgram();
  // What the program wrote to its error stream so far.
  std::string ProgramErrors() const;

  // The viewable windows the window manager manages, top-most last.
  std::vector<DesktopWindow> Windows();
  // The first of them whose name starts with the prefix.
  std::optional<DesktopWindow> WindowNamed(const std::string& prefix);
  // Viewable windows outside the window manager's care: menus, completions,
  // tool tips.
  std::vector<DesktopWindow> Popups();

  // Waits for a named window, up to the timeout.
  std::optional<DesktopWindow> WaitForWindow(const std::string& prefix, std::chrono::seconds timeout);
  // Waits until no window of that name is left; true when none is.
  bool WaitForWindowGone(const std::string& prefix, std::chrono::seconds timeout);

  // The whole screen as it is now.
  JourneyScreenshot Grab();

  // Polls the condition every 50 ms until it holds or the timeout passes;
  // returns whether it held.
  static bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

private:
  std::optional<DesktopWindow> Describe(xcb_window_t window);
  xcb_atom_t Atom(const char* name);

  pid_t mServer = 0;
  pid_t mWindowManager = 0;
  pid_t mProgram = 0;
  std::string mProgramErrors;
  std::string mDisplay;
  std::string mFailure;
  xcb_connection_t* mConnection = nullptr;
  xcb_window_t mRoot = 0;
};
} // namespace tevra_journey
