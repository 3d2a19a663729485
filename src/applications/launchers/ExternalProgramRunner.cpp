/*
 * Runs external tools for the launchers, logs their command lines and picks the cause of a failure
 * out of their output. Both runners raise the shared counter, log, run and lower the counter
 * again, turning exceptions into a non-zero status.
 */
#include "ExternalProgramRunner.h"

#include "Logging.h"
#include "Processes.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace launchers
{
std::string commandLogLine(const std::string& program, const std::vector<std::string>& arguments)
{
  std::string line = program + " ";
  for (std::size_t i = 0; i < arguments.size(); ++i)
  {
    line += (i == 0 ? "" : " ") + arguments[i];
  }
  return line;
}

int runCountedProgram(std::atomic<int>& runningCount, const std::string& logFile, const std::string& program,
                      const std::vector<std::string>& arguments)
{
  ++runningCount;
  int status = -1;
  try
  {
    {
      orvel::Logging(logFile, commandLogLine(program, arguments));
    }
    status = orvel::runProgram(program, arguments);
  }
  catch (...)
  {
    // Swallowing the exception lets control reach the decrement below, so the count stays
    // balanced.
    status = -1;
  }
  --runningCount;
  return status;
}

int runCountedProgram(std::atomic<int>& runningCount, const std::string& logFile, const std::string& program,
                      const std::vector<std::string>& arguments, std::string& output)
{
  ++runningCount;
  int status = -1;
  // Cleared first, so a start that throws leaves no text of an earlier run.
  output.clear();
  try
  {
    orvel::Logging(logFile, commandLogLine(program, arguments));
    output = orvel::getCombinedOutputFromCommand(program, arguments, status);
    if (!output.empty())
    {
      orvel::Logging(logFile, output);
    }
  }
  catch (...)
  {
    status = -1;
  }
  --runningCount;
  return status;
}

std::string failureReason(const std::string& output)
{
  std::istringstream lines(output);
  std::string line;
  std::string errors;
  std::string last;
  while (std::getline(lines, line))
  {
    const auto notBlank = [](unsigned char c) { return !std::isspace(c); };
    const auto begin = std::find_if(line.begin(), line.end(), notBlank);
    // For "  ab " begin is 2 and end is 4; in a blank line the two searches meet or cross, which
    // the test below catches.
    const auto end = std::find_if(line.rbegin(), line.rend(), notBlank).base();
    if (begin >= end)
    {
      continue;
    }
    const std::string trimmed(begin, end);
    last = trimmed;
    // Lines shorter than five characters give a shorter head and so never match.
    std::string head = trimmed.substr(0, 5);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    if (head == "error")
    {
      errors += (errors.empty() ? "" : "\n") + trimmed;
    }
  }
  return errors.empty() ? last : errors;
}
} // namespace launchers
