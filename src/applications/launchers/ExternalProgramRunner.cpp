#include "ExternalProgramRunner.h"

#include "Logging.h"
#include "Processes.h"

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
    status = -1;
  }
  --runningCount;
  return status;
}
} // namespace launchers
