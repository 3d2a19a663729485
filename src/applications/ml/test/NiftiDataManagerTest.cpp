/*
 * Checks how image files are read and how voxels of several image modalities become rows of
 * numbers for training and testing. The images are built so that each value encodes its voxel, its
 * modality and its time point, so a wrong voxel, a swapped image or a wrong column order shows up
 * as a wrong number. Training takes its voxels from two masks or two coordinate lists; testing
 * finds edema voxels in a label image or a mask. Perfusion comes either as one 4D series or as a
 * list of volumes, and four switches choose which groups are filled.
 */
#include "NiftiDataManager.h"

#include "ImageFixtures.h"
#include "ImageWriting.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <itkImageRegionIteratorWithIndex.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
using imageio_testing::Float3;
using imageio_testing::Float4;
using imageio_testing::MakeIndexImage;
using Rows = NiftiDataManager::Rows;
using Index = itk::Index<3>;

// Volumes are 4 x 3 x 2; a voxel of code c = x + 10 y + 100 z.
const std::vector<itk::SizeValueType> kSize = { 4, 3, 2 };

// The index image supplies size and geometry; its coded values are then overwritten.
Float3::Pointer Constant(float value, const std::vector<double>& spacing = {})
{
  auto image = MakeIndexImage<Float3>(kSize, 0, spacing);
  image->FillBuffer(value);
  return image;
}

// A mask on the common grid, 0 except at the listed voxels. The value is adjustable because some
// tests need marks other than 1.
Float3::Pointer MaskOf(const std::vector<Index>& voxels, float value = 1)
{
  auto mask = Constant(0);
  for (const auto& index : voxels)
  {
    mask->SetPixel(index, value);
  }
  return mask;
}

// Code image plus an offset that tells the modalities apart (T1 1000, T1-Gd
// 2000, ...) and a fraction that the rounding must remove.
Float3::Pointer Modality(double offset)
{
  // The fraction 0.25 is below one half, so rounding restores code + offset: voxel (1, 2, 0) with
  // offset 1000 holds 1021.25 and becomes 1021.
  return MakeIndexImage<Float3>(kSize, offset + 0.25);
}

// Unique for each voxel as long as x and y stay below 10; (3, 2, 1) gives 123.
double Code(const Index& index)
{
  return static_cast<double>(index[0] + 10 * index[1] + 100 * index[2]);
}

// A full set of inputs on one grid. The offsets lie 1000 apart, well above the largest code of
// 123, so no two modalities share a value.
struct Subject
{
  Float3::Pointer t1 = Modality(1000), t1ce = Modality(2000), t2 = Modality(3000), flair = Modality(4000);
  Float3::Pointer fractional = Modality(5000), radial = Modality(6000), trace = Modality(7000), axial = Modality(8000);
  // Time point t holds code + 1000 t + 0.75, rounded up by the loaders.
  Float4::Pointer perfusion = MakeIndexImage<Float4>({ 4, 3, 2, 3 }, 0.75);
};

// Spells out the column order of a row: T1, T1-Gd, T2, FLAIR, then fractional, radial, trace,
// axial. The loader takes its arguments in another order, so the two must not be confused. With
// both groups off the row is empty.
std::vector<double> ExpectedIntensities(const Index& index, bool conventional, bool diffusion)
{
  std::vector<double> row;
  if (conventional)
  {
    for (double offset : { 1000, 2000, 3000, 4000 })
    {
      row.push_back(Code(index) + offset);
    }
  }
  if (diffusion)
  {
    for (double offset : { 5000, 6000, 7000, 8000 })
    {
      row.push_back(Code(index) + offset);
    }
  }
  return row;
}

// The fraction 0.75 rounds up, hence the + 1; voxel (0, 0, 0) gives 1, 1001, 2001.
std::vector<double> ExpectedPerfusion(const Index& index)
{
  return { Code(index) + 1, Code(index) + 1001, Code(index) + 2001 };
}

