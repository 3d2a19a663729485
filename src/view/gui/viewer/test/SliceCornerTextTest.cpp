// The corner texts of a slice view, drawn for real in a Qt VTK widget under
// Xvfb: where each text lands, the size it is drawn at, and that rows and
// columns of texts fit the view (measured with a separate text mapper).
#include "SliceCornerText.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <vtkObjectFactory.h>
#include <vtkRenderer.h>
#include <vtkTextMapper.h>
#include <vtkTextProperty.h>

#include <algorithm>
#include <string>

using namespace viewer_testing;

namespace
{
// One view with a black background and white corner texts.
struct TextView
{
  TextView(int width, int height) : windows(width, height)
  {
    renderer->SetBackground(0.0, 0.0, 0.0);
    text->GetTextProperty()->SetColor(1.0, 1.0, 1.0);
    renderer->AddViewProp(text);
    windows.Window(0)->AddRenderer(renderer);
  }

  void Resize(int width, int height)
  {
    windows.Widget(0)->resize(width, height);
    ProcessEvents();
  }

  void Render()
  {
    windows.Window(0)->Render();
    ProcessEvents();
  }

  // Extent in pixels of a text at a font size, measured by a mapper of its own
  // with the annotation's text property.
  std::array<int, 2> Extent(const char* shown, int fontSize)
  {
    auto mapper = vtkSmartPointer<vtkTextMapper>::New();
    mapper->GetTextProperty()->ShallowCopy(text->GetTextProperty());
    mapper->GetTextProperty()->SetFontSize(fontSize);
    mapper->SetInput(shown);
    std::array<int, 2> extent{};
    mapper->GetSize(renderer, extent.data());
    return extent;
  }

  ViewWindows windows;
  vtkSmartPointer<vtkRenderer> renderer = vtkSmartPointer<vtkRenderer>::New();
  vtkSmartPointer<SliceCornerText> text = vtkSmartPointer<SliceCornerText>::New();
};

// Bounding box of the bright pixels: {xmin, ymin, xmax, ymax}, origin bottom
// left; xmin > xmax when there are none.
std::array<int, 4> BrightBox(vtkRenderWindow* window)
{
  const Pixels pixels(window);
  std::array<int, 4> box{ pixels.Width(), pixels.Height(), -1, -1 };
  for (int y = 0; y < pixels.Height(); ++y)
  {
    for (int x = 0; x < pixels.Width(); ++x)
    {
      if (pixels.At(x, y).r > 128)
      {
        box = { std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y) };
      }
    }
  }
  return box;
}
} // namespace

TEST(SliceCornerText, EachTextIsDrawnInItsCornerOrEdge)
{
  constexpr int kSide = 400;
  TextView view(kSide, kSide);
  // Position, and the part of the view (in thirds) the text must lie in.
  struct Case
  {
    int position;
    int column; // 0 left, 1 middle, 2 right
    int row;    // 0 bottom, 1 middle, 2 top
  };
  const Case cases[] = { { 0, 0, 0 }, { 1, 2, 0 }, { 2, 0, 2 }, { 3, 2, 2 },
                         { 4, 1, 0 }, { 5, 2, 1 }, { 6, 0, 1 }, { 7, 1, 2 } };
  for (const Case& c : cases)
  {
    for (int i = 0; i < 8; ++i)
    {
      view.text->SetText(i, i == c.position ? "Sagittal" : "");
    }
    view.Render();
    const std::array<int, 4> box = BrightBox(view.windows.Window(0));
    SCOPED_TRACE("position " + std::to_string(c.position));
    ASSERT_LE(box[0], box[2]) << "nothing drawn";
    const int third = kSide / 3;
    EXPECT_EQ(box[0] / third, c.column);
    EXPECT_EQ(box[2] / third, c.column);
    EXPECT_EQ(box[1] / third, c.row);
    EXPECT_EQ(box[3] / third, c.row);
  }
}

