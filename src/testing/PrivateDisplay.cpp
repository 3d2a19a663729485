#include "PrivateDisplay.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tevra_testing
{
namespace
{
// The Xvfb of the PATH, or an empty text.
std::string findServer()
{
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size())
  {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/Xvfb";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0)
    {
      return candidate;
    }
    start = end + 1;
  }
  return std::string();
}

void stopServer(pid_t server)
{
  ::kill(server, SIGTERM);
  int status = 0;
  while (::waitpid(server, &status, 0) < 0 && errno == EINTR)
  {
  }
}
} // namespace

PrivateDisplay::PrivateDisplay()
{
  const char* shared = std::getenv("TEVRA_TEST_SHARED_DISPLAY");
  const std::string server = findServer();
  if ((shared != nullptr && *shared != '\0') || server.empty())
  {
    return;
  }
  int ready[2];
  if (::pipe(ready) != 0)
  {
    std::perror("pipe for the private display");
    return;
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0)
  {
    std::perror("fork for the private display");
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  if (child == 0)
  {
    // The server goes when the test process goes, however it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
    {
      ::_exit(1);
    }
    ::close(ready[0]);
    const std::string fd = std::to_string(ready[1]);
    // Its own messages (keyboard map warnings) would fill every test's log.
    ::freopen("/dev/null", "w", stderr);
    ::execl(server.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
            "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  // The server writes its display number once it takes connections.
  std::string number;
  pollfd waiting{ ready[0], POLLIN, 0 };
  for (int tries = 0; tries < 300 && number.find('\n') == std::string::npos; ++tries)
  {
    if (::poll(&waiting, 1, 100) <= 0)
    {
      continue;
    }
    char buffer[32];
    const ssize_t got = ::read(ready[0], buffer, sizeof buffer);
    if (got <= 0)
    {
      break;
    }
    number.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ready[0]);
  const std::size_t end = number.find('\n');
  if (end == std::string::npos || end == 0)
  {
    std::fprintf(stderr, "the private X server did not start; the given display is used\n");
    stopServer(child);
    return;
  }
  mServer = child;
  mName = ":" + number.substr(0, end);
  ::setenv("DISPLAY", mName.c_str(), 1);
}

PrivateDisplay::~PrivateDisplay()
{
  if (mServer > 0)
  {
    stopServer(mServer);
  }
}
} // namespace tevra_testing
