// Adaptive clustering: pruning, the DF-IDF weighting and scaling of the
// signatures, label files, templates, and the inputs it refuses.

#include "MNM.h"
#include "SpindrelTestFixtures.h"
#include "spindrelApi.h"

#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace spindrel_testing;
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::WriteTextFile;

namespace
{
// Prints with the stream's default six significant digits, so 50.5 arrives in the file as 50.5. An
// empty row gives a blank line and no rows give an empty text.
std::string Csv(const std::vector<std::vector<double>>& rows)
{
  std::ostringstream text;
  for (const std::vector<double>& row : rows)
  {
    for (size_t c = 0; c < row.size(); ++c)
    {
      text << (c > 0 ? ", " : "") << row[c];
    }
    text << "\n";
  }
  return text.str();
}

// One label per line, in file order. std::stoi throws on a line that doesn't start with a number
// and ignores whatever follows the number, so a test that cares about the exact layout must also
// compare the raw text.
std::vector<int> ReadLabels(const std::string& path)
{
  std::vector<int> labels;
  for (const std::string& line : Lines(ReadTextFile(path)))
  {
    labels.push_back(std::stoi(line));
  }
  return labels;
}

// Runs the clustering with the log routed to a recorder.
int Cluster(MNM& model, const std::string& signatures, const std::string& templates, const std::string& labels,
            int components, bool useTemplates, const std::string& save, std::vector<std::string>* log = nullptr)
{
  // The recorder keeps its lines between calls, so they are cleared first; otherwise the log of an
  // earlier run would satisfy the checks of this one.
  CallbackRecorder::Lines().clear();
  registerCallback(&CallbackRecorder::Record);
  const int status = model.genAdaptiveCluster(signatures, templates, labels, components, useTemplates, save);
  // The listener is global state of the clustering source. Resetting it sends later log lines back
  // to standard output instead of into the recorder.
  registerCallback(nullptr);
  if (log != nullptr)
  {
    *log = CallbackRecorder::Lines();
  }
  return status;
}

// Recomputes the weighting independently and compares cell by cell. Columns 1 and 2 are nonzero in
// three of five rows, so their weight is ln(6/4) + 1, about 1.405. In the last row 51, 250, 3
// becomes 51, 351.4, 4.2; dividing by the largest and scaling to 100 gives 14.5, 100, 1.2, stored
// as 14, 100, 1. The largest value is therefore picked after the weighting, not before.
TEST(SpindrelClustering, CountsAreWeightedScaledToOneHundredAndRoundedDown)
{
  // Column 0 is nonzero in every row (weight 1); column 3 in none.
  const cv::Mat signatures = (cv::Mat_<double>(5, 4) << 60, 0, 7, 0, //
                              80, 13, 0, 0,                          //
                              55, 0, 0, 0,                           //
                              300, 90, 91.5, 0,                      //
                              51, 250, 3, 0);
  const cv::Mat counts = MNM::prepareCounts(signatures);
  ASSERT_EQ(counts.size(), signatures.size());
  ASSERT_EQ(counts.type(), CV_64F);
  const double n = 5.0;
  std::vector<double> weights(4);
  for (int j = 0; j < 4; ++j)
  {
    double nonzero = 0;
    for (int i = 0; i < 5; ++i)
    {
      nonzero += signatures.at<double>(i, j) != 0.0 ? 1.0 : 0.0;
    }
    // Adding one to both counts keeps the quotient finite for column 3, which has no nonzero cell;
    // its weight of ln(6) + 1 then multiplies only zeros.
    weights[static_cast<size_t>(j)] = std::log((n + 1.0) / (nonzero + 1.0)) + 1.0;
  }
  // Exact equality is possible here because a column that is nonzero everywhere gives log(1) + 1.
  EXPECT_DOUBLE_EQ(weights[0], 1.0);
  for (int i = 0; i < 5; ++i)
  {
    double largest = 0.0;
    for (int j = 0; j < 4; ++j)
    {
      largest = std::max(largest, signatures.at<double>(i, j) * weights[static_cast<size_t>(j)]);
    }
    double rowMaximum = 0.0;
    for (int j = 0; j < 4; ++j)
    {
      const double scaled = signatures.at<double>(i, j) * weights[static_cast<size_t>(j)] * 100.0 / largest;
      // The detour through float matters: largest * 100 / largest can come out a hair below 100 in
      // double, and floor would then give 99. Rounding to float first brings such a value back to
      // 100.
      const double expected = std::floor(static_cast<float>(scaled));
      EXPECT_EQ(counts.at<double>(i, j), expected) << i << "," << j;
      rowMaximum = std::max(rowMaximum, counts.at<double>(i, j));
    }
    // Holds because every row has at least one positive value, whose largest weighted entry maps
    // to exactly 100.
    EXPECT_EQ(rowMaximum, 100.0) << i;
  }
}

// Two clearly separated groups of fibres and a template pair that starts
// the fit from them: the labels follow the groups.
class SpindrelClusteringRun : public ::testing::Test
{
protected:
  // Rows 1, 6 and 9 have largest values of 50, 2 and 5 and are meant to be pruned; the rest lean
  // either to column 0 or to columns 1 and 2. The template's first component puts 0.9 on column 0
  // and the second splits 0.95 between the other two, which fixes the label numbers as 0 and 1.
  // The templates get a folder of their own so that tests can list it and notice any extra file.
  void SetUp() override
  {
    folder = MakeScratchDir("cluster");
    signatures = {
      { 90, 5, 0 },   { 50, 40, 40 }, { 120, 10, 2 }, { 3, 80, 70 }, { 0, 100, 95 },
      { 50.5, 0, 0 }, { 2, 2, 2 },    { 85, 0, 9 },   { 1, 99, 60 }, { 5, 5, 5 },
    };
    WriteTextFile(folder + "/sig.csv", Csv(signatures));
    templates = MakeScratchDir("templates");
    WriteTextFile(templates + "/template_Alp.csv", "0.9, 0.05, 0.05\n0.05, 0.5, 0.45\n");
    WriteTextFile(templates + "/template_Pr.csv", "0.5\n0.5\n");
  }

