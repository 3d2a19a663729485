/*
 * Checks the grey-level size-zone features three ways: against values worked out by hand, against
 * matrices counted independently, and at edge cases such as NaN values, an empty region and
 * missing settings. The small tests go through a helper that configures a filter, runs it and
 * returns a map of named features. The larger tests call BuildSizeZoneMatrix directly, first to
 * learn the largest zone size, then to fill a matrix that the caller has sized from it. They
 * compare that matrix with connected components from ITK or with a flood fill written here, and
 * some repeat the count on one thread.
 */
#include "GLSZMFeatures.h"
#include "BrainCrop.h"
#include "FeatureOffsets.h"
#include "FeatureTestImages.h"
#include "ItkThreads.h"

#include "itkConnectedComponentImageFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using feature_test::Image2D;
using feature_test::Image3D;
using feature_test::MakeImage;
using feature_test::MakeImageFrom;
using feature_test::MakeOnes;

namespace
{
// Runs one fresh filter per call, so no settings carry over between cases. Callers must choose the
// bounds with care: a bound of exactly 0 is measured from the image instead of being taken as
// given.
template <class TImage>
std::map<std::string, double> Zones(const typename TImage::Pointer& image, const typename TImage::Pointer& mask,
                                    unsigned int bins, float minimum, float maximum,
                                    const OffsetVectorPointer<TImage::ImageDimension>& offsets)
{
  GLSZMFeatures<TImage> glszm;
  glszm.SetInputImage(image);
  glszm.SetInputMask(mask);
  glszm.SetNumBins(bins);
  glszm.SetMinimum(minimum);
  glszm.SetMaximum(maximum);
  glszm.SetOffsets(offsets);
  glszm.Update();
  return glszm.GetOutput();
}

// The zone matrix (bins x largest) of the connected pieces of each bin's
// region voxels (mask above 0; the bin of a value v is
// floor((v - lower) / width), clamped to the bins), counted by ITK's
// connected-component filter with face or full connectivity; also the
// largest piece and the number of pieces.
Eigen::MatrixXd ConnectedPiecesPerBin(const Image3D::Pointer& image, const Image3D::Pointer& mask, int bins,
                                      double lower, double width, bool fully, int largest, int& expectedLargest,
                                      double& zones)
{
  using LabelImage = itk::Image<unsigned int, 3>;
  // The matrix takes its width from the caller, normally the largest zone the tested code
  // reported, so that both matrices have the same shape and can be compared cell by cell.
  Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(bins, largest);
  expectedLargest = 0;
  zones = 0;
  // The component filter only tells zero from non-zero pixels, so each bin gets its own binary
  // image; otherwise touching pieces of different bins would merge.
  for (int bin = 0; bin < bins; ++bin)
  {
    auto binary = LabelImage::New();
    binary->SetRegions(image->GetLargestPossibleRegion());
    binary->Allocate();
    const std::size_t pixels = image->GetLargestPossibleRegion().GetNumberOfPixels();
    for (std::size_t p = 0; p < pixels; ++p)
    {
      const double quotient = std::floor((image->GetBufferPointer()[p] - lower) / width);
      // The clamp puts a value at the upper bound into the last bin: with 4 bins of width 1 from
      // 0, the value 4 gives quotient 4 and lands in bin 3. Clamping before the cast also keeps
      // large quotients within the range of int.
      const int valueBin = static_cast<int>(std::clamp(quotient, 0.0, static_cast<double>(bins - 1)));
      binary->GetBufferPointer()[p] = mask->GetBufferPointer()[p] > 0 && valueBin == bin;
    }
    auto components = itk::ConnectedComponentImageFilter<LabelImage, LabelImage>::New();
    components->SetInput(binary);
    // In 3-D this switches between 26 neighbours (true) and 6 (false), so it has to match the
    // offsets given to the tested filter.
    components->SetFullyConnected(fully);
    components->Update();
    std::map<unsigned int, int> sizes;
    for (std::size_t p = 0; p < pixels; ++p)
    {
      const unsigned int label = components->GetOutput()->GetBufferPointer()[p];
      // Label 0 is the background, meaning voxels outside the region or in another bin, and must
      // not be counted as a piece.
      if (label != 0)
      {
        ++sizes[label];
      }
    }
    for (const auto& [label, size] : sizes)
    {
      expectedLargest = std::max(expectedLargest, size);
      // A piece larger than the matrix is wide would be written past the last column. It is left
      // out of the matrix but still counts in expectedLargest and zones, so the caller sees the
      // mismatch as a failed comparison.
      if (size <= largest)
      {
        // Column j holds pieces of j + 1 voxels: a piece of 3 voxels goes to column 2.
        expected(bin, size - 1) += 1;
      }
      zones += 1;
    }
  }
  return expected;
}

// Uses the radius 1 offsets, with which voxels that touch only at a corner belong to one zone too.
std::map<std::string, double> Zones2D(const Image2D::Pointer& image, const Image2D::Pointer& mask, unsigned int bins,
                                      float minimum, float maximum)
{
  return Zones<Image2D>(image, mask, bins, minimum, maximum, BuildNeighbourhoodOffsets<2>(1, 27));
}

TEST(GLSZMFeatures, HandComputedZoneMatrix)
{
  //   1 1 2 2        bins of width 0.75 from 1: 1 -> 0, 2 -> 1, 3 -> 2, and
  //   1 3 3 2        4 -> 4, beyond the last row, counted in row 3.
  //   4 4 4 4        Zones: (bin 0, size 3) (1, 3) (2, 2) (row 3, size 4).
  const auto image = MakeImage<Image2D>({ 4, 3 }, { 1, 1, 2, 2, 1, 3, 3, 2, 4, 4, 4, 4 });
  const auto f = Zones2D(image, MakeOnes<Image2D>({ 4, 3 }), 4, 1, 4);
  ASSERT_EQ(f.size(), 18u);
  // Each zone weighs 1 / size², divided by the 4 zones. The two zones of size 3 give the 2 / 9,
  // and the sizes 2 and 4 give 1 / 4 and 1 / 16.
  EXPECT_DOUBLE_EQ(f.at("SmallZoneEmphasis"), (1.0 / 4 + 2.0 / 9 + 1.0 / 16) / 4);
  EXPECT_DOUBLE_EQ(f.at("LargeZoneEmphasis"), 9.5);
  // Grey levels count from 1, so rows 0 to 3 weigh 1, 1 / 4, 1 / 9 and 1 / 16; counting from 0
  // would divide by zero in the first row.
  EXPECT_DOUBLE_EQ(f.at("LowGreyLevelEmphasis"), (1 + 1.0 / 4 + 1.0 / 9 + 1.0 / 16) / 4);
  EXPECT_DOUBLE_EQ(f.at("HighGreyLevelEmphasis"), 7.5);
  // The joint features multiply both weights per zone: grey level 2 with size 3 gives 1 / (4 * 9),
  // and grey level 3 with size 2 gives 1 / (9 * 4), hence 1 / 36 twice.
  EXPECT_DOUBLE_EQ(f.at("SmallZoneLowGreyLevelEmphasis"), (1.0 / 9 + 1.0 / 36 + 1.0 / 36 + 1.0 / 256) / 4);
  EXPECT_DOUBLE_EQ(f.at("SmallZoneHighGreyLevelEmphasis"), (1.0 / 9 + 4.0 / 9 + 9.0 / 4 + 1.0) / 4);
  EXPECT_DOUBLE_EQ(f.at("LargeZoneLowGreyLevelEmphasis"), (9.0 + 9.0 / 4 + 4.0 / 9 + 1.0) / 4);
  EXPECT_DOUBLE_EQ(f.at("LargeZoneHighGreyLevelEmphasis"), (9.0 + 36.0 + 36.0 + 256.0) / 4);
  // Squares the number of zones per grey level: one zone in each of 4 rows gives 4, over 4 zones
  // is 1. The normalised form divides by 4² and gives 0.25.
  EXPECT_DOUBLE_EQ(f.at("GreyLevelNonUniformity"), 1.0);
  EXPECT_DOUBLE_EQ(f.at("GreyLevelNonUniformityNormalized"), 0.25);
  // Squares the number of zones per size: one of size 2, two of size 3 and one of size 4 give 1 +
  // 4 + 1 = 6, over 4 zones is 1.5.
  EXPECT_DOUBLE_EQ(f.at("ZoneSizeNonUniformity"), 1.5);
  EXPECT_DOUBLE_EQ(f.at("ZoneSizeNoneUniformityNormalized"), 6.0 / 16);
  // Zones over region voxels: 4 / 12.
  EXPECT_DOUBLE_EQ(f.at("ZonePercentage"), 1.0 / 3);
  EXPECT_DOUBLE_EQ(f.at("GreyLevelMean"), 2.5);
  EXPECT_DOUBLE_EQ(f.at("GreyLevelVariance"), 1.25);
  EXPECT_DOUBLE_EQ(f.at("ZoneSizeMean"), 3.0);
  EXPECT_DOUBLE_EQ(f.at("ZoneSizeVariance"), 0.5);
  // The entropy runs over the cells of the matrix, not over sizes alone: four cells with
  // probability 1 / 4 each give 2 bits, whereas the sizes by themselves would give 1.5.
  EXPECT_DOUBLE_EQ(f.at("ZoneSizeEntropy"), 2.0);
}

TEST(GLSZMFeatures, OneVoxelRegion)
{
  // Value 6 in bins of width 2 from 0: bin 3, grey level 4.
  const auto f = Zones2D(MakeImage<Image2D>({ 3, 3 }, { 0, 0, 0, 0, 6, 0, 0, 0, 0 }),
                         MakeImage<Image2D>({ 3, 3 }, { 0, 0, 0, 0, 1, 0, 0, 0, 0 }), 5, 0, 10);
  EXPECT_EQ(f.at("SmallZoneEmphasis"), 1);
  EXPECT_EQ(f.at("LargeZoneEmphasis"), 1);
  EXPECT_EQ(f.at("ZonePercentage"), 1);
  // The grey level is the bin plus one, here 4, so the single zone weighs 1 / 4².
  EXPECT_DOUBLE_EQ(f.at("LowGreyLevelEmphasis"), 1.0 / 16);
  EXPECT_EQ(f.at("GreyLevelMean"), 4);
  EXPECT_EQ(f.at("GreyLevelVariance"), 0);
  EXPECT_EQ(f.at("ZoneSizeVariance"), 0);
  EXPECT_EQ(f.at("ZoneSizeEntropy"), 0);
}

TEST(GLSZMFeatures, ConnectivityFollowsTheOffsets)
{
  struct Case
  {
    std::string name;
    std::vector<float> mask; // 3 x 3
    bool radiusOne;          // else the single offset (1, 0)
    // Mean size is region voxels over zones, and the percentage is its inverse. The row case has 5
    // voxels in zones of 3 and 2, so 5 / 2 = 2.5 and 2 / 5 = 0.4.
    double zoneSizeMean;
    double zonePercentage;
  };
  const std::vector<Case> cases = {
    { "corner contact, radius 1", { 1, 0, 0, 0, 1, 0, 0, 0, 0 }, true, 2, 0.5 },
    { "corner contact, x only", { 1, 0, 0, 0, 1, 0, 0, 0, 0 }, false, 1, 1 },
    { "row, x only", { 1, 1, 1, 0, 0, 0, 1, 1, 0 }, false, 2.5, 0.4 },
    { "column, x only", { 1, 0, 0, 1, 0, 0, 1, 0, 0 }, false, 1, 1 },
  };
  auto alongX = OffsetVector<2>::New();
  alongX->push_back(itk::Offset<2>{ { 1, 0 } });
  for (const Case& c : cases)
  {
    // A constant image puts the whole region into one bin, so that contact through the offsets is
    // the only thing that can separate zones.
    const auto image = MakeImageFrom<Image2D>({ 3, 3 }, [](const Image2D::IndexType&) { return 2.0f; });
    const auto f = Zones<Image2D>(image, MakeImage<Image2D>({ 3, 3 }, c.mask), 4, 1, 5,
                                  c.radiusOne ? BuildNeighbourhoodOffsets<2>(1, 27) : alongX);
    EXPECT_DOUBLE_EQ(f.at("ZoneSizeMean"), c.zoneSizeMean) << c.name;
    EXPECT_DOUBLE_EQ(f.at("ZonePercentage"), c.zonePercentage) << c.name;
  }
  // 3-D: voxels touching at a corner join through the 26 neighbours.
  const auto volume = MakeImageFrom<Image3D>({ 3, 3, 3 }, [](const Image3D::IndexType&) { return 2.0f; });
  const auto corner = MakeImageFrom<Image3D>({ 3, 3, 3 }, [](const Image3D::IndexType& i)
                                             { return (i[0] == i[1] && i[1] == i[2]) ? 1.0f : 0.0f; });
  // The region is the main diagonal, 3 voxels that touch only at corners; one zone of 3 gives a
  // large zone emphasis of 3² = 9.
  const auto f = Zones<Image3D>(volume, corner, 4, 1, 5, BuildNeighbourhoodOffsets<3>(1, 27));
  EXPECT_EQ(f.at("ZoneSizeMean"), 3);
  EXPECT_EQ(f.at("LargeZoneEmphasis"), 9);
}

TEST(GLSZMFeatures, RangeSettlingAndBinEdges)
{
  // A region of constant 5 in a larger image, both bounds 0: the range
  // becomes 0..5, every region voxel has bin 10 and lands in row 9; the two
  // separate pieces (3 and 2 voxels) are two zones.
  const auto image = MakeImageFrom<Image2D>({ 6, 3 }, [](const Image2D::IndexType&) { return 5.0f; });
  const auto mask = MakeImage<Image2D>({ 6, 3 }, { 1, 1, 1, 0, 0, 0, //
                                                   0, 0, 0, 0, 0, 0, //
                                                   0, 0, 0, 0, 1, 1 });
  GLSZMFeatures<Image2D> glszm;
  glszm.SetInputImage(image);
  glszm.SetInputMask(mask);
  glszm.SetNumBins(10);
  glszm.SetMinimum(0);
  glszm.SetMaximum(0);
  glszm.SetOffsets(BuildNeighbourhoodOffsets<2>(1, 27));
  // Update is not called here: GetOutput alone has to deliver the features. The bounds are read
  // afterwards, because they are settled during the computation.
  const auto f = glszm.GetOutput();
  EXPECT_EQ(glszm.GetMinimum(), 0);
  EXPECT_EQ(glszm.GetMaximum(), 5);
  EXPECT_EQ(f.at("GreyLevelMean"), 10);
  EXPECT_EQ(f.at("ZoneSizeMean"), 2.5);

  // The maximum and a value just below it share the last bin and one zone.
  const auto edge = Zones2D(MakeImage<Image2D>({ 2, 1 }, { 4, 3.9f }), MakeOnes<Image2D>({ 2, 1 }), 4, 0.001f, 4);
  // The bins are 0.99975 wide, so 3.9 has quotient 3.9 and row 3, while 4 has quotient 4 and is
  // clamped into row 3. The minimum is 0.001 because a bound of 0 would be measured.
  EXPECT_EQ(edge.at("ZoneSizeMean"), 2);
  EXPECT_EQ(edge.at("GreyLevelMean"), 4);
  EXPECT_EQ(edge.at("ZonePercentage"), 0.5);

  // Only a bound given as 0 is measured: 3.5 stays, the maximum becomes 9.
  GLSZMFeatures<Image2D> partly;
  partly.SetInputImage(MakeImage<Image2D>({ 3, 1 }, { 4, 9, 6 }));
  partly.SetInputMask(MakeOnes<Image2D>({ 3, 1 }));
  partly.SetMinimum(3.5f);
  partly.SetMaximum(0);
  partly.SetOffsets(BuildNeighbourhoodOffsets<2>(1, 27));
  partly.Update();
  EXPECT_EQ(partly.GetMinimum(), 3.5f);
  EXPECT_EQ(partly.GetMaximum(), 9);
}

TEST(GLSZMFeatures, RowsThatQuantiseAlikeGiveTheSameZones)
{
  // Range 1..3 in 2 bins of width 1: the maximum 3 lies in the top bin like
  // 2.9, and a value below the range in the first bin like 1.
  struct Case
  {
    std::vector<float> row;
    std::vector<float> alike;
    // The row 1 2 2 3 has bins 0 1 1 1, two zones in four voxels, so 0.5. The alternating row has
    // bins 1 0 1 0, and with steps along x only, each voxel is its own zone.
    double zonePercentage;
  };
  const std::vector<Case> cases = {
    { { 1, 2, 2, 3 }, { 1, 2, 2, 2.9f }, 0.5 },
    { { 3, 3, 2, 1 }, { 2, 2, 2, 1 }, 0.5 },
    { { 0.5f, 1, 2, 2 }, { 1, 1, 2, 2 }, 0.5 },
    { { 3, 1, 3, 1 }, { 2.5f, 1.5f, 2.5f, 1.5f }, 1 },
  };
  auto alongX = OffsetVector<2>::New();
  alongX->push_back(itk::Offset<2>{ { 1, 0 } });
  for (const Case& c : cases)
  {
    const auto zones =
      Zones<Image2D>(MakeImage<Image2D>({ 4, 1 }, c.row), MakeOnes<Image2D>({ 4, 1 }), 2, 1, 3, alongX);
    const auto alike =
      Zones<Image2D>(MakeImage<Image2D>({ 4, 1 }, c.alike), MakeOnes<Image2D>({ 4, 1 }), 2, 1, 3, alongX);
    EXPECT_DOUBLE_EQ(zones.at("ZonePercentage"), c.zonePercentage) << c.row[0] << " " << c.row[3];
    // Compares the whole maps exactly, without tolerance: rows with equal bins must give the same
    // zone matrix and so identical features. This works because a region with voxels yields no NaN
    // here, as NaN would compare unequal to itself.
    EXPECT_EQ(zones, alike) << c.row[0] << " " << c.row[3];
  }
}

TEST(GLSZMFeatures, NaNGreyValuesJoinBinZero)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN next to a bin-0 value: one zone of 2; the 9 is a zone of its own.
  const auto f = Zones2D(MakeImage<Image2D>({ 3, 1 }, { nan, 0.5f, 9 }), MakeOnes<Image2D>({ 3, 1 }), 3, 0.1f, 9);
  // The bins are about 2.97 wide, so 0.5 is in bin 0 and the 9, at the upper bound, is clamped
  // into bin 2: 3 voxels in 2 zones.
  EXPECT_DOUBLE_EQ(f.at("ZoneSizeMean"), 1.5);
  EXPECT_DOUBLE_EQ(f.at("ZonePercentage"), 2.0 / 3);
}

