// The image side of the fetal ventriculomegaly application: the masked
// region, the line measurements, the segmentation of the fluid spaces and the
// ventricle features, on synthetic volumes.
#include "FetalBrain.h"
#include "FetalTestImages.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "ScratchHome.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

using namespace FetalTestImages;

namespace
{
// Image values that encode the voxel position, never 0.
ImageType::Pointer PositionImage(int sizeX, int sizeY, int sizeZ)
{
  const ImageType::Pointer image = MakeImage(sizeX, sizeY, sizeZ);
  for (itk::ImageRegionIteratorWithIndex<ImageType> it(image, image->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
  {
    const auto index = it.GetIndex();
    // Voxel (2, 3, 5) gets 1 + 2 + 300 + 50000 = 50303. The values stay distinct while x and y are
    // below 100, so a voxel taken from the wrong position shows up in a comparison.
    it.Set(static_cast<float>(1 + index[0] + 100 * index[1] + 10000 * index[2]));
  }
  return image;
}

// Number of voxels whose value in the masked image differs from 0.
int NonZero(const ImageType* image)
{
  int count = 0;
  for (itk::ImageRegionConstIterator<ImageType> it(image, image->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
  {
    count += it.Get() != 0.0f ? 1 : 0;
  }
  return count;
}

// A fetal MR volume: tissue of value 10 everywhere, a large bright blob
// (6 x 6 x 4 voxels, the ventricles) and, when asked, a small bright blob
// (3 x 3 x 2, subarachnoid space); the region drawn in slice 6 covers both.
struct FetalScan
{
  ImageType::Pointer image;
  ImageType::Pointer drawing;
};

FetalScan MakeScan(bool withSmallBlob)
{
  FetalScan scan{ MakeImage(64, 64, 12, 10.0f), MakeImage(64, 64, 12) };
  FillBox(scan.image, 20, 25, 20, 25, 4, 7, 200.0f);
  if (withSmallBlob)
  {
    FillBox(scan.image, 32, 34, 32, 34, 5, 6, 200.0f);
  }
  // The region is drawn in one slice only, so MaskImage carries it to slices 3..8. That range
  // holds both blobs in full, at z 4..7 and 5..6.
  FillBox(scan.drawing, 16, 35, 16, 35, 6, 6, 1.0f);
  return scan;
}
} // namespace

TEST(FetalMaskImage, OneSliceDrawingReachesSixSlicesAndOthersStayAsDrawn)
{
  const FetalBrain fetal;
  const ImageType::Pointer image = PositionImage(8, 8, 10);
  struct Case
  {
    const char* name;
    std::vector<std::array<int, 3>> drawn;
    std::vector<int> expectedSlices; // slices holding the drawn (x, y)
  };
  // A drawing in a single slice z is expected to reach z - 3 to z + 2, cut to the image: 5 gives
  // 2..7, 1 gives 0..3 instead of -2..3, and 9 gives 6..9 instead of 6..11.
  const Case cases[] = {
    { "one slice in the middle", { { 2, 3, 5 }, { 4, 3, 5 } }, { 2, 3, 4, 5, 6, 7 } },
    { "one slice near the bottom is cut at slice 0", { { 2, 3, 1 }, { 4, 3, 1 } }, { 0, 1, 2, 3 } },
    { "one slice near the top is cut at the last slice", { { 2, 3, 9 }, { 4, 3, 9 } }, { 6, 7, 8, 9 } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const ImageType::Pointer mask = MakeImage(8, 8, 10);
    for (const auto& voxel : c.drawn)
    {
      mask->SetPixel({ { voxel[0], voxel[1], voxel[2] } }, 7.0f);
    }
    const ImageType::Pointer masked = fetal.MaskImage(image, mask);
    // The position image holds no 0, so this counts the voxels kept: 2 drawn x 6 slices = 12 in
    // the first case, 2 x 4 = 8 in the others. Together with the value checks below it rules out
    // stray voxels.
    EXPECT_EQ(NonZero(masked), static_cast<int>(c.drawn.size() * c.expectedSlices.size()));
    for (const int z : c.expectedSlices)
    {
      for (const auto& voxel : c.drawn)
      {
        const ImageType::IndexType index = { { voxel[0], voxel[1], z } };
        EXPECT_EQ(masked->GetPixel(index), image->GetPixel(index)) << "slice " << z;
      }
    }
  }

  // Drawn in two slices: only the drawn voxels, NaN counting as drawn.
  const ImageType::Pointer mask = MakeImage(8, 8, 10);
  // The two slices lie five apart and each holds one voxel. If the drawing were extended as in the
  // single-slice cases, far more than 2 voxels would remain.
  mask->SetPixel({ { 1, 1, 2 } }, 1.0f);
  mask->SetPixel({ { 6, 5, 7 } }, std::numeric_limits<float>::quiet_NaN());
  const ImageType::Pointer masked = fetal.MaskImage(image, mask);
  EXPECT_EQ(NonZero(masked), 2);
  EXPECT_EQ(masked->GetPixel({ { 6, 5, 7 } }), image->GetPixel({ { 6, 5, 7 } }));

  // A mask with 9 slices does not fit the image with 10 and must be refused.
  EXPECT_THROW(fetal.MaskImage(image, MakeImage(8, 8, 9)), FetalBrainError);
}

TEST(FetalLinearMeasures, LengthsRatioAndSlice)
{
  const FetalBrain fetal;
  struct Case
  {
    const char* name;
    // The lambdas below capture nothing, which is what lets them convert to this plain function
    // pointer.
    void (*draw)(ImageType*);
    float fohr; // NaN: not a number expected
    float meanAD;
    int slice;
  };
  const Case cases[] = {
    { "lines of 10, 40 and 14 voxels",
      [](ImageType* m)
      {
        DrawLine(m, 2, 5, 5, 15, 5, 4);
        DrawLine(m, 3, 5, 10, 45, 10, 4);
        DrawLine(m, 4, 5, 15, 19, 15, 4);
      },
      0.3f, 0.0f, 4 },
    { "diagonal atrium line of length 5 in slice 7",
      [](ImageType* m)
      {
        DrawLine(m, 2, 5, 5, 15, 5, 7);
        DrawLine(m, 3, 5, 20, 25, 20, 7);
        DrawLine(m, 5, 10, 10, 13, 14, 7);
      },
      0.25f, 5.0f, 7 },
    { "region without lines", [](ImageType* m) { FillBox(m, 3, 9, 3, 9, 2, 2, 1); },
      std::numeric_limits<float>::quiet_NaN(), 0.0f, 0 },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const ImageType::Pointer mask = MakeImage(50, 30, 10);
    c.draw(mask);
    // A new table for each case, so that the size check at the end counts only what this call
    // added.
    FetalBrain::FeatureTable features;
    EXPECT_EQ(fetal.LinearMeasures(mask, features), c.slice);
    // NaN compares unequal to itself, so the equality check in the other branch could not pass for
    // it.
    if (std::isnan(c.fohr))
    {
      EXPECT_TRUE(std::isnan(features.at("FOHR")));
    }
    else
    {
      EXPECT_FLOAT_EQ(features.at("FOHR"), c.fohr);
    }
    EXPECT_FLOAT_EQ(features.at("Mean_AD"), c.meanAD);
    EXPECT_EQ(features.size(), 2u);
  }
}

TEST(FetalSegmentVentricles, LargestBrightRegionIsVentriclesOthersSubarachnoid)
{
  const FetalBrain fetal;
  const std::string folder = tevra_testing::MakeScratchDir("segment");
  const FetalScan scan = MakeScan(true);
  // The segmentation is both returned and written to the folder as ventri.nii. Both copies are
  // compared below, since VentricleFeatures gets only the folder and not the image.
  const ImageType::Pointer ventricles = fetal.SegmentVentricles(fetal.MaskImage(scan.image, scan.drawing), folder);

  const ImageType::Pointer written = ReadImage<ImageType>(folder + "/ventri.nii");
  ASSERT_TRUE(written);
  // Indexed by label: 0 for background, 1 for ventricles, 2 for subarachnoid space.
  int counts[3] = {};
  for (itk::ImageRegionConstIteratorWithIndex<ImageType> it(ventricles, ventricles->GetLargestPossibleRegion());
       !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    const bool inLarge = i[0] >= 20 && i[0] <= 25 && i[1] >= 20 && i[1] <= 25 && i[2] >= 4 && i[2] <= 7;
    const bool inSmall = i[0] >= 32 && i[0] <= 34 && i[1] >= 32 && i[1] <= 34 && i[2] >= 5 && i[2] <= 6;
    const float expected = inLarge ? 1.0f : (inSmall ? 2.0f : 0.0f);
    // The fatal form ends the test at the first wrong voxel instead of reporting thousands of
    // them.
    ASSERT_EQ(it.Get(), expected) << i;
    ASSERT_EQ(written->GetPixel(i), expected) << i;
    ++counts[static_cast<int>(expected)];
  }
  // The large blob is 6 x 6 x 4 = 144 voxels, the small one 3 x 3 x 2 = 18.
  EXPECT_EQ(counts[1], 144);
  EXPECT_EQ(counts[2], 18);

  // Features of the segmentation, with the lines measured in slice 6.
  FetalBrain::FeatureTable features;
  // Slice 6 cuts both blobs, so the areas are 6 x 6 = 36 and 3 x 3 = 9. The ratios follow as 144 /
  // 18 = 8 in the volume and 36 / 9 = 4 in the slice.
  fetal.VentricleFeatures(features, 6, folder);
  EXPECT_EQ(features.size(), 16u);
  EXPECT_FLOAT_EQ(features.at("VentVolume"), 144.0f);
  EXPECT_FLOAT_EQ(features.at("SasVolume"), 18.0f);
  EXPECT_FLOAT_EQ(features.at("RatioVenttoSaS"), 8.0f);
  EXPECT_FLOAT_EQ(features.at("VentArea"), 36.0f);
  EXPECT_FLOAT_EQ(features.at("SasArea"), 9.0f);
  EXPECT_FLOAT_EQ(features.at("RatioVenttoSaS2D"), 4.0f);
  // Component 1 is the 6 x 6 x 4 box (it starts first in raster order): its
  // principal moments are the variances of its extents, smallest first.
  EXPECT_NEAR(features.at("MajorAxis"), (4.0 * 4.0 - 1.0) / 12.0, 1e-4);
  // The variance of n consecutive integers is (n * n - 1) / 12: 1.25 for the extent of 4 and about
  // 2.917 for 6. MajorAxis therefore holds the smaller moment and MinorAxis the larger one.
  EXPECT_NEAR(features.at("MinorAxis"), (6.0 * 6.0 - 1.0) / 12.0, 1e-4);
  // Nothing touches the image border.
  EXPECT_FLOAT_EQ(features.at("VentPerimeter"), 0.0f);
  EXPECT_FLOAT_EQ(features.at("VentPerimeterRatio2D"), 0.0f);
}

TEST(FetalSegmentVentricles, SingleBrightRegionHasNoSubarachnoidSpace)
{
  const FetalBrain fetal;
  const std::string folder = tevra_testing::MakeScratchDir("single");
  const FetalScan scan = MakeScan(false);
  // The returned image is not needed here; the features come from the file that this call leaves
  // in the folder.
  fetal.SegmentVentricles(fetal.MaskImage(scan.image, scan.drawing), folder);
  FetalBrain::FeatureTable features;
  fetal.VentricleFeatures(features, 5, folder);
  EXPECT_FLOAT_EQ(features.at("VentVolume"), 144.0f);
  EXPECT_FLOAT_EQ(features.at("SasVolume"), 0.0f);
  EXPECT_FLOAT_EQ(features.at("SasArea"), 0.0f);
  // With no subarachnoid voxels the ratios divide by 0 (144 / 0 and 36 / 0), and the table keeps
  // the infinity.
  EXPECT_TRUE(std::isinf(features.at("RatioVenttoSaS")));
  EXPECT_TRUE(std::isinf(features.at("RatioVenttoSaS2D")));
  // The row the model sees holds 0 in their place.
  const cv::Mat row = FetalBrain::FeatureRow(features);
  for (int c = 0; c < row.cols; ++c)
  {
    EXPECT_TRUE(std::isfinite(row.at<float>(0, c)));
  }
}

TEST(FetalVentricleFeatures, CorrectedImageWinsAndBadImagesAreRefused)
{
  const FetalBrain fetal;
  const std::string folder = tevra_testing::MakeScratchDir("features");
  const ImageType::Pointer ventricles = MakeImage(20, 20, 8);
  // The ventricle box is 4 x 4 x 3 = 48 voxels; the second box puts 2 x 2 = 4 voxels of label 2
  // into slice 3.
  FillBox(ventricles, 2, 5, 2, 5, 2, 4, 1.0f);
  FillBox(ventricles, 10, 11, 10, 11, 3, 3, 2.0f);
  ASSERT_TRUE(WriteImageFile(ventricles, folder + "/ventri.nii"));
  FetalBrain::FeatureTable features;
  fetal.VentricleFeatures(features, 3, folder);
  EXPECT_FLOAT_EQ(features.at("VentVolume"), 48.0f);

  // The user's correction: the ventricles grow by one slice.
  FillBox(ventricles, 2, 5, 2, 5, 5, 5, 1.0f);
  ASSERT_TRUE(WriteImageFile(ventricles, folder + "/corrected_ventri.nii"));
  // ventri.nii still holds the 48-voxel version, so a volume of 4 x 4 x 4 = 64 can only come from
  // the corrected file. The table is reused, and the new values must replace the old ones.
  fetal.VentricleFeatures(features, 3, folder);
  EXPECT_FLOAT_EQ(features.at("VentVolume"), 64.0f);
  EXPECT_FLOAT_EQ(features.at("SasArea"), 4.0f);

  struct Refusal
  {
    const char* name;
    int slice;
    void (*change)(ImageType*);
  };
  // The image has slices 0..7, so -1 and 8 are the first positions outside it. Slice 0 is inside
  // but empty, because the box starts at slice 2. The last two cases use a good slice and spoil
  // the image instead.
  const Refusal refusals[] = {
    { "slice below the image", -1, [](ImageType*) {} },
    { "slice above the image", 8, [](ImageType*) {} },
    { "slice without fluid", 0, [](ImageType*) {} },
    { "empty ventricle image", 3, [](ImageType* v) { v->FillBuffer(0.0f); } },
    { "label other than 0, 1, 2", 3,
      [](ImageType* v) {
        v->SetPixel({ { 15, 15, 3 } }, 3.0f);
      } },
  };
  for (const Refusal& r : refusals)
  {
    SCOPED_TRACE(r.name);
    const ImageType::Pointer changed = MakeImage(20, 20, 8);
    FillBox(changed, 2, 5, 2, 5, 2, 4, 1.0f);
    r.change(changed);
    // Overwrites the correction for each case while the valid ventri.nii stays in place. The
    // refusals of bad images thus also show that a bad correction does not fall back to the
    // uncorrected file.
    ASSERT_TRUE(WriteImageFile(changed, folder + "/corrected_ventri.nii"));
    EXPECT_THROW(fetal.VentricleFeatures(features, r.slice, folder), FetalBrainError);
  }

  // A separate folder, since the first one still holds usable images. It is tried without an image
  // and then with a file that cannot be read as one.
  const std::string empty = tevra_testing::MakeScratchDir("no-ventricles");
  EXPECT_THROW(fetal.VentricleFeatures(features, 3, empty), FetalBrainError);
  tevra_testing::WriteTextFile(empty + "/ventri.nii", "not an image");
  EXPECT_THROW(fetal.VentricleFeatures(features, 3, empty), FetalBrainError);
}
