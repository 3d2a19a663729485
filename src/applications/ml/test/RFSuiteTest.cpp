/*
 * Checks the random-forest settings parser, its report writers and the suite manager end to end,
 * using small generated data and files in scratch folders. The parser tests write a settings text,
 * read it back into a struct of sentinels and compare the printed block with literal text. The
 * manager tests share a fixture with 200 labelled samples; they train first, then predict, save or
 * search, because the manager throws when asked to train without data or to save without a forest.
 * Console and error output is captured around the calls under test, and a capture has to be closed
 * by its matching Get call before the same stream is captured again.
 */
#include "ConfigParserRF.h"
#include "RFReport.h"
#include "RFSuiteManager.h"

#include "MlTestData.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace
{
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::WriteTextFile;

// The -1 defaults are sentinels: none of the settings texts here contains -1, so a field still at
// -1 was not written by the parser.
struct ParsedConfig
{
  double trainingPercentage = -1;
  int maxDepth = -1;
  double minSamplePercentage = -1;
  int maxCategories = -1;
  int activeVars = -1;
  int trees = -1;
  cv::Mat priors;
};

// Passes the fields by reference and resets nothing first, so what an earlier call left in the
// struct is still there for the next one.
void Parse(const std::string& path, ParsedConfig& config)
{
  ConfigParserRF::Parse(path, config.trainingPercentage, config.maxDepth, config.minSamplePercentage,
                        config.maxCategories, config.activeVars, config.trees, config.priors);
}

TEST(ConfigParserRF, ReadsSettingsAndPriors)
{
  const std::string folder = MakeScratchDir("rfconfig");
  struct Case
  {
    const char* name;
    const char* text;
    int priors;
  };
  const Case cases[] = {
    { "terminated by 0", "80 12 5 16 0 100 0.3 0.7 0", 2 },
    { "end of file", "80\n12\n5 16 0 100\n0.3 0.7", 2 },
    { "stops at a token that is not a number", "80 12 5 16 0 100 0.3 0.7 x 0.9", 2 },
  };
  // Each case overwrites the same rf.txt, so after the loop the file holds the last case, which
  // the checks below read again.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    WriteTextFile(folder + "/rf.txt", c.text);
    ParsedConfig config;
    Parse(folder + "/rf.txt", config);
    EXPECT_EQ(config.trainingPercentage, 80.0);
    EXPECT_EQ(config.maxDepth, 12);
    EXPECT_EQ(config.minSamplePercentage, 5.0);
    EXPECT_EQ(config.maxCategories, 16);
    EXPECT_EQ(config.activeVars, 0);
    EXPECT_EQ(config.trees, 100);
    // Fatal on purpose: the element reads below index rows 0 and 1 and would go out of bounds if
    // fewer priors had been parsed.
    ASSERT_EQ(config.priors.rows, c.priors);
    EXPECT_EQ(config.priors.type(), CV_32F);
    EXPECT_FLOAT_EQ(config.priors.at<float>(0, 0), 0.3f);
    EXPECT_FLOAT_EQ(config.priors.at<float>(1, 0), 0.7f);
  }

  // Scalars are overwritten by a second parse but priors are appended: the file gives 0.3 and 0.7
  // (reading ends at x), so two calls leave 2 + 2 = 4 rows. A caller that wants just one file's
  // priors has to start with an empty matrix.
  ParsedConfig twice;
  Parse(folder + "/rf.txt", twice);
  Parse(folder + "/rf.txt", twice);
  EXPECT_EQ(twice.priors.rows, 4) << "priors accumulate";

  // A file that does not exist leaves the struct as it was, without an exception, so callers keep
  // their previous settings.
  ParsedConfig untouched;
  Parse(folder + "/missing.txt", untouched);
  EXPECT_EQ(untouched.trainingPercentage, -1.0);
  EXPECT_EQ(untouched.trees, -1);
  EXPECT_TRUE(untouched.priors.empty());
}

