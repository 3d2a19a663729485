#include "ExternalToolPath.h"
#include "TevraGlobals.h"

#include <gtest/gtest.h>

namespace
{
struct ToolPathCase
{
  const char* executableFolder;
  const char* name;
  const char* expected;
};

TEST(ExternalToolPath, ResolvesNamesBesideTheExecutable)
{
  const ToolPathCase cases[] = {
    { "/Apps/X.app/Contents/MacOS/", "DeepMedic", "/Apps/X.app/Contents/Resources/bin/DeepMedic" },
    { "/Apps/X.app/Contents/MacOS/", "segvue", "/Apps/X.app/Contents/Resources/bin/Segvue.app/Contents/MacOS/Segvue" },
    // Only the exact lower-case name is the bundle; other letter cases are plain names.
    { "/Apps/X.app/Contents/MacOS/", "Segvue", "/Apps/X.app/Contents/Resources/bin/Segvue" },
    { "/Apps/X.app/Contents/MacOS/", "spindrel", "/Apps/X.app/Contents/Resources/bin/SpindrelGUI" },
    { "/Apps/X.app/Contents/MacOS/", "spindrel_cli", "/Apps/X.app/Contents/Resources/bin/SpindrelGUI" },
    // A spindrel name that also names kalde or segvue stays itself.
    { "/Apps/X.app/Contents/MacOS/", "kalde_spindrel", "/Apps/X.app/Contents/Resources/bin/kalde_spindrel" },
    { "/Apps/X.app/Contents/MacOS/", "segvue_spindrel", "/Apps/X.app/Contents/Resources/bin/segvue_spindrel" },
    // The name is used as given: no case change, no extension.
    { "/opt/t/bin/", "dcm2niix", "/opt/t/Resources/bin/dcm2niix" },
    { "/opt/t/bin/", "NarvoPipeline", "/opt/t/Resources/bin/NarvoPipeline" },
    // An executable already inside Resources/bin does not get Resources twice.
    { "/opt/t/Resources/bin/", "kalde", "/opt/t/Resources/bin/kalde" },
    // Repeated separators and "." steps of the folder are collapsed.
    { "/opt//t/./bin/", "kalde", "/opt/t/Resources/bin/kalde" },
  };
  for (const ToolPathCase& c : cases)
  {
    EXPECT_EQ(externalToolPath(c.name, c.executableFolder), c.expected) << c.executableFolder << " + " << c.name;
  }
}

TEST(ExternalToolPath, UsesTheRunningExecutablesFolder)
{
  EXPECT_EQ(externalToolPath("DeepMedic"), externalToolPath("DeepMedic", exePath));
}
} // namespace
