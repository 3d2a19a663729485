// The lung field segmentation: the seed grid, the body mask, the supervoxels
// and the two lungs of a synthetic chest, and the runs it refuses.
#include "SBRTLungField.h"

#include "ImageReading.h"
#include "ImageWriting.h"
#include "LungTestImages.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

using namespace LungTestImages;

namespace
{
using LabelImage = SBRTLungField::LabelImageType;

struct Inputs
{
  std::string folder;
  std::string pet;
  std::string ct;
};

// Writes both images into a scratch folder and returns the paths. Tests put further files, such as
// masks and results, into the same folder.
Inputs WriteInputs(const ImageType::Pointer& pet, const ImageType::Pointer& ct)
{
  Inputs inputs;
  inputs.folder = tevra_testing::MakeScratchDir("lungfield");
  inputs.pet = inputs.folder + "/pet.nii.gz";
  inputs.ct = inputs.folder + "/ct.nii.gz";
  EXPECT_TRUE(WriteImageFile(pet, inputs.pet));
  EXPECT_TRUE(WriteImageFile(ct, inputs.ct));
  return inputs;
}

// PET 1 and CT 0 in the given boxes (inclusive low, exclusive high), PET 0 and
// CT -1000 elsewhere.
struct Box
{
  // With the high end excluded, low 4 and high 24 cover voxels 4..23, which is 20 along that axis.
  int low[3];
  int high[3];
};

Inputs WriteBoxes(std::initializer_list<Box> boxes, float pet = 1.0F, float ct = 0.0F)
{
  ImageType::Pointer petImage = Filled(0.0F);
  ImageType::Pointer ctImage = Filled(-1000.0F);
  for (const Box& box : boxes)
  {
    for (int z = box.low[2]; z < box.high[2]; ++z)
      for (int y = box.low[1]; y < box.high[1]; ++y)
        for (int x = box.low[0]; x < box.high[0]; ++x)
        {
          petImage->SetPixel({ { x, y, z } }, pet);
          ctImage->SetPixel({ { x, y, z } }, ct);
        }
  }
  return WriteInputs(petImage, ctImage);
}

float MaskAt(const SBRTLungField& field, int x, int y, int z)
{
  return field.GetMask()->GetPixel({ { x, y, z } });
}
} // namespace

TEST(SBRTSeedGrid, GridPositionsFollowTheStepAndSpreadTheRemainder)
{
  struct Case
  {
    std::uint64_t length;
    std::vector<int> positions;
  };
  // The expected positions are k * 8.5 + 4.25 plus the whole part of k * remainder / points, cut
  // to an integer. For length 200 and k = 6 that is 51 + 4.25 + 1 = 56.25, so 56; for k = 22 it is
  // 187 + 4.25 + 3, so 194. Length 9 has room for one point, length 3 for none.
  const Case cases[] = {
    // 24 points would overrun 200 voxels by 4: 23 points, remainder 4.
    { 200, { 4, 12, 21, 29, 38, 46, 56, 64, 73, 81, 90, 98, 108, 116, 125, 133, 142, 150, 160, 168, 177, 185, 194 } },
    // 12 points would overrun 100 voxels by 2: 11 points, remainder 6.
    { 100, { 4, 12, 22, 30, 40, 48, 58, 66, 76, 84, 94 } },
    { 9, { 4 } },
    { 3, {} },
  };
  for (const Case& c : cases)
  {
    const std::vector<int> positions = SBRTLungField::GridPositions(c.length, 8.5F);
    EXPECT_EQ(positions, c.positions) << c.length;
  }
}

