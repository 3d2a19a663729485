/*
 * Checks how a mask and a choice of label values become a list of region entries, first for whole
 * regions and then for lattice points with a window of voxels around each. The tests set the
 * construction's members directly, run it through Update or GetOutput, and compare entries,
 * members and log text. Whole-region entries come first, in the order of the selected values, and
 * lattice points follow. The step in voxels is a member of its own, so the lattice tests derive it
 * from mask and step before running. The closing tests reach the same code through
 * FeatureExtraction and check GetUniqueValues.
 */
#include "ROIConstruction.h"
#include "BrainCrop.h"
#include "FeatureExtraction.h"
#include "FeatureParameterError.h"
#include "FeatureTestImages.h"
#include "ScratchHome.h"

#include "itkImageRegionConstIteratorWithIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>

using feature_test::Image2D;
using feature_test::Image3D;
using feature_test::Index;
using feature_test::MakeImage;
using feature_test::MakeImageFrom;
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;

namespace
{
using Construction2D = ROIConstruction<Image2D>;
using Construction3D = ROIConstruction<Image3D>;

// Labels 1 and 2 side by side above a strip of 4:
//   0 0 0 0 0 0
//   0 1 1 2 2 0
//   0 1 1 2 2 0
//   0 0 4 4 0 0
//   0 0 0 0 0 0
Image2D::Pointer ThreeLabelMask()
{
  // Values are listed with x fastest, so the picture above reads as the image does: index (3, 1)
  // is element 3 + 1 * 6 = 9, which is 2.
  return MakeImage<Image2D>({ 6, 5 }, { 0, 0, 0, 0, 0, 0, //
                                        0, 1, 1, 2, 2, 0, //
                                        0, 1, 1, 2, 2, 0, //
                                        0, 0, 4, 4, 0, 0, //
                                        0, 0, 0, 0, 0, 0 });
}

// Sends the construction's messages to a file in a scratch folder and returns its path for reading
// back. Call it before the run, since the messages are written while the run goes on.
template <class TConstruction>
std::string LogOf(TConstruction& construction, const std::string& name)
{
  const std::string file = MakeScratchDir(name) + "/construction.log";
  construction.m_logger.UseNewFile(file);
  return file;
}

// The order of the points matters: the result is compared as a vector, so a test using it also
// fixes the order in which voxels are listed.
std::vector<Image2D::IndexType> Indices2D(std::initializer_list<std::pair<long, long>> points)
{
  std::vector<Image2D::IndexType> indices;
  for (const auto& [x, y] : points)
  {
    indices.push_back(Index<Image2D>({ x, y }));
  }
  return indices;
}

// The values are selected as 2, 1, 4, which is neither sorted nor the order in which the mask
// shows them, so the test can tell that the entries follow the selection.
TEST(ROIConstruction, WholeRegionEntriesOfAThreeLabelMask)
{
  Construction2D construction;
  construction.m_mask = ThreeLabelMask();
  construction.m_roi = { 2, 1, 4 };
  construction.m_roiLabels = { "Edema", "Necrosis", "Enhancing" };
  const auto entries = construction.GetOutput();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].value, 2);
  EXPECT_EQ(entries[0].label, "Edema");
  // Buffer order: both voxels of row 1 come before those of row 2.
  EXPECT_EQ(entries[0].indices, Indices2D({ { 3, 1 }, { 4, 1 }, { 3, 2 }, { 4, 2 } }));
  EXPECT_EQ(entries[1].value, 1);
  EXPECT_EQ(entries[1].label, "Necrosis");
  EXPECT_EQ(entries[1].indices, Indices2D({ { 1, 1 }, { 2, 1 }, { 1, 2 }, { 2, 2 } }));
  EXPECT_EQ(entries[2].label, "Enhancing");
  EXPECT_EQ(entries[2].indices, Indices2D({ { 2, 3 }, { 3, 3 } }));
  for (const auto& entry : entries)
  {
    // A whole region has no centre and no partial window, so index and weight keep their neutral
    // values, 0 and 1.
    EXPECT_FALSE(entry.isLatticePoint);
    EXPECT_EQ(entry.weight, 1.0f);
    EXPECT_EQ(entry.index, Index<Image2D>({ 0, 0 }));
  }
  EXPECT_FALSE(construction.GetLatticeEnabled());
}

