/*
 * Checks CmdParser's configuration file in both directions: parsers with known parameters write
 * it, and readConfigFile turns it, or lines written by hand, back into parameters. A line has the
 * form ':name: %TYPE% *range* description', so the short name and the split into five description
 * lines do not survive the trip. The files go to scratch folders, except where a missing folder
 * makes the writer choose one under HOME. The last test runs in a child process because reading an
 * absent file ends the program.
 */
#include "CmdParser.h"
#include "Environment.h"
#include "ParserTestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

// The parser configuration file: one line per parameter, written and read back.

namespace
{
using Parameter = orvel::CmdParser::Parameter;
using parser_testing::Arguments;
using parser_testing::DeclareProgramOptions;
using parser_testing::Literal;
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::WriteTextFile;

// The built-in switches are written even when the program declares nothing itself. The four blanks
// before each line end are the separators in front of description lines two to five, which are
// empty here.
TEST(ParserConfigFile, BuiltInSwitchesOnly)
{
  const std::string folder = MakeScratchDir("config");
  Arguments arguments{ "-x" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tool");
  EXPECT_EQ(parser.writeConfigFile(folder), folder + "/Tool.txt");
  EXPECT_EQ(ReadTextFile(folder + "/Tool.txt"), ":usage: %NONE% ** Prints basic usage message    \n"
                                                ":help: %NONE% ** Prints verbose usage information    \n"
                                                ":version: %NONE% ** Prints information about software version    \n"
                                                ":runtest: %NONE% ** Runs the tests    \n"
                                                ":cwl: %NONE% ** Generates a .cwl file for the software    \n");
}

// 'output' is declared last yet must be written first, since required parameters come before
// optional ones. The folder has a closing slash here and none in the test above; both must give
// exactly one slash before the file name.
TEST(ParserConfigFile, RequiredFirstAndReadBack)
{
  const std::string folder = MakeScratchDir("configrt");
  Arguments arguments{ "-o", "x" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
  DeclareProgramOptions(parser);
  parser.addRequiredParameter("o", "output", Parameter::DIRECTORY, "any folder", "Output", "", "third");
  const std::string path = parser.writeConfigFile(folder + "/");
  ASSERT_EQ(path, folder + "/Tevra.txt");
  const std::string text = ReadTextFile(path);
  // 'Output', an empty second line and 'third' are joined by single blanks: two blanks fall
  // between the words, and two more follow for the empty fourth and fifth lines.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), ":output: %DIRECTORY% *any folder* Output  third  \n");
  EXPECT_NE(text.find("\n:maskOpacity: %FLOAT% *0-1* Opacity of the Input mask Needs 'm' to be passed   \n"),
            std::string::npos);

  // The parameters in file order, required before optional, so that entry i of what is read can be
  // held against written[i].
  std::vector<const Parameter*> written;
  for (const Parameter& p : parser.requiredParameters())
  {
    written.push_back(&p);
  }
  for (const Parameter& p : parser.optionalParameters())
  {
    written.push_back(&p);
  }
  const std::vector<Parameter> withDescription = orvel::CmdParser::readConfigFile(path, true);
  const std::vector<Parameter> withoutDescription = orvel::CmdParser::readConfigFile(path, false);
  ASSERT_EQ(withDescription.size(), written.size());
  ASSERT_EQ(withoutDescription.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i)
  {
    const Parameter& original = *written[i];
    SCOPED_TRACE(original.verbose);
    EXPECT_EQ(withDescription[i].laconic, "");
    EXPECT_EQ(withDescription[i].verbose, original.verbose);
    EXPECT_EQ(withDescription[i].dataTypeString, original.dataTypeString);
    EXPECT_EQ(withDescription[i].dataType, original.dataType);
    EXPECT_EQ(withDescription[i].dataRange, original.dataRange);
    // The description lines come back as one text that still has the joining blanks, even those
    // around empty lines.
    EXPECT_EQ(withDescription[i].description_line1, original.description_line1 + " " + original.description_line2 +
                                                      " " + original.description_line3 + " " +
                                                      original.description_line4 + " " + original.description_line5);
    EXPECT_EQ(withDescription[i].description_line2, "");
    // With no short name read, the length covers the long name alone: 6 for 'output'.
    EXPECT_EQ(withDescription[i].length, original.verbose.size());
    // With the flag false the description is dropped, but the entry itself is still there under
    // its name.
    EXPECT_EQ(withoutDescription[i].verbose, original.verbose);
    EXPECT_EQ(withoutDescription[i].description_line1, "");
  }
  // Reading does not touch the parser it is called on.
  EXPECT_EQ(parser.requiredParameters().size(), 1u);
}

TEST(ParserConfigFile, HandWrittenLines)
{
  const std::string folder = MakeScratchDir("confighand");
  struct LineCase
  {
    std::string line, verbose, typeName;
    int code;
    std::string range, description;
  };
  // Each row holds a line and the fields it must give. The code is -1 when the type text is empty
  // or unknown, yet the text itself is kept: '%UNKNOWN%' gives 'UNKNOWN' and -1.
  const std::vector<LineCase> cases = {
    { ":flag: %BOOLEAN% *true or false* Switch it on", "flag", "BOOLEAN", 5, "true or false", "Switch it on" },
    { ":odd: %UNKNOWN% *x* Odd", "odd", "UNKNOWN", -1, "x", "Odd" },
    { ":e: %% ** ", "e", "", -1, "", "" },
    // No ':' first: an empty name, and the type sought two steps on.
    { "abc %FILE% *r* Text", "", "FILE", 0, "r", "Text" },
    // A field without its closing separator runs to the end of the line.
    { ":name", "name", "", -1, "", "" },
    { ":n: %FILE% *open range", "n", "FILE", 0, "open range", "" },
    // The line ends right after the range: no description.
    { ":x: %FILE% *r*", "x", "FILE", 0, "r", "" },
    { ":x: %FILE% *r* ", "x", "FILE", 0, "r", "" },
    { "%", "", "", -1, "", "" },
    { ":y: %INTEGER% *1-9* keeps  trailing blanks  ", "y", "INTEGER", 3, "1-9", "keeps  trailing blanks  " },
  };
  std::string content;
  for (const LineCase& c : cases)
  {
    content += c.line + "\n\n"; // empty lines are skipped
  }
  // Without a line feed at the end of the file, the last line must still count.
  content += ":last: %NONE% ** no line end";
  WriteTextFile(folder + "/hand.txt", content);
  const std::vector<Parameter> read = orvel::CmdParser::readConfigFile(folder + "/hand.txt", true);
  // Ten rows and the unterminated line make 11 entries; the blank line after each row must add
  // none.
  ASSERT_EQ(read.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i)
  {
    const LineCase& c = cases[i];
    SCOPED_TRACE(c.line);
    EXPECT_EQ(read[i].verbose, c.verbose);
    EXPECT_EQ(read[i].dataTypeString, c.typeName);
    EXPECT_EQ(read[i].dataType, c.code);
    EXPECT_EQ(read[i].dataRange, c.range);
    EXPECT_EQ(read[i].description_line1, c.description);
  }
  EXPECT_EQ(read.back().verbose, "last");
  EXPECT_EQ(read.back().description_line1, "no line end");
}

TEST(ParserConfigFile, MissingFolderMeansANewTemporaryFolder)
{
  Arguments arguments{ "-x" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tool");
  const std::string home = orvel::getEnvironmentVariableValue("HOME");
  // An empty name and a folder that does not exist must be treated alike.
  for (const std::string& folder : { std::string(), home + "/missing/folder" })
  {
    const std::string path = parser.writeConfigFile(folder);
    // Searching backwards from position 0 is a prefix test: the path must begin with 'tmp' under
    // HOME, whatever follows. The last nine characters are then '/Tool.txt'.
    EXPECT_EQ(path.rfind(home + "/tmp", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 9), "/Tool.txt");
    EXPECT_NE(ReadTextFile(path).find(":usage: %NONE%"), std::string::npos);
  }
}

TEST(ParserConfigFileDeathTest, MissingFileEndsWithOne)
{
  const std::string path = tevra_testing::ScratchHome() + "/no-such-config.txt";
  const auto deathBody1 = [&]()
  {
    orvel::CmdParser::readConfigFile(path, true);
    // Reached only if the read returns; status 0 then fails the expected 1.
    std::_Exit(0);
  };
  // The pattern is anchored at both ends, so the message must be all that the child writes to the
  // error stream.
  EXPECT_EXIT(deathBody1(), ::testing::ExitedWithCode(1), "^" + Literal("File '" + path + "' not found.\n") + "$");
}
} // namespace
