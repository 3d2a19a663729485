// A geodesic-training run as the window starts it (the run object's worker:
// mode 5, normalisation, every file written) on a skull-stripped head of
// 240 x 240 x 155 voxels of 1 mm with four co-registered images (T1, T2,
// FLAIR, proton density) whose grey and white matter intensities overlap,
// partial volume at every border, noise, and exact zeros outside the brain;
// four labels drawn as thin strokes on five axial slices (background, CSF,
// GM, WM). Prints the run's own time report, the Dice of every label against
// the head's truth, the progress the bar received (reports, longest wait),
// the whole time, the CPU time over the wall time and the peak memory.
// Exits with 1 when a Dice falls short of its goal or the run fails.
//   build/bench/tevra_geodesic_training_bench [--without-background-label] [--mode N]
// --mode runs another mode of the coordinator on the same case (the
// forest modes 9-12 among them) with the window's other settings.

#include "BenchmarkScratchFolder.h"

#include "GeodesicTrainingApplication.h"
#include "ImageReading.h"
#include "SkullStrippedHead.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace
{
using Int3 = itk::Image<int, 3>;
using Clock = std::chrono::steady_clock;

double CpuSeconds()
{
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The worker's mode is the window's; another mode replaces it once the
// worker has set its fixed settings.
class BenchRun : public GeodesicTrainingTevraApp<3>
{
public:
  void progressUpdate(std::string message, int progress) override
  {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    longestWait = std::max(longestWait, std::chrono::duration<double>(now - m_last).count());
    if (longestWait == std::chrono::duration<double>(now - m_last).count())
    {
      longestWaitBefore = message + " " + std::to_string(progress);
    }
    m_last = now;
    ++reports;
    if (message.find("SVM") != std::string::npos || message.find("Training") != std::string::npos ||
        message.find("Predicting") != std::string::npos)
    {
      ++classifierReports;
    }
    GeodesicTrainingTevraApp<3>::progressUpdate(message, progress);
  }
  void Start() { m_last = Clock::now(); }

  int reports = 0;
  int classifierReports = 0;
  double longestWait = 0;
  std::string longestWaitBefore;

private:
  std::mutex m_mutex;
  Clock::time_point m_last;
};
} // namespace

int main(int argc, char** argv)
{
  bool drawBackground = true;
  int mode = GeodesicTrainingSegmentation::AgdSvmLabels;
  for (int i = 1; i < argc; ++i)
  {
    if (std::strcmp(argv[i], "--without-background-label") == 0)
    {
      drawBackground = false;
    }
    else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc)
    {
      mode = std::atoi(argv[++i]);
    }
    else
    {
      std::cerr << "usage: " << argv[0] << " [--without-background-label] [--mode N]\n";
      return 2;
    }
  }
  const std::string folder = tevra_bench::ScratchFolder("geodesic-training");
  using namespace segmentation_testing;
  const auto head = MakeSkullStrippedHead({ 240, 240, 155 }, drawBackground,
                                          { T1Weighted, T2Weighted, FlairWeighted, ProtonDensityWeighted });

  BenchRun run;
  run.outputPath = folder;
  run.timerEnabled = true;
  run.mode = mode;
  const double cpuBefore = CpuSeconds();
  const auto start = Clock::now();
  run.Start();
  run.worker(head.images, head.strokes);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = CpuSeconds() - cpuBefore;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);

  std::ifstream report(folder + "/time_report.txt");
  std::cout << "\nGeodesic training, 240x240x155 skull-stripped head, 4 images, "
            << (drawBackground ? "4 labels (background drawn)" : "3 labels (no background drawn)") << ", mode "
            << mode << ", files written\n";
  // The steps of the report, every line but the total, add up to the part
  // of the whole run that the report accounts for.
  double accounted = 0.0;
  for (std::string line; std::getline(report, line);)
  {
    std::cout << line << "\n";
    const auto colon = line.rfind(": ");
    if (line.rfind("Total: ", 0) != 0 && colon != std::string::npos)
    {
      accounted += std::atof(line.c_str() + colon + 2);
    }
  }
  std::cout << "report accounts for " << 100.0 * accounted / seconds << " % of the whole run\n";

  // The result as the window reads it. Background counts both 0 and 1 (with
  // no background label drawn, the empty outside stays 0).
  const std::string written = folder + "/labels_res.nii.gz";
  bool ok = std::ifstream(written).good();
  if (ok)
  {
    const auto labels = ReadImage<Int3>(written);
    const int* out = labels->GetBufferPointer();
    const int* truth = head.truth->GetBufferPointer();
    double both[5] = {}, sizes[5] = {};
    long confusion[5][5] = {}; // [truth][result], result 0 where nothing was given
    for (std::size_t i = 0; i < labels->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
    {
      const int t = truth[i];
      ++confusion[t][out[i] >= 0 && out[i] <= 4 ? out[i] : 0];
      const int p = out[i] == 0 ? 1 : out[i];
      sizes[t] += 1;
      if (p >= 1 && p <= 4)
      {
        sizes[p] += 1;
        both[t] += p == t ? 2 : 0;
      }
    }
    std::cout << "voxels by truth (rows: background, CSF, GM, WM) and result (columns: 0, 1, 2, 3, 4):\n";
    for (int t = 1; t <= 4; ++t)
    {
      for (int p = 0; p <= 4; ++p)
      {
        std::cout << (p == 0 ? "  " : " ") << confusion[t][p];
      }
      std::cout << "\n";
    }
    // Goals: the outside as outside; the tissues no worse than the run gave
    // them before the outside was mended (background drawn: CSF 0.645, GM
    // 0.454, WM 0.724; without the outside's voxels the same).
    const char* names[5] = { "", "background", "CSF", "GM", "WM" };
    const double goal[5] = { 0, 0.99, 0.64, 0.45, 0.72 };
    for (int l = 1; l <= 4; ++l)
    {
      const double dice = both[l] / sizes[l];
      const bool met = dice >= goal[l];
      ok = ok && met;
      std::cout << "Dice " << names[l] << ": " << dice << " (goal " << goal[l] << (met ? ", met" : ", MISSED") << ")\n";
    }
  }
  std::cout << "progress reports:   " << run.reports << " (" << run.classifierReports << " of the classifier)\n"
            << "longest still bar:  " << run.longestWait << " s (before \"" << run.longestWaitBefore << "\")\n"
            << "result written:     " << (std::ifstream(written).good() ? "yes" : "no") << "\n"
            << "whole run:          " << seconds << " s\n"
            << "CPU / wall:         " << cpu / seconds << "\n"
            << "peak memory:        " << usage.ru_maxrss / 1024 << " MiB\n";
  return ok ? 0 : 1;
}
