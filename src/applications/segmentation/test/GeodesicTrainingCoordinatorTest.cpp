#include "GeodesicTrainingCoordinator.h"
#include "AdaptiveGeodesicDistance.h"
#include "GeodesicTrainingParser.h"
#include "SegmentationTestImages.h"
#include "SvmSuiteConfig.h"
#include "ZeroRegion.h"

#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <set>
#include <random>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace GeodesicTrainingSegmentation;
using segmentation_testing::MakeImage;
using segmentation_testing::Values;

namespace
{
using Float2 = itk::Image<float, 2>;
using Float3 = itk::Image<float, 3>;
using Int2 = itk::Image<int, 2>;
using Int3 = itk::Image<int, 3>;

template <unsigned int D>
struct Recording : Coordinator<float, D>
{
  std::vector<std::pair<std::string, int>> progress;
  void progressUpdate(std::string message, int value) override { progress.emplace_back(message, value); }
};

Float2::Pointer Flat(long nx, long ny, float value = 5.0f)
{
  return MakeImage<Float2>({ static_cast<itk::SizeValueType>(nx), static_cast<itk::SizeValueType>(ny) },
                           [value](const Float2::IndexType&) { return value; });
}

Int2::Pointer Labels(const std::vector<int>& values, long nx, long ny)
{
  std::size_t k = 0;
  return MakeImage<Int2>({ static_cast<itk::SizeValueType>(nx), static_cast<itk::SizeValueType>(ny) },
                         [&](const Int2::IndexType&) { return values.at(k++); });
}
} // namespace

// Each mode's input check, with its text.
TEST(GeodesicTrainingCoordinator, ModeInputChecks)
{
  const std::string general = "Need to supply input images and labels image.";
  const struct
  {
    int mode;
    int images;
    bool labels;
    int models;
    int importances;
    bool truth;
    std::string failure;
  } cases[] = {
    { 0, 0, true, 0, 0, false, general },
    { 1, 0, true, 0, 0, false, general },
    { 5, 1, false, 0, 0, false, general },
    { 12, 0, true, 0, 0, false, general },
    { 2, 0, true, 0, 0, false,
      "Need to supply input images and labels image and a list containing the label of interest of each image for mode "
      "agd" },
    { 3, 0, false, 0, 0, false,
      "Need to supply input images and list of labels for values<=threshold for mode labelsthres" },
    { 4, 2, true, 0, 0, false,
      "Need to supply one input image, one labels image and one label of interest for mode segment" },
    { 13, 1, false, 0, 0, false, "Need to supply labels image for mode changelabels" },
    { 14, 0, false, 0, 2, false,
      "Need to supply lists of input models and improtance values for each model for mode generateconfig." },
    { 14, 0, false, 2, 3, false,
      "# of input models and # of importance values must be equal for mode generateconfig." },
    { 15, 0, true, 0, 0, false, "Need to supply labels image and ground truth image for mode accuracy" },
    { 16, 0, false, 0, 0, false, "" },
    { -1, 0, false, 0, 0, false, "" },
    { 3, 1, false, 0, 0, false, "" },
    { 13, 0, true, 0, 0, false, "" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.mode);
    Recording<2> coordinator;
    coordinator.mode = c.mode;
    for (int i = 0; i < c.images; ++i)
      coordinator.inputImages.push_back(Flat(3, 3));
    if (c.labels)
      coordinator.labels = Labels(std::vector<int>(9, 0), 3, 3);
    coordinator.inputModels.assign(c.models, "model.xml");
    coordinator.importanceValues.assign(c.importances, 0.5);
    auto result = coordinator.Execute();
    EXPECT_EQ(result->ok, c.failure.empty());
    EXPECT_EQ(result->errorMessage, c.failure);
    if (!c.failure.empty())
    {
      EXPECT_TRUE(coordinator.progress.empty());
    }
  }
}

// An unknown mode reports its start and end only; labels and images (or
// ground truth) of another size are refused before anything runs.
TEST(GeodesicTrainingCoordinator, UnknownModeAndSizeMismatches)
{
  Recording<2> coordinator;
  coordinator.mode = 16;
  coordinator.timerEnabled = true;
  coordinator.outputPath = tevra_testing::MakeScratchDir("unknown");
  testing::internal::CaptureStdout();
  auto result = coordinator.Execute();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(result->ok);
  EXPECT_EQ(coordinator.progress,
            (std::vector<std::pair<std::string, int>>{ { "GTS: Executing", 0 }, { "GTS: Finished", 0 } }));
  const std::string times = tevra_testing::ReadTextFile(coordinator.outputPath + "/time_report.txt");
  EXPECT_EQ(times.rfind("Total: ", 0), 0u);
  EXPECT_EQ(times.substr(times.size() - 2), "s\n");

  Recording<2> mismatch;
  mismatch.mode = AgdSvmLabels;
  mismatch.inputImages = { Flat(4, 3) };
  mismatch.labels = Labels(std::vector<int>(9, 1), 3, 3);
  result = mismatch.Execute();
  EXPECT_FALSE(result->ok);
  EXPECT_EQ(result->errorMessage, "Every input image must have the size of the labels image.");

  Recording<2> accuracy;
  accuracy.mode = Accuracy;
  accuracy.labels = Labels(std::vector<int>(9, 1), 3, 3);
  accuracy.groundTruth = Labels(std::vector<int>(12, 1), 4, 3);
  result = accuracy.Execute();
  EXPECT_FALSE(result->ok);
  EXPECT_EQ(result->errorMessage, "The ground truth image must be given and have the size of the labels image.");
}