TEST(NiftiDataManagerReading, ReadsShortNiftiAsFloatWithItsGeometry)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  using Short3 = itk::Image<short, 3>;
  // The pixel type differs from the float result, the offset makes some values negative, and the
  // spacing and origin differ per axis, so a reader that drops or swaps geometry fails.
  auto stored = MakeIndexImage<Short3>({ 5, 4, 3 }, -7, { 0.5, 2.0, 3.0 }, { -10, 20, 30 },
                                       &static_cast<const Short3::DirectionType&>(imageio_testing::DirectionOf("ASL")));
  ASSERT_TRUE(WriteImageFile(stored, folder + "/short.nii.gz"));

  NiftiDataManager manager;
  const auto image = manager.ReadNiftiImage(folder + "/short.nii.gz");
  ASSERT_TRUE(image.IsNotNull());
  EXPECT_EQ(image->GetLargestPossibleRegion(), stored->GetLargestPossibleRegion());
  for (unsigned int d = 0; d < 3; ++d)
  {
    // NIfTI keeps its geometry in single precision, so these comparisons need a tolerance.
    EXPECT_NEAR(image->GetSpacing()[d], stored->GetSpacing()[d], 1e-6);
    EXPECT_NEAR(image->GetOrigin()[d], stored->GetOrigin()[d], 1e-4);
  }
  EXPECT_TRUE(image->GetDirection().GetVnlMatrix().is_equal(stored->GetDirection().GetVnlMatrix(), 1e-6));
  EXPECT_EQ(image->GetPixel({ { 4, 3, 2 } }), 4 + 30 + 200 - 7);
  EXPECT_EQ(image->GetPixel({ { 1, 2, 0 } }), 1 + 20 - 7);
}

TEST(NiftiDataManagerReading, MissingFilesGiveNullAndOtherFormatsAreRead)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  NiftiDataManager manager;
  // A missing file is reported by a null pointer, not by an exception, so callers have to test the
  // result.
  EXPECT_TRUE(manager.ReadNiftiImage(folder + "/absent.nii.gz").IsNull());
  EXPECT_TRUE(manager.Read4DNiftiImage(folder + "/absent.nii.gz").IsNull());

  ASSERT_TRUE(WriteImageFile(MakeIndexImage<Float3>({ 3, 3, 3 }, 0.5), folder + "/volume.nrrd"));
  const auto nrrd = manager.ReadNiftiImage(folder + "/volume.nrrd");
  ASSERT_TRUE(nrrd.IsNotNull());
  // 2 + 10 + 0.5: reading keeps the fraction; the rounding belongs to the sample loaders.
  EXPECT_FLOAT_EQ(nrrd->GetPixel({ { 2, 1, 0 } }), 12.5f);
}

TEST(NiftiDataManagerReading, DimensionDecidesBetweenVolumeAndSeries)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  ASSERT_TRUE(WriteImageFile(MakeIndexImage<Float4>({ 3, 2, 2, 5 }), folder + "/perfusion.nii.gz"));
  NiftiDataManager manager;

  // A series asked for as a volume is refused with the mismatch named; no
  // image without voxels comes back.
  Float3::Pointer volume;
  // The lambda assigns volume only if the read returns, so a null pointer afterwards shows that
  // nothing came back.
  const std::string message =
    imageio_testing::ReadFailure([&] { volume = manager.ReadNiftiImage(folder + "/perfusion.nii.gz"); });
  EXPECT_TRUE(volume.IsNull());
  EXPECT_NE(message.find("Dimension mismatch"), std::string::npos) << message;

  const auto series = manager.Read4DNiftiImage(folder + "/perfusion.nii.gz");
  ASSERT_TRUE(series.IsNotNull());
  EXPECT_EQ(series->GetLargestPossibleRegion().GetSize()[3], 5u);
  EXPECT_FLOAT_EQ(series->GetPixel({ { 2, 1, 1, 4 } }), 2 + 10 + 100 + 4000);
}

