// The direct tensor fit against the image toolkit's tensor reconstruction
// filter (the fit this program used before) with the same scalar maps, on
// noisy volumes of several thousand voxels so that many runs of voxels go to
// the threads: the maps must agree to the last bit.
#include "TensorFit.h"

#include <gtest/gtest.h>

#include <itkDiffusionTensor3DReconstructionImageFilter.h>
#include <itkImageMaskSpatialObject.h>
#include <itkVectorImage.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
using namespace DiffusionTensorMaps;
// Series, masks and comparison loops share this grid, so one flat voxel number means the same
// voxel in all buffers.
constexpr unsigned int SizeX = 23, SizeY = 19, SizeZ = 11; // 4807 voxels

// Gives one gradient per volume: zero vectors stand for baselines, the rest are unit vectors
// spread over a half sphere. z steps evenly from near 1 to near 0 while the angle advances by the
// golden angle (about 137.5 degrees). Because z stays above 0, no two directions are opposite,
// which would measure the same thing twice.
std::vector<Gradient> Directions(unsigned int baselines, unsigned int weighted)
{
  std::vector<Gradient> directions(baselines, Gradient(0.0, 0.0, 0.0));
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (unsigned int i = 0; i < weighted; ++i)
  {
    const double z = 1.0 - (i + 0.5) / weighted;
    const double radius = std::sqrt(1.0 - z * z);
    directions.emplace_back(radius * std::cos(golden * i), radius * std::sin(golden * i), z);
  }
  // A baseline between the weighted volumes, as scanners interleave them.
  std::swap(directions[0], directions[directions.size() / 2]);
  // With 3 baselines and 6 directions, entries 0 and 4 have traded places and the baselines sit at
  // 1, 2 and 4. A fit that took volume 0 for the baseline would give different maps.
  return directions;
}

// Signals of anisotropic tensors with noise; some voxels with a zero
// baseline, some signals of zero, some above the baseline.
template <class TPixel>
typename itk::Image<TPixel, 4>::Pointer MakeSeries(const std::vector<Gradient>& directions, std::mt19937& random)
{
  auto series = itk::Image<TPixel, 4>::New();
  typename itk::Image<TPixel, 4>::RegionType region;
  region.SetSize({ { SizeX, SizeY, SizeZ, directions.size() } });
  series->SetRegions(region);
  typename itk::Image<TPixel, 4>::SpacingType spacing;
  spacing[0] = 1.5;
  spacing[1] = 1.5;
  spacing[2] = 3;
  spacing[3] = 1;
  series->SetSpacing(spacing);
  series->Allocate();
  std::normal_distribution<double> noise(0.0, 25.0);
  const std::size_t voxels = std::size_t{ SizeX } * SizeY * SizeZ;
  for (std::size_t voxel = 0; voxel < voxels; ++voxel)
  {
    // The diffusivity along x runs from 0.8e-3 to just under 2.0e-3 and the one across it from
    // 0.2e-3 to just under 0.6e-3, so every tensor is clearly anisotropic. The periods 29 and 13
    // have no common factor, which varies the pairs from voxel to voxel.
    const double along = 0.8e-3 + 1.2e-3 * static_cast<double>(voxel % 29) / 29.0;
    const double across = 0.2e-3 + 0.4e-3 * static_cast<double>(voxel % 13) / 13.0;
    for (std::size_t k = 0; k < directions.size(); ++k)
    {
      const double x = directions[k][0], y = directions[k][1];
      // The exponent b * g'Dg for b = 1000; the x * y term tilts the tensor slightly off the axes.
      // For voxel 0 and a direction along x it is 1000 * 0.8e-3 = 0.8, a signal of about 899
      // before noise. Baselines get 0 and keep the full 2000.
      const double weighting = directions[k].one_norm() > 0 ? 1000.0 * (along * x * x + across * (1.0 - x * x) +
                                                                         0.1e-3 * x * y)
                                                             : 0.0;
      double value = 2000.0 * std::exp(-weighting) + noise(random);
      if (voxel % 97 == 5)
      {
        value = 0; // no signal at all: a zero baseline
      }
      else if (voxel % 31 == 7 && k % 5 == 3)
      {
        // Volumes 3, 8, 13 and so on. In the series compared below these are all weighted volumes,
        // so the baseline remains and only single measurements drop to zero.
        value = 0;
      }
      // The buffer holds one whole volume after another. The weakest signal before noise is about
      // 280, more than ten standard deviations above zero, so the cast to an unsigned type is not
      // expected to meet a negative value.
      series->GetBufferPointer()[voxel + voxels * k] = static_cast<TPixel>(std::round(value));
    }
  }
  return series;
}