TEST(GeodesicTrainingCoordinator, LabelChecks)
{
  auto check = [](Recording<2>& c, std::unordered_map<int, int> counts, int kind)
  {
    auto result = std::make_shared<Coordinator<float, 2>::Result>();
    const bool passed = c.checkLabels(result, counts, kind);
    EXPECT_EQ(passed, result->ok);
    return result->errorMessage;
  };
  {
    Recording<2> c;
    EXPECT_EQ(check(c, { { 1, 4 }, { 2, 5 } }, MulticlassCheck), "");
    EXPECT_EQ(check(c, { { 1, 4 } }, MulticlassCheck),
              "There should be at least two (non-zero) labels for multiclass modes. Please remember to draw a label "
              "for the background tissue too.");
    EXPECT_EQ(check(c, { { 1, 4 }, { 2, 1 }, { 3, 1 } }, TwoClassCheck),
              "There should only be two (non-zero) labels for 2-class modes");
    EXPECT_EQ(check(c, {}, LabelOfInterestCheck), "No labels were found in the image");
    c.labelOfInterest = 5;
    EXPECT_EQ(check(c, { { 1, 4 }, { 2, 5 } }, LabelOfInterestCheck), "");
    EXPECT_TRUE(c.labelOfInterest == 1 || c.labelOfInterest == 2);
    EXPECT_EQ(c.htLabel, 3);
  }
  {
    // Special images without any special label: they join the input images.
    Recording<2> c;
    c.inputImages = { Flat(2, 2) };
    c.specialModalityImages = { { 2, Flat(2, 2, 1.0f) }, { 0, Flat(2, 2, 2.0f) } };
    EXPECT_EQ(check(c, { { 7, 1 }, { 8, 1 } }, MulticlassCheck), "");
    EXPECT_EQ(c.tcLabel + c.etLabel + c.edLabel + c.htLabel, 0);
    EXPECT_TRUE(c.specialModalityImages.empty());
    ASSERT_EQ(c.inputImages.size(), 3u);
    EXPECT_EQ(c.inputImages[1]->GetPixel({ { 0, 0 } }), 2.0f);
    EXPECT_EQ(c.inputImages[2]->GetPixel({ { 0, 0 } }), 1.0f);
  }
  {
    Recording<2> c;
    c.inputImages = { Flat(2, 2) };
    c.specialModalityImages = { { 1, Flat(2, 2) } };
    EXPECT_EQ(check(c, { { 1, 1 }, { 7, 1 } }, MulticlassCheck), "");
    EXPECT_EQ(c.tcLabel, 1);
    EXPECT_EQ(c.htLabel + c.etLabel + c.edLabel, 0);
    EXPECT_EQ(c.specialModalityImages.size(), 1u);
    EXPECT_EQ(c.inputImages.size(), 1u);
  }
}

TEST(GeodesicTrainingCoordinator, CoordinateImagesAndRenaming)
{
  Recording<3> c;
  auto reference = MakeImage<Float3>({ 6, 7, 8 }, [](const Float3::IndexType& i)
                                     { return i[0] == 4 && i[1] == 5 && i[2] == 6 ? 2.0f : 0.0f; });
  c.inputImages = { reference };
  // A drawn voxel on the zero region is a row of the features, with
  // coordinates 0.
  c.labels = MakeImage<Int3>({ 6, 7, 8 }, [](const Int3::IndexType& i) { return i[0] == 1 && i[1] == 2 ? 1 : 0; });
  c.addCoordinateImages();
  const auto& table = c.featureTable();
  ASSERT_EQ(table.NumberOfFeatures(), 4u);
  cv::Mat rows, marks;
  ParserGTS::TestingRows<3>(table, 0, 6 * 7 * 8, rows, marks);
  const int at = 4 + 6 * (5 + 7 * 6);
  EXPECT_EQ(rows.at<float>(at, 0), 2.0f);
  for (int d = 0; d < 3; ++d)
  {
    EXPECT_EQ(rows.at<float>(at, d + 1), static_cast<float>(4 + d));
  }
  EXPECT_EQ(cv::countNonZero(rows), 4);
  ASSERT_EQ(table.NumberOfRows(), 1u + 8u);
  for (std::size_t r = 0; r < table.NumberOfRows(); ++r)
  {
    if (static_cast<int>(table.Voxels()[r]) != at)
    {
      for (int d = 0; d < 3; ++d)
      {
        EXPECT_EQ(table.Value(r, static_cast<std::size_t>(d) + 1), 0.0f);
      }
    }
  }
  c.derivedModalities = false;
  c.addCoordinateImages();
  EXPECT_EQ(c.featureTable().NumberOfFeatures(), 4u);

  Recording<2> r;
  std::vector<int> values(15, 3);
  std::fill(values.begin(), values.begin() + 5, 1);
  auto labels = Labels(values, 5, 3);
  EXPECT_EQ(r.changeLabels(labels).GetPointer(), labels.GetPointer());
  EXPECT_TRUE(r.progress.empty());
  r.changedLabels = { { 3, 0 } };
  r.verbose = true;
  testing::internal::CaptureStdout();
  r.changeLabels(labels);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\t(Changed 10 labels)\n"), std::string::npos);
  const auto after = Values<Int2>(labels);
  EXPECT_EQ(std::count(after.begin(), after.end(), 0), 10);
  EXPECT_EQ(std::count(after.begin(), after.end(), 1), 5);
}

TEST(GeodesicTrainingCoordinator, ThresholdAndSegment)
{
  Recording<2> c;
  c.saveAll = true;
  c.outputPath = tevra_testing::MakeScratchDir("threshold");
  std::vector<float> values{ 10.0f, 25.0f, 25.5f, 40.0f, std::nanf("") };
  std::size_t k = 0;
  auto image = MakeImage<Float2>({ 5, 1 }, [&](const Float2::IndexType&) { return values[k++]; });
  EXPECT_EQ(Values<Int2>(c.labelsThreshold<Float2>(image, 1, c.threshold)), (std::vector<int>{ 1, 1, 0, 0, 0 }));
  EXPECT_FALSE(tevra_testing::ReadTextFile(c.outputPath + "/labelsthres_class1_t25.000000.nii.gz").empty());
  c.threshold = 0.5f;
  auto map = Labels({ 0, 255, 0 }, 3, 1);
  EXPECT_EQ(Values<Int2>(c.labelsThreshold<Int2>(map, 3, 25.0)), (std::vector<int>{ 3, 0, 3 }));
  EXPECT_FALSE(tevra_testing::ReadTextFile(c.outputPath + "/labelsthres_class3_t0.500000.nii.gz").empty());

  // Segment mode: the first image where the label of interest is drawn.
  Recording<2> s;
  s.mode = Segment;
  s.labelOfInterest = 2;
  k = 0;
  std::vector<float> input{ -4.5f, 3.0f, 7.0f, -1.0f };
  s.inputImages = { MakeImage<Float2>({ 2, 2 }, [&](const Float2::IndexType&) { return input[k++]; }) };
  s.labels = Labels({ 2, 0, 1, 2 }, 2, 2);
  auto result = s.Execute();
  ASSERT_TRUE(result->ok);
  EXPECT_EQ(Values<Float2>(result->segmentImage), (std::vector<float>{ -4.5f, 0.0f, 0.0f, -1.0f }));
}

