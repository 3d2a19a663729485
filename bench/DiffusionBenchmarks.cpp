// The diffusion tensor fit of a brain-sized acquisition: 128 x 128 x 60 voxels
// with 65 volumes (5 baselines, 60 directions at b = 1000), short pixels,
// read from NIfTI with its b-value and b-vector files and a mask of the whole
// volume, as the diffusion-derivatives application runs it (one thread).
#include "DiffusionDerivatives.h"

#include "BenchmarkScratchFolder.h"

#include <benchmark/benchmark.h>

#include <itkImageFileWriter.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace
{
constexpr unsigned int sizeX = 128, sizeY = 128, sizeZ = 60, volumes = 65, baselines = 5;

const std::string& ScratchFolder()
{
  return tevra_bench::ScratchFolder("diffusion");
}

template <class TImage>
void Write(const typename TImage::Pointer& image, const std::string& file)
{
  auto writer = itk::ImageFileWriter<TImage>::New();
  writer->SetInput(image);
  writer->SetFileName(file);
  writer->Update();
}

// Writes the acquisition once: directions on a spiral, a diffusivity that
// changes across the volume so that every voxel has its own tensor.
const std::string& Acquisition()
{
  static const std::string folder = []
  {
    const std::string root = ScratchFolder();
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
      const double across = 0.3e-3;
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
    return root;
  }();
  return folder;
}

void FitDiffusionTensors(benchmark::State& state)
{
  const std::string& folder = Acquisition();
  for (auto _ : state)
  {
    DiffusionDerivatives derivatives;
    auto maps =
      derivatives.Run(folder + "/dwi.nii", folder + "/mask.nii", folder + "/bvals", folder + "/bvecs", folder);
    if (maps.size() != 5)
    {
      state.SkipWithError(derivatives.m_ErrorMessage.c_str());
      break;
    }
    benchmark::DoNotOptimize(maps);
  }
  state.counters["voxels"] = static_cast<double>(sizeX) * sizeY * sizeZ;
}
BENCHMARK(FitDiffusionTensors)->Unit(benchmark::kSecond)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
