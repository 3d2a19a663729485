#include "CmdParser.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

// The parser configuration file: one line per declared parameter,
//   ":" verbose ":" " " "%" type name "%" " " "*" range "*" " " description
// the description being the five description lines joined by single blanks.

namespace orvel
{
namespace
{
constexpr char kConfigSeparators[] = { ':', '%', '*' };

// Reads the field that starts at the separator at `position` and moves
// `position` to its closing separator. A field that does not start where
// expected is empty and the position moves on by two; a field without its
// closing separator runs to the end of the line. Never reads outside the line.
// Kept for readConfigFile, which scripts and programs outside Tevra call.
std::string readConfigToken(const std::string& line, std::size_t& position, int separatorIndex)
{
  const char separator = kConfigSeparators[separatorIndex];
  if (position >= line.size() || line[position] != separator)
  {
    position += 2;
    return std::string();
  }
  if (position + 1 < line.size() && line[position + 1] == separator)
  {
    position += 1;
    return std::string();
  }
  const std::size_t closing = line.find(separator, position + 1);
  if (closing == std::string::npos)
  {
    const std::string field = line.substr(position + 1);
    position = line.size();
    return field;
  }
  const std::string field = line.substr(position + 1, closing - position - 1);
  position = closing;
  return field;
}
} // namespace

std::string CmdParser::writeConfigFile(const std::string& folder)
{
  ensureWidths();
  const std::string target = outputFolder(folder);
  if (target.empty())
  {
    return std::string();
  }
  const std::string path = target + m_exeName + ".txt";
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file.is_open())
  {
    return std::string();
  }
  for (const std::vector<Parameter>* list : { &m_requiredParameters, &m_optionalParameters })
  {
    for (const Parameter& parameter : *list)
    {
      file << ":" << parameter.verbose << ":"
           << " "
           << "%" << parameter.dataTypeString << "%"
           << " "
           << "*" << parameter.dataRange << "*"
           << " " << parameter.description_line1 << " " << parameter.description_line2 << " "
           << parameter.description_line3 << " " << parameter.description_line4 << " " << parameter.description_line5
           << "\n";
    }
  }
  file.close();
  return file ? path : std::string();
}

std::vector<CmdParser::Parameter> CmdParser::readConfigFile(const std::string& path, bool readDescription)
{
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open())
  {
    std::cerr << "File '" << path << "' not found.\n";
    std::cerr.flush();
    std::exit(1);
  }
  std::vector<Parameter> parameters;
  std::string line;
  while (std::getline(file, line, '\n'))
  {
    if (line.empty())
    {
      continue;
    }
    std::size_t position = 0;
    const std::string verbose = readConfigToken(line, position, 0);
    position += 2;
    const std::string typeName = readConfigToken(line, position, 1);
    position += 2;
    const std::string range = readConfigToken(line, position, 2);
    std::string description;
    if (readDescription && position + 2 <= line.size())
    {
      description = line.substr(position + 2);
    }
    parameters.emplace_back("", verbose, typeName, range, description);
  }
  return parameters;
}
} // namespace orvel
