// The perfusion derivative maps (percentage signal recovery, peak height and
// relative CBV) as a user waits for them, the read of the series included,
// against the same work written with numpy and nibabel (perfusion_numpy.py,
// Debian's python3-numpy and python3-nibabel), on one synthetic DSC series of
// 128 x 128 x 24 voxels and 60 time points stored as 16-bit integers (as
// scanners store them) and as 32-bit floats (as a processed series is
// written), each an uncompressed NIfTI file. (nibabel maps a float file and
// converts nothing: its read of that file costs it almost nothing, and the
// maps then read the mapped pages.)
//
// A pass of this program is the application's whole run: read the file,
// refuse negative values, write the average curve and check its drop, make
// PSR, PH and rCBV. A pass of the peer does the same: nibabel's memory-mapped
// load converted to float32 (every voxel read), the same check and curve file,
// the same formulas. Each side runs one warm-up pass and then PERFUSION_PASSES
// (default 5) timed passes; the read alone is timed the same way on both
// sides, and the maps alone on a series read before the clock starts.
// Prints the medians, the ratios
// (numpy / this program), each process's peak memory and the largest
// difference between the two sides' maps.
//
// Each side also counts the processor time of its whole passes (user and
// system, all its threads): under a load the program's threads get a small
// share of the machine, so what holds at any load is the ratio of that work.
// --cores N runs this process and the peer (which inherits it) on the first N
// processors this process may use, alike on both sides.
//
//   build/bench/tevra_perfusion_bench [--cores N] [path of perfusion_numpy.py]
//
// With PERFUSION_KEEP_MAPS=FOLDER this program's maps are also written there
// as raw float32 files (ours_psr.raw, ours_ph.raw, ours_rcbv.raw).
#include "PerfusionDerivatives.h"
#include "PerfusionSeriesFile.h"

#include "BenchmarkFigures.h"
#include "BenchmarkScratchFolder.h"
#include "Processes.h"

#include <itkCastImageFilter.h>
#include <itkImageFileWriter.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/resource.h>

