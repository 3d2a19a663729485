/*
 * Formats the current date and time, pauses the thread, runs child programs and reads memory
 * figures on a POSIX system with /proc. The clock texts build on one snapshot helper that picks
 * local time or GMT. Programs start through spawn and are reaped by waitForExit, which folds the
 * wait status into one int; the capturing variant puts a pipe between the two steps and drains it
 * before waiting. Memory figures come from sysconf and from text under /proc, and a failure there
 * is a special return value, not an exception.
 */
#include "ProcessClockMemory.h"

#include "ToolkitError.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvel
{
namespace
{
std::tm brokenDownNow(bool gmt)
{
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  if (gmt)
  {
    ::gmtime_r(&now, &parts);
  }
  else
  {
    ::localtime_r(&now, &parts);
  }
  return parts;
}

std::string format(const char* pattern, int a, int b, int c)
{
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), pattern, a, b, c);
  return buffer;
}

std::string timeText(bool gmt)
{
  const std::tm t = brokenDownNow(gmt);
  return format("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
}

std::string dateText(bool gmt)
{
  const std::tm t = brokenDownNow(gmt);
  // tm_year counts from 1900 and tm_mon from 0, so 124, 0 and 5 print as 2024:01:05.
  return format("%d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::string dateAndTimeText(bool gmt)
{
  // One snapshot serves both halves; joining dateText and timeText would read the clock twice and
  // could pair a date with the next day's time around midnight.
  const std::tm t = brokenDownNow(gmt);
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%d:%02d:%02d,%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buffer;
}

// The pointers borrow from program and arguments, so both must outlive the vector. The two extra
// slots hold the program name and the null that ends the list.
std::vector<char*> argumentVector(const std::string& program, const std::vector<std::string>& arguments)
{
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments)
  {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  return argv;
}

int waitForExit(pid_t child)
{
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
  {
    // A signal handler cut the wait short; the child is still to be reaped, so wait again.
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
    // Signal 9 gives 137, which a caller cannot tell from a plain exit with 137.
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
  // The result is the error number itself, 0 on success, so callers compare it with 0.
  return ::posix_spawnp(&child, program.c_str(), actions, nullptr, argv.data(), environ);
}
} // namespace

std::string getCurrentLocalTime() { return timeText(false); }
std::string getCurrentLocalDate() { return dateText(false); }
std::string getCurrentLocalDateAndTime() { return dateAndTimeText(false); }
std::string getCurrentGMT() { return timeText(true); }
std::string getCurrentGMTDate() { return dateText(true); }
std::string getCurrentGMTDateAndTime() { return dateAndTimeText(true); }

std::string getCurrentYear()
{
  return std::to_string(brokenDownNow(false).tm_year + 1900);
}

std::string getCurrentLocalTimestamp()
{
  std::string stamp;
  for (const char c : getCurrentLocalDateAndTime())
  {
    if (c != ':' && c != ',')
    {
      stamp += c;
    }
  }
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  const long long microseconds =
    std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count() % 1000000;
  std::ostringstream fraction;
  // The digits are not padded, so the length varies: 1 microsecond becomes 1000 and prints as
  // "3e8", 999999 prints as "3b9ac618".
  fraction << std::hex << microseconds * 1000;
  return stamp + "_" + fraction.str();
}

void sleep(std::uint64_t milliseconds)
{
  if (milliseconds == 0)
  {
    std::cerr << "Sleep time of zero or less is not defined; calling Sleep with default parameter.\n";
    milliseconds = static_cast<std::uint64_t>(std::rand() % 1000 + 1);
  }
  timespec duration{};
  // nanosleep wants tv_nsec below 1,000,000,000, hence the split: 1500 ms becomes 1 s and
  // 500,000,000 ns.
  duration.tv_sec = static_cast<time_t>(milliseconds / 1000);
  duration.tv_nsec = static_cast<long>((milliseconds % 1000) * 1000000);
  ::nanosleep(&duration, nullptr);
}

std::string getStdoutFromCommand(const std::string& program, const std::vector<std::string>& arguments,
                                 int& exitStatus)
{
  int pipeEnds[2];
  // Close-on-exec keeps both pipe ends from leaking into started programs; the copy that adddup2
  // places on standard output lacks the flag and stays open in the child.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
  {
    throw CommandError("popen() failed!", -1, "");
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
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
  // End of file arrives once no write end is open, which is why the parent closed its own above.
  // Waiting for the child first could hang: with the pipe full, it would block in a write and not
  // exit.
  for (;;)
  {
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
  exitStatus = waitForExit(child);
  return output;
}

std::string getStdoutFromCommand(const std::string& program, const std::vector<std::string>& arguments)
{
  int exitStatus = 0;
  std::string output = getStdoutFromCommand(program, arguments, exitStatus);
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

namespace
{
// A "<key>: <number> kB" figure of /proc/meminfo in bytes; -1 when absent.
std::int64_t memInfoBytes(const std::string& key)
{
  std::ifstream file("/proc/meminfo");
  std::string line;
  while (std::getline(file, line))
  {
    // The colon is part of the match, so a longer name that starts with the key is passed over.
    if (line.compare(0, key.size() + 1, key + ":") == 0)
    {
      std::istringstream fields(line.substr(key.size() + 1));
      std::int64_t kilobytes = -1;
      if (fields >> kilobytes)
      {
        return kilobytes * 1024;
      }
    }
  }
  return -1;
}
} // namespace

std::uint64_t getTotalMemory()
{
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0)
  {
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  }
  // The -1 for an absent figure must become 0 here, as the unsigned result would turn it into a
  // huge size.
  const std::int64_t total = memInfoBytes("MemTotal");
  return total > 0 ? static_cast<std::uint64_t>(total) : 0;
}

std::int64_t getCurrentlyUsedMemory()
{
  const std::int64_t total = memInfoBytes("MemTotal");
  const std::int64_t available = memInfoBytes("MemAvailable");
  // Tested before subtracting, so that a -1 marker does not enter the difference.
  if (total < 0 || available < 0)
  {
    return -1;
  }
  return total - available;
}

std::int64_t getCurrentlyUsedMemoryByCurrentProcess()
{
  std::ifstream file("/proc/self/status");
  if (!file)
  {
    return -1000;
  }
  std::string line;
  while (std::getline(file, line))
  {
    if (line.rfind("VmRSS:", 0) == 0)
    {
      // 6 is the length of "VmRSS:"; extraction skips the blanks and stops before the unit.
      std::istringstream fields(line.substr(6));
      std::int64_t kilobytes = 0;
      if (fields >> kilobytes)
      {
        return kilobytes * 1000;
      }
      return -1000;
    }
  }
  return -1000;
}
} // namespace orvel
