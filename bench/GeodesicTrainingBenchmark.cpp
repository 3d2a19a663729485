// A geodesic-training run as the window starts it (the run object's worker:
// mode 5, normalisation, every file written) on a skull-stripped head of
// 240 x 240 x 155 voxels of 1 mm with four co-registered images (T1, T2,
// FLAIR, proton density) whose grey and white matter intensities overlap,
// partial volume at every border, noise, and exact zeros outside the brain;
// four labels drawn as thin strokes on five axial slices (background, CSF,
// GM, WM). Prints the run's own time report, the Dice of every label against
// the head's truth, the progress the bar received (reports, longest wait),
// the whole time, the CPU time over the wall time and the peak memory.
// The brain holds exact zeros too (balls and single voxels, as an integer MR
// has them): they are predicted like any other voxel, and no voxel
// of the outside may take a tissue label. Exits with 1 when a Dice falls short
// of its goal, a zero inside the brain is left 0 (without a background label),
// an outside voxel is tissue, the peak memory exceeds 1 GB (at the default
// size) or the run fails.
//   build/bench/tevra_geodesic_training_bench [--without-background-label] [--mode N]
//     [--scanned-head] [--size NX NY NZ] [--spacing SX SY SZ] [--scaling]
// --mode runs another mode of the coordinator on the same case (the
// forest modes 9-12 among them) with the window's other settings.
// --scanned-head: only the T1 is skull-stripped; T2, FLAIR and PD are as
// scanned, with skull, scalp and a background of noise, so their distance
// maps differ from voxel to voxel outside the brain (as on real heads).
// --size and --spacing change the grid (voxels of mm); --scaling runs the
// case (with the other options given) at the default size and at twice its
// voxels, each in a process of its own, and checks that the peak memory
// grows at most 2.2 times.

#include "BenchmarkScratchFolder.h"

#include "GeodesicTrainingApplication.h"
#include "ImageReading.h"
#include "SkullStrippedHead.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
// Runs this program with the arguments in a process of its own; its exit
// status and peak memory (MiB), -1 when it could not run.
std::pair<int, long> RunChild(const std::vector<std::string>& arguments)
{
  std::vector<char> self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0)
  {
    return { -1, -1 };
  }
  std::vector<std::string> all{ std::string(self.data()) };
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (auto& argument : all)
  {
    pointers.push_back(&argument[0]);
  }
  pointers.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawn(&child, self.data(), nullptr, nullptr, pointers.data(), environ) != 0)
  {
    return { -1, -1 };
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child)
  {
    return { -1, -1 };
  }
  return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss / 1024 };
}
} // namespace

