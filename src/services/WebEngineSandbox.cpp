#include "WebEngineSandbox.h"

#include "Logging.h"

#include <cstdlib>
#include <unistd.h>

bool turnOffWebEngineSandboxWhenRoot(const std::string& logFile)
{
  constexpr const char* variable = "QTWEBENGINE_DISABLE_SANDBOX";
  if (::geteuid() != 0 || std::getenv(variable) != nullptr)
  {
    return false;
  }
  // The web engine reads the variable when its first page is made; setting
  // it here, before any Qt object, reaches it in time.
  if (::setenv(variable, "1", 0) != 0)
  {
    return false;
  }
  orvel::Logging(logFile, "Running as root: the web engine's sandbox is turned off for this process "
                          "(QTWEBENGINE_DISABLE_SANDBOX=1)");
  return true;
}
