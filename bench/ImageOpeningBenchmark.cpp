// Opening a brain scan in the real main window against a plain ITK read of
// the same file and one frame of the three views, the renders each opening
// and slice step makes, the time of a slice step against that frame, and the
// memory one opened volume holds. Two files: a 1 mm int16 brain-like T1 as a
// scanner writes it (what a user opens), and a float volume of the same grid
// (as a processed result is written). Needs a display (run under xvfb-run);
// runs in a private scratch HOME like the tests:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/tevra_image_opening_bench
// Both sides of every ratio are measured in the same run, warm. First the
// start of the program itself (build/bin/Tevra -i FILE) to the frame that
// puts the scan on the screen, against a minimal ITK + VTK viewer of the
// same file (tevra_minimal_viewer_peer), each a process of its own, both
// reporting after their frame swap once the X server has drawn it
// (FirstFrameReport.h; the program through a probe loaded into it,
// FirstFrameProbe.cpp).
#include "BenchmarkFigures.h"
#include "FirstFrameStart.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "MainWindowTestAccess.h"
#include "ScratchHome.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "WebEngineSandbox.h"
#include "WindowBenchmarkStart.h"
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
#include <vtkImageData.h>
#include <vtkNew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using Float3 = itk::Image<float, 3>;
using Short3 = itk::Image<short, 3>;
using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A field of /proc/self/status in kibibytes ("VmRSS", "VmHWM").
double StatusKiB(const std::string& field)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
  {
    if (line.rfind(field + ":", 0) == 0)
    {
      std::istringstream value(line.substr(field.size() + 1));
      double kib = 0.0;
      value >> kib;
      return kib;
    }
  }
  return 0.0;
}

