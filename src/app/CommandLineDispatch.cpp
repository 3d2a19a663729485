#include "CommandLineDispatch.h"

#include "Paths.h"
#include "Processes.h"

#include <algorithm>
#include <cctype>
#include <iostream>

namespace
{
std::string lowerCase(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}
} // namespace

std::string cwlDefinitionFolder(const std::string& executableFolder)
{
  std::string folder = orvel::normPath(executableFolder);
  if (folder.empty() || folder.back() != '/')
  {
    folder += '/';
  }
  return folder + "../Resources/etc/cwlDefinitions/";
}

std::string cwlApplicationName(const std::string& definitionFile)
{
  return orvel::getFilenameBase(definitionFile, true);
}

int findCwlApplication(const std::vector<std::string>& definitionFiles, const std::string& firstArgument)
{
  // Only a whole application name selects it: a part of a name, an empty
  // argument or anything that looks like a path (an image to show) starts the
  // window instead, so a patient's file never reaches a tool program by a
  // chance match.
  if (firstArgument.empty() || firstArgument.find_first_of("/.\\") != std::string::npos)
  {
    return -1;
  }
  const std::string wanted = lowerCase(firstArgument);
  for (std::size_t i = 0; i < definitionFiles.size(); ++i)
  {
    if (lowerCase(cwlApplicationName(definitionFiles[i])) == wanted)
    {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int runCwlApplication(const std::string& toolProgram, const std::vector<std::string>& arguments)
{
  const int status = orvel::runProgram(toolProgram, arguments);
  if (status < 0)
  {
    std::cerr << "Could not start the application's tool program '" << toolProgram << "'.\n";
    return 127;
  }
  return status;
}

void echoCWLFiles(std::vector<std::string> definitionFiles)
{
  echoCWLFiles(definitionFiles, std::cout);
}

void echoCWLFiles(const std::vector<std::string>& definitionFiles, std::ostream& stream)
{
  stream << "Availble CWL applications (refer to individual CLI usage): \n\n";
  for (const std::string& file : definitionFiles)
  {
    stream << "\t" << cwlApplicationName(file) << "\n";
  }
}