TEST(ConfigParserRF, PrintsTheConfigBlock)
{
  cv::Mat priors = (cv::Mat_<float>(2, 1) << 0.3f, 0.7f);
  const std::string expected =
    "\nRF CONFIG:\n\tTRAINING SAMPLE %:  80\n\tMAX DEPTH:          12\n\tMIN SAMPLE COUNT %: 5.5"
    "\n\tMAX CATEGORIES:     16\n\tACTIVE VAR COUNT:   0\n\tNUMBER OF TREES:    100"
    "\n\tPRIORS: 0.3 0.7\n\n";
  testing::internal::CaptureStdout();
  ConfigParserRF::PrintParseResult(80, 12, 5.5, 16, 0, 100, priors);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  const std::string path = MakeScratchDir("rfprint") + "/rf_report.txt";
  ConfigParserRF::PrintParseResultToFile(path, 80, 12, 5.5, 16, 0, 100, priors);
  // The second identical call shows that the writer appends: the file must then hold the block
  // twice, byte for byte as printed on the console.
  ConfigParserRF::PrintParseResultToFile(path, 80, 12, 5.5, 16, 0, 100, priors);
  EXPECT_EQ(ReadTextFile(path), expected + expected);
}

// A report that a killed run left with a cut last line: both writers take the
// cut line away before adding their text, and say so once on the error stream.
TEST(ConfigParserRF, BothReportWritersMendACutReportAndSaySo)
{
  cv::Mat priors = (cv::Mat_<float>(1, 1) << 1.0f);
  const std::string path = MakeScratchDir("rfcut") + "/rf_report.txt";
  const std::string kept = "Number of samples: 200\n";
  const std::string block = ConfigParserRF::FormatParseResult(80, 12, 5.5, 16, 0, 100, priors);

  // The text after the last newline is the cut line. "Train error (tra" has 16 characters, which
  // is the byte count expected in the note.
  WriteTextFile(path, kept + "Train error (tra");
  testing::internal::CaptureStderr();
  ConfigParserRF::PrintParseResultToFile(path, 80, 12, 5.5, 16, 0, 100, priors);
  const std::string parserNote = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadTextFile(path), kept + block);
  // A search with rfind from position 0 can match at the start alone, so this is a starts-with
  // test that does not scan the rest.
  EXPECT_EQ(parserNote.rfind("RF Manager:\t The table '", 0), 0u) << parserNote;
  EXPECT_NE(parserNote.find("ended in a cut line ('Train error (tra', 16 bytes"), std::string::npos) << parserNote;

  WriteTextFile(path, kept + "Train error (tra");
  testing::internal::CaptureStderr();
  RFSuite::AppendToRFReport(path, "Train error (train part): 1\n");
  // Path and cut text are the same as before, so equal notes show that both writers report the
  // mending in the same words.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), parserNote);
  EXPECT_EQ(ReadTextFile(path), kept + "Train error (train part): 1\n");

  testing::internal::CaptureStderr();
  RFSuite::AppendToRFReport(path, "more\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a whole report needs no mending";
}

TEST(RFSuiteManager, GridValues)
{
  struct Case
  {
    double minVal;
    double maxVal;
    double logStep;
    std::vector<double> values;
  };
  // The maximum is exclusive. A step of 1 adds 1, giving 1, 2, 3, 4 below 5; a larger step
  // multiplies, so 2 with step 1.75 goes 3.5, 6.125, 10.71875, 18.7578125 and stops because the
  // next value, about 32.8, passes 19. Equal bounds give nothing, and a start of 0 gives just 0,
  // since multiplying would never move on. The values are exact in binary, so comparing doubles
  // for equality works.
  const Case cases[] = {
    { 1, 5, 1, { 1, 2, 3, 4 } }, { 2, 19, 1.75, { 2, 3.5, 6.125, 10.71875, 18.7578125 } },
    { 10, 11, 2, { 10 } },       { 5, 5, 1, {} },
    { 0, 3, 2, { 0 } },
  };
  for (const Case& c : cases)
  {
    cv::ml::ParamGrid grid;
    grid.minVal = c.minVal;
    grid.maxVal = c.maxVal;
    grid.logStep = c.logStep;
    EXPECT_EQ(RFSuite::Manager::GridValues(grid), c.values) << c.minVal << " " << c.maxVal << " " << c.logStep;
  }
}

