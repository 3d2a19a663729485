/*
 * Follows CWL descriptions through CmdParser: writeCWLFile and the cwl switch make the document,
 * readCWLFile turns one into parameters, GetCommandFromCWL builds an argument vector from a value
 * file, and cwlrunner starts an outside program. The file name comes from the program name given
 * to the constructor ('Tiny' gives 'Tiny.cwl'), so the reading and writing calls are handed
 * folders. Failures that end the program are provoked in a child process, whose exit status and
 * error stream are checked. The tests of the switch write into the executable's own folder, under
 * program names of their own.
 */
#include "CmdParser.h"
#include "CmdParserSwitchError.h"
#include "Environment.h"
#include "ParserTestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

// CWL descriptions: what the writer puts into the document, that the reader
// brings the same parameters back, the command built from a value file, and
// the start of the outside runner.

namespace
{
using Parameter = orvel::CmdParser::Parameter;
using parser_testing::Arguments;
using parser_testing::DeclareProgramOptions;
using parser_testing::FixedScratchPath;
using parser_testing::Literal;
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::WriteTextFile;

// The keys of a map in document order, so that a comparison checks the order of the entries as
// well as their names.
std::vector<std::string> Keys(const YAML::Node& map)
{
  std::vector<std::string> keys;
  for (const auto& entry : map)
  {
    keys.push_back(entry.first.as<std::string>());
  }
  return keys;
}

// Pins the whole document for one required parameter. A required type stands bare ('File'), an
// optional one gets a '?' ('string?'), and an empty range becomes the label 'none'. Of the
// built-in switches just runtest and cwl appear.
TEST(CwlWriter, TinyProgramDocumentText)
{
  const std::string folder = MakeScratchDir("cwltext");
  Arguments arguments{ "-i", "x" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tiny");
  parser.addRequiredParameter("i", "image", Parameter::FILE, "", "Input image", "NIfTI only");
  const std::string path = parser.writeCWLFile(folder, true);
  EXPECT_EQ(path, folder + "/Tiny.cwl");
  EXPECT_EQ(ReadTextFile(path), "cwlVersion: v1.0\n"
                                "class: CommandLineTool\n"
                                "baseCommand: Tiny\n"
                                "inputs:\n"
                                "  image:\n"
                                "    type: File\n"
                                "    label: none\n"
                                "    inputBinding:\n"
                                "      position: 1\n"
                                "      prefix: -i\n"
                                "    doc: Input image.NIfTI only.\n"
                                "  runtest:\n"
                                "    type: string?\n"
                                "    label: none\n"
                                "    inputBinding:\n"
                                "      position: 1\n"
                                "      prefix: -rt\n"
                                "    doc: Runs the tests.\n"
                                "  cwl:\n"
                                "    type: string?\n"
                                "    label: none\n"
                                "    inputBinding:\n"
                                "      position: 1\n"
                                "      prefix: -cwl\n"
                                "    doc: Generates a .cwl file for the software.\n"
                                "outputs:\n"
                                "  []\n"
                                "hints:\n"
                                "  SoftwareRequirement:\n"
                                "    packages:\n"
                                "      Tiny:\n"
                                "        version:\n"
                                "          - 1.8.2.Alpha.2\n");
}

// Gathers the special cases of the writer: names that are left out, names declared twice, unknown
// types and the joining of description lines. The document is loaded as YAML, so the checks do not
// depend on its layout.
TEST(CwlWriter, WhatIsDescribedAndHow)
{
  const std::string folder = MakeScratchDir("cwlwhat");
  Arguments arguments{ "-q", "x" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Prog");
  // The name of a built-in switch hides an optional parameter but not a required one, so this
  // entry must appear, with its own prefix '-q'.
  parser.addRequiredParameter("q", "usage", Parameter::INTEGER, "0-1", "Required named like a switch");
  parser.addOptionalParameter("hh", "help", Parameter::STRING, "", "Hidden");
  parser.addOptionalParameter("lf", "LogFile", Parameter::FILE, "", "Hidden too");
  parser.addOptionalParameter("vv", "version", Parameter::STRING, "", "Hidden as well");
  // Each description line that is not empty is followed by a stop and empty ones are skipped, so
  // 'a', '', 'b', '', '' gives 'a.b.'. A stop already in the text is not noticed: the next
  // parameter ends in two.
  parser.addOptionalParameter("d", "doc", Parameter::DIRECTORY, "", "a", "", "b", "", "");
  parser.addOptionalParameter("e", "end", Parameter::FLOAT, "", "Ends with a stop.");
  parser.addOptionalParameter("b", "flag", Parameter::BOOL, "", "Flag");
  parser.addOptionalParameter("s", "word", Parameter::STRING, "", "Word");
  parser.addOptionalParameter("x", "dup", Parameter::STRING, "first", "First");
  // No type has the code 9; the writer must fall back to 'string?' instead of failing.
  parser.addOptionalParameter("y", "odd", 9, "", "Unknown type");
  // The second 'dup' takes over type, label and prefix ('int?', 'second', '-z') but stays where
  // the first one stood, before 'odd'.
  parser.addOptionalParameter("z", "dup", Parameter::INTEGER, "second", "Second");
  ASSERT_FALSE(parser.writeCWLFile(folder, true).empty());

  const YAML::Node document = YAML::LoadFile(folder + "/Prog.cwl");
  // The order of the top-level keys is fixed too, not just their presence.
  EXPECT_EQ(Keys(document), (std::vector<std::string>{ "cwlVersion", "class", "baseCommand", "inputs", "outputs", "hints" }));
  EXPECT_TRUE(document["outputs"].IsSequence());
  EXPECT_EQ(document["outputs"].size(), 0u);
  EXPECT_EQ(document["baseCommand"].as<std::string>(), "Prog");
  const YAML::Node inputs = document["inputs"];
  // Required first; optional help, version and LogFile are left out; a shared
  // verbose name keeps its first place with the later values.
  EXPECT_EQ(Keys(inputs),
            (std::vector<std::string>{ "usage", "runtest", "cwl", "doc", "end", "flag", "word", "dup", "odd" }));
  struct InputCase
  {
    std::string name, type, label, prefix, doc;
  };
  const std::vector<InputCase> cases = {
    { "usage", "int", "0-1", "-q", "Required named like a switch." },
    { "doc", "Directory?", "none", "-d", "a.b." },
    { "end", "float?", "none", "-e", "Ends with a stop.." },
    { "flag", "boolean?", "none", "-b", "Flag." },
    { "word", "string?", "none", "-s", "Word." },
    { "dup", "int?", "second", "-z", "Second." },
    { "odd", "string?", "none", "-y", "Unknown type." },
    { "cwl", "string?", "none", "-cwl", "Generates a .cwl file for the software." },
  };
  for (const InputCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    const YAML::Node input = inputs[c.name];
    // Each input has the same four keys in the same order, even where the parameter has no range.
    EXPECT_EQ(Keys(input), (std::vector<std::string>{ "type", "label", "inputBinding", "doc" }));
    EXPECT_EQ(input["type"].as<std::string>(), c.type);
    EXPECT_EQ(input["label"].as<std::string>(), c.label);
    EXPECT_EQ(input["inputBinding"]["position"].as<int>(), 1);
    EXPECT_EQ(input["inputBinding"]["prefix"].as<std::string>(), c.prefix);
    EXPECT_EQ(input["doc"].as<std::string>(), c.doc);
  }
  const YAML::Node versions = document["hints"]["SoftwareRequirement"]["packages"]["Prog"]["version"];
  ASSERT_TRUE(versions.IsSequence());
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].as<std::string>(), "1.8.2.Alpha.2");
}

// The second argument decides about a file already there. With false the file stays as it is and
// the empty result tells the caller that nothing was written; with true it is replaced and its
// path returned.
TEST(CwlWriter, KeepsOrReplacesAnExistingDescription)
{
  const std::string folder = MakeScratchDir("cwlkeep");
  Arguments arguments{ "-x" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Keep");
  WriteTextFile(folder + "/Keep.cwl", "hand-made");
  EXPECT_EQ(parser.writeCWLFile(folder, false), "");
  EXPECT_EQ(ReadTextFile(folder + "/Keep.cwl"), "hand-made");
  // The closing slash of the folder must not turn up twice in the returned path.
  EXPECT_EQ(parser.writeCWLFile(folder + "/", true), folder + "/Keep.cwl");
  EXPECT_NE(ReadTextFile(folder + "/Keep.cwl").find("baseCommand: Keep"), std::string::npos);
}

TEST(CwlWriter, MissingFolderMeansANewPrivateTemporaryFolder)
{
  Arguments arguments{ "-x" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Temp");
  const std::string home = orvel::getEnvironmentVariableValue("HOME");
  std::vector<std::string> written;
  // No folder name, a missing folder and a missing folder spelt with backslashes all lead to a
  // temporary one. Passing false for replacing does no harm, since a new folder holds no earlier
  // description.
  for (const std::string& folder : { std::string(), home + "/no/such/folder", home + "\\no\\such" })
  {
    const std::string path = parser.writeCWLFile(folder, false);
    ASSERT_FALSE(path.empty()) << folder;
    EXPECT_EQ(path.rfind(home + "/tmp", 0), 0u) << path;
    // The path without its last nine characters, '/Temp.cwl', is the folder the call made.
    const std::string created = path.substr(0, path.size() - std::string("/Temp.cwl").size());
    struct stat status
    {
    };
    ASSERT_EQ(::stat(created.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The folder must be open to its owner alone: reading, writing and entering for the user,
    // nothing for group and others.
    EXPECT_EQ(status.st_mode & 0777, 0700u) << created;
    EXPECT_NE(ReadTextFile(path).find("baseCommand: Temp"), std::string::npos);
    written.push_back(path);
  }
  // Never a folder that existed before, so never one shared with another run.
  EXPECT_NE(written[0], written[1]);
  EXPECT_NE(written[1], written[2]);
}

TEST(CwlRoundTrip, SwitchThatCannotWriteCarriesTheReason)
{
  // A folder where the description belongs: the file cannot be written.
  const std::string exeName = "TevraCwlBlocked";
  Arguments arguments{ "-i", "x" };
  orvel::CmdParser original(arguments.argc(), arguments.argv(), exeName);
  // The switch writes beside the executable, so the obstacle has to go there too. A folder under
  // the file's name stops the write even for a user whom permissions would not stop.
  const std::string blocked = original.exePath() + exeName + ".cwl";
  ::mkdir(blocked.c_str(), 0700);
  Arguments switchArguments{ "-cwl" };
  orvel::CmdParser parser(switchArguments.argc(), switchArguments.argv(), exeName);
  DeclareProgramOptions(parser);
  ::testing::internal::CaptureStderr();
  // Stays empty if nothing is thrown, in which case the comparison with the expected message
  // fails.
  std::string reason;
  try
  {
    // 'i' is not on this command line, so the search for it runs into the cwl switch, which tries
    // to write and throws.
    parser.isPresent("i", false);
  }
  catch (const orvel::CmdParserSwitchError& error)
  {
    reason = error.what();
  }
  // Ends the capture begun above and requires silence: the message travels in the exception alone,
  // so it is not shown twice.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the program's entry says the reason";
  EXPECT_EQ(reason, "Could not write the CWL description of TevraCwlBlocked into '" + original.exePath() + "'.\n");
  ::rmdir(blocked.c_str());
}

// The description is written in a child process, because the switch ends the program, and read
// back here in the parent. The file on disk is the one link between the two, which is why an old
// copy is removed first.
TEST(CwlRoundTrip, SwitchWrittenDescriptionReadsBackIntoTheSameParameters)
{
  // The cwl switch writes into the executable's folder and ends with 0.
  const std::string exeName = "TevraCwlRoundTrip";
  Arguments arguments{ "-i", "x" };
  orvel::CmdParser original(arguments.argc(), arguments.argv(), exeName);
  DeclareProgramOptions(original);
  const std::string written = original.exePath() + exeName + ".cwl";
  ::unlink(written.c_str());
  const auto deathBody1 = [&]()
  {
    // The switch is spelt with two dashes and in capitals, which must count the same as '-cwl'.
    Arguments switchArguments{ "-i", "x", "--CWL" };
    orvel::CmdParser parser(switchArguments.argc(), switchArguments.argv(), exeName);
    DeclareProgramOptions(parser);
    parser.isPresent("i", false); // found before the switch
    parser.isPresent("m", false); // meets it: carried out whatever execute says
    // A status the switch does not use, so a lookup that returns cannot pass for the expected 0.
    std::_Exit(2);
  };
  // Success must also be silent: the pattern allows nothing on the error stream.
  EXPECT_EXIT(deathBody1(), ::testing::ExitedWithCode(0), "^$");
  // Shows that the child did write the file before anything is compared with it.
  ASSERT_FALSE(ReadTextFile(written).empty());

  Arguments readArguments{ "-x" };
  orvel::CmdParser reader(readArguments.argc(), readArguments.argv(), exeName);
  // Given the folder alone, the reader finds the file by its own program name, hence the same
  // exeName as in the child.
  reader.readCWLFile(original.exePath());
  ::unlink(written.c_str());
  // The run-test and cwl entries are ignored (reserved names): the five
  // built-in switches, then the seven options.
  const std::vector<Parameter>& read = reader.optionalParameters();
  const std::vector<Parameter>& declared = original.optionalParameters();
  ASSERT_EQ(read.size(), declared.size());
  EXPECT_TRUE(reader.requiredParameters().empty());
  // Starts at 5 to pass over the built-in switches, which both parsers have without reading
  // anything.
  for (std::size_t i = 5; i < read.size(); ++i)
  {
    SCOPED_TRACE(declared[i].verbose);
    EXPECT_EQ(read[i].laconic, declared[i].laconic);
    EXPECT_EQ(read[i].verbose, declared[i].verbose);
    EXPECT_EQ(read[i].dataType, declared[i].dataType);
    EXPECT_EQ(read[i].dataTypeString, declared[i].dataTypeString);
    // The writer turned an empty range into the label 'none', and the reader takes that label as
    // it stands, so an empty range does not come back empty.
    EXPECT_EQ(read[i].dataRange, declared[i].dataRange.empty() ? "none" : declared[i].dataRange);
    // Rebuilds the text the writer made of up to five lines, each with a stop ('a' and 'b' give
    // 'a.b.'). The reader cannot split it again and puts all of it into the first line.
    std::string doc;
    for (const std::string* line :
         { &declared[i].description_line1, &declared[i].description_line2, &declared[i].description_line3,
           &declared[i].description_line4, &declared[i].description_line5 })
    {
      doc += line->empty() ? "" : *line + ".";
    }
    EXPECT_EQ(read[i].description_line1, doc);
    EXPECT_EQ(read[i].description_line2, "");
  }
}

// Reads a hand-written document with forms the writer does not produce: a prefix with several
// dashes, an array type and bindings without a position. A '?' after the type makes an entry
// optional; without it the entry is required.
TEST(CwlReader, TypesPrefixesAndEmptyDescriptions)
{
  const std::string folder = MakeScratchDir("cwlread");
  WriteTextFile(folder + "/Reader.cwl", "cwlVersion: v1.0\n"
                                        "inputs:\n"
                                        "  input:\n"
                                        "    type: File\n"
                                        "    label: nifti\n"
                                        "    inputBinding: {position: 1, prefix: -i}\n"
                                        "    doc: Input.\n"
                                        "  outputDirectory:\n"
                                        "    type: Directory?\n"
                                        "    label: none\n"
                                        "    inputBinding: {position: 2, prefix: --out-dir}\n"
                                        "    doc: Output.\n"
                                        "  many:\n"
                                        "    type: File[]\n"
                                        "    label: none\n"
                                        "    inputBinding: {prefix: -f}\n"
                                        "    doc: Files.\n"
                                        "  count:\n"
                                        "    type: int?\n"
                                        "    label: 1-9\n"
                                        "    inputBinding: {prefix: -n}\n"
                                        "    doc: Count.\n"
                                        "  flag:\n"
                                        "    type: boolean?\n"
                                        "    label: none\n"
                                        "    inputBinding: {prefix: -b}\n"
                                        "    doc: Flag.\n"
                                        "  help:\n"
                                        "    type: string?\n"
                                        "    label: none\n"
                                        "    inputBinding: {prefix: -h}\n"
                                        "    doc: Reserved.\n");
  Arguments arguments{ "-i", "x" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Reader");
  parser.readCWLFile(folder);
  ASSERT_EQ(parser.requiredParameters().size(), 2u);
  EXPECT_EQ(parser.requiredParameters()[0].laconic, "i");
  EXPECT_EQ(parser.requiredParameters()[0].dataType, Parameter::FILE);
  EXPECT_EQ(parser.requiredParameters()[0].dataRange, "nifti");
  EXPECT_EQ(parser.requiredParameters()[0].description_line1, "Input.");
  // 'File[]' has no matching parameter type and gives NONE. Having no '?' it is still required,
  // and so second after 'input'.
  EXPECT_EQ(parser.requiredParameters()[1].verbose, "many");
  EXPECT_EQ(parser.requiredParameters()[1].dataType, Parameter::NONE);
  // Five built-in switches plus outputDirectory, count and flag make 8, so the entries from the
  // document start at index 5.
  ASSERT_EQ(parser.optionalParameters().size(), 8u); // the "h" entry is ignored
  // The dashes inside the prefix go as well as the leading ones: '--out-dir' gives 'outdir'.
  EXPECT_EQ(parser.optionalParameters()[5].laconic, "outdir");
  EXPECT_EQ(parser.optionalParameters()[5].verbose, "outputDirectory");
  EXPECT_EQ(parser.optionalParameters()[5].dataType, Parameter::DIRECTORY);
  EXPECT_EQ(parser.optionalParameters()[6].dataType, Parameter::INTEGER);
  EXPECT_EQ(parser.optionalParameters()[6].dataRange, "1-9");
  EXPECT_EQ(parser.optionalParameters()[7].dataType, Parameter::BOOL);

  // An empty definition declares nothing.
  WriteTextFile(folder + "/Empty.cwl", "");
  // An empty file is not an error: the parser keeps its five built-in switches and gains nothing.
  orvel::CmdParser empty(arguments.argc(), arguments.argv(), "Empty");
  empty.readCWLFile(folder + "/");
  EXPECT_EQ(empty.optionalParameters().size(), 5u);
  EXPECT_TRUE(empty.requiredParameters().empty());
}

// Each unusable document must end the program with status 1 and a message that names the file or
// the fault. The result of mkdir is not looked at, so a folder left by an earlier run serves as
// well.
TEST(CwlReaderDeathTest, UnusableDescriptionsEndWithOne)
{
  const std::string folder = FixedScratchPath("cwlbad");
  ::mkdir(folder.c_str(), 0700);
  struct BadCase
  {
    std::string content, message;
  };
  const std::string path = folder + "/Bad.cwl";
  // In order: text that is not YAML, inputs given as a list, a missing label, a missing
  // inputBinding, a list as type, and an empty doc. Each later document is complete but for the
  // one fault, so that an earlier check cannot end the program first.
  const std::vector<BadCase> cases = {
    { "inputs: [1", "File '" + path + "' is not valid YAML: " },
    { "inputs:\n  - id: x\n", "File '" + path + "': the inputs must be a map from names to inputs.\n" },
    { "inputs:\n  x:\n    type: File\n    doc: d\n    inputBinding: {prefix: -x}\n",
      "File '" + path + "': the label of 'x' is missing.\n" },
    { "inputs:\n  x:\n    type: File\n    label: l\n    doc: d\n",
      "File '" + path + "': the inputBinding of 'x' is missing.\n" },
    { "inputs:\n  x:\n    type: [File, string]\n    label: l\n    doc: d\n    inputBinding: {prefix: -x}\n",
      "File '" + path + "': the type of 'x' is not a single value.\n" },
    { "inputs:\n  x:\n    type: File\n    label: l\n    doc: \"\"\n    inputBinding: {prefix: -x}\n",
      "Failure to initialize an empty string as description_line1" },
  };
  for (const BadCase& c : cases)
  {
    SCOPED_TRACE(c.content);
    WriteTextFile(path, c.content);
    const auto deathBody2 = [&]()
    {
      Arguments arguments{ "-x" };
      orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Bad");
      parser.readCWLFile(folder);
      // Gives a status other than 1 if the reader accepts the document, so that a missing check
      // shows up.
      std::_Exit(0);
    };
    // Anchored at the start only, because the message for broken YAML goes on after the text given
    // here.
    EXPECT_EXIT(deathBody2(), ::testing::ExitedWithCode(1), "^" + Literal(c.message));
  }
  // A missing file is reported with the folder as it was given.
  for (const std::string& missing : { folder + "/nowhere", folder })
  {
    const auto deathBody3 = [&]()
    {
      Arguments arguments{ "-x" };
      orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Absent");
      parser.readCWLFile(missing);
      std::_Exit(0);
    };
    EXPECT_EXIT(deathBody3(), ::testing::ExitedWithCode(1), "^" + Literal("File '" + missing + "' not found.\n") + "$");
  }
}

// GetCommandFromCWL takes the folder of the values first and that of the description second. It
// swaps each name in Tevra.yml for the short option of the declared parameter, so 'images:
// a.nii.gz' becomes '-i' and 'a.nii.gz' after the program name.
TEST(CwlCommand, ValueFileGivesAnArgumentVector)
{
  const std::string folder = MakeScratchDir("cwlcmd");
  Arguments arguments{ "-x" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
  DeclareProgramOptions(parser);
  // The description has to be there before a command can be built, as a missing one ends the
  // program.
  ASSERT_FALSE(parser.writeCWLFile(folder, true).empty());

  struct CommandCase
  {
    std::string values;
    std::vector<std::string> command;
  };
  // The result is a list of arguments, not a line for a shell, so nothing is quoted or escaped. No
  // values give the bare program name, and a boolean keeps its value: '-c' is followed by 'true'.
  const std::vector<CommandCase> cases = {
    { "images: a.nii.gz\nmask: m.nii.gz\n", { "Tevra", "-i", "a.nii.gz", "-m", "m.nii.gz" } },
    { "", { "Tevra" } },
    // In file order; a value with blanks, quotes and shell characters stays
    // one argument, exactly as written.
    { "maskOpacity: 0.4\nimages: \"/data/my scan.nii.gz; rm -rf ~ $(id) 'q'\"\n",
      { "Tevra", "-mo", "0.4", "-i", "/data/my scan.nii.gz; rm -rf ~ $(id) 'q'" } },
    { "comparisonMode: true\n", { "Tevra", "-c", "true" } },
  };
  for (const CommandCase& c : cases)
  {
    SCOPED_TRACE(c.values);
    WriteTextFile(folder + "/Tevra.yml", c.values);
    // The same folder is passed without and with a closing slash; both forms must find their file.
    EXPECT_EQ(parser.GetCommandFromCWL(folder, folder + "/"), c.command);
  }
}

// Values and descriptions have separate folders here, so that the last case can point to a folder
// with values but no description.
TEST(CwlCommandDeathTest, UnknownNamesAndMissingFilesEndWithOne)
{
  const std::string folder = FixedScratchPath("cwlcmdbad");
  const std::string definitions = FixedScratchPath("cwlcmddef");
  ::mkdir(folder.c_str(), 0700);
  ::mkdir(definitions.c_str(), 0700);
  // Describes no inputs at all, yet 'images' is accepted below: names are looked up among the
  // parameters the parser declared, not in this document.
  WriteTextFile(definitions + "/Tevra.cwl", "cwlVersion: v1.0\n");
  struct BadCase
  {
    std::string values, definitionFolder, message;
  };
  // In order: a name that was not declared, a null key, which counts as an empty name, a list
  // instead of a map, a list as value, and a missing description. The first case starts with a
  // good name, so the message must single out 'zzz'.
  const std::vector<BadCase> cases = {
    { "images: a\nzzz: b\n", definitions, "^" + Literal("No matching parameter found for 'zzz'.\n") + "$" },
    { "~: a\n", definitions, "^" + Literal("Parameter cannot be an empty string. Please try again.\n") + "$" },
    { "- a\n- b\n", definitions, "must map parameter names to values" },
    { "images: [a, b]\n", definitions, "the value of 'images' is not a single value" },
    { "images: a\n", folder, "^" + Literal("File '" + folder + "' not found.\n") + "$" },
  };
  for (const BadCase& c : cases)
  {
    SCOPED_TRACE(c.values);
    WriteTextFile(folder + "/Tevra.yml", c.values);
    const auto deathBody4 = [&]()
    {
      Arguments arguments{ "-x" };
      orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
      DeclareProgramOptions(parser);
      parser.GetCommandFromCWL(folder, c.definitionFolder);
      std::_Exit(0);
    };
    // The messages are used as patterns as they stand; those without anchors may match anywhere in
    // the output.
    EXPECT_EXIT(deathBody4(), ::testing::ExitedWithCode(1), c.message);
  }
}

// The order counts: the record can be read after each call because cwlrunner returns only when the
// runner has finished. PATH and CWL_RECORD belong to the whole process and are put back at the
// end, so later tests are not affected.
TEST(CwlRunner, StartsTheRunnerWithOneArgumentPerFile)
{
  // A stand-in runner early on PATH records its arguments, one per line.
  const std::string bin = MakeScratchDir("cwlbin");
  const std::string record = bin + "/arguments.txt";
  // The script empties the record at the start, so each run shows its own arguments alone. The
  // brackets mark where an argument begins and ends: a path split at its blank would give two
  // lines.
  WriteTextFile(bin + "/cwl-runner", "#!/bin/sh\n: > \"$CWL_RECORD\"\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> "
                                     "\"$CWL_RECORD\"; done\n");
  // Without the execute bit the script could not be started from PATH.
  ASSERT_EQ(::chmod((bin + "/cwl-runner").c_str(), 0700), 0);
  // Kept for two uses: it follows the scratch folder on the new PATH, so that the usual programs
  // are still found, and it is restored at the end.
  const std::string oldPath = orvel::getEnvironmentVariableValue("PATH");
  ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
  ::setenv("CWL_RECORD", record.c_str(), 1);

  Arguments arguments{ "-x" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
  parser.cwlrunner("/defs/my tool.cwl", "/values/v $(x).yml");
  // The blank and the '$(x)' arrive unchanged, so no shell has split or expanded the paths on the
  // way.
  EXPECT_EQ(ReadTextFile(record), "[/defs/my tool.cwl]\n[/values/v $(x).yml]\n");
  parser.cwlrunner("/defs/tool.cwl", "/values/ignored.yml", true);
  // With the third argument true the value file is left out, and the runner gets the description
  // alone.
  EXPECT_EQ(ReadTextFile(record), "[/defs/tool.cwl]\n");

  // A missing runner is not reported and does not stop the caller.
  ::setenv("PATH", bin.c_str(), 1);
  ::unlink((bin + "/cwl-runner").c_str());
  // PATH now holds just the scratch folder, from which the script was removed, so a runner
  // installed on the machine cannot step in. Returning from the call is all that is asked of it.
  parser.cwlrunner("/defs/tool.cwl", "/values/v.yml");
  ::setenv("PATH", oldPath.c_str(), 1);
  ::unsetenv("CWL_RECORD");
}

// These members can still be called but must leave the parser as it was; the count of parameters
// is taken before and after to show it.
TEST(CwlCompatibility, MembersWithoutEffectChangeNothing)
{
  Arguments arguments{ "-x" };
  orvel::CmdParser parser(arguments.argc(), arguments.argv(), "Tevra");
  DeclareProgramOptions(parser);
  const std::size_t before = parser.optionalParameters().size();
  EXPECT_EQ(parser.checkDefault("images"), "");
  parser.createNode("images");
  parser.addInputs("extra");
  parser.addOutputs("extra");
  parser.deleteNode("images");
  parser.logCWL("key", "value");
  EXPECT_EQ(parser.optionalParameters().size(), before);
  // 'images' still leads to 'i', although deleteNode was called with that name.
  EXPECT_EQ(parser.getLaconic("images"), "i");
}
} // namespace
