// The shipped filter preset (Gabor wavelets, Laws, edge enhancement and power
// spectrum on lattice windows) on the images users have: a 3-D brain of
// anisotropic voxels with its brain mask, run again and again on all cores,
// and 2-D slices whose pixels make windows too small for a family.
#include "BrainPhantom.h"
#include "FeatureExtraction.h"
#include "FeatureTestImages.h"
#include "GaborWavelets.h"
#include "LawsMeasures.h"
#include "ParamFileReader.h"
#include "SanitizerBuild.h"
#include "ScratchHome.h"
#include "Text.h"

#include <gtest/gtest.h>

#include "itkExtractImageFilter.h"

#include <cmath>
#include <map>
#include <sstream>

using feature_test::Image2D;
using feature_test::Image3D;
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::SourceDir;

namespace
{
using Table = FeatureExtraction<Image3D>::ParameterTable;

const std::string FilterPreset = "/data/features/4_params_filters_lattice.csv";

std::map<FeatureFamily, bool> AllEnabled(const Table& table)
{
  std::map<FeatureFamily, bool> enabled;
  for (const auto& entry : table)
  {
    FeatureFamily family = FeatureFamily::FeatureMax;
    if (FeatureFamilyNamed(entry.first, family))
    {
      enabled[family] = true;
    }
  }
  return enabled;
}

Image3D::SpacingType Spacing(double x, double y, double z)
{
  Image3D::SpacingType spacing;
  spacing[0] = x;
  spacing[1] = y;
  spacing[2] = z;
  return spacing;
}

// A T1 of 1.2 x 1.2 x 4 mm voxels, 150 x 180 x 34 (180 x 216 x 136 mm), and
// its brain mask: thick axial slices as clinical T1 series have them. The
// sanitizer build, several times slower, takes a smaller head on the same
// voxels, 76 x 90 x 18.
std::pair<Image3D::Pointer, Image3D::Pointer> ClinicalBrain()
{
  if (tevra_testing::SanitizerBuild)
  {
    return feature_test::MakeBrainPhantom({ { 76, 90, 18 } }, Spacing(1.2, 1.2, 4.0));
  }
  return feature_test::MakeBrainPhantom({ { 150, 180, 34 } }, Spacing(1.2, 1.2, 4.0));
}

// Fresh runs after the first: enough to meet the race of the window cuts
// (most of them did), fewer in the sanitizer build.
constexpr int RunsAfterTheFirst = tevra_testing::SanitizerBuild ? 3 : 7;

struct RunOutput
{
  std::string csv;
  std::vector<std::string> warnings;
  std::string error;
};

template <class TImage>
RunOutput RunTable(const Table& table, const typename TImage::Pointer& image, const typename TImage::Pointer& mask,
                   const std::string& folder, const std::string& name)
{
  RunOutput result;
  FeatureExtraction<TImage> run;
  run.SetSubjectID("S1");
  run.SetInputImages({ image }, { "T1" });
  run.m_mask = mask;
  run.m_verticallyConcatenated = true;
  run.SetLogFile(folder + "/run.log");
  run.SetRequestedFeatures(table, AllEnabled(table));
  run.SetSelectedRois("1", "Brain");
  run.SetOutputFilename(folder + "/" + name);
  // The progress lines are no part of the test.
  testing::internal::CaptureStdout();
  try
  {
    run.Update();
  }
  catch (const std::exception& error)
  {
    result.error = error.what();
  }
  testing::internal::GetCapturedStdout();
  result.csv = ReadTextFile(folder + "/" + name);
  result.warnings = run.GetWarnings();
  return result;
}

void SetValue(Table& table, const std::string& family, const std::string& parameter, const std::string& value)
{
  for (auto& row : table.at(family))
  {
    if (row.at("ParamName") == parameter)
    {
      row["Value"] = value;
      return;
    }
  }
  table[family].push_back({ { "ParamName", parameter }, { "Value", value } });
}

// The value of a lattice statistic row: "S1,T1,Brain,Lattice,<name parts>,<statistic>,<value>,".
double LatticeStatistic(const std::string& csv, const std::string& nameAndStatistic)
{
  const std::string key = "S1,T1,Brain,Lattice," + nameAndStatistic + ",";
  const auto at = csv.find(key);
  if (at == std::string::npos)
  {
    ADD_FAILURE() << "no row " << key;
    return 0;
  }
  return std::stod(csv.substr(at + key.size()));
}

std::size_t RowsOfFamily(const std::string& csv, const std::string& family)
{
  std::size_t rows = 0;
  for (std::size_t at = csv.find(",Lattice," + family + ","); at != std::string::npos;
       at = csv.find(",Lattice," + family + ",", at + 1))
  {
    ++rows;
  }
  return rows;
}
} // namespace