TEST(ROIConstruction, BrainSizedRegionsAreListedInBufferOrderOrOnlyNamed)
{
  // A brain-like mask of two labels (and values of no selected region)
  // whose buffer does not start at index 0, listed plane by plane on
  // several threads: each entry holds its voxels in buffer order, as one
  // sweep over the mask finds them. Told not to list them, the entries keep
  // value and label only; a value without voxels keeps an empty entry.
  auto mask = feature_test::MakeBrainCrop().second;
  // Writes through the buffer offset, since the pixel's index depends on where the region starts.
  // The value 5 is not among the selected ones and must appear in no entry.
  mask->GetBufferPointer()[7] = 5;
  // The reference: one single-threaded pass that sorts the voxels by value, in the order the
  // iterator meets them.
  std::map<int, std::vector<Image3D::IndexType>> sweep;
  itk::ImageRegionConstIteratorWithIndex<Image3D> it(mask, mask->GetBufferedRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    if (it.Get() > 0)
    {
      sweep[static_cast<int>(it.Get())].push_back(it.GetIndex());
    }
  }
  // These sizes make sure the comparison covers a large region and a much smaller one, not a few
  // voxels.
  ASSERT_GT(sweep[1].size(), 30000u);
  ASSERT_GT(sweep[2].size(), 500u);
  // With a start other than 0 along z, a listing that counted planes from 0 would give other
  // indices than the sweep.
  ASSERT_NE(mask->GetBufferedRegion().GetIndex()[2], 0);
  for (const bool listed : { true, false })
  {
    Construction3D construction;
    construction.m_mask = mask;
    construction.m_roi = { 2, 1, 3 };
    construction.m_roiLabels = { "Side", "Brain", "None" };
    // Switches between listing the voxels and naming the regions only; value and label must come
    // out the same both ways.
    construction.m_listRegionVoxels = listed;
    const auto entries = construction.GetOutput();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].value, 2);
    EXPECT_EQ(entries[0].label, "Side");
    EXPECT_EQ(entries[1].value, 1);
    EXPECT_EQ(entries[1].label, "Brain");
    // The entry keeps its place but not its name: the value is 0 and the label empty, although 3
    // and "None" were asked for.
    EXPECT_EQ(entries[2].value, 0) << "a value without voxels";
    EXPECT_EQ(entries[2].label, "");
    EXPECT_TRUE(entries[2].indices.empty());
    if (listed)
    {
      // Equality of the vectors covers order as well as content, so planes joined in the wrong
      // order by the threads would fail.
      EXPECT_TRUE(entries[0].indices == sweep[2]);
      EXPECT_TRUE(entries[1].indices == sweep[1]);
    }
    else
    {
      EXPECT_TRUE(entries[0].indices.empty());
      EXPECT_TRUE(entries[1].indices.empty());
    }
  }
}

// With neither values nor labels given, the construction takes them from the mask and writes them
// back into m_roi and m_roiLabels.
TEST(ROIConstruction, WithoutSelectedValuesEveryNonZeroMaskValueIsTaken)
{
  Construction2D construction;
  construction.m_mask = MakeImage<Image2D>({ 3, 2 }, { 0, 3, 1, 3.7f, 0, 1 });
  // The notice about the missing selection goes to standard output, not to the log file, so it is
  // captured there.
  testing::internal::CaptureStdout();
  const auto entries = construction.GetOutput();
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
              "Either the selected ROI value or Label is empty, using whatever non-zero value(s) is/are present in "
              "the mask for computation.\n"),
            std::string::npos);
  // 3 and 3.7 both truncate to 3: one region; 3.7 is not equal to 3, so it
  // contributes no voxel.
  EXPECT_EQ(construction.m_roi, (std::vector<int>{ 1, 3 }));
  // The labels are the values written as text, in the same ascending order.
  EXPECT_EQ(construction.m_roiLabels, (std::vector<std::string>{ "1", "3" }));
  ASSERT_EQ(entries.size(), 2u);
  // Element 2 is index (2, 0) and element 5 is index (2, 1). The 3.7 at (0, 1) appears in neither
  // entry.
  EXPECT_EQ(entries[0].indices, Indices2D({ { 2, 0 }, { 2, 1 } }));
  EXPECT_EQ(entries[1].indices, Indices2D({ { 1, 0 } }));
}

