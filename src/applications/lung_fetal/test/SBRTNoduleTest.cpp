// The lung nodule segmentation: reading and numbering the searched region,
// the seeds found at PET hot spots, the label spreading compared with a dense
// computation written here, the written files and the refusals.
#include "SBRTNodule.h"
#include "ImageReading.h"
#include "NoduleTestImages.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <vector>

namespace
{
using NoduleTestImages::ImageType;
using NoduleTestImages::LungScene;
using NoduleTestImages::MakeImage;
using NoduleTestImages::Write;
using Field = std::function<float(int, int, int)>;

// Succeeds for a directory as well as a file, since only the result of stat counts; the output
// test uses it to show both that a file was written and that one was left out.
bool FileExists(const std::string& path)
{
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// GetPixel does no bounds check, so a caller that steps to a neighbour has to test the coordinates
// first, as ExpectedSeeds does with its inside lambda.
float At(const ImageType* image, int x, int y, int z)
{
  return image->GetPixel({ { x, y, z } });
}

// Same lookup as At, but returning the image's own pixel type, so that the integer node, uptake
// and label images are compared without passing through float.
template <class TImage>
typename TImage::PixelType Voxel(const TImage* image, int x, int y, int z)
{
  return image->GetPixel({ { x, y, z } });
}

// Voxels of a grid in scan order (x fastest).
void ForEachVoxel(const std::array<int, 3>& size, const std::function<void(int, int, int)>& fn)
{
  // Several tests advance a running index inside fn (expectedNode, v, node) instead of computing
  // it from x, y and z. They depend on this loop order, and changing it would pair voxels with the
  // wrong expected values.
  for (int z = 0; z < size[2]; ++z)
    for (int y = 0; y < size[1]; ++y)
      for (int x = 0; x < size[0]; ++x)
        fn(x, y, z);
}

// Writes PET, CT and mask of one case and reads them into the object.
struct Inputs
{
  // Kept so that a test can put further files beside the three inputs, such as small.nii.gz or
  // seeds.nii.gz.
  std::string folder;
  std::string pet;
  std::string ct;
  std::string mask;
};

// Size and spacing are shared by all three images, so a set written here always fits together; a
// test that wants a mismatch writes the odd image itself. The caller still has to hand the paths
// to ReadImages.
Inputs WriteInputs(const std::string& prefix, const std::array<int, 3>& size, const Field& pet, const Field& ct,
                   const Field& mask, const std::array<double, 3>& spacing = { { 1.0, 1.0, 1.0 } })
{
  Inputs inputs;
  inputs.folder = tevra_testing::MakeScratchDir(prefix);
  inputs.pet = Write(MakeImage(size, pet, spacing), inputs.folder, "pet.nii.gz");
  inputs.ct = Write(MakeImage(size, ct, spacing), inputs.folder, "ct.nii.gz");
  inputs.mask = Write(MakeImage(size, mask, spacing), inputs.folder, "mask.nii.gz");
  return inputs;
}
} // namespace

TEST(NoduleReading, TheRegionIsNumberedInScanOrderAndBothInputsAreKeptInsideIt)
{
  // Label 2 where x + y + z is even inside x < 4, label 3 at x == 4, 0 at x == 5.
  const std::array<int, 3> size{ { 6, 4, 3 } };
  const Field mask = [](int x, int y, int z)
  { return x < 4 ? ((x + y + z) % 2 == 0 ? 2.0F : 0.0F) : (x == 4 ? 3.0F : 0.0F); };
  // The PET value spells out the position, for example 213 at x = 3, y = 1, z = 2, so a voxel
  // copied from the wrong place shows up as a wrong number and not merely as a missing one.
  const Inputs in = WriteInputs(
    "read", size, [](int x, int y, int z) { return 100.0F * z + 10.0F * y + x; },
    [](int x, int y, int z) { return -1000.0F + x + y + z; }, mask, { { 1.5, 1.0, 2.0 } });
  SBRTNodule nodule;
  // Radius 0 leaves the values unfiltered, which the exact comparisons below rely on.
  nodule.SetMedianRadius(0);
  ASSERT_EQ(nodule.ReadImages({ in.pet, in.ct }, in.mask), 0);

  std::int64_t expectedNode = 0;
  ForEachVoxel(size,
               [&](int x, int y, int z)
               {
                 SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z));
                 const float label = mask(x, y, z);
                 const std::int64_t node = Voxel(nodule.GetNodeIndexImage(), x, y, z);
                 const bool inRegion = label == 2.0F;
                 // Nodes count from 1, leaving 0 for voxels outside the mask and -1 for voxels of
                 // another label. In the first row x = 0 gets 1, x = 1 gets 0, x = 2 gets 2 and x
                 // = 4 gets -1; the next row continues with 3 at x = 1.
                 EXPECT_EQ(node, inRegion ? ++expectedNode : (label > 0.0F ? -1 : 0));
                 EXPECT_EQ(At(nodule.MaskedImages()[0], x, y, z), inRegion ? 100.0F * z + 10.0F * y + x : 0.0F);
                 EXPECT_EQ(At(nodule.MaskedImages()[1], x, y, z), inRegion ? -1000.0F + x + y + z : 0.0F);
               });
  EXPECT_EQ(nodule.NumberOfNodes(), expectedNode);
  // A fixed number beside the counted one: x < 4 holds 4 * 4 * 3 = 48 voxels, and half of them
  // have an even coordinate sum.
  EXPECT_EQ(nodule.NumberOfNodes(), 24);
}

TEST(NoduleReading, BothInputsPassTheMedianFilterBeforeTheyAreMasked)
{
  // A single bright voxel in a flat PET vanishes under the 3 x 3 x 3 median.
  const Inputs in = WriteInputs(
    "median", { { 5, 5, 5 } }, [](int x, int y, int z) { return x == 2 && y == 2 && z == 2 ? 50.0F : 4.0F; },
    [](int x, int, int) { return x == 2 ? 9.0F : 1.0F; }, [](int, int, int) { return 2.0F; });
  SBRTNodule nodule; // default median radius 1
  ASSERT_EQ(nodule.ReadImages({ in.pet, in.ct }, in.mask), 0);
  // The centre voxel has its whole neighbourhood inside the 5 x 5 x 5 grid, so 26 values of 4
  // stand against a single 50 and border handling plays no part.
  EXPECT_EQ(At(nodule.MaskedImages()[0], 2, 2, 2), 4.0F);
  // A one-voxel plane is outvoted too.
  EXPECT_EQ(At(nodule.MaskedImages()[1], 2, 2, 2), 1.0F);
}

