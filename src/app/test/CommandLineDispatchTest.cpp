#include "CommandLineDispatch.h"
#include "ScratchHome.h"
#include "ToolkitError.h"

#include <gtest/gtest.h>
#include <sstream>

namespace
{
// A definition folder holding the given files (sorted as the listing gives them).
std::vector<std::string> makeDefinitions(const std::vector<std::string>& names)
{
  const std::string folder = tevra_testing::MakeScratchDir("cwl");
  std::vector<std::string> files;
  for (const std::string& name : names)
  {
    files.push_back(folder + "/" + name);
    tevra_testing::WriteTextFile(files.back(), "cwlVersion: v1.0\n");
  }
  return files;
}

struct MatchCase
{
  const char* firstArgument;
  int expected;
};

TEST(CommandLineDispatch, OnlyAWholeApplicationNameSelectsIt)
{
  const std::vector<std::string> definitions =
    makeDefinitions({ "BreastSegment.cwl", "FeatureExtraction.cwl", "Preprocessing.cwl", "Utilities.cwl" });
  const MatchCase cases[] = {
    { "FeatureExtraction", 1 },
    { "featureextraction", 1 }, // other letter case
    { "FEATUREEXTRACTION", 1 },
    { "Utilities", 3 },
    { "Extract", -1 }, // part of a name: the graphical start
    { "pre", -1 },
    { "u", -1 }, // the usage switch without its dash
    { "i", -1 },
    { "s", -1 },
    { "", -1 },                          // empty: never an application
    { "/some/where/Utilities.cwl", -1 }, // paths are images to show
    { "/some/where/Utilities", -1 },
    { "Utilities.nii.gz", -1 },
    { "Preprocessing.nii.gz", -1 },
    { "Tevra", -1 },
    { "-i", -1 },
    { "FeatureExtractionPlus", -1 }, // longer than the name: not a part of it
  };
  for (const MatchCase& c : cases)
  {
    EXPECT_EQ(findCwlApplication(definitions, c.firstArgument), c.expected) << "'" << c.firstArgument << "'";
  }
}

TEST(CommandLineDispatch, NoDefinitionsSelectNothing)
{
  EXPECT_EQ(findCwlApplication({}, "FeatureExtraction"), -1);
  EXPECT_EQ(findCwlApplication({}, ""), -1);
}

TEST(CommandLineDispatch, ApplicationNameIsTheBaseName)
{
  const std::vector<std::string> definitions = makeDefinitions({ "Deep.Learning.cwl", "Plain" });
  EXPECT_EQ(cwlApplicationName(definitions[0]), "Deep.Learning");
  EXPECT_EQ(cwlApplicationName(definitions[1]), "Plain");
  // A definition that vanished is reported to the caller, not ignored.
  EXPECT_THROW(cwlApplicationName(definitions[0] + ".missing"), orvel::ToolkitError);
}

TEST(CommandLineDispatch, ListsTheApplications)
{
  const std::vector<std::string> definitions = makeDefinitions({ "Alpha.cwl", "Beta.cwl" });
  std::ostringstream listing;
  echoCWLFiles(definitions, listing);
  EXPECT_EQ(listing.str(), "Availble CWL applications (refer to individual CLI usage): \n\n\tAlpha\n\tBeta\n");
  std::ostringstream empty;
  echoCWLFiles({}, empty);
  EXPECT_EQ(empty.str(), "Availble CWL applications (refer to individual CLI usage): \n\n");
}

TEST(CommandLineDispatch, DefinitionFolderLiesInTheResources)
{
  EXPECT_EQ(cwlDefinitionFolder("/opt/t/bin/"), "/opt/t/bin/../Resources/etc/cwlDefinitions/");
  EXPECT_EQ(cwlDefinitionFolder("/opt//t/./bin/"), "/opt/t/bin/../Resources/etc/cwlDefinitions/");
}

TEST(CommandLineDispatch, ToolProgramThatCannotStartGivesAFailureStatus)
{
  const std::string missing = tevra_testing::MakeScratchDir("tools") + "/NoSuchTool";
  EXPECT_EQ(runCwlApplication(missing, { "a" }), 127);
}
} // namespace
