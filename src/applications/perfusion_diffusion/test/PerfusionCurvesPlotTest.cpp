/*
 * Checks WriteCurvesPlot by what it leaves on disk. Each test fills m_Curves directly, without
 * running an alignment, and writes to its own scratch folder. The picture is then read back and
 * its pixels counted by colour, or the bytes and folder contents are compared after a failed
 * write.
 */
#include "PerfusionAlignment.h"

#include "FileSizeLimit.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <vtkImageData.h>
#include <vtkJPEGReader.h>
#include <vtkNew.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// A file that cannot be opened gives an empty string, not an error.
std::string ReadBytes(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}
} // namespace

// The plot is rendered off screen; it needs a display like every VTK render.
TEST(PerfusionCurvesPlot, DrawsEachCurveInItsColourOnWhite)
{
  PerfusionAlignment alignment;
  alignment.m_Curves["0_Original"] = { 800, 800, 800, 300, 300, 800, 800 };
  alignment.m_Curves["1_Interpolated"] = { 700, 700, 700, 200, 200, 700, 700 };
  const std::string file = tevra_testing::MakeScratchDir() + "/plot.jpg";
  WriteCurvesPlot(alignment, file);

  vtkNew<vtkJPEGReader> reader;
  reader->SetFileName(file.c_str());
  reader->Update();
  vtkImageData* image = reader->GetOutput();
  int dimensions[3];
  image->GetDimensions(dimensions);
  EXPECT_EQ(dimensions[0], 600);
  EXPECT_EQ(dimensions[1], 600);
  int white = 0, red = 0, green = 0;
  for (int y = 0; y < dimensions[1]; ++y)
  {
    for (int x = 0; x < dimensions[0]; ++x)
    {
      // The three bytes are red, green and blue. JPEG compression blurs thin lines, so a pixel
      // counts as coloured when one channel leads both others by more than 60, not when it matches
      // an exact colour.
      const auto* p = static_cast<unsigned char*>(image->GetScalarPointer(x, y, 0));
      white += p[0] > 240 && p[1] > 240 && p[2] > 240;
      red += p[0] > p[1] + 60 && p[0] > p[2] + 60;
      green += p[1] > p[0] + 60 && p[1] > p[2] + 60;
    }
  }
  EXPECT_GT(white, 600 * 600 / 2);
  EXPECT_GT(red, 50);
  EXPECT_GT(green, 50);
}

TEST(PerfusionCurvesPlot, AFileThatCannotBeWrittenIsReported)
{
  PerfusionAlignment alignment;
  alignment.m_Curves["0_Original"] = { 1, 2, 3 };
  EXPECT_THROW(WriteCurvesPlot(alignment, tevra_testing::MakeScratchDir() + "/missing/folder/plot.jpg"),
               std::runtime_error);
}

// A plot cut by a full disk is refused with the file's name, and the plot of
// an earlier run stays as it was, with nothing left beside it.
TEST(PerfusionCurvesPlot, APlotCutByAFullDiskKeepsTheEarlierPlot)
{
  PerfusionAlignment alignment;
  alignment.m_Curves["0_Original"] = { 800, 810, 790, 300, 310, 795, 805 };
  alignment.m_Curves["1_Interpolated"] = { 700, 705, 698, 200, 210, 702, 699 };
  const std::string folder = tevra_testing::MakeScratchDir();
  const std::string file = folder + "/plot.jpg";
  WriteCurvesPlot(alignment, file);
  const std::string earlier = ReadBytes(file);
  // The earlier plot must be well above the 1024 bytes allowed below, or the second write might
  // fit and not fail.
  ASSERT_GT(earlier.size(), 2048U);

  // The changed point makes the new plot differ from the old one, so an overwrite would show in
  // the bytes.
  alignment.m_Curves["0_Original"][3] = 100;
  std::string reason;
  {
    // The inner block ends the limit before the results are checked.
    tevra_testing::FileSizeLimit limit(1024);
    try
    {
      WriteCurvesPlot(alignment, file);
    }
    catch (const std::runtime_error& error)
    {
      reason = error.what();
    }
  }
  EXPECT_NE(reason.find("'" + file + "'"), std::string::npos) << reason;
  // Comparing inside EXPECT_TRUE keeps a failure from printing the raw picture bytes.
  EXPECT_TRUE(ReadBytes(file) == earlier) << "the earlier plot was changed or removed";
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries, std::vector<std::string>{ "plot.jpg" });
}
