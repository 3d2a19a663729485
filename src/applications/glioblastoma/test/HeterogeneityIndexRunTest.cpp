// The heterogeneity index of the loaded subject: the input check, the grid
// check of the drawing against the perfusion series, the region lists taken
// from the drawing and the report text.
#include "HeterogeneityIndexRun.h"
#include "ApplicationRunRecorders.h"
#include "EGFRStatusPredictor.h"

#include <itkImageRegionIteratorWithIndex.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace
{
using glioblastoma_testing::RecordedHelp;
using glioblastoma_testing::RecordedMessages;
using namespace GlioblastomaRuns;

// 4 x 30 x 1 voxels, 20 time points: a drop after time point 10 that deepens
// with x, with seeded noise; the first two voxels of each column are constant.
PerfusionSeries::Pointer makeSeries()
{
  auto series = PerfusionSeries::New();
  series->SetRegions(PerfusionSeries::SizeType{ { 4, 30, 1, 20 } });
  const double spacing[4] = { 1.5, 1.5, 3.0, 1.0 };
  const double origin[4] = { -10.0, 5.0, 2.0, 0.0 };
  series->SetSpacing(spacing);
  series->SetOrigin(origin);
  series->Allocate();
  for (itk::ImageRegionIteratorWithIndex<PerfusionSeries> it(series, series->GetBufferedRegion()); !it.IsAtEnd(); ++it)
  {
    const long x = it.GetIndex()[0], y = it.GetIndex()[1], t = it.GetIndex()[3];
    std::mt19937 random(static_cast<unsigned int>((x * 1000 + y) * 100 + t));
    std::normal_distribution<float> noise(0, 4);
    const float drop = t >= 10 && t < 15 ? 30.0f + 5.0f * static_cast<float>(x) : 0.0f;
    it.Set(y < 2 ? 150.0f : 200.0f - drop + noise(random) + static_cast<float>((y * 7 + t * 3) % 5));
  }
  return series;
}

// A drawing on the series' grid: near (1) in column x = 0, far (2) in column
// x = 3, label 3 in column x = 1 (no part of the index).
MaskImage::Pointer makeMask(const PerfusionSeries& series)
{
  auto mask = MaskImage::New();
  mask->SetRegions(MaskImage::SizeType{ { 4, 30, 1 } });
  const double spacing[3] = { series.GetSpacing()[0], series.GetSpacing()[1], series.GetSpacing()[2] };
  const double origin[3] = { series.GetOrigin()[0], series.GetOrigin()[1], series.GetOrigin()[2] };
  mask->SetSpacing(spacing);
  mask->SetOrigin(origin);
  mask->Allocate();
  mask->FillBuffer(0.0f);
  for (itk::ImageRegionIteratorWithIndex<MaskImage> it(mask, mask->GetBufferedRegion()); !it.IsAtEnd(); ++it)
  {
    const long x = it.GetIndex()[0];
    it.Set(x == 0 ? 1.0f : x == 3 ? 2.0f : x == 1 ? 3.0f : 0.0f);
  }
  return mask;
}

TEST(HeterogeneityIndexInputs, EveryMissingItemIsListedOnce)
{
  EXPECT_EQ(MissingHeterogeneityInputs({}),
            "\nT1-Gd data.\nT2-FLAIR data.\nDSC-MRI data.\nNear ROI (Label-1) mask.\nFar ROI (Label-2) mask.");
  EXPECT_EQ(MissingHeterogeneityInputs({ true, true, true, 5, 0 }), "\nFar ROI (Label-2) mask.");
  EXPECT_EQ(MissingHeterogeneityInputs({ false, true, true, 5, 7 }), "\nT1-Gd data.");
  EXPECT_EQ(MissingHeterogeneityInputs({ true, true, true, 5, 7 }), "");

  RecordedMessages messages;
  RecordedHelp help;
  EXPECT_FALSE(CheckHeterogeneityInputs({ true, false, true, 0, 3 }, messages, help));
  EXPECT_EQ(messages.errors, std::vector<std::string>{
                               "Please provide the following items:\n\nT2-FLAIR data.\nNear ROI (Label-1) mask." });
  EXPECT_EQ(help.pages, std::vector<std::string>{ "Glioblastoma_PHI.html" });
  EXPECT_TRUE(CheckHeterogeneityInputs({ true, true, true, 1, 1 }, messages, help));
  EXPECT_EQ(messages.errors.size(), 1u);
}

TEST(HeterogeneityIndexReport, NumbersAndLayout)
{
  EXPECT_EQ(HeterogeneityReport({ 0.25, 1200, 600, 150, 300 }, 200, 400),
            "PHI = 0.25\n\n----------\n\n(Near:Far) Peak Height ratio = 2\n\nNear ROI voxels used = 150/200\nFar "
            "ROI voxels used =   300/400\n\n\n----------\n\nPHI Threshold = 0.1377\n[based on 142 Welvo brain tumor "
            "scans]");
  // No usable curve: five zeros, and the ratio 0 / 0 is written as Qt writes it.
  const std::string zeros = HeterogeneityReport({ 0, 0, 0, 0, 0 }, 3, 4);
  EXPECT_EQ(
    zeros.rfind("PHI = 0\n\n----------\n\n(Near:Far) Peak Height ratio = nan\n\nNear ROI voxels used = 0/3\n", 0), 0u);
  EXPECT_NE(HeterogeneityReport({ 0.1234567, 1, 3, 1234567, 2 }, 1, 1).find("PHI = 0.123457\n"), std::string::npos);
  EXPECT_NE(HeterogeneityReport({ 0.1234567, 1, 3, 1234567, 2 }, 1, 1).find("used = 1.23457e+06/1\n"),
            std::string::npos);
  EXPECT_THROW(HeterogeneityReport({ 1, 2 }, 1, 1), std::invalid_argument);
}

TEST(HeterogeneityIndexEstimate, RegionsComeFromLabelsOneAndTwoOfTheDrawing)
{
  const auto series = makeSeries();
  const auto mask = makeMask(*series);
  EGFRStatusPredictor::Indices nearIndices, farIndices;
  for (long y = 0; y < 30; ++y)
  {
    nearIndices.push_back({ { 0, y, 0 } });
    farIndices.push_back({ { 3, y, 0 } });
  }
  EGFRStatusPredictor predictor;
  const std::vector<double> expected =
    predictor.EstimatePhiFromRegions<PerfusionSeries>(series, nearIndices, farIndices);
  ASSERT_GT(expected[0], 0.0);
  ASSERT_EQ(expected[3], 28.0); // the two constant curves are dropped
  const std::string report = EstimateHeterogeneityIndex(mask, series);
  EXPECT_EQ(report, HeterogeneityReport(expected, 30, 30));
  EXPECT_NE(report.find("Near ROI voxels used = 28/30\n"), std::string::npos);
}

// Large regions take seconds, mostly in the two regions' principal component
// analyses: the progress goes forward through the curves read and each
// analysis' parts to 1, and the report is the one of a run without progress.
TEST(HeterogeneityIndexEstimate, ProgressGoesForwardThroughBothRegionsAnalysesToTheEnd)
{
  const auto series = makeSeries();
  const auto mask = makeMask(*series);
  std::vector<double> shares;
  const std::string report = EstimateHeterogeneityIndex(mask, series, [&](double share) { shares.push_back(share); });
  EXPECT_EQ(report, EstimateHeterogeneityIndex(mask, series));
  ASSERT_FALSE(shares.empty());
  EXPECT_GE(shares.front(), 0.0);
  EXPECT_EQ(shares.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end())) << ::testing::PrintToString(shares);
  // Curves read, then for each region: its table, its statistics, its scores.
  EXPECT_GE(std::set<double>(shares.begin(), shares.end()).size(), 6u) << ::testing::PrintToString(shares);
}