TEST(GLSZMFeatures, EmptyRegionGivesNaNRatiosAndZeroMoments)
{
  const auto f = Zones2D(MakeImage<Image2D>({ 3, 3 }, { 1, 2, 3 }), MakeImage<Image2D>({ 3, 3 }, {}), 4, 1, 3);
  ASSERT_EQ(f.size(), 18u);
  for (const std::string name :
       { "GreyLevelMean", "GreyLevelVariance", "ZoneSizeMean", "ZoneSizeVariance", "ZoneSizeEntropy" })
  {
    // Without zones there is nothing to average, and the moments are expected to be plain 0,
    // unlike the ratios below.
    EXPECT_EQ(f.at(name), 0) << name;
  }
  for (const std::string name :
       { "SmallZoneEmphasis", "LargeZoneHighGreyLevelEmphasis", "ZonePercentage", "GreyLevelNonUniformityNormalized" })
  {
    // With no zones and no voxels these are 0 / 0. An equality check could not confirm this, since
    // NaN is unequal to itself.
    EXPECT_TRUE(std::isnan(f.at(name))) << name;
  }
}

TEST(GLSZMFeatures, OneLargeZoneNeedsNoDeepRecursion)
{
  // 400 x 400 equal pixels: one zone of 160000 voxels, grown with an
  // explicit stack.
  const auto image = MakeImageFrom<Image2D>({ 400, 400 }, [](const Image2D::IndexType&) { return 3.0f; });
  const auto f = Zones2D(image, MakeOnes<Image2D>({ 400, 400 }), 4, 1, 5);
  EXPECT_EQ(f.at("ZoneSizeMean"), 160000);
  EXPECT_EQ(f.at("ZonePercentage"), 1.0 / 160000);
}

