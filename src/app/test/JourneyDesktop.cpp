/*
 * Runs an X server, a window manager and the program under test as child processes, and reads the
 * screen over one xcb connection. The constructor works in a fixed order (server, display number,
 * connection, window manager) and stops at the first step that fails, leaving the reason in
 * mFailure; the window queries and the grab then return empty results. The queries ask the server
 * anew on each call, so the waiting methods simply poll them. The destructor takes down whatever
 * was started, from the program back to the server.
 */
#include "JourneyDesktop.h"

#include "JourneyAtom.h"
#include "ScratchHome.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tevra_journey
{
namespace
{
// Variables of the test environment that a user's shell does not have: the
// unattended answering of boxes and pickers, and the renderer and sandbox
// choices the test programs make for themselves.
const char* const TestOnlyVariables[] = { "TEVRA_UNATTENDED", "QTWEBENGINE_DISABLE_SANDBOX", "LIBGL_ALWAYS_SOFTWARE",
                                          "QT_OPENGL" };

struct SpawnRequest
{
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> removed;
  std::string outFile = "/dev/null";
  std::string errFile = "/dev/null";
  int keepOpen = -1; // a descriptor the child keeps (the server's display pipe)
};

// Starts a program (no shell) that ends when the test process does.
pid_t Spawn(const SpawnRequest& request)
{
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child != 0)
  {
    // The parent gets the child's pid, or -1 when fork failed; callers therefore test for a value
    // above 0 before they signal or wait.
    return child;
  }
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the test process died before prctl took effect, no death signal would come any more; the
  // child has another parent by then and leaves at once.
  if (::getppid() != parent)
  {
    ::_exit(127);
  }
  ::setpgid(0, 0);
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open(request.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open(request.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  // Nothing of the test process leaks in but the standard streams and the
  // descriptor asked for.
  for (int fd = 3; fd < 1024; ++fd)
  {
    if (fd != request.keepOpen)
    {
      ::close(fd);
    }
  }
  for (const auto& [name, value] : request.set)
  {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  for (const std::string& name : request.removed)
  {
    ::unsetenv(name.c_str());
  }
  std::vector<char*> argv;
  for (const std::string& argument : request.arguments)
  {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// Ends a started program: SIGTERM, SIGKILL after the grace; its status.
int Stop(pid_t pid, std::chrono::seconds grace)
{
  ::kill(pid, SIGTERM);
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + grace;
  while (true)
  {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid)
    {
      break;
    }
    if (done < 0 && errno != EINTR)
    {
      return -1;
    }
    // After the grace the program gets SIGKILL, which it cannot catch or ignore, so the second
    // wait may block until the child is reaped.
    if (std::chrono::steady_clock::now() > end)
    {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A program that returned 3 gives 3; one ended by SIGTERM (15) gives 143 and one ended by
  // SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The display number a server started with -displayfd writes once it takes
// connections; empty when it wrote none within the timeout.
std::string ReadDisplayNumber(int fd, std::chrono::seconds timeout)
{
  std::string number;
  const auto end = std::chrono::steady_clock::now() + timeout;
  pollfd waiting{ fd, POLLIN, 0 };
  // The number may arrive in pieces, so reading goes on to the newline: "99\n" gives "99", and
  // digits without a newline count as nothing.
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end)
  {
    if (::poll(&waiting, 1, 100) <= 0)
    {
      continue;
    }
    char buffer[32];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0)
    {
      break;
    }
    number.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t newline = number.find('\n');
  return newline == std::string::npos ? std::string() : number.substr(0, newline);
}

// Copies the text out of the reply before freeing it. A missing property and a failed request both
// give an empty string; the length 1024 counts 32-bit units, so at most 4096 bytes are read.
std::string PropertyText(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
  xcb_get_property_reply_t* reply =
    xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr);
  std::string text;
  if (reply != nullptr)
  {
    text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
  }
  return text;
}
} // namespace

JourneyDesktop::JourneyDesktop()
{
  int ready[2];
  if (::pipe(ready) != 0)
  {
    mFailure = std::string("no pipe for the X server: ") + std::strerror(errno);
    return;
  }
  SpawnRequest server;
  server.arguments = { "Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1920x1080x24", "-nolisten",
                       "tcp",  "-noreset" };
  // Spawn would otherwise close the pipe end named in the arguments, and the server could not
  // report its display.
  server.keepOpen = ready[1];
  mServer = Spawn(server);
  ::close(ready[1]);
  // The test's own copy of the write end is closed by now. Were it still open, a server that dies
  // would not show as end of file, and the read would last the full timeout.
  const std::string number = ReadDisplayNumber(ready[0], std::chrono::seconds(60));
  ::close(ready[0]);
  if (number.empty())
  {
    mFailure = "the X server (Xvfb) did not start within 60 s";
    return;
  }
  mDisplay = ":" + number;
  mConnection = xcb_connect(mDisplay.c_str(), nullptr);
  // xcb_connect returns a connection object even when it fails, so its error state is asked for;
  // the destructor disconnects in that case too.
  if (xcb_connection_has_error(mConnection) != 0)
  {
    mFailure = "no connection to the X server " + mDisplay;
    return;
  }
  mRoot = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data->root;

  SpawnRequest manager;
  manager.arguments = { "openbox", "--sm-disable" };
  manager.set = { { "DISPLAY", mDisplay } };
  mWindowManager = Spawn(manager);
  // The manager announces itself on the root window once it manages.
  const xcb_atom_t check = Atom("_NET_SUPPORTING_WM_CHECK");
  // A window id has 32 bits, so the property has 4 bytes once it is there and a length of 0
  // before. The wait matters because Windows reads the client list that the manager keeps on the
  // root window.
  const bool managing = WaitFor(
    [&]
    {
      xcb_get_property_reply_t* reply = xcb_get_property_reply(
        mConnection, xcb_get_property(mConnection, 0, mRoot, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
      const bool present = reply != nullptr && xcb_get_property_value_length(reply) == 4;
      std::free(reply);
      return present;
    },
    std::chrono::seconds(60));
  if (!managing)
  {
    mFailure = "the window manager (openbox) did not start within 60 s";
  }
}

JourneyDesktop::~JourneyDesktop()
{
  // Clients go before the server, so that the program and the manager do not lose their display
  // while they shut down.
  StopProgram();
  if (mConnection != nullptr)
  {
    xcb_disconnect(mConnection);
  }
  if (mWindowManager > 0)
  {
    Stop(mWindowManager, std::chrono::seconds(5));
  }
  if (mServer > 0)
  {
    Stop(mServer, std::chrono::seconds(5));
  }
}

void JourneyDesktop::StartProgram(const std::vector<std::string>& arguments)
{
  // mProgram holds a single pid; without this an earlier program would run on with nothing left to
  // stop or reap it.
  StopProgram();
  const std::string folder = tevra_testing::MakeScratchDir("program");
  SpawnRequest program;
  program.arguments = { TEVRA_EXECUTABLE };
  program.arguments.insert(program.arguments.end(), arguments.begin(), arguments.end());
  program.set = { { "DISPLAY", mDisplay } };
  program.removed.assign(std::begin(TestOnlyVariables), std::end(TestOnlyVariables));
  program.outFile = folder + "/stdout";
  program.errFile = folder + "/stderr";
  mProgramErrors = program.errFile;
  mProgram = Spawn(program);
}

bool JourneyDesktop::ProgramRunning()
{
  if (mProgram <= 0)
  {
    return false;
  }
  int status = 0;
  // A match means the program has ended and is now reaped. The system may give its pid to another
  // process, so it is forgotten here; a later StopProgram then returns -1, not the exit status.
  if (::waitpid(mProgram, &status, WNOHANG) == mProgram)
  {
    mProgram = 0;
    return false;
  }
  return true;
}

int JourneyDesktop::StopProgram()
{
  if (mProgram <= 0)
  {
    return -1;
  }
  const int status = Stop(mProgram, std::chrono::seconds(10));
  mProgram = 0;
  return status;
}

std::string JourneyDesktop::ProgramErrors() const
{
  return mProgramErrors.empty() ? std::string() : tevra_testing::ReadTextFile(mProgramErrors);
}

xcb_atom_t JourneyDesktop::Atom(const char* name)
{
  return InternAtom(mConnection, name);
}

std::optional<DesktopWindow> JourneyDesktop::Describe(xcb_window_t window)
{
  // The window can disappear between these requests. A missing reply then leads to no description,
  // and free accepts the null pointer.
  xcb_get_window_attributes_reply_t* attributes =
    xcb_get_window_attributes_reply(mConnection, xcb_get_window_attributes(mConnection, window), nullptr);
  const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(attributes);
  xcb_get_geometry_reply_t* geometry =
    xcb_get_geometry_reply(mConnection, xcb_get_geometry(mConnection, window), nullptr);
  // The position in the geometry is relative to the parent, which can be the manager's frame, so
  // the window's own corner (0, 0) is translated to root coordinates instead.
  xcb_translate_coordinates_reply_t* place =
    xcb_translate_coordinates_reply(mConnection, xcb_translate_coordinates(mConnection, window, mRoot, 0, 0), nullptr);
  std::optional<DesktopWindow> described;
  if (viewable && geometry != nullptr && place != nullptr)
  {
    DesktopWindow found;
    found.id = window;
    found.x = place->dst_x;
    found.y = place->dst_y;
    found.width = geometry->width;
    found.height = geometry->height;
    found.name = PropertyText(mConnection, window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"));
    if (found.name.empty())
    {
      found.name = PropertyText(mConnection, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
    }
    described = found;
  }
  std::free(geometry);
  std::free(place);
  return described;
}

std::vector<DesktopWindow> JourneyDesktop::Windows()
{
  std::vector<DesktopWindow> windows;
  if (!Started())
  {
    return windows;
  }
  xcb_get_property_reply_t* list = xcb_get_property_reply(
    mConnection, xcb_get_property(mConnection, 0, mRoot, Atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 4096),
    nullptr);
  if (list == nullptr)
  {
    return windows;
  }
  const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
  // Ids are 32 bits wide, so a value of 12 bytes lists 3 windows. They lie inside the reply, which
  // is why it is freed after the loop.
  const int count = xcb_get_property_value_length(list) / 4;
  for (int i = 0; i < count; ++i)
  {
    if (const std::optional<DesktopWindow> window = Describe(ids[i]))
    {
      windows.push_back(*window);
    }
  }
  std::free(list);
  return windows;
}

std::optional<DesktopWindow> JourneyDesktop::WindowNamed(const std::string& prefix)
{
  for (const DesktopWindow& window : Windows())
  {
    // With start position 0, rfind can match nowhere but at the beginning, which makes this a
    // prefix test. The list runs from the bottom up, so of several matches the lowest in the stack
    // is returned.
    if (window.name.rfind(prefix, 0) == 0)
    {
      return window;
    }
  }
  return std::nullopt;
}

std::vector<DesktopWindow> JourneyDesktop::Popups()
{
  std::vector<DesktopWindow> popups;
  if (!Started())
  {
    return popups;
  }
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(mConnection, xcb_query_tree(mConnection, mRoot), nullptr);
  if (tree == nullptr)
  {
    return popups;
  }
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
  {
    xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(mConnection, xcb_get_window_attributes(mConnection, children[i]), nullptr);
    // Override-redirect windows bypass the manager and so are missing from its client list; they
    // are found among the direct children of the root.
    const bool unmanaged =
      attributes != nullptr && attributes->override_redirect != 0 && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (unmanaged)
    {
      if (const std::optional<DesktopWindow> window = Describe(children[i]))
      {
        popups.push_back(*window);
      }
    }
  }
  std::free(tree);
  return popups;
}

std::optional<DesktopWindow> JourneyDesktop::WaitForWindow(const std::string& prefix, std::chrono::seconds timeout)
{
  std::optional<DesktopWindow> found;
  WaitFor([&] { return (found = WindowNamed(prefix)).has_value(); }, timeout);
  return found;
}

bool JourneyDesktop::WaitForWindowGone(const std::string& prefix, std::chrono::seconds timeout)
{
  // Windows lists viewable windows, so one that is merely hidden counts as gone too.
  return WaitFor([&] { return !WindowNamed(prefix).has_value(); }, timeout);
}

JourneyScreenshot JourneyDesktop::Grab()
{
  if (!Started())
  {
    return JourneyScreenshot();
  }
  const xcb_setup_t* setup = xcb_get_setup(mConnection);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  const int width = screen->width_in_pixels;
  const int height = screen->height_in_pixels;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  // In bands: one reply for the whole screen would pass the request size
  // the server allows.
  const int band = 128;
  // With 1080 rows this makes nine bands: eight of 128 rows and a last one of 56.
  for (int top = 0; top < height; top += band)
  {
    const int rows = std::min(band, height - top);
    xcb_get_image_reply_t* image =
      xcb_get_image_reply(mConnection,
                          xcb_get_image(mConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, mRoot, 0, static_cast<int16_t>(top),
                                        static_cast<uint16_t>(width), static_cast<uint16_t>(rows), ~0u),
                          nullptr);
    if (image == nullptr)
    {
      return JourneyScreenshot();
    }
    // Depth 24 comes as 32 bits per pixel, blue, green, red, unused.
    const std::uint8_t* data = xcb_get_image_data(image);
    const int length = xcb_get_image_data_length(image);
    // Taken from the reply, so padding at the row ends would be included: 1920 pixels in 128 rows
    // are 983040 bytes, which gives 7680 per row.
    const int stride = length / rows;
    for (int y = 0; y < rows; ++y)
    {
      for (int x = 0; x < width; ++x)
      {
        const std::uint8_t* pixel = data + y * stride + 4 * x;
        // Three bytes per pixel, row after row: with top 128, y 2 and x 5 the index is (130 * 1920
        // + 5) * 3 = 748815.
        std::uint8_t* out = &rgb[((static_cast<std::size_t>(top + y)) * width + x) * 3];
        out[0] = pixel[2];
        out[1] = pixel[1];
        out[2] = pixel[0];
      }
    }
    std::free(image);
  }
  return JourneyScreenshot(width, height, std::move(rgb));
}

bool JourneyDesktop::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true)
  {
    // Asked before the clock is, so a timeout of zero still gives one look. The condition itself
    // is not interrupted, so a slow one can overrun the deadline.
    if (condition())
    {
      return true;
    }
    if (std::chrono::steady_clock::now() > end)
    {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
} // namespace tevra_journey
