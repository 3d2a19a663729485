#pragma once

#include "Slicer.h"

#include <itkImage.h>

#include <QVTKOpenGLNativeWidget.h>

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkSmartPointer.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class vtkActor;
class vtkActor2D;
class vtkCornerAnnotation;
class vtkCursor2D;
class vtkImageActor;
class vtkImageData;
class vtkLabeledDataMapper;
class vtkLookupTable;

namespace viewer_testing
{
using ImageType = itk::Image<float, 3>;
using VoxelFunction = std::function<float(int x, int y, int z)>;

struct Geometry
{
  std::array<int, 3> size;
  std::array<double, 3> spacing;
  std::array<double, 3> origin;
};

// A float image whose voxels get the values of the function.
ImageType::Pointer MakeImage(const Geometry& geometry, const VoxelFunction& value);
// A single-component float mask with the same grid, all zero.
vtkSmartPointer<vtkImageData> MakeMask(const Geometry& geometry);

// Values that differ between neighbours along every axis in a way that no
// flip or transpose reproduces: ((7x + 13y + 29z) mod 64) * 4, 0 ... 252.
float PositionCode(int x, int y, int z);

struct Rgb
{
  int r = 0;
  int g = 0;
  int b = 0;
};

// Three real VTK views in Qt widgets, as the main window has them.
class ViewWindows
{
public:
  explicit ViewWindows(int width = 300, int height = 300);
  ~ViewWindows();
  vtkGenericOpenGLRenderWindow* Window(int i) const { return mWindows[static_cast<std::size_t>(i)]; }
  QVTKOpenGLNativeWidget* Widget(int i) const { return mWidgets[static_cast<std::size_t>(i)].get(); }

private:
  std::vector<std::unique_ptr<QVTKOpenGLNativeWidget>> mWidgets;
  std::vector<vtkSmartPointer<vtkGenericOpenGLRenderWindow>> mWindows;
};

// The pixels of a render window as last rendered (origin bottom-left).
class Pixels
{
public:
  explicit Pixels(vtkRenderWindow* window);
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < mWidth && y < mHeight; }
  Rgb At(int x, int y) const;
  // Writes a PNG into $TEVRA_SCREENSHOT_DIR when that is set (for looking at
  // the views); returns the path written or an empty text.
  std::string SaveIfRequested(const std::string& name) const;

private:
  int mWidth = 0;
  int mHeight = 0;
  std::vector<unsigned char> mRgb;
};

// Display position (pixels, origin bottom-left) of a world point in a view.
std::array<double, 3> WorldToDisplay(Slicer* view, const std::array<double, 3>& world);

// World position of a voxel of an image geometry.
std::array<double, 3> VoxelCentre(const Geometry& geometry, int x, int y, int z);

// Expected grey of a value under a window/level mapping without a table.
int ExpectedGrey(double value, double window, double level);

// The layers a view's renderer draws, found among its props by what they draw
// (the image actor is the viewer's own); a layer the renderer does not hold
// is null.
struct ShownLayers
{
  vtkImageActor* overlay = nullptr;
  vtkImageData* overlayImage = nullptr; // the image the overlay layer shows
  vtkImageActor* mask = nullptr;
  vtkLookupTable* maskTable = nullptr; // the colour table the mask is drawn through
  vtkActor* cross = nullptr;           // the landmarks' crosses
  vtkActor* circle = nullptr;          // the landmarks' circles
  vtkActor2D* labels = nullptr;        // the landmarks' numbers
  vtkLabeledDataMapper* labelMapper = nullptr;
  vtkActor2D* cursorActor = nullptr;
  vtkCursor2D* cursor = nullptr; // the cursor's shape
  vtkCornerAnnotation* cornerText = nullptr;
};
ShownLayers LayersOf(Slicer* view);

// Lets Qt paint and process pending events.
void ProcessEvents();
} // namespace viewer_testing
