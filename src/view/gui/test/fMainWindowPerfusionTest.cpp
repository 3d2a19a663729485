// The perfusion runs of the real main window, started by their dialogs'
// signals: derivative maps and alignment of a DSC series written by the test,
// with their refusals.
#include "FileSizeLimit.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "MainWindowTestAccess.h"
#include "PerfusionTestSeries.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "TevraGlobals.h"

#include <QApplication>
#include <QImage>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using perfusion_testing::MakeSeries;

itk::Image<float, 3>::Pointer CreateVolume()
{
  auto volume = itk::Image<float, 3>::New();
  volume->SetRegions(itk::Image<float, 3>::SizeType{ { 3, 2, 2 } });
  volume->Allocate();
  volume->FillBuffer(100.0f);
  return volume;
}

bool Exists(const std::string& file)
{
  return ::access(file.c_str(), F_OK) == 0;
}

// Gamma-variate drop arriving at 15 with its peak at 20, partly recovered.
double DscSignal(std::size_t voxel, unsigned int t)
{
  const double baseline = 200 + 10.0 * static_cast<double>(voxel);
  double gamma = 0;
  if (t > 15)
  {
    const double x = (t - 15) / 5.0;
    gamma = std::pow(x, 3) * std::exp(3 * (1 - x));
  }
  return baseline - 0.4 * baseline * gamma - (t >= 20 ? 0.1 * baseline : 0.0);
}

// Bright tissue with a drop at 20-23, and a dark background.
double AlignmentSignal(std::size_t voxel, unsigned int t)
{
  if (voxel >= 8)
  {
    return 5;
  }
  return (t >= 20 && t <= 23) ? 300 : 800;
}

class PerfusionRuns : public ::testing::Test
{
protected:
  PerfusionRuns() : access(window) {}

  void SetUp() override
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
    folder = tevra_testing::MakeScratchDir("perfusion");
  }

  QStringList ErrorTexts()
  {
    QStringList texts;
    for (const MessageRequest& m : script.Messages())
    {
      if (m.title == "Error")
      {
        texts << m.text;
      }
    }
    return texts;
  }

  // The values the progress bar takes while the run goes on.
  std::vector<int> ProgressDuring(const std::function<void()>& run)
  {
    window.updateProgress(0, "", 100);
    std::vector<int> values;
    const QMetaObject::Connection recording = QObject::connect(
      access.progressBar(), &QProgressBar::valueChanged, [&values](int value) { values.push_back(value); });
    run();
    QObject::disconnect(recording);
    return values;
  }

  // Forward only, through at least three steps, then idle at the end (not
  // left full).
  static void ExpectSteppedForward(const std::vector<int>& all)
  {
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all.back(), 0) << ::testing::PrintToString(all);
    const std::vector<int> values(all.begin(), all.end() - 1);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << ::testing::PrintToString(values);
    const std::set<int> steps(values.begin(), values.end());
    EXPECT_GE(std::count_if(steps.begin(), steps.end(), [](int v) { return v > 0 && v < 100; }), 3)
      << ::testing::PrintToString(values);
  }

  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access;
  std::string folder;
};
} // namespace

TEST_F(PerfusionRuns, DerivativesWriteTheRequestedMaps)
{
  const std::string input = folder + "/dsc.nii.gz";
  ASSERT_TRUE(WriteImageFile(MakeSeries(3, 2, 2, 60, DscSignal), input));
  const std::string all = folder + "/all";
  const std::vector<int> progress = ProgressDuring(
    [&] { window.CallPerfusionMeasuresCalculation({ true, true, true, 0, 20, 66, 88, input, all }); });
  ASSERT_TRUE(ErrorTexts().empty()) << ErrorTexts().join("\n").toStdString();
  // Reading and computing, then each map written: the bar moves forward
  // with each part (a real series takes seconds for them) and ends full.
  ExpectSteppedForward(progress);
  for (const char* file : { "/PSR.nii.gz", "/PH.nii.gz", "/ap-RCBV.nii.gz", "/AveragePerfusionCurve.csv" })
  {
    EXPECT_TRUE(Exists(all + file)) << file;
  }
  const auto psr = ReadImage<itk::Image<float, 3>>(all + "/PSR.nii.gz");
  ASSERT_TRUE(psr);
  EXPECT_EQ(psr->GetLargestPossibleRegion().GetSize()[0], 3u);
  ASSERT_EQ(script.Results().size(), 1u);
  EXPECT_EQ(script.Results()[0].text, "Perfusion derivatives have been saved at the specified locations.");
  EXPECT_EQ(script.Results()[0].title, "Output Results");
  EXPECT_TRUE(access.slicerManagers().empty());

  // Only PH requested: only PH (besides the curve).
  const std::string phOnly = folder + "/ph";
  window.CallPerfusionMeasuresCalculation({ false, false, true, 0, 20, 66, 88, input, phOnly });
  EXPECT_TRUE(Exists(phOnly + "/PH.nii.gz"));
  EXPECT_FALSE(Exists(phOnly + "/PSR.nii.gz"));
  EXPECT_FALSE(Exists(phOnly + "/ap-RCBV.nii.gz"));
}