TEST(SliceCornerText, FontSizeFollowsTheViewHeightAndTextsFitTheView)
{
  // Short texts get a tenth of the view's height, at most 25 and at least 6;
  // texts too long for a row are drawn smaller until the row takes at most
  // 90 % of the width.
  const std::string longName(20, 'W');
  struct Case
  {
    int width;
    int height;
    std::string description;
    int expectedSize; // 0: smaller than the height gives, fitted to the width
  };
  const Case cases[] = { { 600, 600, "t1ce", 25 }, { 600, 300, "t1ce", 25 }, { 400, 180, "t1ce", 18 },
                         { 300, 100, "t1ce", 10 }, { 200, 40, "t1ce", 6 },   { 300, 400, longName, 0 } };
  TextView view(cases[0].width, cases[0].height);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " " + c.description);
    view.Resize(c.width, c.height);
    view.text->SetText(0, "Coronal");
    view.text->SetText(2, c.description.c_str());
    view.text->SetText(3, "12 / 181");
    view.Render();
    const int size = view.text->GetShownFontSize();
    if (c.expectedSize > 0)
    {
      EXPECT_EQ(size, c.expectedSize);
    }
    else
    {
      const int fromHeight = std::min(25, c.height / 10);
      EXPECT_LT(size, fromHeight);
      // Largest size that fits: one point more would not.
      const int widthAtNext = view.Extent(c.description.c_str(), size + 1)[0] + view.Extent("12 / 181", size + 1)[0];
      EXPECT_GT(widthAtNext, 0.9 * c.width);
      EXPECT_GE(size, 6);
    }
    const int topRow = view.Extent(c.description.c_str(), size)[0] + view.Extent("12 / 181", size)[0];
    const int leftColumn = view.Extent("Coronal", size)[1] + view.Extent(c.description.c_str(), size)[1];
    if (size > 6)
    {
      EXPECT_LE(topRow, 0.9 * c.width);
      EXPECT_LE(leftColumn, 0.9 * c.height);
    }
  }
}

TEST(SliceCornerText, SizeIsChosenAgainWhenTheViewOrATextChanges)
{
  TextView view(500, 500);
  view.text->SetText(2, "t1");
  view.Render();
  EXPECT_EQ(view.text->GetShownFontSize(), 25);

  view.Resize(500, 120);
  view.Render();
  EXPECT_EQ(view.text->GetShownFontSize(), 12);

  view.text->SetText(2, std::string(60, 'W').c_str());
  view.Render();
  EXPECT_LT(view.text->GetShownFontSize(), 12);

  view.text->SetText(2, "t1");
  view.Resize(500, 500);
  view.Render();
  EXPECT_EQ(view.text->GetShownFontSize(), 25);
  const std::array<int, 4> box = BrightBox(view.windows.Window(0));
  ASSERT_LE(box[0], box[2]);
  // Drawn at the chosen size: the ink of the glyphs fills most of the line a
  // mapper of its own measures at that size (the line adds the descent), and
  // a size of 12 would fill less than half of it.
  const int ink = box[3] - box[1] + 1;
  const int line = view.Extent("t1", 25)[1];
  EXPECT_GE(ink, 0.6 * line);
  EXPECT_LE(ink, line);
}

namespace
{
// The corner texts with their eight text mappers in view.
class ObservedCornerText : public SliceCornerText
{
public:
  static ObservedCornerText* New();
  vtkTypeMacro(ObservedCornerText, SliceCornerText);
  vtkTextMapper* Mapper(int position) const { return TextMapper[position]; }
};
vtkStandardNewMacro(ObservedCornerText);
} // namespace

// A slice step changes one text: the other texts keep their mappers as they
// were, so they are not drawn again; a change of the text property still
// reaches every one of them.
TEST(SliceCornerText, AChangedTextLeavesTheOtherTextsAsTheyWere)
{
  TextView view(500, 500);
  auto text = vtkSmartPointer<ObservedCornerText>::New();
  text->GetTextProperty()->SetColor(1.0, 1.0, 1.0);
  view.renderer->RemoveViewProp(view.text);
  view.renderer->AddViewProp(text);
  text->SetText(0, "slice 10");
  text->SetText(3, "t1");
  view.Render();
  // A mapper draws its text again when it or its property was modified.
  const auto modified = [&text](int position)
  { return std::max(text->Mapper(position)->vtkObject::GetMTime(), text->Mapper(position)->GetTextProperty()->GetMTime()); };
  const vtkMTimeType unchanged = modified(3);

  text->SetText(0, "slice 11");
  view.Render();
  EXPECT_EQ(modified(3), unchanged);
  EXPECT_GT(modified(0), unchanged);
  EXPECT_STREQ(text->Mapper(0)->GetInput(), "slice 11");
  EXPECT_EQ(text->Mapper(3)->GetTextProperty()->GetFontSize(), text->GetShownFontSize());

  text->GetTextProperty()->SetColor(1.0, 0.0, 0.0);
  view.Render();
  for (int position : { 0, 3 })
  {
    EXPECT_DOUBLE_EQ(text->Mapper(position)->GetTextProperty()->GetColor()[1], 0.0) << position;
    EXPECT_EQ(text->Mapper(position)->GetTextProperty()->GetFontSize(), text->GetShownFontSize()) << position;
  }
}
