#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvel
{
// The command-line parser of the toolkit's programs. A program declares its
// parameters (a short "laconic" and a long "verbose" name, a type, a range
// text and up to five description lines), then asks parameter by parameter
// whether it was given and what value follows it.
//
// Five switches are built in: usage (u), help (h), version (v), run-test (rt)
// and cwl. A scan that meets one of them carries it out (prints its text or
// writes the program's CWL description) and ends the process with status 0.
// Bad declarations, bad queries and bad command lines end the process with
// status 1 and a message. This is one of the two places (with main) allowed
// to end the process: it is meant for start-up on the main thread only, never
// for code reachable from the graphical application's event loop.
class CmdParser
{
public:
  // One declared parameter. Every '-' is removed from both names.
  struct Parameter
  {
    enum Type
    {
      FILE = 0,
      DIRECTORY = 1,
      STRING = 2,
      INTEGER = 3,
      FLOAT = 4,
      BOOL = 5,
      NONE = 6
    };

    std::string laconic;
    std::string verbose;
    int dataType;               // a Type value, -1 for an unknown type name
    std::string dataTypeString; // "FILE" ... "NONE", "UNKNOWN", or a name as read
    std::string dataRange;      // free text naming the accepted values
    std::string description_line1;
    std::string description_line2;
    std::string description_line3;
    std::string description_line4;
    std::string description_line5;
    std::size_t length; // laconic length + verbose length, the help's column width

    // The type name follows from the code.
    Parameter(const std::string& laconic, const std::string& verbose, int dataType, const std::string& dataRange,
              const std::string& line1, const std::string& line2 = "", const std::string& line3 = "",
              const std::string& line4 = "", const std::string& line5 = "");
    // The code follows from the type name ("BOOLEAN" reads as BOOL); the name
    // is kept as given.
    Parameter(const std::string& laconic, const std::string& verbose, const std::string& dataTypeName,
              const std::string& dataRange, const std::string& line1, const std::string& line2 = "",
              const std::string& line3 = "", const std::string& line4 = "", const std::string& line5 = "");

    // "FILE" ... "NONE" for codes 0-6, "UNKNOWN" otherwise.
    static std::string typeName(int dataType);
    // 0-6 for the names of the table and "BOOLEAN", -1 otherwise.
    // Kept for the constructor that takes a type name, which readConfigFile
    // uses.
    static int typeCode(const std::string& dataTypeName);
  };

  // An empty executable name takes the running executable's file name.
  CmdParser(int argc, char** argv, const std::string& exeName = "");
  virtual ~CmdParser();

  CmdParser(const CmdParser&) = delete;
  CmdParser& operator=(const CmdParser&) = delete;

  // Declarations. A laconic name "u", "h", "v", "rt" or "cwl" is ignored; an
  // empty laconic name, verbose name or first description line ends the
  // process. Spaces are removed from the verbose name.
  void addOptionalParameter(const std::string& laconic, const std::string& verbose, const int& dataType,
                            const std::string& dataRange, const std::string& line1, const std::string& line2 = "",
                            const std::string& line3 = "", const std::string& line4 = "",
                            const std::string& line5 = "");
  // Kept for scripts and programs outside Tevra that link the toolkit.
  void addRequiredParameter(const std::string& laconic, const std::string& verbose, const int& dataType,
                            const std::string& dataRange, const std::string& line1, const std::string& line2 = "",
                            const std::string& line3 = "", const std::string& line4 = "",
                            const std::string& line5 = "");
  // The same as addOptionalParameter.
  // Kept for scripts and programs outside Tevra that link the toolkit.
  void addParameter(const std::string& laconic, const std::string& verbose, const int& dataType,
                    const std::string& dataRange, const std::string& line1, const std::string& line2 = "",
                    const std::string& line3 = "", const std::string& line4 = "", const std::string& line5 = "");

  // True when the parameter (laconic or verbose name, dashes allowed) occurs
  // among the arguments; position gets the index of its first occurrence.
  // With execute set, built-in switches met on the way are carried out; run-test
  // and cwl always are. The first query checks the number of arguments.
  bool compareParameter(const std::string& name, int& position, bool execute = true);
  bool compareParameter(const std::string& name, bool execute = true);
  // Kept for scripts and programs outside Tevra that link the toolkit.
  bool isPresent(const std::string& name, bool execute = true);

  // What is wrong with the command line, in words for its user, or "" when
  // every argument fits: an option (a word starting with '-') that is neither
  // declared nor built in, a declared option without its value, or a value
  // of the wrong kind (an INTEGER or FLOAT that is not a whole finite number,
  // a BOOL that is no truth value). The value after a FILE, DIRECTORY,
  // STRING, INTEGER or FLOAT option is taken whatever it looks like. Words
  // that follow no option are left to the program. passedOn names options,
  // without dashes and each taking one value, that the program hands on to
  // another reader. With a built-in switch given, nothing is wrong: the
  // switch is carried out whatever else was given. Nothing is carried out.
  std::string argumentProblem(const std::vector<std::string>& passedOn = {});
  // The usage in one line: "Usage: <exe> [-i FILE] [-a] ...", every declared
  // parameter with its type, required ones without brackets.
  std::string usageLine() const;

  // The value that follows the parameter on the command line. The declared
  // type must fit (BOOL; INTEGER; FLOAT; FILE, DIRECTORY, STRING or NONE for
  // text), else the process ends. A truth value is left unchanged when absent
  // and reads true when given bare; the numbers read -1 (0 for the unsigned)
  // when absent; a text reads empty when absent or given last. A number
  // parameter given last, without its value, ends the process.
  void getParameterValue(const std::string& name, bool& value);
  void getParameterValue(const std::string& name, int& value);
  void getParameterValue(const std::string& name, std::uint64_t& value);
  void getParameterValue(const std::string& name, float& value);
  void getParameterValue(const std::string& name, std::string& value);

  // Lookups by exact laconic or verbose name (required parameters first); an
  // empty name ends the process, an unknown one gives "" or -1.
  // Kept for scripts and programs outside Tevra that link the toolkit.
  std::string getDescription(const std::string& name, bool newLines = false);
  std::string getDataTypeAsString(const std::string& name);
  int getDataTypeAsEnumCode(const std::string& name);
  // Laconic name of the parameter with this verbose name.
  // Kept for scripts and programs outside Tevra that link the toolkit.
  std::string getLaconic(const std::string& verboseName);

  void addApplicationDescription(const std::string& description);
  // The executable's own name is taken out of the command ("./Tevra -i x"
  // keeps " -i x").
  void addExampleUsage(const std::string& command, const std::string& result);
  // Deprecated: use addExampleUsage.
  // Kept for scripts and programs outside Tevra that link the toolkit.
  void exampleUsage(const std::string& example);

  // The usage, help and version texts on the standard output.
  void echoUsage();
  void echoHelp();
  void echoVersion();
  // Kept for scripts and programs outside Tevra that link the toolkit.
  void echoFooter();
  // Kept for scripts and programs outside Tevra that link the toolkit.
  void writeParameters(const std::vector<Parameter>& parameters, bool detailed);
  // The same texts, returned.
  std::string usageText();
  std::string helpText();
  std::string versionText() const;
  std::string parametersText(const std::vector<Parameter>& parameters, bool detailed) const;
  static std::string footerText();

  // Writes <folder>/<executable name>.cwl, a CWL (v1.0) CommandLineTool
  // description of the declared parameters. A missing or empty folder means a
  // new private temporary folder. An existing file is kept unless overwrite is
  // set. Returns the path written, or "" when nothing was written.
  std::string writeCWLFile(const std::string& folder, bool overwrite = false);
  // Declares one parameter per input of <folder>/<executable name>.cwl. A file
  // that is missing or no usable description ends the process.
  // Kept for scripts and programs outside Tevra that link the toolkit.
  void readCWLFile(const std::string& folder, bool unused = false);
  // The command for the values of <valueFolder>/<executable name>.yml, as an
  // argument vector: the executable name, then "-<laconic>" and the value for
  // each entry in file order. Values are passed as they are, one argument
  // each; nothing is ever joined into a text for a shell. An entry that names
  // no parameter, or files that cannot be read, end the process.
  // Kept for scripts and programs outside Tevra that link the toolkit.
  std::vector<std::string> GetCommandFromCWL(const std::string& valueFolder, const std::string& definitionFolder);
  // Starts "cwl-runner" (found on PATH) with the definition and, unless
  // definitionOnly, the value file, each one argument, and waits for it.
  // Kept for scripts and programs outside Tevra that link the toolkit.
  void cwlrunner(const std::string& definitionFile, const std::string& valueFile, bool definitionOnly = false);

  // Members kept for programs written against earlier versions of the
  // parser; they have no effect.
  // Kept for scripts and programs outside Tevra that link the toolkit.
  std::string checkDefault(const std::string& name);
  // Kept for scripts and programs outside Tevra that link the toolkit.
  void createNode(const std::string& name);
  // Kept for scripts and programs outside Tevra that link the toolkit.
  void addInputs(const std::string& name);
  // Kept for scripts and programs outside Tevra that link the toolkit.
  void addOutputs(const std::string& name);
  // Kept for scripts and programs outside Tevra that link the toolkit.
  void deleteNode(const std::string& name);
  // Kept for scripts and programs outside Tevra that link the toolkit.
  void logCWL(const std::string& key, const std::string& value);

  // Writes <folder>/<executable name>.txt, one line per parameter, required
  // parameters first. A missing or empty folder means a new private temporary
  // folder. Returns the path written, or "" when it could not be written.
  // Kept for scripts and programs outside Tevra that link the toolkit.
  std::string writeConfigFile(const std::string& folder);
  // Reads such a file back (laconic names empty; the description, when asked
  // for, joined in the first line). A file that does not open ends the process.
  // Kept for scripts and programs outside Tevra that link the toolkit.
  static std::vector<Parameter> readConfigFile(const std::string& path, bool readDescription = true);

  const std::vector<Parameter>& requiredParameters() const { return m_requiredParameters; }
  const std::vector<Parameter>& optionalParameters() const { return m_optionalParameters; }
  const std::string& exeName() const { return m_exeName; }
  const std::string& exePath() const { return m_exePath; }
  const std::string& version() const { return m_version; }

  // When set, a command line without any argument passes the argument check.
  bool m_allowNoArguments;

private:
  void addParameterTo(std::vector<Parameter>& list, const std::string& laconic, const std::string& verbose,
                      int dataType, const std::string& dataRange, const std::string& line1, const std::string& line2,
                      const std::string& line3, const std::string& line4, const std::string& line5);
  void computeColumnWidths();
  void verifyRequiredParameters();
  void ensureWidths();
  void checkArgumentCount();
  std::string canonicalSwitchName(const std::string& text);
  const Parameter* findParameter(const std::string& name);
  void requireType(const std::string& name, const std::vector<int>& allowedCodes, const std::string& asWhat);
  // The argument after a parameter that needs a value: false when the
  // parameter was not given; ends the process when it was given last.
  bool valueTextOf(const std::string& name, std::string& text);
  // Carries out a built-in switch (canonical laconic name) and ends the process;
  // throws CmdParserSwitchError when the switch cannot do what it asks for.
  [[noreturn]] void carryOutSwitch(const std::string& canonical);
  // The folder a file of this parser goes to: the given one when it exists,
  // else a new private temporary folder; ends with '/'. Empty when no folder
  // could be made.
  std::string outputFolder(const std::string& folder);

  std::string m_exeName;
  std::string m_exePath;
  std::string m_version;
  std::string m_exampleOfUsage;
  std::string m_description;
  int m_argc;
  std::vector<std::string> m_argv;
  std::vector<Parameter> m_requiredParameters;
  std::vector<Parameter> m_optionalParameters;
  std::size_t m_maxLength;
  bool m_widthsComputed;
  bool m_builtInSwitchSeen;
  bool m_argumentCountPending;
  std::vector<std::pair<std::string, std::string>> m_exampleUsages;
  std::size_t m_maxLaconicLength;
};
} // namespace orvel
