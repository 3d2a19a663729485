/*
 * Runs FeatureExtraction from configuration to written table and checks the files it leaves. The
 * tests build small volumes and masks in memory, describe the families in a parameter table, call
 * Update and read the CSV back. Expected values come from golden files, from independent
 * calculations over the voxels, or from a second run that must give the same text. Other tests
 * cover refused parameters, resampling, damaged or unwritable output and an external tool replaced
 * by a shell script. Subject, images, mask, features, regions and output name are set before
 * Update, which appends to a table that already exists.
 */
#include "BrainCrop.h"
#include "FeatureExtraction.h"
#include "FeatureParameterError.h"
#include "FeatureResampling.h"
#include "FeatureTestImages.h"
#include "FileSizeLimit.h"
#include "FileSystem.h"
#include "ItkThreads.h"
#include "Processes.h"
#include "ScratchHome.h"
#include "Text.h"

#include <gtest/gtest.h>

#include "itkImageRegionConstIteratorWithIndex.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/stat.h>

using feature_test::Image2D;
using feature_test::Image3D;
using feature_test::MakeImage;
using feature_test::MakeImageFrom;
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::SourceDir;
using tevra_testing::WriteTextFile;

namespace
{
using Table = FeatureExtraction<Image3D>::ParameterTable;
using Row = FeatureExtraction<Image3D>::ParameterRow;

// A parameter table from "Family: Param=Value; Param=Value" lines.
Table MakeTable(const std::map<std::string, std::vector<std::pair<std::string, std::string>>>& families)
{
  // A family without parameters still gets one row. Its key enters the table only through
  // push_back, so without that row the family would be missing from the table and AllEnabled would
  // not switch it on.
  Table table;
  for (const auto& [family, rows] : families)
  {
    for (const auto& [name, value] : rows)
    {
      table[family].push_back(Row{ { "ParamName", name }, { "Value", value } });
    }
    if (rows.empty())
    {
      table[family].push_back(Row{ { "ParamName", "Weight" }, { "Value", "1" } });
    }
  }
  return table;
}

std::map<FeatureFamily, bool> AllEnabled(const Table& table)
{
  // Table keys that FeatureFamilyNamed does not recognise are left out, so a table may carry
  // entries that are not families to switch on.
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

std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // A newline at the end of the text adds no empty last line, so the line count of a table equals
  // its header plus its rows.
  for (std::string line; std::getline(stream, line);)
  {
    lines.push_back(line);
  }
  return lines;
}

// Feature -> value text of the vertical rows of one family label.
std::map<std::string, std::string> RowsOf(const std::string& csv, const std::string& familyLabel)
{
  std::map<std::string, std::string> values;
  for (const std::string& line : Lines(csv))
  {
    // The columns follow the vertical header: family is field 3, feature 4 and value 5. Region and
    // modality are not looked at, so when several regions share a family label the last row in the
    // file wins.
    const auto fields = orvel::stringSplit(line, ",");
    if (fields.size() >= 7 && fields[3] == familyLabel)
    {
      values[fields[4]] = fields[5];
    }
  }
  return values;
}

// A 6 x 5 x 4 volume whose value encodes the position, with one region
// (label 1) of 3 x 3 x 2 voxels and a second (label 2) beside it.
Image3D::Pointer SmallVolume()
{
  return MakeImageFrom<Image3D>({ 6, 5, 4 }, [](const Image3D::IndexType& i)
                                { return static_cast<float>((i[0] * 7 + i[1] * 3 + i[2] * 5) % 11); });
}

Image3D::Pointer SmallMask()
{
  return MakeImageFrom<Image3D>({ 6, 5, 4 },
                                [](const Image3D::IndexType& i)
                                {
                                  // Label 1 covers x and y from 1 to 3 and z from 1 to 2, which is
                                  // 18 voxels. Label 2 is the column x = 5 in slice z = 0, five
                                  // voxels over y. The tests below rely on both counts.
                                  if (i[0] >= 1 && i[0] <= 3 && i[1] >= 1 && i[1] <= 3 && i[2] >= 1 && i[2] <= 2)
                                  {
                                    return 1.0f;
                                  }
                                  return i[0] == 5 && i[2] == 0 ? 2.0f : 0.0f;
                                });
}

// The order of these rows matters: tests change them by position. The first is the quantisation
// extent, index 2 the resampling spacing, index 4 the mask interpolator, and the last, removed
// with pop_back, switches the per-axis rows.
std::vector<std::pair<std::string, std::string>> Generic()
{
  return { { "Quantization_Extent", "ROI" },
           { "Quantization_Type", "FixedBinNumber" },
           { "Resampling", "0" },
           { "ResamplingInterpolator_Image", "Linear" },
           { "ResamplingInterpolator_Mask", "Nearest" },
           { "SliceComputation", "1" } };
}

// NGTDM and LBP get parameter rows of their own, while the matrix families share one set. Families
// with an empty list receive MakeTable's placeholder row.
Table EveryFamily3D()
{
  const std::vector<std::pair<std::string, std::string>> texture = {
    { "Bins", "4" }, { "Radius", "1" }, { "Offset", "Combined" }, { "Directions", "13" }
  };
  return MakeTable({ { "Generic", Generic() },
                     { "Intensity", {} },
                     { "Histogram", { { "Bins", "4" } } },
                     { "Volumetric", {} },
                     { "Morphologic", {} },
                     { "GLCM", texture },
                     { "GLRLM", texture },
                     { "GLSZM", texture },
                     { "NGTDM", { { "Bins", "4" }, { "Radius", "1" }, { "Range", "1" } } },
                     { "NGLDM", texture },
                     { "LBP", { { "Radius", "1" }, { "Neighborhood", "8" } } } });
}

// Runs both regions of the small volume in the chosen layout and returns the table's text. The
// callers pass subfolders they have not created, one per layout, so the two tables cannot be
// appended to each other.
std::string RunSmall3D(bool vertical, const std::string& folder)
{
  FeatureExtraction<Image3D> run;
  run.SetSubjectID("P01");
  run.SetInputImages({ SmallVolume() }, { "T1" });
  run.m_mask = SmallMask();
  run.m_verticallyConcatenated = vertical;
  const Table table = EveryFamily3D();
  run.SetRequestedFeatures(table, AllEnabled(table));
  run.SetSelectedRois("1|2", "TU|ED");
  run.SetOutputFilename(folder + "/features.csv");
  run.Update();
  return ReadTextFile(folder + "/features.csv");
}

void CompareWithGolden(const std::string& text, const std::string& goldenName)
{
  const std::string golden = SourceDir() + "/src/applications/features/test/golden/" + goldenName;
  // With the variable set, the golden file is overwritten before it is read, so the comparison
  // then checks the text against itself. Such a run only records new values; the difference in the
  // golden file has to be judged by eye.
  if (std::getenv("TEVRA_UPDATE_GOLDEN") != nullptr)
  {
    WriteTextFile(golden, text);
  }
  const std::vector<std::string> expected = Lines(ReadTextFile(golden));
  const std::vector<std::string> actual = Lines(text);
  ASSERT_FALSE(expected.empty()) << golden;
  // The loop below indexes both lists with one counter, so unequal lengths must stop here. A
  // failed ASSERT leaves this helper only, and the calling test carries on.
  ASSERT_EQ(actual.size(), expected.size()) << goldenName;
  for (std::size_t i = 0; i < expected.size(); ++i)
  {
    EXPECT_EQ(actual[i], expected[i]) << goldenName << " line " << i + 1;
  }
}

TEST(FeatureExtractionRun, ThreeDimensionalRunWritesEveryFamilyInBothLayouts)
{
  const std::string folder = MakeScratchDir("run3d");
  const std::string vertical = RunSmall3D(true, folder + "/vertical");
  CompareWithGolden(vertical, "run3d_vertical.csv");
  const std::vector<std::string> lines = Lines(vertical);
  EXPECT_EQ(lines.front(), "SubjectID,Modality,ROILabel,FeatureFamily,Feature,Value,Parameters");
  // Every computed family of both regions, with the per-axis rows.
  for (const std::string label :
       { "Intensity", "Histogram_Bins-4_Bins-4", "Volumetric", "Volumetric_X", "Volumetric_Z", "Morphologic",
         "GLCM_Bins-4_Radius-1", "GLCM_Bins-4_Radius-1_X", "GLRLM_Bins-4_Radius-1", "GLSZM_Bins-4_Radius-1",
         "NGTDM_Bins-4_Radius-1", "LBP_Radius-1" })
  {
    EXPECT_FALSE(RowsOf(vertical, label).empty()) << label;
  }
  // Region TU holds 3 x 3 x 2 voxels; its largest Z slice 3 x 3.
  EXPECT_NE(vertical.find("P01,T1,TU,Volumetric,Pixels,18,Axis=3D;Dimension=3D\n"), std::string::npos);
  // In the per-axis rows the pixel count is that of a slice, not of the volume: 3 x 3 = 9 against
  // 18.
  EXPECT_NE(vertical.find("P01,T1,TU,Volumetric_Z,Pixels,9,Axis=Z;Dimension=2D\n"), std::string::npos);
  EXPECT_NE(vertical.find("P01,T1,ED,Volumetric,Pixels,5,Axis=3D;Dimension=3D\n"), std::string::npos);
  const std::string horizontal = RunSmall3D(false, folder + "/horizontal");
  CompareWithGolden(horizontal, "run3d_horizontal.csv");
  const std::vector<std::string> wide = Lines(horizontal);
  // In the horizontal layout both regions share one row, so the file is a header and a single
  // line. Region and modality move into the column names, and the header must have as many fields
  // as the row.
  ASSERT_EQ(wide.size(), 2u);
  EXPECT_EQ(orvel::stringSplit(wide[0], ",").size(), orvel::stringSplit(wide[1], ",").size());
  EXPECT_NE(wide[0].find("T1_TU_GLCM_Bins-4_Radius-1_Energy"), std::string::npos);
}
// Beside the golden files (which the code itself wrote): the region TU of the
// same small volume, on voxels of 0.5 x 0.8 x 2 mm, with the expected values
// computed here from its 18 voxels.
TEST(FeatureExtractionRun, WholeRunValuesFollowFromTheRegionsVoxels)
{
  // Three different spacings make a voxel of 0.5 * 0.8 * 2 = 0.8 cubic millimetres, so the volume
  // of 18 voxels is 14.4 and cannot be confused with the voxel count.
  const std::vector<double> spacing = { 0.5, 0.8, 2.0 };
  const Image3D::Pointer image = SmallVolume();
  image->SetSpacing(spacing.data());
  const Image3D::Pointer mask = SmallMask();
  mask->SetSpacing(spacing.data());
  const std::string folder = MakeScratchDir("voxels");
  FeatureExtraction<Image3D> run;
  run.SetSubjectID("P05");
  run.SetInputImages({ image }, { "T1" });
  run.m_mask = mask;
  run.m_verticallyConcatenated = true;
  std::vector<std::pair<std::string, std::string>> generic = Generic();
  generic.pop_back(); // no per-axis rows
  const std::vector<std::pair<std::string, std::string>> texture = { { "Bins", "4" },
                                                                     { "Radius", "1" },
                                                                     { "Offset", "Combined" } };
  const Table table = MakeTable(
    { { "Generic", generic }, { "Intensity", {} }, { "Volumetric", {} }, { "GLCM", texture }, { "GLSZM", texture } });
  run.SetRequestedFeatures(table, AllEnabled(table));
  run.SetSelectedRois("1", "TU");
  run.SetOutputFilename(folder + "/features.csv");
  run.Update();
  const std::string csv = ReadTextFile(folder + "/features.csv");
  // A missing row is reported and answered with NaN, which also fails the comparison at the call,
  // instead of an exception that would end the test at the first missing feature.
  auto value = [&csv](const std::string& family, const std::string& feature)
  {
    const auto rows = RowsOf(csv, family);
    const auto found = rows.find(feature);
    EXPECT_NE(found, rows.end()) << family << " " << feature;
    return found == rows.end() ? std::nan("") : std::stod(found->second);
  };

  // The region's voxels with their grid positions.
  std::map<std::array<long, 3>, float> voxels;
  // Keying the voxels by grid position lets the texture checks below find a neighbour by lookup; a
  // position outside the region is simply not in the map, so no border handling is needed.
  itk::ImageRegionConstIteratorWithIndex<Image3D> it(mask, mask->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    if (it.Get() == 1.0f)
    {
      const auto index = it.GetIndex();
      voxels[{ index[0], index[1], index[2] }] = image->GetPixel(index);
    }
  }
  ASSERT_EQ(voxels.size(), 18u);
  std::vector<double> values;
  for (const auto& entry : voxels)
  {
    values.push_back(entry.second);
  }
  const double n = static_cast<double>(values.size());
  double sum = 0, minimum = values[0], maximum = values[0];
  for (const double v : values)
  {
    sum += v;
    minimum = std::min(minimum, v);
    maximum = std::max(maximum, v);
  }
  const double mean = sum / n;
  double squares = 0;
  for (const double v : values)
  {
    squares += (v - mean) * (v - mean);
  }
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_NEAR(value("Intensity", "Mean"), mean, 1e-6);
  EXPECT_NEAR(value("Intensity", "Sum"), sum, 1e-6);
  EXPECT_NEAR(value("Intensity", "Minimum"), minimum, 1e-9);
  EXPECT_NEAR(value("Intensity", "Maximum"), maximum, 1e-9);
  EXPECT_NEAR(value("Intensity", "Variance"), squares / (n - 1), 1e-6);
  EXPECT_NEAR(value("Intensity", "StandardDeviation"), std::sqrt(squares / (n - 1)), 1e-6);
  // For 18 values the middle pair sits at the zero-based indices 8 and 9.
  EXPECT_NEAR(value("Intensity", "Median"), (sorted[8] + sorted[9]) / 2, 1e-9);
  EXPECT_NEAR(value("Volumetric", "Pixels"), n, 0);
  EXPECT_NEAR(value("Volumetric", "Volume"), n * 0.5 * 0.8 * 2.0, 1e-6);

  // The 26 neighbours of every voxel.
  std::vector<std::array<long, 3>> neighbours;
  for (long dz = -1; dz <= 1; ++dz)
    for (long dy = -1; dy <= 1; ++dy)
      for (long dx = -1; dx <= 1; ++dx)
        if (dx != 0 || dy != 0 || dz != 0)
        {
          neighbours.push_back({ dx, dy, dz });
        }
  // Steps one voxel on the grid. Distances are in voxels, not millimetres, so the uneven spacing
  // plays no part in which voxels count as neighbours.
  auto neighbour = [](const std::array<long, 3>& at, const std::array<long, 3>& step) {
    return std::array<long, 3>{ at[0] + step[0], at[1] + step[1], at[2] + step[2] };
  };

  // Co-occurrence of 4 grey levels over [minimum, maximum + 1) (the range
  // convention of ITK's co-occurrence histogram, whole grey values each in
  // one bin), every neighbour pair of the region counted both ways.
  const int bins = 4;
  // The region's values run from 0 to 10, so a bin is 11 / 4 = 2.75 wide: 0 to 2 fall in bin 0, 3
  // to 5 in bin 1, 6 to 8 in bin 2, and 9 and 10 in bin 3.
  const double width = (maximum + 1 - minimum) / bins;
  std::vector<std::vector<double>> pairs(bins, std::vector<double>(bins, 0));
  double total = 0;
  for (const auto& [at, v] : voxels)
  {
    // Since every voxel looks in all 26 directions, a pair is met once from each end. That makes
    // the matrix symmetric, and the total is twice the number of neighbouring pairs.
    for (const auto& step : neighbours)
    {
      const auto other = voxels.find(neighbour(at, step));
      if (other != voxels.end())
      {
        const int i = std::min(bins - 1, static_cast<int>((v - minimum) / width));
        const int j = std::min(bins - 1, static_cast<int>((other->second - minimum) / width));
        pairs[i][j] += 1;
        total += 1;
      }
    }
  }
  double energy = 0, contrast = 0, homogeneity = 0;
  for (int i = 0; i < bins; ++i)
  {
    for (int j = 0; j < bins; ++j)
    {
      // Dividing by the total turns counts into probabilities, which removes the double counting
      // again. Contrast weights a pair by its squared level difference; homogeneity divides by one
      // plus that square.
      const double p = pairs[i][j] / total;
      energy += p * p;
      contrast += p * (i - j) * (i - j);
      homogeneity += p / (1.0 + (i - j) * (i - j));
    }
  }
  EXPECT_NEAR(value("GLCM_Bins-4_Radius-1", "Energy"), energy, 1e-8);
  EXPECT_NEAR(value("GLCM_Bins-4_Radius-1", "Contrast"), contrast, 1e-8);
  EXPECT_NEAR(value("GLCM_Bins-4_Radius-1", "Homogeneity"), homogeneity, 1e-8);

  // Size zones: 4 grey levels over [minimum, maximum] (the maximum in the
  // last), zones the 26-connected pieces of one level.
  std::map<std::array<long, 3>, int> level;
  for (const auto& [at, v] : voxels)
  {
    // Here the width is 10 / 4 = 2.5, without the extra 1 of the co-occurrence bins, so the same
    // value can get another level: 5 is level 2 here but bin 1 above, and 8 is level 3 here but
    // bin 2 above. The maximum 10 would give 4 and is held in the last level.
    level[at] = std::min(bins - 1, static_cast<int>((v - minimum) / (maximum - minimum) * bins));
  }
  std::vector<double> zoneSizes;
  std::set<std::array<long, 3>> seen;
  for (const auto& [start, startLevel] : level)
  {
    // A voxel already taken by an earlier zone is skipped, so each zone is counted once, from the
    // first of its voxels in map order.
    if (!seen.insert(start).second)
    {
      continue;
    }
    std::vector<std::array<long, 3>> open = { start };
    double size = 0;
    while (!open.empty())
    {
      const auto at = open.back();
      open.pop_back();
      size += 1;
      for (const auto& step : neighbours)
      {
        const auto next = level.find(neighbour(at, step));
        // The order of the three conditions matters. Inserting into the seen set must come last:
        // marking a neighbour of another level would keep its own zone from ever starting there.
        // Marking on entry rather than on removal from the stack stops a voxel reached from two
        // sides from being counted twice.
        if (next != level.end() && next->second == startLevel && seen.insert(next->first).second)
        {
          open.push_back(next->first);
        }
      }
    }
    zoneSizes.push_back(size);
  }
  double small = 0, large = 0;
  for (const double size : zoneSizes)
  {
    // Small zones weigh by one over their squared size, large ones by the squared size: a zone of
    // 3 voxels adds 1/9 to the first sum and 9 to the second. Both are averaged over the zones,
    // whereas the zone percentage divides the number of zones by the number of voxels.
    small += 1 / (size * size);
    large += size * size;
  }
  const double zones = static_cast<double>(zoneSizes.size());
  EXPECT_NEAR(value("GLSZM_Bins-4_Radius-1", "ZonePercentage"), zones / n, 1e-9);
  EXPECT_NEAR(value("GLSZM_Bins-4_Radius-1", "SmallZoneEmphasis"), small / zones, 1e-9);
  EXPECT_NEAR(value("GLSZM_Bins-4_Radius-1", "LargeZoneEmphasis"), large / zones, 1e-9);
}
// A brain-sized run whose regions are gathered from the mask and whose
// families share their work out over threads: the table of one thread is
// that of all cores, for the region's own range and the whole region's
// ("Image" extent), and the first-order values and voxel counts follow from
// the voxels of each label.
TEST(FeatureExtractionRun, BrainRunGivesOneThreadsTableOnAllCores)
{
  const auto [image, mask] = feature_test::MakeBrainCrop();
  const std::string folder = MakeScratchDir("brain-threads");
  const std::vector<std::pair<std::string, std::string>> texture = { { "Bins", "16" },
                                                                     { "Radius", "1" },
                                                                     { "Offset", "Combined" } };
  for (const std::string extent : { "ROI", "Image" })
  {
    std::vector<std::pair<std::string, std::string>> generic = Generic();
    // The extent is the first row of Generic, so front() changes only that setting.
    generic.front().second = extent;
    generic.pop_back(); // no per-axis rows
    const Table table = MakeTable({ { "Generic", generic },
                                    { "Intensity", {} },
                                    { "Histogram", { { "Bins", "10" } } },
                                    { "Volumetric", {} },
                                    { "Morphologic", {} },
                                    { "GLCM", texture },
                                    { "GLRLM", texture },
                                    { "GLSZM", texture },
                                    { "NGTDM", { { "Bins", "16" }, { "Radius", "1" }, { "Range", "1" } } },
                                    { "LBP", { { "Radius", "1" }, { "Neighborhood", "8" } } } });
    // Runs the same image, mask and table with a given thread count. Each run writes a file named
    // after extent and thread setting, since a second run into the same file would append to it
    // and spoil the comparison.
    auto runOn = [&](unsigned int threads, const std::string& name)
    {
      FeatureExtraction<Image3D> run;
      run.SetSubjectID("B01");
      run.SetInputImages({ image }, { "T1" });
      run.m_mask = mask;
      run.m_verticallyConcatenated = true;
      run.m_threads = threads;
      run.SetRequestedFeatures(table, AllEnabled(table));
      run.SetSelectedRois("1|2", "Brain|Side");
      run.SetOutputFilename(folder + "/" + extent + name + ".csv");
      run.Update();
      return ReadTextFile(folder + "/" + extent + name + ".csv");
    };
    const std::string all = runOn(0, "all");
    std::string one;
    {
      // The guard lives only for this block, so the all-cores run of the next extent is not made
      // while it is held.
      feature_test::ItkThreads single(1);
      one = runOn(1, "one");
    }
    // The whole text is compared, so a sum whose last digits depend on how the work is split
    // between threads shows up as soon as it changes a printed digit.
    EXPECT_EQ(all, one) << extent;
    for (const auto& [label, name] : { std::pair<float, std::string>{ 1.0f, "Brain" }, { 2.0f, "Side" } })
    {
      std::vector<double> values;
      for (std::size_t p = 0; p < mask->GetBufferedRegion().GetNumberOfPixels(); ++p)
      {
        // The crop's image and mask are allocated on the same box, so one buffer offset names the
        // same voxel in both.
        if (mask->GetBufferPointer()[p] == label)
        {
          values.push_back(image->GetBufferPointer()[p]);
        }
      }
      // A region of a few voxels would make the comparison say little, so both labels must bring
      // more than 500.
      ASSERT_GT(values.size(), 500u) << name;
      std::sort(values.begin(), values.end());
      double sum = 0;
      for (const double v : values)
      {
        sum += v;
      }
      std::map<std::string, std::string> rows;
      for (const std::string& line : Lines(all))
      {
        const auto fields = orvel::stringSplit(line, ",");
        // Rows of both families land in one map. That works because the names read below do not
        // clash: Pixels comes from the volumetric rows, the others from the intensity rows. The
        // region is checked too, since both regions are in the file.
        if (fields.size() >= 7 && fields[2] == name && (fields[3] == "Intensity" || fields[3] == "Volumetric"))
        {
          rows[fields[4]] = fields[5];
        }
      }
      const std::string what = extent + ", " + name;
      EXPECT_EQ(std::stod(rows.at("Pixels")), static_cast<double>(values.size())) << what;
      EXPECT_EQ(std::stod(rows.at("Minimum")), values.front()) << what;
      EXPECT_EQ(std::stod(rows.at("Maximum")), values.back()) << what;
      // The tolerance is relative, because the sum grows with the number of voxels and the table
      // holds it as decimal text.
      EXPECT_NEAR(std::stod(rows.at("Sum")), sum, 1e-9 * sum) << what;
      const std::size_t n = values.size();
      EXPECT_EQ(std::stod(rows.at("Median")), n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2) << what;
    }
  }
}
} // namespace