// Starts the peak resident size (VmHWM) again from the current size.
void ResetPeakMemory()
{
  std::ofstream("/proc/self/clear_refs") << "5";
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// 181 x 217 x 181 voxels of 1 mm, stored RAS (as many brain templates are),
// so opening has a real reorientation to do.
template <class TImage>
typename TImage::Pointer NewBrainGrid()
{
  auto image = TImage::New();
  image->SetRegions(typename TImage::SizeType{ { 181, 217, 181 } });
  const double origin[3] = { 90.0, 126.0, -72.0 };
  image->SetOrigin(origin);
  typename TImage::DirectionType direction;
  direction.SetIdentity();
  direction[0][0] = -1.0;
  direction[1][1] = -1.0;
  image->SetDirection(direction);
  image->Allocate();
  return image;
}

// A float volume of that grid, a pattern of values.
std::string WriteVolume(const std::string& folder)
{
  const auto image = NewBrainGrid<Float3>();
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

// A T1-weighted head of the same grid as a scanner stores it: int16, exact
// zeros outside the head, a skull, grey and white matter, ventricles, a
// smooth bias and noise (so the file compresses as a real scan does, to a
// few MB), stored RAS.
std::string WriteBrainScan(const std::string& folder)
{
  const auto image = NewBrainGrid<Short3>();
  std::uint32_t state = 12345;
  const auto noise = [&state]
  {
    // Sum of four uniform draws: roughly normal, mean 0, deviation about 1.
    double sum = 0.0;
    for (int i = 0; i < 4; ++i)
    {
      state = state * 1664525u + 1013904223u;
      sum += static_cast<double>(state >> 8) / 16777216.0 - 0.5;
    }
    return sum * 1.7;
  };
  itk::ImageRegionIteratorWithIndex<Short3> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto index = it.GetIndex();
    const double x = (index[0] - 90.0) / 72.0, y = (index[1] - 108.0) / 92.0, z = (index[2] - 85.0) / 78.0;
    const double r = std::sqrt(x * x + y * y + z * z);
    const double ventricle = std::sqrt(x * x * 36.0 + y * y * 6.0 + (z - 0.15) * (z - 0.15) * 25.0);
    // A gyrus-like ripple of the grey/white border.
    const double border = 0.72 + 0.04 * std::sin(index[0] * 0.35) * std::cos(index[1] * 0.3 + index[2] * 0.2);
    double value = 0.0;
    if (r < 0.84)
    {
      value = ventricle < 1.0 ? 180.0 : r < border ? 720.0 : 470.0;
    }
    else if (r < 0.88)
    {
      value = 120.0; // cerebrospinal fluid
    }
    else if (r < 0.95)
    {
      value = 60.0; // skull
    }
    else if (r < 1.0)
    {
      value = 380.0; // scalp
    }
    if (value > 0.0)
    {
      const double bias = 1.0 + 0.12 * x - 0.08 * z;
      value = value * bias + 25.0 * noise();
    }
    it.Set(static_cast<short>(std::lround(std::max(0.0, value))));
  }
  const std::string path = folder + "/brain_t1_int16.nii.gz";
  if (!WriteImageFile<Short3>(image, path))
  {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  return path;
}

// The plain read of a file into the pixel type it holds.
template <class TImage>
double PlainReadMilliseconds(const std::string& file)
{
  const auto start = Clock::now();
  auto reader = itk::ImageFileReader<TImage>::New();
  reader->SetFileName(file);
  reader->Update();
  return MillisecondsSince(start);
}
} // namespace

int main(int argc, char** argv)
{
  const int status = tevra_bench::PrepareWindowBenchmark(argc, argv);
  if (status >= 0)
  {
    return status;
  }
  // Every block of a megabyte or more is mapped on its own and given back
  // when freed (glibc otherwise raises this threshold after the first large
  // free and keeps later volumes in its heap), so the resident size shows
  // what an opened volume holds.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  QApplication app(argc, argv);

  const std::string scratch = tevra_testing::MakeScratchDir("bench");
  struct Case
  {
    std::string file;
    const char* description;
    double (*plainRead)(const std::string&);
  };
  const Case cases[] = {
    { WriteBrainScan(scratch), "brain-like T1, 181 x 217 x 181 int16, 1 mm, stored RAS, gzip-compressed NIfTI",
      &PlainReadMilliseconds<Short3> },
    { WriteVolume(scratch), "181 x 217 x 181 float, 1 mm, stored RAS, gzip-compressed NIfTI",
      &PlainReadMilliseconds<Float3> },
  };
  // The window holds every image as float: memory in multiples of that.
  const double voxelKiB = 181.0 * 217.0 * 181.0 * sizeof(float) / 1024.0;

  // From the start of the program, as a user starts it with the scan on its
  // command line, to the frame that puts the scan on the screen, against a
  // minimal ITK + VTK viewer of the same file; both started as processes the
  // same way, one warm start each, then alternated. The program starts as it
  // does on every start but the first (its first start also shows the
  // tutorial page). OPENING_BENCH_STARTS sets the number of alternated
  // starts (default 5); OPENING_BENCH_START_ONLY=1 ends after this row.
  std::ofstream(tutorialMarker) << "shown\n";
  {
    const std::string& scan = cases[0].file;
    // OPENING_BENCH_PROGRAM names another build's program to start (to
    // compare builds); by default this build's.
    const char* otherProgram = std::getenv("OPENING_BENCH_PROGRAM");
    const std::vector<std::string> program = { otherProgram != nullptr ? otherProgram : TEVRA_PROGRAM_PATH, "-i",
                                               scan };
    const std::vector<std::string> probe = { std::string("LD_PRELOAD=") + TEVRA_FIRST_FRAME_PROBE_PATH };
    const std::vector<std::string> peer = { TEVRA_MINIMAL_VIEWER_PATH, scan, "1920", "1080" };
    // OPENING_BENCH_COMPARED_PROGRAM names a second program (another build's)
    // started in the same alternation, to compare two builds start by start.
    const char* comparedProgram = std::getenv("OPENING_BENCH_COMPARED_PROGRAM");
    const std::vector<std::string> compared = { comparedProgram != nullptr ? comparedProgram : "", "-i", scan };
    std::vector<double> comparedStarts;
    const char* startsText = std::getenv("OPENING_BENCH_STARTS");
    const int starts = startsText != nullptr && std::atoi(startsText) > 0 ? std::atoi(startsText) : 5;
    std::vector<double> programStarts, peerStarts, ratios;
    const double loadBefore = tevra_bench::LoadAverage();
    for (int run = -1; run < starts; ++run)
    {
      const double ours = tevra_bench::StartToFirstFrameMilliseconds(program, probe);
      const double theirs = tevra_bench::StartToFirstFrameMilliseconds(peer, {});
      const double second =
        comparedProgram != nullptr ? tevra_bench::StartToFirstFrameMilliseconds(compared, probe) : 1.0;
      if (ours < 0 || theirs < 0 || second < 0)
      {
        std::fprintf(stderr, "a start gave no first frame (program %.1f, peer %.1f)\n", ours, theirs);
        return 1;
      }
      if (run >= 0)
      {
        programStarts.push_back(ours);
        peerStarts.push_back(theirs);
        ratios.push_back(ours / theirs);
        comparedStarts.push_back(second);
      }
    }
    const double loadAfter = tevra_bench::LoadAverage();
    const auto [fewest, most] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("start to the scan on the screen, %s (load %.1f-%.1f)\n", cases[0].description, loadBefore,
                loadAfter);
    std::printf("  the program (-i FILE):      %8.1f ms (median of %d)\n", Median(programStarts), starts);
    std::printf("  minimal ITK + VTK viewer:   %8.1f ms (median of %d)\n", Median(peerStarts), starts);
    std::printf("  program / viewer:           %8.2f   (start by start %.2f-%.2f; goal: at most 1.5 quiet, 1.8 "
                "under load)\n\n",
                Median(programStarts) / Median(peerStarts), *fewest, *most);
    if (comparedProgram != nullptr)
    {
      std::printf("  %s: %8.1f ms, %.2f the viewer; the program / it %.2f\n\n", comparedProgram,
                  Median(comparedStarts), Median(comparedStarts) / Median(peerStarts),
                  Median(programStarts) / Median(comparedStarts));
    }
    std::fflush(stdout);
    if (std::getenv("OPENING_BENCH_START_ONLY") != nullptr)
    {
      return 0;
    }
  }

  fMainWindow window;
  MainWindowTestAccess access(window);
  window.resize(1600, 1000);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window))
  {
    std::fprintf(stderr, "the window was not shown (no display?)\n");
    return 1;
  }

  // Counts the renders of each of the three views (axial, coronal,
  // sagittal) in the views' one render window: a render counts for each view
  // it draws.
  std::map<int, int> rendersOf;
  struct ViewRenders
  {
    std::map<int, int>* counts;
    ViewportSlots* areas;
  } viewRenders{ &rendersOf, &access.viewAreas() };
  vtkNew<vtkCallbackCommand> countRender;
  countRender->SetClientData(&viewRenders);
  countRender->SetCallback(
    [](vtkObject*, unsigned long, void* data, void*)
    {
      auto* counted = static_cast<ViewRenders*>(data);
      for (int view = 0; view < ViewportSlots::Count; ++view)
      {
        (*counted->counts)[view] += counted->areas->Draws(view) ? 1 : 0;
      }
    });
  const std::vector<vtkGenericOpenGLRenderWindow*> renderWindows = { access.renderWindows()[0] };
  for (vtkGenericOpenGLRenderWindow* renderWindow : renderWindows)
  {
    renderWindow->AddObserver(vtkCommand::StartEvent, countRender);
  }
  // The time each render takes, from its start to its end (one view's
  // reslice, mapping and drawing), while a list is given.
  struct RenderTimes
  {
    std::vector<double>* list = nullptr;
    Clock::time_point began;
  } renderTimes;
  vtkNew<vtkCallbackCommand> renderBegins;
  vtkNew<vtkCallbackCommand> renderEnds;
  renderBegins->SetClientData(&renderTimes);
  renderEnds->SetClientData(&renderTimes);
  renderBegins->SetCallback([](vtkObject*, unsigned long, void* times, void*)
                            { static_cast<RenderTimes*>(times)->began = Clock::now(); });
  renderEnds->SetCallback(
    [](vtkObject*, unsigned long, void* times, void*)
    {
      auto* timed = static_cast<RenderTimes*>(times);
      if (timed->list)
      {
        timed->list->push_back(MillisecondsSince(timed->began));
      }
    });
  for (vtkGenericOpenGLRenderWindow* renderWindow : renderWindows)
  {
    renderWindow->AddObserver(vtkCommand::StartEvent, renderBegins);
    renderWindow->AddObserver(vtkCommand::EndEvent, renderEnds);
  }
  const auto renders = [&rendersOf]
  {
    int total = 0;
    for (const auto& counted : rendersOf)
    {
      total += counted.second;
    }
    return total;
  };
  // One frame of the three views showing new voxels: each view reslices,
  // maps and draws its slice again.
  const auto frame = [&]
  {
    for (SlicerManager* manager : access.slicerManagers())
    {
      manager->mImage->Modified();
    }
    const auto start = Clock::now();
    window.UpdateRenderWindows();
    return MillisecondsSince(start);
  };

  for (const Case& measured : cases)
  {
    const std::string& file = measured.file;
    // Warm: shaders, fonts, the reader's and the views' first use.
    window.openImages({ QString::fromStdString(file) }, true);
    QApplication::processEvents();
    window.CloseAllImages();
    QApplication::processEvents();

    constexpr int runs = 5;
    int rendersPerOpening = 0;
    std::vector<double> plainReads, floatReads, programReads, openings, frames;
    for (int run = 0; run < runs; ++run)
    {
      plainReads.push_back(measured.plainRead(file));
      // What the opening's read does beyond the plain one: the voxels
      // converted to float by ITK's reader, and the program's own read
      // (that, with the file checked to be whole beside it).
      floatReads.push_back(PlainReadMilliseconds<Float3>(file));
      const auto programStart = Clock::now();
      ReadImage<Float3>(file);
      programReads.push_back(MillisecondsSince(programStart));

      // The File menu's road without its picker: read, checks, reorientation,
      // view manager, table row, and the three views rendered.
      auto start = Clock::now();
      rendersOf.clear();
      window.openImages({ QString::fromStdString(file) }, true);
      openings.push_back(MillisecondsSince(start));
      rendersPerOpening = renders();

      QApplication::processEvents();
      frames.push_back(frame());
      QApplication::processEvents();
      window.CloseAllImages();
      QApplication::processEvents();
    }

    // What one opened volume holds beyond the window without images, and the
    // peak while it opens. The drawing mask stays allocated after the images
    // close (the next image of the grid reuses it), so it is counted on top.
    QApplication::processEvents();
    const double maskKiB = static_cast<double>(access.mask()->GetActualMemorySize());
    const double baseKiB = StatusKiB("VmRSS");
    ResetPeakMemory();
    window.openImages({ QString::fromStdString(file) }, true);
    QApplication::processEvents();
    const double heldKiB = StatusKiB("VmRSS") - baseKiB + maskKiB;
    const double peakKiB = StatusKiB("VmHWM") - baseKiB + maskKiB;

    // The same volume opened beside the image shown (views, sliders and
    // controls already up), then closed again.
    const std::string copy = file.substr(0, file.size() - 7) + "_copy.nii.gz";
    QFile::copy(QString::fromStdString(file), QString::fromStdString(copy));
    std::vector<double> besides;
    int rendersBeside = 0;
    for (int run = 0; run < runs; ++run)
    {
      const auto start = Clock::now();
      rendersOf.clear();
      window.openImages({ QString::fromStdString(copy) }, true);
      besides.push_back(MillisecondsSince(start));
      rendersBeside = renders();
      QApplication::processEvents();
      window.CloseImage();
      QApplication::processEvents();
    }

    QSlider* slider = window.Form().axialViewSlider;
    constexpr int steps = 60;
    const int first = std::max(slider->minimum(), slider->value() - steps / 2);
    slider->setValue(first);
    QApplication::processEvents();
    rendersOf.clear();
    std::vector<double> stepRenders;
    renderTimes.list = &stepRenders;
    auto start = Clock::now();
    for (int step = 1; step <= steps; ++step)
    {
      // Moves the shown image to the slice and renders the axial view.
      slider->setValue(first + step);
    }
    const double slice = MillisecondsSince(start) / steps;
    renderTimes.list = nullptr;
    const double rendersPerStep = static_cast<double>(renders()) / steps;
    const double axialPerStep = static_cast<double>(rendersOf[0]) / steps;
    // What a person sees: each step also reaches the screen through Qt's paint.
    QApplication::processEvents();
    rendersOf.clear();
    start = Clock::now();
    for (int step = 1; step <= steps; ++step)
    {
      slider->setValue(first + steps - step);
      QApplication::processEvents();
    }
    const double paintedSlice = MillisecondsSince(start) / steps;
    const double rendersPerPaintedStep = static_cast<double>(renders()) / steps;
    // Qt's paint alone, as each painted step ends: the axial view shows its
    // last frame again and Qt composes the whole window (its widgets and the
    // three views' pictures) and puts it on the screen, without a render.
    QVTKOpenGLNativeWidget* axialView = access.viewsWidget();
    rendersOf.clear();
    start = Clock::now();
    for (int step = 1; step <= steps; ++step)
    {
      axialView->update();
      QApplication::processEvents();
    }
    const double paintAlone = MillisecondsSince(start) / steps;
    const int rendersOfPaints = renders();
    // The frame again, beside the steps (the machine's load changes).
    std::vector<double> stepFrames;
    std::vector<double> frameRenders;
    renderTimes.list = &frameRenders;
    for (int run = 0; run < runs; ++run)
    {
      stepFrames.push_back(frame());
    }
    renderTimes.list = nullptr;
    // The same step and frame, each drawn to its last pixel. The software
    // renderer draws a frame on its own threads after the render call has
    // returned, and the next render of the same window first waits for that
    // drawing to end: each of the steps above pays for the previous step's
    // drawing, while a frame's time ends before its three pictures are drawn.
    // Waiting for the drawing on both sides times them alike.
    std::vector<double> drawnSteps, drawnFrames;
    constexpr int drawnStepsPerRun = 12;
    for (int run = 0; run < runs; ++run)
    {
      for (int step = 1; step <= drawnStepsPerRun; ++step)
      {
        const int value = run % 2 == 0 ? first + step : first + drawnStepsPerRun - step;
        start = Clock::now();
        slider->setValue(value);
        renderWindows[0]->MakeCurrent();
        renderWindows[0]->WaitForCompletion();
        drawnSteps.push_back(MillisecondsSince(start));
      }
      start = Clock::now();
      frame();
      for (vtkGenericOpenGLRenderWindow* renderWindow : renderWindows)
      {
        // Waits for the drawing in the window's own context.
        renderWindow->MakeCurrent();
        renderWindow->WaitForCompletion();
      }
      drawnFrames.push_back(MillisecondsSince(start));
    }

    const double read = Median(plainReads);
    const double open = Median(openings);
    const double threeViews = Median(frames);
    const double stepFrame = Median(stepFrames);
    std::printf("volume: %s\n", measured.description);
    std::printf("plain ITK read:               %8.1f ms (median of %d)\n", read, runs);
    std::printf("  ITK read into float:        %8.1f ms; the program's read %.1f ms (medians)\n", Median(floatReads),
                Median(programReads));
    std::printf("one frame of the three views: %8.1f ms (median of %d; each view reslices and draws)\n", threeViews,
                runs);
    std::printf("opening through File road:    %8.1f ms (median of %d)\n", open, runs);
    std::printf("  / (read + frame):           %8.2f   (goal: at most 1.5)\n", open / (read + threeViews));
    std::printf("  / plain read:               %8.2f\n", open / read);
    std::printf("view renders per opening:     %8d   (goal: 3, one per view)\n", rendersPerOpening);
    std::printf("opening beside a shown one:   %8.1f ms (median of %d), %d view renders (goal: 3)\n", Median(besides),
                runs, rendersBeside);
    std::printf("  / (read + frame):           %8.2f\n", Median(besides) / (read + threeViews));
    std::printf(
      "memory held by the volume:    %8.1f MiB = %.2f x its voxels (goal: under 2.5; with the mask's %.1f MiB)\n",
      heldKiB / 1024.0, heldKiB / voxelKiB, maskKiB / 1024.0);
    std::printf("peak while opening:           %8.1f MiB = %.2f x its voxels\n", peakKiB / 1024.0, peakKiB / voxelKiB);
    std::printf("one axial slice step:         %8.2f ms, %.2f view renders (%.2f of the axial view)\n", slice,
                rendersPerStep, axialPerStep);
    std::printf("  / three-view frame:         %8.2f   (goal: at most 1/3; under 10 ms where the frame allows)\n",
                slice / stepFrame);
    std::printf("  its view's render:          %8.2f ms; one view's in the frame %.2f ms (medians)\n",
                Median(stepRenders), Median(frameRenders));
    std::printf("  drawn to the last pixel:    %8.2f ms against the frame's %.2f ms: %.2f (medians)\n",
                Median(drawnSteps), Median(drawnFrames), Median(drawnSteps) / Median(drawnFrames));
    std::printf("  with Qt's paint:            %8.2f ms, %.2f view renders\n", paintedSlice, rendersPerPaintedStep);
    std::printf("  painted / unpainted step:   %8.2f   (goal: at most 1.2)\n", paintedSlice / slice);
    std::printf("Qt's paint alone:             %8.2f ms, %d view renders in %d (the view's last frame shown again)\n",
                paintAlone, rendersOfPaints, steps);
    std::printf("  (step + paint alone) / step:%8.2f\n\n", (slice + paintAlone) / slice);
    window.CloseAllImages();
    QApplication::processEvents();
  }
  return 0;
}
