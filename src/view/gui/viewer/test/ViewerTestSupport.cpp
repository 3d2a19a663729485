/*
 * Helpers for checking slice views against known input. Synthetic images and masks share one
 * geometry, so a voxel's world position and expected grey can be computed independently of the
 * viewer. Tests can then compare these with pixels copied from a render window, finding the place
 * through the view's own camera. A view's layers are recognised by walking back through the VTK
 * pipeline behind each prop, since the props carry no names here.
 */
#include "ViewerTestSupport.h"

#include "SliceViewRenderWindow.h"

#include <QApplication>
#include <QImage>

#include <vtkActor.h>
#include <vtkActor2D.h>
#include <vtkCornerAnnotation.h>
#include <vtkCursor2D.h>
#include <vtkCursor3D.h>
#include <vtkImageActor.h>
#include <vtkImageData.h>
#include <vtkImageMapToWindowLevelColors.h>
#include <vtkImageMapper3D.h>
#include <vtkLabeledDataMapper.h>
#include <vtkLookupTable.h>
#include <vtkMapper.h>
#include <vtkOpenGLRenderWindow.h>
#include <vtkPolyDataMapper2D.h>
#include <vtkPropCollection.h>
#include <vtkRegularPolygonSource.h>
#include <vtkRenderer.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace viewer_testing
{
// Calls the value function once per voxel, with x running fastest. The direction is left at ITK's
// default, the identity.
ImageType::Pointer MakeImage(const Geometry& geometry, const VoxelFunction& value)
{
  auto image = ImageType::New();
  ImageType::SizeType size;
  for (unsigned k = 0; k < 3; ++k)
  {
    size[k] = static_cast<itk::SizeValueType>(geometry.size[k]);
  }
  image->SetRegions(size);
  image->SetSpacing(geometry.spacing.data());
  image->SetOrigin(geometry.origin.data());
  image->Allocate();
  for (int z = 0; z < geometry.size[2]; ++z)
  {
    for (int y = 0; y < geometry.size[1]; ++y)
    {
      for (int x = 0; x < geometry.size[0]; ++x)
      {
        image->SetPixel({ { x, y, z } }, value(x, y, z));
      }
    }
  }
  return image;
}

vtkSmartPointer<vtkImageData> MakeMask(const Geometry& geometry)
{
  auto mask = vtkSmartPointer<vtkImageData>::New();
  // VTK extents include both ends, so 40 voxels span 0 to 39.
  mask->SetExtent(0, geometry.size[0] - 1, 0, geometry.size[1] - 1, 0, geometry.size[2] - 1);
  mask->SetSpacing(geometry.spacing.data());
  mask->SetOrigin(geometry.origin.data());
  mask->AllocateScalars(VTK_FLOAT, 1);
  auto* voxels = static_cast<float*>(mask->GetScalarPointer());
  std::fill(voxels, voxels + mask->GetNumberOfPoints(), 0.0f);
  return mask;
}

// Gives multiples of 4 from 0 to 252 for non-negative indices: (1, 2, 3) sums to 120, leaves 56
// modulo 64 and yields 224. The factors are odd, so values along one axis repeat only after 64
// voxels, which exposes a view that is off by a slice.
float PositionCode(int x, int y, int z)
{
  return static_cast<float>(((7 * x + 13 * y + 29 * z) % 64) * 4);
}

ViewWindows::ViewWindows(int width, int height)
{
  for (int i = 0; i < 3; ++i)
  {
    auto widget = std::make_unique<QVTKOpenGLNativeWidget>();
    auto window = vtkSmartPointer<SliceViewRenderWindow>::New();
    widget->setRenderWindow(window);
    widget->resize(width, height);
    // Places the windows side by side without overlap: a width of 300 gives x = 20, 330 and 640.
    widget->move(20 + i * (width + 10), 20);
    widget->show();
    mWidgets.push_back(std::move(widget));
    mWindows.push_back(window);
  }
  ProcessEvents();
}

ViewWindows::~ViewWindows() = default;

Pixels::Pixels(vtkRenderWindow* window)
{
  const int* size = window->GetSize();
  mWidth = size[0];
  mHeight = size[1];
  auto data = vtkSmartPointer<vtkUnsignedCharArray>::New();
  auto* openGlWindow = vtkOpenGLRenderWindow::SafeDownCast(window);
  if (!openGlWindow || mWidth <= 0 || mHeight <= 0)
  {
    // A zero size marks the copy as empty, which SaveIfRequested checks.
    mWidth = mHeight = 0;
    return;
  }
  openGlWindow->GetPixelData(0, 0, mWidth - 1, mHeight - 1, 0, data, 0);
  mRgb.assign(data->GetPointer(0),
              data->GetPointer(0) + 3 * static_cast<std::size_t>(mWidth) * static_cast<std::size_t>(mHeight));
}

// Row 0 is the bottom one, as in VTK display coordinates. Both coordinates must lie inside the
// window; at width 200, pixel (5, 2) starts at byte 1215.
Rgb Pixels::At(int x, int y) const
{
  const std::size_t offset =
    3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(mWidth) + static_cast<std::size_t>(x));
  return Rgb{ mRgb[offset], mRgb[offset + 1], mRgb[offset + 2] };
}

