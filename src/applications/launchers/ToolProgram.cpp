/*
 * Tells whether an outside program can be started, and writes its log lines.
 */
#include "ToolProgram.h"

#include "Logging.h"

#include <filesystem>
#include <unistd.h>

namespace launchers
{
bool ToolProgram::Installed() const
{
  // With an error code, a failed lookup gives false instead of throwing.
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

void ToolProgram::Log(const std::string& text) const
{
  if (!logFile.empty())
  {
    orvel::Logging(logFile, text);
  }
}
} // namespace launchers