namespace
{
using Series = itk::Image<float, 4>;
using Map = itk::Image<float, 3>;
constexpr unsigned int SizeX = 128, SizeY = 128, SizeZ = 24, TimePoints = 60;

// Processor time (user and system) of this process so far, all its threads.
double ProcessorSeconds()
{
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Keeps this process (and the peer it starts) on the first `cores` processors
// it may use; false when it may use fewer.
bool PinTo(int cores)
{
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
  {
    return false;
  }
  cpu_set_t pinned;
  CPU_ZERO(&pinned);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
  {
    if (CPU_ISSET(cpu, &allowed))
    {
      CPU_SET(cpu, &pinned);
      ++taken;
    }
  }
  if (taken != cores)
  {
    return false;
  }
  // Every thread of this process: ITK's thread pool may already be running.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
  {
    const auto thread = static_cast<pid_t>(std::stol(task.path().filename().string()));
    if (::sched_setaffinity(thread, sizeof(pinned), &pinned) != 0)
    {
      return false;
    }
  }
  return true;
}

// A bolus passage (gamma-variate drop around time point 20) whose depth,
// arrival and baseline change across the volume, with a little deterministic
// noise; a fifth of the voxels are background below the tissue threshold.
// Whole numbers, stored as 16-bit integers.
Series::Pointer MakeSeries()
{
  auto series = Series::New();
  Series::RegionType region;
  region.SetSize({ { SizeX, SizeY, SizeZ, TimePoints } });
  series->SetRegions(region);
  series->Allocate();
  const std::size_t voxels = std::size_t{ SizeX } * SizeY * SizeZ;
  float* values = series->GetBufferPointer();
  for (std::size_t voxel = 0; voxel < voxels; ++voxel)
  {
    const std::size_t x = voxel % SizeX, y = (voxel / SizeX) % SizeY;
    const bool background = (x < SizeX / 10) || (y < SizeY / 10);
    const double base = background ? 10.0 + static_cast<double>(voxel % 7) : 400.0 + 200.0 * std::sin(0.05 * x);
    const double depth = 0.2 + 0.5 * static_cast<double>((x * 3 + y * 5) % 17) / 17.0;
    const double arrival = 16.0 + static_cast<double>((x + y) % 5);
    for (unsigned int t = 0; t < TimePoints; ++t)
    {
      const double s = t > arrival ? (t - arrival) / 4.0 : 0.0;
      const double drop = s > 0 ? depth * std::pow(s, 2.0) * std::exp(2.0 - 2.0 * s) : 0.0;
      const double noise = static_cast<double>((voxel * 31 + t * 17) % 13) - 6.0;
      values[voxel + voxels * t] = static_cast<float>(std::round(std::max(0.0, base * (1.0 - drop) + noise)));
    }
  }
  return series;
}

double LargestDifference(const Map::Pointer& map, const std::vector<float>& peer)
{
  const std::size_t count = map->GetLargestPossibleRegion().GetNumberOfPixels();
  if (peer.size() != count)
  {
    return INFINITY;
  }
  double largest = 0;
  for (std::size_t i = 0; i < count; ++i)
  {
    largest = std::max(largest, std::fabs(static_cast<double>(map->GetBufferPointer()[i]) - peer[i]));
  }
  return largest;
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The peer's "key value" lines.
double PeerFigure(const std::string& report, const std::string& name)
{
  std::istringstream lines(report);
  std::string key;
  double value = 0;
  while (lines >> key)
  {
    if (key == name)
    {
      lines >> value;
    }
  }
  return value;
}
// Both sides on one series file; prints the figures, false when a side failed.
bool CompareOn(const std::string& file, const std::string& folder, const std::string& description, int passes,
               const std::string& script)
{
  PerfusionDerivatives<Series> derivatives;
  std::vector<Map::Pointer> maps;
  std::vector<double> whole, wholeProcessor, reads, mapsAlone;
  const double loadBefore = tevra_bench::LoadAverage();
  std::cout.setstate(std::ios::failbit); // the maps' own progress lines
  for (int pass = 0; pass <= passes; ++pass)
  {
    const double processorStart = ProcessorSeconds();
    auto start = Clock::now();
    maps = derivatives.Run(file, true, true, true, folder);
    const double runSeconds = SecondsSince(start);
    const double runProcessor = ProcessorSeconds() - processorStart;

    start = Clock::now();
    const Series::Pointer series = ReadPerfusionSeries(file);
    const double readSeconds = SecondsSince(start);

    start = Clock::now();
    derivatives.CalculatePSR(series);
    derivatives.CalculatePH(series);
    derivatives.CalculateRCBV(series);
    const double mapSeconds = SecondsSince(start);
    if (pass > 0)
    {
      whole.push_back(runSeconds);
      wholeProcessor.push_back(runProcessor);
      reads.push_back(readSeconds);
      mapsAlone.push_back(mapSeconds);
    }
  }
  std::cout.clear();
  if (maps.size() != 3 || !maps[0] || !maps[1] || !maps[2])
  {
    std::cerr << "the perfusion run failed: " << derivatives.m_ErrorMessage << "\n";
    return false;
  }
  const double ourMegabytes = tevra_bench::PeakMegabytes();

  int status = -1;
  const std::string report =
    orvel::getStdoutFromCommand("/usr/bin/python3", { script, file, folder, std::to_string(passes) }, status);
  const double peer = PeerFigure(report, "seconds"), peerRead = PeerFigure(report, "read_seconds"),
               peerMaps = PeerFigure(report, "maps_seconds"), peerMegabytes = PeerFigure(report, "megabytes"),
               peerProcessor = PeerFigure(report, "cpu_seconds");
  if (status != 0 || peer <= 0)
  {
    std::cerr << "the numpy peer failed (are python3-numpy and python3-nibabel installed?):\n" << report << "\n";
    return false;
  }
  const double ours = tevra_bench::Median(whole), ourRead = tevra_bench::Median(reads),
               ourMaps = tevra_bench::Median(mapsAlone), ourProcessor = tevra_bench::Median(wholeProcessor);
  std::cout << "series: " << SizeX << " x " << SizeY << " x " << SizeZ << " voxels, " << TimePoints << " time points, "
            << description << "; " << passes << " timed passes after one warm-up (load " << loadBefore << "-"
            << tevra_bench::LoadAverage() << ")\n"
            << "this program, read + checks + PSR + PH + rCBV: median " << ours << " s, peak memory " << ourMegabytes
            << " MiB\n"
            << "numpy peer,   read + checks + PSR + PH + rCBV: median " << peer << " s, peak memory " << peerMegabytes
            << " MiB\n"
            << "ratio numpy / this program, read included: " << peer / ours << " (goal: at least 3)\n"
            << "  processor time (user + system) of a whole pass: " << ourProcessor << " s against " << peerProcessor
            << " s (" << peerProcessor / ourProcessor << "x)\n"
            << "  the read alone: " << ourRead << " s against " << peerRead << " s (" << peerRead / ourRead << "x)\n"
            << "  the maps alone: " << ourMaps << " s against " << peerMaps << " s (" << peerMaps / ourMaps << "x)\n";
  const char* names[] = { "psr", "ph", "rcbv" };
  if (const char* keep = std::getenv("PERFUSION_KEEP_MAPS"))
  {
    for (int i = 0; i < 3; ++i)
    {
      std::ofstream out(std::string(keep) + "/ours_" + names[i] + ".raw", std::ios::binary);
      out.write(reinterpret_cast<const char*>(maps[i]->GetBufferPointer()),
                static_cast<std::streamsize>(maps[i]->GetLargestPossibleRegion().GetNumberOfPixels() * sizeof(float)));
    }
  }
  for (int i = 0; i < 3; ++i)
  {
    std::cout << "largest difference of " << names[i] << ": "
              << LargestDifference(maps[i], tevra_bench::ReadRawFloats(folder + "/" + names[i] + ".raw")) << "\n";
  }
  std::cout << "\n";
  return true;
}

// Writes the series as stored pixels of type T.
template <typename T>
void WriteSeries(const Series::Pointer& series, const std::string& file)
{
  using Stored = itk::Image<T, 4>;
  auto cast = itk::CastImageFilter<Series, Stored>::New();
  cast->SetInput(series);
  auto writer = itk::ImageFileWriter<Stored>::New();
  writer->SetInput(cast->GetOutput());
  writer->SetFileName(file);
  writer->Update();
}
} // namespace

int main(int argc, char** argv)
{
  const char* passText = std::getenv("PERFUSION_PASSES");
  const int passes = std::max(1, passText != nullptr ? std::atoi(passText) : 5);
  const std::string folder = tevra_bench::ScratchFolder("perfusion");
  const std::string shorts = folder + "/dsc.nii", floats = folder + "/dsc_float.nii";
  {
    const Series::Pointer series = MakeSeries();
    WriteSeries<short>(series, shorts);
    WriteSeries<float>(series, floats);
  }
  std::string script = std::string(TEVRA_BENCH_SOURCE_DIR) + "/perfusion_numpy.py";
  for (int i = 1; i < argc; ++i)
  {
    const std::string argument = argv[i];
    if (argument == "--cores" && i + 1 < argc)
    {
      const int cores = std::atoi(argv[++i]);
      if (cores < 1 || !PinTo(cores))
      {
        std::cerr << "cannot keep this process on " << argv[i] << " processors\n";
        return 1;
      }
      std::cout << "this program and the peer kept on " << cores << " processor(s)\n";
    }
    else
    {
      script = argument;
    }
  }
  const std::size_t voxels = std::size_t{ SizeX } * SizeY * SizeZ * TimePoints;
  const bool ok =
    CompareOn(shorts, folder, "16-bit integers (" + std::to_string(voxels * 2 / 1000000) + " MB)", passes, script) &&
    CompareOn(floats, folder, "the same as 32-bit floats (" + std::to_string(voxels * 4 / 1000000) + " MB)", passes,
              script);
  return ok ? 0 : 1;
}