TEST(SBRTSeedGrid, ValidGridPointsGiveOneSeedEachAtTheLowestGradientNextToThem)
{
  const Inputs inputs = WriteInputs(Pet(), Ct());
  SBRTLungField field(false);
  ASSERT_NO_THROW(field.ReadImages({ inputs.pet, inputs.ct }));
  // The seeds need the voxel features and the gradient, so the images are read first, then the
  // features extracted, then the seeds generated.
  field.ExtractVoxelFeatures();
  field.GenerateSeeds();
  const std::vector<int> grid[3] = { SBRTLungField::GridPositions(SizeX, 8.5F),
                                     SBRTLungField::GridPositions(SizeY, 8.5F),
                                     SBRTLungField::GridPositions(SizeZ, 8.5F) };
  std::vector<std::array<int, 3>> validPoints;
  // The nesting, with x running fastest, has to match the order of the seeds, because point k is
  // compared with seed k below.
  for (const int z : grid[2])
    for (const int y : grid[1])
      for (const int x : grid[0])
        if (MaskAt(field, x, y, z) > 0.0F)
          validPoints.push_back({ x, y, z });
  const auto& seeds = field.GetSeeds();
  // Stored by component: rows 0..53 are the features, rows 54, 55 and 56 the x, y and z of the
  // seeds.
  ASSERT_EQ(seeds.size(), 57u);
  ASSERT_EQ(seeds[54].size(), validPoints.size());
  // Makes sure that some grid points lie outside the body; otherwise the test would not show that
  // they are left out.
  ASSERT_LT(validPoints.size(), grid[0].size() * grid[1].size() * grid[2].size());
  const auto gradient = field.GetGradientMagnitude();
  for (std::size_t k = 0; k < validPoints.size(); ++k)
  {
    const auto& c = validPoints[k];
    const itk::Index<3> seed = { { static_cast<long>(seeds[54][k]), static_cast<long>(seeds[55][k]),
                                   static_cast<long>(seeds[56][k]) } };
    float lowest = gradient->GetPixel({ { c[0], c[1], c[2] } });
    // The candidates are the 2 x 2 x 2 voxels from c - 1 to c on each axis, and those outside the
    // mask do not count. The first grid position is 4, so c - 1 stays inside the image.
    for (int z = c[2] - 1; z <= c[2]; ++z)
      for (int y = c[1] - 1; y <= c[1]; ++y)
        for (int x = c[0] - 1; x <= c[0]; ++x)
          if (MaskAt(field, x, y, z) > 0.0F)
            lowest = std::min(lowest, gradient->GetPixel({ { x, y, z } }));
    for (int axis = 0; axis < 3; ++axis)
    {
      EXPECT_TRUE(seed[axis] == c[axis] || seed[axis] == c[axis] - 1) << "seed " << k;
    }
    EXPECT_GT(field.GetMask()->GetPixel(seed), 0.0F);
    EXPECT_EQ(gradient->GetPixel(seed), lowest) << "seed " << k;
  }
}

TEST(SBRTBodyMask, KeepsTheLargestPieceShrunkByTwoVoxels)
{
  // A 20^3 block and a smaller one apart from it.
  const Inputs inputs = WriteBoxes({ { { 4, 4, 4 }, { 24, 24, 24 } }, { { 30, 4, 4 }, { 44, 18, 18 } } });
  SBRTLungField field(false);
  ASSERT_NO_THROW(field.ReadImages({ inputs.pet, inputs.ct }));
  // Erosion by 3 and dilation by 1: the faces move in by 2.
  EXPECT_EQ(MaskAt(field, 14, 14, 14), 1.0F);
  // The block covers 4..23 on each axis, so 6..21 is expected to remain: 6 and 21 are the last
  // voxels inside, 5 and 22 the first ones outside.
  EXPECT_EQ(MaskAt(field, 6, 14, 14), 1.0F);
  EXPECT_EQ(MaskAt(field, 5, 14, 14), 0.0F);
  EXPECT_EQ(MaskAt(field, 21, 14, 14), 1.0F);
  EXPECT_EQ(MaskAt(field, 22, 14, 14), 0.0F);
  // The smaller block is dropped.
  EXPECT_EQ(MaskAt(field, 37, 11, 11), 0.0F);
  // Only the body's voxels are numbered.
  EXPECT_GT(field.GetNumberOfValidVoxels(), 0);
  // The upper bound is the full block of 8000 voxels, so the count must reflect the shrinking as
  // well as the dropped block.
  EXPECT_LT(field.GetNumberOfValidVoxels(), 20 * 20 * 20);
}

