// The pseudo-progression estimator's principal-component reductions and the stored reduction
// files of a model folder.
#include "PseudoProgressionEstimator.h"

#include "NumberText.h"
#include "PseudoProgressionSubjects.h"
#include "ScratchHome.h"
#include "SubjectFixtures.h"
#include "TevraGlobals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
using namespace glioblastoma_testing;
using tevra_testing::ReadTextFile;
using Estimator = PseudoProgressionEstimator;

// Argument positions in the block order of the stored files (T2 and FLAIR before T1 - T1Gd).
const std::size_t FileBlockOrder[23] = { 0,  1,  3,  4,  2,  5,  6,  7,  8,  9,  10, 11,
                                         12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22 };

// Each row keeps the length of its own line; nothing pads short rows or checks that the widths
// agree.
std::vector<std::vector<double>> Table(const std::string& path)
{
  std::vector<std::vector<double>> table;
  for (const auto& line : Lines(ReadTextFile(path)))
  {
    std::vector<double> row;
    for (const auto& field : Fields(line))
    {
      row.push_back(NumberText::CellToDouble(field));
    }
    table.push_back(row);
  }
  return table;
}

// Histogram of subject s in list a: counts 0-22 that look random and differ by list, subject and
// bin (regular patterns can leave the PCA engine without finite axes).
std::vector<double> Histogram(std::size_t a, std::size_t s)
{
  // The counts depend on nothing but `a`, `s` and the bin, so calling again with the same pair
  // gives the same histogram. `Curves` relies on this too and reuses the values as noise.
  std::vector<double> counts(255, 0.0);
  for (std::size_t i = 0; i < 255; ++i)
  {
    // Unsigned arithmetic wraps by definition, so the large products are well defined. The width
    // of `unsigned long` differs between platforms and the counts can differ with it, which is why
    // the tests derive their expectations from the lists and not from fixed numbers.
    unsigned long x = 2654435761ul * static_cast<unsigned long>(a * 1000003 + s * 7919 + i * 104729 + 17);
    x ^= x >> 13;
    x *= 0x5bd1e995ul;
    x ^= x >> 15;
    counts[i] = static_cast<double>(x % 23);
  }
  return counts;
}

// The index into the result is the argument position, not the block position of the stored files;
// `FileBlockOrder` translates between the two.
Estimator::ModalityHistograms Histograms(std::size_t subjects)
{
  Estimator::ModalityHistograms lists;
  for (std::size_t a = 0; a < 23; ++a)
  {
    for (std::size_t s = 0; s < subjects; ++s)
    {
      lists[a].push_back(Histogram(a, s));
    }
  }
  return lists;
}

TEST(PseudoProgressionReductions, StandInTableHoldsZerosOfTheAskedShape)
{
  struct Case
  {
    int columns, rows;
    vtkIdType expectedColumns, expectedRows;
  };
  // A vtkTable takes its row count from its columns, so 0 x 5 must report 0 rows. With columns
  // present the row count stands alone: 2 x -1 keeps two columns of no rows.
  for (const Case c :
       { Case{ 3, 4, 3, 4 }, Case{ 0, 5, 0, 0 }, Case{ -2, 5, 0, 0 }, Case{ 2, 0, 2, 0 }, Case{ 2, -1, 2, 0 } })
  {
    const auto table = Estimator::MakePCAMatrix(c.columns, c.rows);
    ASSERT_EQ(table->GetNumberOfColumns(), c.expectedColumns) << c.columns << " x " << c.rows;
    EXPECT_EQ(table->GetNumberOfRows(), c.expectedRows) << c.columns << " x " << c.rows;
    for (vtkIdType column = 0; column < table->GetNumberOfColumns(); ++column)
    {
      for (vtkIdType row = 0; row < table->GetNumberOfRows(); ++row)
      {
        EXPECT_EQ(table->GetValue(row, column).ToDouble(), 0.0);
      }
    }
  }
}

