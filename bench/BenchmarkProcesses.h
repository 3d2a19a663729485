#pragma once

// Whole programs timed by the benchmarks that compare processes: a program
// started with its argument list (no shell) and waited for, with its wall
// time, processor time and peak memory (its own and its waited-for
// children's), and the path of the running benchmark, which starts copies
// of itself.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace tevra_bench
{
struct ProcessRun
{
  double seconds = 0;
  double cpuSeconds = 0;
  double megabytes = 0;
  int status = -1; // the exit status, or 128 + the signal that ended it
};

// Starts arguments.front() (searched on PATH when it holds no '/') and waits
// for it; quietOutput sends its standard output to the null device.
inline ProcessRun RunProcess(const std::vector<std::string>& arguments, bool quietOutput = false)
{
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
  {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (quietOutput)
  {
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0)
  {
    throw std::runtime_error("cannot start " + arguments.front());
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child)
  {
    throw std::runtime_error("lost the child process");
  }
  ProcessRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The path of this program, for starting copies of it.
inline std::string SelfPath()
{
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0)
  {
    throw std::runtime_error("cannot find this program's path");
  }
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}
} // namespace tevra_bench
