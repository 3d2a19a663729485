// One source image's region record of the pseudo-progression estimator on a brain-sized volume
// (240 x 240 x 155, a lumpy region of about 50,000 voxels): prints the time of the co-occurrence
// block, the run-length block, the whole record and the shape block, and the blocks themselves
// so that two builds can be compared value for value.
//
//   build/bench/tevra_pseudoprogression_bench
#include "PseudoProgressionEstimator.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

namespace
{
using ImageType = PseudoProgressionEstimator::ImageType;
constexpr int Width = 240, Height = 240, Depth = 155;

ImageType::Pointer MakeVolume(const std::function<float(int, int, int)>& value)
{
  auto image = ImageType::New();
  ImageType::SizeType size = { { Width, Height, Depth } };
  image->SetRegions(size);
  image->Allocate();
  for (int z = 0; z < Depth; ++z)
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        image->SetPixel({ { x, y, z } }, value(x, y, z));
  return image;
}

double Seconds(const std::function<void()>& work)
{
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Print(const char* what, const std::vector<double>& values)
{
  std::printf("%s:", what);
  for (const double v : values)
    std::printf(" %.17g", v);
  std::printf("\n");
}
} // namespace

int main()
{
  const auto label = MakeVolume(
    [](int x, int y, int z)
    {
      const double dx = (x - 120) / 34.0, dy = (y - 110) / 28.0, dz = (z - 77) / 14.0;
      const double r = dx * dx + dy * dy + dz * dz;
      if (r < 0.5)
        return 1.0f;
      return r < 1.0 + 0.15 * std::sin(0.3 * x + 0.2 * z) ? 2.0f : 0.0f;
    });
  const auto image = MakeVolume(
    [](int x, int y, int z)
    {
      return static_cast<float>(100 + 40 * std::sin(0.21 * x) * std::cos(0.17 * y) +
                                3 * ((x * 7 + y * 13 + z * 5) % 11));
    });

  const PseudoProgressionEstimator estimator;
  std::vector<double> cooccurrence, runLength, shape;
  ModalityFeatures record;
  const double glcm = Seconds([&] { cooccurrence = estimator.GetGLCMFeatures(image, label); });
  const double glrlm = Seconds([&] { runLength = estimator.GetGLRLMFeatures(image, label); });
  const double whole = Seconds([&] { record = estimator.GetModalityFeatures(image, label); });
  const double shapeTime = Seconds([&] { shape = estimator.GetShapeFeatures(label); });
  std::printf("co-occurrence block: %.3f s\nrun-length block:    %.3f s\nwhole record:        %.3f s "
              "(x 23 per subject)\nshape block:         %.3f s\n",
              glcm, glrlm, whole, shapeTime);
  Print("co-occurrence", cooccurrence);
  Print("run length", runLength);
  Print("shape", shape);
  return 0;
}
