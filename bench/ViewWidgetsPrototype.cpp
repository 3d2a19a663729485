// What drawing the three slice views in one OpenGL widget would save at the
// start, measured on a prototype rather than on the program: a window of the
// screen's size with a strip of ordinary widgets above three views of a
// 181 x 217 x 181 volume of 16-bit integers (a slice, four corner texts and
// a cursor in each, as the program's views draw), the views made either as
// three QVTKOpenGLNativeWidget (each its own OpenGL context, as the program
// has them) or as one QVTKOpenGLNativeWidget whose render window holds three
// renderers side by side (one context). Each way starts as a process of its
// own, paints its empty views with the window first, then puts the volume
// into them and renders, as the program does with an image named on its
// command line; it is timed from the start of its process to the frame swap
// that puts the slices on the screen, reported by the opening benchmark's
// probe (FirstFrameProbe.cpp, loaded with LD_PRELOAD). The two ways are
// started alternately, the order swapped every round; one warm start each
// first.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/tevra_view_widgets_prototype [STARTS]
#include "BenchmarkFigures.h"
#include "FirstFrameStart.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSurfaceFormat>
#include <QVBoxLayout>
#include <QVTKOpenGLNativeWidget.h>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkCornerAnnotation.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkImageProperty.h>
#include <vtkImageSlice.h>
#include <vtkImageSliceMapper.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int kSize[3] = { 181, 217, 181 };

// A head-like volume: an ellipsoid of tissue with a brighter core and noise,
// zeros outside.
vtkSmartPointer<vtkImageData> MakeVolume()
{
  auto volume = vtkSmartPointer<vtkImageData>::New();
  volume->SetDimensions(kSize[0], kSize[1], kSize[2]);
  volume->SetSpacing(1.0, 1.0, 1.0);
  volume->AllocateScalars(VTK_SHORT, 1);
  auto* voxels = static_cast<std::int16_t*>(volume->GetScalarPointer());
  std::uint32_t noise = 20261228;
  for (int z = 0; z < kSize[2]; ++z)
  {
    for (int y = 0; y < kSize[1]; ++y)
    {
      for (int x = 0; x < kSize[0]; ++x)
      {
        const double dx = (x - 90.0) / 80.0, dy = (y - 108.0) / 100.0, dz = (z - 90.0) / 80.0;
        const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
        noise = noise * 1664525u + 1013904223u;
        const double value = r < 0.6 ? 700.0 : r < 0.9 ? 450.0 : r < 1.0 ? 150.0 : 0.0;
        *voxels++ = static_cast<std::int16_t>(value > 0.0 ? value + static_cast<double>(noise >> 26) : 0.0);
      }
    }
  }
  return volume;
}

// The slice, the corner texts and the cursor of one view, in its renderer.
void AddSliceView(vtkRenderer* renderer, vtkImageData* volume, int view)
{
  vtkNew<vtkImageSliceMapper> mapper;
  mapper->SetInputData(volume);
  mapper->SetOrientation(2 - view); // axial (z), coronal (y), sagittal (x)
  mapper->SetSliceNumber(kSize[2 - view] / 2);
  vtkNew<vtkImageSlice> slice;
  slice->SetMapper(mapper);
  slice->GetProperty()->SetColorWindow(800.0);
  slice->GetProperty()->SetColorLevel(400.0);
  renderer->AddViewProp(slice);

  vtkNew<vtkCornerAnnotation> texts;
  texts->SetText(0, "Image: 1 / 1");
  texts->SetText(1, "Slice: 90 / 180");
  texts->SetText(2, "W 800  L 400");
  texts->SetText(3, "Value: 0");
  renderer->AddViewProp(texts);

  // The cursor: two lines through the middle of the slice.
  double bounds[6];
  volume->GetBounds(bounds);
  const int across = view == 0 ? 0 : view == 1 ? 0 : 1;
  const int up = view == 0 ? 1 : 2;
  const int depth = 2 - view;
  double middle[3] = { (bounds[0] + bounds[1]) / 2, (bounds[2] + bounds[3]) / 2, (bounds[4] + bounds[5]) / 2 };
  vtkNew<vtkPoints> points;
  double point[3];
  for (int end = 0; end < 4; ++end)
  {
    std::copy(middle, middle + 3, point);
    if (end < 2)
    {
      point[across] = bounds[2 * across + end];
    }
    else
    {
      point[up] = bounds[2 * up + end - 2];
    }
    point[depth] += 1.0;
    points->InsertNextPoint(point);
  }
  vtkNew<vtkCellArray> lines;
  const vtkIdType first[2] = { 0, 1 }, second[2] = { 2, 3 };
  lines->InsertNextCell(2, first);
  lines->InsertNextCell(2, second);
  vtkNew<vtkPolyData> cursor;
  cursor->SetPoints(points);
  cursor->SetLines(lines);
  vtkNew<vtkPolyDataMapper> cursorMapper;
  cursorMapper->SetInputData(cursor);
  vtkNew<vtkActor> cursorActor;
  cursorActor->SetMapper(cursorMapper);
  cursorActor->GetProperty()->SetColor(0.2, 1.0, 0.2);
  renderer->AddViewProp(cursorActor);

  vtkCamera* camera = renderer->GetActiveCamera();
  camera->ParallelProjectionOn();
  if (view == 1)
  {
    camera->SetPosition(0, -1, 0);
    camera->SetViewUp(0, 0, 1);
  }
  else if (view == 2)
  {
    camera->SetPosition(1, 0, 0);
    camera->SetViewUp(0, 0, 1);
  }
  renderer->ResetCamera();
}

