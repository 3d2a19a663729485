// The in-process registration with the registration dialog's defaults
// (100x50x5 iterations, NCC radii 5x5x5) on a brain-like head (real size:
// 181 x 217 x 181 voxels of 1 mm) moved by a known rigid and a known affine
// transform, on the 1 mm grid and on coarser clinical grids made by averaging
// the 1 mm head onto them (2x2x2, 2x2x3, 1x1x3 mm: partial volume of the
// coarse voxel, the coarse scan's own noise), against two peers on the same
// pair in the same minutes: ITK's registration method set up as it is tuned
// for a head (conjugate gradients with a line search, scales from physical
// shifts, a fifth of the voxels sampled; PlainRegistration.h) with the same
// schedule and metric, and Debian's elastix (ElastixPeer.h). For each grid,
// metric and mode it prints the mean distance over the 1 mm brain voxels
// between the true and the recovered mapping (mm), the wall time and the
// one-minute load average before each run, and the ratios to each peer. The
// sides run one after another for each case, in an order that turns from one
// case to the next, so that the machine's load falls alike on each.
//
//   build/bench/tevra_registration_bench [scale] [metric ...] [--grid AxBxC[,AxBxC...]]
//       [--rigid|--affine] [--no-peer] [--no-elastix] [--threads n]
//
// scale shrinks the head and the grid (default 1: real size); the metrics
// default to NMI MI SSD NCC; the grids (whole factors of the 1 mm voxel)
// default to 1x1x1,2x2x2,2x2x3,1x1x3. The ITK peer's NCC reads windows
// around a regular sample of each level's voxels, as many as the program's
// reading budget (over every voxel it takes many minutes on the real-sized
// head). --threads (default 4) sets ITK's threads on every side and
// elastix's.
#include "BrainVolume.h"
#include "ElastixPeer.h"
#include "ImageRegistration.h"
#include "PlainRegistration.h"
#include "RegistrationRun.h"

#include <itkMultiThreaderBase.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
double Seconds(const std::chrono::steady_clock::time_point& start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Load()
{
  double load[1] = { 0 };
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

std::vector<std::array<int, 3>> Grids(const std::string& text)
{
  std::vector<std::array<int, 3>> grids;
  std::stringstream list(text);
  std::string grid;
  while (std::getline(list, grid, ','))
  {
    std::array<int, 3> factors{ { 1, 1, 1 } };
    if (std::sscanf(grid.c_str(), "%dx%dx%d", &factors[0], &factors[1], &factors[2]) != 3 || factors[0] < 1 ||
        factors[1] < 1 || factors[2] < 1)
    {
      std::fprintf(stderr, "the grid '%s' is not three whole factors joined by 'x'\n", grid.c_str());
      std::exit(2);
    }
    grids.push_back(factors);
  }
  return grids;
}

struct Outcome
{
  double error = -1;
  double seconds = 0;
  double load = 0;
  std::string failure;
};

} // namespace

int main(int argc, char** argv)
{
  using namespace preprocessing_testing;
  double scale = 1.0;
  std::vector<std::string> metrics;
  bool peer = true;
  bool elastix = true;
  int threads = 4;
  std::string gridText = "1x1x1,2x2x2,2x2x3,1x1x3";
  std::vector<bool> modes = { false, true };
  for (int i = 1; i < argc; ++i)
  {
    if (std::strcmp(argv[i], "--no-peer") == 0)
      peer = false;
    else if (std::strcmp(argv[i], "--no-elastix") == 0)
      elastix = false;
    else if (std::strcmp(argv[i], "--grid") == 0 && i + 1 < argc)
      gridText = argv[++i];
    else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      threads = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--rigid") == 0)
      modes = { false };
    else if (std::strcmp(argv[i], "--affine") == 0)
      modes = { true };
    else if (argv[i][0] >= '0' && argv[i][0] <= '9')
      scale = std::atof(argv[i]);
    else
      metrics.emplace_back(argv[i]);
  }
  if (metrics.empty())
    metrics = { "NMI", "MI", "SSD", "NCC" };
  for (const std::string& metric : metrics)
  {
    RegistrationMetric known;
    if (!RegistrationMetricNamed(metric, known))
    {
      std::fprintf(stderr, "the metric '%s' is not one of NMI, MI, NCC and SSD\n", metric.c_str());
      return 2;
    }
  }
  itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(threads);

  BrainVolume head;
  head.scale = scale;
  const auto brain = head.BrainMask();
  // The registration dialog's defaults: affine, NMI, 5x5x5 windows, 100x50x5 iterations.
  const RegistrationParameters defaults;
  int turn = 0;
  for (const auto& factors : Grids(gridText))
  {
    const auto fixed = head.Averaged(factors);
    const auto size = fixed->GetLargestPossibleRegion().GetSize();
    std::printf("brain-like head (scale %g) on %d x %d x %d mm voxels: %lu x %lu x %lu, %d ITK threads\n", scale,
                factors[0], factors[1], factors[2], size[0], size[1], size[2], threads);
    for (const bool affine : modes)
    {
      const auto motion = KnownHeadMotion(affine);
      BrainVolume movedHead = head;
      movedHead.noiseSeed = 2;
      const auto moving = movedHead.Averaged(factors, motion);
      for (const std::string& metric : metrics)
      {
        RegistrationParameters settings = defaults;
        RegistrationMetricNamed(metric, settings.metric);
        settings.mode = affine ? RegistrationParameters::Mode::Affine : RegistrationParameters::Mode::Rigid;
        using Run = std::function<itk::Transform<double, 3, 3>::Pointer()>;
        std::vector<std::pair<std::string, Run>> sides;
        sides.emplace_back("program", [&] { return RegisterImages(fixed, moving, settings).transform; });
        if (peer)
          sides.emplace_back(
            "tuned ITK",
            [&] { return PlainItkRegistration(fixed, moving, metric, affine, settings.iterations,
                                        { { settings.radii[0], settings.radii[1], settings.radii[2] } }); });
        if (elastix)
          sides.emplace_back("elastix", [&] { return ElastixRegistration(fixed, moving, metric, affine, threads); });
        std::map<std::string, Outcome> outcomes;
        for (std::size_t k = 0; k < sides.size(); ++k)
        {
          const auto& [name, run] = sides[(k + turn) % sides.size()];
          Outcome& outcome = outcomes[name];
          outcome.load = Load();
          const auto t = std::chrono::steady_clock::now();
          try
          {
            const auto found = run();
            outcome.seconds = Seconds(t);
            outcome.error = MeanDistanceOverMask(found, motion, brain);
          }
          catch (const std::exception& error)
          {
            outcome.seconds = Seconds(t);
            outcome.failure = error.what();
          }
        }
        ++turn;
        const Outcome& ours = outcomes["program"];
        std::printf("%dx%dx%d %-6s %-4s  program: %.3f mm in %6.1f s (load %.1f)", factors[0], factors[1], factors[2],
                    affine ? "affine" : "rigid", metric.c_str(), ours.error, ours.seconds, ours.load);
        for (const char* name : { "tuned ITK", "elastix" })
        {
          if (outcomes.count(name) == 0)
            continue;
          const Outcome& other = outcomes[name];
          if (!other.failure.empty())
          {
            std::printf("   %s failed: %s", name, other.failure.c_str());
            continue;
          }
          std::printf("   %s: %.3f mm in %6.1f s (load %.1f), time ratio %.2f", name, other.error, other.seconds,
                      other.load, ours.seconds / other.seconds);
        }
        if (!ours.failure.empty())
          std::printf("   program failed: %s", ours.failure.c_str());
        std::printf("\n");
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
