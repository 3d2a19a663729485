#include "CmdParser.h"

#include "Environment.h"
#include "FileSystem.h"
#include "Processes.h"
#include "Text.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

// CWL (Common Workflow Language v1.0) descriptions of a parser's command line,
// and the parser's private temporary folder.

namespace orvel
{
namespace
{
// Kept for readCWLFile and GetCommandFromCWL, which scripts and programs
// outside Tevra call.
[[noreturn]] void failWith(const std::string& message)
{
  std::cerr << message;
  std::cout.flush();
  std::cerr.flush();
  std::exit(1);
}

// A new folder of our own, mode 0700, never one that existed before: HOME +
// "/tmp" + six random characters (the system's temporary folder when HOME is
// not set). Ends with '/'; empty when no folder could be made.
std::string createTemporaryFolder()
{
  std::string base = getEnvironmentVariableValue("HOME");
  if (base.empty())
  {
    base = "/tmp";
  }
  std::string pattern = base + "/tmpXXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr)
  {
    return std::string();
  }
  return std::string(buffer.data()) + "/";
}

std::string withSlash(std::string folder)
{
  folder = replaceString(folder, "\\", "/");
  if (folder.empty() || folder.back() != '/')
  {
    folder += '/';
  }
  return folder;
}

std::string cwlType(const std::string& dataTypeString, bool optional)
{
  std::string type = "string";
  if (dataTypeString == "FILE")
  {
    type = "File";
  }
  else if (dataTypeString == "DIRECTORY")
  {
    type = "Directory";
  }
  else if (dataTypeString == "STRING")
  {
    type = "string";
  }
  else if (dataTypeString == "INTEGER")
  {
    type = "int";
  }
  else if (dataTypeString == "FLOAT")
  {
    type = "float";
  }
  else if (dataTypeString == "BOOL")
  {
    type = "boolean";
  }
  return optional ? type + "?" : type;
}

int parameterTypeOfCwl(const std::string& cwlTypeText)
{
  const std::string type = replaceString(cwlTypeText, "?", "");
  if (type == "File")
  {
    return CmdParser::Parameter::FILE;
  }
  if (type == "Directory")
  {
    return CmdParser::Parameter::DIRECTORY;
  }
  if (type == "string")
  {
    return CmdParser::Parameter::STRING;
  }
  if (type == "int")
  {
    return CmdParser::Parameter::INTEGER;
  }
  if (type == "float")
  {
    return CmdParser::Parameter::FLOAT;
  }
  if (type == "boolean")
  {
    return CmdParser::Parameter::BOOL;
  }
  return CmdParser::Parameter::NONE;
}

YAML::Node describeInput(const CmdParser::Parameter& parameter, bool optional)
{
  YAML::Node input;
  input["type"] = cwlType(parameter.dataTypeString, optional);
  input["label"] = parameter.dataRange.empty() ? std::string("none") : parameter.dataRange;
  YAML::Node binding;
  binding["position"] = 1;
  binding["prefix"] = "-" + parameter.laconic;
  input["inputBinding"] = binding;
  std::string doc;
  for (const std::string* line :
       { &parameter.description_line1, &parameter.description_line2, &parameter.description_line3,
         &parameter.description_line4, &parameter.description_line5 })
  {
    if (!line->empty())
    {
      doc += *line + ".";
    }
  }
  input["doc"] = doc;
  return input;
}

// Loads a YAML file; a missing file or one that is not YAML ends the process.
// Kept for readCWLFile and GetCommandFromCWL, which scripts and programs
// outside Tevra call.
YAML::Node loadOrFail(const std::string& path, const std::string& folderAsGiven)
{
  try
  {
    return YAML::LoadFile(path);
  }
  catch (const YAML::BadFile&)
  {
    failWith("File '" + folderAsGiven + "' not found.\n");
  }
  catch (const YAML::Exception& error)
  {
    failWith("File '" + path + "' is not valid YAML: " + error.what() + "\n");
  }
}

// The text of a scalar entry of a definition; anything else ends the process.
// Kept for readCWLFile, which scripts and programs outside Tevra call.
std::string scalarText(const YAML::Node& node, const std::string& what, const std::string& path)
{
  if (!node.IsDefined())
  {
    failWith("File '" + path + "': " + what + " is missing.\n");
  }
  if (node.IsNull())
  {
    return std::string();
  }
  if (!node.IsScalar())
  {
    failWith("File '" + path + "': " + what + " is not a single value.\n");
  }
  return node.Scalar();
}
} // namespace

std::string CmdParser::outputFolder(const std::string& folder)
{
  if (folder.empty() || !directoryExists(folder))
  {
    return createTemporaryFolder();
  }
  return withSlash(folder);
}

std::string CmdParser::writeCWLFile(const std::string& folder, bool overwrite)
{
  ensureWidths();
  const std::string target = outputFolder(folder);
  if (target.empty())
  {
    return std::string();
  }
  const std::string path = target + m_exeName + ".cwl";
  if (!overwrite && std::ifstream(path).is_open())
  {
    return std::string(); // an existing description stays as it is
  }

  YAML::Node document;
  document["cwlVersion"] = "v1.0";
  document["class"] = "CommandLineTool";
  document["baseCommand"] = m_exeName;
  YAML::Node inputs(YAML::NodeType::Map);
  for (const Parameter& parameter : m_requiredParameters)
  {
    inputs[parameter.verbose] = describeInput(parameter, false);
  }
  for (const Parameter& parameter : m_optionalParameters)
  {
    const std::string& name = parameter.verbose;
    if (name == "help" || name == "usage" || name == "version" || name == "LogFile")
    {
      continue;
    }
    inputs[name] = describeInput(parameter, true);
  }
  document["inputs"] = inputs;
  // Every CWL command-line tool declares its outputs; the program's files
  // are named by the user's arguments, so the engine collects none.
  document["outputs"] = YAML::Node(YAML::NodeType::Sequence);
  YAML::Node versions(YAML::NodeType::Sequence);
  versions.push_back(m_version);
  YAML::Node package;
  package["version"] = versions;
  YAML::Node packages;
  packages[m_exeName] = package;
  YAML::Node requirement;
  requirement["packages"] = packages;
  YAML::Node hints;
  hints["SoftwareRequirement"] = requirement;
  document["hints"] = hints;

  YAML::Emitter emitter;
  emitter << document;
  if (!emitter.good())
  {
    return std::string();
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << emitter.c_str() << '\n'; // a text file: its last line ends too
  file.close();
  if (!file)
  {
    return std::string();
  }
  return path;
}

void CmdParser::readCWLFile(const std::string& folder, bool)
{
  ensureWidths();
  if (folder.empty() || !directoryExists(folder))
  {
    // A new temporary folder holds no description; say so at once.
    failWith("File '" + folder + "' not found.\n");
  }
  const std::string path = withSlash(folder) + m_exeName + ".cwl";
  const YAML::Node document = loadOrFail(path, folder);
  if (!document.IsDefined() || document.IsNull())
  {
    return; // an empty description declares nothing
  }
  if (!document.IsMap())
  {
    failWith("File '" + path + "' is not a CWL description.\n");
  }
  const YAML::Node inputs = document["inputs"];
  if (!inputs.IsDefined() || inputs.IsNull())
  {
    return;
  }
  if (!inputs.IsMap())
  {
    failWith("File '" + path + "': the inputs must be a map from names to inputs.\n");
  }
  for (const auto& entry : inputs)
  {
    const std::string verbose = scalarText(entry.first, "an input name", path);
    const YAML::Node input = entry.second;
    if (!input.IsMap())
    {
      failWith("File '" + path + "': the input '" + verbose + "' is not a map.\n");
    }
    const std::string type = scalarText(input["type"], "the type of '" + verbose + "'", path);
    const std::string label = scalarText(input["label"], "the label of '" + verbose + "'", path);
    const std::string doc = scalarText(input["doc"], "the doc of '" + verbose + "'", path);
    const YAML::Node binding = input["inputBinding"];
    if (!binding.IsDefined() || !binding.IsMap())
    {
      failWith("File '" + path + "': the inputBinding of '" + verbose + "' is missing.\n");
    }
    const std::string prefix = scalarText(binding["prefix"], "the prefix of '" + verbose + "'", path);
    const std::string laconic = replaceString(prefix, "-", "");
    const int code = parameterTypeOfCwl(type);
    if (type.find('?') != std::string::npos)
    {
      addOptionalParameter(laconic, verbose, code, label, doc);
    }
    else
    {
      addRequiredParameter(laconic, verbose, code, label, doc);
    }
  }
}

std::vector<std::string> CmdParser::GetCommandFromCWL(const std::string& valueFolder,
                                                      const std::string& definitionFolder)
{
  ensureWidths();
  for (const std::string* folder : { &valueFolder, &definitionFolder })
  {
    if (folder->empty() || !directoryExists(*folder))
    {
      failWith("File '" + *folder + "' not found.\n");
    }
  }
  const std::string valuePath = withSlash(valueFolder) + m_exeName + ".yml";
  const std::string definitionPath = withSlash(definitionFolder) + m_exeName + ".cwl";
  const YAML::Node values = loadOrFail(valuePath, valueFolder);
  loadOrFail(definitionPath, definitionFolder); // must be a readable description

  std::vector<std::string> command{ m_exeName };
  if (!values.IsDefined() || values.IsNull())
  {
    return command;
  }
  if (!values.IsMap())
  {
    failWith("File '" + valuePath + "' must map parameter names to values.\n");
  }
  for (const auto& entry : values)
  {
    const std::string name = scalarText(entry.first, "a parameter name", valuePath);
    const std::string value = scalarText(entry.second, "the value of '" + name + "'", valuePath);
    const std::string laconic = getLaconic(name);
    if (laconic.empty())
    {
      failWith("No matching parameter found for '" + name + "'.\n");
    }
    command.push_back("-" + laconic);
    command.push_back(value);
  }
  return command;
}

void CmdParser::cwlrunner(const std::string& definitionFile, const std::string& valueFile, bool definitionOnly)
{
  std::vector<std::string> arguments{ definitionFile };
  if (!definitionOnly)
  {
    arguments.push_back(valueFile);
  }
  // The runner's own status says nothing the caller could act on.
  runProgram("cwl-runner", arguments);
}

std::string CmdParser::checkDefault(const std::string&)
{
  return std::string();
}

void CmdParser::createNode(const std::string&) {}
void CmdParser::addInputs(const std::string&) {}
void CmdParser::addOutputs(const std::string&) {}
void CmdParser::deleteNode(const std::string&) {}
void CmdParser::logCWL(const std::string&, const std::string&) {}
} // namespace orvel
