#pragma once

#include "JourneyDesktop.h"
#include "JourneyDrop.h"
#include "JourneyInput.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tevra_journey
{
// A user at the journey desktop: starts the program as the README says,
// finds what to press by the texts on the screen (menu entries, tabs,
// buttons) and presses it with the pointer, types into the file picker,
// drops files on the window. Every step waits for what a user would wait
// for (a window, a menu, a dialog going away), with generous but bounded
// timeouts, and says whether it got there; what went wrong is kept in
// Problem().
class JourneyUser
{
public:
  // The main window's name starts with this.
  static constexpr const char* MainWindowName = "Tevra_";

  JourneyUser();

  JourneyDesktop& Desktop() { return mDesktop; }
  JourneyInput& Input() { return mInput; }
  // The last step that did not get where it should, in words.
  const std::string& Problem() const { return mProblem; }

  // Starts the program with the arguments (none: as the README's first
  // command) and waits for its main window; a first start's "About Tevra"
  // page is closed as a user closes a window (the window manager's close),
  // or, with closeAboutPage false, left where it stands once it is up.
  std::optional<DesktopWindow> Start(const std::vector<std::string>& arguments = {}, bool closeAboutPage = true);
  // The main window as it is now (it may have moved or grown).
  std::optional<DesktopWindow> MainWindow();

  // Opens the main window's menu bar entry and the entries below it, by
  // their texts, and clicks the last one: { "File", "Load", "Image(s)" }.
  bool ChooseMenu(const std::vector<std::string>& path);
  // Waits for a window whose name starts with the title (Qt's own file
  // dialog), types the path into its file name field and presses Return;
  // true once the dialog has gone.
  bool AnswerFilePicker(const std::string& title, const std::string& path);
  // Clicks the text where it stands inside the area of the screen (a tab,
  // a button); false when it is not on the screen.
  bool ClickText(const std::string& text, const ScreenRectangle& area);
  // Waits up to the timeout for the text to be on the screen inside the area.
  std::optional<ScreenRectangle> WaitForText(const std::string& text, const ScreenRectangle& area,
                                             std::chrono::seconds timeout);
  // Drops the files on the main window at the screen point.
  bool DropFiles(const std::vector<std::string>& files, int x, int y);
  // Closes a window as its title bar's close button does (the window
  // manager asks the program to close it).
  bool CloseWindow(const DesktopWindow& window);

  // Saves a grab of the screen under the test's scratch folder, named for a
  // look when a journey fails; returns the file's path.
  std::string SaveScreen(const std::string& name);

private:
  // The new popups (menus) since the ones given, waited for.
  std::optional<DesktopWindow> WaitForNewPopup(const std::vector<DesktopWindow>& before, std::chrono::seconds timeout);

  JourneyDesktop mDesktop;
  JourneyInput mInput;
  JourneyDrop mDrop;
  std::string mProblem;
};

// The area of a window on the screen.
ScreenRectangle AreaOf(const DesktopWindow& window);
} // namespace tevra_journey
