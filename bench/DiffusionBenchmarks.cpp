// The diffusion tensor fit and its scalar maps against dipy's OLS tensor fit
// (Debian's python3-dipy, through diffusion_dipy.py) on the same voxels: a
// synthetic acquisition of 80 x 80 x 40 voxels with 65 volumes (5 baselines,
// 60 directions at b = 1000), short pixels, written once as NIfTI with its
// b-value and b-vector files and a mask of the whole volume.
//
// Each side runs in its own process: one warm-up pass, then DIFFUSION_PASSES
// (default 5) timed passes, each reading the files and making FA, trace,
// radial and axial diffusivity (this program also its mean b0 map, as the
// application does). Prints both medians, the ratio (dipy / this program),
// each process's peak memory and the largest difference of the maps.
//
//   build/bench/tevra_diffusion_bench [path of diffusion_dipy.py]
//   build/bench/tevra_diffusion_bench make FOLDER          (writes the acquisition)
//   build/bench/tevra_diffusion_bench run FOLDER PASSES    (this program's side alone;
//                                                          its maps go to FOLDER/ours_*.raw)
#include "DiffusionDerivatives.h"

#include "BenchmarkFigures.h"
#include "BenchmarkScratchFolder.h"
#include "QuietConsole.h"
#include "Processes.h"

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
#include <unistd.h>

namespace
{
constexpr unsigned int sizeX = 80, sizeY = 80, sizeZ = 40, volumes = 65, baselines = 5;

template <class TImage>
void Write(const typename TImage::Pointer& image, const std::string& file)
{
  auto writer = itk::ImageFileWriter<TImage>::New();
  writer->SetInput(image);
  writer->SetFileName(file);
  writer->Update();
}

// Directions on a spiral, a diffusivity that changes across the volume so
// that every voxel has its own tensor.
void WriteAcquisition(const std::string& root)
{
  std::ofstream bValues(root + "/bvals");
  double directions[volumes][3] = {};
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (unsigned int k = baselines; k < volumes; ++k)
  {
    const unsigned int i = k - baselines;
    const double z = 1.0 - (i + 0.5) / (volumes - baselines);
    const double radius = std::sqrt(1.0 - z * z);
    directions[k][0] = radius * std::cos(golden * i);
    directions[k][1] = radius * std::sin(golden * i);
    directions[k][2] = z;
  }
  for (unsigned int k = 0; k < volumes; ++k)
  {
    bValues << (k < baselines ? 0 : 1000) << " ";
  }
  std::ofstream bVectors(root + "/bvecs");
  bVectors.precision(17);
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    for (unsigned int k = 0; k < volumes; ++k)
    {
      bVectors << directions[k][axis] << " ";
    }
    bVectors << "\n";
  }

  using Dwi = itk::Image<short, 4>;
  auto dwi = Dwi::New();
  Dwi::RegionType region;
  region.SetSize({ { sizeX, sizeY, sizeZ, volumes } });
  dwi->SetRegions(region);
  dwi->Allocate();
  const std::size_t voxels = std::size_t{ sizeX } * sizeY * sizeZ;
  for (std::size_t voxel = 0; voxel < voxels; ++voxel)
  {
    const double along = 1.0e-3 + 1.0e-3 * static_cast<double>(voxel % sizeX) / sizeX;
    const double across = 0.3e-3 + 0.2e-3 * static_cast<double>((voxel / sizeX) % sizeY) / sizeY;
    for (unsigned int k = 0; k < volumes; ++k)
    {
      const double x = directions[k][0];
      const double exponent = k < baselines ? 0.0 : 1000.0 * (along * x * x + across * (1.0 - x * x));
      dwi->GetBufferPointer()[voxel + voxels * k] = static_cast<short>(std::round(3000.0 * std::exp(-exponent)));
    }
  }
  Write<Dwi>(dwi, root + "/dwi.nii");

  using Mask = itk::Image<unsigned char, 3>;
  auto mask = Mask::New();
  Mask::RegionType maskRegion;
  maskRegion.SetSize({ { sizeX, sizeY, sizeZ } });
  mask->SetRegions(maskRegion);
  mask->Allocate();
  mask->FillBuffer(1);
  Write<Mask>(mask, root + "/mask.nii");
}

