#include "ExtractImagesAlongAxis.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

using imageio_testing::Float3;
using imageio_testing::Float4;
using imageio_testing::MakeIndexImage;

namespace
{
// The identity direction with axes a and b swapped.
Float4::DirectionType Swapped(unsigned int a, unsigned int b)
{
  Float4::DirectionType direction;
  direction.SetIdentity();
  direction[a][a] = 0;
  direction[a][b] = 1;
  direction[b][a] = 1;
  direction[b][b] = 0;
  return direction;
}
} // namespace

TEST(ExtractImagesAlongAxis, VolumesComeInTimeOrderWithTheirOwnValues)
{
  const Float4::DirectionType direction = Swapped(0, 1);
  auto series = MakeIndexImage<Float4>({ 3, 4, 2, 5 }, 0, { 0.5, 0.75, 2, 3 }, { 1, 2, 3, 0 }, &direction);
  const auto volumes = ExtractVolumesAlongTime(series);
  ASSERT_EQ(volumes.size(), 5u);
  for (std::size_t t = 0; t < volumes.size(); ++t)
  {
    const Float3::IndexType index = { { 2, 3, 1 } };
    EXPECT_FLOAT_EQ(volumes[t]->GetPixel(index), 2 + 30 + 100 + 1000.0f * t);
    EXPECT_EQ(volumes[t]->GetLargestPossibleRegion().GetSize()[2], 2u);
    EXPECT_DOUBLE_EQ(volumes[t]->GetSpacing()[1], 0.75);
    EXPECT_DOUBLE_EQ(volumes[t]->GetDirection()[0][1], 1.0);
  }
  // Each volume owns its buffer: changing one changes neither the series nor another volume.
  volumes[0]->FillBuffer(-1);
  EXPECT_FLOAT_EQ(volumes[1]->GetPixel({ { 0, 0, 0 } }), 1000.0f);
  EXPECT_FLOAT_EQ(series->GetPixel({ { 0, 0, 0, 0 } }), 0.0f);

  const auto identity = ExtractImagesAlongAxis<Float4, Float3>(series, 3, true);
  EXPECT_DOUBLE_EQ(identity[0]->GetDirection()[0][0], 1.0);
}

TEST(ExtractImagesAlongAxis, OneOrNoTimePoint)
{
  EXPECT_EQ(ExtractVolumesAlongTime(MakeIndexImage<Float4>({ 2, 2, 2, 1 })).size(), 1u);
  auto empty = Float4::New();
  Float4::RegionType region;
  region.SetSize({ { 2, 2, 2, 0 } });
  empty->SetRegions(region);
  empty->Allocate();
  EXPECT_TRUE(ExtractVolumesAlongTime(empty).empty());
}

// A series whose direction turns the time axis into the third spatial one has
// no 3 x 3 direction for its volumes: the cut is refused with its reason (the
// error stream still gets the toolkit's text) rather than handing on volumes
// without pixels.
TEST(ExtractImagesAlongAxis, ADegenerateDirectionIsThrownWithTheAxisAndIndex)
{
  const Float4::DirectionType direction = Swapped(2, 3);
  auto series = MakeIndexImage<Float4>({ 3, 4, 2, 5 }, 0, { 1, 1, 2.5, 3 }, { 0, 0, 0, 0 }, &direction);
  testing::internal::CaptureStderr();
  std::string reason;
  try
  {
    ExtractVolumesAlongTime(series);
  }
  catch (const std::runtime_error& error)
  {
    reason = error.what();
  }
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reason, "Image 0 along axis 3 could not be cut out: the image toolkit stopped with \"Invalid "
                    "submatrix extracted for collapsed direction\"");
  EXPECT_EQ(printed.rfind("Extracting failed: ", 0), 0u) << printed;
  // With the identity direction asked for, the same series is cut.
  EXPECT_EQ((ExtractImagesAlongAxis<Float4, Float3>(series, 3, true).size()), 5u);
}
