/*
 * Pins the texts that the parser returns and prints, comparing them with texts assembled here. A
 * test builds a parser over a small command line, declares options on it and then reads the text
 * directly, from captured standard output or, where a switch ends the process, from a file written
 * by a child process. Usage and help of the full option set embed the same block of option lines,
 * so a change of layout shows in several tests at once. The shared texts are constants built from
 * one another, so their order in the file matters.
 */
#include "CmdParser.h"
#include "ParserTestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

// The usage, help and version texts, compared byte for byte. The expected
// texts are written out by hand from the layout rules: every first description
// line starts in column W + 6 (W = longest laconic + verbose name + 5), and
// continuation lines are indented by W + 6 blanks.

namespace
{
using parser_testing::Arguments;
using parser_testing::DeclareProgramOptions;
using parser_testing::FixedScratchPath;
using parser_testing::SendStdoutTo;

// The counts at the call sites are the indent less the length of the bracket: "[  -u, --usage]"
// has 15 characters, so 11 blanks bring the description to column 26.
std::string Blanks(std::size_t count)
{
  return std::string(count, ' ');
}

// Has to stand above the usage, help and version texts, which are built from it at start-up:
// constants in one source file are initialised in the order they stand, and those texts would
// otherwise read a string that does not exist yet.
const std::string kFooter = "\n==========================================================================\n"
                            "Tevra: quantitative analysis of medical images for oncology research.\n"
                            "Made by the Tevra developers. For research use only; not for clinical diagnosis."
                            "\n==========================================================================\n";

// The program's own options: the longest record is c/comparisonMode (15), so
// W = 20 and the indent is 26 blanks.
const std::string kIndent = Blanks(26);

// Builds the option block that usage and help share; with detailed false just the type and range
// lines drop out. An option added to DeclareProgramOptions needs its entry here, at the place
// where the parser lists it. The function reads kIndent, so kIndent must be initialised before the
// first constant that calls it.
std::string ProgramOptionLines(bool detailed)
{
  // The short form yields an empty string, so the entries below can add the result without a test
  // of their own; the "\n" after it leaves the blank line between entries in both forms.
  const auto typeLines = [&](const std::string& type, const std::string& range)
  {
    return detailed ? kIndent + "Expected Type  :: " + type + "\n" + kIndent + "Expected Range :: " + range + "\n"
                    : std::string();
  };
  std::string text;
  // These first five entries are switches the parser has by itself, as the test without declared
  // options shows. They carry no type and range lines even in the detailed form.
  text += "[  -u, --usage]" + Blanks(11) + "Prints basic usage message \n\n";
  text += "[  -h, --help]" + Blanks(12) + "Prints verbose usage information \n\n";
  text += "[  -v, --version]" + Blanks(9) + "Prints information about software version \n\n";
  text += "[ -rt, --runtest]" + Blanks(9) + "Runs the tests \n\n";
  text += "[-cwl, --cwl]" + Blanks(13) + "Generates a .cwl file for the software \n\n";
  text += "[  -i, --images]" + Blanks(10) + "Input coregistered image(s) to load into Tevra \n" + kIndent +
          "Multiple images are delineated using ','\n" + typeLines("FILE", "NIfTI or DICOM") + "\n";
  text += "[  -m, --mask]" + Blanks(12) + "Input mask [coregistered with image(s)] to load into Tevra \n" + kIndent +
          "Accepts only one file\n" + typeLines("FILE", "NIfTI or DICOM") + "\n";
  text += "[ -mo, --maskOpacity]" + Blanks(5) + "Opacity of the Input mask \n" + kIndent + "Needs 'm' to be passed\n" +
          typeLines("FLOAT", "0-1") + "\n";
  text += "[ -tu, --tumorPt]" + Blanks(9) + "Tumor Point file for the image(s) being loaded \n" +
          typeLines("FILE", ".txt") + "\n";
  text += "[ -ts, --tissuePt]" + Blanks(8) + "Tissue Point file for the image(s) being loaded \n" +
          typeLines("FILE", ".txt") + "\n";
  text += "[  -a, --advanced]" + Blanks(8) + "Advanced visualizer which does *not* consider \n" + kIndent +
          "origin information during loading\n" + typeLines("BOOL", "none") + "\n";
  text += "[  -c, --comparisonMode]" + Blanks(2) + "Enable/Disable comparison mode \n" + kIndent +
          "comparison mode during loading\n" + typeLines("BOOL", "true or false") + "\n";
  return text;
}

const std::string kProgramUsage = "Executable Name: Tevra v1.8.2.Alpha.2\n\n"
                                  "Usage:\n\n"
                                  "Required parameters:\n\n"
                                  "Optional parameters:\n\n" +
                                  ProgramOptionLines(false) + kFooter;

const std::string kProgramHelp =
  "Executable Name: Tevra v1.8.2.Alpha.2\n\n"
  "Description:\n\n"
  "Entry point for all Tevra applications\n\n"
  "Usage:\n\n"
  ":::Required parameters:::\n\n"
  ":::Optional parameters:::\n\n" +
  ProgramOptionLines(true) +
  "Examples of Usage:\n\n"
  " Command: Tevra -i C:/data/input1.nii.gz,C:/data/input2.nii.gz -m C:/data/inputMask.nii.gz -tu "
  "C:/data/init_seed.txt -ts C:/data/init_VARDEN.txt\n"
  " Result : Load the input images and ROI with seed points\n\n"
  "\n" +
  kFooter;

const std::string kProgramVersion = "Executable Name: Tevra\n"
                                    "        Version: 1.8.2.Alpha.2\n" +
                                    kFooter;

TEST(ParserTexts, ProgramUsageHelpAndVersionAreExact)
{
  Arguments arguments{};
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
  // The command line is empty here, so the parser is told to accept that before options are
  // declared or texts are asked for.
  parser.m_allowNoArguments = true;
  DeclareProgramOptions(parser);
  EXPECT_EQ(parser.usageText(), kProgramUsage);
  EXPECT_EQ(parser.helpText(), kProgramHelp);
  EXPECT_EQ(parser.versionText(), kProgramVersion);

  // The echo calls print the same texts.
  ::testing::internal::CaptureStdout();
  parser.echoUsage();
  parser.echoHelp();
  parser.echoVersion();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), kProgramUsage + kProgramHelp + kProgramVersion);
}