// Four pixels worked by hand (Dice 2/3 for both labels, sensitivity 100 % and
// 50 %) and the report formats.
TEST(GeodesicTrainingCoordinator, AccuracyFiguresAndReports)
{
  Recording<2> c;
  c.mode = Accuracy;
  c.saveAll = true;
  c.verbose = true;
  c.outputPath = tevra_testing::MakeScratchDir("accuracy");
  c.labels = Labels({ 0, 1, 1, 2 }, 4, 1);
  c.groundTruth = Labels({ 0, 1, 2, 2 }, 4, 1);
  testing::internal::CaptureStdout();
  auto result = c.Execute();
  const std::string console = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result->ok);
  EXPECT_NEAR(result->diceByLabel[1], 200.0 / 3, 1e-9);
  EXPECT_NEAR(result->diceByLabel[2], 200.0 / 3, 1e-9);
  EXPECT_EQ(result->sensitivityByLabel[1], 100.0);
  EXPECT_EQ(result->sensitivityByLabel[2], 50.0);
  EXPECT_NEAR(result->diceAll, 200.0 / 3, 1e-9);
  EXPECT_NEAR(result->sensitivityAll, 200.0 / 3, 1e-9);
  EXPECT_EQ(result->falsePositivesAll, 0);
  EXPECT_NE(console.find("|P1| [LABEL 1] (Output labels size):    2\n"), std::string::npos);
  EXPECT_NE(console.find("|P1| /\\ |T1| [ALL] (Agreed upon):       2\n"), std::string::npos);
  EXPECT_NE(console.find("DSC [2]   (%): 66.6667\n"), std::string::npos);

  const std::string expectedReport = "|P1| [LABEL 1] (Output labels size):    2\n"
                                     "|T1| [LABEL 1] (Ground truth size):     1\n"
                                     "|P1| /\\ |T1| [LABEL 1] (Agreed upon):    1\n"
                                     "Number of false positives [LABEL 1]:    0\n\n"
                                     "|P1| [LABEL 2] (Output labels size):    1\n"
                                     "|T1| [LABEL 2] (Ground truth size):     2\n"
                                     "|P1| /\\ |T1| [LABEL 2] (Agreed upon):    1\n"
                                     "Number of false positives [LABEL 2]:    0\n\n"
                                     "|P1| [ALL] (Output labels size):    3\n"
                                     "|T1| [ALL] (Ground truth size):     3\n"
                                     "|P1| /\\ |T1| [ALL] (Agreed upon):   2\n"
                                     "Number of false positives [ALL]:    0\n\n"
                                     "DSC [1]   (%): 66.6667\nDSC [2]   (%): 66.6667\nDSC [ALL] (%): 66.6667\n"
                                     "Sens [1]   (%): 100\nSens [2]   (%): 50\nSens [ALL] (%): 66.6667\n";
  EXPECT_EQ(tevra_testing::ReadTextFile(c.outputPath + "/accuracy_report.txt"), expectedReport);
  EXPECT_EQ(tevra_testing::ReadTextFile(c.outputPath + "/accuracy_report_compact.txt"),
            "1 2\n1 1\n1 1\n1 0\n2 1\n2 2\n2 1\n2 0\n0 3\n0 3\n0 2\n0 0\n1 66.6667\n2 66.6667\n0 66.6667\n"
            "1 100\n2 50\n0 66.6667\n");
  EXPECT_FALSE(tevra_testing::ReadTextFile(c.outputPath + "/labels_diff_to_gt.nii.gz").empty());

  // False positives over skipped truth; an empty truth gives "nan" overall.
  Recording<2> fp;
  fp.labels = Labels({ 1, 1, 4 }, 3, 1);
  fp.groundTruth = Labels({ 0, 0, 3 }, 3, 1);
  fp.accuracySkipLabels = { 3 };
  fp.verbose = true;
  auto record = std::make_shared<Coordinator<float, 2>::Result>();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  fp.checkAccuracyInRelationToGroundTruth(fp.labels, record);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Will skip label 3 at accuracy check.\n"), std::string::npos);
  EXPECT_NE(out.find("Sens [ALL] (%): nan\n"), std::string::npos);
  EXPECT_NE(err.find("Error: checkAccuracyInRelationToGroundTruth: Sens DIV0\n"), std::string::npos);
  EXPECT_EQ(record->falsePositivesByLabel[1], 2);
  EXPECT_EQ(record->falsePositivesByLabel[4], 1);
  EXPECT_EQ(record->falsePositivesAll, 3);
  EXPECT_EQ(record->diceByLabel[1], 0.0);
}