TEST_F(PerfusionRuns, DerivativesRefuseWrongInputsAndReportMissingMaps)
{
  const std::string volume = folder + "/volume.nii.gz";
  ASSERT_TRUE(WriteImageFile(CreateVolume(), volume));
  const std::string negative = folder + "/negative.nii.gz";
  ASSERT_TRUE(WriteImageFile(
    MakeSeries(3, 2, 2, 60, [](std::size_t v, unsigned int t) { return v == 4 && t == 2 ? -1.0 : DscSignal(v, t); }),
    negative));
  // No tissue above 30 in the seventh volume: the rCBV map cannot be made.
  const std::string dim = folder + "/dim.nii.gz";
  ASSERT_TRUE(
    WriteImageFile(MakeSeries(3, 2, 2, 60, [](std::size_t v, unsigned int t) { return DscSignal(v, t) / 20; }), dim));
  const std::string out = folder + "/out";
  struct Case
  {
    std::string input;
    std::string message;
  };
  const Case cases[] = {
    { folder + "/none.nii.gz", "Input image passed is not a valid file, please re-check" },
    { volume, "Perfusion derivatives requires a perfusion (i.e., 4D image) as input" },
    { negative, "Perfusion derivatives were not calculated: Cannot proceed with Perfusion Derivatives calculation, "
                "input image contains negative values. Please see the log file for details: " +
                  dailyLogFile },
  };
  for (const Case& c : cases)
  {
    script.ClearRecords();
    window.CallPerfusionMeasuresCalculation({ true, true, true, 0, 20, 66, 88, c.input, out });
    EXPECT_EQ(ErrorTexts(), QStringList{ QString::fromStdString(c.message) }) << c.input;
    EXPECT_FALSE(Exists(out + "/PSR.nii.gz"));
    EXPECT_TRUE(script.Results().empty());
  }
  // A map that cannot be made fails the whole run, with the calculation's
  // reason.
  script.ClearRecords();
  window.CallPerfusionMeasuresCalculation({ true, true, true, 0, 20, 66, 88, dim, out });
  EXPECT_EQ(ErrorTexts(), QStringList{ QString::fromStdString(
                            "Perfusion derivatives were not calculated: Unable to calculate perfusion descriptors. "
                            "Error code : The rCBV map needs tissue: no voxel of the seventh volume lies above 30. "
                            "Please see the log file for details: " +
                            dailyLogFile) });
  EXPECT_TRUE(script.Results().empty());
  // Maps that cannot be saved are named with the writer's reason, and
  // nothing is announced as saved.
  const std::string good = folder + "/good.nii.gz";
  ASSERT_TRUE(WriteImageFile(MakeSeries(3, 2, 2, 60, DscSignal), good));
  script.ClearRecords();
  const std::string blocked = folder + "/blocked";
  ::mkdir(blocked.c_str(), 0700);
  ::mkdir((blocked + "/PH.nii.gz").c_str(), 0700); // a folder where the map should go
  window.CallPerfusionMeasuresCalculation({ false, true, true, 0, 20, 66, 88, good, blocked });
  EXPECT_EQ(ErrorTexts(), QStringList{ QString::fromStdString(
                            "The PH map could not be saved to '" + blocked +
                            "/PH.nii.gz': a folder of that name is in its place. Choose an output folder you can "
                            "write to, or free space on its disk.") });
  EXPECT_TRUE(Exists(blocked + "/PSR.nii.gz"));
  EXPECT_TRUE(script.Results().empty());

  // On a disk that fills part-way, the map is named with the writer's
  // reason, and the map of the run before stays as it was. The series is
  // large enough that its PH map is far above the limit and its average curve
  // (one line) below it.
  const std::string larger = folder + "/larger.nii.gz";
  ASSERT_TRUE(WriteImageFile(MakeSeries(16, 16, 8, 60, DscSignal), larger));
  const std::string full = folder + "/full";
  ::mkdir(full.c_str(), 0700);
  std::ofstream(full + "/PH.nii.gz") << "the map of the run before\n";
  script.ClearRecords();
  {
    const tevra_testing::FileSizeLimit limit(1024);
    window.CallPerfusionMeasuresCalculation({ false, false, true, 0, 20, 66, 88, larger, full });
  }
  EXPECT_EQ(ErrorTexts(), QStringList{ QString::fromStdString(
                            "The PH map could not be saved to '" + full +
                            "/PH.nii.gz': the write did not complete (a full disk?): the new file came out cut short. "
                            "Choose an output folder you can write to, or free space on its disk.") });
  std::ifstream kept(full + "/PH.nii.gz");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the map of the run before\n");
  EXPECT_TRUE(script.Results().empty());
}

