#include "GlioblastomaTestImages.h"
#include "PseudoProgressionEstimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using glioblastoma_testing::Fill;
using glioblastoma_testing::Image3;
using glioblastoma_testing::Index3;
using glioblastoma_testing::MakeImage;
using glioblastoma_testing::Set;

// Voxels with lo <= index <= hi on every axis.
std::function<bool(const Index3&)> Box(const Index3& lo, const Index3& hi)
{
  return [lo, hi](const Index3& index)
  {
    for (int d = 0; d < 3; ++d)
      if (index[d] < lo[d] || index[d] > hi[d])
        return false;
    return true;
  };
}

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance)
{
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
  {
    if (std::isnan(expected[i]))
      EXPECT_TRUE(std::isnan(actual[i])) << "value " << i << " is " << actual[i];
    else
      EXPECT_NEAR(actual[i], expected[i], tolerance) << "value " << i;
  }
}

// Equal element for element, NaN equal to NaN.
bool SameValues(const std::vector<double>& a, const std::vector<double>& b)
{
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); });
}

// A 4x4x4 image with a 2x2x2 region (label 1) at 1..2 on every axis: grey value 10 in the layer
// z = 1, 100 in the layer z = 2. Outside the region the image holds 250 (the last grey bin) and
// a few voxels carry other labels (2 and 4) with other values.
struct TwoLayerRegion
{
  Image3::Pointer image = MakeImage({ 4, 4, 4 });
  Image3::Pointer label = MakeImage({ 4, 4, 4 });
  TwoLayerRegion()
  {
    Fill(image, 250, [](const Index3&) { return true; });
    Fill(image, 10, Box({ 1, 1, 1 }, { 2, 2, 1 }));
    Fill(image, 100, Box({ 1, 1, 2 }, { 2, 2, 2 }));
    Fill(label, 1, Box({ 1, 1, 1 }, { 2, 2, 2 }));
    Set(label, { 0, 0, 0 }, 2);
    Set(image, { 0, 0, 0 }, 40);
    Set(label, { 3, 3, 3 }, 4);
    Set(image, { 3, 3, 3 }, 180);
  }
};

TEST(PseudoProgressionTextureFeatures, CooccurrenceBlockIsTheMeanOfThirteenPerOffsetMatricesOfTheRegion)
{
  // Grey bins of width 16: 10 is bin 0, 100 bin 6. The nine offsets with a z step pair the two
  // layers (p(0,6) = p(6,0) = 1/2); the four in-plane offsets pair voxels of one layer
  // (p(0,0) = p(6,6) = 1/2). Both matrices have pixel mean 3, pixel variance 9 and the marginal
  // sums 1/2 at bins 0 and 6 (mean 1/16, squared deviation 0.4375 / 16).
  // Correlation: (9 * -9/81 + 4 * 9/81) / 13; inertia: 9 * 36 / 13; entropy 1;
  // inverse difference moment: (9/37 + 4) / 13; cluster shade 0; cluster prominence 4 * 1296 / 13;
  // Haralick's correlation: (9 * -1/7 + 4 * 4607/7) / 13; energy 1/2.
  const TwoLayerRegion region;
  const auto block = PseudoProgressionEstimator().GetGLCMFeatures(region.image, region.label);
  ExpectNear(block, { -5.0 / 117, 324.0 / 13, 1, (9.0 / 37 + 4) / 13, 0, 4 * 1296.0 / 13, 18419.0 / 91, 0.5 }, 1e-9);
}

TEST(PseudoProgressionTextureFeatures, RunLengthBlockCountsRunsPerOffsetAllInTheFirstLengthBin)
{
  // Grey bins of width 15.9375: 10 is bin 0 (i = 1), 100 bin 6 (i = 7). Offsets with a z step:
  // every voxel is a run of its own, 4 runs per grey level. In-plane: the diagonals give 3 runs
  // per layer, the axes 2. With n runs per grey level: grey-level non-uniformity n, run-length
  // non-uniformity 2n, low grey-level emphasis (1 + 1/49) / 2, high (1 + 49) / 2; every run is in
  // the first length bin, so short- and long-run emphasis are 1.
  const TwoLayerRegion region;
  const auto block = PseudoProgressionEstimator().GetGLRLMFeatures(region.image, region.label);
  const double low = 25.0 / 49, high = 25.0;
  ExpectNear(block, { 1, 1, 46.0 / 13, 92.0 / 13, low, high, low, high, low, high }, 1e-9);
}

