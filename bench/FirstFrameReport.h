#pragma once

// The end of a start-to-first-frame run, shared by the probe loaded into the
// program and the minimal viewer it is compared with, so that both sides
// report alike: the monotonic clock's reading in nanoseconds as
// "first-frame N" on the file descriptor named by FIRST_FRAME_PROBE_FD (the
// standard output without it), then the process ends at once.

#include <cstdlib>
#include <ctime>
#include <string>

#include <unistd.h>

class vtkObject;

namespace tevra_bench
{
// A VTK observer's callback: called at the end of the first render.
inline void ReportFirstFrameAndEnd(vtkObject*, unsigned long, void*, void*)
{
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const long long nanoseconds = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  const char* descriptor = std::getenv("FIRST_FRAME_PROBE_FD");
  const std::string line = "first-frame " + std::to_string(nanoseconds) + "\n";
  const int fd = descriptor != nullptr ? std::atoi(descriptor) : 1;
  if (::write(fd, line.data(), line.size()) < 0)
  {
    ::_exit(2);
  }
  ::_exit(0);
}
} // namespace tevra_bench
