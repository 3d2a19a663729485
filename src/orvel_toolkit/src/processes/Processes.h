#pragma once

#include <string>
#include <vector>

// Programs started with an argument list (never through a shell), and the
// per-thread name part of the toolkit.
namespace orvel
{
// Decimal text of the hash of the calling thread's identifier: the same on one
// thread, different between threads. Used to make names unique per thread; it
// is not the operating system's process number.
std::string getCurrentProcessID();

// Starts the program directly (no shell) with each argument passed unchanged
// as one argument, and returns everything it wrote to its standard output.
// Throws CommandError "popen() failed!" when it cannot be started, and a
// CommandError carrying the output when it ends with a nonzero status or by a
// signal.
// Kept for scripts and programs outside Tevra that link the toolkit.
std::string getStdoutFromCommand(const std::string& program, const std::vector<std::string>& arguments);

// As above, but reports the exit status instead of throwing for it (128 +
// signal number when ended by a signal). Still throws when it cannot start.
std::string getStdoutFromCommand(const std::string& program, const std::vector<std::string>& arguments,
                                 int& exitStatus);

// As above, but the program's standard error goes into the same text as its
// standard output, in the order the program wrote them (for tools that give
// their reasons on standard error).
std::string getCombinedOutputFromCommand(const std::string& program, const std::vector<std::string>& arguments,
                                         int& exitStatus);

// Starts the program directly (no shell) with its argument list, inheriting the
// standard streams, and waits for it. Returns its exit status, 128 + signal
// number when ended by a signal, or -1 when it could not be started.
int runProgram(const std::string& program, const std::vector<std::string>& arguments);
} // namespace orvel
