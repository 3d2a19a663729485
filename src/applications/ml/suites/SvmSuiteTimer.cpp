/*
 * Keeps one start instant and subtracts it from the current time; Diff leaves it unchanged, so
 * readings accumulate until Reset.
 */
#include "SvmSuiteTimer.h"

namespace SvmSuiteUtil
{
Timer::Timer() : m_startTime(std::chrono::steady_clock::now()) {}

void Timer::Reset()
{
  m_startTime = std::chrono::steady_clock::now();
}

float Timer::Diff() const
{
  const auto elapsed =
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_startTime);
  return static_cast<float>(elapsed.count()) / 1e9f;
}
} // namespace SvmSuiteUtil