// Both blocks measure 16 x 16 x 13 = 3328 voxels, so size cannot decide between them. Scan order
// runs over x first and z last, which puts the block starting at z = 2 ahead of the one at z = 16.
TEST(SBRTBodyMask, OfTwoEqualPiecesTheFirstInScanOrderStays)
{
  // Equal blocks; the one at larger z comes later in scan order even though
  // its x is smaller.
  const Inputs inputs = WriteBoxes({ { { 26, 4, 2 }, { 42, 20, 15 } }, { { 4, 4, 16 }, { 20, 20, 29 } } });
  SBRTLungField field(false);
  ASSERT_NO_THROW(field.ReadImages({ inputs.pet, inputs.ct }));
  EXPECT_EQ(MaskAt(field, 34, 12, 8), 1.0F);
  EXPECT_EQ(MaskAt(field, 12, 12, 22), 0.0F);
}

TEST(SBRTBodyMask, ThresholdsAreStrictAndAnEmptyBodyIsRefused)
{
  struct Case
  {
    float pet;
    float ct;
    bool found;
  };
  // The first two cases sit exactly on one threshold, PET 0.05 or CT -950, with the other value
  // well above its own, so each threshold is tested alone. The third lies just above both.
  const Case cases[] = { { 0.05F, 0.0F, false }, { 1.0F, -950.0F, false }, { 0.051F, -949.0F, true } };
  for (const Case& c : cases)
  {
    const Inputs inputs = WriteBoxes({ { { 4, 4, 4 }, { 24, 24, 24 } } }, c.pet, c.ct);
    SBRTLungField field(false);
    if (c.found)
    {
      EXPECT_NO_THROW(field.ReadImages({ inputs.pet, inputs.ct }));
      EXPECT_EQ(MaskAt(field, 14, 14, 14), 1.0F);
    }
    else
    {
      try
      {
        field.ReadImages({ inputs.pet, inputs.ct });
        ADD_FAILURE() << "a body of PET " << c.pet << " and CT " << c.ct << " was accepted";
      }
      catch (const SBRTLungFieldError& error)
      {
        EXPECT_NE(std::string(error.what()).find("No body region was found"), std::string::npos) << error.what();
      }
    }
  }
}

TEST(SBRTBodyMask, APieceThatTheErosionRemovesEntirelyIsRefused)
{
  // The block is 5 voxels thick in x. Erosion by 3 from both sides needs a thickness of at least 7
  // to leave anything, so nothing remains for the dilation to grow back.
  const Inputs inputs = WriteBoxes({ { { 4, 4, 4 }, { 9, 30, 30 } } });
  SBRTLungField field(false);
  EXPECT_THROW(field.ReadImages({ inputs.pet, inputs.ct }), SBRTLungFieldError);
}

TEST(SBRTLungFieldInputs, UnreadableFilesReportFailureAndMismatchesAreRefused)
{
  const Inputs inputs = WriteInputs(Pet(), Ct());
  SBRTLungField missing(false);
  // A file that cannot be read is refused with the reader's reason.
  try
  {
    missing.ReadImages({ inputs.pet, inputs.folder + "/none.nii.gz" });
    ADD_FAILURE() << "no refusal";
  }
  catch (const SBRTLungFieldError& error)
  {
    // The whole text is compared: the path, followed by the reason that the image reader gave.
    EXPECT_EQ(std::string(error.what()), "The image '" + inputs.folder +
                                           "/none.nii.gz' could not be read. The file name '" + inputs.folder +
                                           "/none.nii.gz' wasn't found.");
  }

  auto small = ImageType::New();
  ImageType::RegionType region;
  region.SetSize({ { 8, 8, 8 } });
  small->SetRegions(region);
  small->Allocate();
  small->FillBuffer(1.0F);
  ASSERT_TRUE(WriteImageFile(small, inputs.folder + "/small.nii.gz"));
  SBRTLungField sizes(false);
  // An 8 x 8 x 8 CT does not fit the 48 x 40 x 32 PET.
  EXPECT_THROW(sizes.ReadImages({ inputs.pet, inputs.folder + "/small.nii.gz" }), SBRTLungFieldError);

  SBRTLungField drawn(true);
  // Reading the small mask is accepted on its own. The mismatch can only show once the images are
  // read, so the refusal is expected there.
  drawn.ReadMask(inputs.folder + "/small.nii.gz");
  EXPECT_THROW(drawn.ReadImages({ inputs.pet, inputs.ct }), SBRTLungFieldError);
}

