// The log channel: time suffix, progress lines, CSV helpers and the routing of
// lines between the caller's callback and standard output.

#include "MNM.h"
#include "SpindrelTestFixtures.h"
#include "spindrel.h"
#include "spindrelApi.h"
#include "spindrelUtils.h"

#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <regex>

using namespace spindrel_testing;
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::WriteTextFile;

namespace
{
// The first group is greedy and takes the message itself, the second the seconds and the third the
// milliseconds. The anchors make a line with anything before or after that shape fail.
const std::regex TimedLine(R"(^(.*) Time: (\S+) Sec \((\S+)ms\)$)");

TEST(SpindrelLog, TimeSuffixShowsSecondsAndMillisecondsInSixDigits)
{
  // The suffix holds the seconds and the same value times 1000, so 0.25 gives 250ms. Both numbers
  // have six significant digits, which is why 1234567 turns into 1.23457e+06.
  EXPECT_EQ(Utils::formatTimedLine("Loading: a.nii", 0.25), "Loading: a.nii Time: 0.25 Sec (250ms)");
  EXPECT_EQ(Utils::formatTimedLine("x", 1.5e-5), "x Time: 1.5e-05 Sec (0.015ms)");
  EXPECT_EQ(Utils::formatTimedLine("x", 1234567.0), "x Time: 1.23457e+06 Sec (1.23457e+09ms)");
}

TEST(SpindrelLog, LineWithoutListenerGoesToStandardOutputWithSuffix)
{
  // The listener is global state, so it has to be null here, or the line would go to a callback
  // and the capture would stay empty.
  Utils::g_listner = nullptr;
  const std::vector<std::string> lines = CaptureStdoutLines([] { Utils::logText("first line"); });
  ASSERT_EQ(lines.size(), 1u);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, TimedLine)) << lines[0];
  EXPECT_EQ(match[1].str(), "first line");
  const double seconds = std::stod(match[2].str());
  const double milliseconds = std::stod(match[3].str());
  EXPECT_GE(seconds, 0.0);
  // Both figures are rounded to six significant digits, a relative error of up to 5e-6 for each,
  // so together they may differ by 1e-5 of the value. Below 1 ms the bound stays at an absolute
  // 1e-5.
  EXPECT_NEAR(milliseconds, seconds * 1000.0, 1e-5 * std::max(1.0, milliseconds));
}

TEST(SpindrelLog, ListenerGetsTheBareTextAndTheClockStays)
{
  CallbackRecorder::Lines().clear();
  Utils::g_listner = &CallbackRecorder::Record;
  // An arbitrary marker value: if a line sent to the listener restarted the clock, the check at
  // the end would find another number.
  Utils::g_lastClock = 12345;
  const std::vector<std::string> lines = CaptureStdoutLines(
    []
    {
      Utils::logText("to the listener");
      Utils::progressUpdate(1, 4, "Reading Images");
    });
  // The recorder is detached before the checks, so that a later test does not inherit it through
  // the global pointer.
  Utils::g_listner = nullptr;
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(CallbackRecorder::Lines(), (std::vector<std::string>{ "to the listener", "Reading Images:Progress= 25%" }));
  EXPECT_EQ(Utils::g_lastClock, 12345);
}

TEST(SpindrelLog, ProgressLinesAreThrottledToAboutOneHundredPerLoop)
{
  struct Case
  {
    size_t total;
    std::vector<std::string> expected; // the lines of steps 0 .. total - 1
  };
  // Builds the expected lines for a loop that shows one step out of "every". The interval is total
  // / 100 rounded down, but at least 1: 250 gives 2 and thus 125 lines, 1000 gives 10 and thus 100
  // lines.
  auto percents = [](size_t total, size_t every)
  {
    std::vector<std::string> lines;
    for (size_t step = 0; step < total; step += every)
    {
      std::ostringstream text;
      text << "Connectivity:Progress= " << static_cast<double>(step) * 100.0 / static_cast<double>(total) << "%";
      lines.push_back(text.str());
    }
    return lines;
  };
  const std::vector<Case> cases = {
    { 3, { "Connectivity:Progress= 0%", "Connectivity:Progress= 33.3333%", "Connectivity:Progress= 66.6667%" } },
    { 5,
      { "Connectivity:Progress= 0%", "Connectivity:Progress= 20%", "Connectivity:Progress= 40%",
        "Connectivity:Progress= 60%", "Connectivity:Progress= 80%" } },
    { 99, percents(99, 1) },
    { 100, percents(100, 1) },
    { 250, percents(250, 2) },
    { 1000, percents(1000, 10) },
  };
  for (const Case& c : cases)
  {
    std::vector<std::string> shown;
    for (size_t step = 0; step < c.total; ++step)
    {
      const std::string text = Utils::progressText(step, c.total, "Connectivity");
      // An empty text means that the step is not to be shown, so a throttled step adds nothing to
      // the list.
      if (!text.empty())
      {
        shown.push_back(text);
      }
    }
    EXPECT_EQ(shown, c.expected) << "total " << c.total;
  }
  // With a total of 0 no percentage can be formed. The result is then -1% for step 0 as well as
  // for step 7.
  EXPECT_EQ(Utils::progressText(0, 0, "Extract clusters"), "Extract clusters:Progress= -1%");
  EXPECT_EQ(Utils::progressText(7, 0, "Extract clusters"), "Extract clusters:Progress= -1%");
  // Every second step of 250: step 4 is shown (1.6%), step 5 is not.
  EXPECT_EQ(Utils::progressText(4, 250, "Reading Images"), "Reading Images:Progress= 1.6%");
  EXPECT_EQ(Utils::progressText(5, 250, "Reading Images"), "");
}