TEST(PseudoProgressionTextureFeatures, OnlyRunsSeeVoxelsOutsideTheRegion)
{
  // Two region voxels on one row with a voxel between them labelled 0: along x a run started at
  // the first goes on through the middle voxel when it is in the same grey bin and takes the
  // second, which then starts no run. No voxel pair lies in the region: every co-occurrence
  // matrix is empty.
  const PseudoProgressionEstimator estimator;
  auto image = MakeImage({ 3, 3, 3 });
  auto label = MakeImage({ 3, 3, 3 });
  Fill(image, 10, [](const Index3&) { return true; });
  Set(label, { 0, 1, 1 }, 1);
  Set(label, { 2, 1, 1 }, 1);

  Set(image, { 1, 1, 1 }, 250);
  const auto apart = estimator.GetGLRLMFeatures(image, label);
  const auto cooccurrenceApart = estimator.GetGLCMFeatures(image, label);
  Set(image, { 1, 1, 1 }, 12);
  const auto joined = estimator.GetGLRLMFeatures(image, label);
  const auto cooccurrenceJoined = estimator.GetGLCMFeatures(image, label);

  // Two single-voxel runs per offset: non-uniformities 4 / 2; the joined row makes one run.
  ExpectNear(apart, { 1, 1, 2, 2, 1, 1, 1, 1, 1, 1 }, 1e-12);
  ExpectNear(joined, { 1, 1, 25.0 / 13, 25.0 / 13, 1, 1, 1, 1, 1, 1 }, 1e-12);
  EXPECT_TRUE(std::isnan(cooccurrenceApart[0])); // correlation
  EXPECT_TRUE(std::isnan(cooccurrenceApart[7])); // energy
  EXPECT_TRUE(SameValues(cooccurrenceApart, cooccurrenceJoined));
}

TEST(PseudoProgressionTextureFeatures, CooccurrenceIgnoresVoxelsNotLabelledOne)
{
  const PseudoProgressionEstimator estimator;
  TwoLayerRegion region;
  const auto before = estimator.GetGLCMFeatures(region.image, region.label);
  Fill(region.image, 120, [&](const Index3& index) { return glioblastoma_testing::At(region.label, index) != 1; });
  EXPECT_TRUE(SameValues(before, estimator.GetGLCMFeatures(region.image, region.label)));
}

TEST(PseudoProgressionTextureFeatures, GreyValuesShareABinAndTheTwoMatricesHaveDifferentEdges)
{
  // A solid 3x3x3 region of 3 and 14 (one grey bin of both matrices) gives every offset a
  // single-cell co-occurrence matrix: energy 1. 15.95 is below the co-occurrence edge 16 but
  // above the run-length edge 15.9375: it joins the cell there and starts grey level 2 here.
  const PseudoProgressionEstimator estimator;
  auto image = MakeImage({ 5, 5, 5 });
  auto label = MakeImage({ 5, 5, 5 });
  Fill(label, 1, Box({ 1, 1, 1 }, { 3, 3, 3 }));
  Fill(image, 3, Box({ 1, 1, 1 }, { 3, 3, 3 }));
  Fill(image, 14, Box({ 1, 1, 1 }, { 3, 3, 1 }));
  Set(image, { 2, 2, 2 }, 15.95f);

  const auto cooccurrence = estimator.GetGLCMFeatures(image, label);
  EXPECT_DOUBLE_EQ(cooccurrence[7], 1.0); // energy
  EXPECT_DOUBLE_EQ(cooccurrence[1], 0.0); // inertia
  EXPECT_DOUBLE_EQ(cooccurrence[2], 0.0); // entropy

  const auto runs = estimator.GetGLRLMFeatures(image, label);
  EXPECT_LT(runs[4], 1.0); // low grey-level emphasis: some runs at grey level 2
  EXPECT_GT(runs[5], 1.0); // high grey-level emphasis
  // Every run lies in the first length bin: the short- and long-run variants equal the plain ones.
  EXPECT_DOUBLE_EQ(runs[0], 1.0);
  EXPECT_DOUBLE_EQ(runs[1], 1.0);
  EXPECT_DOUBLE_EQ(runs[6], runs[4]);
  EXPECT_DOUBLE_EQ(runs[8], runs[4]);
  EXPECT_DOUBLE_EQ(runs[7], runs[5]);
  EXPECT_DOUBLE_EQ(runs[9], runs[5]);

  Set(image, { 2, 2, 2 }, 3);
  const auto uniform = estimator.GetGLRLMFeatures(image, label);
  EXPECT_DOUBLE_EQ(uniform[4], 1.0);
  EXPECT_DOUBLE_EQ(uniform[5], 1.0);
}

