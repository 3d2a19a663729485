/*
 * Turns a tool name into a path by choosing the program name, joining it to the folder and
 * normalising the result.
 */
#include "ExternalToolPath.h"

#include "Paths.h"
#include "TevraGlobals.h"
#include "Text.h"

std::string externalToolPath(const std::string& name)
{
  return externalToolPath(name, exePath);
}

std::string externalToolPath(const std::string& name, const std::string& executableFolder)
{
  std::string program = name;
  // find matches anywhere in the name: "spindrel_cli" becomes "SpindrelGUI", while
  // "kalde_spindrel" is kept.
  if (name.find("spindrel") != std::string::npos && name.find("kalde") == std::string::npos &&
      name.find("segvue") == std::string::npos)
  {
    program = "SpindrelGUI";
  }
  std::string path;
  // Compares the whole name, so "segvue_spindrel" takes the plain branch.
  if (name == "segvue")
  {
    path = executableFolder + "../Resources/bin/Segvue.app/Contents/MacOS/Segvue";
  }
  else
  {
    path = executableFolder + "../Resources/bin/" + program;
  }
  // An executable that already lives in Resources/bin would otherwise point
  // into Resources/Resources/bin.
  return orvel::replaceString(orvel::normPath(path), "/Resources/Resources/", "/Resources/");
}