TEST(HeterogeneityIndexEstimate, DrawingOnAnotherGridIsRefused)
{
  const auto series = makeSeries();
  EXPECT_TRUE(SameSpatialGrid(*makeMask(*series), *series));

  struct Change
  {
    const char* what;
    std::function<void(MaskImage&)> apply;
  };
  const std::vector<Change> changes = {
    { "size",
      [](MaskImage& m) {
        m.SetRegions(MaskImage::SizeType{ { 4, 29, 1 } });
      } },
    { "spacing",
      [](MaskImage& m)
      {
        auto spacing = m.GetSpacing();
        spacing[2] = 2.0;
        m.SetSpacing(spacing);
      } },
    { "origin",
      [](MaskImage& m)
      {
        auto origin = m.GetOrigin();
        origin[0] += 1.5;
        m.SetOrigin(origin);
      } },
  };
  for (const Change& change : changes)
  {
    auto mask = makeMask(*series);
    change.apply(*mask);
    EXPECT_FALSE(SameSpatialGrid(*mask, *series)) << change.what;
    try
    {
      EstimateHeterogeneityIndex(mask, series);
      ADD_FAILURE() << change.what << " was accepted";
    }
    catch (const std::invalid_argument& error)
    {
      EXPECT_NE(std::string(error.what()).find("another grid than the perfusion series"), std::string::npos);
    }
  }
  // Rounding far below a voxel is the same grid.
  auto rounded = makeMask(*series);
  auto origin = rounded->GetOrigin();
  origin[1] += 1e-6;
  rounded->SetOrigin(origin);
  EXPECT_TRUE(SameSpatialGrid(*rounded, *series));

  EXPECT_THROW(EstimateHeterogeneityIndex(makeMask(*series), nullptr), std::invalid_argument);
  EXPECT_THROW(EstimateHeterogeneityIndex(nullptr, series), std::invalid_argument);
}
} // namespace