class RFSuiteManagerTest : public testing::Test
{
protected:
  // Runs before each test on a new fixture object, so no test sees matrices changed by another.
  void SetUp() override
  {
    MlTestData::ToOpenCV(MlTestData::MakeSeparable(200, 3, { 0, 2 }, 4.0, 31), m_samples, m_labels);
    m_folder = MakeScratchDir("rf");
  }

  cv::Mat m_samples;
  cv::Mat m_labels;
  std::string m_folder;
};

TEST_F(RFSuiteManagerTest, TrainsWithStoredSettingsAndPredicts)
{
  RFSuite::Manager manager;
  EXPECT_THROW(manager.Train(), std::logic_error);
  manager.SetNumberOfTrees(20);
  manager.SetTrainDataFromMats(m_samples, m_labels);
  const float error = manager.Train();
  // Training returns -1 when it makes no forest, so the lower bound also shows that one was
  // trained.
  EXPECT_GE(error, 0.0f);
  EXPECT_LT(error, 5.0f);
  // 75% of 200 samples train; 10% of them is the smallest node.
  EXPECT_EQ(manager.GetModel()->getMinSampleCount(), 15);
  EXPECT_EQ(manager.GetModel()->getMaxDepth(), 10);
  // A stored depth of 0 means the forest's own value is left alone. Setting 7 directly on the
  // model tells this apart from the stored 10 being applied again.
  manager.SetMaxDepth(0);
  manager.GetModel()->setMaxDepth(7);
  manager.Train();
  EXPECT_EQ(manager.GetModel()->getMaxDepth(), 7) << "depth 0 keeps the forest's depth";

  const auto labels = manager.Test(m_samples);
  EXPECT_GE(cv::countNonZero(*labels == m_labels), 195);

  // Row 3 is deselected with 0 and must get label 0. Row 4 is NaN, which does not compare equal to
  // 0, so it counts as selected and is predicted. With the last argument false the selection is
  // ignored and row 3 gets a class again.
  cv::Mat selection = cv::Mat::ones(m_samples.rows, 1, CV_32F);
  selection.at<float>(3, 0) = 0.0f;
  selection.at<float>(4, 0) = std::numeric_limits<float>::quiet_NaN();
  const auto selected = manager.Test(m_samples, selection, true);
  EXPECT_EQ(selected->at<int>(3, 0), 0);
  EXPECT_NE(selected->at<int>(4, 0), 0);
  EXPECT_NE(manager.Test(m_samples, selection, false)->at<int>(3, 0), 0);

  manager.SaveModel(m_folder + "/forest.xml");
  const cv::Ptr<cv::ml::RTrees> loaded = cv::ml::RTrees::load(m_folder + "/forest.xml");
  cv::Mat reloaded;
  loaded->predict(m_samples, reloaded);
  cv::Mat reloadedLabels;
  // OpenCV's forest predicts into floats, while the manager returns integer labels; the types must
  // match before the matrices can be compared.
  reloaded.convertTo(reloadedLabels, CV_32S);
  EXPECT_EQ(cv::countNonZero(reloadedLabels != *labels), 0);
}

TEST_F(RFSuiteManagerTest, OneClassTrainsNoForest)
{
  RFSuite::Manager manager;
  EXPECT_THROW(manager.SaveModel(m_folder + "/untrained.xml"), std::logic_error);
  EXPECT_FALSE(std::filesystem::exists(m_folder + "/untrained.xml")) << "no forest, no file";
  manager.SetNumberOfTrees(5);
  manager.SetTrainDataFromMats(m_samples, m_labels);
  ASSERT_GE(manager.Train(), 0.0f);
  const auto before = manager.Test(m_samples);
  // A constant label column leaves nothing to separate: training returns -1 and must not replace
  // the forest trained above.
  cv::Mat oneClass(m_labels.rows, 1, CV_32S, cv::Scalar(1));
  manager.SetTrainDataFromMats(m_samples, oneClass);
  EXPECT_EQ(manager.Train(), -1.0f);
  EXPECT_EQ(cv::countNonZero(*manager.Test(m_samples) != *before), 0) << "the previous forest stays";
}