// A run killed while it adds its part to reports that earlier runs made long
// (8 MB), at moments spread over the run: each report then holds the earlier
// text followed by whole parts of runs only, never a part cut short; what the
// killed runs left beside the reports goes with the next run's write. The
// moments are fractions of one run's time measured here first, so that a slow
// build or a loaded machine is killed at the same points of its work.
TEST(GeodesicTrainingCoordinator, AKilledRunLeavesTheAccuracyReportsWhole)
{
  const std::string folder = tevra_testing::MakeScratchDir("killed-accuracy");
  const auto configure = [&](Coordinator<float, 2>& c)
  {
    c.mode = Accuracy;
    c.saveAll = true;
    c.outputPath = folder;
    c.labels = Labels({ 0, 1, 1, 2 }, 4, 1);
    c.groundTruth = Labels({ 0, 1, 2, 2 }, 4, 1);
  };
  // One run's part of each report, as the four pixels above give it.
  const std::map<std::string, std::string> part{
    { "accuracy_report.txt",
      "|P1| [LABEL 1] (Output labels size):    2\n|T1| [LABEL 1] (Ground truth size):     1\n"
      "|P1| /\\ |T1| [LABEL 1] (Agreed upon):    1\nNumber of false positives [LABEL 1]:    0\n\n"
      "|P1| [LABEL 2] (Output labels size):    1\n|T1| [LABEL 2] (Ground truth size):     2\n"
      "|P1| /\\ |T1| [LABEL 2] (Agreed upon):    1\nNumber of false positives [LABEL 2]:    0\n\n"
      "|P1| [ALL] (Output labels size):    3\n|T1| [ALL] (Ground truth size):     3\n"
      "|P1| /\\ |T1| [ALL] (Agreed upon):   2\nNumber of false positives [ALL]:    0\n\n"
      "DSC [1]   (%): 66.6667\nDSC [2]   (%): 66.6667\nDSC [ALL] (%): 66.6667\n"
      "Sens [1]   (%): 100\nSens [2]   (%): 50\nSens [ALL] (%): 66.6667\n" },
    { "accuracy_report_compact.txt", "1 2\n1 1\n1 1\n1 0\n2 1\n2 2\n2 1\n2 0\n0 3\n0 3\n0 2\n0 0\n1 66.6667\n"
                                     "2 66.6667\n0 66.6667\n1 100\n2 50\n0 66.6667\n" }
  };
  std::string earlier;
  while (earlier.size() < 8u * 1024 * 1024)
  {
    earlier += "an earlier run's line of the report\n";
  }
  const auto startFromTheEarlierReports = [&]
  {
    for (const auto& report : part)
    {
      std::ofstream(folder + "/" + report.first, std::ios::binary | std::ios::trunc) << earlier;
    }
  };
  startFromTheEarlierReports();
  // Timed in a child of its own as the killed runs are (a fork and the first
  // run of a fresh process), which also keeps this process free of worker
  // threads that a forked child would not have.
  const auto runStarted = std::chrono::steady_clock::now();
  const pid_t timedChild = ::fork();
  if (timedChild == 0)
  {
    Coordinator<float, 2> timed;
    configure(timed);
    ::_exit(timed.Execute()->ok ? 0 : 1);
  }
  int timedStatus = 0;
  ::waitpid(timedChild, &timedStatus, 0);
  ASSERT_TRUE(WIFEXITED(timedStatus) && WEXITSTATUS(timedStatus) == 0) << "the timed run failed";
  const double oneRunMs =
    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - runStarted).count();
  std::cout << "one run on the long reports: " << oneRunMs << " ms\n";
  int kills = 0;
  int attempts = 0;
  std::size_t partsAdded = 0;
  // Ten kills from a fifth of a run to three runs in; should none of them
  // come after a part was added (a machine much slower in the child than in
  // the timed run), later kills follow until one does.
  for (int attempt = 0; attempt < 10 || (partsAdded == 0 && attempt < 16); ++attempt)
  {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    ++attempts;
    startFromTheEarlierReports();
    const pid_t child = ::fork();
    if (child == 0)
    {
      // Runs without end, so that the kill finds it at work.
      for (;;)
      {
        Coordinator<float, 2> c;
        configure(c);
        c.Execute();
      }
    }
    const double fraction = attempt < 10 ? 0.2 + 0.3 * attempt : 3.0 * (attempt - 8);
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(fraction * oneRunMs));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    kills += WIFSIGNALED(status) ? 1 : 0;
    for (const auto& report : part)
    {
      SCOPED_TRACE(report.first);
      const std::string text = tevra_testing::ReadTextFile(folder + "/" + report.first);
      ASSERT_GE(text.size(), earlier.size());
      EXPECT_TRUE(text.compare(0, earlier.size(), earlier) == 0) << "the earlier text changed";
      const std::string added = text.substr(earlier.size());
      const std::size_t parts = added.size() / report.second.size();
      std::string whole;
      for (std::size_t k = 0; k < parts; ++k)
      {
        whole += report.second;
      }
      EXPECT_TRUE(added == whole) << "not whole parts: " << added.size() << " bytes added, a part is "
                                  << report.second.size();
      partsAdded += parts;
    }
  }
  std::cout << partsAdded << " parts added by the killed runs\n";
  EXPECT_EQ(kills, attempts);
  EXPECT_GT(partsAdded, 0u) << "the runs were killed before any report was added to";
  Coordinator<float, 2> next;
  configure(next);
  ASSERT_TRUE(next.Execute()->ok);
  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    entries.insert(entry.path().filename().string());
  }
  EXPECT_EQ(entries, (std::set<std::string>{ "accuracy_report.txt", "accuracy_report_compact.txt",
                                            "labels_diff_to_gt.nii.gz" }));
}

