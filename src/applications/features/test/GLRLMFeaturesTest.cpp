#include "GLRLMFeatures.h"
#include "BrainCrop.h"
#include "FeatureOffsets.h"
#include "FeatureTestImages.h"
#include "ItkThreads.h"

#include "itkHistogramToRunLengthFeaturesFilter.h"
#include "itkScalarImageToRunLengthMatrixFilter.h"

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
// Sets the program's run-length family up with fixed bins over
// [minimum, maximum].
template <class TImage>
void SetUp(GLRLMFeatures<TImage>& glrlm, const typename TImage::Pointer& image, const typename TImage::Pointer& mask,
           const OffsetVectorPointer<TImage::ImageDimension>& offsets, const std::string& selector, unsigned int bins,
           float minimum, float maximum, double maxDistance)
{
  glrlm.SetInputImage(image);
  glrlm.SetInputMask(mask);
  glrlm.SetQuantizationType(QuantizationType::FixedBinNumber);
  glrlm.SetNumBins(bins);
  glrlm.SetMinimum(minimum);
  glrlm.SetMaximum(maximum);
  glrlm.SetOffsets(offsets);
  glrlm.SetOffsetSelector(TextureOffsetSelectorFromText(selector));
  glrlm.SetMaxDistance(maxDistance);
}

struct RunLength
{
  Image2D::Pointer image;
  Image2D::Pointer mask;
  OffsetVectorPointer<2> offsets;
  std::string selector;
  double maxDistance = -1;
  unsigned int bins = 2;
  float minimum = 0;
  float maximum = 1;

  std::map<std::string, double> Compute(GLRLMFeatures<Image2D>& glrlm) const
  {
    SetUp(glrlm, image, mask, offsets, selector, bins, minimum, maximum, maxDistance);
    glrlm.Update();
    return glrlm.GetOutput();
  }
  std::map<std::string, double> Compute() const
  {
    GLRLMFeatures<Image2D> glrlm;
    return Compute(glrlm);
  }
};

// 0 0 1 1
// 1 0 0 0
// Runs along x, grey bins 0 and 1, distance bins [0, 1.5) and [1.5, 3]:
// (grey 0, short) (grey 1, short) (grey 1, short: one pixel) (grey 0, long).
RunLength HandComputedCase(const std::string& selector)
{
  RunLength c;
  c.image = MakeImage<Image2D>({ 4, 2 }, { 0, 0, 1, 1, 1, 0, 0, 0 });
  c.mask = MakeImage<Image2D>({ 4, 2 }, std::vector<float>(8, 1.0f));
  c.offsets = Offsets2D({ { 1, 0 } });
  c.selector = selector;
  c.maxDistance = 3.0;
  return c;
}

TEST(GLRLMFeatures, HandComputedRunLengthMatrix)
{
  const auto features = HandComputedCase("Individual").Compute();
  ASSERT_EQ(features.size(), 12u);
  EXPECT_DOUBLE_EQ(features.at("TotalRuns_Offset_0"), 4);
  EXPECT_DOUBLE_EQ(features.at("RunPercentage_Offset_0"), 0.5);
  EXPECT_DOUBLE_EQ(features.at("ShortRunEmphasis_Offset_0"), 3.25 / 4);
  EXPECT_DOUBLE_EQ(features.at("LongRunEmphasis_Offset_0"), 7.0 / 4);
  EXPECT_DOUBLE_EQ(features.at("GreyLevelNonuniformity_Offset_0"), 2);
  EXPECT_DOUBLE_EQ(features.at("RunLengthNonuniformity_Offset_0"), 2.5);
  EXPECT_DOUBLE_EQ(features.at("LowGreyLevelRunEmphasis_Offset_0"), 0.625);
  EXPECT_DOUBLE_EQ(features.at("HighGreyLevelRunEmphasis_Offset_0"), 2.5);
  EXPECT_DOUBLE_EQ(features.at("ShortRunLowGreyLevelEmphasis_Offset_0"), 0.4375);
  EXPECT_DOUBLE_EQ(features.at("ShortRunHighGreyLevelEmphasis_Offset_0"), 2.3125);
  EXPECT_DOUBLE_EQ(features.at("LongRunLowGreyLevelEmphasis_Offset_0"), 1.375);
  EXPECT_DOUBLE_EQ(features.at("LongRunHighGreyLevelEmphasis_Offset_0"), 3.25);

  const auto combined = HandComputedCase("Combined").Compute();
  ASSERT_EQ(combined.size(), 10u);
  EXPECT_EQ(combined.count("TotalRuns"), 0u);
  EXPECT_EQ(combined.count("RunPercentage"), 0u);
  EXPECT_DOUBLE_EQ(combined.at("LongRunEmphasis"), 7.0 / 4);
}