// The scores are computed a second time from the written mean and axis files and compared with the
// returned features. This ties the two orders together: a block stored in the wrong place gives
// scores that do not match its list.
TEST(PseudoProgressionReductions, HistogramReductionsKeepArgumentOrderInScoresAndFileOrderInFiles)
{
  const std::string folder = tevra_testing::MakeScratchDir("histograms");
  Estimator estimator;
  constexpr std::size_t Subjects = 5;
  const auto lists = Histograms(Subjects);
  const auto features = estimator.CombineAllThePerfusionFeaures(lists, folder);
  ASSERT_EQ(features.size(), Subjects);
  const auto axes = Table(folder + "/PCA_Others.csv");
  const auto means = Table(folder + "/Mean_Others.csv");
  // 23 blocks of 255 lines each; block b takes the rows from 255 * b to 255 * b + 254, one row per
  // bin and one column per component.
  ASSERT_EQ(axes.size(), 5865u);
  ASSERT_EQ(means.size(), 23u);
  for (std::size_t block = 0; block < 23; ++block)
  {
    // Blocks 2, 3 and 4 hold lists 3, 4 and 2; at the other positions block and list number agree.
    const std::size_t a = FileBlockOrder[block];
    ASSERT_EQ(means[block].size(), 255u);
    for (std::size_t i = 0; i < 255; ++i)
    {
      double sum = 0;
      for (std::size_t s = 0; s < Subjects; ++s)
      {
        sum += lists[a][s][i];
      }
      ASSERT_NEAR(means[block][i], sum / Subjects, 1e-6) << "block " << block << " entry " << i;
    }
    // Five subjects give four components with variance; the others are 0 in scores and axes.
    for (std::size_t s = 0; s < Subjects; ++s)
    {
      ASSERT_EQ(features[s].size(), 230u);
      for (std::size_t c = 0; c < 10; ++c)
      {
        double score = 0;
        for (std::size_t j = 0; j < 255; ++j)
        {
          // The row selects the bin and the column the component: for block 2, bin 7 the weight is
          // in row 517.
          score += (lists[a][s][j] - means[block][j]) * axes[255 * block + j][c];
        }
        // Features are indexed by list, files by block: list 3 has its scores in columns 30 to 39,
        // while its axes start at row 510 as block 2.
        EXPECT_NEAR(features[s][10 * a + c], score, 1e-3) << "list " << a << " subject " << s << " component " << c;
        // Once their mean is taken away, five subjects span at most four dimensions, so components
        // 4 to 9 must be exactly 0 and not rounding noise. Bin 7 stands as a sample for the whole
        // axis.
        if (c >= Subjects - 1)
        {
          EXPECT_EQ(features[s][10 * a + c], 0.0);
          EXPECT_EQ(axes[255 * block + 7][c], 0.0);
        }
      }
    }
    double firstComponentSpread = 0;
    for (std::size_t s = 0; s < Subjects; ++s)
    {
      firstComponentSpread += std::fabs(features[s][10 * a]);
    }
    // Scores and axes that were all zero would also pass the comparison above; this demands a real
    // spread for each list.
    EXPECT_GT(firstComponentSpread, 1.0) << "list " << a;
  }
}