  std::string folder;
  std::string templates;
  std::vector<std::vector<double>> signatures;
};

TEST_F(SpindrelClusteringRun, PrunedFibresGetMinusOneAndTheOthersTheirGroup)
{
  MNM model;
  std::vector<std::string> log;
  // K = 7 is replaced by the two components of the templates.
  ASSERT_EQ(Cluster(model, folder + "/sig.csv", templates, folder + "/labels.csv", 7, true, "", &log), 0);
  // The list has one entry per input row, including the pruned ones, so a label's position still
  // identifies its fibre.
  const std::vector<int> labels = ReadLabels(folder + "/labels.csv");
  // Largest value 50 is removed, 50.5 kept; three rows fall below.
  EXPECT_EQ(labels, (std::vector<int>{ 0, -1, 0, 1, 1, 0, -1, 0, 1, -1 }));
  // Compares the raw text as well, since ReadLabels would overlook trailing characters on a line.
  EXPECT_EQ(ReadTextFile(folder + "/labels.csv"), "0\n-1\n0\n1\n1\n0\n-1\n0\n1\n-1\n");
  EXPECT_EQ(model.Pr.rows, 2);
  // cv::Size takes width before height: three signature columns and two components.
  EXPECT_EQ(model.Alp.size(), cv::Size(3, 2));
  const std::vector<std::string> expectedOrder = {
    "Reading:" + folder + "/sig.csv",  "Pruning fibers with a few possible connections",
    "3 fibers were removed out of 10", "Applying DfIdf Transform",
    "Using prior knowledge",           "Writing output:" + folder + "/labels.csv",
    "Finished adaptive clustering"
  };
  // Checks for an ordered subsequence: next moves on only when the awaited line appears, so other
  // lines may come between but a missing or misplaced one leaves next short of the end.
  size_t next = 0;
  for (const std::string& line : log)
  {
    if (next < expectedOrder.size() && line == expectedOrder[next])
    {
      ++next;
    }
  }
  EXPECT_EQ(next, expectedOrder.size()) << "missing: " << expectedOrder[std::min(next, expectedOrder.size() - 1)];
  // Looked up separately because only its presence is required, not its place in the order.
  EXPECT_TRUE(std::find(log.begin(), log.end(), "Running Optimization") != log.end());
  // Nothing was saved: no save folder was given.
  EXPECT_EQ(FolderEntries(templates), (std::vector<std::string>{ "template_Alp.csv", "template_Pr.csv" }));
}

TEST_F(SpindrelClusteringRun, SavedTemplatesServeALaterRun)
{
  // Saving to a different folder leaves the starting templates as they were.
  const std::string saved = MakeScratchDir("saved");
  MNM first;
  ASSERT_EQ(Cluster(first, folder + "/sig.csv", templates, folder + "/labels.csv", 2, true, saved), 0);
  const std::vector<std::string> alpLines = Lines(ReadTextFile(saved + "/template_Alp.csv"));
  const std::vector<std::string> prLines = Lines(ReadTextFile(saved + "/template_Pr.csv"));
  ASSERT_EQ(alpLines.size(), 2u);
  ASSERT_EQ(prLines.size(), 2u);
  for (int k = 0; k < 2; ++k)
  {
    // The stream's default six significant digits match those expected in the file, so the fitted
    // values can be compared as text.
    std::ostringstream alp;
    alp << first.Alp.at<double>(k, 0) << ", " << first.Alp.at<double>(k, 1) << ", " << first.Alp.at<double>(k, 2);
    EXPECT_EQ(alpLines[static_cast<size_t>(k)], alp.str());
    std::ostringstream pr;
    pr << first.Pr.at<double>(k);
    EXPECT_EQ(prLines[static_cast<size_t>(k)], pr.str());
  }
  MNM second;
  // Starts from the saved values, which are rounded to six digits, and writes to a second label
  // file so that both results can be compared. The labels must survive that rounding.
  ASSERT_EQ(Cluster(second, folder + "/sig.csv", saved, folder + "/labels2.csv", 2, true, ""), 0);
  EXPECT_EQ(ReadTextFile(folder + "/labels2.csv"), ReadTextFile(folder + "/labels.csv"));
}

// The C function: 200 components, random start, nothing read from or
// written to the template folder.
TEST_F(SpindrelClusteringRun, CInterfaceUsesTwoHundredComponentsAndNoTemplates)
{
  // This text would be refused as a template, so a successful run shows that the file was not
  // read.
  WriteTextFile(templates + "/template_Alp.csv", "not, a, template\n");
  ASSERT_TRUE(genAdaptiveCluster((folder + "/sig.csv").c_str(), templates.c_str(), (folder + "/labels.csv").c_str()));
  const std::vector<int> labels = ReadLabels(folder + "/labels.csv");
  ASSERT_EQ(labels.size(), signatures.size());
  for (size_t i = 0; i < labels.size(); ++i)
  {
    // The same three rows as in the template run: pruning depends on the signatures alone, not on
    // how the fit starts.
    const bool pruned = i == 1 || i == 6 || i == 9;
    if (pruned)
    {
      EXPECT_EQ(labels[i], -1) << i;
    }
    else
    {
      // With a random start the numbering of the components isn't predictable, so only the range 0
      // to 199 is checked.
      EXPECT_GE(labels[i], 0) << i;
      EXPECT_LT(labels[i], 200) << i;
    }
  }
  EXPECT_EQ(FolderEntries(templates), (std::vector<std::string>{ "template_Alp.csv", "template_Pr.csv" }));
}

// The largest values are 2, 50 and 0, none above 50, so no row is left to fit. That still counts
// as success, and the label file keeps one line per input row.
TEST_F(SpindrelClusteringRun, EveryFibreSetAsideGivesALabelFileOfMinusOnes)
{
  WriteTextFile(folder + "/weak.csv", "1, 2\n50, 50\n0, 0\n");
  MNM model;
  std::vector<std::string> log;
  ASSERT_EQ(Cluster(model, folder + "/weak.csv", "", folder + "/labels.csv", 3, false, "", &log), 0);
  EXPECT_EQ(ReadTextFile(folder + "/labels.csv"), "-1\n-1\n-1\n");
  EXPECT_TRUE(AnyLineContains(log, "3 fibers were removed out of 3"));
}

TEST_F(SpindrelClusteringRun, BadInputsAreRefusedWithALogLine)
{
  // One refused input with the log line it must produce. An empty alp both switches the templates
  // off and keeps the two template files from being written.
  struct Case
  {
    std::string name;
    std::string signatures;
    std::string alp; // empty: templates off
    std::string pr;
    int components;
    std::string expectedLine; // "@" is the signature path, "#" the template folder
  };
  const std::vector<Case> cases = {
    { "empty file", "", "", "", 5, "Error reading:@" },
    { "ragged row", "100, 2\n100\n", "", "", 5, "Error. Line 2 of @ holds 1 values; expected 2" },
    { "empty row", "100, 2\n\n100, 3\n", "", "", 5, "Error. Line 2 of @ holds no number" },
    { "header line", "a, b\n100, 3\n", "", "", 5, "Error. Line 1 of @ holds \"a\", which is not a finite number" },
    { "not a number", "100, 2\n100, nan\n", "", "", 5,
      "Error. Line 2 of @ holds \"nan\", which is not a finite number" },
    { "infinite", "100, 2\n-inf, 3\n", "", "", 5, "Error. Line 2 of @ holds \"-inf\", which is not a finite number" },
    { "text in the template", "100, 2\n", "0.5, nan\n", "1\n", 5,
      "Error. Line 1 of #/template_Alp.csv holds \"nan\", which is not a finite number" },
    { "negative value", "100, -2\n", "", "", 5, "Error. Negative value in @" },
    { "no components", "100, 2\n", "", "", 0, "Error. The number of clusters must be at least 1, not 0" },
    { "template of wrong width", "100, 2\n", "0.5, 0.25, 0.25\n", "1\n", 5,
      "Error. Line 1 of #/template_Alp.csv holds 3 values; expected 2" },
    { "template counts differ", "100, 2\n", "0.5, 0.5\n0.5, 0.5\n", "1\n", 5,
      "Error. #/template_Alp.csv holds 2 components but #/template_Pr.csv holds 1" },
    { "weights with two columns", "100, 2\n", "0.5, 0.5\n", "1, 2\n", 5,
      "Error. Line 1 of #/template_Pr.csv holds 2 values; expected 1" },
    { "missing weights", "100, 2\n", "0.5, 0.5\n", "", 5, "Error reading:#/template_Pr.csv" },
    { "negative template", "100, 2\n", "0.5, -0.5\n", "1\n", 5, "Error. Negative value in #/template_Alp.csv" },
  };
  // Each case uses a new model, so no fitted state carries over from the case before.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeScratchDir("bad");
    WriteTextFile(dir + "/sig.csv", c.signatures);
    const bool useTemplates = !c.alp.empty();
    if (useTemplates)
    {
      WriteTextFile(dir + "/template_Alp.csv", c.alp);
      WriteTextFile(dir + "/template_Pr.csv", c.pr);
    }
    std::string expected = c.expectedLine;
    // The search restarts at the front after each replacement, so the inserted path must not
    // contain the marker itself or the loop would not end. The same goes for the loop after it.
    for (size_t at; (at = expected.find('@')) != std::string::npos;)
      expected.replace(at, 1, dir + "/sig.csv");
    for (size_t at; (at = expected.find('#')) != std::string::npos;)
      expected.replace(at, 1, dir);
    MNM model;
    std::vector<std::string> log;
    EXPECT_EQ(Cluster(model, dir + "/sig.csv", dir, dir + "/labels.csv", c.components, useTemplates, "", &log), 1);
    EXPECT_TRUE(std::find(log.begin(), log.end(), expected) != log.end()) << expected;
    // A refused input must not leave a label file that a later step could take for a result.
    EXPECT_FALSE(FileExists(dir + "/labels.csv"));
  }
}

// The subfolder "no" is never created, so opening a file inside it fails. The first run fails at
// the label file and must not report that it finished; the second has a writable label path and
// fails at saving the templates.
TEST_F(SpindrelClusteringRun, LabelAndTemplateFilesThatCannotBeCreatedAreFailures)
{
  MNM model;
  std::vector<std::string> log;
  EXPECT_EQ(Cluster(model, folder + "/sig.csv", templates, folder + "/no/labels.csv", 2, true, "", &log), 1);
  EXPECT_TRUE(AnyLineContains(log, "Error. Cannot create: " + folder + "/no/labels.csv"));
  EXPECT_FALSE(AnyLineContains(log, "Finished adaptive clustering"));

  // Cluster replaces the contents of log, so the check below sees only this second run.
  EXPECT_EQ(Cluster(model, folder + "/sig.csv", templates, folder + "/labels.csv", 2, true, folder + "/no", &log), 1);
  EXPECT_TRUE(AnyLineContains(log, "Error. Cannot create: " + folder + "/no/template_Alp.csv"));
}
} // namespace
