/*
 * Formats the current time as text, local or GMT, and suspends the calling thread. The public
 * functions pick the zone with a flag, and the helpers read the clock anew on each call through
 * brokenDownNow. The timestamp is derived from the local date and time text.
 */
#include "Clock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>

namespace orvel
{
namespace
{
// The _r variants fill the caller's structure, so threads do not share the C library's static one.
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
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 give 2024 and 01.
  return format("%d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::string dateAndTimeText(bool gmt)
{
  // One reading serves both halves, so midnight cannot fall between date and time.
  const std::tm t = brokenDownNow(gmt);
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%d:%02d:%02d,%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buffer;
}
} // namespace

std::string getCurrentLocalTime()
{
  return timeText(false);
}
std::string getCurrentLocalDate()
{
  return dateText(false);
}
std::string getCurrentLocalDateAndTime()
{
  return dateAndTimeText(false);
}
std::string getCurrentGMT()
{
  return timeText(true);
}
std::string getCurrentGMTDate()
{
  return dateText(true);
}
std::string getCurrentGMTDateAndTime()
{
  return dateAndTimeText(true);
}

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
  const long long microseconds = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count() % 1000000;
  std::ostringstream fraction;
  // Not padded, so the length varies: 1 microsecond becomes 1000 and prints as "3e8".
  fraction << std::hex << microseconds * 1000;
  return stamp + "_" + fraction.str();
}

void sleep(std::uint64_t milliseconds)
{
  if (milliseconds == 0)
  {
    std::cerr << "Sleep time of zero or less is not defined; calling Sleep with default parameter.\n";
    // rand() % 1000 is 0 to 999; adding 1 keeps the pause above zero.
    milliseconds = static_cast<std::uint64_t>(std::rand() % 1000 + 1);
  }
  timespec duration{};
  // Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  duration.tv_sec = static_cast<time_t>(milliseconds / 1000);
  duration.tv_nsec = static_cast<long>((milliseconds % 1000) * 1000000);
  ::nanosleep(&duration, nullptr);
}
} // namespace orvel