TEST(PseudoProgressionReductions, AFailedHistogramReductionIsLoggedByNameAndStoredAsZeros)
{
  PrepareDailyLog();
  const std::string folder = tevra_testing::MakeScratchDir("failed");
  Estimator estimator;
  // Counts too large to average leave the T1 - T1Gd and T2 PCAs without a usable mean.
  auto lists = Histograms(4);
  // Both values are finite, but their sum overflows to infinity. Two subjects are needed for that,
  // since a single such count among small ones still gives a finite sum.
  lists[2][1][40] = lists[2][2][40] = std::numeric_limits<double>::max();
  lists[3][0][7] = lists[3][3][7] = std::numeric_limits<double>::max();
  const auto features = estimator.CombineAllThePerfusionFeaures(lists, folder);
  ASSERT_EQ(features.size(), 4u);
  const auto axes = Table(folder + "/PCA_Others.csv");
  const auto means = Table(folder + "/Mean_Others.csv");
  ASSERT_EQ(axes.size(), 5865u);
  ASSERT_EQ(means.size(), 23u);
  for (std::size_t block = 0; block < 23; ++block)
  {
    const std::size_t a = FileBlockOrder[block];
    // Lists 2 and 3 are the spoiled ones; in the files they are blocks 4 and 2.
    const bool failed = a == 2 || a == 3;
    double axisSum = 0;
    double meanSum = 0;
    for (std::size_t j = 0; j < 255; ++j)
    {
      meanSum += std::fabs(means[block][j]);
      for (std::size_t c = 0; c < 255; ++c)
      {
        // A NaN would make the sums below differ from 0 and let a broken block pass as a working
        // one, so each axis entry is checked first.
        ASSERT_TRUE(std::isfinite(axes[255 * block + j][c]));
        axisSum += std::fabs(axes[255 * block + j][c]);
      }
    }
    // Comparing with `failed` tests both directions: a spoiled block must be zero throughout, and
    // the others must not be. Absolute values keep opposite signs from cancelling to 0.
    EXPECT_EQ(axisSum == 0, failed) << "block " << block;
    EXPECT_EQ(meanSum == 0, failed) << "block " << block;
    double scoreSum = 0;
    for (const auto& subject : features)
    {
      for (std::size_t c = 0; c < 10; ++c)
      {
        scoreSum += std::fabs(subject[10 * a + c]);
      }
    }
    EXPECT_EQ(scoreSum == 0, failed) << "list " << a;
  }
  const std::string log = ReadTextFile(dailyLogFile);
  const auto t2 = log.find("Error in writing T2 reduced intensity histogram. Error code : ");
  const auto t1tc = log.find("Error in writing T1TC reduced intensity histogram. Error code : ");
  ASSERT_NE(t2, std::string::npos) << log;
  ASSERT_NE(t1tc, std::string::npos);
  // The messages come in file block order, T2 before T1TC, although T1TC is the earlier list.
  EXPECT_LT(t2, t1tc);
  // The space after "T1" keeps this search from matching the T1TC message.
  EXPECT_EQ(log.find("Error in writing T1 reduced"), std::string::npos);
}

TEST(PseudoProgressionReductions, HistogramListsThatCannotBeReducedAreRefusedBeforeAnyFile)
{
  struct Case
  {
    const char* name;
    std::function<void(Estimator::ModalityHistograms&)> spoil;
  };
  const Case cases[] = {
    { "no subjects", [](Estimator::ModalityHistograms& l) { l = Estimator::ModalityHistograms(); } },
    { "a list with fewer subjects", [](Estimator::ModalityHistograms& l) { l[7].pop_back(); } },
    { "a histogram of 254 counts", [](Estimator::ModalityHistograms& l) { l[3][1].pop_back(); } },
    { "a count that is not a number", [](Estimator::ModalityHistograms& l) { l[22][0][9] = std::nan(""); } },
  };
  for (const auto& c : cases)
  {
    const std::string folder = tevra_testing::MakeScratchDir("refused");
    // `spoil` changes the lists in place, so each case starts from a new valid set and differs
    // from it in one respect.
    auto lists = Histograms(3);
    c.spoil(lists);
    Estimator estimator;
    EXPECT_THROW(estimator.CombineAllThePerfusionFeaures(lists, folder), std::invalid_argument) << c.name;
    EXPECT_EQ(ReadTextFile(folder + "/PCA_Others.csv"), "") << c.name;
  }
}