template <class TMaskPixel>
typename itk::Image<TMaskPixel, 3>::Pointer MakeMask(const itk::ImageBase<4>& series)
{
  auto mask = itk::Image<TMaskPixel, 3>::New();
  typename itk::Image<TMaskPixel, 3>::RegionType region;
  region.SetSize({ { SizeX, SizeY, SizeZ } });
  mask->SetRegions(region);
  typename itk::Image<TMaskPixel, 3>::SpacingType spacing;
  for (unsigned int i = 0; i < 3; ++i)
  {
    spacing[i] = series.GetSpacing()[i];
  }
  mask->SetSpacing(spacing);
  mask->Allocate();
  const std::size_t voxels = std::size_t{ SizeX } * SizeY * SizeZ;
  for (std::size_t voxel = 0; voxel < voxels; ++voxel)
  {
    // 0 outside, 1 and 3 inside; a negative value of a signed mask is outside.
    const int kind = static_cast<int>(voxel % 7);
    // Of every seven voxels one is 0, one is 3 and the others are 1, except that in a signed mask
    // one of those becomes -2. That leaves 6 of 7 voxels inside an unsigned mask and 5 of 7 inside
    // a signed one.
    mask->GetBufferPointer()[voxel] =
      static_cast<TMaskPixel>(kind == 0 ? 0 : kind == 1 && std::is_signed<TMaskPixel>::value ? -2 : kind == 2 ? 3 : 1);
  }
  return mask;
}

// The reference: the toolkit's filter on a vector image, then ScalarMaps.
template <class TPixel, class TMaskPixel>
std::vector<MapPointer> ToolkitMaps(const typename itk::Image<TPixel, 4>::Pointer& series,
                                    const typename itk::Image<TMaskPixel, 3>::Pointer& mask,
                                    const std::vector<Gradient>& directions, float bValue)
{
  using VectorImage = itk::VectorImage<TPixel, 3>;
  using BinaryMask = itk::Image<unsigned char, 3>;
  const auto size = series->GetLargestPossibleRegion().GetSize();
  auto vectors = VectorImage::New();
  typename VectorImage::RegionType region;
  region.SetSize({ { size[0], size[1], size[2] } });
  vectors->SetRegions(region);
  typename VectorImage::SpacingType spacing;
  for (unsigned int i = 0; i < 3; ++i)
  {
    spacing[i] = series->GetSpacing()[i];
  }
  vectors->SetSpacing(spacing);
  vectors->SetVectorLength(static_cast<unsigned int>(size[3]));
  vectors->Allocate();
  const std::size_t voxels = size[0] * size[1] * size[2];
  for (std::size_t voxel = 0; voxel < voxels; ++voxel)
  {
    for (std::size_t k = 0; k < size[3]; ++k)
    {
      // Turns the order round: the series stores volume after volume, the vector image all
      // measurements of a voxel together. With 33 volumes, measurement 5 of voxel 2 moves from 2 +
      // 4807 * 5 = 24037 to 2 * 33 + 5 = 71.
      vectors->GetBufferPointer()[voxel * size[3] + k] = series->GetBufferPointer()[voxel + voxels * k];
    }
  }
  auto binary = BinaryMask::New();
  binary->CopyInformation(mask);
  binary->SetRegions(mask->GetLargestPossibleRegion());
  binary->Allocate();
  for (std::size_t voxel = 0; voxel < voxels; ++voxel)
  {
    // Compares before narrowing: -2 converted straight to unsigned char would be 254 and count as
    // inside.
    binary->GetBufferPointer()[voxel] = mask->GetBufferPointer()[voxel] >= 1 ? 1 : 0;
  }
  auto maskObject = itk::ImageMaskSpatialObject<3>::New();
  maskObject->SetImage(binary);
  maskObject->Update();
  auto gradients = GradientContainer::New();
  for (unsigned int k = 0; k < directions.size(); ++k)
  {
    // Gradient k belongs to component k of each vector, so both must keep the order of the
    // volumes.
    gradients->InsertElement(k, directions[k]);
  }
  auto fit = itk::DiffusionTensor3DReconstructionImageFilter<TPixel, TPixel, float, BinaryMask>::New();
  fit->SetGradientImage(gradients, vectors);
  fit->SetMaskSpatialObject(maskObject);
  fit->SetBValue(bValue);
  fit->Update();
  return ScalarMaps(*fit->GetOutput());
}

