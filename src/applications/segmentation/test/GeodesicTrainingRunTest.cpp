#include "AdaptiveGeodesicDistance.h"
#include "GeodesicTrainingApplication.h"
#include "GeodesicRuns.h"
#include "GeodesicTrainingProcessing.h"
#include "SegmentationTestImages.h"
#include "SkullStrippedHead.h"

#include "FileSizeLimit.h"
#include "ImageReading.h"
#include "ScratchHome.h"
#include "WholeFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

using namespace GeodesicTrainingSegmentation;
using segmentation_testing::MakePhantom;
using segmentation_testing::Values;

namespace
{
QCoreApplication* Application()
{
  static int argc = 1;
  static char name[] = "segmentation_tests";
  static char* argv[] = { name, nullptr };
  static QCoreApplication* application =
    QCoreApplication::instance() != nullptr ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return application;
}

bool FileExists(const std::string& path)
{
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

// Dice of one label between two label lists, in percent.
double Dice(const std::vector<int>& a, const std::vector<int>& b, int label)
{
  double both = 0, sizes = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
  {
    both += a[i] == label && b[i] == label;
    sizes += (a[i] == label) + (b[i] == label);
  }
  return sizes == 0 ? 0 : 200.0 * both / sizes;
}

struct Events
{
  std::vector<std::pair<int, std::string>> progress;
  std::vector<std::string> order;
  QString error;
  bool offGuiThread = false;
  bool joinedBeforeHandler = false;
  bool emittedOffGuiThread = true;
};

// Starts the run as the main window does and waits (event loop) for its
// final signal.
template <unsigned int D>
Events RunApp(GeodesicTrainingTevraApp<D>& app, std::vector<typename itk::Image<float, D>::Pointer> images,
              typename itk::Image<int, D>::Pointer labels)
{
  Application();
  Events events;
  QEventLoop loop;
  QObject context;
  QObject::connect(&app, &GeodesicTrainingApplicationBase::GeodesicTrainingProgressUpdate, &context,
                   [&](int value, std::string message, int max)
                   {
                     events.offGuiThread |= QThread::currentThread() != context.thread();
                     EXPECT_EQ(max, 100);
                     events.progress.emplace_back(value, message);
                   });
  // Every signal leaves the worker thread, never the GUI thread.
  QObject::connect(
    &app, &GeodesicTrainingApplicationBase::GeodesicTrainingProgressUpdate, &context,
    [&](int, std::string, int) { events.emittedOffGuiThread &= QThread::currentThread() != context.thread(); },
    Qt::DirectConnection);
  QObject::connect(&app, &GeodesicTrainingApplicationBase::GeodesicTrainingFinished, &context,
                   [&]()
                   {
                     events.order.push_back("finished");
                     events.joinedBeforeHandler = !app.workerThread.joinable();
                     loop.quit();
                   });
  QObject::connect(&app, &GeodesicTrainingApplicationBase::GeodesicTrainingFinishedWithError, &context,
                   [&](QString message)
                   {
                     events.order.push_back("error");
                     events.error = message;
                     events.joinedBeforeHandler = !app.workerThread.joinable();
                     loop.quit();
                   });
  app.Cancel();
  app.workerThread = std::thread(&GeodesicTrainingTevraApp<D>::worker, &app, images, labels);
  QTimer::singleShot(300000, &loop, &QEventLoop::quit);
  loop.exec();
  return events;
}

// Runs the window's run object on a head (mode and output as the window
// sets them) in a scratch folder of the given name, and reads back the labels
// it wrote; events receives what the run reported.
void RunAndReadLabels(const std::vector<itk::Image<float, 3>::Pointer>& images,
                      const itk::Image<int, 3>::Pointer& strokes, const std::string& folder, std::vector<int>& labels,
                      Events& events)
{
  GeodesicTrainingTevraApp<3> app;
  app.outputPath = tevra_testing::MakeScratchDir(folder);
  events = RunApp<3>(app, images, strokes);
  ASSERT_EQ(events.order, std::vector<std::string>{ "finished" }) << events.error.toStdString();
  const auto written = ReadImage<itk::Image<int, 3>>(app.outputPath + "/labels_res.nii.gz");
  ASSERT_TRUE(written.IsNotNull());
  labels = Values<itk::Image<int, 3>>(written);
}

bool HasProgress(const Events& events, int value, const std::string& text)
{
  return std::find(events.progress.begin(), events.progress.end(), std::make_pair(value, text)) !=
         events.progress.end();
}
} // namespace

// A window-style run on a 3-D phantom with strokes: the result written as
// labels_res.nii.gz reaches Dice >= 0.9 for both labels; the progress arrives
// on the GUI thread in order; the worker is joined before the handlers run.
TEST(GeodesicTrainingRun, PhantomIsSegmentedFromStrokes)
{
  auto phantom = MakePhantom<3>();
  GeodesicTrainingTevraApp<3> app;
  app.outputPath = tevra_testing::MakeScratchDir("run3");
  const auto events = RunApp<3>(app, phantom.images, phantom.strokes);
  ASSERT_EQ(events.order, std::vector<std::string>{ "finished" }) << events.error.toStdString();
  EXPECT_TRUE(events.joinedBeforeHandler);
  EXPECT_FALSE(events.offGuiThread);
  EXPECT_TRUE(events.emittedOffGuiThread);
  ASSERT_GE(events.progress.size(), 4u);
  EXPECT_EQ(events.progress.front(), std::make_pair(0, std::string("GTS: Executing")));
  EXPECT_TRUE(HasProgress(events, 0, "GTS: AGD Operations"));
  EXPECT_TRUE(HasProgress(events, 100, "GTS: AGD Operations"));
  EXPECT_TRUE(HasProgress(events, 0, "GTS: Converting"));
  EXPECT_TRUE(HasProgress(events, 100, "GTS: Converting"));
  EXPECT_TRUE(HasProgress(events, 100, "GTS: SVM Operations"));
  const auto end = events.progress.end();
  EXPECT_EQ(*(end - 2), std::make_pair(0, std::string("GTS: Finished")));
  EXPECT_EQ(*(end - 1), std::make_pair(100, std::string("Geodesic Training Segmentation: Finished!")));

  const std::string folder = app.outputPath;
  for (const char* name :
       { "labels_res.nii.gz", "labels_before_post_processing.nii.gz", "config.yaml", "model1_rbf.xml",
         "model2_chi2.xml", "model3_inter.xml", "agd_1_class1.nii.gz", "agd_2_class2.nii.gz",
         "statistical_norm_image2.nii.gz", "preprocessed_labels_just_size_and_spacing.nii.gz" })
  {
    EXPECT_TRUE(FileExists(folder + "/" + name)) << name;
  }
  auto written = ReadImage<itk::Image<int, 3>>(folder + "/labels_res.nii.gz");
  ASSERT_TRUE(written.IsNotNull());
  const auto result = Values<itk::Image<int, 3>>(written);
  const auto truth = Values<itk::Image<int, 3>>(phantom.truth);
  ASSERT_EQ(result.size(), truth.size());
  EXPECT_GE(Dice(result, truth, 2), 90.0);
  EXPECT_GE(Dice(result, truth, 1), 90.0);
  app.Cancel(); // a second join does nothing
}

// The same in two dimensions, with the accuracy check of the run.
TEST(GeodesicTrainingRun, TwoDimensionalRunWithAccuracy)
{
  auto phantom = MakePhantom<2>(5);
  GeodesicTrainingTevraApp<2> app;
  app.outputPath = tevra_testing::MakeScratchDir("run2");
  app.computeAccuracy = true;
  app.groundTruth = phantom.truth;
  const auto events = RunApp<2>(app, phantom.images, phantom.strokes);
  ASSERT_EQ(events.order, std::vector<std::string>{ "finished" }) << events.error.toStdString();
  EXPECT_TRUE(FileExists(app.outputPath + "/accuracy_report.txt"));
  EXPECT_TRUE(FileExists(app.outputPath + "/labels_diff_to_gt.nii.gz"));
  EXPECT_NE(tevra_testing::ReadTextFile(app.outputPath + "/accuracy_report_compact.txt").find("\n0 "),
            std::string::npos);
}

// A run that fails sends its text and never the finished text; the thread is
// joined all the same. An object whose thread never started cancels at once.
TEST(GeodesicTrainingRun, FailureReachesTheErrorSignal)
{
  auto phantom = MakePhantom<2>();
  GeodesicTrainingTevraApp<2> app;
  app.Cancel();
  app.outputPath = tevra_testing::MakeScratchDir("fail");
  auto strokes = MakePhantom<2>().strokes;
  // Only the background strokes: a single label.
  auto single = itk::Image<int, 2>::New();
  single->SetRegions(strokes->GetLargestPossibleRegion());
  single->Allocate();
  single->FillBuffer(0);
  single->SetPixel({ { 3, 3 } }, 1);
  const auto events = RunApp<2>(app, phantom.images, single);
  EXPECT_EQ(events.order, std::vector<std::string>{ "error" });
  EXPECT_TRUE(events.joinedBeforeHandler);
  EXPECT_EQ(events.error.toStdString(),
            "There should be at least two (non-zero) labels for multiclass modes. Please remember to draw a label for "
            "the background tissue too.");
  EXPECT_FALSE(HasProgress(events, 100, "Geodesic Training Segmentation: Finished!"));

  // An exception inside a step (here the SVM configuration file that does
  // not exist) becomes a failure with its text, not the end of the process.
  GeodesicTrainingTevraApp<2> broken;
  broken.outputPath = tevra_testing::MakeScratchDir("broken");
  broken.svmConfigFile = broken.outputPath + "/missing/config.yaml";
  const auto brokenEvents = RunApp<2>(broken, phantom.images, phantom.strokes);
  EXPECT_EQ(brokenEvents.order, std::vector<std::string>{ "error" });
  EXPECT_TRUE(brokenEvents.joinedBeforeHandler);
  EXPECT_EQ(brokenEvents.error.toStdString().rfind("Geodesic training segmentation failed: ", 0), 0u)
    << brokenEvents.error.toStdString();
  EXPECT_FALSE(FileExists(broken.outputPath + "/labels_res.nii.gz"));
}

// The file's bytes; empty when it cannot be read.
std::string Bytes(const std::string& file)
{
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A run again on a disk that fills part-way through its writes: the run
// fails with the file and the writer's reason, never says it finished, and
// leaves what the run before wrote there as it was, with nothing beside it.
// The disk fills at an image (the first files the run writes are larger than
// the room left) or at a report the run adds to (every file but the report
// fits; the report, grown by earlier runs, takes the last of the room).
TEST(GeodesicTrainingRun, AWriteCutByAFullDiskFailsTheRunAndKeepsTheEarlierResult)
{
  struct Case
  {
    const char* name;
    const char* report; // empty: the disk fills at an image
    bool accuracy;
    bool timer;
  };
  const Case cases[] = { { "an image", "", false, false },
                         { "the accuracy report", "accuracy_report.txt", true, false },
                         { "the compact accuracy report", "accuracy_report_compact.txt", true, false },
                         { "the time report", "time_report.txt", false, true } };
  auto phantom = MakePhantom<3>();
  for (const Case& test : cases)
  {
    SCOPED_TRACE(test.name);
    const std::string folder = tevra_testing::MakeScratchDir("full-disk");
    const auto configure = [&](GeodesicTrainingTevraApp<3>& app)
    {
      app.outputPath = folder;
      app.computeAccuracy = test.accuracy;
      app.groundTruth = phantom.truth;
      app.timerEnabled = test.timer;
    };
    {
      GeodesicTrainingTevraApp<3> first;
      configure(first);
      const auto events = RunApp<3>(first, phantom.images, phantom.strokes);
      ASSERT_EQ(events.order, std::vector<std::string>{ "finished" }) << events.error.toStdString();
    }
    const std::string earlier = Bytes(folder + "/labels_res.nii.gz");
    ASSERT_FALSE(earlier.empty());
    const std::string report = std::string(test.report).empty() ? "" : folder + "/" + test.report;
    rlim_t bytes = 2 * 1024;
    if (!report.empty())
    {
      // Room for the largest other file and more; the report grown by earlier
      // runs to a few bytes short of it.
      std::uintmax_t largest = 0;
      for (const auto& entry : std::filesystem::directory_iterator(folder))
      {
        if (entry.path() != report)
        {
          largest = std::max<std::uintmax_t>(largest, entry.file_size());
        }
      }
      bytes = static_cast<rlim_t>(largest + 64 * 1024);
      std::string grown = Bytes(report);
      ASSERT_FALSE(grown.empty());
      while (grown.size() + 40 < bytes)
      {
        grown += "an earlier run: 1.5s\n";
      }
      std::ofstream(report, std::ios::binary | std::ios::trunc) << grown;
      ASSERT_EQ(Bytes(report), grown);
    }
    const std::string earlierReport = report.empty() ? "" : Bytes(report);

    GeodesicTrainingTevraApp<3> again;
    configure(again);
    Events events;
    {
      const tevra_testing::FileSizeLimit limit(bytes);
      events = RunApp<3>(again, phantom.images, phantom.strokes);
    }
    EXPECT_EQ(events.order, std::vector<std::string>{ "error" });
    EXPECT_FALSE(HasProgress(events, 100, "Geodesic Training Segmentation: Finished!"));
    const std::string error = events.error.toStdString();
    if (report.empty())
    {
      EXPECT_EQ(
        error.rfind("Geodesic training segmentation failed: The image could not be written to '" + folder + "/", 0), 0u)
        << error;
      EXPECT_NE(error.find(".nii.gz': the write did not complete (a full disk?)"), std::string::npos) << error;
      const std::string advice = "cut short. Free space on the disk of '" + folder +
                                 "' (or make that folder writable) and run Geodesic Training Segmentation again.";
      EXPECT_EQ(error.substr(error.size() - std::min(error.size(), advice.size())), advice) << error;
      EXPECT_EQ(Bytes(folder + "/labels_res.nii.gz"), earlier);
    }
    else
    {
      EXPECT_EQ(error, "Geodesic training segmentation failed: The file '" + report +
                         "' could not be written (the disk is full). Free space on the disk of '" + folder +
                         "' (or make that folder writable) and run Geodesic Training Segmentation again.");
      const std::string after = Bytes(report);
      EXPECT_EQ(after.size(), earlierReport.size());
      EXPECT_TRUE(after == earlierReport) << "the report changed";
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
      EXPECT_FALSE(entry.is_directory()) << "left beside the results: " << entry.path();
      EXPECT_NE(entry.path().filename().string().rfind(orvel::kStagingPrefix, 0), 0u)
        << "left beside the results: " << entry.path();
    }
  }
}

// The drawing handed to a run, written first as the run's input, cut by a
// full disk: the run does not start, the reason names the file and what the
// writer found, and the earlier input stays.
TEST(GeodesicTrainingRun, TrainingLabelsCutByAFullDiskStopTheStartWithTheReason)
{
  auto phantom = MakePhantom<3>();
  const std::string folder = tevra_testing::MakeScratchDir("full-disk-input");
  const std::string maskFile = folder + "/mask.nii.gz";
  std::ofstream(maskFile) << "the input of the run before\n";
  std::string failure;
  {
    const tevra_testing::FileSizeLimit limit(32);
    try
    {
      PrepareGeodesicTrainingInputs(phantom.images, phantom.strokes, false, folder);
    }
    catch (const std::runtime_error& error)
    {
      failure = error.what();
    }
  }
  EXPECT_EQ(failure, "the training labels could not be written to '" + maskFile +
                       "': the write did not complete (a full disk?): the new file came out cut short. Free space "
                       "on the disk of '" + folder +
                       "' (or make that folder writable) and run Geodesic Training Segmentation again.");
  EXPECT_EQ(Bytes(maskFile), "the input of the run before\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

namespace
{
// A coordinator that keeps the bar's reports of its run.
struct ReportingCoordinator : Coordinator<float, 2>
{
  std::vector<std::pair<std::string, int>> reports;
  void progressUpdate(std::string message, int progress) override { reports.emplace_back(message, progress); }
  std::vector<int> ValuesOf(const std::string& text) const
  {
    std::vector<int> values;
    for (const auto& report : reports)
    {
      if (report.first == text)
      {
        values.push_back(report.second);
      }
    }
    return values;
  }
};
} // namespace

// The random-forest and the probability modes on the 2-D phantom. The
// forest's bar moves with every voxel hundredth predicted and, in the
// searching mode, with every forest of the search.
TEST(GeodesicTrainingRun, ForestAndProbabilityModes)
{
  for (const int mode : { RfLabels, RfAutoLabels })
  {
    SCOPED_TRACE(mode);
    auto phantom = MakePhantom<2>();
    ReportingCoordinator coordinator;
    coordinator.mode = mode;
    coordinator.saveAll = true;
    coordinator.outputPath = tevra_testing::MakeScratchDir("rf");
    coordinator.inputImages = phantom.images;
    coordinator.labels = phantom.strokes;
    auto result = coordinator.Execute();
    ASSERT_TRUE(result->ok) << result->errorMessage;
    EXPECT_TRUE(FileExists(coordinator.outputPath + "/res_rf.nii.gz"));
    EXPECT_GE(Dice(Values<itk::Image<int, 2>>(result->labelsImage), Values<itk::Image<int, 2>>(phantom.truth), 2),
              90.0);
    for (const char* phase : { "GTS: Training", "GTS: Predicting" })
    {
      SCOPED_TRACE(phase);
      const std::vector<int> values = coordinator.ValuesOf(phase);
      ASSERT_FALSE(values.empty());
      EXPECT_EQ(values.front(), 0);
      EXPECT_EQ(values.back(), 100);
      EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << ::testing::PrintToString(values);
      const std::size_t moving = mode == RfAutoLabels || std::string(phase) == "GTS: Predicting" ? 10 : 2;
      EXPECT_GE(std::set<int>(values.begin(), values.end()).size(), moving) << ::testing::PrintToString(values);
    }
  }
  {
    auto phantom = MakePhantom<2>();
    Coordinator<float, 2> coordinator;
    coordinator.mode = SvmPseudo;
    coordinator.labelOfInterest = 2;
    coordinator.inputImages = phantom.images;
    coordinator.labels = phantom.strokes;
    auto result = coordinator.Execute();
    ASSERT_TRUE(result->ok) << result->errorMessage;
    EXPECT_EQ(result->pseudoLabel1, 2);
    EXPECT_EQ(result->pseudoLabel2, 1);
    const auto p1 = Values<itk::Image<float, 2>>(result->pseudoProbability1);
    const auto p2 = Values<itk::Image<float, 2>>(result->pseudoProbability2);
    const auto truth = Values<itk::Image<int, 2>>(phantom.truth);
    // Voxels whose first feature is 0 (the darkest after normalisation) are
    // not predicted: both maps hold 0 there.
    int agree = 0;
    int excluded = 0;
    for (std::size_t i = 0; i < p1.size(); ++i)
    {
      if (p1[i] == 0.0f && p2[i] == 0.0f)
      {
        ++excluded;
        continue;
      }
      EXPECT_NEAR(p1[i] + p2[i], 1.0f, 1e-5f);
      agree += (p1[i] > 0.5f) == (truth[i] == 2);
    }
    EXPECT_LE(excluded, 2);
    EXPECT_GE(agree, static_cast<int>(0.9 * p1.size()));
  }
}

// Every other classification mode on the 2-D phantom runs to its result.
TEST(GeodesicTrainingRun, OtherModesProduceTheirResults)
{
  const struct
  {
    int mode;
    bool labelResult;
    double minimumDice; // of label 2, when a label result is made
    std::string failure;
  } cases[] = {
    { Agd, true, 50.0, "" },
    { SvmLabels, true, 90.0, "" },
    { HealthyTissueAgdSvmLabels, false, 0.0,
      "Either the healthy tissue label was not set or there weren't any healthy tissue labels drawn" },
    { SvmPseudoAgd, true, 50.0, "" },
    { AgdSvmPseudoAgd, true, 50.0, "" },
    { AgdRfLabels, true, 90.0, "" },
    { RfAutoLabels, true, 90.0, "" },
    { AgdRfAutoLabels, true, 90.0, "" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.mode);
    auto phantom = MakePhantom<2>();
    Coordinator<float, 2> coordinator;
    coordinator.mode = c.mode;
    coordinator.labelOfInterest = 2;
    coordinator.threshold = 60.0f;
    coordinator.inputImages = phantom.images;
    coordinator.labels = phantom.strokes;
    auto result = coordinator.Execute();
    EXPECT_EQ(result->errorMessage, c.failure);
    if (!c.labelResult)
    {
      EXPECT_TRUE(result->labelsImage.IsNull());
      continue;
    }
    ASSERT_TRUE(result->labelsImage.IsNotNull());
    EXPECT_EQ(result->labelsImage->GetLargestPossibleRegion(), phantom.truth->GetLargestPossibleRegion());
    EXPECT_GE(Dice(Values<itk::Image<int, 2>>(result->labelsImage), Values<itk::Image<int, 2>>(phantom.truth), 2),
              c.minimumDice);
  }
  // Renaming alone.
  Coordinator<float, 2> renaming;
  renaming.mode = ChangeLabels;
  renaming.labels = MakePhantom<2>().truth;
  renaming.changedLabels = { { 1, 0 }, { 2, 7 } };
  auto result = renaming.Execute();
  ASSERT_TRUE(result->ok);
  for (int v : Values<itk::Image<int, 2>>(result->labelsImage))
    EXPECT_TRUE(v == 0 || v == 7);
}

// A brain-like head whose background is exactly 0 (skull-stripped), with the
// background drawn as label 1 beside CSF, grey and white matter: every drawn
// label comes back, and the forest and the SVM ensemble both find the tissues
// of the phantom's truth.
TEST(GeodesicTrainingRun, EveryDrawnTissueOfABrainComesBack)
{
  auto phantom = segmentation_testing::MakeBrainPhantom({ 64, 64, 32 });
  const auto truth = Values<itk::Image<int, 3>>(phantom.truth);
  std::set<int> drawn;
  for (const int label : Values<itk::Image<int, 3>>(phantom.strokes))
  {
    if (label != 0)
    {
      drawn.insert(label);
    }
  }
  ASSERT_EQ(drawn, (std::set<int>{ 1, 2, 3, 4 }));
  for (const int mode : { AgdSvmLabels, SvmLabels, RfLabels })
  {
    SCOPED_TRACE(mode);
    Coordinator<float, 3> coordinator;
    coordinator.mode = mode;
    coordinator.inputImages = phantom.images;
    coordinator.labels = phantom.strokes;
    auto result = coordinator.Execute();
    ASSERT_TRUE(result->ok) << result->errorMessage;
    const auto labels = Values<itk::Image<int, 3>>(result->labelsImage);
    EXPECT_EQ(std::set<int>(labels.begin(), labels.end()), drawn);
    // The empty background is exactly the zero region of the image.
    EXPECT_DOUBLE_EQ(Dice(labels, truth, 1), 100.0);
    for (const int tissue : { 2, 3, 4 })
    {
      EXPECT_GE(Dice(labels, truth, tissue), 90.0) << "tissue " << tissue;
    }
  }
}

// The distance features of a run (a byte per voxel of the rows, with the
// float of each byte) are the whole maps converted as a float image rescaled
// onto [0, 255] and inverted, and the maps written (after the jobs, from
// bytes) are the whole maps: on a brain with two images, against the maps
// that the jobs return whole when no features are asked of them.
TEST(GeodesicTrainingRun, DistanceFeaturesAndWrittenMapsAreTheWholeMaps)
{
  auto phantom = segmentation_testing::MakeBrainPhantom({ 48, 40, 24 });
  // A second contrast: the first inverted, with a slow ramp, and not 0 on
  // the two lowest slices outside the brain (its maps differ from voxel to
  // voxel there, outside the rows of the features).
  const auto second = segmentation_testing::MakeImage<itk::Image<float, 3>>(
    { 48, 40, 24 }, [&](const itk::Image<float, 3>::IndexType& i)
    {
      const float v = phantom.images[0]->GetPixel(i);
      if (v == 0.0f)
      {
        return i[2] < 2 ? 30.0f + static_cast<float>(i[0]) : 0.0f;
      }
      return 160.0f - v + 0.5f * static_cast<float>(i[0]);
    });
  Coordinator<float, 3> run;
  run.mode = AgdSvmLabels;
  run.saveAll = true;
  run.outputPath = tevra_testing::MakeScratchDir("features");
  run.inputImages = { phantom.images[0], second };
  run.labels = phantom.strokes;
  const auto result = run.Execute();
  ASSERT_TRUE(result->ok) << result->errorMessage;
  const auto& table = run.featureTable();
  // Two images, 4 labels x 2 images maps, 3 coordinates.
  ASSERT_EQ(table.NumberOfFeatures(), 2u + 8u + 3u);

  // The reference: the normalised images the run wrote, their whole maps.
  using Float3 = itk::Image<float, 3>;
  using Int3 = itk::Image<int, 3>;
  Coordinator<float, 3> reference;
  reference.labels = phantom.strokes;
  // The maps' domain is the outside of the run's zero region, that of the
  // first image as given (the second is not 0 everywhere outside).
  reference.processing.zeroRegion = ZeroRegionOf<3>(*phantom.images[0]);
  std::vector<Float3::Pointer> normalised;
  for (int i = 1; i <= 2; ++i)
  {
    normalised.push_back(ReadImage<Float3>(run.outputPath + "/statistical_norm_image" + std::to_string(i) + ".nii.gz"));
    ASSERT_TRUE(normalised.back().IsNotNull());
  }
  int checked = 0;
  for (int i = 0; i < 2; ++i)
  {
    for (int label = 1; label <= 4; ++label)
    {
      SCOPED_TRACE("image " + std::to_string(i + 1) + ", label " + std::to_string(label));
      const auto whole = reference.agdOneLabel({ normalised[static_cast<std::size_t>(i)] }, label, false);
      ASSERT_EQ(whole.size(), 1u);
      const auto written = ReadImage<Int3>(run.outputPath + "/agd_" + std::to_string(i + 1) + "_class" +
                                           std::to_string(label) + ".nii.gz");
      ASSERT_TRUE(written.IsNotNull());
      EXPECT_EQ(Values<Int3>(written), Values<Int3>(whole[0]));
      // The conversion of the whole map, as the features were made before.
      auto converted = CastToFloatAndRescale<3>(whole[0]);
      const float* values = converted->GetBufferPointer();
      // Its column: the one of these values (the maps differ from each other).
      bool found = false;
      for (std::size_t f = 2; f < 10 && !found; ++f)
      {
        bool same = true;
        for (std::size_t r = 0; r < table.NumberOfRows() && same; ++r)
        {
          same = table.Value(r, f) == 255.0f - values[table.Voxels()[r]];
        }
        found = same;
      }
      EXPECT_TRUE(found);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 8);
}

// The forest on the distance maps learns from distance features like those
// of the voxels it labels: with short strokes in the middle of every run, with
// longer ones and with whole runs drawn, on a small grid and on the grid of a
// brain atlas, every tissue comes back.
TEST(GeodesicTrainingRun, ForestOnDistanceMapsFindsEveryTissue)
{
  struct Case
  {
    std::array<itk::SizeValueType, 3> size;
    long strokeLength; // 0: whole runs
    unsigned int seed;
  };
  const Case cases[] = { { { 64, 64, 32 }, 6, 5 },
                         { { 64, 64, 32 }, 6, 7 },
                         { { 64, 64, 32 }, 12, 7 },
                         { { 64, 64, 32 }, 0, 5 },
                         { { 181, 217, 181 }, 6, 7 } };
  for (const Case& drawing : cases)
  {
    SCOPED_TRACE("size " + std::to_string(drawing.size[0]) + ", strokes of " + std::to_string(drawing.strokeLength) +
                 ", seed " + std::to_string(drawing.seed));
    const auto phantom = segmentation_testing::MakeBrainPhantom(drawing.size, drawing.seed, drawing.strokeLength);
    const auto truth = Values<itk::Image<int, 3>>(phantom.truth);
    Coordinator<float, 3> coordinator;
    coordinator.mode = AgdRfLabels;
    coordinator.inputImages = phantom.images;
    coordinator.labels = phantom.strokes;
    auto result = coordinator.Execute();
    ASSERT_TRUE(result->ok) << result->errorMessage;
    const auto labels = Values<itk::Image<int, 3>>(result->labelsImage);
    for (const int tissue : { 1, 2, 3, 4 })
    {
      EXPECT_GE(Dice(labels, truth, tissue), 90.0) << "tissue " << tissue;
    }
  }
}

// Two labels strewn at random over the voxels of lines in one noisy tissue
// (and a third drawn on a single voxel, which cannot be held out): no feature
// tells them apart, so the error the forest reports on its held-back rows is
// near the 50 % of guessing, not the 0 that the full distance maps (0 on
// each label's own voxels) would give.
TEST(GeodesicTrainingRun, ForestOnDistanceMapsReportsTheErrorOfAnUnlearnableDrawing)
{
  using Int = itk::Image<int, 3>;
  using Float = itk::Image<float, 3>;
  std::mt19937 generator(11);
  std::normal_distribution<float> noise(0.0f, 10.0f);
  std::bernoulli_distribution coin(0.5);
  const auto image = segmentation_testing::MakeImage<Float>({ 32, 32, 16 }, [&](const Float::IndexType&)
                                                            { return 100.0f + noise(generator); });
  const auto strokes = segmentation_testing::MakeImage<Int>({ 32, 32, 16 },
                                                            [&](const Int::IndexType& index)
                                                            {
                                                              if (index[0] == 30 && index[1] == 30 && index[2] == 2)
                                                              {
                                                                return 3;
                                                              }
                                                              const bool onLine = index[2] % 4 == 0 && index[2] > 0 &&
                                                                                  index[1] % 4 == 0 && index[1] > 0 &&
                                                                                  index[0] >= 4 && index[0] < 28;
                                                              return onLine ? (coin(generator) ? 1 : 2) : 0;
                                                            });
  Coordinator<float, 3> coordinator;
  coordinator.mode = AgdRfLabels;
  coordinator.inputImages = { image };
  coordinator.labels = strokes;
  testing::internal::CaptureStdout();
  auto result = coordinator.Execute();
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result->ok) << result->errorMessage;
  const std::string key = "Train error (test part):";
  const auto at = log.find(key);
  ASSERT_NE(at, std::string::npos) << log;
  const double error = std::stod(log.substr(at + key.size()));
  EXPECT_GE(error, 25.0);
  EXPECT_LE(error, 75.0);
}

namespace
{
// Dice of every label 1-4 of a result against the head's truth, with the
// result's 0 counted as the outside (label 1), and the voxels of every
// truth label by result label.
struct HeadFigures
{
  std::map<int, double> dice;
  std::map<int, double> diceInside; // tissues 2-4 over the brain's voxels only
  std::map<int, std::map<int, long>> byTruth;
};

HeadFigures Figures(const std::vector<int>& result, const std::vector<int>& truth)
{
  HeadFigures figures;
  std::vector<int> outsideAsOne(result);
  for (std::size_t i = 0; i < result.size(); ++i)
  {
    outsideAsOne[i] = result[i] == 0 ? 1 : result[i];
    ++figures.byTruth[truth[i]][result[i]];
  }
  std::vector<int> insideResult, insideTruth;
  for (std::size_t i = 0; i < result.size(); ++i)
  {
    if (truth[i] != 1)
    {
      insideResult.push_back(result[i]);
      insideTruth.push_back(truth[i]);
    }
  }
  for (const int label : { 1, 2, 3, 4 })
  {
    figures.dice[label] = Dice(outsideAsOne, truth, label) / 100.0;
    if (label != 1)
    {
      figures.diceInside[label] = Dice(insideResult, insideTruth, label) / 100.0;
    }
  }
  return figures;
}

std::string Describe(const HeadFigures& figures)
{
  std::ostringstream text;
  for (const auto& row : figures.byTruth)
  {
    text << "truth " << row.first << ":";
    for (const auto& cell : row.second)
    {
      text << " " << cell.second << " as " << cell.first << ";";
    }
    text << "\n";
  }
  for (const auto& entry : figures.dice)
  {
    text << "Dice " << entry.first << ": " << entry.second << "\n";
  }
  for (const auto& entry : figures.diceInside)
  {
    text << "Dice inside the brain " << entry.first << ": " << entry.second << "\n";
  }
  return text.str();
}
} // namespace

// A skull-stripped T1 (outside exactly 0) with overlapping tissue
// intensities, partial volume and noise, exact zeros on some voxels inside the
// brain, strokes of CSF, GM and WM on five slices whose brush touches a few
// outside voxels, with and without a background label drawn outside: the
// window's run labels the outside only as the drawing says (the background
// label everywhere outside when drawn, 0 when not), predicts the zeros inside
// as tissue and keeps the tissues it finds inside.
TEST(GeodesicTrainingRun, OutsideASkullStrippedBrainIsLabelledAsDrawn)
{
  // The tissues' Dice inside the brain (CSF, GM, WM; rounded down) that the
  // run gave on this head, zeros inside included, before its outside was the
  // zeros joined to the border and before zeros inside were predicted (and
  // what it gives since, the lower of the two where the classifier's search
  // chose otherwise): labelling the outside and the zeros inside must not
  // cost any of them.
  const std::map<bool, std::map<int, double>> tissueDiceBefore{ { true, { { 2, 0.72 }, { 3, 0.53 }, { 4, 0.82 } } },
                                                                { false, { { 2, 0.73 }, { 3, 0.52 }, { 4, 0.82 } } } };
  for (const bool drawBackground : { true, false })
  {
    SCOPED_TRACE(drawBackground ? "background drawn" : "no background drawn");
    const auto head = segmentation_testing::MakeSkullStrippedHead({ 120, 120, 78 }, drawBackground);
    const auto image = Values<itk::Image<float, 3>>(head.images[0]);
    const auto strokes = Values<itk::Image<int, 3>>(head.strokes);
    const auto truth = Values<itk::Image<int, 3>>(head.truth);
    const auto zerosInside = Values<itk::Image<unsigned char, 3>>(head.zerosInside);
    // The drawing touches the outside with tissue strokes (what made the
    // outside come back as tissue).
    long tissueOnZero = 0;
    long zerosInBrain = 0;
    for (std::size_t i = 0; i < image.size(); ++i)
    {
      tissueOnZero += image[i] == 0.0f && strokes[i] > 1 && truth[i] == 1;
      zerosInBrain += image[i] == 0.0f && truth[i] != 1;
      ASSERT_EQ(zerosInside[i] != 0, image[i] == 0.0f && truth[i] != 1);
    }
    ASSERT_GE(tissueOnZero, 10);
    ASSERT_GE(zerosInBrain, 1000);

    std::vector<int> result;
    Events events;
    ASSERT_NO_FATAL_FAILURE(RunAndReadLabels(head.images, head.strokes, "head", result, events));
    const auto figures = Figures(result, truth);
    std::cout << Describe(figures);
    SCOPED_TRACE(Describe(figures));
    // The outside is labelled as drawn; the zeros inside the brain are
    // tissue like their neighbours.
    long outsideWrong = 0;
    long zerosNotTissue = 0;
    for (std::size_t i = 0; i < image.size(); ++i)
    {
      if (truth[i] == 1)
      {
        outsideWrong += result[i] != (drawBackground ? 1 : 0);
      }
      else if (image[i] == 0.0f)
      {
        zerosNotTissue += result[i] < 2 || result[i] > 4;
      }
    }
    EXPECT_EQ(outsideWrong, 0);
    EXPECT_EQ(zerosNotTissue, 0) << "of " << zerosInBrain << " zeros inside the brain";
    EXPECT_GE(figures.dice.at(1), 0.999);
    for (const auto& tissue : tissueDiceBefore.at(drawBackground))
    {
      EXPECT_GE(figures.diceInside.at(tissue.first), tissue.second) << "tissue " << tissue.first;
    }

    // The bar moves all through the classifier's phase, which takes most of
    // the run (the training's folds, then the voxels predicted), and with
    // every distance map done (one per label here).
    std::vector<int> svm, distances;
    for (const auto& report : events.progress)
    {
      if (report.second == "GTS: SVM Operations")
      {
        svm.push_back(report.first);
      }
      if (report.second == "GTS: AGD Operations")
      {
        distances.push_back(report.first);
      }
    }
    EXPECT_EQ(distances, drawBackground ? (std::vector<int>{ 0, 25, 50, 75, 100 }) : (std::vector<int>{ 0, 33, 66, 100 }));
    ASSERT_FALSE(svm.empty());
    EXPECT_EQ(svm.front(), 0);
    EXPECT_EQ(svm.back(), 100);
    EXPECT_TRUE(std::is_sorted(svm.begin(), svm.end()));
    EXPECT_GE(std::set<int>(svm.begin(), svm.end()).size(), 60u);
  }
}

// The head in four contrasts (T1, T2, FLAIR, PD) with the background drawn:
// the zeros inside the brain are zeros in every image, as the outside is, so
// only their distances from the strokes tell them from the outside. Those
// distances are computed through them like through any other voxel of the
// brain, and the zeros come back tissue; a map that stopped at every zero
// left them at the outside's distances, and most came back background.
TEST(GeodesicTrainingRun, ZerosInsideABrainOfFourContrastsComeBackTissue)
{
  using namespace segmentation_testing;
  const auto head = MakeSkullStrippedHead({ 160, 160, 104 }, true,
                                          { T1Weighted, T2Weighted, FlairWeighted, ProtonDensityWeighted });
  const auto zerosInside = Values<itk::Image<unsigned char, 3>>(head.zerosInside);
  const auto truth = Values<itk::Image<int, 3>>(head.truth);
  long zerosInBrain = 0, zerosOutside = 0;
  for (std::size_t i = 0; i < truth.size(); ++i)
  {
    zerosInBrain += zerosInside[i] != 0;
    zerosOutside += truth[i] == 1;
  }
  ASSERT_GE(zerosInBrain, 2000);
  ASSERT_GE(zerosOutside, 100000);

  std::vector<int> result;
  Events events;
  ASSERT_NO_FATAL_FAILURE(RunAndReadLabels(head.images, head.strokes, "four-contrasts", result, events));
  const auto figures = Figures(result, truth);
  SCOPED_TRACE(Describe(figures));
  long zerosNotTissue = 0, outsideWrong = 0;
  for (std::size_t i = 0; i < result.size(); ++i)
  {
    zerosNotTissue += zerosInside[i] != 0 && (result[i] < 2 || result[i] > 4);
    outsideWrong += truth[i] == 1 && result[i] != 1;
  }
  std::cout << zerosNotTissue << " of " << zerosInBrain << " zeros inside the brain not tissue\n";
  // A zero is predicted like any other voxel of the brain, so a few may go
  // wrong as any voxel may; the maps that stopped at the zeros lost most.
  EXPECT_LE(zerosNotTissue, zerosInBrain / 100) << "of " << zerosInBrain << " zeros inside the brain";
  EXPECT_EQ(outsideWrong, 0);
  EXPECT_GE(figures.dice.at(1), 0.999);
}

// The same head on voxels of 2 x 2 x 3 mm, as a clinical T1 comes: the run
// computes on an isotropic grid of 2 mm and brings its labels back onto the
// scan's grid, where the outside stays as drawn (no voxel of it next to the
// brain along the 3 mm axis takes a tissue label) and the zeros inside the
// brain are tissue.
TEST(GeodesicTrainingRun, OutsideOfAnAnisotropicScanStaysAsDrawn)
{
  segmentation_testing::HeadOptions options;
  options.spacing = { { 2.0, 2.0, 3.0 } };
  for (const bool drawBackground : { true, false })
  {
    SCOPED_TRACE(drawBackground ? "background drawn" : "no background drawn");
    const auto head =
      segmentation_testing::MakeSkullStrippedHead({ 96, 96, 52 }, drawBackground, { segmentation_testing::T1Weighted }, 1, options);
    const auto image = Values<itk::Image<float, 3>>(head.images[0]);
    const auto truth = Values<itk::Image<int, 3>>(head.truth);

    GeodesicTrainingTevraApp<3> app;
    app.outputPath = tevra_testing::MakeScratchDir("anisotropic");
    const auto events = RunApp<3>(app, head.images, head.strokes);
    ASSERT_EQ(events.order, std::vector<std::string>{ "finished" }) << events.error.toStdString();
    const auto written = ReadImage<itk::Image<int, 3>>(app.outputPath + "/labels_res.nii.gz");
    ASSERT_TRUE(written.IsNotNull());
    ASSERT_EQ(written->GetLargestPossibleRegion(), head.truth->GetLargestPossibleRegion());
    EXPECT_EQ(written->GetSpacing(), head.truth->GetSpacing());
    const auto result = Values<itk::Image<int, 3>>(written);
    const auto figures = Figures(result, truth);
    SCOPED_TRACE(Describe(figures));
    long outside = 0, outsideWithTissue = 0, outsideOtherwiseWrong = 0, zerosInBrain = 0, zerosNotTissue = 0;
    for (std::size_t i = 0; i < result.size(); ++i)
    {
      if (truth[i] == 1)
      {
        ++outside;
        outsideWithTissue += result[i] >= 2;
        outsideOtherwiseWrong += result[i] < 2 && result[i] != (drawBackground ? 1 : 0);
      }
      else if (image[i] == 0.0f)
      {
        ++zerosInBrain;
        zerosNotTissue += result[i] < 2 || result[i] > 4;
      }
    }
    ASSERT_GT(outside, 0);
    ASSERT_GE(zerosInBrain, 100);
    EXPECT_EQ(outsideWithTissue, 0) << "of " << outside << " outside voxels";
    EXPECT_EQ(outsideOtherwiseWrong, 0);
    EXPECT_EQ(zerosNotTissue, 0) << "of " << zerosInBrain << " zeros inside the brain";
    // The tissues themselves are found on the coarse grid too.
    for (const int tissue : { 2, 4 })
    {
      EXPECT_GE(figures.diceInside.at(tissue), 0.6) << "tissue " << tissue;
    }
  }
}