TEST(NiftiDataManagerSamples, TrainingRowsFollowTheRegionsInRasterOrder)
{
  const Subject s;
  // Listed in raster order, x fastest and z slowest, so that row k can be compared with entry k.
  // Voxel (1, 2, 0) is in both regions on purpose.
  const std::vector<Index> near = { { { 3, 0, 0 } }, { { 1, 2, 0 } }, { { 0, 1, 1 } } };
  const std::vector<Index> far = { { { 1, 2, 0 } }, { { 2, 2, 1 } } };
  auto tumour = MaskOf({ { { 0, 0, 0 } } });
  NiftiDataManager manager;

  // The switches for the four groups. Among the cases are all on and all off, the latter to show
  // that rows are still counted per voxel.
  struct Case
  {
    bool conventional, diffusion, perfusion, distance;
  };
  for (const Case c : { Case{ true, true, true, true }, Case{ true, false, false, true },
                        Case{ false, true, true, false }, Case{ false, false, false, false } })
  {
    SCOPED_TRACE(::testing::Message() << c.conventional << c.diffusion << c.perfusion << c.distance);
    // Declared inside the loop because the loader appends; rows of an earlier case would shift the
    // counts.
    Rows nearPerfusion, farPerfusion, nearIntensities, farIntensities;
    std::vector<double> nearDistances, farDistances;
    // The far mask's NaN is "different from 0".
    auto farMask = MaskOf(far);
    // NaN != 0 is true, but NaN > 0 is false, so a loader that tested for positive values would
    // lose this voxel. The near mask with its value of -2 checks the same rule for negative marks.
    farMask->SetPixel(far[1], std::numeric_limits<float>::quiet_NaN());
    manager.LoadTrainingData(tumour, MaskOf(near, -2), farMask, s.t1ce, s.flair, s.t1, s.t2, s.perfusion, s.axial,
                             s.fractional, s.radial, s.trace, nearPerfusion, farPerfusion, nearIntensities,
                             farIntensities, nearDistances, farDistances, 0, c.conventional, c.diffusion, c.perfusion,
                             c.distance);

    // Raster order: (3,0,0), (1,2,0), (0,1,1).
    const std::vector<Index> nearOrder = { near[0], near[1], near[2] };
    ASSERT_EQ(nearIntensities.size(), 3u) << "one row per voxel, also an empty one";
    ASSERT_EQ(farIntensities.size(), 2u);
    for (std::size_t k = 0; k < nearOrder.size(); ++k)
    {
      EXPECT_EQ(nearIntensities[k], ExpectedIntensities(nearOrder[k], c.conventional, c.diffusion));
    }
    for (std::size_t k = 0; k < far.size(); ++k)
    {
      EXPECT_EQ(farIntensities[k], ExpectedIntensities(far[k], c.conventional, c.diffusion));
    }
    EXPECT_EQ(nearIntensities[1], farIntensities[0]) << "a voxel of both regions has identical rows";
    if (c.perfusion)
    {
      ASSERT_EQ(nearPerfusion.size(), 3u);
      ASSERT_EQ(farPerfusion.size(), 2u);
      // Voxel (0, 1, 1) has code 110, so its row is 111, 1111, 2111.
      EXPECT_EQ(nearPerfusion[2], ExpectedPerfusion(nearOrder[2]));
      EXPECT_EQ(farPerfusion[1], ExpectedPerfusion(far[1]));
    }
    else
    {
      EXPECT_TRUE(nearPerfusion.empty());
      EXPECT_TRUE(farPerfusion.empty());
    }
    if (c.distance)
    {
      ASSERT_EQ(nearDistances.size(), 3u);
      ASSERT_EQ(farDistances.size(), 2u);
      // Distances run to the single tumour voxel at the origin: (3, 0, 0) gives 3, (1, 2, 0) gives
      // the root of 1 + 4, and (2, 2, 1) the root of 4 + 4 + 1.
      EXPECT_NEAR(nearDistances[0], 3.0, 1e-5);
      EXPECT_NEAR(nearDistances[1], std::sqrt(5.0), 1e-5);
      EXPECT_NEAR(farDistances[1], std::sqrt(9.0), 1e-5);
    }
    else
    {
      EXPECT_TRUE(nearDistances.empty());
      EXPECT_TRUE(farDistances.empty());
    }
  }
}

TEST(NiftiDataManagerSamples, RoundsHalvesAwayFromZeroAndAppendsWithoutClearing)
{
  auto t1 = Constant(0);
  // Rounding halves to even would give 2 for 2.5, and floor(x + 0.5) would give -2 for -2.5; both
  // differ from the expected 3 and -3.
  t1->SetPixel({ { 0, 0, 0 } }, 2.5f);
  t1->SetPixel({ { 1, 0, 0 } }, -2.5f);
  t1->SetPixel({ { 2, 0, 0 } }, 0.49f);
  const auto other = Constant(0);
  NiftiDataManager manager;
  // The row holding 42 stands for earlier content that must survive in front of the new rows.
  Rows nearPerfusion, farPerfusion, nearIntensities = { { 42 } }, farIntensities;
  std::vector<double> nearDistances, farDistances;
  // With only the conventional group on, the tumour mask and the perfusion and diffusion images
  // may be null.
  manager.LoadTrainingData(nullptr, MaskOf({ { { 0, 0, 0 } }, { { 1, 0, 0 } }, { { 2, 0, 0 } } }), Constant(0), other,
                           other, t1, other, nullptr, nullptr, nullptr, nullptr, nullptr, nearPerfusion, farPerfusion,
                           nearIntensities, farIntensities, nearDistances, farDistances, 0, true, false, false, false);
  ASSERT_EQ(nearIntensities.size(), 4u);
  EXPECT_EQ(nearIntensities[0], std::vector<double>{ 42 });
  EXPECT_EQ(nearIntensities[1][0], 3.0);
  EXPECT_EQ(nearIntensities[2][0], -3.0);
  EXPECT_EQ(nearIntensities[3][0], 0.0);
  EXPECT_TRUE(farIntensities.empty()) << "an empty far mask adds nothing";
}

