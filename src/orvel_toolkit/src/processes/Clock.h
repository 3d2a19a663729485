#pragma once

#include <cstdint>
#include <string>

// Clock texts and pauses of the toolkit.
namespace orvel
{
// "%02d:%02d:%02d" hour, minute, second.
std::string getCurrentLocalTime();
// "%d:%02d:%02d" year, month, day.
std::string getCurrentLocalDate();
// "%d:%02d:%02d,%02d:%02d:%02d".
std::string getCurrentLocalDateAndTime();
// Kept for scripts and programs outside Tevra that link the toolkit.
std::string getCurrentGMT();
// Kept for scripts and programs outside Tevra that link the toolkit.
std::string getCurrentGMTDate();
std::string getCurrentGMTDateAndTime();
// "%d" year.
// Kept for scripts and programs outside Tevra that link the toolkit.
std::string getCurrentYear();
// Fourteen digits of the local date and time, "_", and the nanoseconds of the
// current second (microsecond precision) in lower-case hexadecimal.
std::string getCurrentLocalTimestamp();

// Suspends the calling thread; 0 sleeps a random 1-1000 ms after a notice.
void sleep(std::uint64_t milliseconds);
} // namespace orvel
