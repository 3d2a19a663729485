// The lung nodule segmentation as the main window runs it (median radius 1,
// graph radius 1, 200 label-spreading iterations, seeds from the PET) on a
// chest-sized grid of 256 x 256 x 160 voxels of 1.2 x 1.2 x 2 mm whose two
// lung fields hold about 1.4 million voxels and one PET-bright nodule. Prints
// the number of nodes, the time of each step, the voxels labelled nodule
// against the nodule's true size, and the peak memory of the process.
//   build/bench/tevra_nodule_segmentation_bench [scale]
// A scale below 1 shrinks the grid along every axis (0.5: an eighth of it).

#include "BenchmarkScratchFolder.h"

#include "ImageWriting.h"
#include "SBRTNodule.h"

#include <itkImageRegionIteratorWithIndex.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include <sys/resource.h>

namespace
{
using Image = itk::Image<float, 3>;

struct Grid
{
  int size[3];
  double nodule[3];  // centre in voxels
  double radius;     // nodule radius in voxels (x)
  double lung[2][3]; // centres of the two lung ellipsoids
  double semiAxes[3];
};

// 2 lungs, 3 body, 0 air around the body.
float MaskAt(const Grid& g, int x, int y, int z)
{
  for (const auto& centre : g.lung)
  {
    const double a = (x - centre[0]) / g.semiAxes[0];
    const double b = (y - centre[1]) / g.semiAxes[1];
    const double c = (z - centre[2]) / g.semiAxes[2];
    if (a * a + b * b + c * c <= 1.0)
      return 2.0F;
  }
  const double bx = (x - g.size[0] / 2.0) / (g.size[0] * 0.45);
  const double by = (y - g.size[1] / 2.0) / (g.size[1] * 0.35);
  return bx * bx + by * by <= 1.0 ? 3.0F : 0.0F;
}

double NoduleDistance(const Grid& g, int x, int y, int z)
{
  // The z spacing is 2 mm against 1.2 mm in plane.
  const double dx = x - g.nodule[0], dy = y - g.nodule[1], dz = (z - g.nodule[2]) * 2.0 / 1.2;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Image::Pointer Make(const Grid& g, float (*value)(const Grid&, int, int, int, std::mt19937&))
{
  auto image = Image::New();
  Image::SizeType size{ { static_cast<itk::SizeValueType>(g.size[0]), static_cast<itk::SizeValueType>(g.size[1]),
                          static_cast<itk::SizeValueType>(g.size[2]) } };
  image->SetRegions(size);
  Image::SpacingType spacing;
  spacing[0] = spacing[1] = 1.2;
  spacing[2] = 2.0;
  image->SetSpacing(spacing);
  image->Allocate();
  std::mt19937 generator(7);
  itk::ImageRegionIteratorWithIndex<Image> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    it.Set(value(g, static_cast<int>(i[0]), static_cast<int>(i[1]), static_cast<int>(i[2]), generator));
  }
  return image;
}

float Pet(const Grid& g, int x, int y, int z, std::mt19937& generator)
{
  std::normal_distribution<float> noise(0.0F, 0.2F);
  const double d = NoduleDistance(g, x, y, z);
  const float base = MaskAt(g, x, y, z) == 2.0F ? 0.8F : 1.5F;
  return (d <= g.radius ? static_cast<float>(8.0 + 4.0 * (g.radius - d) / g.radius) : base) + noise(generator);
}

float Ct(const Grid& g, int x, int y, int z, std::mt19937& generator)
{
  std::normal_distribution<float> noise(0.0F, 20.0F);
  if (NoduleDistance(g, x, y, z) <= g.radius)
    return 30.0F + noise(generator);
  const float mask = MaskAt(g, x, y, z);
  return (mask == 2.0F ? -820.0F : (mask == 3.0F ? 40.0F : -1000.0F)) + noise(generator);
}

float Mask(const Grid& g, int x, int y, int z, std::mt19937&)
{
  return MaskAt(g, x, y, z);
}

double PeakMegabytes()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}
} // namespace

int main(int argc, char** argv)
{
  const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  if (!(scale > 0.05 && scale <= 2.0))
  {
    std::cerr << "usage: " << argv[0] << " [scale in (0.05, 2]]\n";
    return 2;
  }
  const auto s = [scale](double v) { return v * scale; };
  const Grid g{ { static_cast<int>(s(256)), static_cast<int>(s(256)), static_cast<int>(s(160)) },
                { s(80), s(110), s(90) },
                s(8.0),
                { { s(80), s(128), s(80) }, { s(176), s(128), s(80) } },
                { s(44), s(64), s(60) } };
  const std::string folder = tevra_bench::ScratchFolder("nodule-segmentation");
  const std::string pet = folder + "/pet.nii", ct = folder + "/ct.nii", mask = folder + "/mask.nii";
  if (!WriteImageFile<Image>(Make(g, Pet), pet) || !WriteImageFile<Image>(Make(g, Ct), ct) ||
      !WriteImageFile<Image>(Make(g, Mask), mask))
  {
    std::cerr << "the inputs could not be written\n";
    return 1;
  }

  SBRTNodule nodule;
  nodule.SetChannelWeights(0.6F, 0.4F);
  nodule.SetOutputPrefix(folder + "/outputImage");
  const auto start = std::chrono::steady_clock::now();
  auto last = start;
  const auto step = [&last](const char* name)
  {
    const auto now = std::chrono::steady_clock::now();
    std::printf("%-28s %8.2f s   peak %8.0f MB\n", name, std::chrono::duration<double>(now - last).count(),
                PeakMegabytes());
    std::fflush(stdout);
    last = now;
  };
  if (nodule.ReadImages({ pet, ct }, mask) != 0)
  {
    std::cerr << nodule.ReadError() << "\n";
    return 1;
  }
  step("read, median, numbering");
  nodule.GenerateSeeds();
  step("seeds");
  nodule.PerformSegmentation();
  step("graph and spreading");
  nodule.WriteLabel(false);
  step("writing");

  long labelled = 0, truth = 0, both = 0;
  const auto* labels = nodule.GetLabelImage();
  for (int z = 0; z < g.size[2]; ++z)
    for (int y = 0; y < g.size[1]; ++y)
      for (int x = 0; x < g.size[0]; ++x)
      {
        const bool found = labels->GetPixel({ { x, y, z } }) == 1;
        const bool inside = NoduleDistance(g, x, y, z) <= g.radius && MaskAt(g, x, y, z) == 2.0F;
        labelled += found;
        truth += inside;
        both += found && inside;
      }
  std::printf("grid %d x %d x %d, %lld nodes\n", g.size[0], g.size[1], g.size[2],
              static_cast<long long>(nodule.NumberOfNodes()));
  std::printf("nodule voxels: labelled %ld, true %ld, overlap %ld (Dice %.3f)\n", labelled, truth, both,
              labelled + truth > 0 ? 2.0 * both / double(labelled + truth) : 0.0);
  std::printf("total %.2f s, peak memory %.0f MB\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), PeakMegabytes());
  return 0;
}
