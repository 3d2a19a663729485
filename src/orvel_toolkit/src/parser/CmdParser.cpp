/*
 * Holds the options a program declares and answers queries by scanning the command line afresh
 * each time. The constructor copies the arguments and enters the built-in switches as optional
 * parameters; the program then adds its own, and queries follow. The first query fixes the column
 * widths, checks the number of arguments and looks for the required parameters, so declarations
 * belong before it. A value getter checks the declared type, finds the option's position through
 * compareParameter and reads the argument after it. Many failures end the process with status 1,
 * and a query that meets a built-in switch may carry it out and end the process too.
 */
#include "CmdParser.h"

#include "CmdParserSwitchError.h"

#include "FileSystem.h"
#include "NumberText.h"
#include "Paths.h"
#include "ProgramVersion.h"
#include "Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <libgen.h>
#include <sys/stat.h>

// Declarations, argument scanning and values of the parser. The texts are in
// CmdParserTexts.cpp, the CWL descriptions in CmdParserCwl.cpp and the
// configuration files in CmdParserConfig.cpp.

namespace orvel
{
namespace
{
// The built-in switches: canonical (laconic) name and the spellings that count
// as it, compared in lower case.
struct BuiltInSwitch
{
  // Doubles as the canonical name that carryOutSwitch branches on, so a changed name here needs
  // the same change there.
  const char* laconic;
  const char* verbose;
  const char* description;
  // Whole arguments, dashes included. They must be in lower case, because the argument is lowered
  // before the comparison: "--HELP" matches "--help".
  std::vector<std::string> spellings;
};

// The constructor also enters these as optional parameters. A further entry therefore raises the
// limit in checkArgumentCount by two, and it needs its own branch in carryOutSwitch, which
// otherwise just ends the process with status 0.
const std::vector<BuiltInSwitch>& builtInSwitches()
{
  static const std::vector<BuiltInSwitch> switches = {
    { "u", "usage", "Prints basic usage message", { "usage", "-usage", "--usage", "u", "-u", "--u" } },
    { "h", "help", "Prints verbose usage information", { "help", "-help", "--help", "h", "-h", "--h" } },
    { "v",
      "version",
      "Prints information about software version",
      { "version", "-version", "--version", "v", "-v", "--v" } },
    { "rt", "run-test", "Runs the tests", { "run-test", "-run-test", "--run-test", "rt", "-rt", "--rt" } },
    { "cwl", "cwl", "Generates a .cwl file for the software", { "cwl", "-cwl", "--cwl" } },
  };
  return switches;
}

// Exact comparison with the canonical name only: "h" matches, while "help" has to go through
// canonicalSwitchName first.
bool isBuiltInLaconic(const std::string& name)
{
  for (const BuiltInSwitch& builtIn : builtInSwitches())
  {
    if (name == builtIn.laconic)
    {
      return true;
    }
  }
  return false;
}

std::string lowerCase(std::string text)
{
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char above 127 can have.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Inner dashes go as well as leading ones: "run-test" is stored as "runtest". canonicalSwitchName
// strips a long argument the same way, which is what lets the two meet.
std::string withoutDashes(const std::string& name)
{
  return replaceString(replaceString(name, "-", ""), "--", "");
}

// std::exit does not unwind the stack, so destructors of local objects in the callers do not run.
// Work that must be completed cannot be left to them.
[[noreturn]] void endProcess(int status)
{
  std::cout.flush();
  std::cerr.flush();
  std::exit(status);
}

// The message is printed as it stands; a line break has to be part of it.
[[noreturn]] void failWith(const std::string& message)
{
  std::cerr << message;
  endProcess(1);
}

// The parser's split of a path into folder (ending '/') and last component;
// a compressed ending (.gz, .bz, .zip, .bz2) is taken off first.
void splitExecutablePath(std::string path, std::string& folder, std::string& name)
{
  // At most one ending is removed, since the loop stops at the first hit: "a.zip.gz" becomes
  // "a.zip".
  for (const char* ending : { ".gz", ".bz", ".zip", ".bz2" })
  {
    const std::string text(ending);
    if (path.size() >= text.size() && path.compare(path.size() - text.size(), text.size(), text) == 0)
    {
      path.erase(path.size() - text.size());
      break;
    }
  }
  // dirname and basename may write into the text they are given and may return a pointer into it.
  // Each gets its own writable, null-terminated copy, so the first call cannot spoil the input of
  // the second. "/opt/bin/tool" gives the folder "/opt/bin/" and the name "tool"; a bare "tool"
  // gives "./" and "tool".
  std::vector<char> copy(path.begin(), path.end());
  copy.push_back('\0');
  const char* directory = ::dirname(copy.data());
  if (directory == nullptr)
  {
    failWith("No filename path has been detected.\n");
  }
  folder = replaceString(directory, "\\", "/");
  if (folder.empty() || folder.back() != '/')
  {
    folder += '/';
  }
  std::vector<char> copy2(path.begin(), path.end());
  copy2.push_back('\0');
  const char* base = ::basename(copy2.data());
  if (base == nullptr)
  {
    failWith("No filename base has been detected.\n");
  }
  name = base;
}
} // namespace

// ---------------------------------------------------------------------------
// Parameter records

std::string CmdParser::Parameter::typeName(int dataType)
{
  // This text becomes dataTypeString, which the usage line and the type errors show. A new type
  // code needs an entry here and in typeCode.
  switch (dataType)
  {
    case FILE:
      return "FILE";
    case DIRECTORY:
      return "DIRECTORY";
    case STRING:
      return "STRING";
    case INTEGER:
      return "INTEGER";
    case FLOAT:
      return "FLOAT";
    case BOOL:
      return "BOOL";
    case NONE:
      return "NONE";
    default:
      return "UNKNOWN";
  }
}

// Accepts "BOOLEAN" as a second name for BOOL. The comparison is case-sensitive, and an unknown
// name gives -1, which none of the value getters accepts.
int CmdParser::Parameter::typeCode(const std::string& dataTypeName)
{
  static const std::vector<std::pair<std::string, int>> codes = {
    { "FILE", FILE },   { "DIRECTORY", DIRECTORY }, { "STRING", STRING }, { "INTEGER", INTEGER },
    { "FLOAT", FLOAT }, { "BOOL", BOOL },           { "BOOLEAN", BOOL },  { "NONE", NONE },
  };
  for (const auto& entry : codes)
  {
    if (entry.first == dataTypeName)
    {
      return entry.second;
    }
  }
  return -1;
}

// length is computed from the members laconic and verbose, already free of dashes, not from the
// arguments. Members are initialised in the order the class declares them, so both must be
// declared before length.
CmdParser::Parameter::Parameter(const std::string& laconicName, const std::string& verboseName, int type,
                                const std::string& range, const std::string& line1, const std::string& line2,
                                const std::string& line3, const std::string& line4, const std::string& line5)
  : laconic(withoutDashes(laconicName)), verbose(withoutDashes(verboseName)), dataType(type),
    dataTypeString(typeName(type)), dataRange(range), description_line1(line1), description_line2(line2),
    description_line3(line3), description_line4(line4), description_line5(line5),
    length(laconic.size() + verbose.size())
{
}

// Keeps the type name as given, so a parameter made with "BOOLEAN" has the code BOOL but still
// shows "BOOLEAN" in texts.
CmdParser::Parameter::Parameter(const std::string& laconicName, const std::string& verboseName,
                                const std::string& dataTypeName, const std::string& range, const std::string& line1,
                                const std::string& line2, const std::string& line3, const std::string& line4,
                                const std::string& line5)
  : laconic(withoutDashes(laconicName)), verbose(withoutDashes(verboseName)), dataType(typeCode(dataTypeName)),
    dataTypeString(dataTypeName), dataRange(range), description_line1(line1), description_line2(line2),
    description_line3(line3), description_line4(line4), description_line5(line5),
    length(laconic.size() + verbose.size())
{
}

// ---------------------------------------------------------------------------
// Construction and declarations

CmdParser::CmdParser(int argc, char** argv, const std::string& exeName)
  : m_allowNoArguments(false), m_argc(argc), m_maxLength(0), m_widthsComputed(false), m_builtInSwitchSeen(false),
    m_argumentCountPending(true), m_maxLaconicLength(0)
{
  for (int i = 0; i < argc; ++i)
  {
    // A null entry becomes an empty string, so positions in m_argv stay equal to those in argv.
    m_argv.emplace_back(argv != nullptr && argv[i] != nullptr ? argv[i] : "");
  }
  m_version = programVersion;

  std::string name;
  // Only the folder is kept from this split. The name shown in messages is the caller's exeName
  // when that is not empty, and otherwise comes from the path below.
  splitExecutablePath(getFullPath(), m_exePath, name);
  if (!exeName.empty())
  {
    m_exeName = exeName;
  }
  else
  {
    const std::string fullPath = getFullPath();
    if (!fullPath.empty())
    {
      std::string folder;
      splitExecutablePath(fullPath, folder, m_exeName);
    }
  }
  m_exampleOfUsage.clear();

  // Entered directly, because addParameterTo refuses these names. They are in the list from the
  // start, so the widths and the argument limit always include them.
  for (const BuiltInSwitch& builtIn : builtInSwitches())
  {
    m_optionalParameters.emplace_back(builtIn.laconic, builtIn.verbose, Parameter::NONE, "", builtIn.description);
  }
}

CmdParser::~CmdParser() = default;

// Common path of the optional and required declarations. A built-in name is ignored silently,
// while an empty name or an empty first description line ends the process with status 1. Spaces
// are removed from the verbose name so that it can be typed as a single argument.
void CmdParser::addParameterTo(std::vector<Parameter>& list, const std::string& laconic, const std::string& verbose,
                               int dataType, const std::string& dataRange, const std::string& line1,
                               const std::string& line2, const std::string& line3, const std::string& line4,
                               const std::string& line5)
{
  if (isBuiltInLaconic(laconic))
  {
    return; // the built-in switches cannot be declared again
  }
  if (laconic.empty())
  {
    failWith("Laconic parameter cannot be empty");
  }
  if (verbose.empty())
  {
    failWith("Verbose parameter cannot be empty");
  }
  if (line1.empty())
  {
    failWith("Failure to initialize an empty string as description_line1");
  }
  list.emplace_back(laconic, replaceString(verbose, " ", ""), dataType, dataRange, line1, line2, line3, line4, line5);
}

void CmdParser::addOptionalParameter(const std::string& laconic, const std::string& verbose, const int& dataType,
                                     const std::string& dataRange, const std::string& line1, const std::string& line2,
                                     const std::string& line3, const std::string& line4, const std::string& line5)
{
  addParameterTo(m_optionalParameters, laconic, verbose, dataType, dataRange, line1, line2, line3, line4, line5);
}

void CmdParser::addRequiredParameter(const std::string& laconic, const std::string& verbose, const int& dataType,
                                     const std::string& dataRange, const std::string& line1, const std::string& line2,
                                     const std::string& line3, const std::string& line4, const std::string& line5)
{
  addParameterTo(m_requiredParameters, laconic, verbose, dataType, dataRange, line1, line2, line3, line4, line5);
}

void CmdParser::addParameter(const std::string& laconic, const std::string& verbose, const int& dataType,
                             const std::string& dataRange, const std::string& line1, const std::string& line2,
                             const std::string& line3, const std::string& line4, const std::string& line5)
{
  addOptionalParameter(laconic, verbose, dataType, dataRange, line1, line2, line3, line4, line5);
}

void CmdParser::addApplicationDescription(const std::string& description)
{
  m_description = description;
}

// Removes the program's own name from the command. "./" has to be tried before "/": with the name
// "tool", "./tool -i a" becomes " -i a", whereas removing "/tool" first would leave a stray dot.
void CmdParser::addExampleUsage(const std::string& command, const std::string& result)
{
  std::string cleaned = replaceString(command, m_exeName + ".exe", "");
  cleaned = replaceString(cleaned, "./" + m_exeName, "");
  cleaned = replaceString(cleaned, "/" + m_exeName, "");
  m_exampleUsages.emplace_back(cleaned, result);
}

// Fills m_exampleOfUsage, the single example shown when a required parameter is missing; the
// examples of addExampleUsage are kept in a separate list.
void CmdParser::exampleUsage(const std::string& example)
{
  std::cerr << "!!! CmdParser::exampleUsage() IS DEPRECATED; use CmdParser::AddExampleUsage instead !!!\n";
  std::string cleaned = replaceString(example, m_exeName + ".exe", "");
  m_exampleOfUsage = replaceString(cleaned, "./" + m_exeName, "");
}

// ---------------------------------------------------------------------------
// Column widths and required parameters

void CmdParser::computeColumnWidths()
{
  m_maxLength = 0;
  m_maxLaconicLength = 0;
  for (const std::vector<Parameter>* list : { &m_optionalParameters, &m_requiredParameters })
  {
    for (const Parameter& parameter : *list)
    {
      m_maxLength = std::max(m_maxLength, parameter.length);
      m_maxLaconicLength = std::max(m_maxLaconicLength, parameter.laconic.size());
    }
  }
  // Five columns are added to the longest pair of names. With the built-in switches alone the
  // longest is "rt" plus "runtest", 9 characters, which gives 14; the longest laconic name is then
  // "cwl" with 3.
  m_maxLength += 5;
  // Set before any query is made, so that the scans started by verifyRequiredParameters find the
  // widths ready and ensureWidths does not call back into it.
  m_widthsComputed = true;
}

// Ends the process with status 1 at the first required parameter that is not on the command line.
// It queries with execute set, so a built-in switch met on the way is carried out instead of a
// missing parameter being reported.
void CmdParser::verifyRequiredParameters()
{
  computeColumnWidths();
  // With argc at 1 there are no arguments at all; that case is left to checkArgumentCount, which
  // can be told to allow it.
  if (m_builtInSwitchSeen || m_argc == 1 || m_requiredParameters.empty())
  {
    return;
  }
  // A copy: a query may not add parameters, but the list must not move under
  // the loop whatever happens.
  const std::vector<Parameter> required = m_requiredParameters;
  for (const Parameter& parameter : required)
  {
    int position = 0;
    const bool given = compareParameter(parameter.laconic, position, true) || m_builtInSwitchSeen;
    if (!given)
    {
      std::cout << "The required parameter '" << parameter.laconic
                << "' is missing from the command line arguments you provided. See '" << m_exeName
                << " --help' for extended help.\n\n";
      std::cout << "An exemplary usage scenario: \n\n" << m_exeName << " " << m_exampleOfUsage << "\n\n";
      endProcess(1);
    }
  }
}

// Entry point of the one-time checks. Only the first call does any work, so parameters declared
// after it are not included in the widths or the required check.
void CmdParser::ensureWidths()
{
  if (!m_widthsComputed)
  {
    verifyRequiredParameters();
  }
}

void CmdParser::checkArgumentCount()
{
  if (!m_argumentCountPending)
  {
    return;
  }
  const long long count = static_cast<long long>(m_requiredParameters.size() + m_optionalParameters.size());
  // The count includes the five built-in switches. With 3 declared parameters it is 8 and the
  // limit 11, and argc counts the program name, so up to 10 arguments pass.
  const long long limit = 2 * count - 5;
  const char* problem = nullptr;
  if (m_argc > limit)
  {
    problem = "Extra parameters passed, please check usage. Exiting.\n\n";
  }
  else if (m_argc <= 1 && !m_allowNoArguments)
  {
    problem = "Insufficient parameters passed, please check usage. Exiting.\n\n";
  }
  if (problem != nullptr)
  {
    std::cerr << problem;
    std::cerr.flush();
    // Only the widths: the usage text is printed whatever else is wrong.
    if (!m_widthsComputed)
    {
      computeColumnWidths();
    }
    echoUsage();
    endProcess(1);
  }
  // Cleared only once the check has passed. Later queries skip it, so the limit reflects the
  // declarations present at that time.
  m_argumentCountPending = false;
}

// ---------------------------------------------------------------------------
// Scanning

std::string CmdParser::canonicalSwitchName(const std::string& text)
{
  std::string result = text;
  const std::string lower = lowerCase(text);
  for (const BuiltInSwitch& builtIn : builtInSwitches())
  {
    if (std::find(builtIn.spellings.begin(), builtIn.spellings.end(), lower) != builtIn.spellings.end())
    {
      result = builtIn.laconic;
      break;
    }
  }
  // Needed before the length test below, because m_maxLaconicLength is 0 until the widths are
  // computed and every non-empty text would then count as long.
  ensureWidths();
  // With a longest laconic name of 3, "-i" and "--i" are returned unchanged and compareParameter
  // deals with their dashes. "--input" is longer, becomes "input" and then, if that is a declared
  // verbose name, its laconic name.
  if (result.size() <= m_maxLaconicLength)
  {
    return result; // short texts keep their dashes and are no verbose names
  }
  result = replaceString(result, "--", "");
  result = replaceString(result, "-", "");
  for (const std::vector<Parameter>* list : { &m_requiredParameters, &m_optionalParameters })
  {
    for (const Parameter& parameter : *list)
    {
      if (result == parameter.verbose)
      {
        result = parameter.laconic;
      }
    }
  }
  return result;
}

// Does not return: it either throws or ends the process with status 0. The error passes through
// compareParameter, so a value getter can throw it as well.
void CmdParser::carryOutSwitch(const std::string& canonical)
{
  if (canonical == "u")
  {
    echoUsage();
  }
  else if (canonical == "h")
  {
    echoHelp();
  }
  else if (canonical == "v")
  {
    echoVersion();
  }
  else if (canonical == "cwl")
  {
    // An empty result from writeCWLFile is taken as failure and must not reach the status 0 below.
    if (writeCWLFile(m_exePath, true).empty())
    {
      throw CmdParserSwitchError("Could not write the CWL description of " + m_exeName + " into '" + m_exePath +
                                 "'.\n");
    }
  }
  else if (canonical == "rt")
  {
    // Ending with 0 would pass for a self-test that ran and succeeded.
    throw CmdParserSwitchError("No self-test is available for " + m_exeName + ".\n");
  }
  endProcess(0);
}

// Scans from the first argument after the program name and stops at the first match, so the
// earliest of repeated options counts. position is set only when the result is true. Both sides go
// through canonicalSwitchName, which lets a query by laconic or verbose name find either form.
bool CmdParser::compareParameter(const std::string& name, int& position, bool execute)
{
  checkArgumentCount();
  const std::string wanted = canonicalSwitchName(name);
  for (int i = 1; i < m_argc; ++i)
  {
    const std::string argument = canonicalSwitchName(m_argv[static_cast<std::size_t>(i)]);
    if (isBuiltInLaconic(argument))
    {
      m_builtInSwitchSeen = true;
      // "rt" and "cwl" are carried out even if the caller only asks; the usage, help and version
      // switches need execute.
      if (argument == "rt" || argument == "cwl" || execute)
      {
        carryOutSwitch(argument);
      }
      if (wanted == argument)
      {
        position = i;
        return true;
      }
      continue;
    }
    if (argument == wanted)
    {
      position = i;
      return true;
    }
    // "-i" and "--i" keep their dashes when short; pad the other side.
    const std::size_t shorter = std::min(argument.size(), wanted.size());
    const std::size_t longer = std::max(argument.size(), wanted.size());
    const std::size_t difference = longer - shorter;
    // "-i" against "i" differs by 1 and "--i" against "i" by 2. The shorter text is given that
    // many dashes and the two are compared again, so it does not matter which side carries them.
    if (difference == 1 || difference == 2)
    {
      const std::string dashes(difference, '-');
      const bool argumentShorter = argument.size() < wanted.size();
      const std::string paddedArgument = argumentShorter ? dashes + argument : argument;
      const std::string paddedWanted = argumentShorter ? wanted : dashes + wanted;
      if (paddedArgument == paddedWanted)
      {
        position = i;
        return true;
      }
    }
  }
  return false;
}

// For callers that need only the answer; the built-in switches are treated as in the overload with
// a position.
bool CmdParser::compareParameter(const std::string& name, bool execute)
{
  int position = 0;
  return compareParameter(name, position, execute);
}

bool CmdParser::isPresent(const std::string& name, bool execute)
{
  int position = 0;
  return compareParameter(name, position, execute);
}

// ---------------------------------------------------------------------------
// Lookups and values

const CmdParser::Parameter* CmdParser::findParameter(const std::string& name)
{
  ensureWidths();
  if (name.empty())
  {
    failWith("Parameter cannot be an empty string. Please try again.\n");
  }
  for (const std::vector<Parameter>* list : { &m_requiredParameters, &m_optionalParameters })
  {
    for (const Parameter& parameter : *list)
    {
      if (parameter.laconic == name || parameter.verbose == name)
      {
        return &parameter;
      }
    }
  }
  return nullptr;
}

std::string CmdParser::getDescription(const std::string& name, bool newLines)
{
  const Parameter* parameter = findParameter(name);
  if (parameter == nullptr)
  {
    return std::string();
  }
  // Four separators are always written, so unused description lines leave empty lines or extra
  // spaces.
  const std::string separator = newLines ? "\n" : " ";
  return parameter->description_line1 + separator + parameter->description_line2 + separator +
         parameter->description_line3 + separator + parameter->description_line4 + separator +
         parameter->description_line5;
}

std::string CmdParser::getDataTypeAsString(const std::string& name)
{
  const Parameter* parameter = findParameter(name);
  return parameter != nullptr ? parameter->dataTypeString : std::string();
}

int CmdParser::getDataTypeAsEnumCode(const std::string& name)
{
  const Parameter* parameter = findParameter(name);
  return parameter != nullptr ? parameter->dataType : -1;
}

// Takes a verbose name only, as stored without dashes, and returns an empty string if no parameter
// has it.
std::string CmdParser::getLaconic(const std::string& verboseName)
{
  ensureWidths();
  if (verboseName.empty())
  {
    failWith("Parameter cannot be an empty string. Please try again.\n");
  }
  for (const std::vector<Parameter>* list : { &m_requiredParameters, &m_optionalParameters })
  {
    for (const Parameter& parameter : *list)
    {
      if (parameter.verbose == verboseName)
      {
        return parameter.laconic;
      }
    }
  }
  return std::string();
}

// Guards the value getters against a wrong declaration in the program. An undeclared name has the
// code -1, which is in none of their lists, so asking for it also ends the process.
void CmdParser::requireType(const std::string& name, const std::vector<int>& allowedCodes, const std::string& asWhat)
{
  const int code = getDataTypeAsEnumCode(name);
  if (std::find(allowedCodes.begin(), allowedCodes.end(), code) == allowedCodes.end())
  {
    failWith("The data type of the requested parameter, '" + name + "' is classified as '" + getDataTypeAsString(name) +
             "' and cannot be returned as a " + asWhat + ".\n");
  }
}

// Leaves value untouched when the option is absent, so the caller can set a default beforehand.
// The numeric and text overloads overwrite it instead.
void CmdParser::getParameterValue(const std::string& name, bool& value)
{
  requireType(name, { Parameter::BOOL }, "BOOL");
  int position = 0;
  if (!compareParameter(name, position, true))
  {
    return;
  }
  if (position + 1 >= m_argc)
  {
    value = true; // given bare at the end
    return;
  }
  const std::string& next = m_argv[static_cast<std::size_t>(position + 1)];
  static const std::vector<std::string> truthTexts = { "1", "true", "True", "TRUE", "yes", "Yes", "YES", "" };
  // The empty text counts as true. Of the rest, a text starting with a dash is taken as the next
  // option and gives true, and anything else, such as "0" or "no", gives false.
  if (std::find(truthTexts.begin(), truthTexts.end(), next) != truthTexts.end())
  {
    value = true;
    return;
  }
  // Given bare and followed by another option.
  value = next[0] == '-';
}

namespace
{
[[noreturn]] void missingValue(const std::string& name)
{
  failWith("No value was given for the parameter '" + name + "'.\n");
}
} // namespace

// Returns false if the option is absent and ends the process if it is the last argument. The
// following argument is taken whatever it looks like, so "-5" works as a value.
bool CmdParser::valueTextOf(const std::string& name, std::string& text)
{
  int position = 0;
  if (!compareParameter(name, position, true))
  {
    return false;
  }
  if (position + 1 >= m_argc)
  {
    missingValue(name);
  }
  text = m_argv[static_cast<std::size_t>(position + 1)];
  return true;
}

// An absent option gives -1, which a caller cannot tell from a given -1 without isPresent.
void CmdParser::getParameterValue(const std::string& name, int& value)
{
  requireType(name, { Parameter::INTEGER }, "INTEGER");
  std::string text;
  value = valueTextOf(name, text) ? leadingInt(text) : -1;
}

// An absent option gives 0, not -1 as in the int overload. A reading of -1 becomes
// 18446744073709551615.
void CmdParser::getParameterValue(const std::string& name, std::uint64_t& value)
{
  requireType(name, { Parameter::INTEGER }, "INTEGER");
  std::string text;
  // The 32-bit reading widened with its sign, as the integer overload reads.
  const long long signedValue = valueTextOf(name, text) ? leadingInt(text) : 0;
  value = static_cast<std::uint64_t>(signedValue);
}

void CmdParser::getParameterValue(const std::string& name, float& value)
{
  requireType(name, { Parameter::FLOAT }, "FLOAT");
  std::string text;
  value = valueTextOf(name, text) ? static_cast<float>(leadingDouble(text)) : -1.0f;
}

// Clears value both when the option is absent and when nothing follows it; unlike the numeric
// overloads, it does not end the process for a missing value.
void CmdParser::getParameterValue(const std::string& name, std::string& value)
{
  requireType(name, { Parameter::FILE, Parameter::DIRECTORY, Parameter::STRING, Parameter::NONE }, "STRING");
  int position = 0;
  if (!compareParameter(name, position, true) || position + 1 >= m_argc)
  {
    value.clear();
    return;
  }
  value = m_argv[static_cast<std::size_t>(position + 1)];
}
// ---------------------------------------------------------------------------
// Whole-command-line check

namespace
{
// The whole text is one number of the kind (a leading '+' allowed).
bool isWholeNumber(const std::string& text, bool integer)
{
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // std::from_chars does not accept a leading '+', so it is skipped here; a lone "+" then leaves
  // nothing and is refused.
  if (first != last && *first == '+')
  {
    ++first;
  }
  if (first == last)
  {
    return false;
  }
  if (integer)
  {
    int value = 0;
    const std::from_chars_result read = std::from_chars(first, last, value);
    // Reading must reach the end of the text: "3.5" stops at the dot and is refused as an integer.
    // 2147483648 is refused too, as it does not fit a 32-bit int.
    return read.ec == std::errc() && read.ptr == last;
  }
  double value = 0.0;
  const std::from_chars_result read = std::from_chars(first, last, value);
  // std::from_chars reads "inf" and "nan" as numbers, hence the test for a finite value.
  return read.ec == std::errc() && read.ptr == last && std::isfinite(value);
}

// True for the accepted texts of either truth value, "false" and "no" included: it checks the
// form, not the meaning.
bool isTruthText(const std::string& text)
{
  static const std::vector<std::string> texts = { "1",  "true",  "True",  "TRUE",  "yes", "Yes",
                                                  "YES", "0",     "false", "False", "FALSE", "no",
                                                  "No",  "NO" };
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Removes two dashes at most and leaves inner ones. std::string::compare copes with texts shorter
// than two characters, so "-" and the empty text both give an empty result.
std::string withoutLeadingDashes(const std::string& text)
{
  const std::size_t dashes = text.compare(0, 2, "--") == 0 ? 2 : (text.compare(0, 1, "-") == 0 ? 1 : 0);
  return text.substr(dashes);
}
} // namespace

// Returns the first problem as text, or an empty string if there is none, and leaves printing and
// ending to the caller. It walks the arguments in order and steps over each value, so a value is
// not mistaken for an option. Missing required parameters are not its concern.
std::string CmdParser::argumentProblem(const std::vector<std::string>& passedOn)
{
  for (std::size_t i = 1; i < m_argv.size(); ++i)
  {
    const std::string lower = lowerCase(m_argv[i]);
    for (const BuiltInSwitch& builtIn : builtInSwitches())
    {
      if (std::find(builtIn.spellings.begin(), builtIn.spellings.end(), lower) != builtIn.spellings.end())
      {
        // A built-in switch anywhere turns the check off, so asking for help works even beside a
        // mistyped option.
        return std::string();
      }
    }
  }
  for (std::size_t i = 1; i < m_argv.size(); ++i)
  {
    const std::string& argument = m_argv[i];
    if (argument.size() < 2 || argument[0] != '-')
    {
      continue; // a word the program reads itself
    }
    const std::string name = withoutLeadingDashes(argument);
    if (std::find(passedOn.begin(), passedOn.end(), name) != passedOn.end())
    {
      // Steps over the value of an option that is passed on; the loop's own increment then moves
      // to the next option.
      ++i;
      continue;
    }
    const Parameter* found = nullptr;
    for (const std::vector<Parameter>* list : { &m_requiredParameters, &m_optionalParameters })
    {
      for (const Parameter& parameter : *list)
      {
        if (!name.empty() && (parameter.laconic == name || parameter.verbose == name))
        {
          found = &parameter;
        }
      }
    }
    if (found == nullptr)
    {
      return "Unknown option '" + argument + "'.";
    }
    const bool hasNext = i + 1 < m_argv.size();
    const std::string next = hasNext ? m_argv[i + 1] : std::string();
    switch (found->dataType)
    {
      case Parameter::BOOL:
        // The next argument belongs to the option only if it is non-empty and has no leading dash.
        // In "-q -i a", "-i" is left for the next round.
        if (hasNext && !next.empty() && next[0] != '-')
        {
          if (!isTruthText(next))
          {
            return "The option '" + argument + "' takes true or false (or nothing), not '" + next + "'.";
          }
          ++i;
        }
        break;
      case Parameter::NONE:
        break;
      case Parameter::INTEGER:
      case Parameter::FLOAT:
      {
        const bool integer = found->dataType == Parameter::INTEGER;
        if (!hasNext)
        {
          return "The option '" + argument + "' needs a value (" + std::string(integer ? "a whole number" : "a number") +
                 ").";
        }
        // No test for a leading dash here, so "-5" is read as the value of the option and not as
        // an unknown option.
        if (!isWholeNumber(next, integer))
        {
          return "The option '" + argument + "' takes " + (integer ? "a whole number" : "a finite number") + " (" +
                 found->dataRange + "), not '" + next + "'.";
        }
        ++i;
        break;
      }
      // File, directory and text options take the next argument unseen, even one that starts with
      // a dash.
      default:
        if (!hasNext)
        {
          return "The option '" + argument + "' needs a value (" + found->dataRange + ").";
        }
        ++i;
        break;
    }
  }
  return std::string();
}

// Required parameters come first and optional ones follow in brackets, without the built-in
// switches. A program "tool" with a required file "i", an optional number "t" and an optional flag
// "q" gives "Usage: tool -i FILE [-t FLOAT] [-q]".
std::string CmdParser::usageLine() const
{
  std::string line = "Usage: " + m_exeName;
  const auto describe = [](const Parameter& parameter) {
    std::string text = "-" + parameter.laconic;
    if (parameter.dataType != Parameter::BOOL && parameter.dataType != Parameter::NONE)
    {
      text += " " + parameter.dataTypeString;
    }
    return text;
  };
  for (const Parameter& parameter : m_requiredParameters)
  {
    line += " " + describe(parameter);
  }
  for (const Parameter& parameter : m_optionalParameters)
  {
    if (!isBuiltInLaconic(parameter.laconic))
    {
      line += " [" + describe(parameter) + "]";
    }
  }
  return line + "\n";
}
} // namespace orvel