TEST_F(RFSuiteManagerTest, MinSampleCountPercentageIsRangeChecked)
{
  RFSuite::Manager manager;
  manager.SetNumberOfTrees(5);
  manager.SetTrainDataFromMats(m_samples, m_labels);
  // NaN is listed because it fails every ordered comparison, so a check written as "below 0 or
  // above 100" would let it through.
  for (const double rejected : { 100.5, -1.0, std::numeric_limits<double>::quiet_NaN() })
  {
    testing::internal::CaptureStderr();
    manager.SetMinSampleCountPercentage(rejected);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Min sample percentage should be in [0,100]\n");
  }
  manager.Train();
  EXPECT_EQ(manager.GetModel()->getMinSampleCount(), 15) << "the old 10% stays";
  // 75% of 200 samples is 150, and 20% of those is 30.
  manager.SetMinSampleCountPercentage(20);
  manager.Train();
  EXPECT_EQ(manager.GetModel()->getMinSampleCount(), 30);
}

TEST_F(RFSuiteManagerTest, SearchKeepsTheFirstBestForestAndReports)
{
  RFSuite::Manager manager;
  manager.SetOutputPath(m_folder);
  manager.SetSaveAll(true);
  manager.SetVerbose(true);
  manager.SetNumberOfTrees(10);
  testing::internal::CaptureStdout();
  manager.SetTrainDataFromMats(m_samples, m_labels);
  WriteTextFile(m_folder + "/rf.txt", "75 10 10 24 0 10");
  manager.SetParametersFromConfig(m_folder + "/rf.txt");
  std::vector<double> shares;
  // The manager keeps this callback after the search, so the later prediction reports into the
  // same vector; it captures by reference and the vector must outlive those calls.
  manager.SetProgress([&](double share) { shares.push_back(share); });
  const float best = manager.TrainAuto();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_GE(best, 0.0f);

  // Default grids on 3 variables: depths 2, 3, 6, 10, 18 times active counts 1..3.
  std::size_t combinations = 0;
  // Counts marker lines, not combinations: a combination is printed between two of them, hence 2 *
  // 15 below. Resuming one character further cannot count a marker twice, as the remaining "--" no
  // longer matches.
  for (std::size_t at = console.find("---\n"); at != std::string::npos; at = console.find("---\n", at + 1))
  {
    ++combinations;
  }
  EXPECT_EQ(combinations, 2u * 15u);
  // The search tells its share after every forest.
  std::vector<double> everyForest;
  for (int k = 1; k <= 15; ++k)
  {
    everyForest.push_back(k / 15.0);
  }
  ASSERT_EQ(shares.size(), everyForest.size());
  for (std::size_t k = 0; k < shares.size(); ++k)
  {
    EXPECT_DOUBLE_EQ(shares[k], everyForest[k]) << k;
  }
  EXPECT_NE(console.find("---\n2,10,16,1\n---\n"), std::string::npos);
  // The depth 10.71875 appears with six significant digits. The third field is 16 although rf.txt
  // gives 24 as its fourth value, so the search takes it from its grid.
  EXPECT_NE(console.find("---\n10.7188,10,16,3\n---\n"), std::string::npos);
  EXPECT_NE(console.find("Best model has error: "), std::string::npos);
  EXPECT_NE(console.find("\n\t MIN SAMPLE COUNT % = 10\n"), std::string::npos) << console;

  const std::string report = ReadTextFile(m_folder + "/rf_report.txt");
  EXPECT_EQ(report.rfind("Number of samples: 200\n", 0), 0u);

  // The kept forest is the first combination with the lowest test error.
  const std::vector<std::string> lines = MlTestData::Lines(report);
  double lowest = 1000.0;
  std::string bestCombination;
  std::string combination;
  for (std::size_t index = 0; index < lines.size(); ++index)
  {
    // A marker opens a combination if another marker stands two lines below; the bound keeps that
    // look ahead inside the report.
    if (lines[index] == "---" && index + 2 < lines.size() && lines[index + 2] == "---")
    {
      combination = lines[index + 1];
    }
    const std::string prefix = "Train error (test part):  ";
    if (lines[index].rfind(prefix, 0) == 0)
    {
      const double error = std::stod(lines[index].substr(prefix.size()));
      // Strictly less, so on a tie the earlier combination stays, which is the rule the kept
      // forest is checked against.
      if (error < lowest)
      {
        lowest = error;
        bestCombination = combination;
      }
    }
  }
  // Stops here if no error line was found, since parsing a number from an empty string would
  // throw.
  ASSERT_FALSE(bestCombination.empty());
  // For "10.7188,10,16,3" the text before the first comma gives depth 10 after rounding down, and
  // the text after the last comma gives 3 active variables.
  const double bestDepth = std::stod(bestCombination.substr(0, bestCombination.find(',')));
  const int bestActive = std::stoi(bestCombination.substr(bestCombination.rfind(',') + 1));
  EXPECT_EQ(manager.GetModel()->getMaxDepth(), static_cast<int>(std::floor(bestDepth))) << bestCombination;
  EXPECT_EQ(manager.GetModel()->getActiveVarCount(), bestActive) << bestCombination;
  EXPECT_NEAR(best, lowest, 1e-4);
  EXPECT_NE(report.find("\nRF CONFIG:\n\tTRAINING SAMPLE %:  75\n"), std::string::npos);
  EXPECT_NE(report.find("Train error (test part):  "), std::string::npos);
  EXPECT_NE(report.find("\n[Best model has error: "), std::string::npos);

  shares.clear();
  testing::internal::CaptureStdout();
  manager.Test(m_samples);
  // The variable shares its name with the gtest namespace; this compiles because a name before ::
  // is looked up among namespaces and types, not variables.
  const std::string testing = testing::internal::GetCapturedStdout();
  // The prediction of 200 rows tells each hundredth of them.
  ASSERT_EQ(shares.size(), 100u);
  for (std::size_t k = 0; k < shares.size(); ++k)
  {
    EXPECT_DOUBLE_EQ(shares[k], (k + 1) / 100.0) << k;
  }
  // The callback hears every hundredth, but the console moves in steps of 5 and returns to the
  // line start to overwrite itself; "finished" follows 95%.
  EXPECT_NE(testing.find("RF Manager:\t Testing...0%\rRF Manager:\t Testing...5%"), std::string::npos);
  EXPECT_NE(testing.find("Testing...95%\rRF Manager:\t Testing...finished\n"), std::string::npos);
  EXPECT_EQ(testing.find("Testing...99%"), std::string::npos);
  EXPECT_NE(testing.find("RF Manager:\t \t\tVariable 3: "), std::string::npos);
  EXPECT_NE(ReadTextFile(m_folder + "/rf_report.txt").find("Estimated variable importance:\n\tVariable 1: "),
            std::string::npos);
}