// Parsing: every drawn voxel is a training row; voxels whose first feature
// is 0 are never testing rows; weights from every training row; a label drawn
// mostly on such voxels is a label of the zero region, one that merely
// touches them is not.
TEST(GeodesicTrainingCoordinator, ParsingIntoMatrices)
{
  std::vector<float> first{ 0.0f, 2.0f, std::nanf(""), 4.0f, 5.0f, 6.0f };
  std::size_t k = 0;
  auto a = MakeImage<Float2>({ 3, 2 }, [&](const Float2::IndexType&) { return first[k++]; });
  auto b =
    MakeImage<Float2>({ 3, 2 }, [](const Float2::IndexType& i) { return static_cast<float>(10 + i[0] + 3 * i[1]); });
  const struct
  {
    const char* name;
    std::vector<int> labels;
    std::vector<int> rowLabels; // in voxel order
    std::vector<float> weights; // (n - n_label) / n, ascending labels
    std::set<int> zeroRegionLabels;
  } cases[] = {
    { "nothing drawn on the zero voxel", { 0, 1, 2, 0, 1, 2 }, { 1, 2, 1, 2 }, { 0.5f, 0.5f }, {} },
    { "label 3 drawn only on the zero voxel", { 3, 1, 2, 0, 1, 2 }, { 3, 1, 2, 1, 2 }, { 0.6f, 0.6f, 0.8f }, { 3 } },
    { "label 1 touches the zero voxel (1 of its 3)", { 1, 1, 2, 0, 1, 2 }, { 1, 1, 2, 1, 2 }, { 0.4f, 0.6f }, {} },
  };
  for (const auto& drawing : cases)
  {
    SCOPED_TRACE(drawing.name);
    auto parsed = ParserGTS::Parse<2>({ a, b }, Labels(drawing.labels, 3, 2));
    ASSERT_EQ(parsed->trainingMat.rows, static_cast<int>(drawing.rowLabels.size()));
    std::vector<int> drawnVoxels;
    for (std::size_t v = 0; v < drawing.labels.size(); ++v)
    {
      if (drawing.labels[v] != 0)
      {
        drawnVoxels.push_back(static_cast<int>(v));
      }
    }
    for (int r = 0; r < parsed->trainingMat.rows; ++r)
    {
      const int voxel = drawnVoxels[static_cast<std::size_t>(r)];
      EXPECT_EQ(parsed->labelsMat.at<int>(r, 0), drawing.rowLabels[static_cast<std::size_t>(r)]) << r;
      EXPECT_EQ(parsed->trainingMat.at<float>(r, 1), static_cast<float>(10 + voxel)) << r;
    }
    for (std::size_t w = 0; w < drawing.weights.size(); ++w)
    {
      EXPECT_FLOAT_EQ(parsed->weightsMat.at<float>(static_cast<int>(w), 0), drawing.weights[w]) << w;
    }
    EXPECT_EQ(parsed->testingMat.rows, 6);
    EXPECT_EQ(parsed->testingMat.at<float>(0, 1), 0.0f) << "the zero voxel is no testing row";
    EXPECT_EQ(parsed->testingMat.at<float>(3, 1), 13.0f);
    EXPECT_EQ(parsed->testingMatCopy.at<float>(0, 0), 0.0f);
    EXPECT_NE(parsed->testingMatCopy.at<float>(1, 0), 0.0f);
    EXPECT_EQ(parsed->zeroRegionLabels, drawing.zeroRegionLabels);
  }
  auto labels = Labels({ 1, 1, 2, 0, 1, 2 }, 3, 2);
  EXPECT_THROW(ParserGTS::Parse<2>({ a, Flat(2, 2) }, labels), std::invalid_argument);
}

// The zero region takes its labels from the drawing: none leaves it 0 (also
// where a label was given to it before, as resampling does at its rim), one
// label fills it, two split it by the nearest of their strokes within the
// region, and the voxels with an image keep what the classifier gave them.
TEST(GeodesicTrainingCoordinator, ZeroRegionLabelledAsDrawn)
{
  // Columns 0-7 hold no image; columns 8-9 do (classified as 4).
  auto image = MakeImage<Float2>({ 10, 5 }, [](const Float2::IndexType& i) { return i[0] >= 8 ? 50.0f : 0.0f; });
  const auto classified = [] { return MakeImage<Int2>({ 10, 5 }, [](const Int2::IndexType& i) { return i[0] >= 8 ? 4 : i[0] == 7 ? 3 : 0; }); };
  const auto zeroRegion = ZeroRegionOf<2>(*image);
  const auto strokes = [](std::map<long, int> columnLabels)
  {
    return MakeImage<Int2>({ 10, 5 },
                           [&](const Int2::IndexType& i)
                           { return i[1] == 2 && columnLabels.count(i[0]) != 0 ? columnLabels[i[0]] : 0; });
  };
  const auto expected = [](const std::function<int(long)>& zeroColumn)
  {
    std::vector<int> values;
    for (long y = 0; y < 5; ++y)
      for (long x = 0; x < 10; ++x)
        values.push_back(x >= 8 ? 4 : zeroColumn(x));
    return values;
  };
  {
    SCOPED_TRACE("no label of the region");
    auto result = classified();
    LabelZeroRegion<2>(*zeroRegion, *strokes({ { 1, 7 } }), {}, *result);
    EXPECT_EQ(Values<Int2>(result), expected([](long) { return 0; }));
  }
  {
    SCOPED_TRACE("one label");
    auto result = classified();
    LabelZeroRegion<2>(*zeroRegion, *strokes({ { 1, 7 }, { 8, 4 } }), { 7 }, *result);
    EXPECT_EQ(Values<Int2>(result), expected([](long) { return 7; }));
  }
  {
    SCOPED_TRACE("two labels, strokes in columns 1 and 6");
    auto result = classified();
    LabelZeroRegion<2>(*zeroRegion, *strokes({ { 1, 5 }, { 6, 6 } }), { 5, 6 }, *result);
    // Columns 0-3 are nearer to column 1 (column 3.5 would be the middle).
    EXPECT_EQ(Values<Int2>(result), expected([](long x) { return x <= 3 ? 5 : 6; }));
  }
  EXPECT_THROW(LabelZeroRegion<2>(*zeroRegion, *Labels(std::vector<int>(4, 0), 2, 2), {}, *classified()),
               std::invalid_argument);
}