int main(int argc, char** argv)
{
  bool drawBackground = true;
  bool scannedHead = false;
  bool scaling = false;
  int mode = GeodesicTrainingSegmentation::AgdSvmLabels;
  std::array<itk::SizeValueType, 3> size{ { 240, 240, 155 } };
  std::array<double, 3> spacing{ { 1.0, 1.0, 1.0 } };
  std::vector<std::string> passedOn;
  for (int i = 1; i < argc; ++i)
  {
    if (std::strcmp(argv[i], "--without-background-label") == 0)
    {
      drawBackground = false;
      passedOn.push_back(argv[i]);
    }
    else if (std::strcmp(argv[i], "--scanned-head") == 0)
    {
      scannedHead = true;
      passedOn.push_back(argv[i]);
    }
    else if (std::strcmp(argv[i], "--scaling") == 0)
    {
      scaling = true;
    }
    else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc)
    {
      mode = std::atoi(argv[++i]);
      passedOn.insert(passedOn.end(), { "--mode", argv[i] });
    }
    else if ((std::strcmp(argv[i], "--size") == 0 || std::strcmp(argv[i], "--spacing") == 0) && i + 3 < argc)
    {
      const bool isSize = argv[i][2] == 's' && argv[i][3] == 'i';
      passedOn.push_back(argv[i]);
      for (int d = 0; d < 3; ++d)
      {
        passedOn.push_back(argv[i + 1 + d]);
        if (isSize)
        {
          size[static_cast<std::size_t>(d)] = static_cast<itk::SizeValueType>(std::max(8L, std::atol(argv[i + 1 + d])));
        }
        else
        {
          spacing[static_cast<std::size_t>(d)] = std::max(0.1, std::atof(argv[i + 1 + d]));
        }
      }
      i += 3;
    }
    else
    {
      std::cerr << "usage: " << argv[0]
                << " [--without-background-label] [--mode N] [--scanned-head] [--size NX NY NZ] [--spacing SX SY SZ]"
                   " [--scaling]\n";
      return 2;
    }
  }
  if (scaling)
  {
    // Twice the voxels: every axis 2^(1/3) times longer.
    const double factor = std::cbrt(2.0);
    const std::array<long, 3> doubled{ { std::lround(240 * factor), std::lround(240 * factor), std::lround(155 * factor) } };
    const double voxelRatio = static_cast<double>(doubled[0] * doubled[1] * doubled[2]) / (240.0 * 240.0 * 155.0);
    std::vector<std::string> once = passedOn, twice = passedOn;
    for (auto* arguments : { &once, &twice })
    {
      // The last --size given wins; the default size for the first run.
      arguments->push_back("--size");
    }
    once.insert(once.end(), { "240", "240", "155" });
    twice.insert(twice.end(), { std::to_string(doubled[0]), std::to_string(doubled[1]), std::to_string(doubled[2]) });
    const auto first = RunChild(once);
    const auto second = RunChild(twice);
    const double memoryRatio = first.second > 0 ? static_cast<double>(second.second) / first.second : 0.0;
    // Each run measures its peak whether or not it meets its other goals
    // (exit 0 or 1; the Dice goals are those of the default size).
    const auto measured = [](const std::pair<int, long>& run) { return (run.first == 0 || run.first == 1) && run.second > 0; };
    const bool met = measured(first) && measured(second) && memoryRatio <= 1.1 * voxelRatio;
    std::cout << "\nScaling: 240x240x155 peak " << first.second << " MiB (exit " << first.first << "), "
              << doubled[0] << "x" << doubled[1] << "x" << doubled[2] << " (" << voxelRatio << "x the voxels) peak "
              << second.second << " MiB (exit " << second.first << "): memory ratio " << memoryRatio << " (goal <= "
              << 1.1 * voxelRatio << (met ? ", met" : ", MISSED") << ")\n";
    return met ? 0 : 1;
  }
  const std::string folder = tevra_bench::ScratchFolder("geodesic-training");
  using namespace segmentation_testing;
  HeadOptions options;
  options.spacing = spacing;
  options.scannedLaterImages = scannedHead;
  const auto head = MakeSkullStrippedHead(size, drawBackground,
                                          { T1Weighted, T2Weighted, FlairWeighted, ProtonDensityWeighted }, 1, options);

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
  std::cout << "\nGeodesic training, " << size[0] << "x" << size[1] << "x" << size[2] << " head of " << spacing[0]
            << "x" << spacing[1] << "x" << spacing[2] << " mm, "
            << (scannedHead ? "T1 skull-stripped, T2, FLAIR and PD as scanned" : "skull-stripped") << ", 4 images, "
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
    const unsigned char* zeros = head.zerosInside->GetBufferPointer();
    const bool sameGrid = labels->GetLargestPossibleRegion() == head.truth->GetLargestPossibleRegion();
    ok = sameGrid;
    long zerosInside = 0, zerosAsTissue = 0, zerosAsTheirTissue = 0, zerosLeftOut = 0, outsideWithTissue = 0;
    for (std::size_t i = 0; sameGrid && i < labels->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
    {
      zerosInside += zeros[i] != 0;
      zerosAsTissue += zeros[i] != 0 && out[i] >= 2 && out[i] <= 4;
      zerosAsTheirTissue += zeros[i] != 0 && out[i] == truth[i];
      zerosLeftOut += zeros[i] != 0 && out[i] == 0;
      outsideWithTissue += truth[i] == 1 && out[i] >= 2;
    }
    // A zero inside the brain is predicted like any other voxel: none is left
    // 0 as the outside is without a background label. With one, the
    // classifier may call it background: every image reads 0 there, and its
    // distance features are those of the outside (a voxel of working
    // intensity 0 is never reached by a distance map).
    const bool zerosMet = zerosLeftOut == 0;
    std::cout << "zeros inside the brain: " << zerosInside << ", as tissue " << zerosAsTissue << " ("
              << zerosAsTheirTissue << " as their own), left 0: " << zerosLeftOut << " (goal 0"
              << (zerosMet ? ", met" : ", MISSED") << ")\n"
              << "outside voxels with tissue labels: " << outsideWithTissue << " (goal 0"
              << (outsideWithTissue == 0 ? ", met" : ", MISSED") << ")\n";
    ok = ok && zerosMet && outsideWithTissue == 0;
    double both[5] = {}, sizes[5] = {};
    long confusion[5][5] = {}; // [truth][result], result 0 where nothing was given
    for (std::size_t i = 0; sameGrid && i < labels->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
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
            << "whole run:          " << seconds << " s (goal 30 s" << (seconds <= 30 ? ", met" : ", missed")
            << "; under load the CPU time bounds it)\n"
            << "CPU / wall:         " << cpu / seconds << "\n";
  // 1 GB (10^9 bytes) for the whole process at the window's size, its own
  // fixture included; at other sizes the goal grows with the voxels.
  const double voxelShare = static_cast<double>(size[0] * size[1] * size[2]) / (240.0 * 240.0 * 155.0);
  const double memoryGoal = 1e9 / 1048576.0 * std::max(1.0, voxelShare);
  const long peak = usage.ru_maxrss / 1024;
  const bool memoryMet = peak <= memoryGoal;
  std::cout << "peak memory:        " << peak << " MiB (goal " << memoryGoal << " MiB"
            << (memoryMet ? ", met" : ", MISSED") << ")\n";
  return ok && memoryMet ? 0 : 1;
}