TEST(GLRLMFeatures, AverageIsTheMeanOfTheIndividualOffsets)
{
  RunLength individual;
  individual.image = MakeImageFrom<Image2D>({ 6, 5 }, [](const Image2D::IndexType& i)
                                            { return static_cast<float>((i[0] / 2 + i[1]) % 3); });
  individual.mask = MakeOnes<Image2D>({ 6, 5 });
  individual.offsets = BuildNeighbourhoodOffsets<2>(1, 27);
  individual.selector = "Individual";
  individual.maxDistance = 8;
  individual.bins = 3;
  individual.maximum = 2;
  RunLength average = individual;
  average.selector = "Average";
  RunLength combined = individual;
  combined.selector = "Combined";

  const auto perOffset = individual.Compute();
  const auto mean = average.Compute();
  EXPECT_EQ(perOffset.size(), 96u);
  ASSERT_EQ(mean.size(), 12u);
  for (const auto& [name, value] : mean)
  {
    double sum = 0;
    for (int i = 0; i < 8; ++i)
    {
      sum += perOffset.at(name + "_Offset_" + std::to_string(i));
    }
    EXPECT_NEAR(value, sum / 8, 1e-12) << name;
  }
  EXPECT_EQ(combined.Compute().size(), 10u);
}

TEST(GLRLMFeatures, RunsEndAtTheRegionBorder)
{
  // Row 1 1 X 1 1 with X outside the region: whatever X holds, the region
  // has two runs of two voxels, never one run through X.
  std::map<std::string, double> first;
  for (const float outside : { 2.0f, 7.0f, 1.0f })
  {
    RunLength c;
    c.image = MakeImage<Image2D>({ 5, 1 }, { 1, 1, outside, 1, 1 });
    c.mask = MakeImage<Image2D>({ 5, 1 }, { 1, 1, 0, 1, 1 });
    c.offsets = Offsets2D({ { 1, 0 } });
    c.selector = "Individual";
    c.maxDistance = 4;
    c.maximum = 8;
    const auto features = c.Compute();
    EXPECT_EQ(features.at("TotalRuns_Offset_0"), 2) << "outside value " << outside;
    EXPECT_EQ(features.at("RunPercentage_Offset_0"), 0.5) << "outside value " << outside;
    if (first.empty())
    {
      first = features;
    }
    EXPECT_EQ(features, first) << "outside value " << outside;
  }
  // A mask value other than 1 ends a run as well.
  RunLength c;
  c.image = MakeImage<Image2D>({ 5, 1 }, { 1, 1, 1, 1, 1 });
  c.mask = MakeImage<Image2D>({ 5, 1 }, { 1, 1, 2, 1, 1 });
  c.offsets = Offsets2D({ { 1, 0 } });
  c.selector = "Individual";
  c.maxDistance = 4;
  c.maximum = 8;
  EXPECT_EQ(c.Compute().at("TotalRuns_Offset_0"), 2);
}