TEST(SBRTLungFieldInputs, AnEmptyDrawnMaskLeavesTheRegionToTheBodyMask)
{
  const Inputs inputs = WriteInputs(Pet(), Ct());
  ASSERT_TRUE(WriteImageFile(Filled(0.0F), inputs.folder + "/empty.nii.gz"));
  SBRTLungField field(true);
  field.ReadMask(inputs.folder + "/empty.nii.gz");
  ASSERT_NO_THROW(field.ReadImages({ inputs.pet, inputs.ct }));
  // This voxel lies in the soft tissue between the lungs, the next one in the air outside the
  // body. The drawn mask is 0 at both, so the 1 here must come from the thresholds.
  EXPECT_EQ(MaskAt(field, 24, 20, 16), 1.0F);
  EXPECT_EQ(MaskAt(field, 1, 1, 1), 0.0F);
}

// Runs the whole chain in the order it needs: read the images, segment into supervoxels, compute
// their features, cluster them into 5 groups, write the label image. Each stage is checked before
// the next one uses its result.
TEST(SBRTLungFieldPipeline, FindsBothLungsOfTheSyntheticChest)
{
  const Inputs inputs = WriteInputs(Pet(), Ct());
  SBRTLungField field(false);
  ASSERT_NO_THROW(field.ReadImages({ inputs.pet, inputs.ct }));
  field.SupervoxelSegmentation();
  EXPECT_EQ(field.GetStep(), 8.5F);
  EXPECT_EQ(field.GetFeatureLength(), 54);
  // Clustering into 5 groups below is refused with fewer supervoxels than that.
  ASSERT_GE(field.GetNumberOfSupervoxels(), 5);

  // Every valid voxel belongs to a supervoxel 1..N, and every supervoxel is
  // larger than the merge limit (smaller pieces were merged).
  std::map<int, int> sizes;
  for (itk::ImageRegionConstIteratorWithIndex<LabelImage> it(field.GetSupervoxelLabels(),
                                                             field.GetSupervoxelLabels()->GetLargestPossibleRegion());
       !it.IsAtEnd(); ++it)
  {
    const auto v = it.GetIndex();
    const bool valid = field.GetMask()->GetPixel(v) > 0.0F;
    if (valid)
    {
      EXPECT_GE(it.Get(), 1);
      EXPECT_LE(it.Get(), field.GetNumberOfSupervoxels());
      ++sizes[it.Get()];
    }
    else
    {
      EXPECT_EQ(it.Get(), -1);
    }
  }
  // All labels found lie in 1..N, so finding N different ones means that the numbering has no
  // gaps.
  EXPECT_EQ(static_cast<std::int64_t>(sizes.size()), field.GetNumberOfSupervoxels());
  for (const auto& entry : sizes)
  {
    EXPECT_GT(entry.second, 125) << "supervoxel " << entry.first;
  }

  // The overload with the CT path computes the feature table; the one without arguments, used
  // next, gives access to it.
  field.GetSupervoxelFeatures(inputs.ct);
  // Each column has norm 10 (none is 0 everywhere here).
  const auto& features = field.GetSupervoxelFeatures();
  ASSERT_EQ(features.size(), static_cast<std::size_t>(field.GetNumberOfSupervoxels()) * 10);
  double norm = 0.0;
  for (std::size_t row = 0; row < features.size() / 10; ++row)
  {
    // The table is stored row by row, 10 features per supervoxel, so row * 10 + 3 walks down
    // column 3, the one column checked here.
    norm += features[row * 10 + 3] * features[row * 10 + 3];
  }
  EXPECT_NEAR(std::sqrt(norm), 10.0, 1e-4);

  field.ClusterSupervoxels(5, inputs.ct);
  field.WriteLabel(inputs.folder + "/outputImage");
  // WriteLabel gets a path without an extension and adds _lf.nii.gz to it.
  const auto written = ReadImage<LabelImage>(inputs.folder + "/outputImage_lf.nii.gz");
  ASSERT_TRUE(written);

  int lungVoxels[3] = { 0, 0, 0 }; // label 2 outside the lungs, in lung 1, in lung 2
  int lungSize[3] = { 0, 0, 0 };
  for (itk::ImageRegionConstIteratorWithIndex<LabelImage> it(written, written->GetLargestPossibleRegion());
       !it.IsAtEnd(); ++it)
  {
    const auto v = it.GetIndex();
    const int x = static_cast<int>(v[0]), y = static_cast<int>(v[1]), z = static_cast<int>(v[2]);
    const int label = it.Get();
    ASSERT_TRUE(label == 0 || label == 2 || label == 3) << label;
    if (label != 0)
    {
      // Labels may appear only inside the body mask; elsewhere the written image must be 0.
      EXPECT_EQ(field.GetMask()->GetPixel(v), 1.0F);
    }
    const int lung = LungAt(x, y, z);
    ++lungSize[lung];
    lungVoxels[lung] += label == 2 ? 1 : 0;
  }
  // One voxel inside each lung must carry label 2, one in the soft tissue behind them 3, and one
  // in the air 0.
  EXPECT_EQ(written->GetPixel({ { 13, 16, 16 } }), 2);
  EXPECT_EQ(written->GetPixel({ { 33, 16, 16 } }), 2);
  EXPECT_EQ(written->GetPixel({ { 24, 30, 16 } }), 3);
  EXPECT_EQ(written->GetPixel({ { 1, 1, 1 } }), 0);
  // Most of each lung is found, and the lung field is mostly lung.
  EXPECT_GT(lungVoxels[1], lungSize[1] * 7 / 10);
  // Each lung has 12 x 18 x 20 = 4320 voxels, so more than 3024 must be found. Multiplying before
  // dividing keeps the integer arithmetic from cutting the factor to 0.
  EXPECT_GT(lungVoxels[2], lungSize[2] * 7 / 10);
  EXPECT_LT(lungVoxels[0], (lungVoxels[1] + lungVoxels[2]) / 10);
}