TEST(NiftiDataManagerSamples, VolumeListTrainingUsesTruncatedCoordinates)
{
  const Subject s;
  auto tumour = MaskOf({ { { 0, 0, 0 } } });
  // The diffusion list is FA, RAD, TR, AX; a fifth entry is ignored.
  const std::vector<Float3::Pointer> diffusion = { s.fractional, s.radial, s.trace, s.axial, nullptr };
  // In this form each volume is one time point, in list order.
  const std::vector<Float3::Pointer> perfusion = { Modality(100), Modality(200) };
  NiftiDataManager manager;
  Rows nearPerfusion, farPerfusion, nearIntensities, farIntensities;
  std::vector<double> nearDistances, farDistances;
  // Truncation maps (2.9, 1.2, 0.7) to (2, 1, 0), where rounding would give (3, 1, 1). Values
  // after the third, such as 99, are ignored.
  manager.LoadTrainingData(tumour, { { 2.9, 1.2, 0.7 } }, { { 0, 2, 1, 99 }, { 3, 0, 0 } }, s.t1ce, s.flair, s.t1, s.t2,
                           perfusion, diffusion, nearPerfusion, farPerfusion, nearIntensities, farIntensities,
                           nearDistances, farDistances, 1, true, true, true, true);
  const Index near = { { 2, 1, 0 } };
  ASSERT_EQ(nearIntensities.size(), 1u);
  EXPECT_EQ(nearIntensities[0], ExpectedIntensities(near, true, true));
  ASSERT_EQ(farPerfusion.size(), 2u);
  // The code is 120, and the fraction 0.25 is rounded away, which leaves 220 and 320.
  EXPECT_EQ(farPerfusion[0], (std::vector<double>{ Code({ { 0, 2, 1 } }) + 100, Code({ { 0, 2, 1 } }) + 200 }));
  ASSERT_EQ(farDistances.size(), 2u);
  EXPECT_NEAR(farDistances[1], 3.0, 1e-5);
  EXPECT_NEAR(nearDistances[0], std::sqrt(5.0), 1e-5);

  // The x size is 4, so index 4 is the first one outside.
  EXPECT_THROW(manager.LoadTrainingData(tumour, { { 4, 0, 0 } }, {}, s.t1ce, s.flair, s.t1, s.t2, perfusion, diffusion,
                                        nearPerfusion, farPerfusion, nearIntensities, farIntensities, nearDistances,
                                        farDistances, 0, true, false, false, false),
               std::invalid_argument)
    << "a coordinate outside the images";
  EXPECT_THROW(manager.LoadTrainingData(tumour, { { 1, 1 } }, {}, s.t1ce, s.flair, s.t1, s.t2, perfusion, diffusion,
                                        nearPerfusion, farPerfusion, nearIntensities, farIntensities, nearDistances,
                                        farDistances, 0, true, false, false, false),
               std::invalid_argument)
    << "a coordinate of two values";
  // The empty coordinate lists show that the length of the diffusion list is checked even when
  // there is no voxel to sample.
  EXPECT_THROW(manager.LoadTrainingData(tumour, {}, {}, s.t1ce, s.flair, s.t1, s.t2, perfusion, { s.fractional },
                                        nearPerfusion, farPerfusion, nearIntensities, farIntensities, nearDistances,
                                        farDistances, 0, false, true, false, false),
               std::invalid_argument)
    << "a diffusion list of one volume";
}

