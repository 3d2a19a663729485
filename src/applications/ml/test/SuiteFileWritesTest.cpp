#include "ConfigParserRF.h"
#include "RFSuiteManager.h"
#include "SvmSuiteConfig.h"
#include "SvmSuiteManager.h"

#include "FileSizeLimit.h"
#include "MlTestData.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// The file's bytes; empty when it cannot be read.
std::string Bytes(const std::string& file)
{
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An SVM suite with one linear member on separable data, writing to the
// folder: its model when saving is on, its times when the timer is on.
void TrainSvmSuite(const std::string& folder, bool saveModels, bool timer)
{
  cv::Mat samples;
  cv::Mat labels;
  cv::Mat noWeights;
  MlTestData::ToOpenCV(MlTestData::MakeSeparable(60, 2, { 0 }, 4.0, 11), samples, labels);
  SvmSuite::SvmDescription member;
  member.SetKernelType(cv::ml::SVM::LINEAR);
  member.SetC(1.0);
  member.SetKfold(3);
  SvmSuite::Manager manager;
  manager.AddSvmDescriptionToList(member);
  manager.SetOutputPath(folder);
  manager.SetSavingModelsEnabled(saveModels);
  manager.SetTimerEnabled(timer);
  manager.SetTrainData(samples, labels, noWeights);
  manager.Train();
  if (saveModels)
  {
    manager.GenerateConfigFromBestValues();
  }
}

// A random-forest suite of a few trees writing its report to the folder.
RFSuite::Manager TrainForest(const std::string& folder, bool report)
{
  cv::Mat samples;
  cv::Mat labels;
  MlTestData::ToOpenCV(MlTestData::MakeSeparable(100, 3, { 0, 2 }, 4.0, 31), samples, labels);
  RFSuite::Manager manager;
  manager.SetOutputPath(folder);
  manager.SetSaveAll(report);
  manager.SetNumberOfTrees(5);
  manager.SetTrainDataFromMats(samples, labels);
  manager.Train();
  return manager;
}

// Each file the suites write, written once whole and then again on a disk
// that fills part-way through: the second write throws naming the file and
// the reason instead of finishing, the file holds what the first one wrote
// and nothing is left beside it. A cut model, configuration or report would
// otherwise be found later as if the run had finished.
TEST(SuiteFileWrites, AWriteCutByAFullDiskThrowsNamingTheFileAndKeepsTheEarlierOne)
{
  struct Case
  {
    const char* name;
    const char* file;
    rlim_t limit; // below the size of the file's new content
    std::function<void(const std::string& folder)> write;
  };
  const std::vector<Case> cases = {
    { "svm model", "model1_linear.xml", 256, [](const std::string& folder) { TrainSvmSuite(folder, true, false); } },
    { "svm configuration", "config.yaml", 64,
      [](const std::string& folder)
      {
        SvmSuite::SvmDescription member;
        member.SetKernelType(cv::ml::SVM::RBF);
        member.SetC(2.0);
        member.SetGamma(0.5);
        member.SetModelPath(folder + "/model1_rbf.xml");
        SvmSuite::generateConfig(member, folder + "/config.yaml", true);
      } },
    { "svm time report", "time_report.txt", 16, [](const std::string& folder) { TrainSvmSuite(folder, false, true); } },
    { "forest settings in the report", "rf_report.txt", 64,
      [](const std::string& folder)
      {
        cv::Mat priors = (cv::Mat_<float>(2, 1) << 0.3f, 0.7f);
        ConfigParserRF::PrintParseResultToFile(folder + "/rf_report.txt", 80, 12, 5.5, 16, 0, 100, priors);
      } },
    { "forest report lines", "rf_report.txt", 16, [](const std::string& folder) { TrainForest(folder, true); } },
    { "forest model", "forest.xml", 256,
      [](const std::string& folder)
      {
        RFSuite::Manager manager = TrainForest(folder, false);
        manager.SaveModel(folder + "/forest.xml");
      } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string folder = tevra_testing::MakeScratchDir("suite-writes");
    c.write(folder);
    const std::string path = folder + "/" + c.file;
    const std::string earlier = Bytes(path);
    ASSERT_GT(earlier.size(), c.limit) << "the case must write more than the limit lets through";
    std::vector<std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
      before.push_back(entry.path().filename().string());
    }

    std::string failure = "no error";
    {
      const tevra_testing::FileSizeLimit limit(c.limit);
      try
      {
        c.write(folder);
      }
      catch (const std::runtime_error& error)
      {
        failure = error.what();
      }
    }
    EXPECT_EQ(failure.rfind("The file '" + path + "' could not be written (", 0), 0u) << failure;
    EXPECT_NE(failure.find("disk"), std::string::npos) << "the reason: " << failure;
    const std::string kept = Bytes(path);
    EXPECT_TRUE(kept == earlier) << "the earlier file is kept: " << earlier.size() << " bytes before, " << kept.size()
                                 << " now";
    std::vector<std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
      after.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(after.size(), before.size()) << "nothing is left beside the files";
  }
}
} // namespace
