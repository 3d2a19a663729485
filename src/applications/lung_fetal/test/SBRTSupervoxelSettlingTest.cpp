// When the supervoxel clustering of the lung field segmentation stops: once
// the number of voxels that move to another seed has not reached a new low
// for twenty iterations, on a noisy chest where the adaptive normalisers never
// let every voxel settle.
#include "SBRTLungField.h"

#include "ImageReading.h"
#include "ImageWriting.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{
using Image = itk::Image<float, 3>;
using LabelImage = SBRTLungField::LabelImageType;

constexpr int SizeX = 96, SizeY = 80, SizeZ = 48;

// Soft tissue (CT 40 HU, PET 2) in air (CT -1000 HU, PET 0) holding two
// air-filled lungs (CT -850 HU, PET 0.4); Gaussian noise of 15 HU and 0.1 on
// the body, so lung and tissue values of neighbouring voxels mix in the
// features as in a scan.
bool InLung(int x, int y, int z)
{
  return y >= 16 && y < 52 && z >= 10 && z < 38 && ((x >= 16 && x < 42) || (x >= 54 && x < 80));
}

bool InBody(int x, int y, int z)
{
  return x >= 8 && x < 88 && y >= 8 && y < 72 && z >= 4 && z < 44;
}

Image::Pointer Chest(bool ct)
{
  auto image = Image::New();
  Image::RegionType region;
  region.SetSize({ { SizeX, SizeY, SizeZ } });
  image->SetRegions(region);
  image->Allocate();
  std::mt19937 generator(ct ? 11 : 12);
  std::normal_distribution<float> noise(0.0F, ct ? 15.0F : 0.1F);
  for (itk::ImageRegionIteratorWithIndex<Image> it(image, region); !it.IsAtEnd(); ++it)
  {
    const int x = static_cast<int>(it.GetIndex()[0]), y = static_cast<int>(it.GetIndex()[1]),
              z = static_cast<int>(it.GetIndex()[2]);
    const bool body = InBody(x, y, z);
    const float value = InLung(x, y, z) ? (ct ? -850.0F : 0.4F) : body ? (ct ? 40.0F : 2.0F) : (ct ? -1000.0F : 0.0F);
    it.Set(body ? value + noise(generator) : value);
  }
  return image;
}

struct ChestFiles
{
  std::string folder, pet, ct;
};

const ChestFiles& Files()
{
  static const ChestFiles files = []
  {
    ChestFiles written;
    written.folder = tevra_testing::MakeScratchDir("settling");
    written.pet = written.folder + "/pet.nii.gz";
    written.ct = written.folder + "/ct.nii.gz";
    EXPECT_TRUE(WriteImageFile(Chest(false), written.pet));
    EXPECT_TRUE(WriteImageFile(Chest(true), written.ct));
    return written;
  }();
  return files;
}

// The run's own rule, or the given number of stalled iterations (0: off).
constexpr int Default = -1;

// The seed of every valid voxel after the clustering, with the iterations run
// and the voxels each of them moved.
struct Clustering
{
  std::vector<int> seeds;
  int iterations = 0;
  std::vector<std::int64_t> moved;
};

Clustering Cluster(int stall, int maxIterations)
{
  SBRTLungField field(false);
  EXPECT_NO_THROW(field.ReadImages({ Files().pet, Files().ct }));
  if (stall != Default)
  {
    field.SetStallIterations(stall);
  }
  field.SetMaxIterations(maxIterations);
  field.ExtractVoxelFeatures();
  field.GenerateSeeds();
  field.PerformSLIC(1.0F);
  Clustering result;
  result.iterations = field.GetNumberOfIterationsRun();
  result.moved = field.GetMovedVoxels();
  const int* labels = field.GetSlicLabels()->GetBufferPointer();
  const float* mask = field.GetMask()->GetBufferPointer();
  const std::size_t count = field.GetSlicLabels()->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < count; ++i)
  {
    if (mask[i] > 0.0F)
    {
      result.seeds.push_back(labels[i]);
    }
  }
  return result;
}

std::int64_t Moved(const std::vector<int>& before, const std::vector<int>& after)
{
  EXPECT_EQ(before.size(), after.size());
  std::int64_t moved = 0;
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
  {
    moved += before[i] != after[i] ? 1 : 0;
  }
  return moved;
}