TEST(SpindrelLog, CsvRowsFollowLinesAndStopAtTheFirstPieceThatIsNoNumber)
{
  const std::string folder = MakeScratchDir("csv");
  // An empty line stays as an empty row, so row numbers keep matching line numbers. In "4 x 5"
  // reading ends at the x and the 5 is lost, while blanks and tabs separate values as commas do
  // and a trailing comma adds no value.
  WriteTextFile(folder + "/values.csv", "1, 2.5,3\n\n4 x 5\n  -7e-3\t8,\n");
  EXPECT_EQ(Utils::readCsv<double>(folder + "/values.csv"),
            (std::vector<std::vector<double>>{ { 1, 2.5, 3 }, {}, { 4 }, { -7e-3, 8 } }));
  // The last line has no newline and must still give a row.
  WriteTextFile(folder + "/groups.csv", "4,x,5\n1,2\n3");
  EXPECT_EQ(Utils::readCsv<int>(folder + "/groups.csv"), (std::vector<std::vector<int>>{ { 4 }, { 1, 2 }, { 3 } }));
  EXPECT_TRUE(Utils::readCsv<double>(folder + "/missing.csv").empty());
}

TEST(SpindrelLog, CsvWriterUsesSixDigitsAndCommaBlankSeparators)
{
  const std::string folder = MakeScratchDir("csv");
  // Asserted, because the next check reads the file this call creates. The empty row must come out
  // as an empty line.
  ASSERT_TRUE(Utils::writeCsv({ { 0.5, 1e-12, 1234567.0, 100.0 }, {}, { -2.0 / 3.0 } }, folder + "/out.csv"));
  EXPECT_EQ(ReadTextFile(folder + "/out.csv"), "0.5, 1e-12, 1.23457e+06, 100\n\n-0.666667\n");
  EXPECT_FALSE(Utils::writeCsv({ { 1.0 } }, folder + "/no/such/folder/out.csv"));

  // The first row fixes the width at 3. The row { 4 } is filled up with zeros and the 8 of the
  // last row is dropped.
  const cv::Mat matrix = Utils::toMat({ { 1, 2, 3 }, { 4 }, { 5, 6, 7, 8 } });
  ASSERT_EQ(matrix.rows, 3);
  ASSERT_EQ(matrix.cols, 3);
  EXPECT_EQ(Utils::toVector(matrix), (std::vector<std::vector<double>>{ { 1, 2, 3 }, { 4, 0, 0 }, { 5, 6, 7 } }));
}

TEST(SpindrelLog, ThresholdFloorsOnlyValuesNotAboveZero)
{
  // NaN compares false with everything, so it is not floored, and 1e-300 stays because the test is
  // against zero and not against the floor of 0.125.
  cv::Mat values = (cv::Mat_<double>(1, 5) << -1.0, 0.0, 2.0, std::nan(""), 1e-300);
  Utils::threshTruncVal(values, 0.125);
  EXPECT_EQ(values.at<double>(0), 0.125);
  EXPECT_EQ(values.at<double>(1), 0.125);
  EXPECT_EQ(values.at<double>(2), 2.0);
  EXPECT_TRUE(std::isnan(values.at<double>(3)));
  EXPECT_EQ(values.at<double>(4), 1e-300);
}