TEST(PseudoProgressionTextureFeatures, RefuseMissingImagesAndLabelImagesOfAnotherSize)
{
  const PseudoProgressionEstimator estimator;
  const auto image = MakeImage({ 4, 4, 4 });
  const auto label = MakeImage({ 4, 4, 3 });
  EXPECT_THROW(estimator.GetGLCMFeatures(image, label), PseudoProgressionInputError);
  EXPECT_THROW(estimator.GetGLRLMFeatures(image, label), PseudoProgressionInputError);
  EXPECT_THROW(estimator.GetGLCMFeatures(nullptr, image), PseudoProgressionInputError);
  EXPECT_THROW(estimator.GetGLRLMFeatures(image, nullptr), PseudoProgressionInputError);
}

// Shape block of a 5x2x2 box: principal moments 0.25, 0.25 and 2 (variances of the voxel
// centres), so eccentricity sqrt(1 - 1/64), elongation sqrt(8), flatness 1.
const double kBoxEccentricity = std::sqrt(63.0 / 64);
const double kBoxElongation = std::sqrt(8.0);

TEST(PseudoProgressionShapeFeatures, MeasureComponentsOfTwentyVoxelsOrMore)
{
  const PseudoProgressionEstimator estimator;
  const double nan = std::nan("");

  auto empty = MakeImage({ 8, 8, 8 });
  ExpectNear(estimator.GetShapeFeatures(empty), { nan, nan, 0, nan, nan }, 0);

  auto box = MakeImage({ 8, 8, 8 });
  Fill(box, 1, Box({ 1, 1, 1 }, { 5, 2, 2 })); // 20 voxels
  const auto measured = estimator.GetShapeFeatures(box);
  ASSERT_EQ(measured.size(), 5u);
  EXPECT_NEAR(measured[0], kBoxEccentricity, 1e-9);
  EXPECT_NEAR(measured[1], kBoxElongation, 1e-9);
  EXPECT_GT(measured[2], 0);
  EXPECT_GT(measured[3], 0);
  EXPECT_TRUE(std::isfinite(measured[3]));
  EXPECT_NEAR(measured[4], 1, 1e-9);

  Set(box, { 5, 2, 2 }, 0); // 19 voxels
  ExpectNear(estimator.GetShapeFeatures(box), { nan, nan, 0, nan, nan }, 0);

  // A small component beside a measured one changes nothing.
  auto withSmall = MakeImage({ 8, 8, 8 });
  Fill(withSmall, 1, Box({ 1, 1, 1 }, { 5, 2, 2 }));
  Fill(withSmall, 1, Box({ 1, 5, 5 }, { 2, 6, 6 })); // 8 voxels
  EXPECT_TRUE(SameValues(estimator.GetShapeFeatures(withSmall), measured));
}