TEST(GLSZMFeatures, RefusesMissingOffsetsAndBins)
{
  GLSZMFeatures<Image2D> glszm;
  glszm.SetInputImage(MakeOnes<Image2D>({ 2, 2 }));
  glszm.SetInputMask(MakeOnes<Image2D>({ 2, 2 }));
  // Only the offsets are missing at this point; the number of bins still has its default, which is
  // accepted elsewhere without being set. The second refusal below then isolates the bin count.
  EXPECT_THROW(glszm.Update(), std::invalid_argument);
  glszm.SetOffsets(BuildNeighbourhoodOffsets<2>(1, 27));
  glszm.SetNumBins(0);
  EXPECT_THROW(glszm.Update(), std::invalid_argument);
  glszm.SetNumBins(2);
  EXPECT_NO_THROW(glszm.Update());
}
} // namespace

TEST(GLSZMFeatures, ZonesAreTheConnectedPiecesOfEachGreyLevel)
{
  // A ragged region with holes and voxels outside it, few grey levels. With
  // the 13 directions of radius 1 (26 neighbours) the zones of each bin are
  // its fully connected pieces, with the three axes (6 neighbours) its
  // face-connected ones: both counted here by ITK's connected-component
  // filter.
  const auto image = MakeImageFrom<Image3D>(
    { 13, 11, 9 }, [](const Image3D::IndexType& i)
    { return static_cast<float>((i[0] * 7 + i[1] * 13 + i[2] * 5 + i[0] * i[1] * i[2]) % 17 % 4); });
  const auto mask =
    MakeImageFrom<Image3D>({ 13, 11, 9 },
                           [](const Image3D::IndexType& i)
                           {
                             // Code 0 makes the holes and code 1 gives label 2. Label 2 voxels
                             // belong to the region just like label 1, since only mask above 0
                             // matters, so zones must run across both labels.
                             const long code = (i[0] * 13 + i[1] * 7 + i[2] * 11) % 9;
                             return (i[0] + i[2] > 17 || i[1] == 0) ? 0.0f : code == 0 ? 0.0f : code == 1 ? 2.0f : 1.0f;
                           });
  auto axes = OffsetVector<3>::New();
  for (const itk::Offset<3>& offset :
       { itk::Offset<3>{ { 1, 0, 0 } }, itk::Offset<3>{ { 0, 1, 0 } }, itk::Offset<3>{ { 0, 0, 1 } } })
  {
    axes->push_back(offset);
  }
  // The image holds the whole numbers 0 to 3, so 4 bins of width 1 from 0 make each grey value its
  // own bin.
  constexpr int Bins = 4;
  for (const bool fully : { true, false })
  {
    GLSZMFeatures<Image3D> glszm;
    glszm.SetInputImage(image);
    glszm.SetInputMask(mask);
    glszm.SetNumBins(Bins);
    glszm.SetMinimum(0);
    glszm.SetMaximum(4);
    glszm.SetOffsets(fully ? BuildNeighbourhoodOffsets<3>(1, 27) : axes);
    // BuildSizeZoneMatrix is called before any Update, so the bounds, bin count and bin width have
    // to be filled in by hand and agree with one another.
    GLSZMFeatures<Image3D>::SizeZoneMatrixHolder holder;
    holder.lowerBound = 0;
    holder.upperBound = 4;
    holder.binCount = Bins;
    holder.binWidth = 1;
    // The first pass, with true, only returns the largest zone size. The matrix must be allocated
    // to that width before the second pass, with false, adds the zones to it.
    const int largest = glszm.BuildSizeZoneMatrix(true, holder);
    holder.maximumZoneSize = largest;
    holder.matrix = Eigen::MatrixXd::Zero(Bins, largest);
    glszm.BuildSizeZoneMatrix(false, holder);

    int expectedLargest = 0;
    double zones = 0;
    const Eigen::MatrixXd expected =
      ConnectedPiecesPerBin(image, mask, Bins, 0, 1, fully, largest, expectedLargest, zones);
    const std::string what = fully ? "26 neighbours" : "6 neighbours";
    EXPECT_EQ(largest, expectedLargest) << what;
    EXPECT_GT(zones, fully ? 10 : 100) << what << ": the fixture should hold many zones";
    EXPECT_TRUE(holder.matrix == expected) << what << "\nzone matrix\n" << holder.matrix << "\nexpected\n" << expected;
    // The features come from that matrix.
    double voxels = 0;
    // Column j holds zones of j + 1 voxels, and each region voxel lies in exactly one zone, so
    // this sum is the number of region voxels.
    for (int j = 0; j < largest; ++j)
    {
      voxels += (j + 1) * expected.col(j).sum();
    }
    EXPECT_DOUBLE_EQ(glszm.GetOutput().at("ZonePercentage"), zones / voxels) << what;
  }
}