TEST(GLRLMFeatures, EqualQuantisationSplitsTheRegionsOwnRange)
{
  // A ramp of 0..5 in the region and 100 outside it: "Equal" is
  // FixedBinNumber over 0..5, not one bin over the whole float range.
  const auto image = MakeImageFrom<Image2D>({ 6, 6 }, [](const Image2D::IndexType& i)
                                            { return i[1] == 5 ? 100.0f : static_cast<float>(i[0]); });
  const auto mask =
    MakeImageFrom<Image2D>({ 6, 6 }, [](const Image2D::IndexType& i) { return i[1] == 5 ? 0.0f : 1.0f; });
  auto compute = [&](QuantizationType type, float minimum, float maximum)
  {
    GLRLMFeatures<Image2D> glrlm;
    glrlm.SetInputImage(image);
    glrlm.SetInputMask(mask);
    glrlm.SetQuantizationType(type);
    glrlm.SetNumBins(3);
    glrlm.SetMinimum(minimum);
    glrlm.SetMaximum(maximum);
    glrlm.SetOffsets(Offsets2D({ { 1, 0 } }));
    glrlm.SetOffsetSelector(TextureOffsetSelector::Individual);
    glrlm.SetMaxDistance(8);
    return glrlm.GetOutput();
  };
  const auto equal = compute(QuantizationType::Equal, -50, 50);
  EXPECT_EQ(equal, compute(QuantizationType::FixedBinNumber, 0, 5));
  // Three grey bins of two columns each: each of the five rows holds three runs.
  EXPECT_EQ(equal.at("TotalRuns_Offset_0"), 15);

  // A flat region is one bin: one run per row.
  GLRLMFeatures<Image2D> flat;
  flat.SetInputImage(MakeImageFrom<Image2D>({ 6, 6 }, [](const Image2D::IndexType&) { return 3.0f; }));
  flat.SetInputMask(mask);
  flat.SetQuantizationType(QuantizationType::Equal);
  flat.SetNumBins(3);
  flat.SetOffsets(Offsets2D({ { 1, 0 } }));
  flat.SetOffsetSelector(TextureOffsetSelector::Individual);
  flat.SetMaxDistance(8);
  EXPECT_EQ(flat.GetOutput().at("TotalRuns_Offset_0"), 5);
}

TEST(GLRLMFeatures, RunPercentageCountsEveryRegionPixelButRunsOnlyThoseEqualToOne)
{
  RunLength c = HandComputedCase("Individual");
  c.mask = MakeImage<Image2D>({ 4, 2 }, std::vector<float>(8, 2.0f));
  const auto features = c.Compute();
  EXPECT_EQ(features.at("TotalRuns_Offset_0"), 0);
  EXPECT_EQ(features.at("RunPercentage_Offset_0"), 0);
}

TEST(GLRLMFeatures, WithoutADistanceEachOffsetUsesItsPhysicalLength)
{
  // Spacing 2 x 1: offset (1,0) is 2 long, (0,1) is 1 long.
  RunLength c;
  c.image = MakeImage<Image2D>({ 3, 3 }, {}, { 2.0, 1.0 });
  c.mask = MakeImageFrom<Image2D>({ 3, 3 }, [](const Image2D::IndexType&) { return 1.0f; }, { 2.0, 1.0 });
  c.offsets = Offsets2D({ { 1, 0 }, { 0, 1 } });
  c.selector = "Combined";
  GLRLMFeatures<Image2D> glrlm;
  c.Compute(glrlm);
  EXPECT_DOUBLE_EQ(glrlm.GetMaxDistance(), 2.0);

  // Per offset the range is the offset's own length. On the flat image each
  // row is one run spanning 4 mm (beyond 0..2 mm of offset (1,0)) and each
  // column one run spanning 2 mm (beyond 0..1 mm of offset (0,1)).
  c.selector = "Individual";
  const auto features = c.Compute();
  EXPECT_EQ(features.at("TotalRuns_Offset_0"), 0) << "runs of 4 mm exceed the 2 mm range";
  EXPECT_EQ(features.at("TotalRuns_Offset_1"), 0) << "runs of 2 mm exceed the 1 mm range";
  c.maxDistance = 4.0;
  const auto ranged = c.Compute();
  EXPECT_EQ(ranged.at("TotalRuns_Offset_0"), 3);
  EXPECT_EQ(ranged.at("TotalRuns_Offset_1"), 3);
}

TEST(GLRLMFeatures, ThreeDimensionalRunsAlongTheSliceAxis)
{
  // Grey level equals z: along z every column changes at each step (27
  // one-voxel runs); along x every row is one run of 3.
  const auto volume = MakeImageFrom<Image3D>({ 3, 3, 3 }, [](const Image3D::IndexType& i) { return float(i[2]); });
  const auto mask = MakeOnes<Image3D>({ 3, 3, 3 });
  auto offsets = OffsetVector<3>::New();
  itk::Offset<3> alongZ{ { 0, 0, 1 } };
  itk::Offset<3> alongX{ { 1, 0, 0 } };
  offsets->push_back(alongZ);
  offsets->push_back(alongX);
  GLRLMFeatures<Image3D> glrlm;
  glrlm.SetInputImage(volume);
  glrlm.SetInputMask(mask);
  glrlm.SetNumBins(3);
  glrlm.SetMinimum(0);
  glrlm.SetMaximum(2);
  glrlm.SetOffsets(offsets);
  glrlm.SetOffsetSelector(TextureOffsetSelector::Individual);
  glrlm.SetMaxDistance(3.0);
  const auto features = glrlm.GetOutput();
  EXPECT_EQ(features.at("TotalRuns_Offset_0"), 27);
  EXPECT_EQ(features.at("RunPercentage_Offset_0"), 1.0);
  EXPECT_EQ(features.at("TotalRuns_Offset_1"), 9);
  EXPECT_NEAR(features.at("RunPercentage_Offset_1"), 1.0 / 3, 1e-15);
}
} // namespace

