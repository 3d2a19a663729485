#include "PreprocessingRuns.h"
#include "ApplicationFailure.h"
#include "FileSystem.h"
#include "ScratchHome.h"
#include "SkullStripping.h"
#include "UnprivilegedRun.h"

#include <gtest/gtest.h>

#include <itkImageFileWriter.h>
#include <itkImageRegionIterator.h>

#include <fstream>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

// The file-to-file preprocessing runs refuse an output that is one of their
// inputs, by whatever path it is named, and leave the input as it was.
namespace
{
using Image3D = itk::Image<float, 3>;

// A noisy 2 x 2 x 3 mm volume: z-scoring it would change every voxel.
std::string WriteNoisyImage(const std::string& file)
{
  auto image = Image3D::New();
  Image3D::SizeType size{ { 12, 10, 6 } };
  image->SetRegions(size);
  const double spacing[3] = { 2.0, 2.0, 3.0 };
  image->SetSpacing(spacing);
  image->Allocate();
  std::mt19937 generator(7);
  std::normal_distribution<float> noise(100.0f, 15.0f);
  for (itk::ImageRegionIterator<Image3D> it(image, image->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
  {
    it.Set(std::max(1.0f, noise(generator)));
  }
  auto writer = itk::ImageFileWriter<Image3D>::New();
  writer->SetInput(image);
  writer->SetFileName(file);
  writer->Update();
  return file;
}

struct OverwriteCase
{
  const char* name;
  // Runs the application with the input and the output path; returns
  // nothing, throws its refusal.
  std::function<void(const std::string& input, const std::string& output)> run;
  // The output path that leads to the input.
  std::function<std::string(const std::string& folder, const std::string& input)> sameFile;
  const char* named; // what the refusal calls the input
};

TEST(PreprocessingRuns, AnOutputThatIsAnInputIsRefusedAndTheInputKept)
{
  const auto zScoring = [](const std::string& input, const std::string& output)
  {
    ZScoringParameters parameters;
    parameters.inputImage = input;
    parameters.outputImage = output;
    RunZScoring(parameters);
  };
  const auto matchingOntoReference = [](const std::string& input, const std::string& output)
  {
    HistogramMatchingParameters parameters;
    parameters.inputImage = WriteNoisyImage(tevra_testing::MakeScratchDir("moving") + "/moving.nii.gz");
    parameters.referenceImage = input;
    parameters.outputImage = output;
    RunHistogramMatching(parameters);
  };
  const auto sameName = [](const std::string&, const std::string& input) { return input; };
  const auto throughDots = [](const std::string& folder, const std::string& input)
  { return folder + "/./sub/../" + input.substr(input.rfind('/') + 1); };
  const auto symbolicLink = [](const std::string& folder, const std::string& input)
  {
    const std::string link = folder + "/link.nii.gz";
    EXPECT_EQ(::symlink(input.c_str(), link.c_str()), 0);
    return link;
  };
  const auto hardLink = [](const std::string& folder, const std::string& input)
  {
    const std::string link = folder + "/second-name.nii.gz";
    EXPECT_EQ(::link(input.c_str(), link.c_str()), 0);
    return link;
  };
  const OverwriteCase cases[] = {
    { "z-scoring, the same name", zScoring, sameName, "input image" },
    { "z-scoring, through . and ..", zScoring, throughDots, "input image" },
    { "z-scoring, a symbolic link", zScoring, symbolicLink, "input image" },
    { "z-scoring, a hard link", zScoring, hardLink, "input image" },
    { "histogram matching onto its reference", matchingOntoReference, sameName, "reference image" },
  };
  for (const OverwriteCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string folder = tevra_testing::MakeScratchDir("same");
    ::mkdir((folder + "/sub").c_str(), 0700);
    const std::string input = WriteNoisyImage(folder + "/same.nii.gz");
    const std::string before = tevra_testing::ReadTextFile(input);
    const std::string output = c.sameFile(folder, input);
    try
    {
      c.run(input, output);
      ADD_FAILURE() << "the run wrote over its input";
    }
    catch (const ApplicationFailure& failure)
    {
      const std::string text = failure.what();
      EXPECT_NE(text.find("The output file '" + output + "' is the " + c.named + " '" + input + "'"),
                std::string::npos)
        << text;
    }
    EXPECT_EQ(tevra_testing::ReadTextFile(input), before) << "the input is unchanged";
  }

  // Another file beside it is written.
  const std::string folder = tevra_testing::MakeScratchDir("other");
  const std::string input = WriteNoisyImage(folder + "/same.nii.gz");
  const std::string before = tevra_testing::ReadTextFile(input);
  zScoring(input, folder + "/zscored.nii.gz");
  EXPECT_EQ(tevra_testing::ReadTextFile(input), before);
  EXPECT_NE(tevra_testing::ReadTextFile(folder + "/zscored.nii.gz"), "");
}
} // namespace

namespace
{
// Runs z-scoring or histogram matching (onto a noisy reference) into output;
// the failure's text, empty when the run wrote it.
std::string FailureOfRun(bool matching, const std::string& input, const std::string& output)
{
  try
  {
    if (matching)
    {
      HistogramMatchingParameters parameters;
      parameters.inputImage = input;
      parameters.referenceImage = WriteNoisyImage(tevra_testing::MakeScratchDir("reference") + "/reference.nii.gz");
      parameters.outputImage = output;
      RunHistogramMatching(parameters);
    }
    else
    {
      ZScoringParameters parameters;
      parameters.inputImage = input;
      parameters.outputImage = output;
      RunZScoring(parameters);
    }
  }
  catch (const ApplicationFailure& failure)
  {
    return failure.what();
  }
  return std::string();
}

// The sentence each run says when its result was not written.
std::string UnwrittenSentence(bool matching, const std::string& output, const std::string& reason)
{
  return std::string(matching ? "The matched" : "The normalized") + " image could not be written to '" + output +
         "': " + reason;
}
} // namespace

// A run whose result cannot be written says why, in the writer's words, and
// writes nothing.
TEST(PreprocessingRuns, AnUnwrittenResultSaysTheWritersReason)
{
  const std::string folder = tevra_testing::MakeScratchDir("unwritten");
  const std::string input = WriteNoisyImage(folder + "/input.nii.gz");
  const std::string plainFile = folder + "/notes.txt";
  std::ofstream(plainFile) << "a file, not a folder\n";
  struct Case
  {
    const char* name;
    std::string output;
    std::string reason; // written out by hand
  };
  const Case cases[] = {
    { "a folder under a regular file", plainFile + "/out.nii.gz",
      "the file cannot be created or replaced in '" + plainFile + "/'." },
    { "no writer for the extension", folder + "/out.xyz",
      "no image format is written under the name 'out.xyz' (a NIfTI image ends in \".nii.gz\" or \".nii\")." },
  };
  for (const Case& c : cases)
  {
    for (const bool matching : { false, true })
    {
      SCOPED_TRACE(std::string(c.name) + (matching ? ", histogram matching" : ", z-scoring"));
      ::testing::internal::CaptureStderr();
      const std::string failure = FailureOfRun(matching, input, c.output);
      ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(failure, UnwrittenSentence(matching, c.output, c.reason));
      EXPECT_FALSE(orvel::exists(c.output));
    }
  }
}

// A folder the user may not write into is named as the reason (root may
// write anywhere: the case then runs as an unprivileged user).
TEST(PreprocessingRuns, AResultInAClosedFolderNamesTheFolder)
{
  if (::geteuid() == 0)
  {
    const tevra_testing::UnprivilegedRun run = tevra_testing::RunCurrentTestUnprivileged();
    EXPECT_TRUE(tevra_testing::PassedOneTest(run)) << run.output;
    return;
  }
  const std::string input = WriteNoisyImage(tevra_testing::MakeScratchDir("open") + "/input.nii.gz");
  const std::string closed = tevra_testing::MakeScratchDir("closed");
  ASSERT_EQ(::chmod(closed.c_str(), 0500), 0);
  const std::string output = closed + "/out.nii.gz";
  ::testing::internal::CaptureStderr();
  const std::string failure = FailureOfRun(false, input, output);
  ::testing::internal::GetCapturedStderr();
  ::chmod(closed.c_str(), 0700);
  EXPECT_EQ(failure, UnwrittenSentence(false, output, "the file cannot be created or replaced in '" + closed + "/'."));
  EXPECT_FALSE(orvel::exists(output));
}