// Two kinds of refusal are told apart: an unreadable PET or CT makes ReadImages return 1 and
// leaves the text in ReadError, while the cases in the table below throw SBRTNoduleError.
TEST(NoduleReading, UnusableInputsAreRefusedWithTheFileOrValueNamed)
{
  const Field flat = [](int, int, int) { return 1.0F; };
  // Holds the labels 2 and 3 only, so label 5 is absent while the label searched by default is
  // present.
  const Field region = [](int x, int, int) { return x < 2 ? 2.0F : 3.0F; };
  const Inputs in = WriteInputs("refused", { { 4, 4, 4 } }, flat, flat, region);
  // Contains label 2 voxels as well, so its size is the only thing wrong with it when it stands in
  // for the mask.
  const std::string small = Write(MakeImage({ { 3, 4, 4 } }, region), in.folder, "small.nii.gz");
  const std::string missing = in.folder + "/missing.nii.gz";
  {
    SCOPED_TRACE("an unreadable PET or CT gives 1 and says which");
    for (const auto& names :
         { std::vector<std::string>{ missing, in.ct }, std::vector<std::string>{ in.pet, missing } })
    {
      SBRTNodule nodule;
      EXPECT_EQ(nodule.ReadImages(names, in.mask), 1);
      EXPECT_NE(nodule.ReadError().find(missing), std::string::npos) << nodule.ReadError();
      // Exactly one of the two names is the missing file, so its place in the list decides which
      // modality the message has to mention.
      EXPECT_NE(nodule.ReadError().find(names[0] == missing ? "PET" : "CT"), std::string::npos);
    }
  }
  // One refusal: run makes the calls on a fresh object, and the last of them is expected to throw
  // with the text in expected.
  struct Case
  {
    const char* name;
    std::function<void(SBRTNodule&)> run;
    std::string expected; // part of the message
  };
  const std::vector<Case> cases = {
    { "unreadable mask",
      [&](SBRTNodule& n) {
        n.ReadImages({ in.pet, in.ct }, missing);
      },
      missing },
    { "mask of another size",
      [&](SBRTNodule& n) {
        n.ReadImages({ in.pet, in.ct }, small);
      },
      "has 3 x 4 x 4 voxels; the PET image has 4 x 4 x 4" },
    { "CT of another size",
      [&](SBRTNodule& n) {
        n.ReadImages({ in.pet, small }, in.mask);
      },
      small },
    { "one input only", [&](SBRTNodule& n) { n.ReadImages({ in.pet }, in.mask); }, "a PET and a CT image" },
    { "label absent from the mask",
      [&](SBRTNodule& n)
      {
        // SetLabelValue has to come before ReadImages, because the region is picked out of the
        // mask while the images are read.
        n.SetLabelValue(5);
        n.ReadImages({ in.pet, in.ct }, in.mask);
      },
      "holds no voxel of the label value 5" },
    { "label 0, the voxels outside every region",
      [&](SBRTNodule& n)
      {
        n.SetLabelValue(0);
        n.ReadImages({ in.pet, in.ct }, in.mask);
      },
      "must be 1 or more, not 0" },
    { "seeds before the images", [&](SBRTNodule& n) { n.GenerateSeeds(); }, "needs the images read first" },
    { "segmentation before the seeds",
      [&](SBRTNodule& n)
      {
        // Reading succeeds here, so the refusal comes from PerformSegmentation finding no seeds
        // and not from missing images.
        n.ReadImages({ in.pet, in.ct }, in.mask);
        n.PerformSegmentation();
      },
      "needs the seeds" },
    { "labels before the segmentation", [&](SBRTNodule& n) { n.WriteLabel(false); }, "no labels to write" },
    { "zero threshold divisor", [&](SBRTNodule& n) { n.SetSeedThresholdDivisor(0.0F); }, "positive number" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SBRTNodule nodule;
    try
    {
      c.run(nodule);
      // Reached only when nothing was thrown. ADD_FAILURE records the failure without leaving the
      // test, so the remaining cases still run.
      ADD_FAILURE() << "not refused";
    }
    catch (const SBRTNoduleError& error)
    {
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
  }
}

namespace
{
// Seeds of a hot spot recomputed here: the face-connected components of the
// voxels between M / 3 and M, those of 6 voxels or more grown by the ball
// a^2 + b^2 + c^2 <= 30.25 and cut at mask values <= 0, the border of that
// set (a face neighbour inside the grid outside it) as background, and the
// component voxels from the one at position floor(0.6 n) of their sorted
// values up as nodule.
std::vector<float> ExpectedSeeds(const ImageType* pet, const ImageType* mask)
{
  const auto extent = pet->GetLargestPossibleRegion().GetSize();
  const std::array<int, 3> size{ { static_cast<int>(extent[0]), static_cast<int>(extent[1]),
                                   static_cast<int>(extent[2]) } };
  // Matches the order of ForEachVoxel, which lets the tests walk the returned vector with a plain
  // counter.
  const auto index = [&](int x, int y, int z) { return static_cast<std::size_t>(x + size[0] * (y + size[1] * z)); };
  const std::size_t voxels = static_cast<std::size_t>(size[0]) * size[1] * size[2];
  // Starting from 0 means a PET without positive values leaves this at 0, and hot then rejects
  // every voxel.
  float largest = 0.0F;
  ForEachVoxel(size, [&](int x, int y, int z) { largest = std::max(largest, At(pet, x, y, z)); });
  std::vector<int> component(voxels, 0);
  // Entry 0 is an unused placeholder, so that component labels start at 1 and 0 can mean "not yet
  // visited". The later loops over members start at 1 for the same reason.
  std::vector<std::vector<std::array<int, 3>>> members(1);
  const auto hot = [&](int x, int y, int z)
  {
    const float value = At(pet, x, y, z);
    // Both ends are included. Without the test for a positive maximum, an all-zero PET would have
    // the window 0 to 0 and count as hot everywhere.
    return largest > 0.0F && value >= largest / 3.0F && value <= largest;
  };
  const int faces[6][3] = { { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } };
  const auto inside = [&](int x, int y, int z)
  { return x >= 0 && y >= 0 && z >= 0 && x < size[0] && y < size[1] && z < size[2]; };
  ForEachVoxel(size,
               [&](int x, int y, int z)
               {
                 // Each unvisited hot voxel starts a new component, which the breadth-first search
                 // below then collects completely before the scan moves on.
                 if (!hot(x, y, z) || component[index(x, y, z)] != 0)
                   return;
                 const int label = static_cast<int>(members.size());
                 members.emplace_back();
                 std::deque<std::array<int, 3>> queue{ { { x, y, z } } };
                 component[index(x, y, z)] = label;
                 while (!queue.empty())
                 {
                   const auto v = queue.front();
                   queue.pop_front();
                   members[label].push_back(v);
                   for (const auto& f : faces)
                   {
                     const int a = v[0] + f[0], b = v[1] + f[1], c = v[2] + f[2];
                     // The order of the tests matters: inside must come first, because hot and
                     // component would otherwise read beyond the grid.
                     if (inside(a, b, c) && hot(a, b, c) && component[index(a, b, c)] == 0)
                     {
                       // Marked when queued and not when taken out, so a voxel reached from two
                       // neighbours enters the queue, and later members, only once. A double entry
                       // would distort the component's size and its sorted values.
                       component[index(a, b, c)] = label;
                       queue.push_back({ { a, b, c } });
                     }
                   }
                 }
               });
  std::vector<char> grown(voxels, 0);
  ForEachVoxel(size,
               [&](int x, int y, int z)
               {
                 // Cuts at 0 and not at the region label, so the grown set may reach onto the body
                 // (label 3); background seeds can therefore lie on voxels that are not nodes.
                 if (At(mask, x, y, z) <= 0.0F)
                   return;
                 for (std::size_t c = 1; c < members.size(); ++c)
                 {
                   if (members[c].size() < 6)
                     continue;
                   for (const auto& m : members[c])
                   {
                     const int a = x - m[0], b = y - m[1], d = z - m[2];
                     // The ball has a radius of 5.5 counted in voxels, whatever the spacing: the
                     // offset (5, 2, 1) gives 30 and is inside, (4, 4, 0) gives 32 and is outside.
                     if (a * a + b * b + d * d <= 30.25)
                     {
                       grown[index(x, y, z)] = 1;
                       // Ends the callback for this voxel only; one member within reach is enough.
                       return;
                     }
                   }
                 }
               });
  std::vector<float> seeds(voxels, 0.0F);
  ForEachVoxel(size,
               [&](int x, int y, int z)
               {
                 if (!grown[index(x, y, z)])
                   return;
                 for (const auto& f : faces)
                 {
                   const int a = x + f[0], b = y + f[1], c = z + f[2];
                   // A neighbour beyond the grid does not make a border, so a grown set cut off by
                   // the image edge gets no background there. A neighbour dropped by the mask cut
                   // does make one.
                   if (inside(a, b, c) && !grown[index(a, b, c)])
                     seeds[index(x, y, z)] = 1.0F;
                 }
               });
  for (std::size_t c = 1; c < members.size(); ++c)
  {
    if (members[c].size() < 6)
      continue;
    std::vector<float> values;
    for (const auto& m : members[c])
      values.push_back(At(pet, m[0], m[1], m[2]));
    std::sort(values.begin(), values.end());
    // floor(0.6 n) taken just below an exact multiple: n = 10 gives 5.
    const std::size_t position = (values.size() * 3 - 1) / 5;
    for (const auto& m : members[c])
    {
      float& seed = seeds[index(m[0], m[1], m[2])];
      // Background set above wins over nodule. The comparison is by value and not by rank, so
      // voxels that tie with the one at position become seeds too, and the share can exceed two
      // fifths.
      if (seed == 0.0F && At(pet, m[0], m[1], m[2]) >= values[position])
        seed = 2.0F;
    }
  }
  return seeds;
}
} // namespace

TEST(NoduleSeeds, TheLungSceneGetsNoduleSeedsInTheHotSpotAndABackgroundBorderAroundIt)
{
  const std::string folder = tevra_testing::MakeScratchDir("scene");
  const NoduleTestImages::SceneFiles files = NoduleTestImages::WriteLungScene(folder);
  SBRTNodule nodule; // median radius 1, label 2
  ASSERT_EQ(nodule.ReadImages({ files.pet, files.ct }, files.mask), 0);
  nodule.GenerateSeeds();

  // Built from the scene's own function and not read back from the written file, so the
  // expectation does not depend on the reader under test.
  const ImageType::Pointer mask = MakeImage(LungScene::Size, LungScene::Mask);
  const std::vector<float> expected = ExpectedSeeds(nodule.MaskedImages()[0], mask);
  // Recomputed from the filtered and masked PET, since the uptake window checked below is relative
  // to the maximum inside the region.
  float largest = 0.0F;
  ForEachVoxel(LungScene::Size,
               [&](int x, int y, int z) { largest = std::max(largest, At(nodule.MaskedImages()[0], x, y, z)); });
  std::size_t v = 0;
  std::int64_t nodule2 = 0, background = 0;
  ForEachVoxel(LungScene::Size,
               [&](int x, int y, int z)
               {
                 const float seed = At(nodule.GetSeedImage(), x, y, z);
                 EXPECT_EQ(seed, expected[v++]) << x << "," << y << "," << z;
                 nodule2 += seed == 2.0F ? 1 : 0;
                 background += seed == 1.0F ? 1 : 0;
                 if (seed == 2.0F)
                 {
                   // Geometric checks that do not rest on ExpectedSeeds: if both computations
                   // shared a mistake, seeds lying in the wrong part of the scene would still be
                   // noticed.
                   EXPECT_LE(LungScene::NoduleDistance(x, y, z), LungScene::NoduleRadius);
                 }
                 if (seed == 1.0F)
                 {
                   EXPECT_GT(LungScene::NoduleDistance(x, y, z), 6.0);
                 }
                 // The uptake image marks the hot-spot window of the filtered PET.
                 const float value = At(nodule.MaskedImages()[0], x, y, z);
                 // The lower limit is enough here, because no voxel can exceed the maximum taken
                 // over the same image.
                 EXPECT_EQ(Voxel(nodule.GetUptakeImage(), x, y, z), value >= largest / 3.0F ? 1 : 0);
               });
  // Guards against a scene in which both computations agree on having next to no seeds.
  EXPECT_GT(nodule2, 10);
  EXPECT_GT(background, 100);
  const SBRTNodule::SeedCounts counts = nodule.CountSeedsInRegion();
  // All nodule seeds are expected on nodes, so the count inside the region equals the count over
  // the whole grid; for background the two differ.
  EXPECT_EQ(counts.nodule, nodule2);
  // Background seeds on the body (label 3) are not on nodes.
  EXPECT_GT(counts.background, 0);
  EXPECT_LT(counts.background, background);
  EXPECT_NO_THROW(nodule.RequireBothSeedLabels());
}

TEST(NoduleSeeds, OnlyHotSpotsOfSixVoxelsOrMoreSeedTheirBrightestFortyPercent)
{
  // A line of n voxels valued 10, 11, ... along x in a region that fills the
  // grid; the median filter is off so that the line stays as it is.
  struct Case
  {
    int length;
    std::int64_t noduleSeeds;
  };
  // 5 and 6 lie on either side of the size limit. 10 and 15 are multiples of 5, where 0.6 n is a
  // whole number and the rounding decides between two positions.
  const std::vector<Case> cases = { { 5, 0 }, { 6, 3 }, { 10, 5 }, { 15, 7 } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE("hot spot of " + std::to_string(c.length) + " voxels");
    // Rising values make the brightest voxels the ones with the highest x. For 15 voxels the
    // maximum is 24 and a third of it is 8, so even the dimmest value, 10, stays in the hot window
    // and the line is one component.
    const Field pet = [&](int x, int y, int z)
    { return y == 10 && z == 10 && x >= 7 && x < 7 + c.length ? 10.0F + (x - 7) : 0.0F; };
    // The longest line ends at x = 21, and growing it by 5 voxels reaches x = 26 and y, z = 5 to
    // 15, so the border closes inside the grid.
    const Inputs in = WriteInputs(
      "hotspot", { { 32, 22, 22 } }, pet, [](int, int, int) { return 0.0F; }, [](int, int, int) { return 2.0F; });
    SBRTNodule nodule;
    nodule.SetMedianRadius(0);
    ASSERT_EQ(nodule.ReadImages({ in.pet, in.ct }, in.mask), 0);
    nodule.GenerateSeeds();
    const ImageType::Pointer region = MakeImage({ { 32, 22, 22 } }, [](int, int, int) { return 2.0F; });
    const std::vector<float> expected = ExpectedSeeds(nodule.MaskedImages()[0], region);
    std::size_t v = 0;
    std::int64_t noduleSeeds = 0, backgroundSeeds = 0;
    ForEachVoxel({ { 32, 22, 22 } },
                 [&](int x, int y, int z)
                 {
                   const float seed = At(nodule.GetSeedImage(), x, y, z);
                   EXPECT_EQ(seed, expected[v++]) << x << "," << y << "," << z;
                   noduleSeeds += seed == 2.0F ? 1 : 0;
                   backgroundSeeds += seed == 1.0F ? 1 : 0;
                   if (seed == 2.0F)
                   {
                     // With 10 voxels and 5 seeds this asks for x >= 12, the upper half of a line
                     // running from 7 to 16.
                     EXPECT_GE(x, 7 + c.length - c.noduleSeeds);
                   }
                 });
    EXPECT_EQ(noduleSeeds, c.noduleSeeds);
    // Background comes only from growing a large enough hot spot, so a line of 5 voxels must leave
    // no seeds of either kind.
    EXPECT_EQ(backgroundSeeds > 0, c.noduleSeeds > 0);
    if (c.noduleSeeds == 0)
    {
      try
      {
        nodule.RequireBothSeedLabels();
        ADD_FAILURE() << "a run without nodule seeds is not refused";
      }
      catch (const SBRTNoduleError& error)
      {
        EXPECT_NE(std::string(error.what()).find("No PET hot spot of 6 voxels or more"), std::string::npos)
          << error.what();
      }
    }
  }
}

TEST(NoduleSeeds, APetWithoutPositiveValuesGivesNoSeedInsteadOfFailing)
{
  // Zero and negative need separate runs: a maximum of 0 makes the window 0 to 0, which would take
  // in the whole image, while a negative maximum puts the lower limit above the upper one.
  for (const float value : { 0.0F, -5.0F })
  {
    SCOPED_TRACE(value);
    const Inputs in = WriteInputs(
      "coldpet", { { 8, 8, 8 } }, [&](int, int, int) { return value; }, [](int, int, int) { return 0.0F; },
      [](int, int, int) { return 2.0F; });
    SBRTNodule nodule;
    ASSERT_EQ(nodule.ReadImages({ in.pet, in.ct }, in.mask), 0);
    // Finding no hot spot is a valid result of GenerateSeeds; the refusal is left to
    // RequireBothSeedLabels, so the counts can still be asked for in between.
    ASSERT_NO_THROW(nodule.GenerateSeeds());
    EXPECT_EQ(nodule.CountSeedsInRegion().nodule, 0);
    EXPECT_EQ(nodule.CountSeedsInRegion().background, 0);
    EXPECT_THROW(nodule.RequireBothSeedLabels(), SBRTNoduleError);
  }
}

TEST(NoduleSeeds, ASeedImageMustFitAndHoldOnlyTheTwoSeedLabelsInTheRegion)
{
  const std::array<int, 3> size{ { 6, 5, 4 } };
  // Leaves body voxels at x = 4 and 5, where a seed is a permitted value but does not sit on a
  // node.
  const Field region = [](int x, int, int) { return x < 4 ? 2.0F : 3.0F; };
  const Inputs in = WriteInputs(
    "seedfile", size, [](int, int, int) { return 1.0F; }, [](int, int, int) { return 1.0F; }, region);
  struct Case
  {
    const char* name;
    std::array<int, 3> size;
    Field seeds;
    std::string expected; // empty: accepted by both checks
  };
  const std::vector<Case> cases = {
    { "both labels in the region", size,
      [](int x, int y, int z) { return x == 0 && y == 0 && z == 0 ? 2.0F : (x == 3 ? 1.0F : 0.0F); }, "" },
    { "another value", size, [](int x, int, int) { return x == 1 ? 3.0F : 0.0F; }, "holds the value 3" },
    { "a fraction", size, [](int x, int, int) { return x == 1 ? 1.5F : 0.0F; }, "holds the value 1.5" },
    { "another size", { { 6, 5, 3 } }, [](int, int, int) { return 0.0F; }, "has 6 x 5 x 3 voxels" },
    { "no nodule seed", size, [](int x, int, int) { return x == 3 ? 1.0F : 0.0F; }, "no nodule seed (value 2)" },
    { "nodule seeds only outside the region", size,
      [](int x, int, int) { return x == 5 ? 2.0F : (x == 0 ? 1.0F : 0.0F); }, "no nodule seed (value 2)" },
    { "no background seed", size, [](int x, int, int) { return x == 0 ? 2.0F : 0.0F; },
      "no background seed (value 1)" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The same file is overwritten for each case, so it has to be written before the object reads
    // it.
    const std::string seedFile = Write(MakeImage(c.size, c.seeds), in.folder, "seeds.nii.gz");
    SBRTNodule nodule;
    ASSERT_EQ(nodule.ReadImages({ in.pet, in.ct }, in.mask), 0);
    try
    {
      // Values and size are matters of the file, and the presence of both labels is judged on the
      // region; either call may throw, and the message tells which rule was broken.
      nodule.ReadSeeds(seedFile);
      nodule.RequireBothSeedLabels();
      EXPECT_TRUE(c.expected.empty()) << "not refused";
    }
    catch (const SBRTNoduleError& error)
    {
      // An empty expected text marks the accepted case, so any refusal lands here as a failure.
      // The search below cannot show that, since an empty string is found in every message.
      EXPECT_FALSE(c.expected.empty()) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
  }
  SBRTNodule nodule;
  ASSERT_EQ(nodule.ReadImages({ in.pet, in.ct }, in.mask), 0);
  EXPECT_THROW(nodule.ReadSeeds(in.folder + "/none.nii.gz"), SBRTNoduleError);
}

namespace
{
// Label spreading written out with dense matrices: the nodes are the region's
// voxels in scan order; node i meets node j at every slot of its
// (2r + 1)^3 neighbourhood whose position, clamped to the grid, is j's voxel;
// the pair's weight uses the distance of the last such slot and counts once
// per slot; the three scales are the mean squared differences over every slot
// that meets a node (i itself included).
struct DenseSpreading
{
  // Component 0 is background and component 1 is nodule, the seed value minus 1. The labels below
  // run the other way round, with 1 for nodule.
  std::vector<std::array<double, 2>> vectors; // final label vectors by node
  std::vector<int> labels;                    // 1 nodule, 2 background side
};

// Costs time and memory in the square of the node count, so it suits only small grids. The steps
// are: number the nodes, collect the slots, derive the scales, weigh the pairs, normalise, then
// iterate.
DenseSpreading Spread(const std::array<int, 3>& size, const Field& pet, const Field& ct, const Field& mask,
                      const Field& seeds, const std::array<double, 3>& spacing, double petWeight, double ctWeight,
                      int radius, double alpha, int iterations)
{
  std::vector<std::array<int, 3>> position;
  // Counts from 0, unlike the node index image, so these numbers are directly the rows of the
  // label vectors.
  std::map<std::array<int, 3>, int> nodeOf;
  ForEachVoxel(size,
               [&](int x, int y, int z)
               {
                 if (mask(x, y, z) == 2.0F)
                 {
                   nodeOf[{ { x, y, z } }] = static_cast<int>(position.size());
                   position.push_back({ { x, y, z } });
                 }
               });
  const int n = static_cast<int>(position.size());
  // meetings[i][j]: squared distances of the slots of i that meet j, in slot order.
  std::vector<std::vector<std::vector<double>>> meetings(n, std::vector<std::vector<double>>(n));
  double sumP = 0.0, sumC = 0.0, sumS = 0.0, pairs = 0.0;
  for (int i = 0; i < n; ++i)
  {
    const auto& p = position[i];
    // The nesting decides which slot of a pair comes last, and that slot supplies the spatial
    // distance of its weight. Reordering the loops would change weights at the grid border.
    for (int dz = -radius; dz <= radius; ++dz)
      for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
        {
          // Clamping makes several slots land on one voxel: from (0, 0, 0) with radius 1, dy and
          // dz of -1 and 0 all lead to (1, 0, 0) when dx is 1, so that pair meets 4 times.
          const std::array<int, 3> q{ { std::clamp(p[0] + dx, 0, size[0] - 1), std::clamp(p[1] + dy, 0, size[1] - 1),
                                        std::clamp(p[2] + dz, 0, size[2] - 1) } };
          const auto found = nodeOf.find(q);
          // Slots on the body or outside the mask add neither to the sums nor to the number of
          // pairs.
          if (found == nodeOf.end())
            continue;
          // Uses the offset before clamping. With a spacing of 1.5 in x, the slot dx = -1 at x = 0
          // adds 2.25 although it lands back on the node's own voxel.
          const double s = std::pow(dx * spacing[0], 2) + std::pow(dy * spacing[1], 2) + std::pow(dz * spacing[2], 2);
          sumP += std::pow(double(pet(p[0], p[1], p[2])) - pet(q[0], q[1], q[2]), 2);
          sumC += std::pow(double(ct(p[0], p[1], p[2])) - ct(q[0], q[1], q[2]), 2);
          sumS += s;
          pairs += 1.0;
          meetings[i][found->second].push_back(s);
        }
  }
  // The slot with zero offset always meets the node itself, so pairs is above 0 as soon as there
  // is one node.
  const double sigmaP = sumP / pairs, sigmaC = sumC / pairs, sigmaS = sumS / pairs;
  // A flat channel has scale 0 and differences of 0; dividing would give 0 / 0, so its term
  // becomes 1 and that channel no longer separates any pair.
  const auto term = [](double d, double sigma) { return sigma == 0.0 ? 1.0 : std::exp(-d / sigma); };
  std::vector<std::vector<double>> w(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
    {
      // A node has no weight to itself, although its own slots did count towards the scales above.
      if (i == j || meetings[i][j].empty())
        continue;
      const auto& p = position[i];
      const auto& q = position[j];
      const double dP = std::pow(double(pet(p[0], p[1], p[2])) - pet(q[0], q[1], q[2]), 2);
      const double dC = std::pow(double(ct(p[0], p[1], p[2])) - ct(q[0], q[1], q[2]), 2);
      w[i][j] = double(meetings[i][j].size()) * term(meetings[i][j].back(), sigmaS) *
                (petWeight * term(dP, sigmaP) + ctWeight * term(dC, sigmaC));
    }
  std::vector<double> d(n, 0.0);
  for (int i = 0; i < n; ++i)
  {
    double rowSum = 0.0;
    for (int j = 0; j < n; ++j)
      rowSum += w[i][j];
    // An isolated node has a row sum of 0. Setting its factor to 0 avoids an infinite value, and
    // its label vector then depends on its own seed alone.
    d[i] = rowSum > 0.0 ? 1.0 / std::sqrt(rowSum) : 0.0;
  }
  std::vector<std::array<double, 2>> y(n, { { 0.0, 0.0 } });
  for (int i = 0; i < n; ++i)
  {
    // Seeds are looked up only at node positions, so one placed on the body has no effect.
    const float s = seeds(position[i][0], position[i][1], position[i][2]);
    if (s == 1.0F)
      y[i][0] = 1.0;
    if (s == 2.0F)
      y[i][1] = 1.0;
  }
  // Starting from the seeds means that zero iterations return them unchanged.
  std::vector<std::array<double, 2>> f = y;
  for (int t = 0; t < iterations; ++t)
  {
    // The new vectors go into a separate array so that each node is updated from the previous
    // round's values; writing into f would make the result depend on node order.
    std::vector<std::array<double, 2>> next(n);
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < 2; ++c)
      {
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
          sum += d[i] * w[i][j] * d[j] * f[j][c];
        // With alpha 0.9, a seeded isolated node has a sum of 0 and settles at 0.1 in its seed's
        // component, which is still enough to keep its label.
        next[i][c] = alpha * sum + (1.0 - alpha) * y[i][c];
      }
    f = next;
  }
  DenseSpreading result;
  result.vectors = f;
  for (const auto& v : f)
    result.labels.push_back(v[1] > std::max(v[0], 0.0) ? 1 : 2);
  return result;
}
} // namespace

TEST(NodulePropagation, LabelsMatchADenseLabelSpreadingOnTheSameGraph)
{
  // A 7 x 6 x 5 grid of anisotropic voxels. Region (label 2): the block
  // x 0..3, z 0..2 (two holes), an island at z == 4 behind a wall of body
  // (label 3) at z == 3, and one isolated voxel in the far corner; all of
  // them touch the grid's border, where the neighbourhood is clamped.
  const std::array<int, 3> size{ { 7, 6, 5 } };
  const std::array<double, 3> spacing{ { 1.5, 1.0, 2.0 } };
  // The order of the conditions matters: the isolated voxel is picked out before the body block
  // around it, and the wall before the general rule. At radius 1 the island at z = 4 reaches no
  // further than z = 3, so it has no link to the block.
  const Field mask = [](int x, int y, int z)
  {
    if (x == 6 && y == 5 && z == 4)
      return 2.0F; // isolated
    if (x >= 5 && y >= 4 && z >= 3)
      return 3.0F;
    if (z == 3)
      return 3.0F; // wall
    if (z == 4)
      return x <= 2 && y <= 2 ? 2.0F : 0.0F; // island
    // One hole is outside the mask (0) and the other is body (3), so both kinds of voxel without a
    // node occur inside the block.
    if ((x == 1 && y == 2 && z == 1) || (x == 2 && y == 4 && z == 0))
      return x == 1 ? 0.0F : 3.0F; // holes
    return x <= 3 ? 2.0F : 3.0F;
  };
  const Field pet = [](int x, int y, int z)
  { return x <= 1 && y <= 2 && z <= 1 ? 20.0F + x + y : 2.0F + 0.3F * ((x * 7 + y * 3 + z * 5) % 5); };
  const Field ct = [](int x, int y, int z)
  { return x <= 1 && y <= 2 && z <= 1 ? 30.0F : -700.0F + 10.0F * ((x + 2 * y + z) % 4); };
  const Field flatCt = [](int, int, int) { return -700.0F; };
  const auto seedsAt = [](std::vector<std::array<int, 4>> list)
  {
    // The list is captured by value, since the returned function outlives the argument it was
    // built from.
    return Field(
      [list](int x, int y, int z)
      {
        for (const auto& s : list)
          if (s[0] == x && s[1] == y && s[2] == z)
            return static_cast<float>(s[3]);
        return 0.0F;
      });
  };
  // Each entry is x, y, z and the seed value. The two nodule seeds lie in the bright corner, the
  // background seeds elsewhere in the block, and the last one is on the island.
  const std::vector<std::array<int, 4>> usual = { { { 0, 0, 0, 2 } }, { { 1, 1, 0, 2 } }, { { 3, 5, 2, 1 } },
                                                  { { 3, 0, 2, 1 } }, { { 0, 5, 0, 1 } }, { { 0, 0, 4, 1 } } };
  std::vector<std::array<int, 4>> withIsolated = usual;
  withIsolated.push_back({ { 6, 5, 4, 2 } });

  struct Case
  {
    const char* name;
    Field seeds;
    Field ct;
    int radius; // of the graph's neighbourhood: the program's 1
    int iterations;
    // Labels that must hold whatever the weights (x, y, z, label).
    std::vector<std::array<int, 4>> sure;
    bool noNodule;
  };
  // The expected labels follow from connectivity: with a nodule seed only, the connected block
  // turns to nodule entirely while the unreachable island stays 2. Without iterations, the
  // unseeded voxel (0, 1, 0) keeps a zero vector and is 2 as well.
  const std::vector<Case> cases = {
    { "seeds of both labels",
      seedsAt(usual),
      ct,
      1,
      200,
      { { { 0, 0, 0, 1 } }, { { 3, 5, 2, 2 } }, { { 6, 5, 4, 2 } }, { { 1, 1, 4, 2 } } },
      false },
    { "no seed", seedsAt({}), ct, 1, 200, {}, true },
    { "nodule seed only",
      seedsAt({ { { 0, 0, 0, 2 } } }),
      ct,
      1,
      200,
      // The island and the isolated voxel are out of its reach.
      { { { 3, 5, 2, 1 } }, { { 0, 0, 4, 2 } }, { { 2, 2, 4, 2 } }, { { 6, 5, 4, 2 } } },
      false },
    { "background seeds only", seedsAt({ { { 3, 5, 2, 1 } }, { { 0, 0, 0, 1 } } }), ct, 1, 200, {}, true },
    { "nodule seed on an isolated node", seedsAt(withIsolated), ct, 1, 200, { { { 6, 5, 4, 1 } } }, false },
    { "nodule seed on the body", seedsAt({ { { 0, 0, 3, 2 } }, { { 3, 5, 2, 1 } } }), ct, 1, 200, {}, true },
    { "a flat CT (zero CT scale)", seedsAt(usual), flatCt, 1, 200, { { { 0, 0, 0, 1 } } }, false },
    { "no iteration", seedsAt(usual), ct, 1, 0, { { { 0, 0, 0, 1 } }, { { 0, 1, 0, 2 } } }, false },
  };
  const std::string folder = tevra_testing::MakeScratchDir("propagation");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string petFile = Write(MakeImage(size, pet, spacing), folder, "pet.nii.gz");
    const std::string ctFile = Write(MakeImage(size, c.ct, spacing), folder, "ct.nii.gz");
    const std::string maskFile = Write(MakeImage(size, mask, spacing), folder, "mask.nii.gz");
    const std::string seedFile = Write(MakeImage(size, c.seeds, spacing), folder, "seeds.nii.gz");
    SBRTNodule nodule;
    nodule.SetMedianRadius(0);
    nodule.SetChannelWeights(0.6F, 0.4F);
    nodule.SetIterations(c.iterations);
    ASSERT_EQ(nodule.ReadImages({ petFile, ctFile }, maskFile), 0);
    // Seeds come from the file and RequireBothSeedLabels is not called, so cases lacking one or
    // both labels still run through the propagation.
    nodule.ReadSeeds(seedFile);
    nodule.PerformSegmentation();

    // The weights are widened from float on purpose: 0.6F differs from 0.6 by about 2.4e-8, more
    // than the tolerance of 1e-9 used below. The radius and 0.9F are not set on the object, so
    // they have to equal its defaults.
    const DenseSpreading expected =
      Spread(size, pet, c.ct, mask, c.seeds, spacing, double(0.6F), double(0.4F), c.radius, double(0.9F), c.iterations);
    const SBRTNodule::LabelVectors& vectors = nodule.PropagatedLabels();
    // Fatal, because the loop below indexes both tables by node and would read out of range if the
    // counts differed.
    ASSERT_EQ(vectors.rows(), static_cast<Eigen::Index>(expected.vectors.size()));
    int node = 0;
    int nodules = 0;
    ForEachVoxel(size,
                 [&](int x, int y, int z)
                 {
                   const int label = Voxel(nodule.GetLabelImage(), x, y, z);
                   const float m = mask(x, y, z);
                   if (m != 2.0F)
                   {
                     EXPECT_EQ(label, m > 0.0F ? 3 : 0) << x << "," << y << "," << z;
                     // Leaves before node is advanced, since a voxel outside the region has no
                     // row.
                     return;
                   }
                   for (int k = 0; k < 2; ++k)
                   {
                     const double want = expected.vectors[node][k];
                     // A fatal failure leaves only this callback, without advancing node, so the
                     // voxels after it are compared with the wrong row; the first message is the
                     // one to read.
                     ASSERT_TRUE(std::isfinite(vectors(node, k)));
                     EXPECT_NEAR(vectors(node, k), want, 1e-9 * std::max(1.0, std::abs(want)))
                       << "node " << node << " component " << k;
                   }
                   EXPECT_EQ(label, expected.labels[node]) << x << "," << y << "," << z;
                   nodules += label == 1 ? 1 : 0;
                   ++node;
                 });
    for (const auto& s : c.sure)
    {
      EXPECT_EQ(Voxel(nodule.GetLabelImage(), s[0], s[1], s[2]), s[3]) << s[0] << "," << s[1] << "," << s[2];
    }
    if (c.noNodule)
    {
      EXPECT_EQ(nodules, 0);
    }
    else
    {
      // Keeps a case from passing with an all-background result that both computations happen to
      // share.
      EXPECT_GT(nodules, 0);
    }
  }
}

TEST(NodulePropagation, TheLungSceneNoduleIsFoundWhereThePetHotSpotIs)
{
  const std::string folder = tevra_testing::MakeScratchDir("scene-labels");
  const NoduleTestImages::SceneFiles files = NoduleTestImages::WriteLungScene(folder);
  SBRTNodule nodule;
  nodule.SetChannelWeights(0.6F, 0.4F);
  ASSERT_EQ(nodule.ReadImages({ files.pet, files.ct }, files.mask), 0);
  nodule.GenerateSeeds();
  nodule.PerformSegmentation();
  ForEachVoxel(LungScene::Size,
               [&](int x, int y, int z)
               {
                 const int label = Voxel(nodule.GetLabelImage(), x, y, z);
                 const float m = LungScene::Mask(x, y, z);
                 // Only the core up to 2.5 and the surroundings from 4.5 are held to a label. The
                 // shell between them is left open, as the exact outline there depends on the
                 // filter and the weights.
                 const double distance = LungScene::NoduleDistance(x, y, z);
                 if (m != 2.0F)
                 {
                   EXPECT_EQ(label, m > 0.0F ? 3 : 0);
                 }
                 else if (distance <= 2.5)
                 {
                   EXPECT_EQ(label, 1) << x << "," << y << "," << z;
                 }
                 else if (distance >= 4.5)
                 {
                   EXPECT_EQ(label, 2) << x << "," << y << "," << z;
                 }
               });
}

TEST(NoduleGraph, PairCountsAndScalesStayExactBeyondSingleFloatPrecision)
{
  // 90 x 90 x 80 region voxels of 1 mm: 27 slots each (clamped at the
  // border), so 17,496,000 pairs, more than a float counts exactly, and a
  // spatial scale of exactly 2 mm^2 (the mean of dx^2 + dy^2 + dz^2).
  const std::array<int, 3> size{ { 90, 90, 80 } };
  const std::string folder = tevra_testing::MakeScratchDir("wide");
  const Field one = [](int, int, int) { return 1.0F; };
  // Constant, so that the PET scale must come out as exactly 0.
  const std::string pet = Write(MakeImage(size, one), folder, "pet.nii");
  const std::string ct =
    Write(MakeImage(size, [](int x, int, int) { return x % 2 == 0 ? 1.0F : 0.0F; }), folder, "ct.nii");
  const std::string mask = Write(MakeImage(size, [](int, int, int) { return 2.0F; }), folder, "mask.nii");
  SBRTNodule nodule;
  nodule.SetMedianRadius(0);
  ASSERT_EQ(nodule.ReadImages({ pet, ct }, mask), 0);
  ASSERT_EQ(nodule.NumberOfNodes(), 90 * 90 * 80);
  const SBRTNodule::GraphScales scales = nodule.ComputeGraphScales();
  // 2^24 = 16,777,216 is the point from which a float counter no longer changes when 1 is added; a
  // sum kept in single precision would stop there, short of 17,496,000.
  EXPECT_EQ(scales.pairCount, std::int64_t{ 27 } * 90 * 90 * 80);
  // Along each axis the squared offsets 1, 0 and 1 average 2/3, and three axes give 2. The border
  // does not disturb this, because the offset is taken before clamping.
  EXPECT_NEAR(scales.space, 2.0, 1e-12);
  EXPECT_EQ(scales.pet, 0.0);
  // Alternating CT columns: a slot differs by 1 exactly when its x offset is
  // +-1 and lands on the other parity; at x == 0 and x == 89 the clamped
  // slot stays on the same column. Interior: 18 of 27 slots differ.
  const double interior = 88.0 * 18.0;
  const double border = 2.0 * 9.0; // x == 0 and x == 89: only the inward slots differ
  // The sum over one row of 90 columns with 27 slots each: (1584 + 18) / 2430, about 0.659.
  // Clamping in y and z does not change the x parity, so a single row stands for the whole grid.
  EXPECT_NEAR(scales.ct, (interior + border) / (90.0 * 27.0), 1e-12);
}

TEST(NoduleOutput, WriteLabelStoresTheLabelsAndOnlyGeneratedSeeds)
{
  const std::string folder = tevra_testing::MakeScratchDir("output");
  const NoduleTestImages::SceneFiles files = NoduleTestImages::WriteLungScene(folder);
  for (const bool fromFile : { false, true })
  {
    SCOPED_TRACE(fromFile ? "seeds from a file" : "generated seeds");
    // Separate prefixes per run, so that the seed file of the first run cannot be mistaken for
    // output of the second.
    const std::string prefix = folder + (fromFile ? "/fromFile" : "/generated");
    SBRTNodule nodule;
    nodule.SetOutputPrefix(prefix);
    ASSERT_EQ(nodule.ReadImages({ files.pet, files.ct }, files.mask), 0);
    nodule.GenerateSeeds();
    nodule.SetIterations(5);
    nodule.PerformSegmentation();
    // Seeds are generated in both runs; the argument alone decides whether they are written, so
    // the second run shows that they are withheld on request.
    nodule.WriteLabel(fromFile);
    EXPECT_EQ(FileExists(prefix + "_seeds.nii.gz"), !fromFile);
    const auto labels = ReadImage<itk::Image<int, 3>>(prefix + "_segmentation.nii.gz");
    ASSERT_TRUE(labels);
    // Compared with the labels still held in memory, so the small number of iterations does not
    // matter: the test is about storing and not about the quality of the result.
    ForEachVoxel(LungScene::Size, [&](int x, int y, int z)
                 { ASSERT_EQ(Voxel(labels.GetPointer(), x, y, z), Voxel(nodule.GetLabelImage(), x, y, z)); });
    if (!fromFile)
    {
      const auto seeds = ReadImage<ImageType>(prefix + "_seeds.nii.gz");
      ASSERT_TRUE(seeds);
      EXPECT_EQ(At(seeds, 12, 8, 9), 2.0F);
    }
  }
  SBRTNodule nodule;
  // The folder does not exist. Reading and segmenting are expected to succeed all the same, and
  // the refusal comes only when the files are to be written.
  nodule.SetOutputPrefix(folder + "/no/such/folder/out");
  ASSERT_EQ(nodule.ReadImages({ files.pet, files.ct }, files.mask), 0);
  nodule.GenerateSeeds();
  nodule.SetIterations(1);
  nodule.PerformSegmentation();
  EXPECT_THROW(nodule.WriteLabel(false), SBRTNoduleError);
}
