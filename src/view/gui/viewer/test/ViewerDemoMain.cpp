// A small program for looking at the slice viewer: shows an image file in the
// three views and writes a screenshot of them.
//   tevra_viewer_demo <image file> <screenshot.png> [preset 0-6]
#include "ViewerDemo.h"

#include <QApplication>
#include <QSurfaceFormat>
#include <QVTKOpenGLNativeWidget.h>

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
  if (argc < 3)
  {
    std::cerr << "usage: " << argv[0] << " <image file> <screenshot.png> [preset 0-6]\n";
    return 1;
  }
  QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  try
  {
    const int preset = argc > 3 ? std::stoi(argv[3]) : 0;
    const ViewerDemoShot shot = ShowImageFileInThreeViews(argv[1], argv[2], preset);
    std::cout << "Wrote " << argv[2] << " (" << shot.width << " x " << shot.height << ")\n";
    return 0;
  }
  catch (const std::exception& error)
  {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