namespace
{
// The program's run-length features with fixed bins over [minimum, maximum],
// as the filter reference takes them.
std::map<std::string, double> ProgramFeatures(const Image3D::Pointer& image, const Image3D::Pointer& mask,
                                              const OffsetVectorPointer<3>& offsets, const std::string& selector,
                                              unsigned int bins, float minimum, float maximum, double maxDistance)
{
  GLRLMFeatures<Image3D> glrlm;
  SetUp(glrlm, image, mask, offsets, selector, bins, minimum, maximum, maxDistance);
  return glrlm.GetOutput();
}

// The run-length features straight from ITK's run-length matrix and measure
// filters, the image set to NaN off mask value 1 so that runs end at the
// region's border: the reference the counting in one pass must match.
template <class TImage>
std::map<std::string, double>
FilterReference(const typename TImage::Pointer& image, const typename TImage::Pointer& mask,
                const OffsetVectorPointer<TImage::ImageDimension>& offsets, const std::string& selector,
                unsigned int bins, float minimum, float maximum, double maxDistance)
{
  using Filter = itk::Statistics::ScalarImageToRunLengthMatrixFilter<TImage>;
  using Measures = itk::Statistics::HistogramToRunLengthFeaturesFilter<typename Filter::HistogramType>;
  auto inside = TImage::New();
  inside->CopyInformation(image);
  inside->SetRegions(image->GetBufferedRegion());
  inside->Allocate();
  const std::size_t pixels = image->GetBufferedRegion().GetNumberOfPixels();
  double regionPixels = 0;
  for (std::size_t p = 0; p < pixels; ++p)
  {
    const bool one = mask->GetBufferPointer()[p] == 1.0f;
    inside->GetBufferPointer()[p] = one ? image->GetBufferPointer()[p] : std::nanf("");
    regionPixels += mask->GetBufferPointer()[p] > 0;
  }
  auto measure = [&](typename Filter::OffsetVector* chosen, double distance)
  {
    auto filter = Filter::New();
    filter->SetInput(inside);
    filter->SetMaskImage(mask);
    filter->SetInsidePixelValue(1.0f);
    filter->SetNumberOfBinsPerAxis(bins);
    filter->SetPixelValueMinMax(minimum, maximum);
    filter->SetDistanceValueMinMax(0, distance);
    filter->SetOffsets(chosen);
    filter->Update();
    auto measures = Measures::New();
    measures->SetInput(filter->GetOutput());
    measures->Update();
    const double runs = static_cast<double>(measures->GetTotalNumberOfRuns());
    return std::map<std::string, double>{
      { "ShortRunEmphasis", measures->GetShortRunEmphasis() },
      { "LongRunEmphasis", measures->GetLongRunEmphasis() },
      { "GreyLevelNonuniformity", measures->GetGreyLevelNonuniformity() },
      { "RunLengthNonuniformity", measures->GetRunLengthNonuniformity() },
      { "LowGreyLevelRunEmphasis", measures->GetLowGreyLevelRunEmphasis() },
      { "HighGreyLevelRunEmphasis", measures->GetHighGreyLevelRunEmphasis() },
      { "ShortRunLowGreyLevelEmphasis", measures->GetShortRunLowGreyLevelEmphasis() },
      { "ShortRunHighGreyLevelEmphasis", measures->GetShortRunHighGreyLevelEmphasis() },
      { "LongRunLowGreyLevelEmphasis", measures->GetLongRunLowGreyLevelEmphasis() },
      { "LongRunHighGreyLevelEmphasis", measures->GetLongRunHighGreyLevelEmphasis() },
      { "TotalRuns", runs },
      { "RunPercentage", runs / regionPixels }
    };
  };
  std::map<std::string, double> features;
  if (selector == "Combined")
  {
    for (const auto& [name, value] : measure(offsets, maxDistance))
    {
      if (name != "TotalRuns" && name != "RunPercentage")
      {
        features[name] = value;
      }
    }
    return features;
  }
  for (std::size_t o = 0; o < offsets->size(); ++o)
  {
    auto one = Filter::OffsetVector::New();
    one->push_back(offsets->at(o));
    for (const auto& [name, value] : measure(one, maxDistance))
    {
      if (selector == "Individual")
      {
        features[name + "_Offset_" + std::to_string(o)] = value;
      }
      features[name] += value;
    }
  }
  if (selector == "Average")
  {
    for (auto& [name, value] : features)
    {
      value /= static_cast<double>(offsets->size());
    }
  }
  if (selector == "Individual")
  {
    for (auto it = features.begin(); it != features.end();)
    {
      it = it->first.find("_Offset_") == std::string::npos ? features.erase(it) : std::next(it);
    }
  }
  return features;
}

// Same keys and the same values (NaN where the reference has NaN).
void ExpectSameFeatures(const std::map<std::string, double>& actual, const std::map<std::string, double>& expected,
                        const std::string& what)
{
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (const auto& [name, value] : expected)
  {
    ASSERT_EQ(actual.count(name), 1u) << what << ": " << name;
    if (std::isnan(value))
    {
      EXPECT_TRUE(std::isnan(actual.at(name))) << what << ": " << name;
    }
    else
    {
      EXPECT_EQ(actual.at(name), value) << what << ": " << name;
    }
  }
}
} // namespace