// The supervoxel clustering shares its work out over threads: the labels
// must not depend on how many there are (a voxel met by its candidate seeds
// in another order, or a lost update, changes them).
TEST(SBRTLungFieldPipeline, SupervoxelsDoNotDependOnTheNumberOfThreads)
{
  const Inputs inputs = WriteInputs(Pet(), Ct());
  const auto labelsWith = [&](int threads)
  {
    // The thread count is a setting of the whole process, so it is put back after the segmentation
    // to leave the other tests unaffected.
    const auto saved = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(threads);
    SBRTLungField field(false);
    // A fatal check cannot be used in a lambda that returns a value.
    EXPECT_NO_THROW(field.ReadImages({ inputs.pet, inputs.ct }));
    field.SupervoxelSegmentation();
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(saved);
    std::vector<int> labels;
    for (itk::ImageRegionConstIteratorWithIndex<LabelImage> it(field.GetSupervoxelLabels(),
                                                               field.GetSupervoxelLabels()->GetLargestPossibleRegion());
         !it.IsAtEnd(); ++it)
    {
      labels.push_back(it.Get());
    }
    return labels;
  };
  const auto one = labelsWith(1);
  // Without more than one label in the first run, two useless results would compare equal and the
  // test would pass.
  ASSERT_GT(std::count_if(one.begin(), one.end(), [](int label) { return label > 1; }), 0);
  EXPECT_TRUE(one == labelsWith(7));
}