TEST(PseudoProgressionShapeFeatures, FaceConnectedComponentsOfAnyLabelAreAveragedAndPerimetersSummed)
{
  const PseudoProgressionEstimator estimator;
  auto one = MakeImage({ 12, 8, 8 });
  Fill(one, 1, Box({ 1, 1, 1 }, { 5, 2, 2 }));
  const auto single = estimator.GetShapeFeatures(one);

  // Labels 1 and 4 side by side form one component.
  auto mixed = MakeImage({ 12, 8, 8 });
  Fill(mixed, 1, Box({ 1, 1, 1 }, { 2, 2, 2 }));
  Fill(mixed, 4, Box({ 3, 1, 1 }, { 5, 2, 2 }));
  ExpectNear(estimator.GetShapeFeatures(mixed), single, 1e-9);

  // A second, equal box that touches the first only along an edge is measured on its own:
  // the means stay, the perimeters add up.
  auto two = MakeImage({ 12, 8, 8 });
  Fill(two, 1, Box({ 1, 1, 1 }, { 5, 2, 2 }));
  Fill(two, 2, Box({ 6, 3, 1 }, { 10, 4, 2 }));
  const auto both = estimator.GetShapeFeatures(two);
  ExpectNear(both, { single[0], single[1], 2 * single[2], single[3], single[4] }, 1e-9);
}

TEST(PseudoProgressionShapeFeatures, ALesionFillingTheWholeImageIsMeasured)
{
  // Without a zero voxel the lesion is the only object of the label map; it is measured, not
  // taken for the background.
  const PseudoProgressionEstimator estimator;
  auto full = MakeImage({ 5, 2, 2 });
  Fill(full, 1, [](const Index3&) { return true; });
  const auto shape = estimator.GetShapeFeatures(full);
  EXPECT_NEAR(shape[0], kBoxEccentricity, 1e-9);
  EXPECT_NEAR(shape[1], kBoxElongation, 1e-9);
  EXPECT_TRUE(std::isfinite(shape[2]));
  EXPECT_NEAR(shape[4], 1, 1e-9);

  EXPECT_THROW(estimator.GetShapeFeatures(nullptr), PseudoProgressionInputError);
}

TEST(PseudoProgressionDifferenceImage, SubtractsVoxelwiseOnTheFirstImagesGrid)
{
  const PseudoProgressionEstimator estimator;
  auto first = MakeImage({ 2, 1, 1 }, { 0.5, 2, 3 });
  auto second = MakeImage({ 2, 1, 1 });
  Image3::PointType origin;
  origin[0] = 4;
  origin[1] = -2;
  origin[2] = 7;
  first->SetOrigin(origin);
  Set(first, { 0, 0, 0 }, 5);
  Set(first, { 1, 0, 0 }, 3);
  Set(second, { 0, 0, 0 }, 2);
  Set(second, { 1, 0, 0 }, 7);

  const auto difference = estimator.MakeDifferenceImage(first, second);
  ASSERT_TRUE(difference);
  EXPECT_EQ(glioblastoma_testing::At(difference, { 0, 0, 0 }), 3.0f);
  EXPECT_EQ(glioblastoma_testing::At(difference, { 1, 0, 0 }), -4.0f);
  EXPECT_EQ(difference->GetOrigin(), first->GetOrigin());
  EXPECT_EQ(difference->GetSpacing(), first->GetSpacing());
  EXPECT_EQ(difference->GetDirection(), first->GetDirection());
  EXPECT_EQ(difference->GetLargestPossibleRegion(), first->GetLargestPossibleRegion());
  // The inputs are left as they were.
  EXPECT_EQ(glioblastoma_testing::At(first, { 0, 0, 0 }), 5.0f);
  EXPECT_EQ(glioblastoma_testing::At(second, { 1, 0, 0 }), 7.0f);

  EXPECT_THROW(estimator.MakeDifferenceImage(first, nullptr), PseudoProgressionInputError);
  EXPECT_THROW(estimator.MakeDifferenceImage(nullptr, second), PseudoProgressionInputError);
  EXPECT_THROW(estimator.MakeDifferenceImage(first, MakeImage({ 1, 1, 1 })), PseudoProgressionInputError);
}

