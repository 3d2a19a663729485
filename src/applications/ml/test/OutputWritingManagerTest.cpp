/*
 * Checks the text files a trained model is stored in, from the exact bytes written to the values
 * read back, and the folder tree set up for the output images. Each test points m_OutputFolder at
 * a scratch folder of its own. MakeModel builds values whose decimal text is known in advance and
 * Save hands them to the writer, so the expected strings can be spelled out here. The refusal
 * tests then check two things together: that an error comes out, and what it leaves untouched, be
 * it a file or the caller's vectors.
 */
#include "OutputWritingManager.h"

#include "FileSystem.h"
#include "MlTestData.h"
#include "ScratchHome.h"
#include "TevraGlobals.h"
#include "UnprivilegedRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace
{
using tevra_testing::ReadTextFile;
using tevra_testing::WriteTextFile;

struct Model
{
  itk::VariableLengthVector<double> means, deviations, pcaMean;
  itk::VariableSizeMatrix<double> axes;
};

// Means 0.1, 1, 1/3, 4, ...; deviations 1000 + i; PCA axes r + c / 100;
// PCA means 0.5 - i / 8.
Model MakeModel(unsigned int features)
{
  // The PCA part stays 45 long whatever the feature count, so a test can vary the features without
  // touching the expected PCA files.
  Model model;
  model.means.SetSize(features);
  model.deviations.SetSize(features);
  for (unsigned int i = 0; i < features; ++i)
  {
    // 0.1 and 1/3 have no exact binary form, so they show how many digits the writer keeps; the
    // whole numbers in between must come out without a decimal point.
    model.means[i] = i == 0 ? 0.1 : (i == 2 ? 1.0 / 3.0 : i);
    model.deviations[i] = 1000 + i;
  }
  model.pcaMean.SetSize(45);
  model.axes.SetSize(45, 45);
  for (unsigned int r = 0; r < 45; ++r)
  {
    // Steps of 1/8 are exact in binary, so the text is short and exact: r = 3 gives 0.125, r = 4
    // gives 0, r = 44 gives -5.
    model.pcaMean[r] = 0.5 - static_cast<double>(r) / 8;
    for (unsigned int c = 0; c < 45; ++c)
    {
      // Row and column can both be read off the value: row 7, column 31 holds 7.31, so swapped
      // indices would show.
      model.axes(r, c) = r + c / 100.0;
    }
  }
  return model;
}

// The count is passed apart from the model, so a test can make it disagree with the number of
// means.
void Save(OutputWritingManager& writer, const Model& model, bool conventional, bool diffusion, bool perfusion,
          bool distance, int count)
{
  writer.SaveModelResults({}, model.means, model.deviations, model.pcaMean, model.axes, conventional, diffusion,
                          perfusion, distance, count);
}

TEST(OutputWritingManager, WritesTheModelFilesByteExact)
{
  OutputWritingManager writer;
  EXPECT_EQ(writer.m_OutputFolder, ".\\");
  writer.m_OutputFolder = tevra_testing::MakeScratchDir();
  const auto model = MakeModel(14);
  Save(writer, model, true, true, true, true, 14);

  const std::string folder = writer.m_OutputFolder + "/";
  // 1/3 appears with 15 significant digits, and each file is one row closed by a newline.
  EXPECT_EQ(ReadTextFile(folder + "Recurrence_ZScore_Mean.csv"), "0.1,1,0.333333333333333,3,4,5,6,7,8,9,10,11,12,13\n");
  EXPECT_EQ(ReadTextFile(folder + "Recurrence_ZScore_Std.csv"),
            "1000,1001,1002,1003,1004,1005,1006,1007,1008,1009,1010,1011,1012,1013\n");
  // The four choices fill the second to fifth of seven columns, in the order conventional,
  // diffusion, perfusion, distance.
  EXPECT_EQ(ReadTextFile(folder + "Recurrence_SVM_Modalities.csv"), "0,1,1,1,1,0,0\n");
  const auto coefficients = MlTestData::Lines(ReadTextFile(folder + "Recurrence_COEF.csv"));
  ASSERT_EQ(coefficients.size(), 45u);
  EXPECT_EQ(ReadTextFile(folder + "Recurrence_COEF.csv").back(), '\n');
  // The cut falls inside a number: the last 44 is the start of 44.03. The next check takes the end
  // of row 1, column 44, which is 1 + 0.44.
  EXPECT_EQ(coefficients[44].substr(0, 17), "44,44.01,44.02,44");
  EXPECT_EQ(coefficients[1].substr(coefficients[1].size() - 5), ",1.44");
  const auto means = ReadTextFile(folder + "Recurrence_MR.csv");
  // Here -0 is the start of -0.125, the value for r = 5. A plain zero stands before it, without a
  // sign.
  EXPECT_EQ(means.substr(0, 25), "0.5,0.375,0.25,0.125,0,-0");
  EXPECT_EQ(means.substr(means.size() - 11), ",-4.875,-5\n");
}

TEST(OutputWritingManager, WritesOnlyWhatTheChoicesAndCountAskFor)
{
  struct Case
  {
    bool conventional, diffusion, perfusion, distance;
    int count;
    bool zscores;
    const char* modalities;
  };
  // Five features give z-score files, while none and 15 give none, although 14 did in the test
  // above. The model always holds 15 values, so the count decides and not the vector length.
  // Perfusion is off in all three cases, and the PCA files stay away in each.
  for (const Case c : { Case{ true, false, false, true, 5, true, "0,1,0,0,1,0,0\n" },
                        Case{ false, false, false, false, 0, false, "0,0,0,0,0,0,0\n" },
                        Case{ true, true, false, true, 15, false, "0,1,1,0,1,0,0\n" } })
  {
    SCOPED_TRACE(c.modalities);
    OutputWritingManager writer;
    writer.m_OutputFolder = tevra_testing::MakeScratchDir();
    Save(writer, MakeModel(15), c.conventional, c.diffusion, c.perfusion, c.distance, c.count);
    const std::string folder = writer.m_OutputFolder + "/";
    EXPECT_EQ(orvel::fileExists(folder + "Recurrence_ZScore_Mean.csv"), c.zscores);
    EXPECT_EQ(orvel::fileExists(folder + "Recurrence_ZScore_Std.csv"), c.zscores);
    EXPECT_FALSE(orvel::fileExists(folder + "Recurrence_COEF.csv"));
    EXPECT_FALSE(orvel::fileExists(folder + "Recurrence_MR.csv"));
    EXPECT_EQ(ReadTextFile(folder + "Recurrence_SVM_Modalities.csv"), c.modalities);
  }
}

TEST(OutputWritingManager, AFailedWriteIsLoggedAndThrownNotFatal)
{
  OutputWritingManager writer;
  // The folder is never created, so the first file the writer opens in it must fail.
  writer.m_OutputFolder = tevra_testing::MakeScratchDir() + "/absent";
  orvel::createDir(settingsFolder);
  orvel::createDir(versionFolder);
  // The log may already hold the same message from an earlier run. Its size before the call is
  // where the search starts, so just the newly added text counts.
  const std::string logBefore = ReadTextFile(dailyLogFile);
  EXPECT_THROW(Save(writer, MakeModel(4), true, false, false, false, 4), std::runtime_error);
  const std::string logAfter = ReadTextFile(dailyLogFile);
  ASSERT_GT(logAfter.size(), logBefore.size());
  EXPECT_NE(logAfter.find("Exception detected while trying to write mean and std values: '", logBefore.size()),
            std::string::npos);

  writer.m_OutputFolder = tevra_testing::MakeScratchDir();
  // Three means against a count of 4 is refused as a bad argument, a different type from the
  // failed write above. The missing modalities file shows that the refusal comes before that file
  // is written.
  EXPECT_THROW(Save(writer, MakeModel(3), true, false, false, false, 4), std::invalid_argument)
    << "fewer means than features";
  EXPECT_FALSE(orvel::fileExists(writer.m_OutputFolder + "/Recurrence_SVM_Modalities.csv"));
}

TEST(OutputWritingManager, AModelFolderReadsBackWhatWasWritten)
{
  OutputWritingManager writer;
  writer.m_OutputFolder = tevra_testing::MakeScratchDir();
  const auto model = MakeModel(10);
  Save(writer, model, true, true, true, true, 10);
  const std::string folder = writer.m_OutputFolder;

  itk::VariableLengthVector<double> means, deviations, pcaMean;
  itk::VariableSizeMatrix<double> axes;
  writer.ReadModelParameters(folder + "/Recurrence_ZScore_Mean.csv", folder + "/Recurrence_ZScore_Std.csv",
                             folder + "/Recurrence_COEF.csv", folder + "/Recurrence_MR.csv", means, deviations, axes,
                             pcaMean);
  ASSERT_EQ(means.Size(), 10u);
  ASSERT_EQ(deviations.Size(), 10u);
  ASSERT_EQ(pcaMean.Size(), 45u);
  ASSERT_EQ(axes.Rows(), 45u);
  // The file holds 0.333333333333333, about 3.3e-16 below 1/3, so equality would fail here. The
  // other values have short decimal forms and come back as exactly the double of their literal.
  EXPECT_NEAR(means[2], 1.0 / 3.0, 1e-15);
  EXPECT_EQ(deviations[9], 1009.0);
  EXPECT_EQ(axes(7, 31), 7.31);
  EXPECT_EQ(pcaMean[44], -5.0);

  // The one line of the modalities file comes back as a matrix of one row and seven columns.
  const auto modalities = writer.ReadNumberOfModalities(folder + "/Recurrence_SVM_Modalities.csv");
  EXPECT_EQ(modalities.rows(), 1u);
  EXPECT_EQ(modalities.cols(), 7u);

  // The shorter overload takes just the two z-score files, for a model without PCA.
  itk::VariableLengthVector<double> zMeans, zDeviations;
  writer.ReadModelParameters(folder + "/Recurrence_ZScore_Mean.csv", folder + "/Recurrence_ZScore_Std.csv", zMeans,
                             zDeviations);
  EXPECT_EQ(zMeans.Size(), 10u);
}

TEST(OutputWritingManager, ReadingRefusesMissingAndDamagedFilesAndKeepsTheOutputs)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  // The sizes agree with each other: three means and three deviations, 2 x 2 axes and two PCA
  // means. Each case below breaks one file of this sound set.
  WriteTextFile(folder + "/mean.csv", "1,2,3\n");
  WriteTextFile(folder + "/std.csv", "1,1,1\n");
  WriteTextFile(folder + "/axes.csv", "1,0\n0,1\n");
  WriteTextFile(folder + "/pca.csv", "5,6\n");
  struct Case
  {
    const char* name;
    const char* damage;
  };
  // In order: a deviation too few, a value that is not finite, a second row of means, more axes
  // rows than PCA means, an empty file, a word for a number, and a file that is gone (null
  // damage).
  for (const Case c : { Case{ "std.csv", "1,1\n" }, Case{ "std.csv", "1,nan,1\n" },
                        Case{ "mean.csv", "1,2,3\n4,5,6\n" }, Case{ "axes.csv", "1,0\n0,1\n0,0\n" },
                        Case{ "pca.csv", "" }, Case{ "mean.csv", "1,x,3\n" }, Case{ "axes.csv", nullptr } })
  {
    SCOPED_TRACE(std::string(c.name) + " " + (c.damage ? c.damage : "missing"));
    // Kept before the damage and written back at the end of the round, so that each case has a
    // single bad file and the error can be held to its name.
    const std::string saved = ReadTextFile(folder + "/" + c.name);
    if (c.damage == nullptr)
    {
      ::unlink((folder + "/" + c.name).c_str());
    }
    else
    {
      WriteTextFile(folder + "/" + c.name, c.damage);
    }
    // A length of 1 and the value 42 match nothing in the files, so a reader that filled the means
    // before it had checked everything would be noticed.
    itk::VariableLengthVector<double> means(1), deviations, pcaMean;
    means[0] = 42;
    itk::VariableSizeMatrix<double> axes;
    OutputWritingManager reader;
    try
    {
      reader.ReadModelParameters(folder + "/mean.csv", folder + "/std.csv", folder + "/axes.csv", folder + "/pca.csv",
                                 means, deviations, axes, pcaMean);
      ADD_FAILURE() << "no error";
    }
    catch (const std::runtime_error& error)
    {
      EXPECT_NE(std::string(error.what()).find(c.name), std::string::npos) << error.what();
    }
    EXPECT_EQ(means.Size(), 1u);
    EXPECT_EQ(means[0], 42.0);
    WriteTextFile(folder + "/" + c.name, saved);
  }
}