TEST(NiftiDataManagerSamples, SeriesTestSamplesTheEdemaWithVoxelStepDistances)
{
  const Subject s;
  // Spacing 2 mm: the series form counts voxel steps, the distance map mm.
  auto labels = Constant(0, { 2, 2, 2 });
  // Labels 1 and 4 count as tumour and label 2 is the edema to sample. Label 3 is neither: if it
  // counted as tumour, voxel (2, 2, 1) would be at distance root 2 from (1, 1, 1) instead of 2.
  labels->SetPixel({ { 0, 0, 0 } }, 1);
  labels->SetPixel({ { 0, 2, 1 } }, 4);
  labels->SetPixel({ { 3, 0, 0 } }, 2);
  labels->SetPixel({ { 2, 2, 1 } }, 2);
  labels->SetPixel({ { 1, 1, 1 } }, 3);
  NiftiDataManager manager;

  Rows perfusionRows, intensityRows;
  // The entry -1 is there before the call and must stay first, so two voxels make three distances.
  std::vector<double> distances = { -1 };
  // The edema mask is null here, so the voxels come from the label image.
  const auto voxels =
    manager.LoadTestData(s.t1ce, s.flair, s.t1, s.t2, s.perfusion, s.axial, s.fractional, s.radial, s.trace, labels,
                         nullptr, perfusionRows, intensityRows, distances, 0, true, false, true, true);
  ASSERT_EQ(voxels, (std::vector<Index>{ { { 3, 0, 0 } }, { { 2, 2, 1 } } }));
  ASSERT_EQ(intensityRows.size(), 2u);
  EXPECT_EQ(intensityRows[1], ExpectedIntensities(voxels[1], true, false));
  ASSERT_EQ(perfusionRows.size(), 2u);
  EXPECT_EQ(perfusionRows[0], ExpectedPerfusion(voxels[0]));
  ASSERT_EQ(distances.size(), 3u);
  EXPECT_EQ(distances[1], 3.0) << "three voxels along x";
  EXPECT_EQ(distances[2], 2.0) << "two voxels along x to the label 4 voxel";
  auto tumourMask = Constant(0, { 2, 2, 2 });
  tumourMask->SetPixel({ { 0, 0, 0 } }, 1);
  // The same three steps at 2 mm each.
  EXPECT_NEAR(manager.GetDistanceMap(tumourMask)->GetPixel({ { 3, 0, 0 } }), 6.0, 1e-5) << "millimetres";

  // Without tumour every edema voxel is at distance 0; without the distance
  // group the list stays as it was; without intensity groups no row is added.
  labels->SetPixel({ { 0, 0, 0 } }, 0);
  labels->SetPixel({ { 0, 2, 1 } }, 0);
  Rows noPerfusion, noIntensities;
  std::vector<double> zeroDistances;
  // All groups but the distance are off, so the label image is the only one needed.
  manager.LoadTestData(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, labels, nullptr,
                       noPerfusion, noIntensities, zeroDistances, 0, false, false, false, true);
  EXPECT_EQ(zeroDistances, (std::vector<double>{ 0, 0 }));
  EXPECT_TRUE(noIntensities.empty());
  EXPECT_TRUE(noPerfusion.empty());
  std::vector<double> untouched = { 7 };
  // The voxel list is returned whichever groups are chosen.
  EXPECT_EQ(manager
              .LoadTestData(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, labels,
                            nullptr, noPerfusion, noIntensities, untouched, 0, false, false, false, false)
              .size(),
            2u);
  EXPECT_EQ(untouched, std::vector<double>{ 7 });
}

TEST(NiftiDataManagerSamples, VoxelStepDistancesEqualTheNearestTumourVoxel)
{
  // A scattered tumour on a larger grid against a search over every pair.
  auto labels = MakeIndexImage<Float3>({ 9, 7, 5 });
  std::vector<Index> tumour;
  itk::ImageRegionIteratorWithIndex<Float3> it(labels, labels->GetLargestPossibleRegion());
  for (unsigned int n = 0; !it.IsAtEnd(); ++it, ++n)
  {
    // A fixed scatter without a random generator: the unsigned product wraps, and the shift keeps
    // its top four bits, a number from 0 to 15. Values 0 and 1 become label 1, 2 becomes label 4,
    // 3 to 11 become label 2 and the rest 0.
    const unsigned int hash = (n * 2654435761u) >> 28;
    const float label = hash < 2 ? 1.0f : (hash < 3 ? 4.0f : (hash < 12 ? 2.0f : 0.0f));
    it.Set(label);
    if (label == 1 || label == 4)
    {
      tumour.push_back(it.GetIndex());
    }
  }
  ASSERT_FALSE(tumour.empty());
  NiftiDataManager manager;
  Rows perfusionRows, intensityRows;
  std::vector<double> distances;
  const auto voxels =
    manager.LoadTestData(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, labels,
                         nullptr, perfusionRows, intensityRows, distances, 0, false, false, false, true);
  ASSERT_FALSE(voxels.empty());
  ASSERT_EQ(distances.size(), voxels.size());
  for (std::size_t k = 0; k < voxels.size(); ++k)
  {
    // The reference answer: the smallest straight-line distance in voxel steps over all tumour
    // voxels, independent of how the loader searches.
    double best = std::numeric_limits<double>::max();
    for (const auto& t : tumour)
    {
      double sum = 0;
      for (unsigned int d = 0; d < 3; ++d)
      {
        sum += std::pow(static_cast<double>(voxels[k][d] - t[d]), 2);
      }
      best = std::min(best, std::sqrt(sum));
    }
    // The tight tolerance leaves no room for an approximate distance.
    EXPECT_NEAR(distances[k], best, 1e-9) << voxels[k];
  }
}