// Curves of `voxels` voxels and `timePoints` time points for subject s.
std::pair<PerfusionPCA::IndexList, Estimator::Matrix> Curves(int s, unsigned int voxels, unsigned int timePoints)
{
  // `timePoints` may be at most 255, because the noise is read from a histogram of that length.
  // With `voxels` 0 the index list is empty and the matrix has no rows, which stands for a subject
  // without usable voxels.
  PerfusionPCA::IndexList indices;
  Estimator::Matrix curves(voxels, timePoints);
  for (unsigned int v = 0; v < voxels; ++v)
  {
    // The subject number is the second coordinate, so no two subjects share an index.
    indices.push_back({ { static_cast<long>(v), static_cast<long>(s), 0 } });
    for (unsigned int t = 0; t < timePoints; ++t)
    {
      const double peak = 10.0 + (v % 5) + s;
      // Noise keeps every component's variance well above rounding.
      const double noise = Histogram(static_cast<std::size_t>(s), v)[t] / 4.0;
      // `peak` is a double, so `t - peak` goes negative before the peak instead of wrapping. Voxel
      // 7 of subject 2 peaks at t = 14 with 100 + 51 plus noise of at most 5.5.
      curves(v, t) = 100 + (20.0 + 3 * v + 5 * s) * std::exp(-(t - peak) * (t - peak) / 12.0) + noise;
    }
  }
  return { indices, curves };
}

// Trains on 21 voxels from two subjects, with a third that has none, then projects the same voxels
// with the returned axes and mean. Equal scores show that these two outputs are enough to repeat
// the reduction.
TEST(PseudoProgressionReductions, PerfusionProjectionWithStoredAxesReproducesTheTrainingScores)
{
  Estimator::PerfusionSampleMap samples;
  samples[0] = Curves(0, 12, 50);
  samples[1] = Curves(1, 0, 50);
  samples[2] = Curves(2, 9, 50);
  Estimator estimator;
  Estimator::Matrix transformation;
  Estimator::Vector mean;
  const auto trained = estimator.CombineAndCalculatePerfusionPCA(samples, transformation, mean);
  ASSERT_EQ(transformation.Rows(), 45u);
  ASSERT_EQ(transformation.Cols(), 45u);
  ASSERT_EQ(mean.Size(), 45u);
  ASSERT_EQ(trained.size(), 3u);
  EXPECT_EQ(trained.at(1).second.Rows(), 0u);

  // Series cut to 45 time points give the same scores.
  Estimator::PerfusionSampleMap cut = samples;
  // The training series have 50 points but the axes have 45 rows, so the last five points must
  // have no influence on the scores.
  for (auto& entry : cut)
  {
    Estimator::Matrix shorter(entry.second.second.Rows(), 45);
    for (unsigned int r = 0; r < shorter.Rows(); ++r)
      for (unsigned int t = 0; t < 45; ++t)
        shorter(r, t) = entry.second.second(r, t);
    entry.second.second = shorter;
  }
  const auto projected = estimator.CombineAndCalculatePerfusionPCAForTestData(cut, transformation, mean);
  for (const auto& [key, entry] : trained)
  {
    const auto& scores = entry.second;
    // The voxel indices must come back unchanged and in order, since row r of the scores belongs
    // to index r.
    ASSERT_EQ(projected.at(key).first, entry.first);
    ASSERT_EQ(projected.at(key).second.Rows(), scores.Rows());
    ASSERT_TRUE(scores.Rows() == 0 || scores.Cols() == 10u);
    for (unsigned int r = 0; r < scores.Rows(); ++r)
    {
      for (unsigned int c = 0; c < 10; ++c)
      {
        EXPECT_NEAR(projected.at(key).second(r, c), scores(r, c), 1e-6);
        EXPECT_GE(scores(r, c), 0.0);
        // Scores centred on a mean would take both signs, so these bounds require scores rescaled
        // to 0 to 255; the small margin allows for rounding at the top.
        EXPECT_LE(scores(r, c), 255.0 + 1e-9);
      }
    }
  }
}