TEST(OutputWritingManager, SetsUpTheSubfoldersOfAWritableFolder)
{
  const std::string parent = tevra_testing::MakeScratchDir();
  OutputWritingManager writer;
  writer.m_OutputFolder = parent + "/out";
  // The output folder itself is made first; the setup call is then checked for the subfolders
  // beneath it.
  ASSERT_TRUE(orvel::createDir(writer.m_OutputFolder));
  ASSERT_TRUE(writer.SetupOutputFolders());
  for (const char* sub : { "T1", "T2", "T1CE", "T2Flair", "Perfusion", "DTI", "RecurrenceOutput", "Masks" })
  {
    EXPECT_TRUE(orvel::directoryExists(writer.m_OutputFolder + "/" + sub)) << sub;
  }
  EXPECT_TRUE(writer.SetupOutputFolders()) << "present subfolders are fine";
}

TEST(OutputWritingManager, RefusesToSetUpInAReadOnlyFolder)
{
  // Permission bits do not stop root, so the test runs itself again as another user and judges
  // that run's result. In the second run the effective user is not 0, and the code below is
  // reached.
  if (::geteuid() == 0)
  {
    // Root is exempt from the refusal: the case runs as an unprivileged user.
    const tevra_testing::UnprivilegedRun run = tevra_testing::RunCurrentTestUnprivileged();
    EXPECT_TRUE(tevra_testing::PassedOneTest(run)) << run.output;
    return;
  }
  OutputWritingManager writer;
  const std::string locked = tevra_testing::MakeScratchDir();
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  writer.m_OutputFolder = locked + "/out";
  // Asks the system instead of trusting the mode bits, since some users can write in spite of
  // them. The mode is put back before the skip, which leaves the test at once.
  if (::access(locked.c_str(), W_OK) == 0)
  {
    ::chmod(locked.c_str(), 0700);
    GTEST_SKIP() << "this user writes into read-only folders";
  }
  EXPECT_FALSE(writer.SetupOutputFolders());
  ::chmod(locked.c_str(), 0700);
  // Looked up after the mode is restored, so a folder that cannot be searched is not mistaken for
  // one that is absent.
  EXPECT_FALSE(orvel::directoryExists(locked + "/out/T1"));
}
} // namespace