TEST(GLSZMFeatures, BrainRegionZonesMatchTheConnectedPiecesOnAnyNumberOfThreads)
{
  // A brain-like region (noise, folds, a second label, ragged borders) whose
  // box is counted in slabs of planes on several threads, zones crossing the
  // slabs' seams: the zones of 8 bins over the region's range, with the 13
  // directions of radius 1 and with the three axes, against ITK's
  // connected-component filter, and the same on one thread.
  const auto [image, mask] = feature_test::MakeBrainCrop();
  // The start values lie far outside the expected grey values, so the first region voxel replaces
  // both. Only region voxels count, because the bins must span the region's range and not the
  // box's.
  float low = 1e9f, high = -1e9f;
  for (std::size_t p = 0; p < image->GetBufferedRegion().GetNumberOfPixels(); ++p)
  {
    if (mask->GetBufferPointer()[p] > 0)
    {
      low = std::min(low, image->GetBufferPointer()[p]);
      high = std::max(high, image->GetBufferPointer()[p]);
    }
  }
  ASSERT_GT(image->GetBufferedRegion().GetNumberOfPixels(), 100000u) << "the box should span many slabs";
  auto axes = OffsetVector<3>::New();
  for (const itk::Offset<3>& offset :
       { itk::Offset<3>{ { 1, 0, 0 } }, itk::Offset<3>{ { 0, 1, 0 } }, itk::Offset<3>{ { 0, 0, 1 } } })
  {
    axes->push_back(offset);
  }
  constexpr int Bins = 8;
  for (const bool fully : { true, false })
  {
    // Creates a new filter and holder on each call, so the threaded and the single-thread count
    // share no state and differ only in the number of threads.
    auto matrixOf = [&]()
    {
      GLSZMFeatures<Image3D> glszm;
      glszm.SetInputImage(image);
      glszm.SetInputMask(mask);
      glszm.SetNumBins(Bins);
      glszm.SetOffsets(fully ? BuildNeighbourhoodOffsets<3>(1, 27) : axes);
      GLSZMFeatures<Image3D>::SizeZoneMatrixHolder holder;
      holder.lowerBound = low;
      holder.upperBound = high;
      holder.binCount = Bins;
      holder.binWidth = (holder.upperBound - holder.lowerBound) / Bins;
      holder.maximumZoneSize = glszm.BuildSizeZoneMatrix(true, holder);
      holder.matrix = Eigen::MatrixXd::Zero(Bins, holder.maximumZoneSize);
      glszm.BuildSizeZoneMatrix(false, holder);
      return holder.matrix;
    };
    const Eigen::MatrixXd threaded = matrixOf();
    int expectedLargest = 0;
    double zones = 0;
    // The reference gets the same bounds and the width the tested code reported, so the two
    // matrices have equal shape; whether that width is right is checked separately through
    // expectedLargest.
    const Eigen::MatrixXd expected = ConnectedPiecesPerBin(image, mask, Bins, low, (high - low) / Bins, fully,
                                                           static_cast<int>(threaded.cols()), expectedLargest, zones);
    const std::string what = fully ? "26 neighbours" : "6 neighbours";
    EXPECT_EQ(threaded.cols(), expectedLargest) << what;
    EXPECT_GT(zones, 200) << what << ": the fixture should hold many zones";
    EXPECT_GT(expectedLargest, 1000) << what << ": and zones that cross many planes";
    EXPECT_TRUE(threaded == expected) << what;
    // Declared after the threaded count on purpose: it lives until the end of this loop pass, so
    // only the recount below runs while it exists.
    feature_test::ItkThreads one(1);
    EXPECT_TRUE(matrixOf() == threaded) << what << ", one thread";
  }
}