// Covers two ways of having no voxels: 7 does not occur in the mask at all, while -2 does occur
// but is not above 0.
TEST(ROIConstruction, ValuesWithoutVoxelsKeepAnEmptyEntry)
{
  Construction2D construction;
  auto mask = ThreeLabelMask();
  mask->SetPixel(Index<Image2D>({ 0, 0 }), -2);
  construction.m_mask = mask;
  construction.m_roi = { 7, -2 };
  construction.m_roiLabels = { "absent", "negative" };
  const auto entries = construction.GetOutput();
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& entry : entries)
  {
    // An empty entry is told by value 0, not by the value that was selected.
    EXPECT_EQ(entry.value, 0);
    EXPECT_TRUE(entry.label.empty());
    EXPECT_TRUE(entry.indices.empty());
  }
}

// Each block builds its own construction, so a refused run leaves nothing behind for the next one.
TEST(ROIConstruction, RefusesWhatWouldBreakTheList)
{
  {
    // m_mask is left null here.
    Construction2D construction;
    LogOf(construction, "nomask");
    EXPECT_THROW(construction.Update(), std::runtime_error);
  }
  {
    Construction2D construction;
    const std::string log = LogOf(construction, "zeromask");
    construction.m_mask = MakeImage<Image2D>({ 4, 4 }, {});
    try
    {
      construction.Update();
      // FAIL records the failure and returns from the test; it throws nothing that the handler
      // below could mistake for the expected error.
      FAIL() << "an all-zero mask was accepted";
    }
    catch (const std::runtime_error& error)
    {
      EXPECT_NE(std::string(error.what()).find("Mask hasn't been initialized"), std::string::npos);
    }
    // The reason must reach the log as well as the exception.
    EXPECT_NE(ReadTextFile(log).find("Mask hasn't been initialized"), std::string::npos);
    EXPECT_TRUE(construction.m_output.empty());
  }
  {
    // No selection and no value above 0 (NaN is no label): nothing to compute.
    Construction2D construction;
    LogOf(construction, "nan");
    // The first voxel is NaN and no other value is given. NaN compares false with everything, so
    // it cannot pass a test for being above 0.
    construction.m_mask = MakeImage<Image2D>({ 3, 3 }, { std::numeric_limits<float>::quiet_NaN() });
    // The search for values prints its notice before the run fails. The capture has to be ended
    // again below, because gtest allows one at a time.
    testing::internal::CaptureStdout();
    EXPECT_THROW(construction.Update(), std::runtime_error);
    testing::internal::GetCapturedStdout();
  }
  {
    // Two values, one label: the second value would read past the labels.
    Construction2D construction;
    LogOf(construction, "labels");
    construction.m_mask = ThreeLabelMask();
    construction.m_roi = { 1, 2 };
    construction.m_roiLabels = { "Necrosis" };
    EXPECT_THROW(construction.Update(), std::invalid_argument);
    // The refusal comes before the run counts as done, so the object does not pass for a finished
    // one.
    EXPECT_FALSE(construction.m_algorithmDone);
  }
  // One setting is negative in each pair and the other is valid, so the parameter named in the
  // error must be the one at fault.
  for (const auto& [window, step, parameter] :
       std::vector<std::tuple<float, float, std::string>>{ { -2.0f, 1.0f, "Window" }, { 2.0f, -1.0f, "Step" } })
  {
    Construction2D construction;
    construction.m_mask = ThreeLabelMask();
    construction.m_latticeWindow = window;
    construction.m_latticeStep = step;
    try
    {
      construction.Update();
      // Unlike FAIL, this does not return, so the second pair is still tried.
      ADD_FAILURE() << "accepted " << parameter;
    }
    catch (const FeatureParameterError& error)
    {
      EXPECT_EQ(error.parameter(), parameter);
    }
  }
}

