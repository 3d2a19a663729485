// How long the main window stands still while the feature panel extracts the
// default preset's features of a 1 mm brain: the real window under Xvfb, a
// brain-like T1 of 181 x 217 x 181 voxels and its brain mask (about 1.8
// million voxels) opened as the image and the drawing, "Compute + Save"
// clicked, and a timer on the window's thread due every 10 ms. The longest
// gap between two of its ticks is the longest time the window painted
// nothing and took nothing (a window that paints during the run ticks about
// every 10 ms); printed with the run's wall time, the ticks and their share
// of the ticks a 10 ms timer would give.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/tevra_window_stillness_bench [runs]
#include "BrainPhantom.h"
#include "ImageWriting.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "TevraGlobals.h"
#include "WindowBenchmarkStart.h"
#include "fFeaturePanel.h"
#include "fMainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration span)
{
  return std::chrono::duration<double, std::milli>(span).count();
}

void PrintLoad()
{
  std::ifstream load("/proc/loadavg");
  std::string text;
  std::getline(load, text);
  std::printf("machine load: %s\n", text.c_str());
}
} // namespace

int main(int argc, char** argv)
{
  const int status = tevra_bench::PrepareWindowBenchmark(argc, argv);
  if (status >= 0)
  {
    return status;
  }
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

  const std::string folder = tevra_testing::MakeScratchDir("stillness");
  itk::Image<float, 3>::SpacingType spacing;
  spacing.Fill(1.0);
  const auto [t1, brain] = feature_test::MakeBrainPhantom({ { 181, 217, 181 } }, spacing);
  WriteImageFile<itk::Image<float, 3>>(t1, folder + "/t1.nii.gz");
  WriteImageFile<itk::Image<float, 3>>(brain, folder + "/brain.nii.gz");

  ScriptedUserInteraction script;
  fMainWindow window;
  window.resize(1600, 1000);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window))
  {
    std::fprintf(stderr, "the window was not shown\n");
    return 1;
  }
  window.openImages(QStringList{ QString::fromStdString(folder + "/t1.nii.gz") }, true);
  QTest::qWait(200);
  window.readMaskFile(folder + "/brain.nii.gz");
  QTest::qWait(200);
  fFeaturePanel* panel = window.findChild<fFeaturePanel*>();
  panel->loadPresets(std::string(TEVRA_BENCH_DATA_DIR) + "/features");
  panel->m_featureTypeBox->setCurrentIndex(0);
  panel->m_labelValuesEdit->setText("1");
  PrintLoad();
  std::printf("default preset, 181 x 217 x 181 voxels of 1 mm, brain mask\n");
  for (int run = 0; run < runs; ++run)
  {
    const std::string output = folder + "/features" + std::to_string(run) + ".csv";
    panel->m_outputEdit->setText(QString::fromStdString(output));
    // Any question before the run (a notice of the preset) is answered "run".
    script.QueueQuestionAnswer({ QMessageBox::Yes, false });
    std::vector<Clock::time_point> ticks;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ticks.push_back(Clock::now()); });
    timer.start();
    const Clock::time_point start = Clock::now();
    panel->m_computeButton->click();
    const Clock::time_point end = Clock::now();
    timer.stop();
    double longest = 0.0;
    Clock::time_point previous = start;
    for (const Clock::time_point& tick : ticks)
    {
      longest = std::max(longest, Milliseconds(tick - previous));
      previous = tick;
    }
    longest = std::max(longest, Milliseconds(end - previous));
    const double wall = Milliseconds(end - start);
    const bool written = std::ifstream(output).good();
    std::printf("run %d: %.0f ms, longest stillness %.0f ms (%.0f %% of the run), %zu ticks of %.0f due%s\n", run + 1,
                wall, longest, 100.0 * longest / std::max(wall, 1.0), ticks.size(), wall / 10.0,
                written ? "" : ", NO OUTPUT");
    QTest::qWait(100);
  }
  return 0;
}
