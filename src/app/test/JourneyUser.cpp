#include "JourneyUser.h"

#include "ScratchHome.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tevra_journey
{
namespace
{
using std::chrono::seconds;

ScreenRectangle Centre(const ScreenRectangle& area)
{
  return { area.x + area.width / 2, area.y + area.height / 2, 0, 0 };
}

bool SameWindow(const DesktopWindow& a, const DesktopWindow& b)
{
  return a.id == b.id;
}
} // namespace

ScreenRectangle AreaOf(const DesktopWindow& window)
{
  return { window.x, window.y, window.width, window.height };
}

JourneyUser::JourneyUser()
  : mInput(mDesktop.Connection(), mDesktop.Root()), mDrop(mDesktop.Connection(), mDesktop.Root())
{
  if (!mDesktop.Started())
  {
    mProblem = mDesktop.Failure();
  }
}

std::optional<DesktopWindow> JourneyUser::Start(const std::vector<std::string>& arguments, bool closeAboutPage)
{
  if (!mDesktop.Started())
  {
    mProblem = mDesktop.Failure();
    return std::nullopt;
  }
  mDesktop.StartProgram(arguments);
  // A first start checks OpenGL and builds the window with its web pages:
  // on a loaded machine that takes a while.
  std::optional<DesktopWindow> main = mDesktop.WaitForWindow(MainWindowName, seconds(180));
  if (!main)
  {
    mProblem = "the main window did not come up within 180 s; the program wrote:\n" + mDesktop.ProgramErrors();
    return std::nullopt;
  }
  // The about page of a first start comes up with the window, over it.
  if (const std::optional<DesktopWindow> about = mDesktop.WaitForWindow("About Tevra", seconds(30)))
  {
    if (closeAboutPage && (!CloseWindow(*about) || !mDesktop.WaitForWindowGone("About Tevra", seconds(30))))
    {
      mProblem = "the about page did not close";
      return std::nullopt;
    }
  }
  // The window is maximised by then; its size settles after the manager's
  // configure.
  std::optional<DesktopWindow> settled;
  JourneyDesktop::WaitFor(
    [&]
    {
      const std::optional<DesktopWindow> before = mDesktop.WindowNamed(MainWindowName);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      settled = mDesktop.WindowNamed(MainWindowName);
      return before && settled && before->width == settled->width && before->height == settled->height &&
             settled->width > 800;
    },
    seconds(30));
  return settled ? settled : main;
}

std::optional<DesktopWindow> JourneyUser::MainWindow()
{
  return mDesktop.WindowNamed(MainWindowName);
}

bool JourneyUser::CloseWindow(const DesktopWindow& window)
{
  xcb_connection_t* connection = mDesktop.Connection();
  const char* name = "_NET_CLOSE_WINDOW";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
    connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (atom == nullptr)
  {
    return false;
  }
  xcb_client_message_event_t message;
  std::memset(&message, 0, sizeof message);
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window.id;
  message.type = atom->atom;
  message.data.data32[0] = XCB_CURRENT_TIME;
  message.data.data32[1] = 2; // the request comes from a pager or the title bar, not the program
  std::free(atom);
  xcb_send_event(connection, 0, mDesktop.Root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
  return true;
}

std::optional<ScreenRectangle> JourneyUser::WaitForText(const std::string& text, const ScreenRectangle& area,
                                                        std::chrono::seconds timeout)
{
  std::optional<ScreenRectangle> found;
  JourneyDesktop::WaitFor([&] { return (found = mDesktop.Grab().FindText(text, area)).has_value(); }, timeout);
  return found;
}

bool JourneyUser::ClickText(const std::string& text, const ScreenRectangle& area)
{
  const std::optional<ScreenRectangle> found = WaitForText(text, area, seconds(20));
  if (!found)
  {
    mProblem = "'" + text + "' is not on the screen (" + SaveScreen("no-" + text) + ")";
    return false;
  }
  const ScreenRectangle centre = Centre(*found);
  mInput.Click(centre.x, centre.y);
  return true;
}

std::optional<DesktopWindow> JourneyUser::WaitForNewPopup(const std::vector<DesktopWindow>& before,
                                                          std::chrono::seconds timeout)
{
  std::optional<DesktopWindow> opened;
  JourneyDesktop::WaitFor(
    [&]
    {
      for (const DesktopWindow& popup : mDesktop.Popups())
      {
        bool known = false;
        for (const DesktopWindow& old : before)
        {
          known = known || SameWindow(old, popup);
        }
        if (!known && popup.width > 20 && popup.height > 20)
        {
          opened = popup;
          return true;
        }
      }
      return false;
    },
    timeout);
  return opened;
}

bool JourneyUser::ChooseMenu(const std::vector<std::string>& path)
{
  const std::optional<DesktopWindow> main = MainWindow();
  if (!main || path.empty())
  {
    mProblem = "no main window to choose a menu in";
    return false;
  }
  // The menu bar is the window's top band.
  ScreenRectangle area{ main->x, main->y, main->width, 60 };
  for (std::size_t i = 0; i < path.size(); ++i)
  {
    const std::vector<DesktopWindow> before = mDesktop.Popups();
    if (!ClickText(path[i], area))
    {
      return false;
    }
    if (i + 1 == path.size())
    {
      break;
    }
    const std::optional<DesktopWindow> menu = WaitForNewPopup(before, seconds(20));
    if (!menu)
    {
      mProblem = "the menu '" + path[i] + "' did not open (" + SaveScreen("menu-" + path[i]) + ")";
      return false;
    }
    area = AreaOf(*menu);
  }
  return true;
}

bool JourneyUser::AnswerFilePicker(const std::string& title, const std::string& path)
{
  const std::optional<DesktopWindow> picker = mDesktop.WaitForWindow(title, seconds(60));
  if (!picker)
  {
    mProblem = "no file picker '" + title + "' came up (" + SaveScreen("no-picker") + ")";
    return false;
  }
  // A user types once the picker is drawn. Its window can be on the screen
  // before it is laid out and has given its file name field the focus (on a
  // loaded machine, a good part of a second), and keys typed then do not all
  // reach the field.
  if (!WaitForText("File name:", AreaOf(*picker), seconds(60)))
  {
    mProblem = "the file picker '" + title + "' was not drawn (" + SaveScreen("picker-not-drawn") + ")";
    return false;
  }
  // The file name field has the focus when the picker opens; what it holds
  // already is replaced.
  mInput.Key("a", { "Control_L" });
  mInput.Type(path);
  // A completion list that opened on the typed name takes the first Return.
  for (int tries = 0; tries < 3; ++tries)
  {
    mInput.Key("Return");
    if (mDesktop.WaitForWindowGone(title, seconds(15)))
    {
      return true;
    }
  }
  mProblem = "the file picker '" + title + "' did not take the path " + path + " (" + SaveScreen("picker") + ")";
  return false;
}

bool JourneyUser::DropFiles(const std::vector<std::string>& files, int x, int y)
{
  const std::optional<DesktopWindow> main = MainWindow();
  if (!main)
  {
    mProblem = "no main window to drop on";
    return false;
  }
  // The pointer is where the drag ends, as a hand leaves it.
  mInput.MoveTo(x, y);
  const std::string failure = mDrop.DropFiles(main->id, x, y, files, seconds(60));
  if (!failure.empty())
  {
    mProblem = "the drop failed: " + failure;
    return false;
  }
  return true;
}

std::string JourneyUser::SaveScreen(const std::string& name)
{
  const std::string folder = tevra_testing::BinaryDir() + "/journey-screens";
  ::mkdir(folder.c_str(), 0755);
  std::string file;
  for (const char c : name)
  {
    file += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '-';
  }
  const std::string path = folder + "/" + file + ".png";
  return mDesktop.Grab().Save(path) ? path : std::string("the screen could not be saved");
}
} // namespace tevra_journey