TEST(PseudoProgressionModalityFeatures, SampleRoundedValuesOfTheVoxelsLabelledExactlyOne)
{
  const PseudoProgressionEstimator estimator;
  TwoLayerRegion region;
  // Three region voxels carry values that round half away from zero; labels 2, 4 and 1.0001
  // stay outside the region whatever their values.
  Set(region.image, { 1, 1, 1 }, 12.5f);
  Set(region.image, { 2, 1, 1 }, 12.49f);
  Set(region.image, { 1, 2, 1 }, 255.0f);
  Set(region.label, { 3, 0, 0 }, 1.0001f);
  Set(region.image, { 3, 0, 0 }, 77);

  const auto record = estimator.GetModalityFeatures(region.image, region.label);
  ASSERT_EQ(record.histogram.size(), 10u);
  ASSERT_EQ(record.intensity.size(), 7u);
  ASSERT_EQ(record.cooccurrence.size(), 8u);
  ASSERT_EQ(record.runLength.size(), 10u);
  ASSERT_EQ(record.wholeHistogram.size(), 255u);

  // Samples: 13, 12, 255, 10 (z = 1) and four times 100 (z = 2).
  EXPECT_EQ(record.intensity[0], 10);
  EXPECT_EQ(record.intensity[1], 255);
  EXPECT_DOUBLE_EQ(record.intensity[2], (13 + 12 + 255 + 10 + 400) / 8.0);
  std::vector<double> counts(255, 0.0);
  counts[9] = 1;   // 10
  counts[11] = 1;  // 12
  counts[12] = 1;  // 13
  counts[99] = 4;  // 100
  counts[254] = 1; // 255
  EXPECT_EQ(record.wholeHistogram, counts);
  ExpectNear(record.histogram, { 37.5, 0, 0, 50, 0, 0, 0, 0, 0, 12.5 }, 1e-12);
  // The texture blocks see the unrounded image through the label image.
  EXPECT_TRUE(SameValues(record.cooccurrence, estimator.GetGLCMFeatures(region.image, region.label)));
  EXPECT_TRUE(SameValues(record.runLength, estimator.GetGLRLMFeatures(region.image, region.label)));

  const auto again = estimator.GetModalityFeatures(region.image, region.label);
  EXPECT_TRUE(SameValues(again.histogram, record.histogram));
  EXPECT_TRUE(SameValues(again.intensity, record.intensity));
  EXPECT_TRUE(SameValues(again.cooccurrence, record.cooccurrence));
  EXPECT_TRUE(SameValues(again.runLength, record.runLength));
  EXPECT_EQ(again.wholeHistogram, record.wholeHistogram);
}

TEST(PseudoProgressionModalityFeatures, RefuseAnEmptyRegionAMissingImageAndImagesOfAnotherSize)
{
  const PseudoProgressionEstimator estimator;
  const auto image = MakeImage({ 4, 4, 4 });
  auto label = MakeImage({ 4, 4, 4 });
  Fill(label, 2, Box({ 1, 1, 1 }, { 2, 2, 2 }));
  try
  {
    estimator.GetModalityFeatures(image, label);
    ADD_FAILURE() << "a region without a voxel labelled 1 was accepted";
  }
  catch (const PseudoProgressionInputError& error)
  {
    EXPECT_NE(std::string(error.what()).find("labelled 1"), std::string::npos) << error.what();
  }
  Set(label, { 1, 1, 1 }, 1);
  EXPECT_NO_THROW(estimator.GetModalityFeatures(image, label));
  EXPECT_THROW(estimator.GetModalityFeatures(nullptr, label), PseudoProgressionInputError);
  EXPECT_THROW(estimator.GetModalityFeatures(image, nullptr), PseudoProgressionInputError);
  EXPECT_THROW(estimator.GetModalityFeatures(MakeImage({ 4, 4, 5 }), label), PseudoProgressionInputError);
}

// The 23 prepared images of a subject: image k holds 10 * (k + 1) everywhere.
std::map<std::string, Image3::Pointer> SubjectImages()
{
  std::map<std::string, Image3::Pointer> images;
  int k = 0;
  for (const auto& key : PseudoProgressionSourceKeys())
  {
    auto image = MakeImage({ 4, 4, 4 });
    Fill(image, 10.0f * static_cast<float>(++k), [](const Index3&) { return true; });
    images[key] = image;
  }
  return images;
}