// The lung field labels (2) of the whole segmentation, and its supervoxel count.
struct LungField
{
  std::vector<bool> lung;
  std::int64_t supervoxels = 0;
  int iterations = 0;
};

LungField Segment(int stall)
{
  SBRTLungField field(false);
  EXPECT_NO_THROW(field.ReadImages({ Files().pet, Files().ct }));
  if (stall != Default)
  {
    field.SetStallIterations(stall);
  }
  field.SupervoxelSegmentation();
  field.GetSupervoxelFeatures(Files().ct);
  field.ClusterSupervoxels(5, Files().ct);
  const std::string prefix = Files().folder + "/settled" + std::to_string(stall);
  field.WriteLabel(prefix);
  const auto labels = ReadImage<LabelImage>(prefix + "_lf.nii.gz");
  LungField result;
  result.supervoxels = field.GetNumberOfSupervoxels();
  result.iterations = field.GetNumberOfIterationsRun();
  if (!labels)
  {
    ADD_FAILURE() << "no labels written";
    return result;
  }
  for (itk::ImageRegionConstIteratorWithIndex<LabelImage> it(labels, labels->GetLargestPossibleRegion()); !it.IsAtEnd();
       ++it)
  {
    result.lung.push_back(it.Get() == 2);
  }
  return result;
}

double Dice(const std::vector<bool>& a, const std::vector<bool>& b)
{
  std::size_t both = 0, sizes = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
  {
    both += a[i] && b[i] ? 1 : 0;
    sizes += (a[i] ? 1 : 0) + (b[i] ? 1 : 0);
  }
  return sizes == 0 ? 0.0 : 2.0 * static_cast<double>(both) / static_cast<double>(sizes);
}
} // namespace

// The clustering stops twenty iterations after the last new low of the moved
// voxels, without a further update: a run capped one iteration earlier (with
// the rule off) gives the seeds before the last iteration, and the voxels that
// differ are the last moves counted.
TEST(SBRTSupervoxelSettling, TheClusteringStopsTwentyIterationsAfterTheMovesLastFell)
{
  const Clustering settled = Cluster(Default, 150);
  const int n = settled.iterations;
  ASSERT_GT(n, 22);
  EXPECT_LT(n, 150);
  ASSERT_EQ(settled.moved.size(), static_cast<std::size_t>(n));

  const Clustering oneEarlier = Cluster(0, n - 1);
  ASSERT_EQ(oneEarlier.iterations, n - 1);
  EXPECT_EQ(settled.moved.back(), Moved(oneEarlier.seeds, settled.seeds));
  EXPECT_TRUE(std::equal(oneEarlier.moved.begin(), oneEarlier.moved.end(), settled.moved.begin()));

  // Iteration n - 21 moved fewer voxels than every iteration from the second
  // on before it; none of the twenty after it moved fewer.
  const auto begin = settled.moved.begin();
  const std::int64_t low = settled.moved[static_cast<std::size_t>(n - 21)];
  EXPECT_LT(low, *std::min_element(begin + 1, begin + (n - 21)));
  EXPECT_GE(*std::min_element(begin + (n - 20), settled.moved.end()), low);
}

// Stopping early keeps the result: the lung field covers the phantom's lungs
// as well as after the 150 iterations of the cap and overlaps it, with about
// as many supervoxels.
TEST(SBRTSupervoxelSettling, TheLungFieldOfTheSettledClusteringMatchesThatOfTheFullRun)
{
  std::vector<bool> truth;
  for (int z = 0; z < SizeZ; ++z)
    for (int y = 0; y < SizeY; ++y)
      for (int x = 0; x < SizeX; ++x)
        truth.push_back(InLung(x, y, z));
  const LungField settled = Segment(Default);
  const LungField full = Segment(0);
  EXPECT_EQ(full.iterations, 150);
  EXPECT_LT(settled.iterations, full.iterations);
  const double settledDice = Dice(settled.lung, truth), fullDice = Dice(full.lung, truth);
  EXPECT_GT(fullDice, 0.6);
  EXPECT_GT(settledDice, fullDice - 0.03) << "full run " << fullDice;
  EXPECT_GT(Dice(settled.lung, full.lung), 0.85);
  EXPECT_NEAR(static_cast<double>(settled.supervoxels), static_cast<double>(full.supervoxels),
              0.1 * static_cast<double>(full.supervoxels));
}