// The switches print the very same texts, then end the process with status 0.
TEST(ParserTexts, SwitchesPrintTheTextsAndEndWithZero)
{
  struct SwitchCase
  {
    std::string argument;
    const std::string* expected;
  };
  // The spellings cover one dash, two dashes, upper case and no dash at all; each has to reach its
  // switch.
  const std::vector<SwitchCase> cases = {
    { "-u", &kProgramUsage }, { "--help", &kProgramHelp }, { "-V", &kProgramVersion }, { "version", &kProgramVersion }
  };
  int n = 0;
  for (const SwitchCase& c : cases)
  {
    SCOPED_TRACE(c.argument);
    // Named outside the death body so that the child writes and the parent reads the same file;
    // the counter keeps the cases from sharing one.
    const std::string output = FixedScratchPath("switch-output-" + std::to_string(n++) + ".txt");
    // Runs in the child process. Written directly inside EXPECT_EXIT, this body would be split by
    // the preprocessor at the commas between braces. The two _Exit codes tell the ways to miss
    // apart: 3 means that -i was not found, 4 that both scans returned and no switch ended the
    // process.
    const auto deathBody1 = [&]()
    {
      Arguments arguments{ "-i", "x.nii.gz", c.argument };
      orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
      parser.m_allowNoArguments = true;
      DeclareProgramOptions(parser);
      // The redirection is needed because EXPECT_EXIT matches its pattern against standard error
      // and does not compare standard output.
      SendStdoutTo(output);
      // "-i" is found before the switch; "m" is absent, so its scan meets it.
      if (!parser.isPresent("i", true))
      {
        std::_Exit(3);
      }
      parser.isPresent("m", true);
      std::_Exit(4);
    };
    // The empty pattern accepts whatever is on standard error, so the exit status decides here;
    // the text is compared from the file once the child has ended.
    EXPECT_EXIT(deathBody1(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(tevra_testing::ReadTextFile(output), *c.expected);
  }
}

TEST(ParserTexts, BuiltInSwitchesOnlyUsage)
{
  // W = 14 (rt + runtest = 9, plus 5), L = 3, indent 20.
  Arguments arguments{ "-x" };
  // No option is called -x. It makes the command line non-empty, so this test does without
  // m_allowNoArguments.
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tool");
  const std::string expected = "Executable Name: Tool v1.8.2.Alpha.2\n\n"
                               "Usage:\n\n"
                               "Required parameters:\n\n"
                               "Optional parameters:\n\n"
                               "[  -u, --usage]     Prints basic usage message \n\n"
                               "[  -h, --help]      Prints verbose usage information \n\n"
                               "[  -v, --version]   Prints information about software version \n\n"
                               "[ -rt, --runtest]   Runs the tests \n\n"
                               "[-cwl, --cwl]       Generates a .cwl file for the software \n\n" +
                               kFooter;
  EXPECT_EQ(parser.usageText(), expected);
}

TEST(ParserTexts, DescriptionLinesStopAtTheFirstEmptyOne)
{
  Arguments arguments{ "-o", "out" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tool");
  // Lines 1 and 3 set: line 3 is not printed. An empty range still gets its
  // line, ending right after ":: ". No description: "Description:\n\n\n\n".
  parser.addRequiredParameter("o", "out", orvel::CmdParser::Parameter::DIRECTORY, "", "Output folder", "",
                              "never shown");
  parser.addOptionalParameter("n", "count", orvel::CmdParser::Parameter::INTEGER, "1-9", "How many", "two", "three",
                              "four", "five");
  // W = 14 still (runtest); indent 20.
  const std::string indent = Blanks(20);
  // The parser's own switches come before the declared option in the optional section. With no
  // example added, the examples section is left out and the footer follows the last entry.
  const std::string expected = "Executable Name: Tool v1.8.2.Alpha.2\n\n"
                               "Description:\n\n\n\n"
                               "Usage:\n\n"
                               ":::Required parameters:::\n\n"
                               "[  -o, --out]       Output folder \n" +
                               indent + "Expected Type  :: DIRECTORY\n" + indent + "Expected Range :: \n\n" +
                               ":::Optional parameters:::\n\n"
                               "[  -u, --usage]     Prints basic usage message \n\n"
                               "[  -h, --help]      Prints verbose usage information \n\n"
                               "[  -v, --version]   Prints information about software version \n\n"
                               "[ -rt, --runtest]   Runs the tests \n\n"
                               "[-cwl, --cwl]       Generates a .cwl file for the software \n\n"
                               "[  -n, --count]     How many \n" +
                               indent + "two\n" + indent + "three\n" + indent + "four\n" + indent + "five\n" + indent +
                               "Expected Type  :: INTEGER\n" + indent + "Expected Range :: 1-9\n\n" + kFooter;
  EXPECT_EQ(parser.helpText(), expected);
}

TEST(ParserTexts, LongLaconicNamesShiftTheColumns)
{
  Arguments arguments{ "-x" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tool");
  parser.addOptionalParameter("long", "x", orvel::CmdParser::Parameter::STRING, "", "Four-letter name");
  // L = 4, W = 14: "u" gets three blanks before it and its description moves
  // on by one column; "long" gets none and nine blanks after its bracket.
  const std::string usage = parser.usageText();
  // The leading line end ties the match to the start of a line, so the blanks before the dash are
  // checked as well as those after the bracket.
  EXPECT_NE(usage.find("\n[   -u, --usage]    Prints basic usage message \n"), std::string::npos) << usage;
  EXPECT_NE(usage.find("\n[-long, --x]         Four-letter name \n"), std::string::npos) << usage;

  // A name declared after the widths were fixed is longer than they allow:
  // its line is printed without blanks before the dash.
  parser.addOptionalParameter("longer", "verbosename", orvel::CmdParser::Parameter::STRING, "", "Late");
  // The two names make 17 characters against the 9 that W = 14 was worked out from, so no blank is
  // left after the bracket either. The text is asked for again because the copy above predates
  // this name.
  EXPECT_NE(parser.usageText().find("\n[-longer, --verbosename]Late \n"), std::string::npos);
}

TEST(ParserTexts, ExamplesLoseTheExecutableName)
{
  Arguments arguments{ "-x" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tool");
  // The name is cut differently in each form: ./Tool and Tool.exe vanish whole, while from
  // /opt/bin/Tool just /Tool goes and the folder stays. The parser's own name and a blank are then
  // put in front, and the blank that followed the old name remains, hence the two blanks in "Tool
  // -i".
  parser.addExampleUsage("./Tool -i in.nii.gz", "reads in.nii.gz");
  parser.addExampleUsage("Tool.exe -m m.nii.gz", "reads m");
  parser.addExampleUsage("/opt/bin/Tool -o out", "writes out");
  const std::string help = parser.helpText();
  const std::string examples = "Examples of Usage:\n\n"
                               " Command: Tool  -i in.nii.gz\n"
                               " Result : reads in.nii.gz\n\n"
                               " Command: Tool  -m m.nii.gz\n"
                               " Result : reads m\n\n"
                               " Command: Tool /opt/bin -o out\n"
                               " Result : writes out\n\n"
                               "\n" +
                               kFooter;
  // Stops the test when help is shorter than the expected tail; otherwise the unsigned subtraction
  // below would wrap round and substr would throw.
  ASSERT_GE(help.size(), examples.size());
  EXPECT_EQ(help.substr(help.size() - examples.size()), examples);

  // The deprecated single example warns and is shown before the list.
  ::testing::internal::CaptureStderr();
  parser.exampleUsage("./Tool -i a.nii.gz");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "!!! CmdParser::exampleUsage() IS DEPRECATED; use CmdParser::AddExampleUsage instead !!!\n");
  EXPECT_NE(parser.helpText().find("For example: \n\nTool  -i a.nii.gz\nExamples of Usage:\n\n"), std::string::npos);
}

TEST(ParserTexts, FooterEndsEveryText)
{
  Arguments arguments{ "-x" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tool");
  ::testing::internal::CaptureStdout();
  parser.echoFooter();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), kFooter);
  EXPECT_EQ(orvel::CmdParser::footerText(), kFooter);
  // 74 equals signs between two line ends, before and after the notice.
  EXPECT_EQ(kFooter.substr(0, 76), "\n" + std::string(74, '=') + "\n");
}
} // namespace