// Shares in proportion to the drawn counts; a share below 3 refuses and
// changes nothing.
TEST(GeodesicTrainingCoordinator, BalancedSubsampleShares)
{
  auto make = [](int first, int second)
  {
    auto result = std::make_shared<ParserGTS::Result>();
    result->trainingMat = cv::Mat::zeros(first + second, 2, CV_32F);
    result->labelsMat = cv::Mat::zeros(first + second, 1, CV_32S);
    for (int r = 0; r < first + second; ++r)
    {
      result->labelsMat.at<int>(r, 0) = r < first ? 1 : 2;
      result->trainingMat.at<float>(r, 0) = static_cast<float>(r);
    }
    result->labelSet = { 1, 2 };
    result->weightsMat = cv::Mat::ones(2, 1, CV_32F);
    return result;
  };
  auto result = make(9000, 1000);
  std::string error;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(CreateBalancedSubsample(result, error, { { 1, 9000 }, { 2, 1000 } }, 3000));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("MAX FOR 1: 2700\nMAX FOR 2: 300\n"), std::string::npos);
  EXPECT_EQ(result->trainingMat.rows, 3000);
  EXPECT_EQ(cv::countNonZero(result->labelsMat == 2), 300);
  std::set<float> rows;
  for (int r = 0; r < result->trainingMat.rows; ++r)
  {
    const float original = result->trainingMat.at<float>(r, 0);
    rows.insert(original);
    EXPECT_EQ(result->labelsMat.at<int>(r, 0), original < 9000 ? 1 : 2);
  }
  EXPECT_EQ(rows.size(), 3000u);
  EXPECT_EQ(result->weightsMat.at<float>(0, 0), 1.0f);

  // 2.5 rounds to 3 and passes; 2.49 rounds to 2 and refuses.
  result = make(20, 980);
  EXPECT_TRUE(CreateBalancedSubsample(result, error, { { 1, 25 }, { 2, 29975 } }, 3000));
  result = make(20, 980);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(CreateBalancedSubsample(result, error, { { 1, 249 }, { 2, 299751 } }, 3000));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(result->trainingMat.rows, 1000);
  EXPECT_EQ(error.substr(0, 46), "Cannot create a balanced subsample, because on");
}

// Jobs on a bounded number of threads; with one thread the maps come in
// start order. Special modalities give the fixed label groups.
TEST(GeodesicTrainingCoordinator, DistanceJobsAndSpecialModalities)
{
  Recording<2> c;
  c.numberOfThreads = 1;
  c.saveAll = true;
  c.outputPath = tevra_testing::MakeScratchDir("agd");
  c.labels = Labels({ 1, 0, 0, 0, 0, 2, 0, 0, 3 }, 3, 3);
  auto first = MakeImage<Float2>({ 3, 3 }, [](const Float2::IndexType& i) { return static_cast<float>(1 + i[0]); });
  auto second = MakeImage<Float2>({ 3, 3 }, [](const Float2::IndexType& i) { return static_cast<float>(1 + i[1]); });
  auto maps = c.agdAllLabels({ first, second }, { 1, 2, 3 }, true);
  ASSERT_EQ(maps.size(), 6u);
  EXPECT_EQ(maps[0]->GetPixel({ { 0, 0 } }), 0);
  EXPECT_EQ(maps[2]->GetPixel({ { 2, 2 } }), 0);
  EXPECT_EQ(maps[2]->GetPixel({ { 0, 0 } }), 255);
  EXPECT_FALSE(tevra_testing::ReadTextFile(c.outputPath + "/agd_2_class3.nii.gz").empty());
  EXPECT_EQ(c.agdOneImage(first, 0, false).GetPointer(), nullptr);

  c.numberOfThreads = 0; // taken as one thread
  c.labels = Labels({ 1, 2, 3, 4, 5, 0, 0, 0, 0 }, 3, 3);
  std::map<int, Float2::Pointer> special{ { 0, first }, { 1, first }, { 2, second }, { 3, second } };
  EXPECT_EQ(c.agdSpecialModalities(special, { 1, 2, 3, 4, 5 }).size(), 11u);
  EXPECT_EQ(c.agdSpecialModalities({ { 2, second } }, { 1, 2, 3, 4, 5 }).size(), 3u);
  EXPECT_TRUE(c.agdSpecialModalities(special, {}).empty());

  // A failing job (seeds of another size) becomes an exception of the
  // driver after every thread has been joined, and a failed run record.
  c.labels = Labels({ 1, 2, 3, 4 }, 2, 2);
  c.numberOfThreads = 2;
  EXPECT_THROW(c.agdAllLabels({ first, second }, { 1, 2 }, false), std::invalid_argument);
}

// The maps are computed on the voxels outside the zero region: a zero inside
// the body (here one voxel, with tissue all around it) gets the distance of
// its cheapest path, while the zeros joined to the border stay at the start
// value and no path crosses them.
TEST(GeodesicTrainingCoordinator, DistanceMapsReachZerosInsideButNotTheOutside)
{
  // 9 x 7: a ring of zeros on the border, tissue of 40 inside, one bright
  // voxel (200, the image's maximum) in a far corner, one zero at (5, 3) and
  // the seed at (2, 3) on the same row.
  auto image = MakeImage<Float2>({ 9, 7 },
                                 [](const Float2::IndexType& i)
                                 {
                                   if (i[0] == 0 || i[1] == 0 || i[0] == 8 || i[1] == 6)
                                   {
                                     return 0.0f;
                                   }
                                   if (i[0] == 5 && i[1] == 3)
                                   {
                                     return 0.0f;
                                   }
                                   return i[0] == 7 && i[1] == 5 ? 200.0f : 40.0f;
                                 });
  std::vector<int> drawn(63, 0);
  drawn[2 + 9 * 3] = 1;
  for (const bool throughTheRun : { false, true })
  {
    SCOPED_TRACE(throughTheRun ? "the run's zero region" : "the image's zero region");
    Recording<2> c;
    c.numberOfThreads = 1;
    c.labels = Labels(drawn, 9, 7);
    if (throughTheRun)
    {
      c.inputImages = { image };
      c.processing.zeroRegion = ZeroRegionOf<2>(*image);
    }
    const auto maps = c.agdAllLabels({ image }, { 1 }, false);
    ASSERT_EQ(maps.size(), 1u);
    const auto& map = maps[0];
    // Working intensities: 40 of 200 is 51 on [0, 255]. The seed's row
    // neighbours are 1 and 2 steps of equal intensity away; the zero is one
    // more step down 51 intensities (truncated toward zero). The map's range
    // is [0, 255] already (the outside keeps 255), so the final rescale
    // changes nothing.
    const int intensity = 40 * 255 / 200;
    const int expected = static_cast<int>(2 + std::sqrt(1.0 + intensity * intensity));
    EXPECT_EQ(expected, 53);
    EXPECT_EQ(map->GetPixel({ { 2, 3 } }), 0);
    EXPECT_EQ(map->GetPixel({ { 3, 3 } }), 1);
    EXPECT_EQ(map->GetPixel({ { 4, 3 } }), 2);
    EXPECT_EQ(map->GetPixel({ { 5, 3 } }), expected) << "the zero inside the body";
    for (const auto& outside : { Int2::IndexType{ { 0, 3 } }, Int2::IndexType{ { 8, 3 } }, Int2::IndexType{ { 4, 0 } },
                                 Int2::IndexType{ { 4, 6 } } })
    {
      EXPECT_EQ(map->GetPixel(outside), 255) << "outside at " << outside;
    }
  }
}

