#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Clock texts, pauses, programs started with an argument list, and memory
// figures of the toolkit.
namespace orvel
{
// "%02d:%02d:%02d" hour, minute, second.
std::string getCurrentLocalTime();
// "%d:%02d:%02d" year, month, day.
std::string getCurrentLocalDate();
// "%d:%02d:%02d,%02d:%02d:%02d".
std::string getCurrentLocalDateAndTime();
std::string getCurrentGMT();
std::string getCurrentGMTDate();
std::string getCurrentGMTDateAndTime();
// "%d" year.
std::string getCurrentYear();
// Fourteen digits of the local date and time, "_", and the nanoseconds of the
// current second (microsecond precision) in lower-case hexadecimal.
std::string getCurrentLocalTimestamp();

// Suspends the calling thread; 0 sleeps a random 1-1000 ms after a notice.
void sleep(std::uint64_t milliseconds);

// Starts the program directly (no shell) with each argument passed unchanged
// as one argument, and returns everything it wrote to its standard output.
// Throws CommandError "popen() failed!" when it cannot be started, and a
// CommandError carrying the output when it ends with a nonzero status or by a
// signal.
std::string getStdoutFromCommand(const std::string& program, const std::vector<std::string>& arguments);

// As above, but reports the exit status instead of throwing for it (128 +
// signal number when ended by a signal). Still throws when it cannot start.
std::string getStdoutFromCommand(const std::string& program, const std::vector<std::string>& arguments, int& exitStatus);

// Starts the program directly (no shell) with its argument list, inheriting the
// standard streams, and waits for it. Returns its exit status, 128 + signal
// number when ended by a signal, or -1 when it could not be started.
int runProgram(const std::string& program, const std::vector<std::string>& arguments);

// Physical memory of the machine in bytes; 0 when it cannot be read.
std::uint64_t getTotalMemory();
// Memory in use on the machine in bytes (total minus available).
std::int64_t getCurrentlyUsedMemory();
// Resident memory of this process (VmRSS kilobytes x 1000), or -1000.
std::int64_t getCurrentlyUsedMemoryByCurrentProcess();
} // namespace orvel