TEST(PseudoProgressionReductions, PerfusionCurvesTheReductionCannotUseAreRefused)
{
  Estimator estimator;
  Estimator::Matrix transformation;
  Estimator::Vector mean;
  Estimator::PerfusionSampleMap shortSeries{ { 0, Curves(0, 8, 30) } };
  Estimator::PerfusionSampleMap notANumber{ { 0, Curves(0, 8, 45) } };
  notANumber[0].second(3, 20) = std::nan("");
  // The second subject adds no voxels, so the map has two entries but only one curve to reduce.
  Estimator::PerfusionSampleMap oneVoxel{ { 0, Curves(0, 1, 45) }, { 1, Curves(1, 0, 45) } };
  for (const auto* samples : { &shortSeries, &notANumber, &oneVoxel })
  {
    EXPECT_THROW(estimator.CombineAndCalculatePerfusionPCA(*samples, transformation, mean), std::invalid_argument);
  }
  // The curves here have the full 45 points, so only the 44-wide model can cause the refusal.
  Estimator::Matrix small(44, 44);
  small.Fill(0.0);
  Estimator::Vector smallMean(44);
  smallMean.Fill(0.0);
  EXPECT_THROW(estimator.CombineAndCalculatePerfusionPCAForTestData({ { 0, Curves(0, 8, 45) } }, small, smallMean),
               std::invalid_argument);
}

// Writes the four reduction files; value of line l (from 1), column c (from 1) of a file is
// tag * 1e6 + l * 1000 + c, so every copied value tells where it came from.
void WriteReductionFiles(const std::string& folder, std::size_t othersLines = 5865, std::size_t meanLines = 23)
{
  const auto table = [](double tag, std::size_t lines, std::size_t columns, const char* end)
  {
    std::string text;
    for (std::size_t l = 1; l <= lines; ++l)
    {
      for (std::size_t c = 1; c <= columns; ++c)
      {
        text += std::to_string(static_cast<long>(tag * 1e6 + l * 1000 + c)) + (c < columns ? "," : end);
      }
      text += "\n";
    }
    return text;
  };
  tevra_testing::WriteTextFile(folder + "/PCA_PERF.csv", table(1, 45, 45, ""));
  // This file alone ends its line with a comma, so the reader must not count an extra value after
  // the 45th.
  tevra_testing::WriteTextFile(folder + "/Mean_PERF.csv", table(2, 1, 45, ","));
  tevra_testing::WriteTextFile(folder + "/PCA_Others.csv", table(3, othersLines, 255, ""));
  tevra_testing::WriteTextFile(folder + "/Mean_Others.csv", table(4, meanLines, 255, ""));
}

TEST(PseudoProgressionReductions, StoredReductionsAreReadIntoTheirPairsInFileBlockOrder)
{
  const std::string folder = tevra_testing::MakeScratchDir("stored");
  WriteReductionFiles(folder, 5866, 24); // a line past the blocks is not read
  Estimator estimator;
  Estimator::ReductionMatrices matrices;
  Estimator::ReductionMeans means;
  estimator.ReadAllTheModelParameters(folder, matrices, means);
  ASSERT_EQ(matrices[0].Rows(), 45u);
  ASSERT_EQ(matrices[0].Cols(), 45u);
  EXPECT_EQ(matrices[0](44, 2), 1e6 + 45 * 1000 + 3);
  ASSERT_EQ(means[0].Size(), 45u);
  EXPECT_EQ(means[0][44], 2e6 + 1000 + 45);
  for (std::size_t pair = 1; pair < 24; ++pair)
  {
    ASSERT_EQ(matrices[pair].Rows(), 255u);
    ASSERT_EQ(matrices[pair].Cols(), 255u);
    ASSERT_EQ(means[pair].Size(), 255u);
  }
  // Line 256 opens the T1Gd block, line 1021 the T1 - T1Gd block, line 5865 closes the last.
  EXPECT_EQ(matrices[2](0, 0), 3e6 + 256 * 1000 + 1);
  EXPECT_EQ(matrices[5](0, 4), 3e6 + 1021 * 1000 + 5);
  EXPECT_EQ(matrices[23](254, 254), 3e6 + 5865 * 1000 + 255);
  EXPECT_EQ(means[5][0], 4e6 + 5 * 1000 + 1);
  EXPECT_EQ(means[23][254], 4e6 + 23 * 1000 + 255);

  // Mean values spread over several lines read as one list.
  std::string spread;
  for (int k = 1; k <= 45; ++k)
    spread += std::to_string(k) + ",\n";
  tevra_testing::WriteTextFile(folder + "/Mean_PERF.csv", spread);
  // The same objects are filled a second time, so the last mean must change from 2001045 to 45.
  estimator.ReadAllTheModelParameters(folder, matrices, means);
  EXPECT_EQ(means[0][44], 45.0);
}

