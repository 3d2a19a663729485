/*
 * Starts other programs from an argument list, waits for them and, where asked, collects their
 * output through a pipe. Both ways of starting go through spawn, which returns an error number,
 * and end in waitForExit, which turns the wait status into one integer. The capturing functions
 * share outputFromCommand and differ in whether standard error joins the pipe and whether a
 * nonzero status is returned or thrown.
 */
#include "Processes.h"

#include "ToolkitError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvel
{
namespace
{
// The pointers borrow the strings' own storage, so program and arguments must outlive the result
// and stay unchanged while it is used.
std::vector<char*> argumentVector(const std::string& program, const std::vector<std::string>& arguments)
{
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments)
  {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  // The exec family finds the end of the list by this null pointer.
  argv.push_back(nullptr);
  return argv;
}

int waitForExit(pid_t child)
{
  int status = 0;
  // A signal handled by this process can interrupt the wait; without the retry the child would
  // stay unreaped.
  while (::waitpid(child, &status, 0) < 0)
  {
    if (errno != EINTR)
    {
      return -1;
    }
  }
  if (WIFEXITED(status))
  {
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status))
  {
    // The shell's convention: a child killed by SIGKILL (9) yields 137.
    return 128 + WTERMSIG(status);
  }
  return -1;
}

// A program name without '/' is looked up in PATH, as a shell would do; the
// arguments are never interpreted.
int spawn(pid_t& child, const std::string& program, const std::vector<std::string>& arguments,
          const posix_spawn_file_actions_t* actions)
{
  std::vector<char*> argv = argumentVector(program, arguments);
  // The program itself ignores the file-size signal so that its own writes
  // fail with an error; a tool started from it gets the signal's usual
  // effect back, as it would from a shell.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t defaults;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGXFSZ);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // Returns the error number directly instead of setting errno; 0 means started.
  const int error = ::posix_spawnp(&child, program.c_str(), actions, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  return error;
}
} // namespace

std::string getCurrentProcessID()
{
  return std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

namespace
{
// Runs the program with its standard output (and, when asked, its standard
// error) on a pipe and returns what came through it.
std::string outputFromCommand(const std::string& program, const std::vector<std::string>& arguments, bool withStderr,
                              int& exitStatus)
{
  int pipeEnds[2];
  // Close-on-exec keeps both ends out of programs started meanwhile by other threads; one holding
  // the write end would delay the end of file below. The dup2 copies in the child do not carry the
  // flag.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
  {
    throw CommandError("popen() failed!", -1, "");
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  if (withStderr)
  {
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  }
  pid_t child = 0;
  const int spawnError = spawn(child, program, arguments, &actions);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawnError != 0)
  {
    ::close(pipeEnds[0]);
    throw CommandError("popen() failed!", -1, "");
  }
  std::string output;
  char buffer[4096];
  for (;;)
  {
    // Reports the end (0) only when no write end is open, which is why the parent closed its own
    // copy before this loop.
    const ssize_t count = ::read(pipeEnds[0], buffer, sizeof(buffer));
    if (count > 0)
    {
      output.append(buffer, static_cast<std::size_t>(count));
    }
    else if (count == 0 || errno != EINTR)
    {
      break;
    }
  }
  ::close(pipeEnds[0]);
  // Waiting comes after draining: a child blocked on a full pipe would never exit if the wait came
  // first.
  exitStatus = waitForExit(child);
  return output;
}
} // namespace

std::string getStdoutFromCommand(const std::string& program, const std::vector<std::string>& arguments, int& exitStatus)
{
  return outputFromCommand(program, arguments, false, exitStatus);
}

std::string getCombinedOutputFromCommand(const std::string& program, const std::vector<std::string>& arguments,
                                         int& exitStatus)
{
  return outputFromCommand(program, arguments, true, exitStatus);
}

std::string getStdoutFromCommand(const std::string& program, const std::vector<std::string>& arguments)
{
  int exitStatus = 0;
  std::string output = getStdoutFromCommand(program, arguments, exitStatus);
  // Also taken for -1, when the wait itself failed.
  if (exitStatus != 0)
  {
    throw CommandError("'" + program + "' ended with status " + std::to_string(exitStatus), exitStatus,
                       std::move(output));
  }
  return output;
}

int runProgram(const std::string& program, const std::vector<std::string>& arguments)
{
  pid_t child = 0;
  if (spawn(child, program, arguments, nullptr) != 0)
  {
    return -1;
  }
  return waitForExit(child);
}
} // namespace orvel