// A window or step that does not fit is no error: the run logs the reason, switches the lattice
// off and still delivers the plain region.
TEST(ROIConstruction, LatticeSettingsThatDoNotFitAreReportedAndSwitchItOff)
{
  struct Case
  {
    float window;
    float step;
    std::vector<double> spacing;
    std::vector<std::string> messages; // expected error lines, in order
    bool enabled;
    // The radius is expected even where the lattice ends up off: window 4 at spacing 1 is refused
    // but has already given radius 2. In the last case the window of 1 is 0.5 voxel on the first
    // axis, raised to radius 1, and 4 voxels on the second, radius 2.
    std::vector<unsigned long> radius;
  };
  // The mask is 5 x 20 voxels: world extents 4 and 19 at spacing 1.
  const std::vector<Case> cases = {
    { 0, 0, { 1, 1 }, {}, false, { 0, 0 } },
    { 0,
      2,
      { 1, 1 },
      { "LatticeStep has been initialized but not LatticeWindow, so lattice has been disabled" },
      false,
      { 0, 0 } },
    { 4,
      1,
      { 1, 1 },
      { "LatticeWindow is greater than or equal to the image size in world coordinates along the axis '0', so "
        "lattice has been disabled" },
      false,
      { 2, 2 } },
    { 2,
      10,
      { 1, 1 },
      { "LatticeStep is greater than or equal to the image size in world coordinates along the axis '0', so lattice "
        "has been disabled" },
      false,
      { 1, 1 } },
    // Window below one voxel on the first axis: radius 1 there.
    { 1, 1, { 2, 0.25 }, {}, true, { 1, 2 } },
  };
  for (const Case& c : cases)
  {
    Construction2D construction;
    const std::string log = LogOf(construction, "lattice");
    // The limits are reached by equality too: the first axis spans (5 - 1) * 1 = 4, and a window
    // of 4 is already too large.
    construction.m_mask = MakeImage<Image2D>({ 5, 20 }, std::vector<float>(100, 1.0f), c.spacing);
    construction.m_roi = { 1 };
    construction.m_roiLabels = { "1" };
    construction.m_latticeWindow = c.window;
    construction.m_latticeStep = c.step;
    construction.m_latticeStepVoxels = Construction2D::ComputeLatticeStepVoxels(construction.m_mask, c.step);
    construction.Update();
    const std::string text = ReadTextFile(log);
    std::size_t position = 0;
    for (const std::string& message : c.messages)
    {
      // The search goes on from the end of the previous hit, so messages in the wrong order are
      // not found.
      const std::size_t found = text.find(message, position);
      EXPECT_NE(found, std::string::npos) << "window " << c.window << ", step " << c.step << ": " << message;
      position = found == std::string::npos ? position : found + message.size();
    }
    // Window 0 and step 0 mean that no lattice was asked for, which must not be logged as a
    // problem.
    if (c.messages.empty() && !c.enabled)
    {
      EXPECT_TRUE(text.empty()) << text;
    }
    EXPECT_EQ(construction.m_latticeEnabled, c.enabled) << "window " << c.window << ", step " << c.step;
    for (unsigned int i = 0; i < 2; ++i)
    {
      EXPECT_EQ(construction.m_latticeRadius[i], c.radius[i]) << "axis " << i << ", window " << c.window;
    }
    if (!c.enabled)
    {
      ASSERT_EQ(construction.m_output.size(), 1u);
      // The label stays "1", without the "_Full" that it gets when lattice points follow.
      EXPECT_EQ(construction.m_output[0].label, "1");
    }
  }
}

// A window of 5 voxels has half width 2.5, which becomes radius 3. The points stay below 20 - 1 -
// 3 = 16, so 15 is the last coordinate and 18 is left out.
TEST(ROIConstruction, LatticePointsFollowTheStepFromTheFirstFittingWindow)
{
  // Step 3.0 and window 5.0 at spacing 1: step 3 voxels, radius 3, start 3;
  // on a 20-voxel axis the coordinates are 3, 6, 9, 12, 15.
  Construction2D construction;
  LogOf(construction, "grid");
  // The mask is 1 everywhere, so no grid point is dropped for lying outside the region.
  construction.m_mask = MakeImage<Image2D>({ 20, 20 }, std::vector<float>(400, 1.0f));
  construction.m_roi = { 1 };
  construction.m_roiLabels = { "Tumour" };
  construction.m_latticeWindow = 5;
  construction.m_latticeStep = 3;
  construction.m_latticeStepVoxels = Construction2D::ComputeLatticeStepVoxels(construction.m_mask, 3);
  const auto entries = construction.GetOutput();
  // One whole region and 5 * 5 points. The count is asserted because the loops below index 25
  // entries without a further check.
  ASSERT_EQ(entries.size(), 1u + 25u);
  EXPECT_EQ(entries[0].label, "Tumour_Full");
  EXPECT_EQ(entries[0].indices.size(), 400u);
  const std::vector<long> coordinates{ 3, 6, 9, 12, 15 };
  std::size_t n = 1;
  for (const long x : coordinates) // first axis slowest
  {
    for (const long y : coordinates)
    {
      const auto& entry = entries[n++];
      EXPECT_EQ(entry.index, Index<Image2D>({ x, y }));
      EXPECT_TRUE(entry.isLatticePoint);
      EXPECT_EQ(entry.label, "Tumour_Lattice");
      EXPECT_EQ(entry.value, 1);
      EXPECT_EQ(entry.weight, 1.0f);
      // Radius 3 gives a window of 7 * 7 voxels. The assertion also protects front() and element
      // 1.
      ASSERT_EQ(entry.indices.size(), 49u);
      EXPECT_EQ(entry.indices.front(), Index<Image2D>({ x - 3, y - 3 })) << "window corner, x fastest";
      EXPECT_EQ(entry.indices[1], Index<Image2D>({ x - 2, y - 3 }));
    }
  }
}

