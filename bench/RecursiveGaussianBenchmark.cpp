// The registration's recursive Gaussians against ITK's filters on the same
// image in the same minutes: the moving image's gradient
// (RecursiveGaussianGradientFilter against
// itk::GradientRecursiveGaussianImageFilter, sigma 1 mm, normalised across
// scale, along the image's direction, as ITK's v4 metrics make it) and a
// level's smoothing (RecursiveGaussianSmoothed against
// itk::SmoothingRecursiveGaussianImageFilter, sigma 2 mm) of the brain-like
// 1 mm head (181 x 217 x 181 voxels at scale 1). The sides alternate, ITK's
// first in odd rounds; it prints each side's median wall time, the ratio,
// the one-minute load before the rounds, and how many voxels differ from
// ITK's result (0: the same values to the bit).
//
//   build/bench/tevra_recursive_gaussian_bench [scale] [--rounds n] [--threads n]
#include "BrainVolume.h"
#include "RecursiveGaussianGradientFilter.h"
#include "RecursiveGaussianLines.h"

#include <itkGradientRecursiveGaussianImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkMultiThreaderBase.h>
#include <itkSmoothingRecursiveGaussianImageFilter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
using Image = itk::Image<float, 3>;
using GradientImage = itk::Image<itk::CovariantVector<double, 3>, 3>;

double Load()
{
  double load[1] = { 0 };
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

template <class TImage>
std::size_t Differing(const TImage* a, const TImage* b)
{
  std::size_t count = 0;
  itk::ImageRegionConstIterator<TImage> x(a, a->GetBufferedRegion());
  itk::ImageRegionConstIterator<TImage> y(b, b->GetBufferedRegion());
  for (; !x.IsAtEnd(); ++x, ++y)
  {
    count += x.Get() != y.Get() ? 1 : 0;
  }
  return count;
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Times the two sides alternately over the rounds; each side's run returns
// its image, and the last images are compared.
template <class TImage>
void Compare(const char* name, int rounds, const std::function<typename TImage::Pointer()>& itkSide,
             const std::function<typename TImage::Pointer()>& ownSide)
{
  std::vector<double> itkTimes;
  std::vector<double> ownTimes;
  typename TImage::Pointer itkResult;
  typename TImage::Pointer ownResult;
  const double load = Load();
  for (int round = 0; round < rounds; ++round)
  {
    for (int side = 0; side < 2; ++side)
    {
      const bool itkTurn = (side == 0) == (round % 2 == 0);
      const auto start = std::chrono::steady_clock::now();
      if (itkTurn)
      {
        itkResult = itkSide();
      }
      else
      {
        ownResult = ownSide();
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      (itkTurn ? itkTimes : ownTimes).push_back(seconds);
    }
  }
  std::printf("%-10s ITK %.3f s, program %.3f s, ratio %.2f (load %.1f); voxels that differ: %zu\n", name,
              Median(itkTimes), Median(ownTimes), Median(ownTimes) / Median(itkTimes), load,
              Differing(ownResult.GetPointer(), itkResult.GetPointer()));
}
} // namespace

int main(int argc, char** argv)
{
  double scale = 1.0;
  int rounds = 5;
  int threads = 4;
  for (int i = 1; i < argc; ++i)
  {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      threads = std::max(1, std::atoi(argv[++i]));
    else
      scale = std::atof(argv[i]);
  }
  itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(threads);
  preprocessing_testing::BrainVolume head;
  head.scale = scale;
  const Image::Pointer image = head.Intensities();
  const auto size = image->GetLargestPossibleRegion().GetSize();
  std::printf("brain-like head (scale %g): %lu x %lu x %lu voxels of 1 mm, %d ITK threads, %d rounds\n", scale, size[0],
              size[1], size[2], threads, rounds);

  Compare<GradientImage>(
    "gradient", rounds,
    [&]
    {
      auto filter = itk::GradientRecursiveGaussianImageFilter<Image, GradientImage>::New();
      filter->SetSigma(1.0);
      filter->SetNormalizeAcrossScale(true);
      filter->SetUseImageDirection(true);
      filter->SetNumberOfWorkUnits(threads);
      filter->SetInput(image);
      filter->Update();
      return GradientImage::Pointer(filter->GetOutput());
    },
    [&]
    {
      auto filter = RecursiveGaussianGradientFilter::New();
      filter->SetSigma(1.0);
      filter->SetNumberOfWorkUnits(threads);
      filter->SetInput(image);
      filter->Update();
      return GradientImage::Pointer(filter->GetOutput());
    });
  Compare<Image>(
    "smoothing", rounds,
    [&]
    {
      auto filter = itk::SmoothingRecursiveGaussianImageFilter<Image, Image>::New();
      filter->SetSigma(2.0);
      filter->SetInput(image);
      filter->Update();
      return Image::Pointer(filter->GetOutput());
    },
    [&] { return RecursiveGaussianSmoothed(image, 2.0); });
  return 0;
}