// "1,2,...,count,\n"
std::string ValueLine(int count)
{
  std::string text;
  for (int k = 1; k <= count; ++k)
  {
    text += std::to_string(k) + ",";
  }
  return text + "\n";
}

TEST(PseudoProgressionReductions, DamagedStoredReductionsAreRefusedBeforeAnythingIsCopied)
{
  struct Case
  {
    const char* file;
    std::function<void(const std::string&)> spoil;
  };
  // The inner lambda captures by value because it is called after `replace` has returned, when a
  // reference to `text` would dangle.
  const auto replace = [](const char* name, const std::string& text)
  { return [=](const std::string& folder) { tevra_testing::WriteTextFile(folder + "/" + name, text); }; };
  const auto remove = [](const char* name)
  { return [=](const std::string& folder) { std::remove((folder + "/" + name).c_str()); }; };
  // The line counts miss by exactly one (5864 of 5865, 22 of 23), and `ValueLine(44)` is one value
  // short of 45.
  const Case cases[] = {
    { "PCA_PERF.csv", remove("PCA_PERF.csv") },
    { "PCA_PERF.csv", replace("PCA_PERF.csv", "1,2,nan\n") },
    { "Mean_PERF.csv", replace("Mean_PERF.csv", ValueLine(44)) },
    { "PCA_Others.csv", [](const std::string& f) { WriteReductionFiles(f, 5864, 23); } },
    { "Mean_Others.csv", [](const std::string& f) { WriteReductionFiles(f, 5865, 22); } },
    { "Mean_Others.csv", remove("Mean_Others.csv") },
  };
  for (const auto& c : cases)
  {
    const std::string folder = tevra_testing::MakeScratchDir("damaged");
    // A complete valid set is written first, so the refusal can come only from the file that
    // `spoil` damages.
    WriteReductionFiles(folder);
    c.spoil(folder);
    Estimator estimator;
    Estimator::ReductionMatrices matrices;
    Estimator::ReductionMeans means;
    // The 2 x 2 size is a marker: if it survives the failed read, and pair 0 is still empty,
    // nothing was copied. This must hold even when the damage is in the means of the other
    // features and the perfusion files are valid.
    matrices[3].SetSize(2, 2);
    try
    {
      estimator.ReadAllTheModelParameters(folder, matrices, means);
      ADD_FAILURE() << c.file << " was accepted";
    }
    catch (const std::runtime_error& error)
    {
      // The message must name the damaged file. An exception not derived from
      // `std::runtime_error`, such as `std::invalid_argument`, would pass this handler and fail
      // the test.
      EXPECT_NE(std::string(error.what()).find(c.file), std::string::npos) << error.what();
    }
    EXPECT_EQ(matrices[0].Rows(), 0u) << c.file;
    EXPECT_EQ(matrices[3].Rows(), 2u) << c.file;
  }
}
} // namespace