// With a step of one voxel the radius alone decides the start: 2 is the first coordinate whose
// window does not reach below 0. The upper bound is 10 - 1 - 2 = 7, itself not included.
TEST(ROIConstruction, OneVoxelStepStartsWhereTheWindowFits)
{
  Construction2D construction;
  LogOf(construction, "onevoxel");
  construction.m_mask = MakeImage<Image2D>({ 10, 10 }, std::vector<float>(100, 1.0f));
  construction.m_roi = { 1 };
  construction.m_roiLabels = { "1" };
  construction.m_latticeWindow = 4; // radius 2
  construction.m_latticeStep = 1;
  construction.m_latticeStepVoxels = Construction2D::ComputeLatticeStepVoxels(construction.m_mask, 1);
  const auto entries = construction.GetOutput();
  ASSERT_EQ(entries.size(), 1u + 25u); // coordinates 2..6 on each axis
  EXPECT_EQ(entries[1].index, Index<Image2D>({ 2, 2 }));
  EXPECT_EQ(entries.back().index, Index<Image2D>({ 6, 6 }));
  for (std::size_t i = 1; i < entries.size(); ++i)
  {
    EXPECT_EQ(entries[i].indices.size(), 25u) << "the whole window lies inside the image";
  }
}

// The two switches act separately: m_patchOnRoi decides whether voxels of other labels stay in the
// window, and m_patchWeighted whether the share of the region's voxels is kept as weight once they
// are removed.
TEST(ROIConstruction, PatchBoundaryDecidesVoxelsAndWeight)
{
  // Label 1 for x <= 3, label 2 beyond; the window around (3, 3) holds six
  // voxels of label 1 and three of label 2.
  auto mask = MakeImageFrom<Image2D>({ 9, 9 }, [](const Image2D::IndexType& i) { return i[0] <= 3 ? 1.0f : 2.0f; });
  struct Case
  {
    bool onRoi;
    bool weighted;
    std::size_t voxels;
    // The window covers x 2 to 4 and y 2 to 4. The columns x = 2 and x = 3 carry label 1, so the
    // share is 6 of 9. With the patch cut to the region and no weighting, the weight is 1 whatever
    // was cut away.
    float weight;
  };
  for (const Case& c : std::vector<Case>{ { false, false, 9, 6.0f / 9 }, // not given
                                          { true, false, 6, 1.0f },      // "ROI"
                                          { true, true, 6, 6.0f / 9 } }) // "None"
  {
    Construction2D construction;
    LogOf(construction, "patch");
    construction.m_mask = mask;
    construction.m_roi = { 1 };
    construction.m_roiLabels = { "left" };
    construction.m_latticeWindow = 2; // radius 1
    construction.m_latticeStep = 2;   // 2 voxels: points at 1, 3, 5
    construction.m_latticeStepVoxels = Construction2D::ComputeLatticeStepVoxels(mask, 2);
    construction.m_patchOnRoi = c.onRoi;
    construction.m_patchWeighted = c.weighted;
    const auto entries = construction.GetOutput();
    // Points on label 2 (x = 5) are candidates but belong to no selected value.
    ASSERT_EQ(entries.size(), 1u + 6u);
    // Looks the point up by its index, so the test does not depend on the order of the lattice
    // entries.
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [](const auto& entry) {
                                      return entry.isLatticePoint && entry.index == Index<Image2D>({ 3, 3 });
                                    });
    // Ends the test if the point is missing, since the iterator is dereferenced below.
    ASSERT_NE(found, entries.end());
    EXPECT_EQ(found->indices.size(), c.voxels) << "onRoi " << c.onRoi << ", weighted " << c.weighted;
    EXPECT_FLOAT_EQ(found->weight, c.weight) << "onRoi " << c.onRoi << ", weighted " << c.weighted;
    for (const auto& index : found->indices)
    {
      if (c.onRoi)
      {
        // The count of six alone would not show which voxels were kept; none of them may carry
        // label 2.
        EXPECT_EQ(mask->GetPixel(index), 1.0f);
      }
    }
  }
}