// More drawn rows than the budget: the balanced subsample runs, and when it
// refuses the run fails with its text but still reports its end.
TEST(GeodesicTrainingCoordinator, RefusedSubsampleEndsTheRun)
{
  auto phantom = segmentation_testing::MakePhantom<2>();
  Recording<2> c;
  c.mode = SvmLabels;
  c.maxSamples = 15;
  c.inputImages = phantom.images;
  c.labels = phantom.strokes;
  testing::internal::CaptureStdout();
  auto result = c.Execute();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(result->ok);
  EXPECT_EQ(result->errorMessage.rfind("Cannot create a balanced subsample", 0), 0u);
  EXPECT_NE(out.find("MAX FOR 1: 13\nMAX FOR 2: 2\n"), std::string::npos);
  EXPECT_EQ(c.progress.back(), std::make_pair(std::string("GTS: Finished"), 0));
  EXPECT_TRUE(result->labelsImage.IsNull());
}

// The configuration of given models, radius 1 each.
TEST(GeodesicTrainingCoordinator, ConfigurationFromGivenModels)
{
  const std::string folder = tevra_testing::MakeScratchDir("config");
  cv::Mat samples = (cv::Mat_<float>(4, 1) << 0.0f, 1.0f, 5.0f, 6.0f);
  cv::Mat responses = (cv::Mat_<int>(4, 1) << 1, 1, 2, 2);
  auto svm = cv::ml::SVM::create();
  svm->setKernel(cv::ml::SVM::LINEAR);
  svm->train(samples, cv::ml::ROW_SAMPLE, responses);
  svm->save(folder + "/a.xml");
  svm->save(folder + "/b.xml");

  Coordinator<float, 2> coordinator;
  coordinator.mode = GenerateConfig;
  coordinator.outputPath = folder;
  coordinator.inputModels = { folder + "/a.xml", folder + "/b.xml" };
  coordinator.importanceValues = { 0.25, 0.75 };
  auto result = coordinator.Execute();
  ASSERT_TRUE(result->ok) << result->errorMessage;
  const auto read = SvmSuite::getSvmDescriptionsFromConfig(folder + "/config.yaml");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].GetModelPath(), folder + "/a.xml");
  EXPECT_EQ(read[0].GetNeighborhoodRadius(), 1);
  EXPECT_EQ(read[1].GetNeighborhoodRadius(), 1);
  EXPECT_EQ(read[1].GetImportance(), 0.75);
}

// Testing rows made block by block from the feature images are the rows of
// the whole testing matrix: features in image order, zero rows and zero marks
// where the first feature is 0 and zeros are left out, marks 1 otherwise.
// The rows of a feature table: the voxels outside the zero region (a NaN is
// not 0) and the drawn ones; a feature of another length, labels drawn
// outside the rows and grids or zero regions of another size are refused; a
// replaced feature leaves the table it came from as it was.
TEST(GeodesicTrainingCoordinator, FeatureTableRowsAndErrors)
{
  std::vector<float> first{ 0.0f, 2.0f, std::nanf(""), 0.0f, 0.0f, 5.0f };
  std::size_t k = 0;
  auto image = MakeImage<Float2>({ 3, 2 }, [&](const Float2::IndexType&) { return first[k++]; });
  const auto drawnOnZero = Labels({ 0, 0, 0, 4, 0, 0 }, 3, 2);
  const auto zero = ZeroRegionOf<2>(*image);
  FeatureTable<2> table(FeatureTable<2>::RowsOf(*zero, *drawnOnZero), 6, zero.GetPointer());
  EXPECT_EQ(table.Voxels(), (std::vector<std::size_t>{ 1, 2, 3, 5 }));
  table.AppendImage(*image);
  EXPECT_THROW(table.AppendValues({ 1.0f, 2.0f }), std::invalid_argument);
  EXPECT_THROW(table.AppendImage(*Flat(2, 2)), std::invalid_argument);
  EXPECT_THROW(FeatureTable<2>::RowsOf(*ZeroRegionOf<2>(*Flat(2, 2)), *drawnOnZero), std::invalid_argument);
  EXPECT_THROW(FeatureTable<2>(table.SharedRows(), 5, zero.GetPointer()), std::invalid_argument);
  EXPECT_THROW(FeatureTable<2>(table.SharedRows(), 6, ZeroRegionOf<2>(*Flat(2, 2)).GetPointer()),
               std::invalid_argument);
  EXPECT_TRUE(table.Predicted(0));
  EXPECT_FALSE(table.Predicted(2)) << "the drawn voxel on the zero region";
  FeatureTable<2>::CodeValues values{};
  values[3] = 7.5f;
  table.AppendCodes(std::make_shared<const FeatureTable<2>::Codes>(FeatureTable<2>::Codes{ 3, 0, 3, 0 }), values);
  const auto replaced = table.WithValues(1, { 1.0f, 1.0f, 1.0f, 1.0f });
  EXPECT_EQ(table.Value(0, 1), 7.5f);
  EXPECT_EQ(table.Value(1, 1), 0.0f);
  EXPECT_EQ(replaced.Value(1, 1), 1.0f);
  EXPECT_EQ(replaced.Value(3, 0), 5.0f);
  // The drawn voxel on the zero region is a training row with its features.
  const auto parsed = ParserGTS::Parse<2>(table, drawnOnZero, false);
  ASSERT_EQ(parsed->trainingMat.rows, 1);
  EXPECT_EQ(parsed->trainingMat.at<float>(0, 0), 0.0f);
  EXPECT_EQ(parsed->trainingMat.at<float>(0, 1), 7.5f);
  EXPECT_EQ(parsed->zeroRegionLabels, (std::set<int>{ 4 }));
  // Labels drawn where the table has no row.
  EXPECT_THROW(ParserGTS::Parse<2>(table, Labels({ 1, 0, 0, 4, 0, 0 }, 3, 2), false), std::invalid_argument);
}