TEST(PseudoProgressionSubjectFeatures, ComputeEverySourceOrNameTheSubjectAndTheImageThatFails)
{
  const PseudoProgressionEstimator estimator;
  auto label = MakeImage({ 4, 4, 4 });
  Fill(label, 1, Box({ 1, 1, 1 }, { 2, 2, 2 }));
  auto images = SubjectImages();

  const auto records = estimator.GetSubjectModalityFeatures("S07", images, label);
  ASSERT_EQ(records.size(), 23u);
  int k = 0;
  for (const auto& key : PseudoProgressionSourceKeys())
  {
    ASSERT_EQ(records.count(key), 1u) << key;
    EXPECT_DOUBLE_EQ(records.at(key).intensity[2], 10.0 * ++k) << key;
  }

  struct Failure
  {
    const char* what;
    std::function<void(std::map<std::string, Image3::Pointer>&, Image3::Pointer&)> spoil;
    std::vector<std::string> messageParts;
  };
  const std::vector<Failure> failures = {
    { "missing source", [](auto& sources, auto&) { sources.erase("C4"); }, { "S07", "T1TC", "missing" } },
    { "null source", [](auto& sources, auto&) { sources["P1"] = nullptr; }, { "S07", "PS", "missing" } },
    { "empty region",
      [](auto&, auto& l) {
        l = MakeImage({ 4, 4, 4 });
      },
      { "S07", "T1", "labelled 1" } },
    { "missing label image", [](auto&, auto& l) { l = nullptr; }, { "S07", "label image" } },
    { "image of another size",
      [](auto& sources, auto&) {
        sources["Z9"] = MakeImage({ 3, 4, 4 });
      },
      { "S07", "PCA10", "size" } },
  };
  for (const auto& failure : failures)
  {
    SCOPED_TRACE(failure.what);
    auto sources = SubjectImages();
    auto subjectLabel = label;
    failure.spoil(sources, subjectLabel);
    try
    {
      estimator.GetSubjectModalityFeatures("S07", sources, subjectLabel);
      ADD_FAILURE() << "accepted";
    }
    catch (const PseudoProgressionInputError& error)
    {
      for (const auto& part : failure.messageParts)
        EXPECT_NE(std::string(error.what()).find(part), std::string::npos) << error.what();
    }
  }
}