// One start of the prototype in the given way ("three" widgets or "one").
int ShowViews(int argc, char** argv, bool oneWidget)
{
  QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  QMainWindow window;
  auto* central = new QWidget;
  auto* column = new QVBoxLayout(central);
  auto* strip = new QHBoxLayout;
  for (const char* text : { "Images", "Segmentation", "Applications", "Window", "Level" })
  {
    strip->addWidget(new QPushButton(text));
  }
  strip->addWidget(new QLabel("Tevra view prototype"));
  column->addLayout(strip);
  auto* views = new QHBoxLayout;
  column->addLayout(views, 1);
  window.setCentralWidget(central);

  std::vector<vtkSmartPointer<vtkGenericOpenGLRenderWindow>> renderWindows;
  std::vector<vtkSmartPointer<vtkRenderer>> renderers;
  for (int widget = 0; widget < (oneWidget ? 1 : 3); ++widget)
  {
    auto* view = new QVTKOpenGLNativeWidget;
    auto renderWindow = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
    view->setRenderWindow(renderWindow);
    views->addWidget(view);
    renderWindows.push_back(renderWindow);
    for (int part = 0; part < (oneWidget ? 3 : 1); ++part)
    {
      auto renderer = vtkSmartPointer<vtkRenderer>::New();
      if (oneWidget)
      {
        renderer->SetViewport(part / 3.0, 0.0, (part + 1) / 3.0, 1.0);
      }
      renderWindow->AddRenderer(renderer);
      renderers.push_back(renderer);
    }
  }
  const vtkSmartPointer<vtkImageData> volume = MakeVolume();
  // The empty views' first paint with the window, then the volume.
  window.showMaximized();
  QApplication::processEvents();
  for (int view = 0; view < 3; ++view)
  {
    AddSliceView(renderers[static_cast<std::size_t>(view)], volume, view);
  }
  for (const auto& renderWindow : renderWindows)
  {
    renderWindow->Render();
  }
  return QApplication::exec();
}
} // namespace

int main(int argc, char** argv)
{
  if (argc >= 2 && (std::strcmp(argv[1], "three") == 0 || std::strcmp(argv[1], "one") == 0))
  {
    return ShowViews(argc, argv, std::strcmp(argv[1], "one") == 0);
  }
  const int starts = argc >= 2 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 9;
  const std::string self = "/proc/self/exe";
  char path[4096] = {};
  const ssize_t length = ::readlink(self.c_str(), path, sizeof path - 1);
  if (length <= 0)
  {
    std::fprintf(stderr, "cannot find this program's own path\n");
    return 1;
  }
  const std::vector<std::string> probe = { std::string("LD_PRELOAD=") + TEVRA_FIRST_FRAME_PROBE_PATH };
  std::vector<double> three, one, ratios;
  const double loadBefore = tevra_bench::LoadAverage();
  for (int round = -1; round < starts; ++round)
  {
    double threeTime = 0.0, oneTime = 0.0;
    for (int turn = 0; turn < 2; ++turn)
    {
      const bool oneNow = (turn == 0) == (round % 2 != 0);
      const double time = tevra_bench::StartToFirstFrameMilliseconds({ path, oneNow ? "one" : "three" }, probe);
      if (time < 0)
      {
        std::fprintf(stderr, "a start of the %s way gave no first frame\n", oneNow ? "one-widget" : "three-widget");
        return 1;
      }
      (oneNow ? oneTime : threeTime) = time;
    }
    if (round >= 0)
    {
      three.push_back(threeTime);
      one.push_back(oneTime);
      ratios.push_back(oneTime / threeTime);
    }
  }
  const double loadAfter = tevra_bench::LoadAverage();
  const auto [fewest, most] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("start to the slices on the screen, prototype window (load %.1f-%.1f)\n", loadBefore, loadAfter);
  std::printf("  three views in three widgets: %8.1f ms (median of %d)\n", tevra_bench::Median(three), starts);
  std::printf("  three views in one widget:    %8.1f ms (median of %d)\n", tevra_bench::Median(one), starts);
  std::printf("  one / three:                  %8.2f   (start by start %.2f-%.2f)\n",
              tevra_bench::Median(one) / tevra_bench::Median(three), *fewest, *most);
  return 0;
}