TEST(GLRLMFeatures, MatchesTheRunLengthFilterOnIrregularRegions)
{
  // A 3-D image of few grey values (so runs are long and values sit on bin
  // edges), a ragged region with holes, voxels of mask value 2 and voxels
  // outside it, on an anisotropic grid turned by a direction matrix; the 13
  // directions at distances 1 and 2, every selector, fixed and "Equal" bins,
  // a few distance ranges.
  const auto image = MakeImageFrom<Image3D>({ 11, 9, 7 },
                                            [](const Image3D::IndexType& i)
                                            { return static_cast<float>((i[0] * 7 + i[1] * 3 + i[2] * 5) % 9 / 2); },
                                            { 1.3, 0.7, 2.1 });
  const auto mask =
    MakeImageFrom<Image3D>({ 11, 9, 7 },
                           [](const Image3D::IndexType& i)
                           {
                             const long code = (i[0] * 13 + i[1] * 7 + i[2] * 11) % 10;
                             return (i[0] + i[1] > 14 || i[2] == 0) ? 0.0f : code == 0 ? 0.0f : code == 1 ? 2.0f : 1.0f;
                           },
                           { 1.3, 0.7, 2.1 });
  Image3D::DirectionType direction;
  direction.Fill(0);
  direction[0][1] = 1;
  direction[1][0] = -1;
  direction[2][2] = 1;
  image->SetDirection(direction);
  mask->SetDirection(direction);
  itk::Point<double, 3> origin;
  origin[0] = -12.25;
  origin[1] = 40.5;
  origin[2] = 3.0;
  image->SetOrigin(origin);
  mask->SetOrigin(origin);

  struct Case
  {
    int radius;
    std::string selector;
    QuantizationType quantisation;
    unsigned int bins;
    float minimum, maximum;
    double maxDistance;
  };
  constexpr QuantizationType N = QuantizationType::FixedBinNumber, E = QuantizationType::Equal;
  const std::vector<Case> cases = {
    { 1, "Combined", N, 4, 0, 4, -1 },     { 1, "Combined", N, 3, 0, 4, 9.0 },
    { 1, "Individual", N, 4, 0, 4, -1 },   { 2, "Individual", N, 5, 0.5f, 3.5f, 12.0 },
    { 1, "Average", E, 4, -50, 50, 20.0 }, { 2, "Combined", E, 16, 0, 0, 30.0 },
    { 1, "Average", N, 1, 0, 4, 6.0 },     { 1, "Individual", N, 2, 2, 2, 8.0 },
  };
  for (const Case& c : cases)
  {
    const auto offsets = BuildNeighbourhoodOffsets<3>(c.radius, 27);
    GLRLMFeatures<Image3D> glrlm;
    glrlm.SetInputImage(image);
    glrlm.SetInputMask(mask);
    glrlm.SetQuantizationType(c.quantisation);
    glrlm.SetNumBins(c.bins);
    glrlm.SetMinimum(c.minimum);
    glrlm.SetMaximum(c.maximum);
    glrlm.SetOffsets(offsets);
    glrlm.SetOffsetSelector(TextureOffsetSelectorFromText(c.selector));
    glrlm.SetMaxDistance(c.maxDistance);
    const auto actual = glrlm.GetOutput();
    // The filter's distance range: the given one, else each offset's own
    // length (the longest in the combined mode), which the object reports.
    float minimum = c.minimum, maximum = c.maximum;
    if (c.quantisation == QuantizationType::Equal)
    {
      minimum = 0;
      maximum = 4;
    }
    const std::string what = "radius " + std::to_string(c.radius) + ", " + c.selector + ", bins " +
                             std::to_string(c.bins) + ", range " + std::to_string(c.maxDistance);
    if (c.maxDistance == -1 && c.selector != "Combined")
    {
      // Each offset against a filter run of its own physical length.
      for (std::size_t o = 0; o < offsets->size(); ++o)
      {
        double length = 0;
        for (unsigned int a = 0; a < 3; ++a)
        {
          const double step = offsets->at(o)[a] * image->GetSpacing()[a];
          length += step * step;
        }
        auto one = OffsetVector<3>::New();
        one->push_back(offsets->at(o));
        const auto expected =
          FilterReference<Image3D>(image, mask, one, "Individual", c.bins, minimum, maximum, std::sqrt(length));
        for (const auto& [name, value] : expected)
        {
          const std::string renamed = name.substr(0, name.find("_Offset_")) + "_Offset_" + std::to_string(o);
          ASSERT_EQ(actual.count(renamed), 1u) << what << ": " << renamed;
          EXPECT_TRUE(actual.at(renamed) == value || (std::isnan(value) && std::isnan(actual.at(renamed))))
            << what << ": " << renamed;
        }
      }
      continue;
    }
    const double distance = c.maxDistance == -1 ? glrlm.GetMaxDistance() : c.maxDistance;
    ExpectSameFeatures(
      actual, FilterReference<Image3D>(image, mask, offsets, c.selector, c.bins, minimum, maximum, distance), what);
  }
}

