// The perfusion PCA runs of the main window on small written populations.
#include "PerfusionPCARuns.h"
#include "ApplicationRunRecorders.h"
#include "ImageWriting.h"
#include "PerfusionTestSeries.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>

namespace
{
using glioblastoma_testing::RecordedHelp;
using glioblastoma_testing::RecordedMessages;
namespace fs = std::filesystem;
using namespace GlioblastomaRuns;

// A subject with a 3 x 2 x 2 series whose every voxel lies in region 1.
void writeSubject(const std::string& root, const std::string& name, int subject, unsigned int timePoints)
{
  fs::create_directories(root + "/" + name);
  // A failed ASSERT returns from this helper only; the calling test carries on with an incomplete
  // population.
  ASSERT_TRUE(WriteImageFile(perfusion_testing::MakeSeries(3, 2, 2, timePoints,
                                                           [subject](std::size_t v, unsigned int t) {
                                                             // The sine grows with voxel and subject, so the
                                                             // subjects differ. The remainder, 0 to 3, adds
                                                             // variation that is not a multiple of the sine; with
                                                             // the sine alone there would be one direction of
                                                             // variation. Subject 1, voxel 2, time 0 gives 100 +
                                                             // 0 + 2 = 102.
                                                             return 100.0 + (v + subject) * std::sin(0.7 * t) +
                                                                    static_cast<double>((v * 3 + t) % 4);
                                                           }),
                             root + "/" + name + "/" + name + "_perf.nii.gz"));
  auto label = itk::Image<float, 3>::New();
  itk::Image<float, 3>::RegionType region;
  // Has to equal the series' 3 x 2 x 2 grid, because a label image on another grid is refused.
  region.SetSize({ { 3, 2, 2 } });
  label->SetRegions(region);
  label->Allocate();
  label->FillBuffer(1.0f);
  ASSERT_TRUE(WriteImageFile(label, root + "/" + name + "/" + name + "_label.nii.gz"));
}

// Three complete subjects, S1 to S3, in a new scratch folder on each call, so a test may spoil its
// population without touching another one.
std::string population(unsigned int timePoints)
{
  const std::string root = tevra_testing::MakeScratchDir("pca");
  writeSubject(root, "S1", 0, timePoints);
  writeSubject(root, "S2", 1, timePoints);
  writeSubject(root, "S3", 2, timePoints);
  return root;
}

// Searches subfolders too and looks at the last part of each path only. "PCA_PERF.csv" has no
// underscore before PCA, so the parameter table is not counted; each match adds 1.
int componentImages(const std::string& folder)
{
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    count += entry.path().filename().string().find("_PCA_") != std::string::npos;
  return count;
}

TEST(PerfusionPCARuns, TrainingThenApplicationWithComponentSettings)
{
  const std::string input = population(6);
  const std::string model = tevra_testing::MakeScratchDir("model");
  RecordedMessages training;
  // The second path is where a run writes: the model folder in training, the output folder in
  // application, which names the model folder third. The last two values are the component count
  // and the variance threshold, either of which may be left unset.
  RunPerfusionPCATraining(training, { input, model, "", std::nullopt, std::nullopt });
  // Comparing the whole vector also proves that exactly one result message was given.
  EXPECT_EQ(training.results,
            std::vector<std::string>{ "PCA parameters and images have been saved at the specified location." });
  EXPECT_TRUE(fs::exists(model + "/PCA_PERF.csv"));
  EXPECT_EQ(componentImages(model), 0); // neither setting: no component image

  const std::string output = tevra_testing::MakeScratchDir("applied");
  RecordedMessages applying;
  // Both settings are given on purpose, so that the image count below shows which one is followed.
  RunPerfusionPCAApplication(applying, { input, output, model, 2, 95.0 });
  EXPECT_EQ(applying.results, std::vector<std::string>{ "PCA components have been saved at the specified location." });
  // Two component images for each of the three subjects: the count wins
  // over the variance.
  EXPECT_EQ(componentImages(output), 3 * 2);

  // Settings the run cannot use are refused with the reason before any work,
  // in training and application alike; nothing is written.
  const double notANumber = std::nan("");
  struct Refused
  {
    std::optional<int> count;
    std::optional<double> variance;
    std::string reason;
  };
  // The cases sit on or just past the limits: 0 is refused for either setting, and 100.5 is over
  // the top while exactly 100 is accepted further down. The valid 95 beside -3 must not rescue the
  // bad count. NaN compares false with everything, so a test for "too low or too high" alone would
  // let it through.
  const Refused refused[] = {
    { 0, std::nullopt, "The number of PCA images to produce must be at least 1; it was 0." },
    { -3, 95.0, "The number of PCA images to produce must be at least 1; it was -3." },
    { std::nullopt, 0.0, "The variance threshold must be above 0 and at most 100 (percent of the variance); it was 0." },
    { std::nullopt, 100.5,
      "The variance threshold must be above 0 and at most 100 (percent of the variance); it was 100.5." },
    { std::nullopt, notANumber,
      "The variance threshold must be above 0 and at most 100 (percent of the variance); it was nan." },
  };
  for (const Refused& r : refused)
  {
    SCOPED_TRACE(r.reason);
    // A new folder for each case, used by both runs, so the emptiness check at the end covers
    // application and training together.
    const std::string none = tevra_testing::MakeScratchDir("none");
    RecordedMessages applyingRefused;
    RunPerfusionPCAApplication(applyingRefused, { input, none, model, r.count, r.variance });
    EXPECT_EQ(applyingRefused.errors, std::vector<std::string>{ r.reason });
    EXPECT_TRUE(applyingRefused.results.empty());
    RecordedMessages trainingRefused;
    RunPerfusionPCATraining(trainingRefused, { input, none, "", r.count, r.variance });
    EXPECT_EQ(trainingRefused.errors, std::vector<std::string>{ r.reason });
    EXPECT_TRUE(std::filesystem::is_empty(none));
  }

  // The variance threshold alone sets the count: all of it keeps every
  // component, as many as the six time points give.
  const std::string all = tevra_testing::MakeScratchDir("all");
  RecordedMessages byVariance;
  // 100 is the highest threshold allowed, so this also checks that the upper limit is included.
  RunPerfusionPCAApplication(byVariance, { input, all, model, std::nullopt, 100.0 });
  EXPECT_EQ(byVariance.results.size(), 1u);
  const std::string six = tevra_testing::MakeScratchDir("six");
  RecordedMessages byCount;
  RunPerfusionPCAApplication(byCount, { input, six, model, 6, std::nullopt });
  EXPECT_EQ(componentImages(all), componentImages(six));
  // Without this the equality above would also hold if both runs wrote nothing. More than two
  // images per subject shows that the request for 6 went beyond the count of 2 used earlier.
  EXPECT_GT(componentImages(six), 3 * 2);
}

// The blocks share one model folder and depend on their order: empty at first, then trained, then
// given a version file that no longer fits. Each block has its own message recorder, so texts from
// different runs do not mix.
TEST(PerfusionPCARuns, RefusalsEndTheRunWithTheirMessage)
{
  const std::string input = population(6);
  const std::string model = tevra_testing::MakeScratchDir("model");
  {
    RecordedMessages messages;
    // The count of 1 is valid, so the refusal can only come from the folder having no subjects.
    RunPerfusionPCATraining(messages, { tevra_testing::MakeScratchDir("empty"), model, "", 1, std::nullopt });
    EXPECT_EQ(messages.errors, std::vector<std::string>{ "The specified directory does not have any subject with all "
                                                         "the required imaging sequences." });
  }
  {
    RecordedMessages messages;
    // The model folder is still empty here, so this block has to stay above the training below.
    RunPerfusionPCAApplication(messages, { input, tevra_testing::MakeScratchDir("out"), model, 1, std::nullopt });
    EXPECT_EQ(messages.errors,
              std::vector<std::string>{ "The required files PCA_PERF.csv, Mean_PERF.csv and PCCumulativeVariance.csv "
                                        "do not exist in the directory:" +
                                        model });
  }
  RecordedMessages trained;
  RunPerfusionPCATraining(trained, { input, model, "", 1, std::nullopt });
  // The next two blocks apply this model, so going on without it would only give misleading
  // failures.
  ASSERT_EQ(trained.results.size(), 1u);
  {
    RecordedMessages messages;
    const std::string output = tevra_testing::MakeScratchDir("out");
    // The model was trained on 6 time points and this population has 5. The text arrives as a
    // result, not as an error.
    RunPerfusionPCAApplication(messages, { population(5), output, model, 1, std::nullopt });
    EXPECT_EQ(messages.results, std::vector<std::string>{ "Number of time points in the input does not match with "
                                                          "the pca parameters. Cannot proceed." });
    EXPECT_EQ(componentImages(output), 0);
  }
  {
    // Makes the shared model unusable for later applications; the blocks after this one only
    // train.
    tevra_testing::WriteTextFile(model + "/VERSION.yaml", "Version: 0.1\nMinimum: 0.1\nMaximum: 0.2\n");
    RecordedMessages messages;
    RunPerfusionPCAApplication(messages, { input, tevra_testing::MakeScratchDir("out"), model, 1, std::nullopt });
    EXPECT_EQ(messages.errors,
              std::vector<std::string>{ "The version of pca parameters is incompatible with this version of Tevra." });
  }
  {
    // The short series is the first subject's: it is the one named.
    const std::string mixed = population(6);
    // "S0" sorts before "S1" and is the odd one out: 5 time points against 6 in three others. A
    // check that measured everyone against the first subject would blame the wrong ones.
    writeSubject(mixed, "S0", 3, 5);
    RecordedMessages messages;
    RunPerfusionPCATraining(messages, { mixed, model, "", 1, std::nullopt });
    EXPECT_TRUE(messages.results.empty());
    EXPECT_EQ(messages.errors, std::vector<std::string>{ "Could not load data: The perfusion series do not all have "
                                                         "the same number of time points: subject 'S0' ('" +
                                                         mixed + "/S0/S0_perf.nii.gz') has 5, while the other 3 "
                                                         "subjects have 6." });
  }
  {
    // A label image on another grid is not a time-point difference.
    const std::string input = population(6);
    auto label = itk::Image<float, 3>::New();
    itk::Image<float, 3>::RegionType region;
    // Three slices instead of two. The population is this block's own and hides the outer one of
    // the same name, so the shared input keeps its matching labels.
    region.SetSize({ { 3, 2, 3 } });
    label->SetRegions(region);
    label->Allocate();
    label->FillBuffer(1.0f);
    ASSERT_TRUE(WriteImageFile(label, input + "/S2/S2_label.nii.gz"));
    RecordedMessages messages;
    RunPerfusionPCATraining(messages, { input, model, "", 1, std::nullopt });
    // Guards the index on the next line; an empty list would make it undefined behaviour.
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_EQ(messages.errors[0], "Could not load data: The label image '" + input + "/S2/S2_label.nii.gz' of subject "
                                  "'S2' has 3 x 2 x 3 voxels, so it does not lie on the grid of its perfusion series '" +
                                  input + "/S2/S2_perf.nii.gz' (3 x 2 x 2 voxels).");
  }
}

TEST(PerfusionPCARuns, SubjectsLeftOutAreNamedInTheBoxAndTheLog)
{
  const std::string input = population(6);
  fs::create_directories(input + "/S4");
  // An empty file is enough for the series to count as present: the expected text names the
  // missing label image alone.
  tevra_testing::WriteTextFile(input + "/S4/S4_perf.nii.gz", "");
  const std::string model = tevra_testing::MakeScratchDir("model");
  RecordedMessages training;
  RunPerfusionPCATraining(training, { input, model, "", 1, std::nullopt });
  // S1 to S3 are complete, so training succeeds and the list of those left out follows in the same
  // message.
  EXPECT_EQ(training.results, std::vector<std::string>{ "PCA parameters and images have been saved at the specified "
                                                        "location.\n\n1 subject was left out for missing files:\n"
                                                        "S4: no label image\n" });
  // The log gets one line for the one subject left out, and nothing for the three that were used.
  EXPECT_EQ(training.logs, std::vector<std::string>{ "Perfusion PCA: subject 'S4' left out: no label image" });

  RecordedMessages applying;
  RunPerfusionPCAApplication(applying, { input, tevra_testing::MakeScratchDir("applied"), model, 1, std::nullopt });
  ASSERT_EQ(applying.results.size(), 1u);
  // Only the subject's line is looked for, so the wording around it may differ from the training
  // message.
  EXPECT_NE(applying.results[0].find("S4: no label image"), std::string::npos) << applying.results[0];

  RecordedMessages none;
  const std::string lonely = tevra_testing::MakeScratchDir("lonely");
  // A subject folder with nothing in it: both missing files are named in one line. As no usable
  // subject remains, the list is attached to the error instead of a success text.
  fs::create_directories(lonely + "/S9");
  RunPerfusionPCATraining(none, { lonely, model, "", 1, std::nullopt });
  EXPECT_EQ(none.errors, std::vector<std::string>{ "The specified directory does not have any subject with all the "
                                                   "required imaging sequences.\n\n1 subject was left out for "
                                                   "missing files:\nS9: no perfusion series and no label image\n" });
}
} // namespace