// The callback receives the clustering lines; signature generation and
// extraction keep writing to standard output.
TEST(SpindrelLog, CallbackTakesClusteringLinesOnlyUntilItIsCleared)
{
  const std::string folder = MakeScratchDir("route");
  WriteTextFile(folder + "/sig.csv", "100, 0\n0, 100\n10, 10\n");
  WriteMetaImage(folder + "/tdi.mha", { 4, 4, 4 }, { 1, 1, 1 }, { 0, 0, 0 }, [](int x, int, int) { return float(x); });
  WriteTextFile(folder + "/list.txt", folder + "/tdi.mha\n");
  WriteBinaryFile(folder + "/fibres.Bfloat", FibreFileBytes({ Fibre({ { -1, -1, 1 } }) }));

  CallbackRecorder::Lines().clear();
  registerCallback(&CallbackRecorder::Record);
  std::vector<std::string> out = CaptureStdoutLines(
    [&] {
      EXPECT_TRUE(genAdaptiveCluster((folder + "/sig.csv").c_str(), folder.c_str(), (folder + "/labels.csv").c_str()));
    });
  // The message part is evaluated on failure alone, when there is at least one line, so front() is
  // not called on an empty vector.
  EXPECT_TRUE(out.empty()) << out.front();
  // This is a reference to the recorder's shared list, so the checks on it have to come before the
  // next clear().
  const std::vector<std::string>& received = CallbackRecorder::Lines();
  ASSERT_GE(received.size(), 6u);
  EXPECT_EQ(received.front(), "Reading:" + folder + "/sig.csv");
  EXPECT_EQ(received[1], "Pruning fibers with a few possible connections");
  EXPECT_EQ(received[2], "1 fibers were removed out of 3");
  EXPECT_EQ(received.back(), "Finished adaptive clustering");
  for (const std::string& line : received)
  {
    EXPECT_EQ(line.find(" Time: "), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  }

  CallbackRecorder::Lines().clear();
  out = CaptureStdoutLines(
    [&]
    {
      // The callback is still registered during this call, yet the recorder must stay empty and
      // the lines must reach standard output with the time suffix.
      EXPECT_TRUE(genConnectivitySig((folder + "/list.txt").c_str(), (folder + "/sig2.csv").c_str(),
                                     (folder + "/fibres.Bfloat").c_str()));
    });
  EXPECT_TRUE(CallbackRecorder::Lines().empty());
  ASSERT_FALSE(out.empty());
  std::smatch match;
  ASSERT_TRUE(std::regex_match(out.front(), match, TimedLine)) << out.front();
  EXPECT_EQ(match[1].str(), "Image Loading : " + folder + "/list.txt");
  EXPECT_TRUE(std::regex_match(out.back(), match, TimedLine));
  EXPECT_EQ(match[1].str(), "Finished Connectivity Signature generation!");

  // Clearing the callback sends the same clustering lines back to standard output, now with the
  // suffix.
  registerCallback(nullptr);
  out = CaptureStdoutLines(
    [&] {
      EXPECT_TRUE(genAdaptiveCluster((folder + "/sig.csv").c_str(), folder.c_str(), (folder + "/labels.csv").c_str()));
    });
  EXPECT_TRUE(CallbackRecorder::Lines().empty());
  ASSERT_FALSE(out.empty());
  ASSERT_TRUE(std::regex_match(out.front(), match, TimedLine)) << out.front();
  EXPECT_EQ(match[1].str(), "Reading:" + folder + "/sig.csv");
  EXPECT_TRUE(AnyLineContains(out, "Finished adaptive clustering Time: "));
}

TEST(SpindrelLog, LastRegisteredCallbackWins)
{
  // A lambda converts to a plain function pointer only if it captures nothing, so the list has to
  // be static. It outlives the test body and is therefore cleared before use.
  static std::vector<std::string> first;
  first.clear();
  CallbackRecorder::Lines().clear();
  registerCallback([](const char* text) { first.emplace_back(text); });
  registerCallback(&CallbackRecorder::Record);
  // The missing input makes the call fail early, which leaves exactly two lines to compare.
  EXPECT_FALSE(genAdaptiveCluster("/no/such/signatures.csv", "", "/no/such/labels.csv"));
  registerCallback(nullptr);
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(CallbackRecorder::Lines(),
            (std::vector<std::string>{ "Reading:/no/such/signatures.csv", "Error reading:/no/such/signatures.csv" }));
}
} // namespace
