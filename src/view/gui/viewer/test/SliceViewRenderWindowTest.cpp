// The slice views' render window, rendered for real (Qt widgets, VTK OpenGL
// under Xvfb) beside VTK's own generic window: the same pictures on the
// screen and read back, depth still read back where VTK reads it, and
// scaled blits still filtered.
#include "SliceViewRenderWindow.h"
// OpenGL through GLEW, as VTK calls it: before Qt's OpenGL headers.
#include <vtk_glew.h>

#include "ImageToVTKImageFilter.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QVTKOpenGLNativeWidget.h>
#include <QWidget>

#include <vtkImageActor.h>
#include <vtkImageData.h>
#include <vtkOpenGLState.h>
#include <vtkRenderer.h>
#include <vtkTransform.h>

#include <array>
#include <memory>
#include <set>
#include <string>

using namespace viewer_testing;

namespace
{
// Anisotropic voxels, values that differ slice by slice.
const Geometry kGeometry{ { 40, 32, 12 }, { 1.0, 1.25, 3.0 }, { -20.0, 10.0, -18.0 } };

// One axial view in a Qt widget of its own: the image, the translucent
// cursor over it and the corner texts, as the main window shows a scan.
class View
{
public:
  View(vtkGenericOpenGLRenderWindow* window, ImageToVTKImageFilter<ImageType>* converter, int x)
    : window(window), widget(std::make_unique<QVTKOpenGLNativeWidget>()),
      transform(vtkSmartPointer<vtkTransform>::New()), slicer(vtkSmartPointer<Slicer>::New())
  {
    widget->setRenderWindow(window);
    widget->resize(301, 257);
    widget->move(x, 20);
    widget->show();
    ProcessEvents();
    slicer->SetImage(converter->GetOutput(), transform);
    slicer->SetRenderWindow(0, window);
    slicer->SetColorWindow(200.0);
    slicer->SetColorLevel(100.0);
    slicer->GetImageActor()->InterpolateOff();
    slicer->SetCurrentPosition(-3.0, 21.25, -6.0);
    slicer->Render();
    ProcessEvents();
  }

  // The picture as Qt has it (VTK's frame, drawn again, copied into the
  // widget's framebuffer), and as VTK reads it back from its own
  // framebuffers.
  QImage OnScreen()
  {
    slicer->Render();
    return widget->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
  }
  QImage ReadBack()
  {
    Pixels pixels(window);
    QImage image(pixels.Width(), pixels.Height(), QImage::Format_RGB32);
    for (int y = 0; y < pixels.Height(); ++y)
    {
      for (int x = 0; x < pixels.Width(); ++x)
      {
        const Rgb pixel = pixels.At(x, y);
        image.setPixel(x, y, qRgb(pixel.r, pixel.g, pixel.b));
      }
    }
    return image;
  }

  vtkGenericOpenGLRenderWindow* window;
  std::unique_ptr<QVTKOpenGLNativeWidget> widget;
  vtkSmartPointer<vtkTransform> transform;
  vtkSmartPointer<Slicer> slicer;
};

struct TwoViews
{
  TwoViews()
    : image(MakeImage(kGeometry, [](int x, int y, int z) { return PositionCode(x, y, z) * 0.8f + 10.0f * z; })),
      converter(ImageToVTKImageFilter<ImageType>::New())
  {
    converter->SetInput(image);
    converter->Update();
    ours = vtkSmartPointer<SliceViewRenderWindow>::New();
    stock = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
    oursView = std::make_unique<View>(ours, converter, 20);
    stockView = std::make_unique<View>(stock, converter, 340);
  }

  ImageType::Pointer image;
  ImageToVTKImageFilter<ImageType>::Pointer converter;
  vtkSmartPointer<SliceViewRenderWindow> ours;
  vtkSmartPointer<vtkGenericOpenGLRenderWindow> stock;
  std::unique_ptr<View> oursView;
  std::unique_ptr<View> stockView;
};

// The number of pixels that differ, and that the pictures show the scene
// (image greys, the cursor's red, the texts' white: many values).
void ExpectSamePicture(const QImage& ours, const QImage& stock, const std::string& what)
{
  ASSERT_EQ(ours.size(), stock.size()) << what;
  ASSERT_FALSE(ours.isNull()) << what;
  int differing = 0;
  std::set<QRgb> values;
  for (int y = 0; y < ours.height(); ++y)
  {
    for (int x = 0; x < ours.width(); ++x)
    {
      values.insert(ours.pixel(x, y));
      differing += ours.pixel(x, y) != stock.pixel(x, y) ? 1 : 0;
    }
  }
  EXPECT_EQ(differing, 0) << what;
  EXPECT_GT(values.size(), 64u) << what << ": the picture does not show the image";
}
} // namespace

