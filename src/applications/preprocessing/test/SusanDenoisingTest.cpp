#include "SusanDenoising.h"

#include <gtest/gtest.h>

#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIterator.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{
template <unsigned int D>
using Image = itk::Image<float, D>;

template <unsigned int D>
typename Image<D>::Pointer MakeImage(const std::array<itk::SizeValueType, D>& size, const std::vector<float>& values)
{
  auto image = Image<D>::New();
  typename Image<D>::SizeType imageSize;
  typename Image<D>::SpacingType spacing;
  typename Image<D>::PointType origin;
  for (unsigned int d = 0; d < D; ++d)
  {
    imageSize[d] = size[d];
    spacing[d] = 0.5 + d;
    origin[d] = -3.0 + d;
  }
  image->SetRegions(imageSize);
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  image->Allocate();
  itk::ImageRegionIterator<Image<D>> it(image, image->GetLargestPossibleRegion());
  std::size_t k = 0;
  for (it.GoToBegin(); !it.IsAtEnd(); ++it, ++k)
  {
    it.Set(values.size() == 1 ? values[0] : values.at(k));
  }
  return image;
}

template <unsigned int D>
std::vector<float> Values(const typename Image<D>::Pointer& image)
{
  std::vector<float> values;
  itk::ImageRegionConstIterator<Image<D>> it(image, image->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    values.push_back(it.Get());
  }
  return values;
}

// A plain restatement of the filter on a flat array (x fastest), used as an
// independent check of the neighbourhood handling: edge positions repeat the
// nearest voxel and earlier voxels enter with their filtered values (unless
// fromInput, which reads the unfiltered input throughout). twoD leaves the
// third axis out of the neighbourhood.
std::vector<float> Reference(std::vector<float> v, int nx, int ny, int nz, const SusanParameters& p, bool twoD,
                             bool fromInput = false)
{
  const int r = static_cast<int>(p.radius);
  const std::vector<float> input = v;
  std::vector<float> out = v;
  const std::vector<float>& source = fromInput ? input : out;
  auto at = [&](int x, int y, int z)
  {
    x = std::clamp(x, 0, nx - 1);
    y = std::clamp(y, 0, ny - 1);
    z = std::clamp(z, 0, nz - 1);
    return source[static_cast<std::size_t>(x + nx * (y + ny * z))];
  };
  const double sd = 2.0 * p.sigma * p.sigma;
  const double id = static_cast<double>(p.intensityVariation) * p.intensityVariation;
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x)
      {
        const float c = at(x, y, z);
        double sum = 0, weights = 0;
        const int rz = twoD ? 0 : r;
        for (int dz = -rz; dz <= rz; ++dz)
          for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
            {
              if (dx == 0 && dy == 0 && dz == 0)
                continue;
              const float n = at(x + dx, y + dy, z + dz);
              const double diff = static_cast<double>(n - c);
              const double w = std::exp(-(dx * dx + dy * dy + dz * dz) / sd - diff * diff / id);
              sum += n * w;
              weights += w;
            }
        float result;
        if (weights != 0)
        {
          result = static_cast<float>(std::round(sum / weights));
        }
        else
        {
          std::vector<float> window;
          for (int dz = twoD ? 0 : -1; dz <= (twoD ? 0 : 1); ++dz)
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx)
                window.push_back(at(x + dx, y + dy, z + dz));
          std::nth_element(window.begin(), window.begin() + window.size() / 2, window.end());
          result = window[window.size() / 2];
        }
        out[static_cast<std::size_t>(x + nx * (y + ny * z))] = result;
      }
  return out;
}
} // namespace

// A uniform image keeps the weighted mean of its value, rounded halves away
// from zero; a uniform integer image comes out unchanged.
TEST(SusanDenoising, UniformImagesRoundToWholeNumbers)
{
  const struct
  {
    float in;
    float out;
  } cases[] = { { 0.4f, 0.0f }, { 2.5f, 3.0f }, { -2.5f, -3.0f }, { 7.0f, 7.0f }, { -12.0f, -12.0f }, { 0.5f, 1.0f } };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.in);
    auto in2 = MakeImage<2>({ 4, 3 }, { c.in });
    auto out2 = SusanDenoising<Image<2>>(SusanParameters{}, in2);
    for (float v : Values<2>(out2))
      EXPECT_EQ(v, c.out);
    auto in3 = MakeImage<3>({ 3, 2, 2 }, { c.in });
    auto out3 = SusanDenoising<Image<3>>(SusanParameters{}, in3);
    for (float v : Values<3>(out3))
      EXPECT_EQ(v, c.out);
  }
}

