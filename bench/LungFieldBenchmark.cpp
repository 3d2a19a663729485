// The lung field segmentation, step by step, on a synthetic chest of
// 192 x 160 x 96 voxels (body, two lungs, noise) with the body mask made from
// the images. Prints the time of each step, the supervoxel count, the number
// of clustering iterations, the processor time over the wall time of the run
// (how many cores it kept busy) and the peak memory of the process. Peer: the
// image toolkit's multi-threaded SLIC filter on the same PET/CT pair, with the
// same grid interval (8 voxels) and as many iterations as the supervoxel step
// ran; the ratio of the two supervoxel times is printed.
//   build/bench/tevra_lung_field_bench [FOLDER]
// With a FOLDER the lung field labels are also copied there
// (lung_field.nii.gz), to compare runs.

#include "BenchmarkScratchFolder.h"

#include "ImageWriting.h"
#include "SBRTLungField.h"

#include <itkComposeImageFilter.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkSLICImageFilter.h>
#include <itkVectorImage.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>

#include <sys/resource.h>

namespace
{
using Image = itk::Image<float, 3>;

Image::Pointer Chest(bool ct)
{
  auto image = Image::New();
  Image::RegionType region;
  region.SetSize({ { 192, 160, 96 } });
  image->SetRegions(region);
  image->Allocate();
  std::mt19937 generator(ct ? 1 : 2);
  std::normal_distribution<float> noise(0.0F, ct ? 15.0F : 0.1F);
  for (itk::ImageRegionIteratorWithIndex<Image> it(image, region); !it.IsAtEnd(); ++it)
  {
    const auto v = it.GetIndex();
    const bool body = v[0] >= 16 && v[0] < 176 && v[1] >= 16 && v[1] < 144 && v[2] >= 8 && v[2] < 88;
    const bool lung =
      v[1] >= 32 && v[1] < 104 && v[2] >= 20 && v[2] < 76 && ((v[0] >= 32 && v[0] < 84) || (v[0] >= 108 && v[0] < 160));
    const float value = lung ? (ct ? -850.0F : 0.4F) : body ? (ct ? 40.0F : 2.0F) : (ct ? -1000.0F : 0.0F);
    it.Set(body ? value + noise(generator) : value);
  }
  return image;
}

// Processor seconds (user and system) of this process so far.
double ProcessorSeconds()
{
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double Seconds(const std::function<void()>& step)
{
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main(int argc, char** argv)
{
  const std::string folder = tevra_bench::ScratchFolder("lung-field");
  const std::string pet = folder + "/pet.nii.gz";
  const std::string ct = folder + "/ct.nii.gz";
  if (!WriteImageFile(Chest(false), pet) || !WriteImageFile(Chest(true), ct))
  {
    std::cerr << "cannot write the synthetic chest\n";
    return 1;
  }
  SBRTLungField field(false);
  double total = 0.0;
  const double processorAtStart = ProcessorSeconds();
  const auto report = [&total](const char* name, double seconds)
  {
    total += seconds;
    std::cout << name << ": " << seconds << " s\n";
  };
  report("read images and body mask", Seconds([&] { field.ReadImages({ pet, ct }); }));
  const double supervoxels = Seconds([&] { field.SupervoxelSegmentation(); });
  report("supervoxels", supervoxels);
  report("supervoxel features", Seconds([&] { field.GetSupervoxelFeatures(ct); }));
  report("k-means and lung group", Seconds([&] { field.ClusterSupervoxels(5, ct); }));
  report("write labels", Seconds([&] { field.WriteLabel(folder + "/outputImage"); }));
  const double processor = ProcessorSeconds() - processorAtStart;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  if (argc > 1)
  {
    std::ifstream in(folder + "/outputImage_lf.nii.gz", std::ios::binary);
    std::ofstream out(std::string(argv[1]) + "/lung_field.nii.gz", std::ios::binary);
    out << in.rdbuf();
  }

  // The peer, after the run so that the peak memory is the run's own.
  auto compose = itk::ComposeImageFilter<Image, itk::VectorImage<float, 3>>::New();
  compose->SetInput(0, Chest(false));
  compose->SetInput(1, Chest(true));
  compose->Update();
  auto slic = itk::SLICImageFilter<itk::VectorImage<float, 3>, itk::Image<int, 3>>::New();
  slic->SetInput(compose->GetOutput());
  slic->SetSuperGridSize(8);
  slic->SetMaximumNumberOfIterations(static_cast<unsigned int>(field.GetNumberOfIterationsRun()));
  slic->SetEnforceConnectivity(true);
  const double peer = Seconds([&] { slic->Update(); });
  std::cout << "peer, the toolkit's SLIC filter (" << field.GetNumberOfIterationsRun() << " iterations): " << peer << " s; supervoxel step / peer: "
            << supervoxels / peer << "\n";
  std::cout << "valid voxels: " << field.GetNumberOfValidVoxels() << ", supervoxels: " << field.GetNumberOfSupervoxels()
            << ", clustering iterations: " << field.GetNumberOfIterationsRun() << "\nwhole run: " << total
            << " s, processor / wall: " << processor / total << ", peak memory: " << usage.ru_maxrss / 1024 << " MB\n";
  return 0;
}
