/*
 * Pins down how orvel::CmdParser behaves, from a single declared record up to a check of a whole
 * command line. A typical case builds an argument list, constructs a parser on it, declares
 * options and only then asks a question, because the answers depend on the declarations. Tables of
 * cases carry much of the coverage, with a trace or a printed value to tell which row failed.
 * Queries that should return run in the test process; those that should end the process run in a
 * child, whose exit status and output are compared. The limits and texts expected here depend on
 * the options that DeclareProgramOptions adds, so a change there must be followed here.
 */
#include "CmdParser.h"
#include "CmdParserSwitchError.h"
#include "ParserTestSupport.h"
#include "Paths.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

// Declarations, argument scanning, values and the ways the parser ends the
// process. Exit paths are death tests; the standard output of a child is
// caught in a file when its text matters.

namespace
{
using Parameter = orvel::CmdParser::Parameter;
using parser_testing::Arguments;
using parser_testing::DeclareProgramOptions;
using parser_testing::FixedScratchPath;
using parser_testing::Literal;
using parser_testing::SendStdoutTo;

TEST(ParserParameter, NamesLoseTheirDashesAndTypesTheirNames)
{
  // Input names and type code, followed by what the record should hold after construction.
  struct RecordCase
  {
    std::string laconic, verbose;
    int code;
    std::string storedLaconic, storedVerbose, typeName;
    // The combined size of both names once their dashes are gone: "rt" and "run-test" give 2 + 7 =
    // 9.
    std::size_t length;
  };
  // Dashes are dropped inside a name as well as in front, so "--out-dir" is stored as "outdir".
  // The last two rows show that a code outside the known types is kept as it is and only its name
  // becomes UNKNOWN.
  const std::vector<RecordCase> cases = {
    { "i", "images", Parameter::FILE, "i", "images", "FILE", 7 },
    { "-h", "--help", Parameter::NONE, "h", "help", "NONE", 5 },
    { "rt", "run-test", Parameter::NONE, "rt", "runtest", "NONE", 9 },
    { "od", "--out-dir", Parameter::DIRECTORY, "od", "outdir", "DIRECTORY", 8 },
    { "s", "s", Parameter::STRING, "s", "s", "STRING", 2 },
    { "n", "number", Parameter::INTEGER, "n", "number", "INTEGER", 7 },
    { "f", "factor", Parameter::FLOAT, "f", "factor", "FLOAT", 7 },
    { "b", "flag", Parameter::BOOL, "b", "flag", "BOOL", 5 },
    { "x", "odd", 9, "x", "odd", "UNKNOWN", 4 },
    { "y", "negative", -1, "y", "negative", "UNKNOWN", 9 },
  };
  for (const RecordCase& c : cases)
  {
    SCOPED_TRACE(c.laconic + "/" + c.verbose);
    // The last two texts are the first and second description lines; the third is not passed and
    // must come out empty.
    const Parameter record(c.laconic, c.verbose, c.code, "range", "one", "two");
    EXPECT_EQ(record.laconic, c.storedLaconic);
    EXPECT_EQ(record.verbose, c.storedVerbose);
    EXPECT_EQ(record.dataType, c.code);
    EXPECT_EQ(record.dataTypeString, c.typeName);
    EXPECT_EQ(record.length, c.length);
    EXPECT_EQ(record.description_line2, "two");
    EXPECT_EQ(record.description_line3, "");
  }

  // The same constructor also accepts the type as a name, which is turned into a code.
  struct NameCase
  {
    std::string name;
    int code;
  };
  // The match is exact: "file" in lower case and the empty name both give -1. BOOL and BOOLEAN
  // share code 5, so the code alone does not tell which word was used.
  for (const NameCase& c : std::vector<NameCase>{ { "FILE", 0 },
                                                  { "DIRECTORY", 1 },
                                                  { "STRING", 2 },
                                                  { "INTEGER", 3 },
                                                  { "FLOAT", 4 },
                                                  { "BOOL", 5 },
                                                  { "BOOLEAN", 5 },
                                                  { "NONE", 6 },
                                                  { "UNKNOWN", -1 },
                                                  { "file", -1 },
                                                  { "", -1 } })
  {
    // Dashes at the end and doubled in the middle go too: "-a-" becomes "a" and "b--c" becomes
    // "bc", hence a length of 1 + 2 = 3.
    const Parameter record("-a-", "b--c", c.name, "", "d");
    EXPECT_EQ(record.dataType, c.code) << c.name;
    EXPECT_EQ(record.dataTypeString, c.name); // kept as given
    EXPECT_EQ(record.laconic, "a");
    EXPECT_EQ(record.verbose, "bc");
    EXPECT_EQ(record.length, 3u);
  }
}

TEST(ParserDeclarations, BuiltInsFirstAndReservedNamesIgnored)
{
  Arguments arguments{ "-x" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tool");
  // The order matters, since the loop below compares by index. The same list later serves as the
  // set of reserved names.
  const std::vector<std::string> builtIns = { "u", "h", "v", "rt", "cwl" };
  // An ASSERT, because the indexing that follows would run past the end of a shorter list.
  ASSERT_EQ(parser.optionalParameters().size(), 5u);
  for (std::size_t i = 0; i < builtIns.size(); ++i)
  {
    EXPECT_EQ(parser.optionalParameters()[i].laconic, builtIns[i]);
    EXPECT_EQ(parser.optionalParameters()[i].dataType, Parameter::NONE);
  }
  EXPECT_EQ(parser.optionalParameters()[3].verbose, "runtest");
  EXPECT_EQ(parser.optionalParameters()[4].description_line1, "Generates a .cwl file for the software");

  // A reserved laconic name, as given, is ignored without a word.
  ::testing::internal::CaptureStderr();
  // Each name is tried both ways, ten calls in all, and neither list may grow.
  for (const std::string& reserved : builtIns)
  {
    parser.addOptionalParameter(reserved, "other", Parameter::STRING, "", "text");
    parser.addRequiredParameter(reserved, "other", Parameter::STRING, "", "text");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(parser.optionalParameters().size(), 5u);
  EXPECT_TRUE(parser.requiredParameters().empty());

  // "-h" is not reserved as given and is stored as "h"; spaces leave the
  // verbose name; addParameter declares an optional parameter.
  parser.addOptionalParameter("-h", "my help", Parameter::STRING, "", "text");
  parser.addParameter("q", "quiet mode", Parameter::BOOL, "", "text");
  parser.addRequiredParameter("r", "required one", Parameter::FILE, "", "text");
  // Five built-ins plus "-h" and "q" make seven; "r" goes to the required list instead. New
  // entries are appended, so the two sit at indexes 5 and 6.
  ASSERT_EQ(parser.optionalParameters().size(), 7u);
  EXPECT_EQ(parser.optionalParameters()[5].laconic, "h");
  EXPECT_EQ(parser.optionalParameters()[5].verbose, "myhelp");
  EXPECT_EQ(parser.optionalParameters()[6].verbose, "quietmode");
  ASSERT_EQ(parser.requiredParameters().size(), 1u);
  EXPECT_EQ(parser.requiredParameters()[0].verbose, "requiredone");
}

TEST(ParserDeclarationsDeathTest, EmptyNamesAndDescriptionsEndTheProcess)
{
  struct BadCase
  {
    std::string laconic, verbose, line1, message;
  };
  // Each row leaves exactly one text empty, so the message can only come from that one.
  const std::vector<BadCase> cases = {
    { "", "name", "text", "Laconic parameter cannot be empty" },
    { "n", "", "text", "Verbose parameter cannot be empty" },
    { "n", "name", "", "Failure to initialize an empty string as description_line1" },
  };
  for (const BadCase& c : cases)
  {
    // Both ways of declaring must refuse the same input with the same message.
    for (const bool required : { false, true })
    {
      // The body sits in a lambda because commas inside braces would split the arguments of the
      // EXPECT_EXIT macro.
      const auto deathBody1 = [&]()
      {
        Arguments arguments{ "-x" };
        orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tool");
        if (required)
        {
          parser.addRequiredParameter(c.laconic, c.verbose, Parameter::STRING, "", c.line1);
        }
        else
        {
          parser.addOptionalParameter(c.laconic, c.verbose, Parameter::STRING, "", c.line1);
        }
        // Reached only if the declaration was accepted. Status 0 then differs from the expected 1,
        // so a missing refusal fails the test.
        std::_Exit(0);
      };
      // The anchors require the message to be everything the child wrote to standard error.
      EXPECT_EXIT(deathBody1(), ::testing::ExitedWithCode(1), "^" + Literal(c.message) + "$");
    }
  }
}

TEST(ParserConstruction, ExecutableNameAndFolderFromTheRunningProgram)
{
  Arguments arguments{ "-x" };
  orvel::CmdParser unnamed(arguments.argc(), arguments.argv(), "");
  // With an empty name the parser falls back on the running executable, so renaming the test
  // binary breaks this line.
  EXPECT_EQ(unnamed.exeName(), "orvel_parser_tests");
  EXPECT_EQ(unnamed.exePath(), orvel::getExecutablePath());
  // The version is written out in full and has to be changed together with the one the parser
  // reports.
  EXPECT_EQ(unnamed.version(), "1.8.2.Alpha.2");
  orvel::CmdParser named(arguments.argc(), arguments.argv(), "Tevra");
  EXPECT_EQ(named.exeName(), "Tevra");
  EXPECT_EQ(named.exePath(), unnamed.exePath()); // whatever name was given
}

// Which argument a query finds, with the program's own options declared.
struct PresenceCase
{
  std::vector<std::string> arguments;
  std::string query;
  // Whether the query may carry out a built-in switch it meets on the way.
  bool execute;
  bool present;
  // Index in the argument vector, where the program itself is 0. Rows with present set to false
  // put 0 here, and the test does not use it.
  int position;
};

// GoogleTest finds this function through the namespace of PresenceCase, so it has to stay beside
// the type. Without it a failing case would be shown as raw bytes.
void PrintTo(const PresenceCase& c, std::ostream* out)
{
  *out << ::testing::PrintToString(c.arguments) << " query " << c.query << (c.execute ? " (acting)" : "");
}

class ParserPresence : public ::testing::TestWithParam<PresenceCase>
{
};

TEST_P(ParserPresence, FindsTheFirstMatchingArgument)
{
  const PresenceCase& c = GetParam();
  Arguments arguments(c.arguments);
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
  DeclareProgramOptions(parser);
  // A value no search can return, which makes it visible that a failed query leaves the caller's
  // variable alone.
  int position = -7;
  ::testing::internal::CaptureStdout();
  // This overload also reports the position. The two calls below must agree with it, and they run
  // on the same parser, so one query must not disturb the next.
  EXPECT_EQ(parser.compareParameter(c.query, position, c.execute), c.present);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), ""); // nothing carried out
  EXPECT_EQ(position, c.present ? c.position : -7);
  EXPECT_EQ(parser.isPresent(c.query, c.execute), c.present);
  EXPECT_EQ(parser.compareParameter(c.query, c.execute), c.present);
}

// Rows whose search would pass over a built-in switch keep execute false, because acting on the
// switch would end the test process. In { "-m", "x", "-mo", "1" } the query "mo" must skip "-m"
// and report 3, while "m" reports 1, so a short name is not matched by a mere prefix.
INSTANTIATE_TEST_SUITE_P(
  Cases, ParserPresence,
  ::testing::Values(
    // "-mo" keeps its dashes (not longer than the longest laconic name) and
    // matches by padding; "--mo" loses them; the verbose name maps to "mo".
    PresenceCase{ { "-mo", "0.4" }, "mo", true, true, 1 }, PresenceCase{ { "--mo", "0.4" }, "mo", true, true, 1 },
    PresenceCase{ { "--maskOpacity", "0.4" }, "mo", true, true, 1 },
    PresenceCase{ { "-maskOpacity", "0.4" }, "maskOpacity", true, true, 1 },
    PresenceCase{ { "-m", "x", "-mo", "1" }, "mo", true, true, 3 },
    PresenceCase{ { "-m", "x", "-mo", "1" }, "m", true, true, 1 },
    PresenceCase{ { "-i", "x" }, "images", true, true, 1 }, PresenceCase{ { "--i", "x" }, "i", true, true, 1 },
    PresenceCase{ { "i", "x" }, "i", true, true, 1 }, PresenceCase{ { "-i", "x" }, "-i", true, true, 1 },
    PresenceCase{ { "-ii", "x" }, "i", true, false, 0 }, PresenceCase{ { "-x" }, "i", true, false, 0 },
    PresenceCase{ { "-I", "x" }, "i", true, false, 0 }, // declared names are case-sensitive
    // A value that equals a declared name is taken as that option.
    PresenceCase{ { "-m", "images", "x" }, "i", true, true, 2 },
    // "-i" is reached before the switch in its value.
    PresenceCase{ { "-i", "help", "-m", "x" }, "i", true, true, 1 },
    // Switches are only found, not carried out, without execute.
    PresenceCase{ { "-h" }, "u", false, false, 0 }, PresenceCase{ { "-h" }, "h", false, true, 1 },
    PresenceCase{ { "HELP" }, "h", false, true, 1 }, PresenceCase{ { "-Help" }, "help", false, true, 1 },
    PresenceCase{ { "--help" }, "-h", false, true, 1 }, PresenceCase{ { "--U" }, "usage", false, true, 1 },
    PresenceCase{ { "-v", "-i", "x" }, "i", false, true, 2 },
    // A switch after the parameter is never reached.
    PresenceCase{ { "-i", "x", "-v" }, "i", true, true, 1 }));

// With 12 records the limit is 2 * 12 - 5 = 19, which counts the program name too, leaving 18
// arguments. Each option added to DeclareProgramOptions raises the limit by two, and the 18 here
// and the 19 in the next test must move with it.
TEST(ParserPresenceArguments, CountCheckAllowsUpToTwiceTheParametersLessFive)
{
  // 12 records (7 options, 5 switches): up to 18 arguments after the program.
  std::vector<std::string> eighteen(18, "-z");
  Arguments arguments(eighteen);
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
  DeclareProgramOptions(parser);
  // None of the arguments is a declared name, so the query simply fails; the point is that it
  // returns at all.
  EXPECT_FALSE(parser.isPresent("i", true));

  // Without arguments every query is false when that is allowed.
  Arguments none{};
  orvel::CmdParser empty(none.argc(), none.argv(), "Tevra");
  // Set before the first query, since a query without arguments otherwise ends the process.
  empty.m_allowNoArguments = true;
  DeclareProgramOptions(empty);
  // The required parameter is not given either, yet the queries below still return false instead
  // of ending the process.
  empty.addRequiredParameter("r", "required", Parameter::FILE, "", "Required file");
  EXPECT_FALSE(empty.isPresent("i", true));
  EXPECT_FALSE(empty.isPresent("u", false));
}

TEST(ParserArgumentsDeathTest, TooManyOrTooFewArgumentsEndWithUsage)
{
  // The child writes this file and the parent reads it afterwards, so both must arrive at the same
  // path.
  const std::string output = FixedScratchPath("count-usage.txt");
  const auto deathBody2 = [&]()
  {
    // One more than the 18 that the previous test accepts.
    Arguments arguments(std::vector<std::string>(19, "-z"));
    orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
    DeclareProgramOptions(parser);
    // Redirected just before the query, so that the file holds only what the query itself prints.
    SendStdoutTo(output);
    parser.isPresent("u", false);
    std::_Exit(0);
  };
  EXPECT_EXIT(deathBody2(), ::testing::ExitedWithCode(1),
              "^" + Literal("Extra parameters passed, please check usage. Exiting.\n\n") + "$");
  {
    // A second parser with the same name and declarations supplies the expected text. The usage
    // goes to standard output, while the reason goes to standard error and is matched above.
    Arguments arguments{ "-x" };
    orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
    DeclareProgramOptions(parser);
    EXPECT_EQ(tevra_testing::ReadTextFile(output), parser.usageText());
  }
  const auto deathBody3 = [&]()
  {
    Arguments arguments{};
    orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
    // The usage text is thrown away here; only the message and the status are compared.
    SendStdoutTo("/dev/null");
    parser.isPresent("i", true);
    std::_Exit(0);
  };
  EXPECT_EXIT(deathBody3(), ::testing::ExitedWithCode(1),
              "^" + Literal("Insufficient parameters passed, please check usage. Exiting.\n\n") + "$");
}

TEST(ParserArgumentsDeathTest, MissingRequiredParameterEndsWithOne)
{
  const std::string output = FixedScratchPath("required-missing.txt");
  const auto deathBody4 = [&]()
  {
    Arguments arguments{ "-o", "out" };
    orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tool");
    parser.addRequiredParameter("i", "input", Parameter::FILE, "", "Input image");
    parser.addRequiredParameter("o", "output", Parameter::DIRECTORY, "", "Output folder");
    SendStdoutTo(output);
    // The parameter asked for is present, but the missing "i" still ends the process: required
    // parameters are checked whatever the query names.
    parser.isPresent("o", true);
    std::_Exit(0);
  };
  // The empty pattern accepts whatever is on standard error, because this message goes to standard
  // output and is read from the file below.
  EXPECT_EXIT(deathBody4(), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(tevra_testing::ReadTextFile(output),
            "The required parameter 'i' is missing from the command line arguments you provided. See 'Tool --help' "
            "for extended help.\n\nAn exemplary usage scenario: \n\nTool \n\n");

  // Given by its verbose name, the parameter counts as given.
  Arguments given{ "--input", "a.nii.gz", "-o", "out" };
  // Runs in the test process itself, so a wrongly failed check would end the whole program and not
  // just this test.
  orvel::CmdParser parser(given.argc(), given.argv(), "Tool");
  parser.addRequiredParameter("i", "input", Parameter::FILE, "", "Input image");
  parser.addRequiredParameter("o", "output", Parameter::DIRECTORY, "", "Output folder");
  std::string input;
  parser.getParameterValue("i", input);
  EXPECT_EQ(input, "a.nii.gz");

  // A switch wins over a missing required parameter: help, status 0.
  const auto deathBody5 = [&]()
  {
    Arguments arguments{ "-h" };
    orvel::CmdParser p(arguments.argc(), arguments.argv(), "Tool");
    p.addRequiredParameter("i", "input", Parameter::FILE, "", "Input image");
    SendStdoutTo("/dev/null");
    // The query asks not to act, yet the help switch is carried out in this situation.
    p.isPresent("h", false);
    // Neither 0 nor 1, so a query that returns cannot be mistaken for the help path or for the
    // missing-parameter path.
    std::_Exit(5);
  };
  EXPECT_EXIT(deathBody5(), ::testing::ExitedWithCode(0), "");
}

// The run-test switch carries its reason to the program's entry, which says it
// and ends with 1 (ending with 0 would pass for a self-test that succeeded);
// the parser itself writes nothing.
TEST(ParserSwitches, RunTestRefusesWithTheReasonAndWritesNothing)
{
  // Case, dashes in front and the dash inside the name make no difference to this switch.
  for (const std::string spelling : { "-rt", "--run-test", "RUN-TEST", "--runtest", "rt" })
  {
    SCOPED_TRACE(spelling);
    Arguments arguments{ spelling, "-i", "x" };
    orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
    DeclareProgramOptions(parser);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Stays empty when nothing is thrown, and then the comparison with the expected text fails.
    std::string reason;
    // Carried out even when the query does not act on switches.
    try
    {
      parser.isPresent("i", false);
    }
    catch (const orvel::CmdParserSwitchError& error)
    {
      reason = error.what();
    }
    // Both captures are ended before the first expectation, as a failure report printed during a
    // capture would be swallowed.
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(reason, "No self-test is available for Tevra.\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, "");
  }
}

TEST(ParserSwitchesDeathTest, VersionEndsWithZero)
{
  // The version switch acts before "-i" is reached.
  const auto deathBody7 = [&]()
  {
    Arguments arguments{ "-v", "-i", "x" };
    orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
    DeclareProgramOptions(parser);
    SendStdoutTo("/dev/null");
    parser.isPresent("i", true);
    // Status 2 marks a query that came back instead of acting on the version switch.
    std::_Exit(2);
  };
  EXPECT_EXIT(deathBody7(), ::testing::ExitedWithCode(0), "");
}

TEST(ParserLookups, ByExactNameRequiredFirst)
{
  Arguments arguments{ "-r1", "5" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
  DeclareProgramOptions(parser);
  // The same verbose name is declared twice with different types, so the answers for "shared" show
  // which list is searched first: INTEGER and "r1" come from the required one.
  parser.addRequiredParameter("r1", "shared", Parameter::INTEGER, "", "Required");
  parser.addOptionalParameter("o1", "shared", Parameter::STRING, "", "Optional");

  EXPECT_EQ(parser.getDataTypeAsString("i"), "FILE");
  EXPECT_EQ(parser.getDataTypeAsString("images"), "FILE");
  EXPECT_EQ(parser.getDataTypeAsString("-i"), ""); // no dash handling in lookups
  EXPECT_EQ(parser.getDataTypeAsString("rt"), "NONE");
  EXPECT_EQ(parser.getDataTypeAsEnumCode("mo"), Parameter::FLOAT);
  EXPECT_EQ(parser.getDataTypeAsEnumCode("comparisonMode"), Parameter::BOOL);
  // An undeclared name is not an error in a lookup: the code is -1 and the texts are empty.
  EXPECT_EQ(parser.getDataTypeAsEnumCode("zz"), -1);
  EXPECT_EQ(parser.getDataTypeAsEnumCode("shared"), Parameter::INTEGER);
  EXPECT_EQ(parser.getLaconic("shared"), "r1");
  EXPECT_EQ(parser.getLaconic("maskOpacity"), "mo");
  EXPECT_EQ(parser.getLaconic("runtest"), "rt");
  EXPECT_EQ(parser.getLaconic("mo"), ""); // verbose names only
  // The flag chooses newlines or spaces as separators, and four of them are written even when
  // lines are empty. "tu" has one line, so all four follow it; "images" has two, so one stands
  // between them and three trail behind.
  EXPECT_EQ(parser.getDescription("tu", true), "Tumor Point file for the image(s) being loaded\n\n\n\n");
  EXPECT_EQ(parser.getDescription("images", false),
            "Input coregistered image(s) to load into Tevra Multiple images are delineated using ','   ");
  EXPECT_EQ(parser.getDescription("nothing", true), "");
}

TEST(ParserLookupsDeathTest, EmptyNameEndsTheProcess)
{
  const std::string message = "^" + Literal("Parameter cannot be an empty string. Please try again.\n") + "$";
  // Runs one lookup on a fresh parser in a child of its own, so that each of the four can end its
  // process separately.
  const auto check = [&](const std::function<void(orvel::CmdParser&)>& lookup)
  {
    const auto deathBody8 = [&]()
    {
      Arguments arguments{ "-x" };
      orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tool");
      lookup(parser);
      std::_Exit(0);
    };
    EXPECT_EXIT(deathBody8(), ::testing::ExitedWithCode(1), message);
  };
  check([](orvel::CmdParser& p) { p.getDescription("", true); });
  check([](orvel::CmdParser& p) { p.getDataTypeAsString(""); });
  check([](orvel::CmdParser& p) { p.getDataTypeAsEnumCode(""); });
  check([](orvel::CmdParser& p) { p.getLaconic(""); });
}

// One truth-value reading: arguments, the value before, the value after.
struct TruthCase
{
  std::vector<std::string> arguments;
  bool before;
  bool after;
};

TEST(ParserValues, TruthValues)
{
  // The words 1, yes and true count as true in the letter cases tried, and so does an empty value.
  // Other text, such as "file.nii", reads as false without complaint. In the first row "-i" is a
  // declared option, so it is not taken as the value of "-a".
  const std::vector<TruthCase> cases = {
    { { "-a", "-i", "x" }, false, true }, // bare, another option follows
    { { "-a" }, false, true },            // bare at the end
    { { "-a", "no" }, true, false },
    { { "-a", "0" }, true, false },
    { { "-a", "false" }, true, false },
    { { "-a", "file.nii" }, true, false },
    { { "-a", "1" }, false, true },
    { { "-a", "yes" }, false, true },
    { { "-a", "TRUE" }, false, true },
    { { "-a", "True" }, false, true },
    { { "-a", "YES" }, false, true },
    { { "-a", "" }, false, true },
    { { "-i", "x" }, true, true },   // absent: unchanged
    { { "-i", "x" }, false, false }, // absent: unchanged
    { { "--advanced", "no" }, true, false },
  };
  for (const TruthCase& c : cases)
  {
    Arguments arguments(c.arguments);
    orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
    DeclareProgramOptions(parser);
    // The variable is both input and output: when the option is absent, the caller's value acts as
    // the default.
    bool value = c.before;
    parser.getParameterValue("a", value);
    EXPECT_EQ(value, c.after) << ::testing::PrintToString(c.arguments);
  }
}

TEST(ParserValues, NumbersAndTexts)
{
  struct ValueCase
  {
    std::vector<std::string> arguments;
    // Expected results after the call, whatever the variables held before.
    int integer;
    std::uint64_t unsignedInteger;
    float number;
    std::string text;
  };
  // The largest 64-bit value, 2^64 - 1, which is what -1 becomes when converted. In the " -7x" row
  // the result is 2^64 - 7, therefore minusOne - 6.
  const std::uint64_t minusOne = std::numeric_limits<std::uint64_t>::max();
  // Numbers are read from the front and the rest is ignored: "2.5kg" gives 2.5 and "abc" gives 0.
  // 99999999999 is held at the int maximum 2147483647, even for the 64-bit variable. A text option
  // takes the next word as it stands, even "-n", which is itself a declared option.
  const std::vector<ValueCase> cases = {
    { { "-n", "42", "-f", "0.4", "-s", "word" }, 42, 42, 0.4f, "word" },
    { { "-n", " -7x", "-f", "1e-1", "-s", "two words" }, -7, minusOne - 6, 0.1f, "two words" },
    { { "-n", "abc", "-f", "abc", "-s", "-n" }, 0, 0, 0.0f, "-n" },
    { { "--number", "+12", "--factor", "2.5kg", "--text", "" }, 12, 12, 2.5f, "" },
    { { "-n", "99999999999", "-f", "-3" }, 2147483647, 2147483647, -3.0f, "" }, // text absent
    { { "-x" }, -1, 0, -1.0f, "" },                                             // all absent
    { { "-s" }, -1, 0, -1.0f, "" },                                             // text given last
  };
  for (const ValueCase& c : cases)
  {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    Arguments arguments(c.arguments);
    orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tool");
    parser.addOptionalParameter("n", "number", Parameter::INTEGER, "", "Count");
    parser.addOptionalParameter("f", "factor", Parameter::FLOAT, "", "Factor");
    parser.addOptionalParameter("s", "text", Parameter::STRING, "", "Text");
    parser.addOptionalParameter("d", "folder", Parameter::DIRECTORY, "", "Folder");
    // The starting values differ from every expected result, so they show that an absent option is
    // overwritten here (-1, 0, -1.0 and an empty text), unlike a truth value, which keeps what it
    // had.
    int integer = 5;
    std::uint64_t unsignedInteger = 5;
    float number = 5.0f;
    std::string text = "old";
    parser.getParameterValue("n", integer);
    // Uses the verbose name for the same option, so both names must lead to one value.
    parser.getParameterValue("number", unsignedInteger);
    parser.getParameterValue("f", number);
    parser.getParameterValue("s", text);
    EXPECT_EQ(integer, c.integer);
    EXPECT_EQ(unsignedInteger, c.unsignedInteger);
    EXPECT_FLOAT_EQ(number, c.number);
    EXPECT_EQ(text, c.text);
  }
  // Folders, files and switches read as texts too.
  Arguments arguments{ "-d", "/data", "-i", "a.nii.gz" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
  DeclareProgramOptions(parser);
  parser.addOptionalParameter("d", "folder", Parameter::DIRECTORY, "", "Folder");
  std::string folder, images, usage = "old";
  parser.getParameterValue("d", folder);
  parser.getParameterValue("images", images);
  // The usage switch was not given, so its text becomes empty and "old" must not survive.
  parser.getParameterValue("u", usage);
  EXPECT_EQ(folder, "/data");
  EXPECT_EQ(images, "a.nii.gz");
  EXPECT_EQ(usage, "");
}

TEST(ParserValuesDeathTest, WrongTypesAndMissingNumbersEndWithOne)
{
  struct TypeCase
  {
    // Runs one typed read; the variable's type selects the overload and with it the type name in
    // the message.
    std::function<void(orvel::CmdParser&)> query;
    std::string message;
  };
  // The message repeats the name as it was asked for, "images" and not "i". The type is checked
  // before the value: "a" is not on the command line and "mo" has no value, yet both report the
  // wrong type. A 64-bit read is reported as INTEGER, and an undeclared name shows an empty type.
  const std::vector<TypeCase> cases = {
    { [](orvel::CmdParser& p)
      {
        bool v = false;
        p.getParameterValue("i", v);
      },
      "The data type of the requested parameter, 'i' is classified as 'FILE' and cannot be returned as a BOOL.\n" },
    { [](orvel::CmdParser& p)
      {
        int v = 0;
        p.getParameterValue("mo", v);
      },
      "The data type of the requested parameter, 'mo' is classified as 'FLOAT' and cannot be returned as a "
      "INTEGER.\n" },
    { [](orvel::CmdParser& p)
      {
        std::uint64_t v = 0;
        p.getParameterValue("a", v);
      },
      "The data type of the requested parameter, 'a' is classified as 'BOOL' and cannot be returned as a "
      "INTEGER.\n" },
    { [](orvel::CmdParser& p)
      {
        float v = 0;
        p.getParameterValue("images", v);
      },
      "The data type of the requested parameter, 'images' is classified as 'FILE' and cannot be returned as a "
      "FLOAT.\n" },
    { [](orvel::CmdParser& p)
      {
        std::string v;
        p.getParameterValue("c", v);
      },
      "The data type of the requested parameter, 'c' is classified as 'BOOL' and cannot be returned as a "
      "STRING.\n" },
    { [](orvel::CmdParser& p)
      {
        std::string v;
        p.getParameterValue("zz", v);
      },
      "The data type of the requested parameter, 'zz' is classified as '' and cannot be returned as a STRING.\n" },
    { [](orvel::CmdParser& p)
      {
        std::string v;
        p.getParameterValue("", v);
      },
      "Parameter cannot be an empty string. Please try again.\n" },
    // A number option given last has no value to read.
    { [](orvel::CmdParser& p)
      {
        float v = 0;
        p.getParameterValue("mo", v);
      },
      "No value was given for the parameter 'mo'.\n" },
  };
  for (const TypeCase& c : cases)
  {
    const auto deathBody9 = [&]()
    {
      // "-mo" stands last on purpose, which leaves it without a value for the final row.
      Arguments arguments{ "-i", "x", "-mo" };
      orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
      DeclareProgramOptions(parser);
      c.query(parser);
      std::_Exit(0);
    };
    EXPECT_EXIT(deathBody9(), ::testing::ExitedWithCode(1), "^" + Literal(c.message) + "$");
  }
}
} // namespace

namespace
{
struct CommandLineCase
{
  std::vector<std::string> arguments;
  std::string problem; // a part of the message; empty when the line fits
};

TEST(ParserArgumentCheck, NamesTheUnknownOptionOrTheValueOfTheWrongKind)
{
  // This check is stricter than the reads above: "0.5x", "maybe" and 99999999999 are refused here,
  // though getParameterValue accepts such text. In { "-a", "-mo" } the flag "-a" stands bare,
  // because "-mo" is an option, and "-mo" is then the one lacking a value. Some rows give only the
  // end of the message, as the search further down looks for a part.
  const std::vector<CommandLineCase> cases = {
    { {}, "" },
    { { "-i", "a.nii.gz", "--mask", "m.nii.gz", "-mo", "0.5", "-c", "false", "-a" }, "" },
    // The value of a number option may start with a dash; a word no option
    // takes is the program's.
    { { "-n", "-3", "-f", "+2.5e-1", "word" }, "" },
    { { "-platform", "offscreen", "-i", "-odd-name.nii" }, "" },
    // A built-in switch is carried out whatever else was given.
    { { "--bogus", "-h" }, "" },
    { { "--bogus" }, "Unknown option '--bogus'." },
    { { "-x" }, "Unknown option '-x'." },
    { { "-i", "a.nii", "---i", "b.nii" }, "Unknown option '---i'." },
    { { "-mo", "abc" }, "The option '-mo' takes a finite number (0-1), not 'abc'." },
    { { "-mo", "0.5x" }, "not '0.5x'" },
    { { "-mo", "1e999" }, "not '1e999'" },
    { { "-mo", "nan" }, "not 'nan'" },
    { { "-mo", "" }, "not ''" },
    { { "-n", "2.5" }, "The option '-n' takes a whole number (count), not '2.5'." },
    { { "-n", "99999999999" }, "not '99999999999'" },
    { { "-c", "maybe" }, "The option '-c' takes true or false (or nothing), not 'maybe'." },
    { { "-a", "-mo" }, "The option '-mo' needs a value (a number)." },
    { { "-i" }, "The option '-i' needs a value (NIfTI or DICOM)." },
  };
  for (const CommandLineCase& c : cases)
  {
    std::string shown;
    for (const std::string& argument : c.arguments)
    {
      // The brackets make empty arguments and spaces visible: "-mo" with an empty value shows as
      // [-mo][].
      shown += "[" + argument + "]";
    }
    SCOPED_TRACE(shown);
    Arguments arguments(c.arguments);
    orvel::CmdParser parser(arguments.argc(), arguments.argv(), "prog");
    DeclareProgramOptions(parser);
    // The range text "count" comes back in the message for "-n 2.5", so the two have to match.
    parser.addOptionalParameter("n", "number", Parameter::INTEGER, "count", "A count");
    parser.addOptionalParameter("f", "factor", Parameter::FLOAT, "any", "A factor");
    // Returns the message instead of ending the process, even with no arguments. The list names
    // options that the parser does not declare but should let pass; without it "-platform" would
    // be an unknown option.
    const std::string problem = parser.argumentProblem({ "platform" });
    if (c.problem.empty())
    {
      // Compared in full, because searching for an empty text would succeed in any message.
      EXPECT_EQ(problem, "");
    }
    else
    {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

TEST(ParserArgumentCheck, TheUsageLineListsTheDeclaredOptionsWithTheirTypes)
{
  Arguments arguments({});
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
  DeclareProgramOptions(parser);
  // Options appear in the order they were declared. Truth-value options show no type, since they
  // may stand bare, and the five built-in switches are left out.
  EXPECT_EQ(parser.usageLine(), "Usage: Tevra [-i FILE] [-m FILE] [-mo FLOAT] [-tu FILE] [-ts FILE] [-a] [-c]\n");
}
} // namespace