// The preset on a 3-D brain computes the four families on the plane of each
// lattice window through its centre (axial: the preset's Axis z), every run
// the same on all cores. The Laws L5L5 response of every window is computed
// here from the volume's voxels by hand: its largest and smallest window
// means are the file's.
TEST(FilterPresetOnVolumes, ThreeDimensionalBrainGivesTheSameFilterFeaturesOnEveryRun)
{
  const Table table = ParamFileReader(SourceDir() + FilterPreset).table();
  ASSERT_FALSE(table.empty());
  const auto [t1, mask] = ClinicalBrain();
  const std::string folder = MakeScratchDir("filters3d");
  const RunOutput first = RunTable<Image3D>(table, t1, mask, folder, "run0.csv");
  ASSERT_EQ(first.error, "");
  EXPECT_TRUE(first.warnings.empty()) << first.warnings.front();
  // Gabor: 4 scales x 8 orientations x 5 measures x 8 statistics.
  EXPECT_EQ(RowsOfFamily(first.csv, "GaborWavelets"), 1280u);
  EXPECT_EQ(RowsOfFamily(first.csv, "Laws"), 25u * 5 * 8);
  EXPECT_EQ(RowsOfFamily(first.csv, "EdgeEnhancement"), 80u);
  EXPECT_EQ(RowsOfFamily(first.csv, "PowerSpectrum"), 8u);

  // Lattice points as the region construction lays them: in-plane a step of
  // round(5 / 1.2) = 4 voxels from 2 ceil(4 / 2) = 4 (window radius
  // round(10 / 1.2 / 2) = 4), through the slices a step of 1 from 1 (radius
  // 1); each point on the brain, its window 9 x 9 pixels of its slice.
  const auto size = t1->GetLargestPossibleRegion().GetSize();
  const int l5[5] = { 1, 4, 6, 4, 1 };
  double largest = -1e300, smallest = 1e300;
  for (long z = 1; z < static_cast<long>(size[2]) - 2; ++z)
    for (long y = 4; y < static_cast<long>(size[1]) - 5; y += 4)
      for (long x = 4; x < static_cast<long>(size[0]) - 5; x += 4)
      {
        if (mask->GetPixel({ { x, y, z } }) != 1)
        {
          continue;
        }
        double sum = 0;
        for (long v = 0; v < 5; ++v)
          for (long u = 0; u < 5; ++u)
          {
            double response = 0;
            for (int r = 0; r < 5; ++r)
              for (int c = 0; c < 5; ++c)
              {
                response += l5[r] * l5[c] * t1->GetPixel({ { x - 4 + u + c, y - 4 + v + r, z } });
              }
            sum += static_cast<float>(response);
          }
        largest = std::max(largest, sum / 25);
        smallest = std::min(smallest, sum / 25);
      }
  EXPECT_NEAR(LatticeStatistic(first.csv, "Laws,Mean,1,Max"), largest, 1e-8 * largest);
  EXPECT_NEAR(LatticeStatistic(first.csv, "Laws,Mean,1,Min"), smallest, 1e-8 * smallest);

  // Fresh run objects on all cores, as fresh clicks in the panel: each run
  // must finish and write the same file, byte for byte. (Before the windows
  // were cut without a filter, most runs of this loop ended in ITK's
  // "Requested region is (at least partially) outside the largest possible
  // region".)
  for (int r = 1; r <= RunsAfterTheFirst; ++r)
  {
    const RunOutput again = RunTable<Image3D>(table, t1, mask, folder, "run" + std::to_string(r) + ".csv");
    EXPECT_EQ(again.error, "") << "run " << r;
    EXPECT_TRUE(again.csv == first.csv) << "run " << r << " wrote another file";
  }
}