TEST(GLRLMFeatures, RegionsNarrowerThanTheOffsetsMatchTheRunLengthFilter)
{
  // Regions one voxel thick along an axis (a slice, a row, a column), where
  // some offsets step out of the region's box at once, at distances 1 and 2;
  // four bins over 0..3 so that no value sits on the first bin's upper edge.
  const auto image = MakeImageFrom<Image3D>({ 9, 8, 6 }, [](const Image3D::IndexType& i)
                                            { return static_cast<float>((i[0] * 5 + i[1] * 3 + i[2] * 7) % 4); });
  const std::vector<std::function<bool(const Image3D::IndexType&)>> regions = {
    [](const Image3D::IndexType& i) { return i[0] == 4; },
    [](const Image3D::IndexType& i) { return i[1] == 3; },
    [](const Image3D::IndexType& i) { return i[2] == 2; },
    [](const Image3D::IndexType& i) { return i[1] == 3 && i[2] == 2; },
    [](const Image3D::IndexType& i) { return i[0] == 2 && i[1] == 5; },
  };
  for (std::size_t r = 0; r < regions.size(); ++r)
  {
    const auto mask =
      MakeImageFrom<Image3D>({ 9, 8, 6 }, [&](const Image3D::IndexType& i) { return regions[r](i) ? 1.0f : 0.0f; });
    for (const int radius : { 1, 2 })
    {
      for (const std::string selector : { "Combined", "Individual" })
      {
        const auto offsets = BuildNeighbourhoodOffsets<3>(radius, 27);
        ExpectSameFeatures(ProgramFeatures(image, mask, offsets, selector, 4, 0, 3, 12.0),
                           FilterReference<Image3D>(image, mask, offsets, selector, 4, 0, 3, 12.0),
                           "region " + std::to_string(r) + ", radius " + std::to_string(radius) + ", " + selector);
      }
    }
  }
}