TEST(SliceViewRenderWindow, DrawsWhatVtksOwnWindowDrawsToThePixelThroughResizesAndANewContext)
{
  TwoViews views;
  ExpectSamePicture(views.oursView->OnScreen(), views.stockView->OnScreen(), "on the screen");
  ExpectSamePicture(views.oursView->ReadBack(), views.stockView->ReadBack(), "read back");
  views.ours->MakeCurrent();
  EXPECT_FALSE(views.ours->DisplayFramebufferHasDepth());

  // Resized (the framebuffers are resized, not made again).
  for (View* view : { views.oursView.get(), views.stockView.get() })
  {
    view->widget->resize(412, 333);
    ProcessEvents();
    view->slicer->Render();
    ProcessEvents();
  }
  ExpectSamePicture(views.oursView->OnScreen(), views.stockView->OnScreen(), "resized, on the screen");
  ExpectSamePicture(views.oursView->ReadBack(), views.stockView->ReadBack(), "resized, read back");

  // Moved into another top-level widget: Qt makes a new OpenGL context, VTK
  // releases its framebuffers and makes them anew, with depth.
  QWidget holder;
  holder.resize(500, 400);
  holder.show();
  views.oursView->widget->setParent(&holder);
  views.oursView->widget->move(0, 0);
  views.oursView->widget->show();
  ProcessEvents();
  views.oursView->slicer->Render();
  ProcessEvents();
  ExpectSamePicture(views.oursView->OnScreen(), views.stockView->OnScreen(), "in a new context, on the screen");
  views.ours->MakeCurrent();
  EXPECT_FALSE(views.ours->DisplayFramebufferHasDepth());

  // Framebuffers made anew after a release have depth until the next frame.
  views.ours->ReleaseGraphicsResources(views.ours);
  views.ours->Start();
  EXPECT_TRUE(views.ours->DisplayFramebufferHasDepth());
  views.oursView->slicer->Render();
  ProcessEvents();
  views.ours->MakeCurrent();
  EXPECT_FALSE(views.ours->DisplayFramebufferHasDepth());
  ExpectSamePicture(views.oursView->OnScreen(), views.stockView->OnScreen(), "after a release, on the screen");
  views.oursView->widget->setParent(nullptr);
}

TEST(SliceViewRenderWindow, DepthIsStillReadBackWhereTheImageIsDrawn)
{
  TwoViews views;
  for (View* view : { views.oursView.get(), views.stockView.get() })
  {
    vtkRenderer* renderer = view->slicer->GetRenderer();
    const auto centre = WorldToDisplay(view->slicer, VoxelCentre(kGeometry, 20, 16, view->slicer->GetSlice()));
    const double onImage = renderer->GetZ(static_cast<int>(centre[0]), static_cast<int>(centre[1]));
    const double background = renderer->GetZ(1, 1);
    EXPECT_LT(onImage, 1.0);
    EXPECT_GT(onImage, 0.0);
    EXPECT_DOUBLE_EQ(background, 1.0);
  }
  // Both windows see the same depth.
  const auto at = WorldToDisplay(views.oursView->slicer, VoxelCentre(kGeometry, 7, 9, 6));
  EXPECT_DOUBLE_EQ(views.oursView->slicer->GetRenderer()->GetZ(static_cast<int>(at[0]), static_cast<int>(at[1])),
                   views.stockView->slicer->GetRenderer()->GetZ(static_cast<int>(at[0]), static_cast<int>(at[1])));
}

namespace
{
// A colour framebuffer of one row of RGBA pixels in a texture.
struct RowFramebuffer
{
  explicit RowFramebuffer(int width, const unsigned char* rgba = nullptr)
  {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  ~RowFramebuffer()
  {
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
  }
  std::vector<int> Reds(int width) const
  {
    std::vector<unsigned char> rgba(4 * static_cast<std::size_t>(width));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(0, 0, width, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<int> reds;
    for (int x = 0; x < width; ++x)
    {
      reds.push_back(rgba[4 * static_cast<std::size_t>(x)]);
    }
    return reds;
  }
  GLuint texture = 0;
  GLuint framebuffer = 0;
  bool complete = false;
};

// Blits a row of red 0, 255 into a row of the given width with the linear
// filter and reads the reds back.
std::vector<int> LinearBlitOfABlackAndARedPixel(int width)
{
  const unsigned char source[8] = { 0, 0, 0, 255, 255, 0, 0, 255 };
  RowFramebuffer from(2, source);
  RowFramebuffer to(width);
  EXPECT_TRUE(from.complete && to.complete);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from.framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.framebuffer);
  glBlitFramebuffer(0, 0, 2, 1, 0, 0, width, 1, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  return to.Reds(width);
}
} // namespace

TEST(SliceViewRenderWindow, AfterItsFrameUnscaledBlitsCopyAndScaledOnesStayFiltered)
{
  TwoViews views;
  // A frame of the window puts its blit into GLEW's table (the stock window
  // set up after it filled the table again).
  views.oursView->slicer->Render();
  views.ours->MakeCurrent();
  views.ours->GetState()->PushFramebufferBindings();
  EXPECT_EQ(LinearBlitOfABlackAndARedPixel(2), (std::vector<int>{ 0, 255 }));
  // Stretched to 8 pixels, the linear filter blends the two: reds between.
  const std::vector<int> stretched = LinearBlitOfABlackAndARedPixel(8);
  ASSERT_EQ(stretched.size(), 8u);
  EXPECT_EQ(stretched.front(), 0);
  EXPECT_EQ(stretched.back(), 255);
  int between = 0;
  for (int red : stretched)
  {
    between += red > 10 && red < 245 ? 1 : 0;
  }
  EXPECT_GE(between, 3) << "a stretched blit was not filtered linearly";
  views.ours->GetState()->PopFramebufferBindings();
}