// A 2-D slice of 2 x 3 mm pixels: the lattice window of the preset (10 mm) is
// 7 x 5 pixels there, too small for Gabor wavelets of radius 5 (7 x 7), and
// windows of 4 mm (3 x 3 pixels) are too small for Laws' 5 x 5 kernels. Each
// skipped family is said once, before any work, with the window size, the
// size it needs and what to change; the window the message offers computes.
// So is a window that leaves a family too few values for its statistics:
// Laws on 7 x 5 pixels leaves 3 response values, whose kurtosis is -7/3 in
// every window; the power spectrum on 3 x 3 pixels has 1 ring to fit.
TEST(FilterPresetOnVolumes, FamiliesSkippedForSmallWindowsSaySoOnceWithTheSizeTheyNeed)
{
  const auto [volume, brain] = feature_test::MakeBrainPhantom({ { 90, 72, 1 } }, Spacing(2.0, 3.0, 3.0));
  const Image2D::Pointer slice = feature_test::MakeImageFrom<Image2D>({ 90, 72 },
                                                                      [&, &v = volume](const Image2D::IndexType& i) {
                                                                        return v->GetPixel({ { i[0], i[1], 0 } });
                                                                      },
                                                                      { 2.0, 3.0 });
  const Image2D::Pointer mask = feature_test::MakeImageFrom<Image2D>({ 90, 72 },
                                                                     [&, &b = brain](const Image2D::IndexType& i) {
                                                                       return b->GetPixel({ { i[0], i[1], 0 } });
                                                                     },
                                                                     { 2.0, 3.0 });
  struct Case
  {
    std::string window;
    std::vector<std::string> warnings;
    std::vector<std::string> written;
    std::vector<std::string> skipped;
  };
  const std::vector<Case> cases = {
    { "10",
      { "GaborWavelets is skipped for radius 5: the lattice windows are 7 x 5 pixels, and it needs at least 7 x 7 "
        "pixels (the radius plus 2 a side). Make the Lattice Window at least 15 mm, or the GaborWavelets Radius at "
        "most 3.",
        "Laws computes on windows of 7 x 5 pixels, which leave 3 response values per kernel, and its kurtosis needs "
        "at least 4 (the kurtosis of 3 values is the constant -7/3 whatever they are), so every window's Laws "
        "statistics but the mean say little. Windows of at least 7 x 7 pixels leave enough: make the Lattice Window "
        "at least 15 mm." },
      { "Laws", "EdgeEnhancement", "PowerSpectrum" },
      { "GaborWavelets" } },
    { "15", {}, { "GaborWavelets", "Laws", "EdgeEnhancement", "PowerSpectrum" }, {} },
    { "4",
      { "GaborWavelets is skipped for radius 5: the lattice windows are 3 x 3 pixels, and it needs at least 7 x 7 "
        "pixels (the radius plus 2 a side). Make the Lattice Window at least 15 mm, or the GaborWavelets Radius at "
        "most 1.",
        "Laws is skipped: the lattice windows are 3 x 3 pixels, and its 5 x 5 kernels need at least 5 x 5 pixels. "
        "Make the Lattice Window at least 9 mm.",
        "PowerSpectrum computes on windows of 3 x 3 pixels, whose shorter side gives 1 ring of frequencies to fit, "
        "and its slope Beta needs at least 2, so every window's Beta is not a number. Windows of at least 5 x 5 "
        "pixels (the lattice's sides are odd) give 2: make the Lattice Window at least 9 mm." },
      { "EdgeEnhancement", "PowerSpectrum" },
      { "GaborWavelets", "Laws" } },
    // 5 x 5 pixels: one Laws response value per kernel.
    { "9",
      { "GaborWavelets is skipped", "Laws computes on windows of 5 x 5 pixels, which leave 1 response value per kernel" },
      { "Laws" },
      { "GaborWavelets" } },
  };
  for (const Case& c : cases)
  {
    Table table = ParamFileReader(SourceDir() + FilterPreset).table();
    SetValue(table, "Lattice", "Window", c.window);
    const std::string folder = MakeScratchDir("filters2d");
    // Said before any work: the check of the table alone knows it.
    FeatureExtraction<Image2D> check;
    check.SetInputImages({ slice }, { "T1" });
    check.m_mask = mask;
    check.SetRequestedFeatures(table, AllEnabled(table));
    check.SetSelectedRois("1", "Brain");
    testing::internal::CaptureStderr();
    check.CheckParameterTable();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(check.GetWarnings().size(), c.warnings.size()) << "window " << c.window;
    for (std::size_t w = 0; w < c.warnings.size(); ++w)
    {
      EXPECT_EQ(check.GetWarnings()[w].rfind(c.warnings[w], 0), 0u) << check.GetWarnings()[w];
    }
    testing::internal::CaptureStderr();
    const RunOutput result = RunTable<Image2D>(table, slice, mask, folder, "slice.csv");
    const std::string console = testing::internal::GetCapturedStderr();
    ASSERT_EQ(result.error, "") << "window " << c.window;
    EXPECT_EQ(result.warnings, check.GetWarnings()) << "window " << c.window;
    for (const std::string& family : c.written)
    {
      EXPECT_GT(RowsOfFamily(result.csv, family), 0u) << family << " at " << c.window << " mm";
    }
    if (c.window == "10")
    {
      // What the warning says, from the written rows: for any 3 values the
      // fourth central moment over the squared second is 3/2; over the
      // squared variance of divisor 2 it is 3/2 * (2/3)^2 = 2/3, and the
      // kurtosis 2/3 - 3 = -7/3, in every window (where 4 or more values
      // spread it).
      for (const char* kernel : { "1", "7", "25" })
      {
        for (const char* statistic : { "Max", "Min" })
        {
          EXPECT_NEAR(LatticeStatistic(result.csv, std::string("Laws,Kurtosis,") + kernel + "," + statistic),
                      -7.0 / 3.0, 1e-3)
            << kernel << " " << statistic << " (the responses are summed in single precision)";
        }
      }
    }
    for (const std::string& family : c.skipped)
    {
      EXPECT_EQ(RowsOfFamily(result.csv, family), 0u) << family << " at " << c.window << " mm";
      // Once on the console too, however many windows skipped it.
      const std::string line = family + (family == "Laws" ? " skipped" : " radius 5 skipped");
      EXPECT_NE(console.find(line), std::string::npos) << console;
      EXPECT_EQ(console.find(line), console.rfind(line)) << console;
    }
  }
}

