// The drawing on its own, without the window: strokes with their undo
// records, clearing by label, counting and listing labels. Expected values
// are counted by hand from the strokes drawn.
#include "DrawingMask.h"

#include "MaskUndoStack.h"

#include <gtest/gtest.h>

#include <vtkImageData.h>
#include <vtkNew.h>

namespace
{
// A drawing on a 4 x 3 x 2 grid (x fastest), all voxels 0.
struct Drawing
{
  Drawing()
  {
    vtkNew<vtkImageData> image;
    image->SetExtent(0, 3, 0, 2, 0, 1);
    image->SetSpacing(0.5, 1.0, 2.0);
    image->AllocateScalars(VTK_FLOAT, 1);
    drawing.Initialize(image);
  }
  float at(int x, int y, int z) { return *static_cast<float*>(voxels->GetScalarPointer(x, y, z)); }

  vtkSmartPointer<vtkImageData> voxels = vtkSmartPointer<vtkImageData>::New();
  MaskUndoStack history;
  DrawingMask drawing{ voxels, history };
};

using Index = DrawingMask::Index;
} // namespace

TEST(DrawingMask, StrokeSetsLabelsInsideTheGridAndItsUndoRestoresThem)
{
  Drawing d;
  ASSERT_EQ(d.voxels->GetNumberOfPoints(), 24);
  EXPECT_DOUBLE_EQ(d.voxels->GetSpacing()[2], 2.0);
  d.drawing.Stroke({ { { 0, 0, 0 } }, { { 3, 2, 1 } }, { { 1, 1, 0 } } }, 2);
  // The second stroke paints over one voxel of the first and reaches outside
  // the grid, which is skipped.
  d.drawing.Stroke({ { { 1, 1, 0 } }, { { 2, 1, 1 } }, { { 4, 0, 0 } }, { { 0, -1, 0 } } }, 1);
  EXPECT_EQ(d.at(0, 0, 0), 2.0f);
  EXPECT_EQ(d.at(3, 2, 1), 2.0f);
  EXPECT_EQ(d.at(1, 1, 0), 1.0f);
  EXPECT_EQ(d.at(2, 1, 1), 1.0f);
  const std::array<int, 4> counts = d.drawing.CountFirstLabels();
  EXPECT_EQ(counts[1], 2);
  EXPECT_EQ(counts[2], 2);
  EXPECT_EQ(counts[3], 0);
  ASSERT_EQ(d.history.Size(), 2u);
  // Two records in the second stroke: the voxels outside left none.
  EXPECT_EQ(d.history.Newest().size(), 2u);

  ASSERT_TRUE(d.history.Undo(d.voxels));
  EXPECT_EQ(d.at(1, 1, 0), 2.0f); // the first stroke's label comes back
  EXPECT_EQ(d.at(2, 1, 1), 0.0f);
  ASSERT_TRUE(d.history.Undo(d.voxels));
  EXPECT_FALSE(d.drawing.IsDefined());
}

TEST(DrawingMask, ClearRemovesOneLabelOrEveryLabelAsOneUndoableAction)
{
  Drawing d;
  d.drawing.Stroke({ { { 0, 0, 0 } }, { { 1, 0, 0 } } }, 1);
  d.drawing.Stroke({ { { 2, 0, 0 } }, { { 0, 2, 1 } } }, 3);
  d.drawing.Clear(1);
  EXPECT_EQ(d.at(0, 0, 0), 0.0f);
  EXPECT_EQ(d.at(1, 0, 0), 0.0f);
  EXPECT_EQ(d.at(2, 0, 0), 3.0f);
  EXPECT_TRUE(d.drawing.IsDefined());
  d.drawing.Clear(-1);
  EXPECT_FALSE(d.drawing.IsDefined());
  ASSERT_EQ(d.history.Size(), 4u);
  ASSERT_TRUE(d.history.Undo(d.voxels));
  EXPECT_EQ(d.at(2, 0, 0), 3.0f);
  EXPECT_EQ(d.at(0, 2, 1), 3.0f);
  EXPECT_EQ(d.at(0, 0, 0), 0.0f);
}

TEST(DrawingMask, ListsLabelledIndicesInGridOrderAndANewGridForgetsTheHistory)
{
  Drawing d;
  d.drawing.Stroke({ { { 3, 2, 1 } }, { { 1, 0, 0 } }, { { 0, 1, 0 } } }, 2);
  const DrawingMask::IndexList indices = d.drawing.IndicesWhere([](short value) { return value == 2; });
  const DrawingMask::IndexList expected = { { 1, 0, 0 }, { 0, 1, 0 }, { 3, 2, 1 } };
  EXPECT_EQ(indices, expected);
  EXPECT_TRUE(d.drawing.IndicesWhere([](short value) { return value == 1; }).empty());

  const DrawingMask::FloatImage::Pointer image = d.drawing.AsImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetPixel({ { 3, 2, 1 } }), 2.0f);
  EXPECT_TRUE(DrawingMask::HoldsLabel(image));

  vtkNew<vtkImageData> larger;
  larger->SetExtent(0, 4, 0, 4, 0, 4);
  larger->AllocateScalars(VTK_FLOAT, 1);
  d.drawing.Initialize(larger);
  EXPECT_EQ(d.voxels->GetNumberOfPoints(), 125);
  EXPECT_FALSE(d.drawing.IsDefined());
  EXPECT_TRUE(d.history.Empty());
  EXPECT_FALSE(d.drawing.LoadedLabelFileValues());
  EXPECT_TRUE(d.drawing.LoadedFilePixelType().empty());
}
