#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace launchers
{
// The command line of a tool run as it appears in the daily log: the
// program, one blank, then the arguments joined by single blanks.
std::string commandLogLine(const std::string& program, const std::vector<std::string>& arguments);

// Starts a tool program with an argument vector (no command interpreter) and
// waits for it. While it runs, runningCount is one higher; the command is
// written to logFile first. Returns 0 exactly when the program exited with
// code 0; a program that cannot be started gives a non-zero value. Never
// throws.
int runCountedProgram(std::atomic<int>& runningCount, const std::string& logFile, const std::string& program,
                      const std::vector<std::string>& arguments);

// As above, but everything the program writes on its standard output and
// standard error is gathered into output instead of passing through, and is
// also written to logFile after the command line.
int runCountedProgram(std::atomic<int>& runningCount, const std::string& logFile, const std::string& program,
                      const std::vector<std::string>& arguments, std::string& output);

// The part of a tool's output that says why it failed: its lines that start
// with "error" (in any case, after blanks), joined by newlines; without such
// a line its last non-blank line; empty when it wrote nothing.
std::string failureReason(const std::string& output);
} // namespace launchers
