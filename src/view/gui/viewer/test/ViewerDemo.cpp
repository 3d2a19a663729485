/*
 * Loads an image, passes it through a SlicerManager into three Qt OpenGL widgets and joins what
 * they drew into one PNG. The reoriented image is the one displayed, while the manager also
 * receives the direction and origin of the image as it was read. The widgets are shown and events
 * processed before the slicers get their render windows, and rendering comes before the pixels are
 * read back. A failed read or save ends in an exception.
 */
#include "ViewerDemo.h"

#include "ImageModality.h"
#include "ImageOrientation.h"
#include "ImageReading.h"
#include "Landmarks.h"
#include "SlicerManager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QVTKOpenGLNativeWidget.h>
#include <QWidget>

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkOpenGLRenderWindow.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace
{
// The pixels of a render window as a Qt image (top row first).
QImage ImageOfWindow(vtkRenderWindow* window)
{
  const int width = window->GetSize()[0];
  const int height = window->GetSize()[1];
  auto data = vtkSmartPointer<vtkUnsignedCharArray>::New();
  auto* openGlWindow = vtkOpenGLRenderWindow::SafeDownCast(window);
  QImage image(width, height, QImage::Format_RGB888);
  if (!openGlWindow || width <= 0 || height <= 0)
  {
    return image;
  }
  // The corners are inclusive, hence the minus one, and the fifth argument 0 selects the back
  // buffer.
  openGlWindow->GetPixelData(0, 0, width - 1, height - 1, 0, data, 0);
  for (int y = 0; y < height; ++y)
  {
    for (int x = 0; x < width; ++x)
    {
      const unsigned char* rgb = data->GetPointer(3 * (static_cast<vtkIdType>(y) * width + x));
      // VTK delivers the bottom row first and QImage counts from the top, so with a height of 320
      // row 0 goes to row 319.
      image.setPixel(x, height - 1 - y, qRgb(rgb[0], rgb[1], rgb[2]));
    }
  }
  return image;
}
} // namespace

ViewerDemoShot ShowImageFileInThreeViews(const std::string& imagePath, const std::string& screenshotPath, int preset,
                                         int viewSize)
{
  using ImageType = SlicerManager::ImageType;
  ImageType::Pointer read = ReadImage<ImageType>(imagePath);
  if (!read)
  {
    throw std::runtime_error("Cannot read the image file '" + imagePath + "'");
  }
  auto [fileOrientation, reoriented] = ReorientImage<ImageType>(read, "RAI");
  ImageType::Pointer shown = ResetImageDirection<ImageType>(reoriented);

  Landmarks landmarks(Landmarks::LandmarkType);
  Landmarks seeds(Landmarks::SeedPointType);
  Landmarks tissue(Landmarks::TissuePointType);
  SlicerManager manager(3, &landmarks, &seeds, &tissue);
  manager.mFileDirection = read->GetDirection();
  manager.SetOriginalOrigin(read->GetOrigin());
  manager.mFileOrientation = fileOrientation;
  manager.SetImage(shown);
  manager.mImageType = modalityFromFileName(imagePath, false);
  manager.SetFilename(imagePath);
  manager.mId = "0";

  // The empty drawing mask every view shows, on the image's grid.
  auto mask = vtkSmartPointer<vtkImageData>::New();
  // The grid is copied from the manager's image, so this has to follow SetImage.
  mask->SetExtent(manager.mImage->GetExtent());
  mask->SetSpacing(manager.mImage->GetSpacing());
  mask->SetOrigin(manager.mImage->GetOrigin());
  mask->AllocateScalars(VTK_FLOAT, 1);
  // AllocateScalars leaves the memory uninitialised; one float per point is enough because the
  // mask has one component.
  std::fill_n(static_cast<float*>(mask->GetScalarPointer()), mask->GetNumberOfPoints(), 0.0f);
  manager.SetMask(mask);

  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  std::vector<vtkSmartPointer<vtkGenericOpenGLRenderWindow>> renderWindows;
  for (int i = 0; i < 3; ++i)
  {
    // The parent window owns the widget and deletes it, whereas the vector keeps a counted
    // reference to each render window for the steps below.
    auto* widget = new QVTKOpenGLNativeWidget(&window);
    widget->setFixedSize(viewSize, viewSize);
    auto renderWindow = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
    widget->setRenderWindow(renderWindow);
    layout->addWidget(widget);
    renderWindows.push_back(renderWindow);
  }
  window.setWindowTitle(QString::fromStdString(manager.mBaseFileName));
  window.show();
  QApplication::processEvents();

  for (int i = 0; i < 3; ++i)
  {
    manager.SetRenderWindow(i, renderWindows[static_cast<std::size_t>(i)]);
    manager.GetSlicer(i)->SetMask(mask);
    manager.GetSlicer(i)->SetInitPosition();
  }
  manager.SetPreset(preset);
  manager.Render();
  manager.MoveViewsToSlicerPosition(0);
  QApplication::processEvents();

  QImage shot(3 * viewSize, viewSize, QImage::Format_RGB888);
  shot.fill(Qt::black);
  {
    // The inner scope ends the painting before the shot is saved. With views of 320 pixels the
    // panels start at x = 0, 320 and 640.
    QPainter painter(&shot);
    for (int i = 0; i < 3; ++i)
    {
      painter.drawImage(i * viewSize, 0, ImageOfWindow(renderWindows[static_cast<std::size_t>(i)]));
    }
  }
  if (!shot.save(QString::fromStdString(screenshotPath), "PNG"))
  {
    throw std::runtime_error("Cannot write the screenshot '" + screenshotPath + "'");
  }
  return ViewerDemoShot{ shot.width(), shot.height() };
}