// Returns an empty string, writing nothing, when the environment variable is unset or empty or no
// pixels were copied.
std::string Pixels::SaveIfRequested(const std::string& name) const
{
  const char* folder = std::getenv("TEVRA_SCREENSHOT_DIR");
  if (!folder || !*folder || mWidth == 0)
  {
    return {};
  }
  QImage image(mWidth, mHeight, QImage::Format_RGB888);
  for (int y = 0; y < mHeight; ++y)
  {
    for (int x = 0; x < mWidth; ++x)
    {
      const Rgb pixel = At(x, y);
      image.setPixel(x, mHeight - 1 - y, qRgb(pixel.r, pixel.g, pixel.b));
    }
  }
  const std::string path = std::string(folder) + "/" + name + ".png";
  image.save(QString::fromStdString(path));
  return path;
}

// Uses the renderer's current camera and window size, so the result holds only until either
// changes.
std::array<double, 3> WorldToDisplay(Slicer* view, const std::array<double, 3>& world)
{
  vtkRenderer* renderer = view->GetRenderer();
  renderer->SetWorldPoint(world[0], world[1], world[2], 1.0);
  renderer->WorldToDisplay();
  std::array<double, 3> display{};
  renderer->GetDisplayPoint(display.data());
  return display;
}

std::array<double, 3> VoxelCentre(const Geometry& geometry, int x, int y, int z)
{
  const int index[3] = { x, y, z };
  std::array<double, 3> world{};
  for (int k = 0; k < 3; ++k)
  {
    // The origin is the centre of voxel 0, so no half voxel is added: origin 10, spacing 0.5 and
    // index 3 give 11.5.
    world[k] = geometry.origin[k] + index[k] * geometry.spacing[k];
  }
  return world;
}

// Maps the window linearly to 0 to 255, clamps, then truncates. With window 200 and level 150, the
// value 150 gives 127.5 and so 127. The window must be positive.
int ExpectedGrey(double value, double window, double level)
{
  const double lower = level - window * 0.5;
  const double grey = (value - lower) * 255.0 / window;
  return static_cast<int>(std::clamp(grey, 0.0, 255.0));
}

void ProcessEvents()
{
  for (int i = 0; i < 3; ++i)
  {
    QApplication::processEvents();
  }
}

namespace
{
// The algorithm that feeds an algorithm's input port (null when none does).
vtkAlgorithm* Feeding(vtkAlgorithm* algorithm, int port = 0)
{
  // Accepting null lets calls be nested without a check at each step.
  return algorithm && algorithm->GetNumberOfInputConnections(port) > 0 ? algorithm->GetInputAlgorithm(port, 0)
                                                                       : nullptr;
}
} // namespace

ShownLayers LayersOf(Slicer* view)
{
  ShownLayers layers;
  vtkPropCollection* props = view->GetRenderer()->GetViewProps();
  // The collection keeps its own traversal position, so it must be reset first.
  props->InitTraversal();
  while (vtkProp* prop = props->GetNextProp())
  {
    // Must precede the vtkActor2D branch, because vtkCornerAnnotation derives from that class.
    if (auto* text = vtkCornerAnnotation::SafeDownCast(prop))
    {
      layers.cornerText = text;
    }
    else if (auto* image = vtkImageActor::SafeDownCast(prop))
    {
      if (image == view->GetImageActor())
      {
        continue;
      }
      vtkAlgorithm* colours = Feeding(image->GetMapper());
      // This class derives from vtkImageMapToColors, so testing for the base first would take the
      // overlay for the mask.
      if (vtkImageMapToWindowLevelColors::SafeDownCast(colours))
      {
        layers.overlay = image;
        vtkAlgorithm* reslice = Feeding(colours);
        // Takes the input of the reslice step, so this is the image before it is cut to a slice.
        layers.overlayImage = reslice ? vtkImageData::SafeDownCast(reslice->GetInputDataObject(0, 0)) : nullptr;
      }
      else if (auto* table = vtkImageMapToColors::SafeDownCast(colours))
      {
        layers.mask = image;
        layers.maskTable = vtkLookupTable::SafeDownCast(table->GetLookupTable());
      }
    }
    else if (auto* flat = vtkActor2D::SafeDownCast(prop))
    {
      if (auto* numbers = vtkLabeledDataMapper::SafeDownCast(flat->GetMapper()))
      {
        layers.labels = flat;
        layers.labelMapper = numbers;
      }
      else if (auto* lines = vtkPolyDataMapper2D::SafeDownCast(flat->GetMapper()))
      {
        layers.cursorActor = flat;
        layers.cursor = vtkCursor2D::SafeDownCast(Feeding(lines));
      }
    }
    else if (auto* actor = vtkActor::SafeDownCast(prop))
    {
      // The landmarks' layers: a clipper of glyphs of a cross or of a circle.
      vtkAlgorithm* shape = Feeding(Feeding(Feeding(actor->GetMapper())), 1);
      // A glyph filter takes its points on port 0 and its shape on port 1, so the source on port 1
      // tells the two layers apart.
      if (vtkCursor3D::SafeDownCast(shape))
      {
        layers.cross = actor;
      }
      else if (vtkRegularPolygonSource::SafeDownCast(shape))
      {
        layers.circle = actor;
      }
    }
  }
  return layers;
}
} // namespace viewer_testing
