// The labels a label file's values become in the drawing, what a file holds
// beyond them, and whether a drawing still shows a loaded file.
#include "LabelFileValues.h"

#include <gtest/gtest.h>

#include <itkImageRegionIterator.h>

#include <cmath>
#include <limits>

namespace
{
using Float3 = itk::Image<float, 3>;

Float3::Pointer ImageOf(const std::vector<float>& values)
{
  auto image = Float3::New();
  image->SetRegions(Float3::SizeType{ { values.size(), 1, 1 } });
  image->Allocate();
  std::copy(values.begin(), values.end(), image->GetBufferPointer());
  return image;
}

// The label of each value, as the table of the drawing's labels gives it:
// the program's labels, the other tools' values for the same regions, and a
// 5 that is label 9 once the file reaches 10.
TEST(LabelFileValues, ValuesBecomeTheDrawingsLabels)
{
  const struct
  {
    unsigned int value, largest;
    int label;
  } cases[] = {
    { 0, 9, 0 },    { 1, 9, 1 },    { 175, 255, 1 }, { 185, 255, 1 }, { 255, 255, 1 }, { 2, 9, 2 },
    { 100, 100, 2 }, { 3, 9, 3 },   { 250, 250, 3 }, { 4, 9, 4 },     { 25, 25, 4 },   { 200, 200, 4 },
    { 5, 9, 5 },    { 5, 10, 9 },   { 150, 150, 5 }, { 6, 9, 6 },     { 7, 9, 7 },     { 10, 10, 7 },
    { 8, 9, 8 },    { 9, 9, 9 },    { 11, 11, 0 },   { 256, 1605, 0 }, { 1001, 1605, 0 }, { 1605, 1605, 0 },
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(DrawingLabelOfFileValue(c.value, c.largest), c.label) << c.value << " in a file up to " << c.largest;
  }
  // Stored values as float: fractions cut off as the unsigned reading does,
  // negative values no label.
  EXPECT_EQ(DrawingLabelOfStoredValue(2.75f, 9), 2);
  EXPECT_EQ(DrawingLabelOfStoredValue(-1.0f, 9), 0);
  EXPECT_EQ(DrawingLabelOfStoredValue(std::numeric_limits<float>::quiet_NaN(), 9), 0);
  EXPECT_EQ(DrawingLabelOfStoredValue(1e12f, 9), 0);
}

// 1 to 9 are kept but for 5 in a file reaching 10; everything else (a tool's
// 255, an atlas's 1001, a fraction, a negative value) is counted with its
// voxels.
TEST(LabelFileValues, CensusNamesTheLabelsTheDrawingCannotKeep)
{
  const Float3::Pointer file = ImageOf({ 0, 1, 1, 5, 9, 255, 255, 255, 1001, 2.5f, -3, 0, 7 });
  const LabelFileCensus census = TakeLabelFileCensus(*file, 1001);
  EXPECT_EQ(census.labelCount, 8u);
  EXPECT_EQ(census.smallestLabel, -3.0);
  EXPECT_EQ(census.largestLabel, 1001.0);
  EXPECT_EQ(census.labelsNotKept, (std::vector<double>{ -3, 2.5, 5, 255, 1001 }));
  EXPECT_EQ(census.labelledVoxels, 11u);
  EXPECT_EQ(census.voxelsNotKept, 7u);

  // Not-a-number voxels of a float file are one label more, never kept.
  const LabelFileCensus withNaN =
    TakeLabelFileCensus(*ImageOf({ 0, 1, std::numeric_limits<float>::quiet_NaN(), 2, std::nanf("") }), 2);
  EXPECT_EQ(withNaN.labelCount, 3u);
  ASSERT_EQ(withNaN.labelsNotKept.size(), 1u);
  EXPECT_TRUE(std::isnan(withNaN.labelsNotKept[0]));
  EXPECT_EQ(withNaN.voxelsNotKept, 2u);
  EXPECT_EQ(withNaN.labelledVoxels, 4u);

  // The same 5 in a file whose largest value is 9 is kept.
  const LabelFileCensus small = TakeLabelFileCensus(*ImageOf({ 0, 5, 9, 9 }), 9);
  EXPECT_EQ(small.labelCount, 2u);
  EXPECT_TRUE(small.labelsNotKept.empty());
  EXPECT_EQ(small.voxelsNotKept, 0u);
}

TEST(LabelFileValues, ListsNameTheFirstValuesAndCountTheRest)
{
  EXPECT_EQ(ListOfLabelValues({ 5 }, 3), "5");
  EXPECT_EQ(ListOfLabelValues({ 5, 10 }, 3), "5 and 10");
  EXPECT_EQ(ListOfLabelValues({ 5, 10, 11, 12 }, 3), "5, 10, 11 and 12") << "one more is named, not counted";
  EXPECT_EQ(ListOfLabelValues({ 5, 10, 11, 12, 1605 }, 3), "5, 10, 11 and 2 more");
  EXPECT_EQ(ListOfLabelValues({ 2.5, 1001 }, 3), "2.5 and 1001");
}

// A drawing shows a file while each voxel holds the label its value becomes;
// one voxel drawn over, or a grid of another size, and it no longer does.
TEST(LabelFileValues, DrawingShowsTheFileUntilAVoxelChanges)
{
  const Float3::Pointer file = ImageOf({ 0, 255, 5, 1001, 3, 10 });
  Float3::Pointer drawing = ImageOf({ 0, 1, 9, 0, 3, 7 });
  EXPECT_TRUE(DrawingShowsLabelFile(*drawing, *file, 1001));
  drawing->GetBufferPointer()[3] = 2.0f;
  EXPECT_FALSE(DrawingShowsLabelFile(*drawing, *file, 1001));
  drawing->GetBufferPointer()[3] = 0.0f;
  EXPECT_TRUE(DrawingShowsLabelFile(*drawing, *file, 1001));
  EXPECT_FALSE(DrawingShowsLabelFile(*ImageOf({ 0, 1, 9, 0, 3 }), *file, 1001));
}
} // namespace
