// The perfusion derivative maps (percentage signal recovery, peak height and
// relative CBV) against the same formulas written with numpy
// (perfusion_numpy.py, Debian's python3-numpy and python3-nibabel), on one
// synthetic DSC series of 128 x 128 x 24 voxels and 60 time points written
// once as an uncompressed NIfTI file that both sides read.
//
// Each side reads the file once (not timed), runs one warm-up pass and then
// PERFUSION_PASSES (default 5) timed passes; a pass makes the three maps (PSR
// and PH from the series, rCBV from a copy made before the clock starts, as it
// overwrites its input; the numpy formulas leave their input alone).
// Prints both medians, the ratio (numpy / this program), each process's peak
// memory and the largest difference between the two sides' maps.
//
//   build/bench/tevra_perfusion_bench [path of perfusion_numpy.py]
//
// With PERFUSION_KEEP_MAPS=FOLDER this program's maps are also written there
// as raw float32 files (ours_psr.raw, ours_ph.raw, ours_rcbv.raw).
#include "PerfusionDerivatives.h"

#include "BenchmarkFigures.h"
#include "BenchmarkScratchFolder.h"
#include "ImageReading.h"
#include "Processes.h"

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

#include <sys/resource.h>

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
      values[voxel + voxels * t] = static_cast<float>(std::max(0.0, base * (1.0 - drop) + noise));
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
} // namespace

int main(int argc, char** argv)
{
  const char* passText = std::getenv("PERFUSION_PASSES");
  const int passes = std::max(1, passText != nullptr ? std::atoi(passText) : 5);
  const std::string folder = tevra_bench::ScratchFolder("perfusion");
  const std::string file = folder + "/dsc.nii";
  {
    auto writer = itk::ImageFileWriter<Series>::New();
    writer->SetInput(MakeSeries());
    writer->SetFileName(file);
    writer->Update();
  }

  const Series::Pointer series = ReadImage<Series>(file);
  PerfusionDerivatives<Series> derivatives;
  std::vector<Map::Pointer> maps(3);
  std::vector<double> seconds;
  std::vector<double> steps[3]; // PSR, PH, rCBV
  std::cout.setstate(std::ios::failbit); // the maps' own progress lines
  for (int pass = 0; pass <= passes; ++pass)
  {
    // rCBV overwrites its series, as it does in the application (where it
    // comes last): each pass hands it a fresh copy, made before the clock runs.
    const Series::Pointer copy = Copy(series);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    maps[0] = derivatives.CalculatePSR(series);
    const auto psrDone = Clock::now();
    maps[1] = derivatives.CalculatePH(series);
    const auto phDone = Clock::now();
    maps[2] = derivatives.CalculateRCBV(copy);
    const auto end = Clock::now();
    if (pass > 0)
    {
      seconds.push_back(std::chrono::duration<double>(end - start).count());
      steps[0].push_back(std::chrono::duration<double>(psrDone - start).count());
      steps[1].push_back(std::chrono::duration<double>(phDone - psrDone).count());
      steps[2].push_back(std::chrono::duration<double>(end - phDone).count());
    }
  }
  std::cout.clear();
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const double ours = tevra_bench::Median(seconds);
  const double ourMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;

  int status = -1;
  const std::string report = orvel::getStdoutFromCommand(
    "/usr/bin/python3", { ScriptPath(argc, argv), file, folder, std::to_string(passes) }, status);
  double peer = 0, peerMegabytes = 0;
  std::istringstream lines(report);
  std::string key;
  while (lines >> key)
  {
    if (key == "seconds")
      lines >> peer;
    else if (key == "megabytes")
      lines >> peerMegabytes;
  }
  if (status != 0 || peer <= 0)
  {
    std::cerr << "the numpy peer failed (are python3-numpy and python3-nibabel installed?):\n" << report << "\n";
    return 1;
  }
  std::cout << "series: " << SizeX << " x " << SizeY << " x " << SizeZ << " voxels, " << TimePoints
            << " time points; " << passes << " timed passes after one warm-up\n"
            << "this program (PSR + PH + rCBV): median " << ours << " s, peak memory " << ourMegabytes << " MiB\n"
            << "  of which PSR " << tevra_bench::Median(steps[0]) << " s, PH " << tevra_bench::Median(steps[1]) << " s, rCBV "
            << tevra_bench::Median(steps[2]) << " s\n"
            << "numpy peer    (PSR + PH + rCBV): median " << peer << " s, peak memory " << peerMegabytes << " MiB\n"
            << "ratio numpy / this program: " << peer / ours << "\n";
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
  return 0;
}
