// The mask editing on stand-ins for the drawing, the images, the drawing
// controls and the window: what it asks of each before any image is loaded,
// and the tool it keeps for the views.
#include "MaskEditing.h"

#include "DrawingControls.h"
#include "EditedDrawing.h"
#include "MaskEditingHost.h"
#include "MaskImagesHost.h"
#include "ViewCommandHost.h"

#include <gtest/gtest.h>

#include <QString>

#include <vector>

namespace
{
// Counts every call; answers as a drawing holding labels would.
class CountingDrawing : public EditedDrawing
{
public:
  // The default outcome is enough here, because the tests look only at whether the call came.
  ReadOutcome ReadLabelFile(const std::string&, const SlicerManager&, const std::string&,
                            const std::function<std::string(const std::string&)>&) override
  {
    ++calls;
    return {};
  }
  void Clear(int) override { ++calls; }
  bool Undo() override
  {
    // Undo is counted twice: in calls like the rest, and in undos so that a test can tell it from
    // the other calls.
    ++calls;
    ++undos;
    return true;
  }
  std::array<int, 4> CountFirstLabels() const override
  {
    ++calls;
    // Counts other than zero, so that an answer passed on from the drawing differs from the zeros
    // expected when no image is loaded.
    return { 0, 5, 6, 7 };
  }
  IndexList IndicesWhere(const std::function<bool(short)>&) const override
  {
    ++calls;
    // One index rather than none: an empty list in a test then shows that the drawing was not
    // asked.
    return { { 1, 2, 3 } };
  }
  bool IsDefined() const override
  {
    ++calls;
    return true;
  }
  FloatImage::Pointer AsImage() const override
  {
    ++calls;
    // A real image object, so a null MaskImage() can only be the editing's own decision.
    return FloatImage::New();
  }

  // Mutable because the const overrides count their calls too.
  mutable int calls = 0;
  int undos = 0;
};

// The state before any image is loaded: no managers, index -1 for no selection and no comparison
// viewers.
class NoImages : public MaskImagesHost
{
public:
  std::vector<SlicerManager*> MaskImages() const override { return {}; }
  int SelectedMaskImageIndex() const override { return -1; }
  void RenderSelectedImage() override { ++renders; }
  bool InComparisonMode() const override { return false; }
  std::vector<vtkSmartPointer<Slicer>> ComparisonMaskViewers() const override { return {}; }
  int renders = 0;
};

// Fixed panel answers, with label and brush differing (3 and 2) so that mixing them up fails a
// test. The cursor states are kept in order, not just the last one.
class Controls : public DrawingControls
{
public:
  int PanelDrawingLabel() const override { return 3; }
  int PanelBrushIndex() const override { return 2; }
  float PanelMaskOpacity() const override { return 0.5f; }
  void ShowViewOnlyMode() override { ++viewOnlyShown; }
  void ShowDrawingCursor(bool drawing) override { cursors.push_back(drawing); }
  int viewOnlyShown = 0;
  std::vector<bool> cursors;
};

// Records only what the tests ask about, openings and replacements; the other requests get empty
// or unchanged answers.
class Window : public MaskEditingHost
{
public:
  QString StartFolder() const override { return {}; }
  std::string ScratchFolder() const override { return {}; }
  QWidget* DialogParent() override { return nullptr; }
  std::string ThreeDimensionalCopy(const std::string& file) override { return file; }
  std::string GridDifference(const std::string&, const std::string&) const override { return {}; }
  void ShowMaskProgress(qint64, const std::string&, qint64) override {}
  void OpenWrittenImage(const std::string&) override { ++opened; }
  void DicomSliceRead(const std::string&) override {}
  void OpenMaskRegistration(const std::string&, const std::string&) override {}
  void DrawingReplaced() override { ++replaced; }
  int opened = 0;
  int replaced = 0;
};

struct Editing
{
  CountingDrawing drawing;
  NoImages images;
  Controls controls;
  Window window;
  MaskEditing editing{ drawing, images, controls, window };
};
} // namespace

TEST(MaskEditing, WithoutAnImageTheDrawingIsNeitherReadNorChanged)
{
  Editing e;
  e.editing.Clear(1);
  e.editing.Clear(-1);
  // All four counts must be zero, where the drawing would have given 0, 5, 6, 7.
  EXPECT_EQ(e.editing.LabelCounts(), (std::array<int, 4>{}));
  EXPECT_TRUE(e.editing.LabelIndices(2).empty());
  EXPECT_TRUE(e.editing.TumorAndEdemaIndices().empty());
  EXPECT_TRUE(e.editing.MaskImage().IsNull());
  EXPECT_FALSE(e.editing.IsMaskDefined());
  e.editing.ApplyMaskToImages();
  // Must come before Undo below, which raises this count.
  EXPECT_EQ(e.drawing.calls, 0);
  EXPECT_EQ(e.window.replaced, 0) << "nothing was cleared";
  EXPECT_EQ(e.window.opened, 0) << "no masked image without a mask";
  // Undo works on the history the drawing keeps, whatever is shown.
  e.editing.Undo();
  EXPECT_EQ(e.drawing.undos, 1);
}

TEST(MaskEditing, TheToolIsKeptForTheViewsAndTheCursorFollowsIt)
{
  Editing e;
  EXPECT_EQ(e.editing.DrawMode(), ViewCommandHost::ViewOnly);
  e.editing.SetDrawMode(ViewCommandHost::Sphere);
  EXPECT_EQ(e.editing.DrawMode(), ViewCommandHost::Sphere);
  // -1 (a label or brush change) and numbers that name no tool keep it.
  e.editing.SetDrawMode(-1);
  // Sphere + 1 lies just past the highest number accepted as a tool.
  e.editing.SetDrawMode(ViewCommandHost::Sphere + 1);
  EXPECT_EQ(e.editing.DrawMode(), ViewCommandHost::Sphere);
  e.editing.StopDrawing();
  EXPECT_EQ(e.editing.DrawMode(), ViewCommandHost::ViewOnly);
  EXPECT_EQ(e.controls.viewOnlyShown, 1);
  // One entry for each of the three SetDrawMode calls, the two ignored numbers included, since the
  // kept tool still draws. StopDrawing adds none: it goes through ShowViewOnlyMode instead.
  EXPECT_EQ(e.controls.cursors, (std::vector<bool>{ true, true, true }));
  e.editing.SetDrawMode(ViewCommandHost::ViewOnly);
  EXPECT_EQ(e.controls.cursors.back(), false);
  // Label and brush are the panel's.
  EXPECT_EQ(e.editing.DrawingLabel(), 3);
  EXPECT_EQ(e.editing.BrushIndex(), 2);
  // Choosing tools and reading the panel leave the drawing itself alone.
  EXPECT_EQ(e.drawing.calls, 0);
}
