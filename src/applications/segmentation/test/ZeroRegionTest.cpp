#include "ZeroRegion.h"
#include "SegmentationTestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace GeodesicTrainingSegmentation;
using segmentation_testing::MakeImage;
using segmentation_testing::Values;

namespace
{
using Float2 = itk::Image<float, 2>;
using Float3 = itk::Image<float, 3>;

// An image drawn as rows of text: '0' exactly 0, 'n' not a number, any other
// character a non-zero intensity.
Float2::Pointer Drawn(const std::vector<std::string>& rows)
{
  return MakeImage<Float2>({ rows[0].size(), rows.size() },
                           [&](const Float2::IndexType& i)
                           {
                             const char c = rows[static_cast<std::size_t>(i[1])][static_cast<std::size_t>(i[0])];
                             return c == '0' ? 0.0f : c == 'n' ? std::nanf("") : 50.0f;
                           });
}

std::vector<unsigned char> Expected(const std::vector<std::string>& rows)
{
  std::vector<unsigned char> mask;
  for (const auto& row : rows)
    for (const char c : row)
      mask.push_back(c == 'z' ? 1 : 0);
  return mask;
}
} // namespace

// The zero region is the zeros joined to the border through zeros that share
// a face: a hole enclosed by tissue, a zero that meets the outside only at a
// corner and a NaN are not part of it; a channel of zeros from the border
// into the tissue is.
TEST(ZeroRegion, ZerosJoinedToTheBorderByFaces)
{
  const std::vector<std::string> image{
    "00000000",
    "01111110",
    "01001010",
    "011110n0",
    "01011000",
    "01100000",
  };
  // z: the zero region by hand.
  const std::vector<std::string> region{
    "zzzzzzzz",
    "z......z",
    "z....z.z",
    "z....z.z",
    "z....zzz",
    "z..zzzzz",
  };
  const auto mask = ZeroRegionOf<2>(*Drawn(image));
  EXPECT_EQ(Values<ZeroRegionMask<2>>(mask), Expected(region));
  EXPECT_EQ(mask->GetLargestPossibleRegion(), Drawn(image)->GetLargestPossibleRegion());

  // An image without zeros on its border has no zero region, however many
  // zeros it holds (water in a CT).
  const auto inside = ZeroRegionOf<2>(*Drawn({ "111", "101", "111" }));
  EXPECT_EQ(Values<ZeroRegionMask<2>>(inside), std::vector<unsigned char>(9, 0));
  EXPECT_EQ(Values<ZeroRegionMask<2>>(ZeroRegionOf<2>(*Drawn({ "000", "000" }))), std::vector<unsigned char>(6, 1));
}

// A single slice of a volume: its one voxel along the third axis is no
// border, so a zero enclosed in the slice is not outside; in a volume of
// several slices the first and last slices are border.
TEST(ZeroRegion, SingleSliceAndSlabsOfAVolume)
{
  const auto slice = MakeImage<Float3>({ 5, 5, 1 }, [](const Float3::IndexType& i)
                                      { return (i[0] == 2 && i[1] == 2) || i[0] == 0 ? 0.0f : 10.0f; });
  const auto mask = ZeroRegionOf<3>(*slice);
  std::vector<unsigned char> expected(25, 0);
  for (long y = 0; y < 5; ++y)
    expected[static_cast<std::size_t>(5 * y)] = 1;
  EXPECT_EQ(Values<ZeroRegionMask<3>>(mask), expected);

  // Three slices: a zero in the middle of the middle slice is enclosed; a
  // column of zeros through all three reaches the top and bottom slices.
  const auto column = MakeImage<Float3>({ 5, 5, 3 }, [](const Float3::IndexType& i)
                                       { return i[0] == 2 && i[1] == 2 ? 0.0f : 10.0f; });
  const auto columnMask = Values<ZeroRegionMask<3>>(ZeroRegionOf<3>(*column));
  EXPECT_EQ(columnMask[2 + 5 * 2 + 25 * 1], 1);
  EXPECT_EQ(std::count(columnMask.begin(), columnMask.end(), 1), 3);
  const auto enclosed = MakeImage<Float3>({ 5, 5, 3 }, [](const Float3::IndexType& i)
                                         { return i[0] == 2 && i[1] == 2 && i[2] == 1 ? 0.0f : 10.0f; });
  EXPECT_EQ(Values<ZeroRegionMask<3>>(ZeroRegionOf<3>(*enclosed)), std::vector<unsigned char>(75, 0));
}