// Feeds one noisy series and one mask to both fits and compares their four maps. The fixed seed
// makes a failure repeatable.
template <class TPixel, class TMaskPixel>
void ExpectSameMaps(unsigned int weighted, unsigned int seed)
{
  std::mt19937 random(seed);
  const std::vector<Gradient> directions = Directions(3, weighted);
  const auto series = MakeSeries<TPixel>(directions, random);
  const auto mask = MakeMask<TMaskPixel>(*series);
  const auto expected = ToolkitMaps<TPixel, TMaskPixel>(series, mask, directions, 1000.0f);
  const auto maps = FitScalarMaps(*series, *mask, directions, 1000.0f);
  ASSERT_EQ(maps.size(), 4u);
  const std::size_t voxels = std::size_t{ SizeX } * SizeY * SizeZ;
  std::size_t fitted = 0;
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_EQ(maps[i]->GetLargestPossibleRegion(), expected[i]->GetLargestPossibleRegion());
    EXPECT_EQ(maps[i]->GetSpacing(), expected[i]->GetSpacing());
    for (std::size_t voxel = 0; voxel < voxels; ++voxel)
    {
      const float ours = maps[i]->GetBufferPointer()[voxel];
      const float reference = expected[i]->GetBufferPointer()[voxel];
      // Comparing bytes is stricter than ==: 0 and -0 count as different, while a NaN matches a
      // NaN of the same bits.
      ASSERT_EQ(std::memcmp(&ours, &reference, sizeof(float)), 0)
        << "map " << i << " voxel " << voxel << ": " << ours << " instead of " << reference;
      // Counts in map 1 only, so each voxel adds at most one to the total.
      fitted += i == 1 && reference != 0 ? 1 : 0;
    }
  }
  EXPECT_GT(fitted, voxels / 2); // the comparison covers real tensors, not only zeros
}
} // namespace

TEST(TensorFit, MapsAreThoseOfTheToolkitsReconstructionToTheLastBit)
{
  // The pixel types cover signed, unsigned and floating-point series; the runs with a short mask
  // also bring in negative mask values.
  ExpectSameMaps<short, unsigned char>(30, 1);
  ExpectSameMaps<float, short>(12, 2);
  ExpectSameMaps<unsigned short, unsigned char>(6, 3); // exactly six directions: no normal equations
  ExpectSameMaps<int, short>(20, 4);
}

// All gradient lists here have ten entries, as many as the series has volumes, so neither refusal
// can be due to a mismatch in number. Both arrive as std::invalid_argument, and only the message
// tells which rule was broken.
TEST(TensorFit, TooFewDirectionsOrNoBaselineAreRefused)
{
  std::mt19937 random(5);
  const auto series = MakeSeries<short>(Directions(2, 8), random);
  const auto mask = MakeMask<unsigned char>(*series);
  // Five baselines and five directions, one fewer than the six unknowns of a tensor need.
  std::vector<Gradient> fewer = Directions(5, 5);
  try
  {
    // Ten weighted volumes and no zero vector among them, hence no baseline.
    FitScalarMaps(*series, *mask, std::vector<Gradient>(10, Gradient(0.0, 0.0, 1.0)), 1000.0f);
    ADD_FAILURE() << "no baseline accepted";
  }
  catch (const std::invalid_argument& error)
  {
    EXPECT_NE(std::string(error.what()).find("no baseline"), std::string::npos) << error.what();
  }
  try
  {
    FitScalarMaps(*series, *mask, fewer, 1000.0f);
    ADD_FAILURE() << "five directions accepted";
  }
  catch (const std::invalid_argument& error)
  {
    EXPECT_NE(std::string(error.what()).find("at least 6"), std::string::npos) << error.what();
  }
}