namespace
{
// The zone matrix (bins x largest) of a region counted the plain way: a
// flood fill from every region voxel (mask above 0) not yet in a zone, over
// the neighbours at each offset and its opposite whose grey value (a whole
// number, its own bin) is the same.
template <unsigned int D>
Eigen::MatrixXd FloodFilledZones(const typename itk::Image<float, D>::Pointer& image,
                                 const typename itk::Image<float, D>::Pointer& mask,
                                 const std::vector<itk::Offset<D>>& offsets, int bins, int& largest)
{
  using TImage = itk::Image<float, D>;
  const auto region = image->GetLargestPossibleRegion();
  const std::size_t pixels = region.GetNumberOfPixels();
  std::vector<char> seen(pixels, 0);
  // Sizes are collected per bin first, because the width of the matrix is unknown until the last
  // zone has been filled.
  std::vector<std::vector<int>> sizes(static_cast<std::size_t>(bins));
  auto positionOf = [&](const typename TImage::IndexType& index)
  {
    // Turns an index into a buffer position with x running fastest: in a 48 x 40 x 64 box, (2, 3,
    // 1) is 2 + 3 * 48 + 1 * 1920 = 2066. This holds only for regions that start at index 0.
    std::size_t position = 0, stride = 1;
    for (unsigned int a = 0; a < D; ++a)
    {
      position += static_cast<std::size_t>(index[a]) * stride;
      stride *= region.GetSize()[a];
    }
    return position;
  };
  for (std::size_t start = 0; start < pixels; ++start)
  {
    if (mask->GetBufferPointer()[start] <= 0 || seen[start])
    {
      continue;
    }
    const float value = image->GetBufferPointer()[start];
    int size = 0;
    std::vector<typename TImage::IndexType> stack{ image->ComputeIndex(start) };
    // Voxels are marked when pushed, not when popped; otherwise a voxel reached from two
    // neighbours would be stacked twice and counted twice in the size.
    seen[start] = 1;
    while (!stack.empty())
    {
      const auto at = stack.back();
      stack.pop_back();
      ++size;
      for (const auto& offset : offsets)
      {
        // The offsets list one direction of each opposite pair, so both signs are tried. Without
        // the negative step a fill would miss voxels lying behind its starting point.
        for (const int sign : { 1, -1 })
        {
          typename TImage::IndexType next = at;
          bool inside = true;
          for (unsigned int a = 0; a < D; ++a)
          {
            next[a] += sign * offset[a];
            // The bounds are checked per axis before the position is computed, since a step past
            // the end of a line would otherwise wrap onto the next line.
            inside = inside && next[a] >= 0 && next[a] < static_cast<long>(region.GetSize()[a]);
          }
          if (!inside)
          {
            continue;
          }
          const std::size_t n = positionOf(next);
          if (!seen[n] && mask->GetBufferPointer()[n] > 0 && image->GetBufferPointer()[n] == value)
          {
            seen[n] = 1;
            stack.push_back(next);
          }
        }
      }
    }
    // The grey value serves directly as the row, so it must be a whole number from 0 to bins - 1.
    sizes[static_cast<std::size_t>(value)].push_back(size);
  }
  largest = 0;
  for (const auto& bin : sizes)
  {
    for (const int size : bin)
    {
      largest = std::max(largest, size);
    }
  }
  // For a region without voxels largest stays 0 and the matrix has no columns.
  Eigen::MatrixXd matrix = Eigen::MatrixXd::Zero(bins, largest);
  for (int bin = 0; bin < bins; ++bin)
  {
    for (const int size : sizes[static_cast<std::size_t>(bin)])
    {
      matrix(bin, size - 1) += 1;
    }
  }
  return matrix;
}

// Counts the same zones with the tested class. Bounds of 0 to bins and a width of 1 make each
// whole grey value its own bin, which matches the rows of FloodFilledZones.
template <unsigned int D>
Eigen::MatrixXd CountedZones(const typename itk::Image<float, D>::Pointer& image,
                             const typename itk::Image<float, D>::Pointer& mask,
                             const std::vector<itk::Offset<D>>& offsets, int bins, int& largest)
{
  using TImage = itk::Image<float, D>;
  auto offsetVector = OffsetVector<D>::New();
  for (const auto& offset : offsets)
  {
    offsetVector->push_back(offset);
  }
  GLSZMFeatures<TImage> glszm;
  glszm.SetInputImage(image);
  glszm.SetInputMask(mask);
  glszm.SetNumBins(static_cast<unsigned int>(bins));
  glszm.SetOffsets(offsetVector);
  typename GLSZMFeatures<TImage>::SizeZoneMatrixHolder holder;
  holder.lowerBound = 0;
  holder.upperBound = bins;
  holder.binCount = bins;
  holder.binWidth = 1;
  // Two passes as the class requires: learn the largest size, allocate, then fill.
  largest = glszm.BuildSizeZoneMatrix(true, holder);
  holder.maximumZoneSize = largest;
  holder.matrix = Eigen::MatrixXd::Zero(bins, largest);
  glszm.BuildSizeZoneMatrix(false, holder);
  return holder.matrix;
}
} // namespace

