#include "FileSystem.h"
#include "Logging.h"
#include "TevraGlobals.h"

#include <iostream>

// Entry of the Tevra executable. For now it prepares the per-user folders and
// the daily log; the graphical application and the command-line dispatch are
// started from here as they are built.
int main(int argc, char** argv)
{
  orvel::createDir(settingsFolder);
  orvel::createDir(versionFolder);
  orvel::Logging(dailyLogFile, "New Tevra session starting...");
  std::cout << "Tevra " << tevraVersion << "\n";
  orvel::Logging(dailyLogFile, "Tevra session Ending...");
  return 0;
}