TEST(NiftiDataManagerSamples, VolumeListTestKeepsPerfusionFractions)
{
  const Subject s;
  const auto edema = MaskOf({ { { 1, 1, 0 } }, { { 3, 2, 1 } } });
  edema->SetPixel({ { 0, 0, 1 } }, 2); // only exactly 1 is edema
  NiftiDataManager manager;
  Rows perfusionRows, intensityRows;
  std::vector<double> distances;
  // Tumour and edema come as two separate masks here, and the distance is measured from the tumour
  // mask.
  const auto voxels = manager.LoadTestData(s.t1ce, s.flair, s.t1, s.t2, { Modality(100), Modality(200) },
                                           { s.fractional, s.radial, s.trace, s.axial }, MaskOf({ { { 3, 0, 1 } } }),
                                           edema, perfusionRows, intensityRows, distances, 1, false, true, true, true);
  ASSERT_EQ(voxels, (std::vector<Index>{ { { 1, 1, 0 } }, { { 3, 2, 1 } } }));
  ASSERT_EQ(perfusionRows.size(), 2u);
  // The code of (3, 2, 1) is 123, so the row is 223.25 and 323.25. This form does not round
  // perfusion, while the intensities checked next are still rounded.
  EXPECT_EQ(perfusionRows[1], (std::vector<double>{ Code(voxels[1]) + 100.25, Code(voxels[1]) + 200.25 }));
  EXPECT_EQ(intensityRows[0], ExpectedIntensities(voxels[0], false, true));
  ASSERT_EQ(distances.size(), 2u);
  // From (3, 2, 1) to the tumour voxel (3, 0, 1) it is two steps along y.
  EXPECT_NEAR(distances[1], 2.0, 1e-5);
}

TEST(NiftiDataManagerSamples, RefusesMissingImagesAndOtherGrids)
{
  const Subject s;
  const auto labels = MaskOf({ { { 1, 1, 1 } } }, 2);
  // One slice more than the common grid; x and y agree, so all three sizes have to be compared.
  const auto otherGrid = MakeIndexImage<Float3>({ 4, 3, 3 });
  NiftiDataManager manager;
  Rows perfusionRows, intensityRows;
  std::vector<double> distances;
  // Varies only the T1 image, the series and two switches; everything else is valid, so a refusal
  // can come only from these.
  auto run = [&](Float3::Pointer t1, Float4::Pointer perfusion, bool conventional, bool usePerfusion)
  {
    manager.LoadTestData(s.t1ce, s.flair, t1, s.t2, perfusion, s.axial, s.fractional, s.radial, s.trace, labels,
                         nullptr, perfusionRows, intensityRows, distances, 0, conventional, false, usePerfusion, false);
  };
  EXPECT_THROW(run(nullptr, nullptr, true, false), std::invalid_argument);
  EXPECT_THROW(run(otherGrid, nullptr, true, false), std::invalid_argument);
  EXPECT_THROW(run(s.t1, nullptr, true, true), std::invalid_argument);
  // Here the conventional group is off, so the refusal must come from the series, which has y size
  // 2 instead of 3.
  EXPECT_THROW(run(s.t1, MakeIndexImage<Float4>({ 4, 2, 2, 3 }), false, true), std::invalid_argument);
  // All four refused calls share these lists, so a row added by any one of them would show here.
  EXPECT_TRUE(perfusionRows.empty() && intensityRows.empty()) << "nothing is appended before the checks pass";
  EXPECT_NO_THROW(run(nullptr, nullptr, false, false)) << "an image of a group not chosen is never read";
}
} // namespace
