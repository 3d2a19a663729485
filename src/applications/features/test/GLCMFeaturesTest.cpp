#include "GLCMFeatures.h"
#include "BrainCrop.h"
#include "FeatureOffsets.h"
#include "FeatureParameterError.h"
#include "FeatureTestImages.h"
#include "ItkThreads.h"

#include "itkHistogramToTextureFeaturesFilter.h"
#include "itkScalarImageToCooccurrenceMatrixFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using feature_test::Image2D;
using feature_test::Image3D;
using feature_test::MakeImage;
using feature_test::MakeImageFrom;
using feature_test::MakeOnes;
using feature_test::Offsets2D;

namespace
{
// The eight measures straight from ITK's co-occurrence matrix and texture
// measure filters, named as the family names them: one matrix of all the
// offsets ("Combined"), or one per offset ("Individual", "_Offset_<k>").
template <class TImage>
std::map<std::string, double>
FilterReference(const typename TImage::Pointer& image, const typename TImage::Pointer& mask,
                const OffsetVectorPointer<TImage::ImageDimension>& offsets, const std::string& selector,
                unsigned int bins, float minimum, float maximum)
{
  using Filter = itk::Statistics::ScalarImageToCooccurrenceMatrixFilter<TImage>;
  using Measures = itk::Statistics::HistogramToTextureFeaturesFilter<typename Filter::HistogramType>;
  auto measure =
    [&](const typename Filter::OffsetVector* chosen, const std::string& suffix, std::map<std::string, double>& features)
  {
    auto filter = Filter::New();
    filter->SetInput(image);
    filter->SetMaskImage(mask);
    filter->SetInsidePixelValue(1.0f);
    filter->SetNumberOfBinsPerAxis(bins);
    filter->SetPixelValueMinMax(minimum, maximum);
    filter->SetOffsets(chosen);
    filter->Update();
    auto measures = Measures::New();
    measures->SetInput(filter->GetOutput());
    measures->Update();
    features["Energy" + suffix] = measures->GetEnergy();
    features["Entropy" + suffix] = measures->GetEntropy();
    features["Homogeneity" + suffix] = measures->GetInverseDifferenceMoment();
    features["Contrast" + suffix] = measures->GetInertia();
    features["ClusterShade" + suffix] = measures->GetClusterShade();
    features["ClusterProminence" + suffix] = measures->GetClusterProminence();
    features["Correlation" + suffix] = measures->GetCorrelation();
    features["AutoCorrelation" + suffix] = measures->GetHaralickCorrelation();
  };
  std::map<std::string, double> features;
  if (selector == "Combined")
  {
    measure(offsets, "", features);
    return features;
  }
  for (std::size_t o = 0; o < offsets->size(); ++o)
  {
    auto one = Filter::OffsetVector::New();
    one->push_back(offsets->at(o));
    measure(one, "_Offset_" + std::to_string(o), features);
  }
  return features;
}

template <class TImage>
std::map<std::string, double> Family(const typename TImage::Pointer& image, const typename TImage::Pointer& mask,
                                     const OffsetVectorPointer<TImage::ImageDimension>& offsets,
                                     const std::string& selector, unsigned int bins, float minimum, float maximum)
{
  GLCMFeatures<TImage> glcm;
  glcm.SetInputImage(image);
  glcm.SetInputMask(mask);
  glcm.SetNumBins(bins);
  glcm.SetMinimum(minimum);
  glcm.SetMaximum(maximum);
  glcm.SetOffsets(offsets);
  glcm.SetOffsetSelector(TextureOffsetSelectorFromText(selector));
  return glcm.GetOutput();
}

// The least and greatest value of the voxels labelled 1.
std::pair<float, float> RegionRange(const Image3D::Pointer& image, const Image3D::Pointer& mask)
{
  float low = 1e9f, high = -1e9f;
  for (std::size_t p = 0; p < image->GetBufferedRegion().GetNumberOfPixels(); ++p)
  {
    if (mask->GetBufferPointer()[p] == 1.0f)
    {
      low = std::min(low, image->GetBufferPointer()[p]);
      high = std::max(high, image->GetBufferPointer()[p]);
    }
  }
  return { low, high };
}

// The same names and values; with a tolerance the values may differ by that
// share of their size (the filters add some sums in another order).
void ExpectSameValues(const std::map<std::string, double>& actual, const std::map<std::string, double>& expected,
                      const std::string& what, double tolerance = 0)
{
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (const auto& [name, value] : expected)
  {
    ASSERT_EQ(actual.count(name), 1u) << what << ": " << name;
    const double difference = std::fabs(actual.at(name) - value);
    EXPECT_TRUE(difference <= tolerance * std::fabs(value) || (std::isnan(value) && std::isnan(actual.at(name))))
      << what << ": " << name << " is " << actual.at(name) << ", expected " << value;
  }
}

std::map<std::string, double> Compute(const Image2D::Pointer& image, const Image2D::Pointer& mask,
                                      const OffsetVectorPointer<2>& offsets, const std::string& selector,
                                      unsigned int bins = 2, float minimum = 0, float maximum = 1,
                                      QuantizationType type = QuantizationType::FixedBinNumber)
{
  GLCMFeatures<Image2D> glcm;
  glcm.SetInputImage(image);
  glcm.SetInputMask(mask);
  glcm.SetQuantizationType(type);
  glcm.SetNumBins(bins);
  glcm.SetMinimum(minimum);
  glcm.SetMaximum(maximum);
  glcm.SetOffsets(offsets);
  glcm.SetOffsetSelector(TextureOffsetSelectorFromText(selector));
  glcm.Update();
  return glcm.GetOutput();
}

TEST(GLCMFeatures, HandComputedMatrixOfThreePixels)
{
  // 0 0 1 along x, offset (1,0): pairs (0,0) and (0,1), counted both ways:
  // p00 = 1/2, p01 = p10 = 1/4, p11 = 0.
  const auto image = MakeImage<Image2D>({ 3, 1 }, { 0, 0, 1 });
  const auto mask = MakeImage<Image2D>({ 3, 1 }, { 1, 1, 1 });
  const auto features = Compute(image, mask, Offsets2D({ { 1, 0 } }), "Combined");
  ASSERT_EQ(features.size(), 8u);
  EXPECT_DOUBLE_EQ(features.at("Energy"), 0.25 + 2 * 0.0625);
  EXPECT_DOUBLE_EQ(features.at("Entropy"), 1.5);
  EXPECT_DOUBLE_EQ(features.at("Homogeneity"), 0.5 + 2 * 0.25 / 2);
  EXPECT_DOUBLE_EQ(features.at("Contrast"), 0.5);
  // Mean bin 1/4, variance 3/16; the toolkit divides the covariance -1/16 by
  // the squared variance.
  EXPECT_DOUBLE_EQ(features.at("Correlation"), -0.0625 / (0.1875 * 0.1875));
  EXPECT_NEAR(features.at("ClusterShade"), 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(features.at("ClusterProminence"), 0.0625);
  // Haralick's correlation: (sum of i j p - m^2) / s^2 over the marginal sums
  // 3/4 and 1/4 (m = 1/2, s^2 = 1/16).
  EXPECT_DOUBLE_EQ(features.at("AutoCorrelation"), -4.0);
}

TEST(GLCMFeatures, OffsetModesNameAndCombineTheirValues)
{
  // A ramp in x and a checkerboard in y make the two offsets disagree.
  const auto image = MakeImageFrom<Image2D>({ 6, 6 }, [](const Image2D::IndexType& i)
                                            { return static_cast<float>(i[0] + ((i[1] % 2) ? 3 : 0)); });
  const auto mask = MakeOnes<Image2D>({ 6, 6 });
  const auto offsets = Offsets2D({ { 1, 0 }, { 0, 1 } });
  const auto individual = Compute(image, mask, offsets, "Individual", 4, 0, 8);
  const auto average = Compute(image, mask, offsets, "Average", 4, 0, 8);
  const auto combined = Compute(image, mask, offsets, "Combined", 4, 0, 8);

  ASSERT_EQ(individual.size(), 16u);
  EXPECT_EQ(individual.count("Contrast_Offset_1"), 1u);
  ASSERT_EQ(average.size(), 8u);
  for (const std::string name : { "Energy", "Entropy", "Homogeneity", "Contrast", "ClusterShade", "ClusterProminence",
                                  "Correlation", "AutoCorrelation" })
  {
    EXPECT_DOUBLE_EQ(average.at(name), (individual.at(name + "_Offset_0") + individual.at(name + "_Offset_1")) / 2)
      << name;
  }
  EXPECT_NE(individual.at("Contrast_Offset_0"), individual.at("Contrast_Offset_1"));
  EXPECT_NE(average.at("Energy"), combined.at("Energy"));
  // Without a selector the offsets are taken one by one, as "Individual";
  // other spellings are refused where the parameter is read.
  EXPECT_EQ(Compute(image, mask, offsets, "", 4, 0, 8), individual);
  for (const std::string selector : { "individual", "Averages", "ITKDefault", "Combined " })
  {
    EXPECT_THROW(TextureOffsetSelectorFromText(selector), FeatureParameterError) << "'" << selector << "'";
  }
}

TEST(GLCMFeatures, OnlyMaskPixelsEqualToOneTakePart)
{
  const auto image = MakeImage<Image2D>({ 3, 1 }, { 0, 0, 1 });
  const auto twos = MakeImage<Image2D>({ 3, 1 }, { 2, 2, 2 });
  GLCMFeatures<Image2D> glcm;
  glcm.SetInputMask(twos);
  EXPECT_EQ(glcm.GetMaskIndices().size(), 3u);
  const auto features = Compute(image, twos, Offsets2D({ { 1, 0 } }), "Combined");
  EXPECT_TRUE(std::isnan(features.at("Energy"))) << "no pair: an empty matrix";
  // Pixels of value 0.5 belong to the region list but not to the matrix.
  const auto halves = MakeImage<Image2D>({ 3, 1 }, { 0.5f, 1, 1 });
  GLCMFeatures<Image2D> halfMask;
  halfMask.SetInputMask(halves);
  EXPECT_EQ(halfMask.GetMaskIndices().size(), 3u);
  const auto pairs = Compute(image, halves, Offsets2D({ { 1, 0 } }), "Combined");
  EXPECT_DOUBLE_EQ(pairs.at("Contrast"), 1.0) << "only the pair (0, 1) remains";
}

TEST(GLCMFeatures, EqualQuantisationIgnoresTheGivenRange)
{
  const auto image = MakeImageFrom<Image2D>({ 5, 5 }, [](const Image2D::IndexType& i) { return float(i[0] * i[1]); });
  const auto mask = MakeOnes<Image2D>({ 5, 5 });
  const auto offsets = BuildNeighbourhoodOffsets<2>(1, 27);
  EXPECT_EQ(Compute(image, mask, offsets, "Average", 8, 0, 16, QuantizationType::Equal),
            Compute(image, mask, offsets, "Average", 8, 5, 9, QuantizationType::Equal));
  EXPECT_NE(Compute(image, mask, offsets, "Average", 8, 0, 16, QuantizationType::FixedBinNumber),
            Compute(image, mask, offsets, "Average", 8, 5, 9, QuantizationType::FixedBinNumber));
}

TEST(GLCMFeatures, EqualQuantisationSplitsTheRegionsOwnRange)
{
  // "Equal" bins the values of the region (mask 1), whatever lies outside it:
  // the same as FixedBinNumber over the region's minimum and maximum.
  struct Case
  {
    std::string name;
    std::function<float(const Image2D::IndexType&)> value;
    std::function<float(const Image2D::IndexType&)> mask;
    float regionMinimum;
    float regionMaximum;
  };
  const auto everywhere = [](const Image2D::IndexType&) { return 1.0f; };
  const std::vector<Case> cases = {
    { "ramp", [](const Image2D::IndexType& i) { return float(i[0]); }, everywhere, 0, 5 },
    { "checkerboard", [](const Image2D::IndexType& i) { return float(((i[0] + i[1]) % 2) * 10); }, everywhere, 0, 10 },
    // Outside the region (x > 3, or mask 2) the values reach 1000.
    { "ramp in part of the image",
      [](const Image2D::IndexType& i) { return i[0] > 3 || i[1] == 5 ? 1000.0f : float(i[0] + i[1]); },
      [](const Image2D::IndexType& i) { return i[0] > 3    ? 0.0f
                                               : i[1] == 5 ? 2.0f
                                                           : 1.0f; }, 0, 7 },
  };
  const auto offsets = BuildNeighbourhoodOffsets<2>(1, 27);
  std::map<std::string, double> contrast;
  for (const Case& c : cases)
  {
    const auto image = MakeImageFrom<Image2D>({ 6, 6 }, c.value);
    const auto mask = MakeImageFrom<Image2D>({ 6, 6 }, c.mask);
    const auto equal = Compute(image, mask, offsets, "Combined", 4, 0, 0, QuantizationType::Equal);
    EXPECT_EQ(equal, Compute(image, mask, offsets, "Combined", 4, c.regionMinimum, c.regionMaximum,
                             QuantizationType::FixedBinNumber))
      << c.name;
    EXPECT_LT(equal.at("Energy"), 1) << c.name << ": more than one bin in use";
    EXPECT_GT(equal.at("Contrast"), 0) << c.name;
    contrast[c.name] = equal.at("Contrast");
  }
  EXPECT_GT(contrast.at("checkerboard"), contrast.at("ramp"));
  // A flat region is one bin.
  const auto flat = Compute(MakeImageFrom<Image2D>({ 4, 4 }, [](const Image2D::IndexType&) { return 7.0f; }),
                            MakeOnes<Image2D>({ 4, 4 }), offsets, "Combined", 4, 0, 0, QuantizationType::Equal);
  EXPECT_DOUBLE_EQ(flat.at("Energy"), 1);
  EXPECT_EQ(flat.at("Contrast"), 0);
}

TEST(GLCMFeatures, PerOffsetNamesCoverEveryOffsetAndAverageOfNothingIsNaN)
{
  const auto volume = MakeImageFrom<Image3D>({ 4, 4, 4 }, [](const Image3D::IndexType& i) { return float(i[2]); });
  const auto mask = MakeOnes<Image3D>({ 4, 4, 4 });
  GLCMFeatures<Image3D> glcm;
  glcm.SetInputImage(volume);
  glcm.SetInputMask(mask);
  glcm.SetNumBins(4);
  glcm.SetMinimum(0);
  glcm.SetMaximum(3);
  glcm.SetOffsets(BuildNeighbourhoodOffsets<3>(1, 27));
  glcm.SetOffsetSelector(TextureOffsetSelector::Individual);
  const auto features = glcm.GetOutput();
  EXPECT_EQ(features.size(), 208u);
  EXPECT_EQ(features.begin()->first, "AutoCorrelation_Offset_0");
  EXPECT_EQ(features.count("Energy_Offset_25"), 1u);

  const auto image = MakeImage<Image2D>({ 3, 1 }, { 0, 0, 1 });
  const auto flat = MakeImage<Image2D>({ 3, 1 }, { 1, 1, 1 });
  const auto empty = Compute(image, flat, OffsetVector<2>::New(), "Average");
  ASSERT_EQ(empty.size(), 8u);
  for (const auto& [name, value] : empty)
  {
    EXPECT_TRUE(std::isnan(value)) << name;
  }
  EXPECT_TRUE(Compute(image, flat, OffsetVector<2>::New(), "Individual").empty());
}

TEST(GLCMFeatures, ANewImageStartsFromAnEmptyResultMap)
{
  const auto mask = MakeOnes<Image2D>({ 4, 4 });
  GLCMFeatures<Image2D> glcm;
  glcm.SetInputImage(MakeImageFrom<Image2D>({ 4, 4 }, [](const Image2D::IndexType& i) { return float(i[0]); }));
  glcm.SetInputMask(mask);
  glcm.SetNumBins(4);
  glcm.SetMinimum(0);
  glcm.SetMaximum(3);
  glcm.SetOffsets(BuildNeighbourhoodOffsets<2>(1, 27));
  glcm.SetOffsetSelector(TextureOffsetSelector::Individual);
  EXPECT_EQ(glcm.GetOutput().size(), 64u);
  // A parameter change alone keeps the results current.
  glcm.SetOffsets(Offsets2D({ { 1, 0 } }));
  glcm.Update();
  EXPECT_EQ(glcm.GetOutput().size(), 64u);
  // A new image recomputes, and the names of the eight offsets are gone.
  glcm.SetInputImage(MakeImageFrom<Image2D>({ 4, 4 }, [](const Image2D::IndexType& i) { return float(i[1]); }));
  const auto features = glcm.GetOutput();
  EXPECT_EQ(features.size(), 8u);
  EXPECT_EQ(features.count("Energy_Offset_7"), 0u);
}

TEST(GLCMFeatures, ValuesInOrderCarryTheirNamesPastSixtyFourOffsets)
{
  // A ramp along x, two rows, one bin per value: offset (d, 0) pairs x with
  // x + d only, so 2 (W - d) cells share the pairs equally: contrast d^2
  // and energy 1 / (2 (W - d)), read through the name of each value.
  constexpr int Width = 80;
  const auto ramp = MakeImageFrom<Image2D>({ Width, 2 }, [](const Image2D::IndexType& i) { return float(i[0]); });
  const auto mask = MakeOnes<Image2D>({ Width, 2 });
  auto offsets = OffsetVector<2>::New();
  for (long d = 1; d <= 70; ++d)
  {
    offsets->push_back(Offsets2D({ { d, 0 } })->front());
  }
  GLCMFeatures<Image2D> glcm;
  glcm.SetInputImage(ramp);
  glcm.SetInputMask(mask);
  glcm.SetNumBins(Width);
  glcm.SetMinimum(0);
  glcm.SetMaximum(Width - 1);
  glcm.SetOffsets(offsets);
  glcm.SetOffsetSelector(TextureOffsetSelector::Individual);
  const std::vector<double> values = glcm.GetValues();
  ASSERT_EQ(values.size(), 70u * 8);
  std::map<std::string, double> named;
  for (std::size_t k = 0; k < values.size(); ++k)
  {
    named[glcm.ValueName(k)] = values[k];
  }
  for (int d = 1; d <= 70; ++d)
  {
    const std::string suffix = "_Offset_" + std::to_string(d - 1);
    EXPECT_NEAR(named.at("Contrast" + suffix), double(d) * d, 1e-12 * d * d) << suffix;
    EXPECT_NEAR(named.at("Energy" + suffix), 1.0 / (2.0 * (Width - d)), 1e-15) << suffix;
  }
  // The result map holds the same names and values.
  EXPECT_EQ(glcm.GetOutput(), named);

  // Another region computed in between (more bins, a larger box) leaves
  // nothing behind: the ramp's values come out the same again.
  GLCMFeatures<Image2D> other;
  other.SetInputImage(
    MakeImageFrom<Image2D>({ 120, 90 }, [](const Image2D::IndexType& i) { return float(i[0] * i[1] % 97); }));
  other.SetInputMask(MakeOnes<Image2D>({ 120, 90 }));
  other.SetNumBins(200);
  other.SetMinimum(0);
  other.SetMaximum(96);
  other.SetOffsets(BuildNeighbourhoodOffsets<2>(2, 27));
  other.SetOffsetSelector(TextureOffsetSelector::Combined);
  ASSERT_EQ(other.GetValues().size(), 8u);
  EXPECT_EQ(other.ValueName(3), "Contrast");
  glcm.SetInputImage(ramp);
  EXPECT_EQ(glcm.GetValues(), values);
}

TEST(GLCMFeatures, MissingInputsAreRefused)
{
  GLCMFeatures<Image2D> glcm;
  EXPECT_THROW(glcm.Update(), std::invalid_argument);
}
} // namespace

TEST(GLCMFeatures, BrainRegionMatchesTheCooccurrenceFilters)
{
  // A brain-like region (noise, folds, a second label, ragged borders): in
  // 3-D with the 26 neighbour offsets (each direction and its opposite, whose
  // matrix is the transpose) on all threads and on one, and on its axial
  // planes in 2-D with the 8 neighbour offsets and with four; 16 bins (edges
  // compared four voxels at a time, whole-number values on them), 40 bins
  // (each value's bin searched) and a range narrower than the region's
  // values. The reference is ITK's co-occurrence and texture filters, whose
  // sums come out within 1e-12 of their size (they add some in another
  // order); one thread gives exactly the values of all.
  const auto [image, mask] = feature_test::MakeBrainCrop();
  const auto [low, high] = RegionRange(image, mask);
  const auto volumeOffsets = BuildNeighbourhoodOffsets<3>(1, 27);
  for (const std::string selector : { "Combined", "Individual" })
  {
    const auto threaded = Family<Image3D>(image, mask, volumeOffsets, selector, 16, low, high);
    ExpectSameValues(threaded, FilterReference<Image3D>(image, mask, volumeOffsets, selector, 16, low, high),
                     "3-D, " + selector, 1e-12);
    feature_test::ItkThreads one(1);
    ExpectSameValues(Family<Image3D>(image, mask, volumeOffsets, selector, 16, low, high), threaded,
                     "3-D, " + selector + ", one thread");
  }

  const auto size = image->GetBufferedRegion().GetSize();
  const auto start = image->GetBufferedRegion().GetIndex();
  const auto eight = BuildNeighbourhoodOffsets<2>(1, 27);
  const auto four = Offsets2D({ { 1, 0 }, { 1, 1 }, { 0, 1 }, { -1, 1 } });
  struct Quantisation
  {
    unsigned int bins;
    float minimum, maximum;
  };
  for (const long z : { 10L, static_cast<long>(size[2]) / 2 })
  {
    auto planeOf = [&](const Image3D::Pointer& volume)
    {
      return MakeImageFrom<Image2D>({ static_cast<unsigned int>(size[0]), static_cast<unsigned int>(size[1]) },
                                    [&](const Image2D::IndexType& i) {
                                      return volume->GetPixel({ { start[0] + i[0], start[1] + i[1], start[2] + z } });
                                    });
    };
    const auto plane = planeOf(image);
    const auto planeMask = planeOf(mask);
    for (const Quantisation& q : { Quantisation{ 16, low, low + 16 * 40.0f }, Quantisation{ 40, low, high },
                                   Quantisation{ 16, low + 100, high - 150 } })
    {
      for (const auto& offsets : { eight, four })
      {
        const std::string what = "plane " + std::to_string(z) + ", " + std::to_string(offsets->size()) + " offsets, " +
                                 std::to_string(q.bins) + " bins over [" + std::to_string(q.minimum) + ", " +
                                 std::to_string(q.maximum) + "]";
        ExpectSameValues(
          Family<Image2D>(plane, planeMask, offsets, "Individual", q.bins, q.minimum, q.maximum),
          FilterReference<Image2D>(plane, planeMask, offsets, "Individual", q.bins, q.minimum, q.maximum), what, 1e-12);
      }
    }
  }
}

TEST(GLCMFeatures, LargeBrainRegionMatchesTheCooccurrenceFilters)
{
  // The head on a 2 mm grid: a box of some 700,000 voxels, whose pairs are
  // counted offset by offset on the pool along each line's stretch of
  // region voxels (the region's rows start and end at ragged borders, with
  // holes and a second label between). Against ITK's filters as above.
  const auto [image, mask] = feature_test::MakeBrainCrop(2, 2.0);
  ASSERT_GT(image->GetBufferedRegion().GetNumberOfPixels(), 500000u) << "the box should be counted offset by offset";
  const auto [low, high] = RegionRange(image, mask);
  const auto volumeOffsets = BuildNeighbourhoodOffsets<3>(1, 27);
  const auto values = Family<Image3D>(image, mask, volumeOffsets, "Individual", 16, low, high);
  ExpectSameValues(values, FilterReference<Image3D>(image, mask, volumeOffsets, "Individual", 16, low, high),
                   "3-D, 2 mm", 1e-12);
}
