// The in-process registration with the registration dialog's defaults
// (100x50x5 iterations, NCC radii 5x5x5) on a real-sized brain-like 1 mm head
// (181 x 217 x 181 voxels) moved by a known rigid and a known affine
// transform, against ITK's registration method set up as it is tuned for a
// head (conjugate gradients with a line search, scales from physical shifts,
// a fifth of the voxels sampled; PlainRegistration.h) with the same schedule
// and metric on the same pair. For each metric and mode it prints the mean
// distance over the brain voxels between the true and the recovered mapping
// (mm), the wall time of both sides and the ratios; last, each metric's time
// over the default metric's (NMI) time.
//
//   build/bench/tevra_registration_bench [scale] [metric ...] [--no-peer] [--peer-ncc]
//
// scale shrinks the head and the grid (default 1: real size); the metrics
// default to NMI MI SSD NCC. The peer's NCC reads a window around each of
// its many points (many minutes on the real-sized head), so it runs only
// with --peer-ncc.
#include "BrainVolume.h"
#include "ImageRegistration.h"
#include "PlainRegistration.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
double Seconds(const std::chrono::steady_clock::time_point& start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main(int argc, char** argv)
{
  using namespace preprocessing_testing;
  double scale = 1.0;
  std::vector<std::string> metrics;
  bool peer = true;
  bool peerNcc = false;
  double spacing = 1.0;
  std::vector<bool> modes = { false, true };
  for (int i = 1; i < argc; ++i)
  {
    if (std::strcmp(argv[i], "--no-peer") == 0)
      peer = false;
    else if (std::strcmp(argv[i], "--spacing") == 0 && i + 1 < argc)
      spacing = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--rigid") == 0)
      modes = { false };
    else if (std::strcmp(argv[i], "--affine") == 0)
      modes = { true };
    else if (std::strcmp(argv[i], "--peer-ncc") == 0)
      peerNcc = true;
    else if (argv[i][0] >= '0' && argv[i][0] <= '9')
      scale = std::atof(argv[i]);
    else
      metrics.emplace_back(argv[i]);
  }
  if (metrics.empty())
    metrics = { "NMI", "MI", "SSD", "NCC" };

  BrainVolume head;
  head.scale = scale;
  head.spacing = spacing;
  const auto start = std::chrono::steady_clock::now();
  const auto fixed = head.Intensities();
  const auto brain = head.BrainMask();
  const auto size = head.Size();
  std::printf("brain-like head %d x %d x %d at %g mm, made in %.1f s\n", size[0], size[1], size[2], spacing,
              Seconds(start));

  const RegistrationSettings defaults = ReadRegistrationSettings("NMI", "5x5x5", "100x50x5", false, true, "12");
  for (const bool affine : modes)
  {
    const auto motion = KnownHeadMotion(affine);
    BrainVolume movedHead = head;
    movedHead.noiseSeed = 2;
    const auto moving = movedHead.Intensities(motion);
    std::map<std::string, double> times;
    for (const std::string& metric : metrics)
    {
      RegistrationSettings settings = defaults;
      settings.metric = metric;
      settings.mode = affine ? RegistrationSettings::Mode::Affine : RegistrationSettings::Mode::Rigid;
      auto t = std::chrono::steady_clock::now();
      const RegistrationResult ours = RegisterImages(fixed, moving, settings);
      const double ourTime = Seconds(t);
      times[metric] = ourTime;
      const double ourError = MeanDistanceOverMask(ours.transform, motion, brain);
      if (std::getenv("TEVRA_BENCH_VERBOSE"))
      {
        auto identity = itk::AffineTransform<double, 3>::New();
        std::printf("start error %.3f mm\n", MeanDistanceOverMask(identity, motion, brain));
        std::cout << "found " << ours.transform->GetParameters() << " fixed " << ours.transform->GetFixedParameters()
                  << "\ntruth " << motion->GetParameters() << " fixed " << motion->GetFixedParameters() << "\n";
      }
      std::printf("%-6s %-4s  program: %.3f mm in %6.1f s", affine ? "affine" : "rigid", metric.c_str(), ourError,
                  ourTime);
      if (peer && (metric != "NCC" || peerNcc))
      {
        t = std::chrono::steady_clock::now();
        const auto plain =
          PlainItkRegistration(fixed, moving, metric, affine, settings.iterations, settings.radii);
        const double plainTime = Seconds(t);
        const double plainError = MeanDistanceOverMask(plain, motion, brain);
        std::printf("   plain ITK: %.3f mm in %6.1f s   error ratio %.2f, time ratio %.2f", plainError, plainTime,
                    ourError / plainError, ourTime / plainTime);
      }
      std::printf("\n");
      std::fflush(stdout);
    }
    if (times.count("NMI") != 0)
    {
      for (const auto& [metric, time] : times)
        std::printf("%-6s %-4s  time / NMI's: %.2f\n", affine ? "affine" : "rigid", metric.c_str(), time / times["NMI"]);
    }
  }
  return 0;
}