// The settings are valid, so the lattice stays enabled, yet no grid point carries the selected
// label. The result must then look like a run without a lattice.
TEST(ROIConstruction, LatticeOnBackgroundOnlyLeavesPlainRegions)
{
  // Label 1 only on odd coordinates that the grid (2, 4, ...) never meets.
  auto mask = MakeImageFrom<Image2D>({ 10, 10 }, [](const Image2D::IndexType& i)
                                     { return (i[0] % 2 == 1 && i[1] % 2 == 1) ? 1.0f : 0.0f; });
  Construction2D construction;
  LogOf(construction, "background");
  construction.m_mask = mask;
  construction.m_roi = { 1 };
  construction.m_roiLabels = { "dots" };
  construction.m_latticeWindow = 2;
  construction.m_latticeStep = 4;
  construction.m_latticeStepVoxels = Construction2D::ComputeLatticeStepVoxels(mask, 4);
  const auto entries = construction.GetOutput();
  EXPECT_TRUE(construction.m_latticeEnabled);
  ASSERT_EQ(entries.size(), 1u);
  // The "_Full" suffix depends on lattice points having been found, not on the lattice being
  // enabled.
  EXPECT_EQ(entries[0].label, "dots");
  // Five odd x coordinates times five odd y coordinates.
  EXPECT_EQ(entries[0].indices.size(), 25u);
}

// Window and step are lengths in world units, so one setting gives a different number of voxels on
// each axis.
TEST(ROIConstruction, ThreeDimensionalLatticeOnATwoLabelMaskWithAnisotropicSpacing)
{
  // 12 x 6 x 4 voxels of 0.5 x 1 x 4 mm; label 1 for z < 2, label 2 above.
  auto mask = MakeImageFrom<Image3D>({ 12, 6, 4 }, [](const Image3D::IndexType& i) { return i[2] < 2 ? 1.0f : 2.0f; },
                                     { 0.5, 1.0, 4.0 });
  Construction3D construction;
  LogOf(construction, "volume");
  construction.m_mask = mask;
  construction.m_roi = { 1, 2 };
  construction.m_roiLabels = { "low", "high" };
  construction.m_latticeWindow = 2; // radius 2, 1 and 1 (0.5 voxel on z)
  construction.m_latticeStep = 1;   // 2, 1 and 1 voxels
  // A step of 1 mm is 2 voxels on x, 1 on y and a quarter of a voxel on z, where it is raised to
  // 1; a step of 0 voxels could not advance.
  construction.m_latticeStepVoxels = Construction3D::ComputeLatticeStepVoxels(mask, 1);
  const auto entries = construction.GetOutput();
  EXPECT_EQ(construction.m_latticeStepVoxels[0], 2u);
  EXPECT_EQ(construction.m_latticeStepVoxels[1], 1u);
  EXPECT_EQ(construction.m_latticeStepVoxels[2], 1u);
  EXPECT_EQ(construction.m_latticeRadius[0], 2u);
  EXPECT_EQ(construction.m_latticeRadius[1], 1u);
  EXPECT_EQ(construction.m_latticeRadius[2], 1u);
  ASSERT_GE(entries.size(), 2u);
  // Both whole regions come before the first lattice point, though the points belong to the first
  // region alone.
  EXPECT_EQ(entries[0].label, "low_Full");
  EXPECT_EQ(entries[0].indices.size(), 12u * 6u * 2u);
  EXPECT_EQ(entries[1].label, "high_Full");
  EXPECT_EQ(entries[1].indices.size(), 12u * 6u * 2u);
  // x: step 2, h 1, start 2, below 9: 2, 4, 6, 8; y: start 1, below 4: 1, 2, 3;
  // z: start 1, below 2: 1. All on label 1, z is the fastest axis.
  ASSERT_EQ(entries.size(), 2u + 4u * 3u);
  EXPECT_EQ(entries[2].index, Index<Image3D>({ 2, 1, 1 }));
  EXPECT_EQ(entries[3].index, Index<Image3D>({ 2, 2, 1 }));
  EXPECT_EQ(entries.back().index, Index<Image3D>({ 8, 3, 1 }));
  for (std::size_t i = 2; i < entries.size(); ++i)
  {
    EXPECT_EQ(entries[i].label, "low_Lattice");
    // The patch is not limited to the region here, so the whole window of 45 voxels is listed,
    // label 2 included, and the weight tells the share of label 1: 5 * 3 * 2 = 30.
    EXPECT_EQ(entries[i].indices.size(), 5u * 3u * 3u);
    // z 0..2 of which z 0 and 1 carry label 1.
    EXPECT_FLOAT_EQ(entries[i].weight, 30.0f / 45.0f);
  }
}