TEST(GLRLMFeatures, BrainRegionMatchesTheRunLengthFilterOnAnyNumberOfThreads)
{
  // A brain-like region (noise, folds, a second label, ragged borders) with
  // the 26 neighbour offsets (each direction and its opposite, which count
  // the same runs) combined and one by one: 16 bins over the region's range (every
  // voxel a plain start), and bins whose first upper edge is a whole number
  // the scan holds (starts of unusual runs), on one thread and on all.
  const auto [image, mask] = feature_test::MakeBrainCrop();
  float low = 1e9f, high = -1e9f;
  std::size_t regionVoxels = 0;
  for (std::size_t p = 0; p < image->GetBufferedRegion().GetNumberOfPixels(); ++p)
  {
    if (mask->GetBufferPointer()[p] == 1.0f)
    {
      low = std::min(low, image->GetBufferPointer()[p]);
      high = std::max(high, image->GetBufferPointer()[p]);
      ++regionVoxels;
    }
  }
  ASSERT_GT(regionVoxels, 30000u) << "the region should be brain-sized for the grid";
  const auto offsets = BuildNeighbourhoodOffsets<3>(1, 27);
  ASSERT_EQ(offsets->size(), 26u);
  struct Case
  {
    unsigned int bins;
    float minimum, maximum;
  };
  // With 8 bins over [low, low + 8 * 40] the first bin ends on the whole
  // number low + 40.
  const std::vector<Case> cases = { { 16, low, high }, { 8, low, low + 8 * 40.0f } };
  for (const Case& c : cases)
  {
    bool onEdge = false;
    for (std::size_t p = 0; p < image->GetBufferedRegion().GetNumberOfPixels(); ++p)
    {
      onEdge = onEdge || (mask->GetBufferPointer()[p] == 1.0f && image->GetBufferPointer()[p] == low + 40.0f);
    }
    ASSERT_TRUE(c.bins == 16 || onEdge) << "the fixture should hold a value on the first bin's upper edge";
    for (const std::string selector : { "Combined", "Individual" })
    {
      auto compute = [&]()
      { return ProgramFeatures(image, mask, offsets, selector, c.bins, c.minimum, c.maximum, 200.0); };
      const std::string what = selector + ", " + std::to_string(c.bins) + " bins";
      const auto threaded = compute();
      ExpectSameFeatures(
        threaded, FilterReference<Image3D>(image, mask, offsets, selector, c.bins, c.minimum, c.maximum, 200.0), what);
      std::map<std::string, double> alone;
      {
        feature_test::ItkThreads one(1);
        alone = compute();
      }
      ExpectSameFeatures(alone, threaded, what + ", one thread");
    }
  }
}

TEST(GLRLMFeatures, RunsWhoseLengthsFallOnDistanceBinEdgesMatchTheRunLengthFilter)
{
  // The brain-like region on its 3 mm grid with distance bins 3 mm wide (or
  // 6 mm, or 4.5 mm): every run along an axis spans a whole number of bins
  // exactly, so its bin is decided by the filter's own comparison at the
  // edge, run by run, while the diagonal runs fall inside bins; a short
  // range drops the longer runs. Combined and one by one, on one thread and
  // on all.
  const auto [image, mask] = feature_test::MakeBrainCrop();
  ASSERT_EQ(image->GetSpacing()[0], 3.0);
  float low = 1e9f, high = -1e9f;
  for (std::size_t p = 0; p < image->GetBufferedRegion().GetNumberOfPixels(); ++p)
  {
    if (mask->GetBufferPointer()[p] == 1.0f)
    {
      low = std::min(low, image->GetBufferPointer()[p]);
      high = std::max(high, image->GetBufferPointer()[p]);
    }
  }
  const auto offsets = BuildNeighbourhoodOffsets<3>(1, 27);
  for (const double maxDistance : { 48.0, 72.0, 9.0 })
  {
    for (const std::string selector : { "Combined", "Individual" })
    {
      auto compute = [&]() { return ProgramFeatures(image, mask, offsets, selector, 16, low, high, maxDistance); };
      const std::string what = selector + ", distances up to " + std::to_string(maxDistance);
      const auto threaded = compute();
      ExpectSameFeatures(threaded, FilterReference<Image3D>(image, mask, offsets, selector, 16, low, high, maxDistance),
                         what);
      std::map<std::string, double> alone;
      {
        feature_test::ItkThreads one(1);
        alone = compute();
      }
      ExpectSameFeatures(alone, threaded, what + ", one thread");
    }
  }
}