TEST(SBRTSupervoxelConnectivity, PiecesOfAtMost125VoxelsAreMergedIntoTheLastLabelFound)
{
  // Separate blocks of the drawn region that no seed reaches (no grid point
  // lies in them), so each block is one piece of its own; in scan order.
  struct Block
  {
    int low[3];
    int high[3];
  };
  const Block first = { { 5, 5, 5 }, { 12, 11, 8 } };     // 126 voxels
  const Block second = { { 25, 26, 5 }, { 31, 31, 9 } };  // 120 voxels and a row of 5 or 6 beside them
  const Block third = { { 15, 15, 16 }, { 20, 20, 21 } }; // 125 voxels
  struct Case
  {
    // The extra voxels form a row at y = 25, z = 5 along the block's face at y = 26, so they
    // belong to the same piece.
    int extraVoxelsOfSecond; // 6 makes the second block 126 voxels
    std::int64_t supervoxels;
    int labels[3];
  };
  // The limit is tested from both sides: a piece of 126 voxels keeps a label of its own, one of
  // 125 is merged. The first block is above the limit in both cases, so there is a label to merge
  // into.
  const Case cases[] = {
    { 6, 2, { 1, 2, 1 } }, // 126, 126, 125: the last is merged into label 1
    { 5, 1, { 1, 1, 1 } }, // 126, 125, 125: both small ones take label 1
  };
  for (const Case& c : cases)
  {
    ImageType::Pointer region = Filled(0.0F);
    for (const Block& block : { first, second, third })
      for (int z = block.low[2]; z < block.high[2]; ++z)
        for (int y = block.low[1]; y < block.high[1]; ++y)
          for (int x = block.low[0]; x < block.high[0]; ++x)
            region->SetPixel({ { x, y, z } }, 1.0F);
    for (int x = 25; x < 25 + c.extraVoxelsOfSecond; ++x)
      region->SetPixel({ { x, 25, 5 } }, 1.0F);
    // PET and CT are constant over the grid, so the drawn region alone decides which voxels belong
    // together.
    const Inputs inputs = WriteInputs(Filled(1.0F), Filled(0.0F));
    ASSERT_TRUE(WriteImageFile(region, inputs.folder + "/region.nii.gz"));
    SBRTLungField field(true);
    // The mask is read before the images, whose reading takes it into account.
    field.ReadMask(inputs.folder + "/region.nii.gz");
    ASSERT_NO_THROW(field.ReadImages({ inputs.pet, inputs.ct }));
    field.SupervoxelSegmentation();
    // If a seed fell into a block, clustering would label voxels there and the pieces would no
    // longer be the whole blocks whose sizes are counted above.
    ASSERT_TRUE(field.GetSeeds()[54].empty());
    EXPECT_EQ(field.GetNumberOfSupervoxels(), c.supervoxels) << c.extraVoxelsOfSecond;
    const auto labels = field.GetSupervoxelLabels();
    EXPECT_EQ(labels->GetPixel({ { 8, 8, 6 } }), c.labels[0]);
    EXPECT_EQ(labels->GetPixel({ { 27, 28, 6 } }), c.labels[1]);
    // The voxel of the extra row must share the label of its block, which shows that the two were
    // joined into one piece.
    EXPECT_EQ(labels->GetPixel({ { 25, 25, 5 } }), c.labels[1]);
    EXPECT_EQ(labels->GetPixel({ { 17, 17, 18 } }), c.labels[2]);
    EXPECT_EQ(labels->GetPixel({ { 1, 1, 1 } }), -1);
  }
}

TEST(SBRTLungFieldPipeline, FewerSupervoxelsThanGroupsIsRefused)
{
  // A body that gives a handful of supervoxels only.
  const Inputs inputs = WriteBoxes({ { { 4, 4, 4 }, { 20, 20, 14 } } });
  SBRTLungField field(false);
  ASSERT_NO_THROW(field.ReadImages({ inputs.pet, inputs.ct }));
  field.SupervoxelSegmentation();
  // The refusal below depends on this, so the test stops here if the body yields 5 or more.
  ASSERT_LT(field.GetNumberOfSupervoxels(), 5);
  // The features are computed first, as in a normal run, so that the small number of supervoxels
  // is the one reason left for a refusal.
  field.GetSupervoxelFeatures(inputs.ct);
  try
  {
    field.ClusterSupervoxels(5, inputs.ct);
    ADD_FAILURE() << "clustering ran on " << field.GetNumberOfSupervoxels() << " supervoxels";
  }
  catch (const SBRTLungFieldError& error)
  {
    EXPECT_NE(std::string(error.what()).find("fewer than the 5 groups"), std::string::npos) << error.what();
  }
}
