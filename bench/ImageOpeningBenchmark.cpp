// Opening a brain-sized volume in the real main window against a plain ITK
// read of the same file, and the time of one slice step. Needs a display (run
// under xvfb-run); runs in a private scratch HOME like the tests:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/tevra_image_opening_bench
#include "ImageWriting.h"
#include "ScratchHome.h"
#include "TevraGlobals.h"
#include "WebEngineSandbox.h"
#include "fMainWindow.h"

#include <QApplication>
#include <QFile>
#include <QSlider>
#include <QSurfaceFormat>
#include <QTest>
#include <QVTKOpenGLNativeWidget.h>

#include <itkImageFileReader.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkNew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace
{
using Float3 = itk::Image<float, 3>;
using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// 181 x 217 x 181 voxels of 1 mm, stored RAS (as many brain templates are),
// so opening has a real reorientation to do.
std::string WriteVolume(const std::string& folder)
{
  auto image = Float3::New();
  image->SetRegions(Float3::SizeType{ { 181, 217, 181 } });
  const double origin[3] = { 90.0, 126.0, -72.0 };
  image->SetOrigin(origin);
  Float3::DirectionType direction;
  direction.SetIdentity();
  direction[0][0] = -1.0;
  direction[1][1] = -1.0;
  image->SetDirection(direction);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<Float3> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto index = it.GetIndex();
    it.Set(static_cast<float>((index[0] * 7 + index[1] * 13 + index[2] * 29) % 1000));
  }
  const std::string path = folder + "/volume_t1.nii.gz";
  if (!WriteImageFile<Float3>(image, path))
  {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  return path;
}
} // namespace

int main(int argc, char** argv)
{
  const int status = tevra_testing::RunInScratchHome(argc, argv);
  if (status >= 0)
  {
    return status;
  }
  ::setenv("TEVRA_UNATTENDED", "1", 0);
  ::mkdir(settingsFolder.c_str(), 0700);
  ::mkdir(versionFolder.c_str(), 0700);
  // The main window's help pages make a web engine, which ends the process
  // as root unless its sandbox is off (as the program itself does).
  turnOffWebEngineSandboxWhenRoot(dailyLogFile);
  QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  const std::string file = WriteVolume(tevra_testing::MakeScratchDir("bench"));

  fMainWindow window;
  window.resize(1600, 1000);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window))
  {
    std::fprintf(stderr, "the window was not shown (no display?)\n");
    return 1;
  }

  // Counts the renders of the three views' render windows.
  int renders = 0;
  vtkNew<vtkCallbackCommand> countRender;
  countRender->SetClientData(&renders);
  countRender->SetCallback([](vtkObject*, unsigned long, void* count, void*) { ++*static_cast<int*>(count); });
  for (QVTKOpenGLNativeWidget* view : window.findChildren<QVTKOpenGLNativeWidget*>())
  {
    view->renderWindow()->AddObserver(vtkCommand::StartEvent, countRender);
  }

  constexpr int runs = 5;
  int rendersPerOpening = 0;
  std::vector<double> plainReads, openings, frames;
  for (int run = 0; run < runs; ++run)
  {
    auto start = Clock::now();
    auto reader = itk::ImageFileReader<Float3>::New();
    reader->SetFileName(file);
    reader->Update();
    plainReads.push_back(MillisecondsSince(start));

    // The File menu's road without its picker: read, checks, reorientation,
    // view manager, table row, and the three views rendered once.
    start = Clock::now();
    renders = 0;
    window.openImages({ QString::fromStdString(file) }, true);
    openings.push_back(MillisecondsSince(start));
    rendersPerOpening = renders;

    start = Clock::now();
    window.UpdateRenderWindows();
    frames.push_back(MillisecondsSince(start));
    QApplication::processEvents();
    window.CloseAllImages();
  }

  // The same volume opened beside an image already shown (views, sliders and
  // controls already up), then closed again.
  window.openImages({ QString::fromStdString(file) }, true);
  QApplication::processEvents();
  const std::string copy = file.substr(0, file.size() - 7) + "_copy.nii.gz";
  QFile::copy(QString::fromStdString(file), QString::fromStdString(copy));
  std::vector<double> besides;
  int rendersBeside = 0;
  for (int run = 0; run < runs; ++run)
  {
    const auto start = Clock::now();
    renders = 0;
    window.openImages({ QString::fromStdString(copy) }, true);
    besides.push_back(MillisecondsSince(start));
    rendersBeside = renders;
    QApplication::processEvents();
    window.CloseImage();
  }
  QSlider* slider = window.Form().axialViewSlider;
  constexpr int steps = 60;
  const int first = std::max(slider->minimum(), slider->value() - steps / 2);
  slider->setValue(first);
  renders = 0;
  const auto start = Clock::now();
  for (int step = 1; step <= steps; ++step)
  {
    // Moves the shown image to the slice and renders the axial view.
    slider->setValue(first + step);
  }
  const double slice = MillisecondsSince(start) / steps;
  const double rendersPerStep = static_cast<double>(renders) / steps;
  // What a person sees: each step also reaches the screen through Qt's paint.
  renders = 0;
  const auto paintedStart = Clock::now();
  for (int step = 1; step <= steps; ++step)
  {
    slider->setValue(first + steps - step);
    QApplication::processEvents();
  }
  const double paintedSlice = MillisecondsSince(paintedStart) / steps;
  const double rendersPerPaintedStep = static_cast<double>(renders) / steps;

  const double read = Median(plainReads);
  const double open = Median(openings);
  const double frame = Median(frames);
  std::printf("volume: 181 x 217 x 181 float, 1 mm, stored RAS, gzip-compressed NIfTI\n");
  std::printf("plain ITK read:             %8.1f ms (median of %d)\n", read, runs);
  std::printf("opening through File road:  %8.1f ms (median of %d)\n", open, runs);
  std::printf("one render of three views:  %8.1f ms\n", frame);
  std::printf("view renders per opening:   %8d\n", rendersPerOpening);
  std::printf("opening beside a shown one: %8.1f ms (median of %d), %d view renders\n", Median(besides), runs,
              rendersBeside);
  std::printf("  that / (read + frame):    %8.2f\n", Median(besides) / (read + frame));
  std::printf("opening / plain read:       %8.2f\n", open / read);
  std::printf("opening / (read + frame):   %8.2f   (goal: at most 1.5)\n", open / (read + frame));
  std::printf("one axial slice step:       %8.2f ms  (goal: under 10 ms), %.1f view renders\n", slice, rendersPerStep);
  std::printf("  with Qt's paint:          %8.2f ms, %.1f view renders\n", paintedSlice, rendersPerPaintedStep);
  return 0;
}
