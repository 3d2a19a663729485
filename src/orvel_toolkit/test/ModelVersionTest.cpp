/*
 * Checks how version texts are split into numbers and compared, and how a model's version file
 * decides whether the program may use it. The first test calls the text functions directly. The
 * other two write small YAML files into a scratch folder and hand their paths to IsCompatible,
 * which answers true or false for a readable file and throws for one it cannot use.
 */
#include "ModelVersion.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <yaml-cpp/yaml.h>

namespace
{
using tevra_testing::MakeScratchDir;
using tevra_testing::WriteTextFile;

TEST(ModelVersion, VersionTextsCompareComponentByComponent)
{
  struct ComponentCase
  {
    std::string text;
    std::vector<int> components;
  };
  // Reading ends where the digits do: "1.8.2.Alpha.2" loses its last 2 as well, and "2rc1" counts
  // as 2. A leading blank is skipped.
  for (const ComponentCase& c : std::vector<ComponentCase>{ { "1.8.2", { 1, 8, 2 } },
                                                            { "1.8.2.Alpha.2", { 1, 8, 2 } },
                                                            { "1.10.0", { 1, 10, 0 } },
                                                            { " 1.7", { 1, 7 } },
                                                            { "7", { 7 } },
                                                            { "1.8.2rc1", { 1, 8, 2 } } })
  {
    EXPECT_EQ(orvel::versionComponents(c.text), c.components) << c.text;
  }
  // A text that does not begin with a number throws instead of giving an empty list, and a minus
  // sign is refused too.
  EXPECT_THROW(orvel::versionComponents("Alpha"), std::invalid_argument);
  EXPECT_THROW(orvel::versionComponents(""), std::invalid_argument);
  EXPECT_THROW(orvel::versionComponents(".."), std::invalid_argument);
  EXPECT_THROW(orvel::versionComponents("-1.2"), std::invalid_argument);
  // 99999999999 does not fit in a 32-bit int, which is reported differently from a text without
  // digits.
  EXPECT_THROW(orvel::versionComponents("1.99999999999"), std::out_of_range);

  struct OrderCase
  {
    std::string first, second;
    // The exact result expected: 1 when first is newer, -1 when it is older, 0 when they are
    // equal.
    int order;
  };
  for (const OrderCase& c : std::vector<OrderCase>{ { "1.10", "1.9", 1 }, // joined digits made this 110 < 19
                                                    { "1.9", "1.10", -1 },
                                                    { "2.0", "2", 0 },
                                                    { "2.0", "2.0.0.0", 0 },
                                                    { "1.8.2.Alpha.2", "1.8.2", 0 },
                                                    { "1.8.10", "1.9", -1 },
                                                    { "10.0", "9.9.9", 1 } })
  {
    EXPECT_EQ(orvel::compareVersions(c.first, c.second), c.order) << c.first << " against " << c.second;
  }
}

TEST(ModelVersion, ProgramVersionAgainstVersionMinimumAndMaximum)
{
  // The program is 1.8.2 ("1.8.2.Alpha.2").
  struct CompatibilityCase
  {
    std::string version, minimum, maximum;
    bool compatible;
  };
  // A model fits when its Version equals the program's or when the program lies between Minimum
  // and Maximum. Equality alone is enough: with both limits at 0 the version 1.8.2.Alpha.2 still
  // passes.
  const std::vector<CompatibilityCase> cases = {
    { "1.8.2", "1.8.0", "1.8.9", true },                                       // 1.8.0 <= 1.8.2 <= 1.8.9
    { "1.8.2", "1.9.0", "1.9.9", true },                                       // equal to Version
    { "1.7.0", "1.7.0", "1.8.1", false },                                      // above the maximum
    { "1.7.0", "1.8", "1.9.0", true },                                         // 1.8 is 1.8.0
    { "1.7.0", "1.7.0", "2.0", true },                                         // 2.0 is above 1.8.2
    { "1.7.0", "1.8.10", "2.0", false },                                       // 1.8.10 is above 1.8.2
    { "1.7.0", "1.1", "1.10", true },                                          // 1.10 is above 1.8
    { "1.8.2.Alpha.2", "0", "0", true },  { "1.9.0", "1.8.2", "1.8.2", true }, // both limits included
    { "1.9.0", "1.8.3", "1.9.9", false }, { "1.6.0", "1.6.0", "1.7.9", false },
  };
  const std::string folder = MakeScratchDir("version");
  for (const CompatibilityCase& c : cases)
  {
    SCOPED_TRACE(c.version + " " + c.minimum + " " + c.maximum);
    // Each round overwrites the same path, so the answer has to come from a fresh read of the
    // file.
    WriteTextFile(folder + "/VERSION.yaml",
                  "Version: " + c.version + "\nMinimum: " + c.minimum + "\nMaximum: " + c.maximum + "\n");
    EXPECT_EQ(orvel::IsCompatible(folder + "/VERSION.yaml"), c.compatible);
  }
  // Quoted texts and another key order read the same.
  WriteTextFile(folder + "/VERSION.yaml", "Maximum: \"1.8.9\"\nVersion: '1.0'\nMinimum: 1.8.0\nNote: x\n");
  // Version 1.0 is not the program's, so true can come only from the limits, one quoted and one
  // plain.
  EXPECT_TRUE(orvel::IsCompatible(folder + "/VERSION.yaml"));
}

TEST(ModelVersion, UnusableFilesRaiseTheReadersErrors)
{
  const std::string folder = MakeScratchDir("versionbad");
  WriteTextFile(folder + "/nomax.yaml", "Version: 1.8.2\nMinimum: 1.8.0\n");
  // Caught by hand because the message text is checked as well as the type.
  try
  {
    orvel::IsCompatible(folder + "/nomax.yaml");
    ADD_FAILURE() << "a file without Maximum was accepted";
  }
  catch (const YAML::InvalidNode& error)
  {
    EXPECT_STREQ(error.what(),
                 "invalid node; this may result from using a map iterator as a sequence iterator, or vice-versa");
  }
  // A missing key is found before a bad value of an earlier key.
  WriteTextFile(folder + "/badversion.yaml", "Version: Alpha\nMinimum: 1.8.0\n");
  EXPECT_THROW(orvel::IsCompatible(folder + "/badversion.yaml"), YAML::InvalidNode);
  WriteTextFile(folder + "/empty.yaml", "");
  // An empty file parses without error but holds no keys, so it fails like a file with a missing
  // key.
  EXPECT_THROW(orvel::IsCompatible(folder + "/empty.yaml"), YAML::InvalidNode);

  EXPECT_THROW(orvel::IsCompatible(folder + "/missing.yaml"), YAML::BadFile);
  WriteTextFile(folder + "/broken.yaml", "Version: [1.8\n");
  // The bracket is never closed, so the parser itself fails before any key is looked up.
  EXPECT_THROW(orvel::IsCompatible(folder + "/broken.yaml"), YAML::ParserException);
  WriteTextFile(folder + "/letters.yaml", "Version: v1.8.2\nMinimum: 1.8.0\nMaximum: 1.8.9\n");
  // All three keys are present here, so the error comes from the leading "v".
  EXPECT_THROW(orvel::IsCompatible(folder + "/letters.yaml"), std::invalid_argument);
  WriteTextFile(folder + "/huge.yaml", "Version: 1.7\nMinimum: 1.0\nMaximum: 1.99999999999\n");
  // Version and Minimum are readable and do not settle the answer, so the oversized part of
  // Maximum has to be read.
  EXPECT_THROW(orvel::IsCompatible(folder + "/huge.yaml"), std::out_of_range);
  // Every error is a std::exception, so a caller's usual handler sees it.
  EXPECT_THROW(orvel::IsCompatible(folder + "/missing.yaml"), std::exception);
}
} // namespace
