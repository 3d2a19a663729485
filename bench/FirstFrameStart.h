#pragma once

// The start of a program, as a process of its own, to the frame it reports
// as on the screen (FirstFrameReport.h), shared by the benchmarks that time
// a start that way.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace tevra_bench
{
// The monotonic clock's reading in nanoseconds (the clock the child
// processes report their first frame on).
inline long long MonotonicNanoseconds()
{
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Starts a program (an argument list, no shell) with the given variables
// added and times it from the start of its process to the frame it reports
// as on the screen ("first-frame N shown K" on a pipe named by
// FIRST_FRAME_PROBE_FD, FirstFrameReport.h); the program ends itself after
// the report and is stopped if it gives none in a minute. A negative result
// when it failed, or when the reported frame did not show the image: fewer
// than 64 distinct pixel values in the view's rectangle as the X server held
// it (a slice of the scan shows hundreds; an empty or black view a few).
inline double StartToFirstFrameMilliseconds(const std::vector<std::string>& arguments,
                                            const std::vector<std::string>& variables)
{
  int report[2];
  if (::pipe(report) != 0)
  {
    return -1;
  }
  std::vector<std::string> environment(variables);
  environment.push_back("FIRST_FRAME_PROBE_FD=" + std::to_string(report[1]));
  for (char** variable = environ; *variable != nullptr; ++variable)
  {
    environment.emplace_back(*variable);
  }
  std::vector<char*> argv, envp;
  for (const std::string& argument : arguments)
  {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  for (const std::string& variable : environment)
  {
    envp.push_back(const_cast<char*>(variable.c_str()));
  }
  envp.push_back(nullptr);
  pid_t child = 0;
  const long long start = MonotonicNanoseconds();
  const int spawned = ::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data());
  ::close(report[1]);
  if (spawned != 0)
  {
    ::close(report[0]);
    return -1;
  }
  std::string line;
  pollfd ready{ report[0], POLLIN, 0 };
  while (line.find('\n') == std::string::npos && ::poll(&ready, 1, 60000) > 0)
  {
    char buffer[128];
    const ssize_t got = ::read(report[0], buffer, sizeof buffer);
    if (got <= 0)
    {
      break;
    }
    line.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(report[0]);
  if (line.find('\n') == std::string::npos)
  {
    ::kill(child, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  long long frame = 0;
  int shown = 0;
  if (std::sscanf(line.c_str(), "first-frame %lld shown %d", &frame, &shown) != 2)
  {
    return -1;
  }
  if (shown < 64)
  {
    std::fprintf(stderr, "%s: the reported frame showed %d pixel values, not the image\n", arguments[0].c_str(), shown);
    return -1;
  }
  return static_cast<double>(frame - start) / 1e6;
}
} // namespace tevra_bench