TEST_F(PerfusionRuns, AlignmentWritesSeriesMaskCurvesAndPlot)
{
  const std::string input = folder + "/dsc.nii.gz";
  ASSERT_TRUE(WriteImageFile(MakeSeries(4, 4, 1, 40, AlignmentSignal), input));
  const std::string out = folder + "/aligned";
  const std::vector<int> progress =
    ProgressDuring([&] { window.CallPerfusionAlignmentCalculation({ 1.0, 1.0, 10, 12, 200, 1000, input, "", out }); });
  ASSERT_TRUE(ErrorTexts().empty()) << ErrorTexts().join("\n").toStdString();
  ExpectSteppedForward(progress);
  ASSERT_EQ(script.Results().size(), 1u);
  EXPECT_EQ(script.Results()[0].text, "Aligned images have been saved at the specified location.");
  const auto aligned = ReadImage<itk::Image<float, 4>>(out + "/perfusionAlignedImage.nii.gz");
  ASSERT_TRUE(aligned);
  EXPECT_EQ(aligned->GetLargestPossibleRegion().GetSize()[3], 23u); // before + after + 1
  EXPECT_DOUBLE_EQ(aligned->GetSpacing()[3], 1.0);
  EXPECT_TRUE((ReadImage<itk::Image<float, 3>>(out + "/calculatedMask.nii.gz")));
  for (const char* csv :
       { "/original_curve.csv", "/interpolated_curve.csv", "/revised_curve.csv", "/truncated_curve.csv" })
  {
    std::ifstream in(out + csv);
    std::string line;
    ASSERT_TRUE(std::getline(in, line)) << csv;
    EXPECT_EQ(line.back(), ',') << csv;
  }
  std::ifstream truncated(out + "/truncated_curve.csv");
  std::string line;
  std::getline(truncated, line);
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 23);
  QImage plot(QString::fromStdString(out + "/plot.jpg"));
  EXPECT_EQ(plot.size(), QSize(600, 600));
  EXPECT_TRUE(access.slicerManagers().empty());

  // Too few points before the drop, and a 3-D input.
  script.ClearRecords();
  window.CallPerfusionAlignmentCalculation({ 1.0, 1.0, 30, 2, 200, 1000, input, "", folder + "/never" });
  EXPECT_EQ(ErrorTexts(), QStringList{ "Something went wrong and Tevra could not align the perfusion signal "
                                       "correctly. Please use CLI for detailed error report." });
  EXPECT_FALSE(Exists(folder + "/never/perfusionAlignedImage.nii.gz"));
  script.ClearRecords();
  const std::string volume = folder + "/volume.nii.gz";
  ASSERT_TRUE(WriteImageFile(CreateVolume(), volume));
  window.CallPerfusionAlignmentCalculation({ 1.0, 1.0, 10, 12, 200, 1000, volume, "", folder + "/never" });
  EXPECT_EQ(ErrorTexts(), QStringList{ "Perfusion alignment requires a perfusion (i.e., 4D image) as input" });
  script.ClearRecords();
  window.CallPerfusionAlignmentCalculation({ 1.0, 1.0, 10, 12, 200, 1000, folder + "/none.nii.gz", "", folder + "/never" });
  EXPECT_EQ(ErrorTexts(), QStringList{ "Input DSC-MRI Image passed is not a valid file, please re-check" });
}
