#include "PrivateDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tevra_testing
{
namespace
{
void stopServer(pid_t server)
{
  ::kill(server, SIGTERM);
  int status = 0;
  while (::waitpid(server, &status, 0) < 0 && errno == EINTR)
  {
  }
}

// The display number the server writes once it takes connections, or an
// empty text when it wrote none within 30 s.
std::string readDisplayNumber(int fd)
{
  std::string number;
  pollfd waiting{ fd, POLLIN, 0 };
  for (int tries = 0; tries < 300 && number.find('\n') == std::string::npos; ++tries)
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
  const std::size_t end = number.find('\n');
  return end == std::string::npos ? std::string() : number.substr(0, end);
}
} // namespace

PrivateDisplay::PrivateDisplay()
{
  const char* shared = std::getenv("TEVRA_TEST_SHARED_DISPLAY");
  if (shared != nullptr && *shared != '\0')
  {
    return;
  }
  int ready[2];
  if (::pipe(ready) != 0)
  {
    std::perror("pipe for the private display");
    return;
  }
  // The server keeps only the pipe's write end; its own messages (keyboard
  // map warnings) would fill every test's log. "-terminate" ends it when its
  // last client leaves, so a test process that dies takes its server along.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addclose(&actions, ready[0]);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string fd = std::to_string(ready[1]);
  const char* const arguments[] = { "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
                                    "-nolisten", "tcp", "-terminate", nullptr };
  pid_t server = 0;
  const int started = ::posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char* const*>(arguments), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  if (started != 0)
  {
    // No Xvfb on the PATH: the display given is kept.
    ::close(ready[0]);
    return;
  }
  const std::string number = readDisplayNumber(ready[0]);
  ::close(ready[0]);
  if (number.empty())
  {
    std::fprintf(stderr, "the private X server did not start; the given display is used\n");
    stopServer(server);
    return;
  }
  mServer = server;
  mName = ":" + number;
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