// The result is a new image on the input's grid; the input keeps its values.
TEST(SusanDenoising, KeepsGeometryAndLeavesInputAlone)
{
  std::vector<float> values(5 * 4 * 3);
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<float>((i * 37) % 101) + 0.25f;
  auto input = MakeImage<3>({ 5, 4, 3 }, values);
  auto output = SusanDenoising<Image<3>>(SusanParameters{}, input);
  ASSERT_NE(output.GetPointer(), input.GetPointer());
  EXPECT_EQ(Values<3>(input), values);
  EXPECT_EQ(output->GetLargestPossibleRegion(), input->GetLargestPossibleRegion());
  EXPECT_EQ(output->GetSpacing(), input->GetSpacing());
  EXPECT_EQ(output->GetOrigin(), input->GetOrigin());
  EXPECT_EQ(output->GetDirection(), input->GetDirection());
  EXPECT_THROW(SusanDenoising<Image<3>>(SusanParameters{}, nullptr), std::invalid_argument);
}

// A voxel whose neighbours all lie 3000 or more away gets no weight and takes
// the median of its 3 x 3 (x 3) neighbourhood, centre included.
TEST(SusanDenoising, VoxelWithoutWeightTakesTheMedian)
{
  std::vector<float> values2(9, 100.0f);
  values2[4] = 10000.0f;
  auto out2 = Values<2>(SusanDenoising<Image<2>>(SusanParameters{}, MakeImage<2>({ 3, 3 }, values2)));
  EXPECT_EQ(out2[4], 100.0f);

  std::vector<float> values3(27, -40.0f);
  values3[13] = 6000.0f;
  auto out3 = Values<3>(SusanDenoising<Image<3>>(SusanParameters{}, MakeImage<3>({ 3, 3, 3 }, values3)));
  EXPECT_EQ(out3[13], -40.0f);
}

// The filter reads its own output: a later voxel sees its earlier neighbours
// filtered. On the row 0, 40, 40 the first voxel is pulled up, and the second
// is computed with that filtered value, not with 0.
TEST(SusanDenoising, LaterVoxelsSeeFilteredEarlierOnes)
{
  const SusanParameters p{};
  const std::vector<float> row = { 0.0f, 40.0f, 40.0f };
  auto out = Values<2>(SusanDenoising<Image<2>>(p, MakeImage<2>({ 3, 1 }, row)));
  EXPECT_EQ(out, Reference(row, 3, 1, 1, p, true));
  const std::vector<float> fromInput = Reference(row, 3, 1, 1, p, true, true);
  EXPECT_EQ(out[0], fromInput[0]);
  EXPECT_NE(out[0], 0.0f);
  EXPECT_NE(out[1], fromInput[1]);
}

// Random images against the plain restatement, several parameter sets.
TEST(SusanDenoising, MatchesPlainComputationOnRandomImages)
{
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> value(-300.0f, 300.0f);
  const SusanParameters sets[] = { { 0.5f, 80.0f, 1 }, { 1.2f, 30.0f, 2 }, { 0.7f, 500.0f, 1 }, { 0.5f, 1.0f, 1 } };
  for (const auto& p : sets)
  {
    SCOPED_TRACE(p.radius);
    std::vector<float> values(6 * 5 * 4);
    for (auto& v : values)
      v = value(generator);
    auto out3 = Values<3>(SusanDenoising<Image<3>>(p, MakeImage<3>({ 6, 5, 4 }, values)));
    EXPECT_EQ(out3, Reference(values, 6, 5, 4, p, false));
    auto out2 = Values<2>(
      SusanDenoising<Image<2>>(p, MakeImage<2>({ 7, 6 }, std::vector<float>(values.begin(), values.begin() + 42))));
    EXPECT_EQ(out2, Reference(std::vector<float>(values.begin(), values.begin() + 42), 7, 6, 1, p, true));
  }
}
