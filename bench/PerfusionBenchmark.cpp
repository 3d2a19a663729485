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
// sides, and the maps alone on a series read before the clock starts (rCBV
// of a copy, as it overwrites its input). Prints the medians, the ratios
// (numpy / this program), each process's peak memory and the largest
// difference between the two sides' maps.
//
//   build/bench/tevra_perfusion_bench [path of perfusion_numpy.py]
//
// With PERFUSION_KEEP_MAPS=FOLDER this program's maps are also written there
// as raw float32 files (ours_psr.raw, ours_ph.raw, ours_rcbv.raw).
#include "PerfusionDerivatives.h"
#include "PerfusionSeriesFile.h"

#include "BenchmarkFigures.h"
#include "BenchmarkScratchFolder.h"
#include "Processes.h"

#include <itkCastImageFilter.h>
#include <itkImageDuplicator.h>
#include <itkImageFileWriter.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>


namespace
{
using Series = itk::Image<float, 4>;
using Map = itk::Image<float, 3>;
constexpr unsigned int SizeX = 128, SizeY = 128, SizeZ = 24, TimePoints = 60;

std::string ScriptPath(int argc, char** argv)
{
  return argc > 1 ? std::string(argv[1]) : std::string(TEVRA_BENCH_SOURCE_DIR) + "/perfusion_numpy.py";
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

Series::Pointer Copy(const Series::Pointer& series)
{
  auto duplicator = itk::ImageDuplicator<Series>::New();
  duplicator->SetInputImage(series);
  duplicator->Update();
  return duplicator->GetOutput();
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
  std::vector<double> whole, reads, mapsAlone;
  std::cout.setstate(std::ios::failbit); // the maps' own progress lines
  for (int pass = 0; pass <= passes; ++pass)
  {
    auto start = Clock::now();
    maps = derivatives.Run(file, true, true, true, folder);
    const double runSeconds = SecondsSince(start);

    start = Clock::now();
    const Series::Pointer series = ReadPerfusionSeries(file);
    const double readSeconds = SecondsSince(start);

    // rCBV overwrites its series, as it does in the application (where it
    // comes last): it gets a copy, made before the clock runs.
    const Series::Pointer copy = Copy(series);
    start = Clock::now();
    derivatives.CalculatePSR(series);
    derivatives.CalculatePH(series);
    derivatives.CalculateRCBV(copy);
    const double mapSeconds = SecondsSince(start);
    if (pass > 0)
    {
      whole.push_back(runSeconds);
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
               peerMaps = PeerFigure(report, "maps_seconds"), peerMegabytes = PeerFigure(report, "megabytes");
  if (status != 0 || peer <= 0)
  {
    std::cerr << "the numpy peer failed (are python3-numpy and python3-nibabel installed?):\n" << report << "\n";
    return false;
  }
  const double ours = tevra_bench::Median(whole), ourRead = tevra_bench::Median(reads),
               ourMaps = tevra_bench::Median(mapsAlone);
  std::cout << "series: " << SizeX << " x " << SizeY << " x " << SizeZ << " voxels, " << TimePoints << " time points, "
            << description << "; " << passes << " timed passes after one warm-up\n"
            << "this program, read + checks + PSR + PH + rCBV: median " << ours << " s, peak memory " << ourMegabytes
            << " MiB\n"
            << "numpy peer,   read + checks + PSR + PH + rCBV: median " << peer << " s, peak memory " << peerMegabytes
            << " MiB\n"
            << "ratio numpy / this program, read included: " << peer / ours << " (goal: at least 3)\n"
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
  const std::string script = ScriptPath(argc, argv);
  const std::size_t voxels = std::size_t{ SizeX } * SizeY * SizeZ * TimePoints;
  const bool ok =
    CompareOn(shorts, folder, "16-bit integers (" + std::to_string(voxels * 2 / 1000000) + " MB)", passes, script) &&
    CompareOn(floats, folder, "the same as 32-bit floats (" + std::to_string(voxels * 4 / 1000000) + " MB)", passes,
              script);
  return ok ? 0 : 1;
}