TEST(GLSZMFeatures, ZonesFollowAnyOffsetsAsAFloodFillDoes)
{
  // Few grey levels with noise, a region with holes, two labels and voxels
  // on every face of the box, large enough to be joined on many slabs of
  // planes: with offsets that step along x (zones grown from each line's
  // stretches of one grey level, joined across lines by the steps' spans
  // along x) and with offsets that do not, against a flood fill over the
  // same neighbours.
  const auto image = MakeImageFrom<Image3D>(
    { 48, 40, 64 }, [](const Image3D::IndexType& i)
    {
      // Both parts stay within 0 to 3, which fits the 4 bins. At (1, 0, 0) the noise is 7, giving
      // 7 % 4 = 3; at (9, 0, 0) it is 12, so the smooth part is used and gives 1.
      const long smooth = (i[0] / 9 + i[1] / 7 + i[2] / 11) % 3;
      const long noise = (i[0] * 7 + i[1] * 13 + i[2] * 5 + i[0] * i[1] * i[2]) % 17;
      return static_cast<float>(noise < 8 ? noise % 4 : smooth);
    });
  const auto mask = MakeImageFrom<Image3D>(
    { 48, 40, 64 }, [](const Image3D::IndexType& i)
    {
      // Besides the scattered holes of code 0, a whole block (x above 30, z below 8) is cut out,
      // so the first planes have shorter lines than the rest.
      const long code = (i[0] * 13 + i[1] * 7 + i[2] * 11) % 10;
      return code == 0 || (i[0] > 30 && i[2] < 8) ? 0.0f : code == 1 ? 2.0f : 1.0f;
    });
  using O = itk::Offset<3>;
  struct Case
  {
    std::string name;
    // An empty list means the offsets are built in the loop below.
    std::vector<O> offsets;
  };
  const std::vector<Case> cases = {
    { "26 neighbours", {} },
    { "radius 2 (no step of one along x)", {} },
    { "x, a knight's step and a step two planes back",
      { O{ { 1, 0, 0 } }, O{ { 2, 1, 0 } }, O{ { -3, 0, 1 } }, O{ { 0, 2, 2 } } } },
    { "x and x by 3 in one line, planes 3 apart", { O{ { 1, 0, 0 } }, O{ { -3, 0, 0 } }, O{ { 1, 0, 3 } } } },
    { "x and the other axes", { O{ { 1, 0, 0 } }, O{ { 0, 1, 0 } }, O{ { 0, 0, 1 } } } },
    { "no x at all", { O{ { 0, 1, 0 } }, O{ { 1, 0, 1 } } } },
  };
  // Taken by copy because the loop may fill in the offsets.
  for (Case c : cases)
  {
    if (c.offsets.empty())
    {
      // The name selects the radius: exactly "26 neighbours" gives 1, and any other case with an
      // empty list gives 2. Renaming that case would change what it tests.
      const auto built = BuildNeighbourhoodOffsets<3>(c.name == "26 neighbours" ? 1 : 2, 27);
      c.offsets.assign(built->begin(), built->end());
    }
    int expectedLargest = 0, largest = 0;
    const Eigen::MatrixXd expected = FloodFilledZones<3>(image, mask, c.offsets, 4, expectedLargest);
    ASSERT_GT(expected.sum(), 300) << c.name << ": the fixture should hold many zones";
    const Eigen::MatrixXd counted = CountedZones<3>(image, mask, c.offsets, 4, largest);
    // Stops here on a mismatch, because the comparison below needs matrices of equal width.
    ASSERT_EQ(largest, expectedLargest) << c.name;
    EXPECT_TRUE(counted == expected) << c.name;
    // Covers only the second count, which must reproduce the flood fill just as the first one did.
    feature_test::ItkThreads one(1);
    const Eigen::MatrixXd single = CountedZones<3>(image, mask, c.offsets, 4, largest);
    ASSERT_EQ(largest, expectedLargest) << c.name << ", one thread";
    EXPECT_TRUE(single == expected) << c.name << ", one thread";
  }
  // In 2-D, lines are the planes.
  const auto slice = MakeImageFrom<Image2D>({ 61, 47 }, [](const Image2D::IndexType& i)
                                            { return static_cast<float>((i[0] * 5 + i[1] * 3 + i[0] * i[1]) % 7 % 3); });
  const auto sliceMask = MakeImageFrom<Image2D>({ 61, 47 }, [](const Image2D::IndexType& i)
                                                { return (i[0] * 3 + i[1] * 11) % 8 == 0 ? 0.0f : 1.0f; });
  using O2 = itk::Offset<2>;
  // The first set reaches the 8 direct neighbours. The second steps by (-2, 1) and (3, 2), so a
  // zone may consist of voxels that do not touch.
  for (const std::vector<O2>& offsets :
       { std::vector<O2>{ O2{ { 1, 0 } }, O2{ { 0, 1 } }, O2{ { 1, 1 } }, O2{ { -1, 1 } } },
         std::vector<O2>{ O2{ { 1, 0 } }, O2{ { -2, 1 } }, O2{ { 3, 2 } } } })
  {
    int expectedLargest = 0, largest = 0;
    const Eigen::MatrixXd expected = FloodFilledZones<2>(slice, sliceMask, offsets, 3, expectedLargest);
    // Guards against a fixture that degenerates into a few zones, where agreement would prove
    // little.
    ASSERT_GT(expected.sum(), 100);
    const Eigen::MatrixXd counted = CountedZones<2>(slice, sliceMask, offsets, 3, largest);
    ASSERT_EQ(largest, expectedLargest) << offsets.size() << " offsets";
    EXPECT_TRUE(counted == expected) << offsets.size() << " offsets";
  }
}