// Voxel 5 is 0 but enclosed by voxels with an image: predicted as any other
// (its row holds its 0 and is marked 1).
TEST(GeodesicTrainingCoordinator, TestingRowsOfABlock)
{
  std::vector<float> first{ 0.0f, 2.0f, 5.0f, 0.0f, 7.0f, 0.0f, 9.0f, 0.0f, 11.0f, 12.0f, 13.0f, 14.0f };
  const std::set<std::size_t> zeroRegion{ 0, 3, 7 };
  std::size_t k = 0;
  auto a = MakeImage<Float2>({ 4, 3 }, [&](const Float2::IndexType&) { return first[k++]; });
  auto b =
    MakeImage<Float2>({ 4, 3 }, [](const Float2::IndexType& i) { return static_cast<float>(100 + i[0] + 4 * i[1]); });
  // Voxel 7 is drawn on the zero region: a training row of the table, but
  // left out of the testing rows.
  std::vector<int> drawn(12, 0);
  drawn[7] = 2;
  drawn[4] = 1;
  const auto table = ParserGTS::TableOf<2>({ a, b }, Labels(drawn, 4, 3));
  EXPECT_EQ(table.NumberOfRows(), 10u);
  cv::Mat rows, marks;
  ParserGTS::TestingRows<2>(table, 3, 6, rows, marks);
  ASSERT_EQ(rows.rows, 6);
  ASSERT_EQ(rows.cols, 2);
  for (int r = 0; r < 6; ++r)
  {
    const std::size_t voxel = static_cast<std::size_t>(r) + 3;
    const bool leftOut = zeroRegion.count(voxel) != 0;
    EXPECT_EQ(rows.at<float>(r, 0), leftOut ? 0.0f : first[voxel]) << r;
    EXPECT_EQ(rows.at<float>(r, 1), leftOut ? 0.0f : 100.0f + static_cast<float>(voxel)) << r;
    EXPECT_EQ(marks.at<float>(r, 0), leftOut ? 0.0f : 1.0f) << r;
  }
  EXPECT_THROW(ParserGTS::TestingRows<2>(table, 8, 5, rows, marks), std::invalid_argument);
}

// An image of more voxels than one block of testing rows: labels and class
// probabilities are right in every block, up to the last voxel.
TEST(GeodesicTrainingCoordinator, EveryBlockOfALargeImageIsLabelled)
{
  std::mt19937 generator(4);
  std::normal_distribution<float> noise(0.0f, 6.0f);
  const itk::SizeValueType width = 320, height = 256; // 81920 voxels
  auto image = MakeImage<Float2>({ width, height }, [&](const Float2::IndexType& i)
                                 { return (i[0] < 160 ? 60.0f : 160.0f) + noise(generator); });
  auto strokes = Labels(std::vector<int>(width * height, 0), static_cast<long>(width), static_cast<long>(height));
  for (long y = 20; y < static_cast<long>(height); y += 40)
  {
    strokes->SetPixel({ { 40, y } }, 1);
    strokes->SetPixel({ { 280, y } }, 2);
  }
  const auto truthAt = [](long x) { return x < 160 ? 1 : 2; };
  {
    Coordinator<float, 2> coordinator;
    coordinator.mode = SvmLabels;
    coordinator.inputImages = { image };
    coordinator.labels = strokes;
    auto result = coordinator.Execute();
    ASSERT_TRUE(result->ok) << result->errorMessage;
    int wrong = 0;
    for (long y = 0; y < static_cast<long>(height); ++y)
    {
      for (long x = 0; x < static_cast<long>(width); ++x)
      {
        wrong += result->labelsImage->GetPixel({ { x, y } }) != truthAt(x);
      }
    }
    EXPECT_LE(wrong, 100);
    EXPECT_EQ(result->labelsImage->GetPixel({ { static_cast<long>(width) - 1, static_cast<long>(height) - 1 } }), 2);
  }
  {
    Coordinator<float, 2> coordinator;
    coordinator.mode = SvmPseudo;
    coordinator.labelOfInterest = 2;
    coordinator.inputImages = { image };
    coordinator.labels = strokes;
    auto result = coordinator.Execute();
    ASSERT_TRUE(result->ok) << result->errorMessage;
    EXPECT_EQ(result->pseudoLabel1, 2);
    EXPECT_EQ(result->pseudoLabel2, 1);
    int wrong = 0;
    for (long y = 0; y < static_cast<long>(height); ++y)
    {
      for (long x = 0; x < static_cast<long>(width); ++x)
      {
        wrong += (result->pseudoProbability1->GetPixel({ { x, y } }) > 0.5f) != (truthAt(x) == 2);
      }
    }
    EXPECT_LE(wrong, 100);
  }
}