// The same construction reached through FeatureExtraction: selection and lattice settings are
// given as text, and the run hands back the entries, the lattice flag and the window size.
TEST(ROIConstruction, RunHandsItsMaskRegionsAndLatticeOver)
{
  const std::string folder = MakeScratchDir("run");
  FeatureExtraction<Image2D> run;
  run.SetSubjectID("S");
  run.SetOutputFilename(folder);
  run.m_mask = ThreeLabelMask();
  // Values and labels are separate lists split at the bar and paired by position: 1 with Necrosis,
  // 4 with Enhancing.
  run.SetSelectedRois("1|4", "Necrosis|Enhancing");
  run.SetRequestedFeatures(
    { { "Lattice",
        { { { "ParamName", "Window" }, { "Value", "2" } }, { { "ParamName", "Step" }, { "Value", "1" } } } } },
    { { FeatureFamily::Lattice, true } });
  // Passes the requested Lattice settings on to the run, so it has to come before the entries are
  // built.
  run.SetFeatureParam(FeatureFamily::Lattice);
  const auto entries = run.BuildRoiEntries();
  EXPECT_TRUE(run.IsLatticeComputation());
  // The size is counted in voxels: window 2 at spacing 1 has radius 1, and 2 * 1 + 1 = 3.
  EXPECT_EQ(run.GetLatticeWindowSize()[0], 3u);
  EXPECT_EQ(run.GetLatticeWindowSize()[1], 3u);
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0].label, "Necrosis_Full");
  // Label 4 lies in row 3, below the last grid row, y = 2. The region has no lattice point of its
  // own but still gets the suffix, because the other region has some.
  EXPECT_EQ(entries[1].label, "Enhancing_Full");
  // Grid points x 1..3 and y 1..2: (1,1), (1,2), (2,1), (2,2) carry label 1,
  // (3,1) and (3,2) label 2, which is not selected.
  std::vector<std::string> labels;
  std::vector<Image2D::IndexType> points;
  for (std::size_t i = 2; i < entries.size(); ++i)
  {
    labels.push_back(entries[i].label);
    points.push_back(entries[i].index);
  }
  // The first axis is the slowest, so both points of x = 1 come before those of x = 2.
  EXPECT_EQ(points, Indices2D({ { 1, 1 }, { 1, 2 }, { 2, 1 }, { 2, 2 } }));
  EXPECT_EQ(labels, std::vector<std::string>(4, "Necrosis_Lattice"));
}

// Zero and negative values are kept here, so a caller looking for region labels has to leave them
// out itself.
TEST(GetUniqueValues, KeepsTheOrderFirstSeenOrSorts)
{
  auto image = MakeImage<Image2D>({ 3, 2 }, { 5, 0, 5, -1, 0, 2 });
  // The repeated 5 and 0 are dropped where they come again, and the first occurrence sets the
  // place.
  EXPECT_EQ(GetUniqueValues<Image2D>(image, false), (std::vector<float>{ 5, 0, -1, 2 }));
  EXPECT_EQ(GetUniqueValues<Image2D>(image, true), (std::vector<float>{ -1, 0, 2, 5 }));
}
} // namespace