namespace
{
// A 24 x 24 image with a 16 x 16 region (label 1) in the middle.
Image2D::Pointer Slice()
{
  // The modulo pattern changes sharply from pixel to pixel and the added quarter steps give
  // fractional values, so the texture and edge filters have something to respond to.
  return MakeImageFrom<Image2D>({ 24, 24 }, [](const Image2D::IndexType& i)
                                { return static_cast<float>((i[0] * 5 + i[1] * 11) % 17) + 0.25f * i[0]; });
}

Image2D::Pointer SliceMask()
{
  // The region spans indices 4 to 19 on both axes, leaving a border of four pixels around its 16 x
  // 16 pixels.
  return MakeImageFrom<Image2D>({ 24, 24 }, [](const Image2D::IndexType& i)
                                { return i[0] >= 4 && i[0] < 20 && i[1] >= 4 && i[1] < 20 ? 1.0f : 0.0f; });
}

TEST(FeatureExtractionRun, LatticeRunWritesStatisticsOfTheFilterFamilies)
{
  const std::string folder = MakeScratchDir("lattice");
  FeatureExtraction<Image2D> run;
  run.SetSubjectID("P02");
  run.SetInputImages({ Slice() }, { "FL" });
  run.m_mask = SliceMask();
  run.m_verticallyConcatenated = true;
  const Table table = MakeTable({ { "Generic", Generic() },
                                  { "Lattice", { { "Window", "8" }, { "Step", "4" }, { "FullImage", "1" } } },
                                  { "Intensity", {} },
                                  { "GLCM", { { "Bins", "8" }, { "Radius", "1" }, { "Offset", "Combined" } } },
                                  { "FractalDimension", {} },
                                  { "GaborWavelets", { { "Radius", "3" }, { "Directions", "2" }, { "Level", "2" } } },
                                  { "Laws", {} },
                                  { "EdgeEnhancement", { { "Radius", "1" } } },
                                  { "PowerSpectrum", {} } });
  run.SetRequestedFeatures(table, AllEnabled(table));
  run.SetSelectedRois("1", "TU");
  run.SetOutputFilename(folder + "/lattice.csv");
  run.Update();
  const std::string csv = ReadTextFile(folder + "/lattice.csv");
  CompareWithGolden(csv, "lattice2d_vertical.csv");
  // The whole region (FullImage) has rows of its own; the filter families
  // run for lattice windows only and reach the file as statistics.
  EXPECT_FALSE(RowsOf(csv, "Intensity").empty());
  // The region with the _Full suffix must have no rows of a filter family such as the fractal
  // dimension; these appear only as lattice statistics.
  EXPECT_EQ(csv.find(",TU_Full,FractalDimension,"), std::string::npos);
  // In these rows the family label and its parameters are separate comma-delimited fields,
  // followed by the feature and the name of the statistic taken over the windows, so each expected
  // piece ends just before a value.
  for (const std::string statistic :
       { "P02,FL,TU,Lattice,FractalDimension,BoxCount,Max,", "P02,FL,TU,Lattice,FractalDimension,Minkovski,Median,",
         "P02,FL,TU,Lattice,GaborWavelets,Radius-3,Scale,2,Orientation,2,Sum,Mean,",
         "P02,FL,TU,Lattice,Laws,Entropy,25,StdDev,", "P02,FL,TU,Lattice,EdgeEnhancement,Radius-1,Mean,Kurtosis,",
         "P02,FL,TU,Lattice,PowerSpectrum,Beta,Min,", "P02,FL,TU,Lattice,GLCM,Bins-8,Radius-1,Energy,Variance," })
  {
    EXPECT_NE(csv.find(statistic), std::string::npos) << statistic;
  }
  // No filter value is lost to NaN on this textured image.
  const auto pos = csv.find("Lattice,EdgeEnhancement,Radius-1,Mean,Mean,");
  ASSERT_NE(pos, std::string::npos);
  EXPECT_NE(csv.substr(pos, 60).find_first_of("0123456789", 45), std::string::npos);
}

TEST(FeatureExtractionRun, FirstOrderFeaturesOfAHandComputedSample)
{
  DescriptiveStatistics<float> statistics;
  statistics.SetInput({ 4, 1, 3, 2 });
  std::map<std::string, double> features;
  float minimum = 0, maximum = 0;
  FeatureExtraction<Image2D>::CalculateIntensity(statistics, features, minimum, maximum);
  // The count is checked as well as the values, so a feature added to the function fails here
  // until the list below names it; that list has the same 20 entries.
  EXPECT_EQ(features.size(), 20u);
  EXPECT_EQ(minimum, 1.0f);
  EXPECT_EQ(maximum, 4.0f);
  // For the sorted sample 1, 2, 3, 4 the quartiles are the elements at indices 1 and 3, that is 2
  // and 4, giving a range of 2 and a coefficient of (4 - 2) / (4 + 2). The fourth powers of the
  // deviations sum to 10.25; divided by the squared variance 25/9 and by 4 that is 0.9225. The
  // distances from the median are 1.5, 0.5, 0.5 and 1.5, whose median is 1.
  const std::map<std::string, double> expected = {
    { "Minimum", 1 },
    { "Maximum", 4 },
    { "Mean", 2.5 },
    { "Sum", 10 },
    { "Mode", 1 },
    { "Median", 2.5 },
    { "Variance", 5.0 / 3.0 },
    { "StandardDeviation", std::sqrt(5.0 / 3.0) },
    { "Skewness", 0 },
    { "Kurtosis", 0.9225 },
    { "Range", 3 },
    { "Energy", 30 },
    { "RootMeanSquare", std::sqrt(7.5) },
    { "TenthPercentile", 1 },
    { "NinetiethPercentile", 4 },
    { "InterQuartileRange", 2 },
    { "MeanAbsoluteDeviation", 1 },
    { "MedianAbsoluteDeviation", 1 },
    { "CoefficientOfVariation", std::sqrt(5.0 / 3.0) / 2.5 },
    { "QuartileCoefficientOfVariation", 2.0 / 6.0 },
  };
  for (const auto& [name, value] : expected)
  {
    EXPECT_NEAR(features.at(name), value, 1e-6) << name;
  }
}

TEST(FeatureExtractionRun, HistogramOfTwoBinsFollowsTheBinCounts)
{
  // With the range 0 to 1 in two bins, the value 1 sits on the upper bound and must still count in
  // the last bin. Each bin holds two of four pixels: probability 0.5, entropy 1 bit, uniformity
  // 0.25 + 0.25.
  auto image = MakeImage<Image2D>({ 4, 1 }, { 0, 0, 1, 1 });
  auto mask = MakeImage<Image2D>({ 4, 1 }, { 1, 1, 1, 1 });
  FeatureExtraction<Image2D>::FamilyContext context;
  context.parameters.m_Quantization_Type = QuantizationType::FixedBinNumber;
  context.quantizationMinimum = 0;
  context.quantizationMaximum = 1;
  context.bins = 2;
  std::map<std::string, double> features;
  FeatureExtraction<Image2D>::CalculateHistogram(image, mask, context, features);
  EXPECT_EQ(features.at("Bin-0_Frequency"), 2);
  EXPECT_EQ(features.at("Bin-1_Probability"), 0.5);
  EXPECT_DOUBLE_EQ(features.at("Entropy"), 1);
  EXPECT_DOUBLE_EQ(features.at("Uniformity"), 0.5);
  EXPECT_DOUBLE_EQ(features.at("Mean"), 0.5);
  EXPECT_DOUBLE_EQ(features.at("Median"), 0.5);
  EXPECT_EQ(features.at("Mode"), 0);
  EXPECT_EQ(features.at("Range"), 1);
  EXPECT_EQ(features.at("Energy"), 2);

  auto skewed = MakeImage<Image2D>({ 4, 1 }, { 0, 0, 0, 1 });
  // The map is emptied first so that no value of the first histogram can stand in for one the
  // second call fails to write.
  features.clear();
  FeatureExtraction<Image2D>::CalculateHistogram(skewed, mask, context, features);
  // Probabilities 0.75 and 0.25 give an entropy of 0.75 * 0.415 + 0.25 * 2 = 0.811 bits and a
  // uniformity of 0.5625 + 0.0625 = 0.625. The variance of 0, 0, 0, 1 is 0.75 / 3 = 0.25.
  EXPECT_NEAR(features.at("Entropy"), 0.8112781, 1e-7);
  EXPECT_DOUBLE_EQ(features.at("Uniformity"), 0.625);
  EXPECT_DOUBLE_EQ(features.at("Variance"), 0.25);
}

// A run of the small volume with one changed parameter table.
void RunWith(const Table& table, const std::string& folder, Image3D::Pointer mask = SmallMask())
{
  // Exceptions from Update pass through to the caller, and the subject's error file is then found
  // beside the table as P03.error; the tests of refused runs depend on both names.
  FeatureExtraction<Image3D> run;
  run.SetSubjectID("P03");
  run.SetInputImages({ SmallVolume() }, { "T1" });
  run.m_mask = mask;
  run.m_verticallyConcatenated = true;
  run.SetRequestedFeatures(table, AllEnabled(table));
  run.SetSelectedRois("1", "TU");
  run.SetOutputFilename(folder + "/out.csv");
  run.Update();
}

TEST(FeatureExtractionRun, MalformedParametersAreRefusedBeforeAnyOutput)
{
  const std::string folder = MakeScratchDir("malformed");
  struct Case
  {
    std::string family;
    std::string name;
    std::string value;
  };
  // A range is written start:step:end, as in "4:4:8" for 4 and 8. The cases break that form by two
  // parts only, an empty step, a negative step and a fractional step, spread over several families
  // and both parameters.
  for (const Case& c : std::vector<Case>{ { "GLCM", "Bins", "8:2" },
                                          { "GLCM", "Bins", "8::16" },
                                          { "Histogram", "Bins", "8:-2:16" },
                                          { "GLRLM", "Bins", "8:2.5:16" },
                                          { "LBP", "Radius", "1:2" },
                                          { "NGTDM", "Radius", "1:-1:3" } })
  {
    const Table table =
      MakeTable({ { "Generic", Generic() }, { "Intensity", {} }, { c.family, { { c.name, c.value } } } });
    EXPECT_THROW(RunWith(table, folder), FeatureParameterError) << c.family << " " << c.name << "=" << c.value;
    // Intensity is requested with sound settings in each case, so a missing table shows that the
    // parameters are checked before the first family writes its rows.
    EXPECT_FALSE(orvel::isFile(folder + "/out.csv"));
    EXPECT_FALSE(ReadTextFile(folder + "/P03.error").empty());
  }
  // Without a quantisation type no family can bin its values.
  const Table untyped = MakeTable({ { "Generic", { { "Quantization_Extent", "ROI" } } }, { "Intensity", {} } });
  EXPECT_THROW(RunWith(untyped, folder), FeatureParameterError);
}

TEST(FeatureExtractionRun, ACompletedRunReturnsAtOnceUntilConfiguredAgain)
{
  const std::string folder = MakeScratchDir("again");
  FeatureExtraction<Image3D> run;
  run.SetSubjectID("P06");
  run.SetInputImages({ SmallVolume() }, { "T1" });
  run.m_mask = SmallMask();
  run.m_verticallyConcatenated = true;
  const Table table = MakeTable({ { "Generic", Generic() }, { "Intensity", {} } });
  run.SetRequestedFeatures(table, AllEnabled(table));
  run.SetSelectedRois("1", "TU");
  run.SetOutputFilename(folder + "/out.csv");
  run.Update();
  const std::size_t rows = Lines(ReadTextFile(folder + "/out.csv")).size();
  EXPECT_EQ(rows, 21u); // the header and 20 first-order rows
  // A second Update without new settings must neither compute nor append, so the line count stays
  // at 21.
  run.Update();
  EXPECT_EQ(Lines(ReadTextFile(folder + "/out.csv")).size(), rows);
  // Configured again: its own rows are appended (not the first run's once
  // more), without a second header.
  run.SetRequestedFeatures(table, AllEnabled(table));
  run.Update();
  const std::string csv = ReadTextFile(folder + "/out.csv");
  // 21 lines plus 20 new rows make 41; rows of the first run written once more would make it 61.
  EXPECT_EQ(Lines(csv).size(), rows + 20);
  // The search starts at position 1 to step over the header at the very start of the file.
  EXPECT_EQ(csv.find("SubjectID", 1), std::string::npos);
}

TEST(FeatureExtractionRun, ImageAndMaskInDifferentSpacesAreRefused)
{
  const std::string folder = MakeScratchDir("geometry");
  auto shifted = SmallMask();
  auto origin = shifted->GetOrigin();
  // Half a voxel of shift along x leaves the grid size equal, so only the comparison of physical
  // position can refuse the pair.
  origin[0] = 0.5;
  shifted->SetOrigin(origin);
  const Table table = MakeTable({ { "Generic", Generic() }, { "Intensity", {} } });
  EXPECT_THROW(RunWith(table, folder, shifted), std::runtime_error);
  EXPECT_FALSE(orvel::isFile(folder + "/out.csv"));
  EXPECT_NE(ReadTextFile(folder + "/P03.error").find("not in the same physical space"), std::string::npos);
}

TEST(FeatureExtractionRun, ResamplingChangesTheGridButNotTheRegionSize)
{
  const std::string folder = MakeScratchDir("resample");
  std::vector<std::pair<std::string, std::string>> generic = Generic();
  // Index 2 of Generic is the resampling spacing. Halving it on a 1 mm grid splits each voxel into
  // 2 x 2 x 2, so 18 becomes 144 while the volume stays 18.
  generic[2].second = "0.5";
  const Table table = MakeTable({ { "Generic", generic }, { "Intensity", {} }, { "Volumetric", {} } });
  RunWith(table, folder);
  const std::string csv = ReadTextFile(folder + "/out.csv");
  const auto volume = RowsOf(csv, "Volumetric");
  // 18 voxels of 1 mm^3 become 144 voxels of 0.125 mm^3.
  EXPECT_EQ(volume.at("Pixels"), "144");
  EXPECT_EQ(volume.at("Volume"), "18");
}

TEST(FeatureExtractionRun, MaskInterpolatorSpellingDecidesWhetherTheResampledMaskIsRounded)
{
  // Half of region 1 holds 0.6 (a mask saved from a smooth interpolation).
  // Stored parameter files have always had the resampled mask rounded to
  // whole numbers unless its interpolator was written "Nearest..." with a
  // capital N: rounded, all 18 voxels of the region count; kept, the 9
  // voxels of 0.6 belong to no label.
  auto mask = SmallMask();
  // This overwrites slice z = 2 of the region, nine of its 18 voxels; 0.6 rounds to 1 and so
  // returns to the label only when the mask is rounded.
  for (itk::IndexValueType x = 1; x <= 3; ++x)
  {
    for (itk::IndexValueType y = 1; y <= 3; ++y)
    {
      mask->SetPixel({ { x, y, 2 } }, 0.6f);
    }
  }
  struct Case
  {
    std::string interpolator;
    const char* pixels;
  };
  const std::vector<Case> cases = {
    { "Nearest", "9" },  { "NearestNeighbor", "9" }, { "NearestNEIGHBOR", "9" }, { "nearest", "18" },
    { "NEAREST", "18" }, { "nearestneighbor", "18" }, { "Linear", "18" },        { "linear", "18" },
  };
  const std::string folder = MakeScratchDir("mask-rounding");
  for (const Case& c : cases)
  {
    std::vector<std::pair<std::string, std::string>> generic = Generic();
    // The volume already has voxels of 1 mm, so this switches resampling on without changing the
    // grid, and a different voxel count can come only from the rounding.
    generic[2].second = "1.0";
    generic[4].second = c.interpolator;
    const std::string out = folder + "/" + c.interpolator;
    RunWith(MakeTable({ { "Generic", generic }, { "Volumetric", {} } }), out, mask);
    EXPECT_EQ(RowsOf(ReadTextFile(out + "/out.csv"), "Volumetric").at("Pixels"), c.pixels) << c.interpolator;
  }
}

TEST(FeatureExtractionRun, ResampledImagesKeepTheirExtent)
{
  auto image = MakeImageFrom<Image2D>({ 100, 100 }, [](const Image2D::IndexType& i) { return float(i[0]); });
  auto origin = image->GetOrigin();
  origin[0] = -3;
  image->SetOrigin(origin);
  // At half the spacing the 100 pixels become 200 on each axis. The origin must stay at -3,
  // because the values checked below assume that the first pixel centre does not move.
  const auto resampled = ResampleImage<Image2D>(image, ResamplingInterpolator::BSpline, 0.5f);
  EXPECT_EQ(resampled->GetLargestPossibleRegion().GetSize()[0], 200u);
  EXPECT_EQ(resampled->GetLargestPossibleRegion().GetSize()[1], 200u);
  EXPECT_EQ(resampled->GetSpacing()[1], 0.5);
  EXPECT_EQ(resampled->GetOrigin()[0], -3);
  // Linear values on a ramp: the pixel half-way between 10 and 11.
  const auto linear = ResampleImage<Image2D>(image, ResamplingInterpolator::Linear, 0.5f);
  // New pixel 21 lies 21 * 0.5 = 10.5 old pixels from the origin, and on a ramp whose value is the
  // x index that is 10.5.
  EXPECT_FLOAT_EQ(linear->GetPixel({ { 21, 4 } }), 10.5f);
  // Label voting keeps whole labels on the requested grid.
  auto labels = MakeImageFrom<Image2D>({ 8, 8 }, [](const Image2D::IndexType& i) { return i[0] < 4 ? 2.0f : 5.0f; });
  const auto voted = ResampleImage<Image2D>(labels, ResamplingInterpolator::NearestLabel, 0.5f);
  EXPECT_EQ(voted->GetLargestPossibleRegion().GetSize()[0], 16u);
  // New pixels 1 and 14 lie at the old positions 0.5 and 7, well away from the change of label
  // between 3 and 4, so the vote has a single candidate.
  EXPECT_EQ(voted->GetPixel({ { 1, 1 } }), 2.0f);
  EXPECT_EQ(voted->GetPixel({ { 14, 1 } }), 5.0f);
}

TEST(FeatureExtractionRun, ResamplingOnlyTheRegionsBoxGivesTheWholeGridsRows)
{
  // A 2 x 2 x 3 mm volume on a turned grid with two small regions, one at
  // the volume's edge, resampled to 1 mm inside the run, must give the rows
  // of a run on the volume and mask resampled whole beforehand (LBP's mean
  // over the whole image included), while the run keeps only a box of the
  // new grid.
  auto volume =
    MakeImageFrom<Image3D>({ 24, 20, 10 },
                           [](const Image3D::IndexType& i)
                           {
                             return static_cast<float>(100 + 40 * std::sin(0.5 * i[0]) * std::cos(0.4 * i[1]) +
                                                       9 * ((i[0] * 7 + i[1] * 3 + i[2] * 5) % 11));
                           },
                           { 2.0, 2.0, 3.0 });
  auto labels =
    MakeImageFrom<Image3D>({ 24, 20, 10 },
                           [](const Image3D::IndexType& i)
                           {
                             if (i[0] >= 9 && i[0] <= 13 && i[1] >= 6 && i[1] <= 9 && i[2] >= 3 && i[2] <= 5)
                             {
                               // Leaving out a diagonal pattern gives the region holes, so its
                               // resampled border is not that of a plain box. The second region
                               // touches the high x, low y and high z faces of the volume.
                               return (i[0] + i[2]) % 4 == 0 ? 0.0f : 1.0f;
                             }
                             return i[0] >= 21 && i[1] <= 2 && i[2] >= 8 ? 2.0f : 0.0f;
                           },
                           { 2.0, 2.0, 3.0 });
  // This is a quarter turn about the z axis: the grid's x and y axes map onto each other, one with
  // its sign reversed. Code that mixes up index and physical axes when placing the box would pick
  // the wrong part of the volume.
  Image3D::DirectionType direction;
  direction.Fill(0);
  direction[0][1] = 1;
  direction[1][0] = -1;
  direction[2][2] = 1;
  itk::Point<double, 3> origin;
  origin[0] = 12.5;
  origin[1] = -30.0;
  origin[2] = 7.25;
  for (const auto& image : { volume, labels })
  {
    image->SetDirection(direction);
    image->SetOrigin(origin);
  }
  for (const std::string maskInterpolator : { "Nearest", "Linear" })
  {
    const std::string folder = MakeScratchDir("resample-box");
    // Runs all families with the given spacing and returns the number of voxels in the mask the
    // extraction ended up working on, which tells a box from a whole grid.
    auto run = [&](const std::string& resampling, const Image3D::Pointer& image, const Image3D::Pointer& mask,
                   const std::string& file)
    {
      std::vector<std::pair<std::string, std::string>> generic = Generic();
      generic[2].second = resampling;
      generic[4].second = maskInterpolator;
      Table table = EveryFamily3D();
      // The shared table already holds Generic rows; they are cleared first, or the changed rows
      // would follow the old ones instead of replacing them.
      table["Generic"].clear();
      for (const auto& [name, value] : generic)
      {
        table["Generic"].push_back(Row{ { "ParamName", name }, { "Value", value } });
      }
      FeatureExtraction<Image3D> extraction;
      extraction.SetSubjectID("P04");
      extraction.SetInputImages({ image }, { "T1" });
      extraction.m_mask = mask;
      extraction.m_verticallyConcatenated = true;
      extraction.SetRequestedFeatures(table, AllEnabled(table));
      extraction.SetSelectedRois("1|2", "TU|ED");
      extraction.SetOutputFilename(folder + "/" + file);
      extraction.Update();
      return extraction.GetRoiConstruction().m_mask->GetLargestPossibleRegion().GetNumberOfPixels();
    };
    const std::size_t boxPixels = run("1.0", volume, labels, "inside.csv");
    // The mask is prepared as the run would do it: the interpolator of this round at 1 mm, and for
    // Linear also the rounding, since interpolation between labels leaves fractions that belong to
    // no region.
    auto wholeMask = ResampleImage<Image3D>(
      labels, maskInterpolator == "Linear" ? ResamplingInterpolator::Linear : ResamplingInterpolator::Nearest, 1.0f);
    if (maskInterpolator == "Linear")
    {
      wholeMask = RoundImageValues<Image3D>(wholeMask);
    }
    // A spacing of 0 switches resampling off, so this run uses the prepared grids as they are. At
    // 1 mm, 24 x 20 x 10 voxels of 2 x 2 x 3 mm become 48 x 40 x 30.
    const std::size_t wholePixels = run("0", ResampleImage<Image3D>(volume, ResamplingInterpolator::Linear, 1.0f), wholeMask, "before.csv");
    EXPECT_EQ(wholePixels, 48u * 40u * 30u);
    EXPECT_LT(boxPixels, wholePixels / 2) << maskInterpolator << ": only a box is resampled";
    const std::vector<std::string> inside = Lines(ReadTextFile(folder + "/inside.csv"));
    const std::vector<std::string> before = Lines(ReadTextFile(folder + "/before.csv"));
    // Two short or empty tables would also be equal, so a minimum length is demanded before the
    // lines are compared.
    EXPECT_GT(inside.size(), 100u);
    ASSERT_EQ(inside.size(), before.size()) << maskInterpolator;
    for (std::size_t line = 0; line < inside.size(); ++line)
    {
      ASSERT_EQ(inside[line], before[line]) << maskInterpolator << ", line " << line + 1;
    }
  }
}

TEST(FeatureExtractionRun, NotANumberRowsFollowTheNaNHandling)
{
  const std::string folder = MakeScratchDir("nan");
  // A region of one voxel has no variance.
  auto single = MakeImageFrom<Image3D>({ 6, 5, 4 }, [](const Image3D::IndexType& i)
                                       { return i[0] == 2 && i[1] == 2 && i[2] == 2 ? 1.0f : 0.0f; });
  RunWith(MakeTable({ { "Generic", Generic() }, { "Intensity", {} } }), folder + "/kept", single);
  EXPECT_EQ(RowsOf(ReadTextFile(folder + "/kept/out.csv"), "Intensity").at("Variance"), "nan");
  auto generic = Generic();
  // Without this setting the row stays in the table with the text "nan"; with the value 0 the row
  // is left out, while the other features of the same family are still written.
  generic.push_back({ "NaNHandling", "0" });
  RunWith(MakeTable({ { "Generic", generic }, { "Intensity", {} } }), folder + "/dropped", single);
  const auto rows = RowsOf(ReadTextFile(folder + "/dropped/out.csv"), "Intensity");
  EXPECT_EQ(rows.count("Variance"), 0u);
  EXPECT_EQ(rows.at("Mean"), "8"); // (2 x 7 + 2 x 3 + 2 x 5) % 11
}

// A batch table (one row per subject) whose last row a killed run cut: the
// next subject's run removes the cut row, says so in its log, and adds its
// own row whole, so Python's csv reader sees rows of one width only.
TEST(FeatureExtractionRun, ABatchTableEndingInACutRowIsMendedBeforeTheNextSubject)
{
  const std::string folder = MakeScratchDir("cutbatch");
  const Table table = MakeTable({ { "Generic", Generic() }, { "Intensity", {} } });
  // Each call is a new object writing to the same table and log, as separate runs of a batch
  // would. The vertical layout is not requested, so every subject adds one row.
  const auto runSubject = [&](const std::string& subject)
  {
    FeatureExtraction<Image3D> run;
    run.SetSubjectID(subject);
    run.SetInputImages({ SmallVolume() }, { "T1" });
    run.m_mask = SmallMask();
    run.SetRequestedFeatures(table, AllEnabled(table));
    run.SetSelectedRois("1", "TU");
    run.SetOutputFilename(folder + "/features.csv");
    run.SetLogFile(folder + "/run.log");
    run.Update();
  };
  runSubject("S1");
  runSubject("S2");
  const std::string whole = ReadTextFile(folder + "/features.csv");
  // S2's row cut mid-field, as a run killed while appending left it.
  const std::size_t s2 = whole.find("\nS2,") + 1;
  // Half of the row and one character more are kept, so something of the row is always left, but
  // its end and its newline are gone.
  const std::string cut = whole.substr(0, s2 + (whole.size() - s2) / 2 + 1);
  WriteTextFile(folder + "/features.csv", cut);
  runSubject("S3");
  const std::string mended = ReadTextFile(folder + "/features.csv");
  EXPECT_EQ(mended.substr(0, s2), whole.substr(0, s2)) << "the header and S1 stay";
  EXPECT_EQ(mended.find("\nS2,"), std::string::npos) << "the cut row goes";
  EXPECT_EQ(mended.substr(s2, 3), "S3,");
  const std::string script = "import csv, sys\n"
                             "rows = list(csv.reader(open(sys.argv[1], newline='')))\n"
                             "print(len(rows), sorted({len(r) for r in rows}))\n";
  int status = -1;
  const std::string shape =
    orvel::getStdoutFromCommand("/usr/bin/python3", { "-c", script, folder + "/features.csv" }, status);
  const std::size_t width = orvel::stringSplit(whole.substr(0, whole.find('\n')), ",").size();
  // Three rows remain, the header, S1 and S3, and the set of row widths holds a single number. A
  // piece of the S2 row joined to the next one would show as a second width.
  EXPECT_EQ(shape, "3 [" + std::to_string(width) + "]\n");
  EXPECT_NE(ReadTextFile(folder + "/run.log").find("ended in a cut line"), std::string::npos);
}

// A run on a full disk fails, and what it tried to write (the table, the
// subject's error file, the log) is not left behind empty.
TEST(FeatureExtractionRun, AFullDiskLeavesNoEmptyFileBehind)
{
  const std::string folder = MakeScratchDir("fulldiskrun");
  const Table table = MakeTable({ { "Generic", Generic() }, { "Intensity", {} } });
  FeatureExtraction<Image3D> run;
  run.SetSubjectID("S1");
  run.SetInputImages({ SmallVolume() }, { "T1" });
  run.m_mask = SmallMask();
  run.SetRequestedFeatures(table, AllEnabled(table));
  run.SetSelectedRois("1", "TU");
  run.SetOutputFilename(folder + "/features.csv");
  {
    // No file can grow beyond 0 bytes while this object lives. The log is named inside the block
    // too, so that its first write also falls under the limit.
    const tevra_testing::FileSizeLimit full(0);
    run.SetLogFile(folder + "/run.log");
    EXPECT_THROW(run.Update(), std::runtime_error);
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    // Name and size go into the list so that a failure shows which file stayed behind and whether
    // it was empty.
    left.push_back(entry.path().filename().string() + " (" + std::to_string(entry.file_size()) + " bytes)");
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST(FeatureExtractionRun, AnOutputFileThatCannotBeOpenedIsAnError)
{
  const std::string folder = MakeScratchDir("unwritable");
  FeatureExtraction<Image3D> run;
  run.SetSubjectID("P04");
  run.SetInputImages({ SmallVolume() }, { "T1" });
  run.m_mask = SmallMask();
  const Table table = MakeTable({ { "Generic", Generic() }, { "Intensity", {} } });
  run.SetRequestedFeatures(table, AllEnabled(table));
  run.SetSelectedRois("1", "TU");
  run.SetOutputFilename(folder + "/out.csv");
  // A folder in the file's place cannot be opened as a file.
  ASSERT_TRUE(orvel::createDir(folder + "/out.csv"));
  // The exception is caught by hand because its text is checked as well: it must name the path
  // that could not be opened.
  try
  {
    run.Update();
    FAIL() << "the run reported success";
  }
  catch (const std::runtime_error& error)
  {
    EXPECT_NE(std::string(error.what()).find(folder + "/out.csv"), std::string::npos);
  }
  // A failed run must not count as completed, since Update returns at once on an object that is
  // done.
  EXPECT_FALSE(run.GetAlgorithmDone());
}

// A stand-in for the Collage tool: records its arguments next to itself and
// writes the CSV (or, when told so, prints text and writes none).
std::string MakeCollageStandIn(const std::string& folder, bool writesCsv)
{
  const std::string tool = folder + "/collageradiomics";
  // Each call appends its arguments as one line, so the number of lines is the number of calls.
  // The folder stands in single quotes inside the script and therefore must not contain one.
  std::string script = "#!/bin/sh\necho \"$@\" >> '" + folder + "/arguments.txt'\n";
  if (writesCsv)
  {
    // The loop walks through the arguments until it finds -o and takes the one after it as the
    // output path. The second value, abc, is not a number and serves to test how such a result is
    // reported.
    script += "while [ $# -gt 1 ]; do if [ \"$1\" = -o ]; then out=\"$2\"; fi; shift; done\n"
              "printf 'FeatureName,Value\\nCollageEntropy,1.5\\nCollageEnergy,abc\\n' > \"$out\"\n";
  }
  else
  {
    script += "echo 'no texture here'\n";
  }
  // The owner's execute permission has to be added after writing, or the run could not start the
  // script as a program.
  WriteTextFile(tool, script);
  ::chmod(tool.c_str(), 0700);
  return tool;
}

std::string RunCollage(const std::string& folder, const std::string& tool)
{
  FeatureExtraction<Image3D> run;
  run.SetSubjectID("P05");
  run.SetInputImages({ SmallVolume() }, { "T1" });
  run.m_mask = SmallMask();
  run.m_verticallyConcatenated = true;
  // Bins "4:4:8" stands for 4 and 8. Intensity runs as well, so the table has rows even when the
  // tool gives none.
  const Table table = MakeTable(
    { { "Generic", Generic() }, { "Intensity", {} }, { "Collage", { { "Bins", "4:4:8" }, { "Radius", "1" } } } });
  run.SetRequestedFeatures(table, AllEnabled(table));
  run.SetSelectedRois("1", "TU");
  run.SetOutputFilename(folder + "/out.csv");
  run.SetCollageToolPath(tool);
  run.Update();
  return ReadTextFile(folder + "/out.csv");
}

// Where the program's temporary folders go, and how many are there.
std::string TemporaryBase()
{
  return tevra_testing::ScratchHome() + "/.orvelTemp";
}

std::ptrdiff_t TemporaryFolderCount()
{
  std::error_code error;
  // Passing an error code keeps a missing base folder from throwing; it then counts as zero
  // folders, which is the state before the program has made its first one.
  std::filesystem::directory_iterator entries(TemporaryBase(), error);
  return error ? 0 : std::distance(entries, std::filesystem::directory_iterator());
}

TEST(FeatureExtractionRun, CollageToolResultsBecomeRowsAndMissingToolsAddNone)
{
  // The tool's working folders are gone after the calls, the failed ones too.
  const auto folderCount = TemporaryFolderCount;
  const auto foldersBefore = folderCount();
  const std::string folder = MakeScratchDir("collage");
  const std::string csv = RunCollage(folder, MakeCollageStandIn(folder, true));
  const auto rows = RowsOf(csv, "Collage_Bins-8_Radius-1");
  // The tool's names lose their Collage prefix, since the family label already carries it, and the
  // value abc that cannot be read as a number arrives as 0.
  EXPECT_EQ(rows.at("Entropy"), "1.5");
  EXPECT_EQ(rows.at("Energy"), "0");
  EXPECT_NE(csv.find("P05,T1,TU,Collage_Bins-4_Radius-1_X,Entropy,1.5,Axis=X;Dimension=2D;Bins=4;Directions=0;"
                     "Radius=1\n"),
            std::string::npos);
  const std::vector<std::string> calls = Lines(ReadTextFile(folder + "/arguments.txt"));
  ASSERT_EQ(calls.size(), 8u); // two bins values, each for the volume and three axes
  EXPECT_NE(calls[0].find("-s 1 -b 4 -o "), std::string::npos);
  // Searching backwards from position 0 can only match at the start, so this asks whether the call
  // begins with the input option.
  EXPECT_EQ(calls[0].rfind("-i ", 0), 0u);

  EXPECT_EQ(folderCount(), foldersBefore);
  const std::string silent = MakeScratchDir("collage-silent");
  EXPECT_TRUE(RowsOf(RunCollage(silent, MakeCollageStandIn(silent, false)), "Collage_Bins-4_Radius-1").empty());
  // The script was started for each of the eight combinations but wrote no CSV, so the missing
  // rows come from its silence and not from a tool that never ran.
  EXPECT_EQ(Lines(ReadTextFile(silent + "/arguments.txt")).size(), 8u);
  EXPECT_EQ(folderCount(), foldersBefore);

  const std::string missing = MakeScratchDir("collage-missing");
  // The path points into a new folder where no tool was placed. The run must still finish and
  // write the other families.
  const std::string without = RunCollage(missing, missing + "/collageradiomics");
  EXPECT_TRUE(RowsOf(without, "Collage_Bins-4_Radius-1").empty());
  EXPECT_FALSE(RowsOf(without, "Intensity").empty());
}

// The Collage tool's working copy of the image cut by a full disk: the run
// fails with the file and the writer's reason instead of leaving the rows out
// without a word, and its working folder goes all the same.
TEST(FeatureExtractionRun, CollageInputsCutByAFullDiskFailTheRunWithTheReason)
{
  const std::string temporaryBase = TemporaryBase();
  const auto foldersBefore = TemporaryFolderCount();
  const std::string folder = MakeScratchDir("collage-full");
  // The script is written before the limit is set, because it is longer than the 32 bytes a file
  // may have inside the block.
  const std::string tool = MakeCollageStandIn(folder, true);
  std::string failure;
  {
    // Below even a compressed NIfTI header: not one image file is written
    // whole.
    const tevra_testing::FileSizeLimit limit(32);
    try
    {
      // The message is kept outside the block so that it can be checked after the limit has been
      // lifted. If nothing is thrown it stays empty and the checks on its text fail.
      RunCollage(folder, tool);
    }
    catch (const std::runtime_error& error)
    {
      failure = error.what();
    }
  }
  EXPECT_EQ(failure.rfind("The image and mask for the Collage tool could not be written to '" + temporaryBase, 0), 0u)
    << failure;
  EXPECT_NE(failure.find("/inputImage.nii.gz': the write did not complete (a full disk?)"), std::string::npos)
    << failure;
  EXPECT_FALSE(orvel::isFile(folder + "/arguments.txt")) << "the tool ran without its inputs";
  // The working folder must also be removed when the run ends with an exception, so the count is
  // compared with the one taken before the run.
  EXPECT_EQ(TemporaryFolderCount(), foldersBefore);
}
} // namespace