TEST(PseudoProgressionRegionRow, PutsShapeThenEveryRegionBlockUnderItsColumnNames)
{
  // Region-block order and the column prefixes of the names list.
  const std::vector<std::pair<std::string, std::string>> sources = {
    { "C0", "T1" },   { "C1", "T1CE" }, { "C2", "T2" },   { "C3", "FL" },   { "C4", "T1TC" },  { "C5", "T2FL" },
    { "D0", "AX" },   { "D1", "FA" },   { "D2", "RAD" },  { "D3", "TR" },   { "P0", "PH" },    { "P1", "PS" },
    { "P2", "RCBV" }, { "Z0", "PCA1" }, { "Z1", "PCA2" }, { "Z2", "PCA3" }, { "Z3", "PCA4" },  { "Z4", "PCA5" },
    { "Z5", "PCA6" }, { "Z6", "PCA7" }, { "Z7", "PCA8" }, { "Z8", "PCA9" }, { "Z9", "PCA10" },
  };
  ASSERT_EQ(PseudoProgressionSourceKeys().size(), sources.size());
  for (std::size_t s = 0; s < sources.size(); ++s)
  {
    EXPECT_EQ(PseudoProgressionSourceKeys()[s], sources[s].first);
    EXPECT_EQ(PseudoProgressionSourcePrefix(sources[s].first), sources[s].second);
  }
  EXPECT_TRUE(std::is_sorted(PseudoProgressionSourceKeys().begin(), PseudoProgressionSourceKeys().end()));
  EXPECT_THROW(PseudoProgressionSourcePrefix("X1"), std::invalid_argument);

  // Every value encodes its source (thousands) and its place in the 35-value block.
  ModalityFeatureMap records;
  for (std::size_t s = 0; s < sources.size(); ++s)
  {
    std::vector<double> block(35);
    for (int o = 0; o < 35; ++o)
      block[o] = 1000.0 * (s + 1) + o + 1;
    auto& record = records[sources[s].first];
    record.histogram.assign(block.begin(), block.begin() + 10);
    record.intensity.assign(block.begin() + 10, block.begin() + 17);
    record.cooccurrence.assign(block.begin() + 17, block.begin() + 25);
    record.runLength.assign(block.begin() + 25, block.end());
    record.wholeHistogram.assign(255, -1.0);
  }
  const PseudoProgressionEstimator estimator;
  const auto row = estimator.AssembleRegionFeatureRow({ 1, 2, 3, 4, 5 }, records);
  ASSERT_EQ(row.size(), 810u);
  const auto& names = PseudoProgressionFeatureNames();
  for (std::size_t p = 0; p < 5; ++p)
    EXPECT_EQ(row[p], p + 1.0) << names[p];
  const char* suffixStarts[] = { "_Bins_", "_Intensity_", "_GLCM_", "_GLRLM_" };
  for (std::size_t p = 5; p < 810; ++p)
  {
    const auto source = static_cast<std::size_t>(row[p] / 1000) - 1;
    const int place = static_cast<int>(row[p]) % 1000;
    const char* suffix = suffixStarts[place <= 10 ? 0 : place <= 17 ? 1 : place <= 25 ? 2 : 3];
    EXPECT_EQ(names[p].rfind(sources[source].second + suffix, 0), 0u) << "position " << p + 1 << ": " << names[p];
    EXPECT_EQ(static_cast<std::size_t>(place), (p - 5) % 35 + 1) << names[p];
  }
  // Sample positions (1-based).
  EXPECT_EQ(row[145], 5001);  // T1TC_Bins_1
  EXPECT_EQ(row[415], 12026); // PS_GLRLM_ShortRunEmphasis
  EXPECT_EQ(row[809], 23035); // PCA10_GLRLM_LongRunHighGreyLevelEmphasis

  auto incomplete = records;
  incomplete.erase("D2");
  EXPECT_THROW(estimator.AssembleRegionFeatureRow({ 1, 2, 3, 4, 5 }, incomplete), std::invalid_argument);
  auto shortBlock = records;
  shortBlock["C1"].cooccurrence.pop_back();
  EXPECT_THROW(estimator.AssembleRegionFeatureRow({ 1, 2, 3, 4, 5 }, shortBlock), std::invalid_argument);
  EXPECT_THROW(estimator.AssembleRegionFeatureRow({ 1, 2, 3, 4 }, records), std::invalid_argument);
}

TEST(PseudoProgressionRegionRow, HistogramSourcesFollowThePrincipalComponentColumns)
{
  // The whole-range histograms go to the principal components in the order of the PCA blocks,
  // whose prefixes spell the difference image "T1T1CE" and the recovery map "PSR".
  const std::vector<std::pair<std::string, std::string>> expected = {
    { "C0", "T1" },   { "C1", "T1CE" }, { "C4", "T1T1CE" }, { "C2", "T2" },  { "C3", "FL" },
    { "C5", "T2FL" }, { "D0", "AX" },   { "D1", "FA" },     { "D2", "RAD" }, { "D3", "TR" },
    { "P0", "PH" },   { "P1", "PSR" },  { "P2", "RCBV" },
  };
  const auto& keys = PseudoProgressionHistogramSourceKeys();
  const auto& names = PseudoProgressionFeatureNames();
  ASSERT_EQ(keys.size(), 23u);
  for (std::size_t s = 0; s < keys.size(); ++s)
  {
    const std::string pcaPrefix = s < expected.size() ? expected[s].second : "PCA" + std::to_string(s - 12);
    if (s < expected.size())
      EXPECT_EQ(keys[s], expected[s].first);
    else
      EXPECT_EQ(keys[s], "Z" + std::to_string(s - 13));
    EXPECT_EQ(names[810 + 10 * s], pcaPrefix + "_PCA_1");
  }
}
} // namespace