// Where the families can compute nothing, the check before the run says so
// and names what to change: no lattice at all, or a lattice that does not fit
// the image; and the planes of a 3-D run follow the Axis parameter.
TEST(FilterPresetOnVolumes, NothingToComputeIsSaidBeforeTheRunNamingWhatToChange)
{
  // 78 x 78 x 76 mm between the first and last voxels' centres.
  const auto [t1, mask] = feature_test::MakeBrainPhantom({ { 40, 40, 20 } }, Spacing(2.0, 2.0, 4.0));
  struct Case
  {
    std::string description;
    bool latticeTicked;
    std::string window;
    std::string warning;
    std::string axis = "z";
  };
  const std::vector<Case> cases = {
    { "lattice unticked", false, "10",
      "The families GaborWavelets, Laws, EdgeEnhancement, PowerSpectrum compute on lattice windows only, and this "
      "run lays no lattice, so none of their features are written. To compute them, tick 'Lattice Computation' and "
      "give the Lattice family a Window and a Step in mm (Customization -> Advanced ...)." },
    { "window past the image", true, "90",
      "The families GaborWavelets, Laws, EdgeEnhancement, PowerSpectrum compute on lattice windows only, and the "
      "lattice does not fit this image (LatticeWindow is greater than or equal to the image size in world "
      "coordinates along the axis '0', so lattice has been disabled), so none of their features are written. Make "
      "the Lattice Window and Step smaller than the image's shortest side (76 mm)." },
    { "a window that fits", true, "10", "" },
    // Planes normal to x: y and z, 7 x 3 pixels of the 10 mm window.
    { "planes normal to x", true, "10",
      "GaborWavelets is skipped for radius 5: the lattice windows are 7 x 3 pixels, and it needs at least 7 x 7", "x" },
    // Planes normal to y: x and z, 7 x 3 pixels too; the word in capitals.
    { "planes normal to Y", true, "10",
      "GaborWavelets is skipped for radius 5: the lattice windows are 7 x 3 pixels, and it needs at least 7 x 7", "Y" },
  };
  for (const Case& c : cases)
  {
    Table table = ParamFileReader(SourceDir() + FilterPreset).table();
    SetValue(table, "Lattice", "Window", c.window);
    SetValue(table, "Lattice", "Axis", c.axis);
    auto enabled = AllEnabled(table);
    enabled[FeatureFamily::Lattice] = c.latticeTicked;
    FeatureExtraction<Image3D> check;
    check.SetInputImages({ t1 }, { "T1" });
    check.m_mask = mask;
    check.SetRequestedFeatures(table, enabled);
    check.SetSelectedRois("1", "Brain");
    testing::internal::CaptureStderr();
    check.CheckParameterTable();
    testing::internal::GetCapturedStderr();
    if (c.warning.empty())
    {
      EXPECT_TRUE(check.GetWarnings().empty()) << c.description << ": " << check.GetWarnings().front();
      continue;
    }
    ASSERT_FALSE(check.GetWarnings().empty()) << c.description;
    EXPECT_NE(check.GetWarnings().front().find(c.warning), std::string::npos)
      << c.description << ": " << check.GetWarnings().front();
  }
}
