#pragma once

#include <chrono>

namespace SvmSuiteUtil
{
// Stopwatch of the SVM suite's timing report, on the monotonic clock.
class Timer
{
public:
  Timer();
  void Reset();
  // Seconds since construction or the last Reset.
  float Diff() const;

private:
  std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds> m_startTime;
};
} // namespace SvmSuiteUtil
