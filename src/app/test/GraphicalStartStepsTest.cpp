/*
 * Calls the start's helpers directly and judges them by what they leave on disk and print. The
 * warning test depends on object lifetime: text reaches the two files while the guard object lives
 * and no longer once its block has ended. The OpenGL tests call the check twice with one marker
 * path, so that the second call shows whether the first left something to go by.
 */
#include "FileSystem.h"
#include "GraphicalStart.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>
#include <itkOutputWindow.h>
#include <vtkOutputWindow.h>

// Steps of the graphical start, in process: the warning files of the two
// toolkits and the once-per-machine OpenGL check on Xvfb's Mesa.
namespace
{
TEST(ToolkitWarningFiles, EachRunReplacesThePreviousRunsWarnings)
{
  const std::string folder = tevra_testing::MakeScratchDir("settings") + "/";
  tevra_testing::WriteTextFile(folder + "vtk_errors.txt", "warning of an earlier run\n");
  tevra_testing::WriteTextFile(folder + "itk_errors.txt", "warning of an earlier run\n");
  {
    // The block sets the guard's lifetime; the files are read only after its destructor has run.
    const ToolkitWarningFiles files(folder);
    vtkOutputWindowDisplayWarningText("rendering toolkit probe\n");
    itk::OutputWindowDisplayWarningText("image toolkit probe\n");
  }
  const std::string vtk = tevra_testing::ReadTextFile(folder + "vtk_errors.txt");
  const std::string itk = tevra_testing::ReadTextFile(folder + "itk_errors.txt");
  EXPECT_NE(vtk.find("rendering toolkit probe"), std::string::npos) << vtk;
  EXPECT_NE(itk.find("image toolkit probe"), std::string::npos) << itk;
  // The seeded line must be gone: a file opened for appending would hold both texts and fail here.
  EXPECT_EQ(vtk.find("earlier run"), std::string::npos);
  EXPECT_EQ(itk.find("earlier run"), std::string::npos);

  // Afterwards warnings no longer go to the files.
  vtkOutputWindow::GetInstance()->PromptUserOff();
  // Captured only to keep the probe out of the test's own output; the text is dropped, as just the
  // file matters.
  testing::internal::CaptureStderr();
  vtkOutputWindowDisplayWarningText("after the run\n");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(tevra_testing::ReadTextFile(folder + "vtk_errors.txt").find("after the run"), std::string::npos);
}

TEST(OpenGLCheck, RunsOnceAndLeavesItsMarker)
{
  const std::string folder = tevra_testing::MakeScratchDir("settings");
  const std::string marker = folder + "/openglVersionCheck.txt";
  testing::internal::CaptureStdout();
  EXPECT_TRUE(checkOpenGLOncePerMachine(marker));
  const std::string first = testing::internal::GetCapturedStdout();
  EXPECT_EQ(first, "Checking for compatible OpenGL - this will happen only once.\n"
                   "Compatible OpenGL was found. This check will not happen again for this machine.\n");
  EXPECT_EQ(tevra_testing::ReadTextFile(marker), "Compatible OpenGL version present.\n");

  // With the marker present the answer is still true, but nothing is printed.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(checkOpenGLOncePerMachine(marker));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(OpenGLCheck, MarkerThatCannotBeWrittenMakesTheCheckRepeat)
{
  // The parent folder is never created, so the marker cannot be opened for writing.
  const std::string marker = tevra_testing::MakeScratchDir("settings") + "/missing-folder/openglVersionCheck.txt";
  // The second run would print nothing if the first result were remembered within the process.
  for (int run = 0; run < 2; ++run)
  {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(checkOpenGLOncePerMachine(marker));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Checking for compatible OpenGL"), std::string::npos);
    EXPECT_FALSE(orvel::exists(marker));
  }
}
} // namespace