TEST_F(RFSuiteManagerTest, SearchWithoutCandidatesKeepsTheModel)
{
  RFSuite::Manager manager;
  manager.SetNumberOfTrees(5);
  manager.SetTrainDataFromMats(m_samples, m_labels);
  manager.Train();
  // Holding this shared pointer keeps the old forest alive, so a new one cannot reuse its address
  // and the pointer comparisons below are meaningful.
  const cv::Ptr<cv::ml::RTrees> before = manager.GetModel();

  cv::ml::ParamGrid badStep;
  badStep.minVal = 2;
  badStep.maxVal = 5;
  badStep.logStep = 0.5;
  testing::internal::CaptureStderr();
  EXPECT_EQ(
    manager.TrainAuto(badStep, cv::ml::ParamGrid(10, 11, 2), cv::ml::ParamGrid(16, 17, 2), cv::ml::ParamGrid(1, 2, 1)),
    -1.0f);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("logStep should be >= 1."), std::string::npos);
  EXPECT_EQ(manager.GetModel().get(), before.get());

  // Unlike the step of 0.5, this grid is well formed but has equal bounds and so yields no depth
  // to try; the result is again -1.
  cv::ml::ParamGrid empty;
  empty.minVal = 5;
  empty.maxVal = 5;
  empty.logStep = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(
    manager.TrainAuto(empty, cv::ml::ParamGrid(10, 11, 2), cv::ml::ParamGrid(16, 17, 2), cv::ml::ParamGrid(1, 2, 1)),
    -1.0f);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(manager.GetModel().get(), before.get()) << "no forest was tried, the trained one stays";
  // No row gets label 0, so the kept forest still predicts a class for all samples.
  EXPECT_EQ(cv::countNonZero(*manager.Test(m_samples) == 0), 0);
}
} // namespace