// This program's side: prints "seconds", "megabytes", and writes the maps as
// raw float32 files for the comparison.
int RunOurs(const std::string& folder, int passes)
{
  std::vector<double> seconds;
  std::vector<DiffusionDerivatives::MapPointer> maps;
  auto quiet = std::make_unique<tevra_bench::QuietConsole>(); // the application's progress lines
  for (int pass = 0; pass <= passes; ++pass)
  {
    const auto start = std::chrono::steady_clock::now();
    DiffusionDerivatives derivatives;
    maps = derivatives.Run(folder + "/dwi.nii", folder + "/mask.nii", folder + "/bvals", folder + "/bvecs", folder);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (maps.size() != 5)
    {
      quiet.reset();
      std::cerr << "the fit failed: " << derivatives.m_ErrorMessage << "\n";
      return 1;
    }
    if (pass > 0)
    {
      seconds.push_back(elapsed.count());
    }
  }
  quiet.reset();
  const char* names[] = { "fa", "tr", "rad", "ax" };
  for (int i = 0; i < 4; ++i)
  {
    std::ofstream out(folder + "/ours_" + names[i] + ".raw", std::ios::binary);
    out.write(reinterpret_cast<const char*>(maps[i]->GetBufferPointer()),
              static_cast<std::streamsize>(maps[i]->GetLargestPossibleRegion().GetNumberOfPixels() * sizeof(float)));
  }
  std::cout << "seconds " << tevra_bench::Median(seconds) << "\nmegabytes " << tevra_bench::PeakMegabytes() << "\n";
  return 0;
}

// "seconds" and "megabytes" of a side's report; 0 when missing.
std::pair<double, double> Figures(const std::string& report)
{
  std::istringstream lines(report);
  std::string key;
  double seconds = 0, megabytes = 0;
  while (lines >> key)
  {
    if (key == "seconds")
      lines >> seconds;
    else if (key == "megabytes")
      lines >> megabytes;
  }
  return { seconds, megabytes };
}
} // namespace

int main(int argc, char** argv)
{
  if (argc == 3 && std::string(argv[1]) == "make")
  {
    WriteAcquisition(argv[2]);
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "run")
  {
    return RunOurs(argv[2], std::max(1, std::atoi(argv[3])));
  }
  const char* passText = std::getenv("DIFFUSION_PASSES");
  const int passes = std::max(1, passText != nullptr ? std::atoi(passText) : 5);
  const std::string script =
    argc > 1 ? std::string(argv[1]) : std::string(TEVRA_BENCH_SOURCE_DIR) + "/diffusion_dipy.py";
  const std::string folder = tevra_bench::ScratchFolder("diffusion");
  WriteAcquisition(folder);

  char self[4096] = {};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0)
  {
    std::cerr << "cannot find this program's own path\n";
    return 1;
  }
  int status = -1;
  const std::string ourReport =
    orvel::getStdoutFromCommand(std::string(self, static_cast<std::size_t>(length)),
                                { "run", folder, std::to_string(passes) }, status);
  const auto ours = Figures(ourReport);
  if (status != 0 || ours.first <= 0)
  {
    std::cerr << "this program's side failed:\n" << ourReport << "\n";
    return 1;
  }
  const std::string peerReport =
    orvel::getStdoutFromCommand("/usr/bin/python3", { script, folder, std::to_string(passes) }, status);
  const auto peer = Figures(peerReport);
  if (status != 0 || peer.first <= 0)
  {
    std::cerr << "the dipy peer failed (is python3-dipy installed?):\n" << peerReport << "\n";
    return 1;
  }
  std::cout << "acquisition: " << sizeX << " x " << sizeY << " x " << sizeZ << " voxels, " << volumes
            << " volumes; " << passes << " timed passes after one warm-up, reads included\n"
            << "this program (fit + FA, TR, RAD, AX, b0): median " << ours.first << " s, peak memory "
            << ours.second << " MiB\n"
            << "dipy OLS     (fit + FA, TR, RAD, AX):     median " << peer.first << " s, peak memory "
            << peer.second << " MiB\n"
            << "ratio dipy / this program: " << peer.first / ours.first << "\n";
  for (const char* name : { "fa", "tr", "rad", "ax" })
  {
    const std::vector<float> a = tevra_bench::ReadRawFloats(folder + "/ours_" + name + ".raw");
    const std::vector<float> b = tevra_bench::ReadRawFloats(folder + "/dipy_" + name + ".raw");
    double largest = a.size() == b.size() ? 0.0 : INFINITY;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    {
      largest = std::max(largest, std::fabs(static_cast<double>(a[i]) - b[i]));
    }
    std::cout << "largest difference of " << name << " to dipy: " << largest << "\n";
  }
  return 0;
}
