// Images created on a reference grid, and label values replaced from value
// lists written as text.
#include "ImageCreation.h"
#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <itkImageRegionConstIterator.h>

using namespace imageio_testing;

namespace
{
template <class TImage>
bool AllVoxelsAre(const typename TImage::Pointer& image, float value)
{
  itk::ImageRegionConstIterator<TImage> it(image, image->GetBufferedRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    if (it.Get() != value)
    {
      return false;
    }
  }
  return true;
}

template <class TImage>
void ExpectSameGrid(const typename TImage::Pointer& expected, const typename TImage::Pointer& actual)
{
  EXPECT_EQ(actual->GetLargestPossibleRegion(), expected->GetLargestPossibleRegion());
  EXPECT_EQ(actual->GetBufferedRegion(), expected->GetBufferedRegion());
  EXPECT_EQ(actual->GetSpacing(), expected->GetSpacing());
  EXPECT_EQ(actual->GetOrigin(), expected->GetOrigin());
  EXPECT_EQ(actual->GetDirection(), expected->GetDirection());
}

// A 3 x 2 plane (2-D) or 3 x 2 x 1 volume (3-D) holding 0, 1, 2, 1.5, 3, 1.
template <class TImage>
typename TImage::Pointer Labels()
{
  std::vector<itk::SizeValueType> size = { 3, 2 };
  if (TImage::ImageDimension == 3)
  {
    size.push_back(1);
  }
  auto image = MakeIndexImage<TImage>(size);
  const float values[] = { 0, 1, 2, 1.5f, 3, 1 };
  float* buffer = image->GetBufferPointer();
  std::copy(std::begin(values), std::end(values), buffer);
  return image;
}

template <class TImage>
std::vector<float> Values(const typename TImage::Pointer& image)
{
  const float* buffer = image->GetBufferPointer();
  return std::vector<float>(buffer, buffer + image->GetBufferedRegion().GetNumberOfPixels());
}
} // namespace

TEST(CreateImageLike, NewImageOnTheReferenceGridFilledWithTheValue)
{
  const Direction3 oblique = ObliqueDirection();
  auto reference = MakeIndexImage<Float3>({ 5, 4, 3 }, 0, { 0.5, 1, 2 }, { -3, 4, 5 }, &oblique);
  auto created = CreateImageLike<Float3>(reference, 7.5f);
  ASSERT_TRUE(created);
  EXPECT_NE(created->GetBufferPointer(), reference->GetBufferPointer());
  ExpectSameGrid<Float3>(reference, created);
  EXPECT_TRUE(AllVoxelsAre<Float3>(created, 7.5f));
  EXPECT_EQ(reference->GetPixel({ { 4, 3, 2 } }), 4 + 30 + 200); // reference untouched

  auto plane = MakeIndexImage<Float2>({ 6, 2 }, 0, { 2, 3 });
  auto createdPlane = CreateImageLike<Float2>(plane, 0.0f);
  ExpectSameGrid<Float2>(plane, createdPlane);
  EXPECT_TRUE(AllVoxelsAre<Float2>(createdPlane, 0.0f));

  auto series = MakeIndexImage<Float4>({ 2, 2, 2, 4 }, 0, { 1, 1, 1, 2.5 });
  auto createdSeries = CreateImageLike<Float4>(series, -1.0f);
  ExpectSameGrid<Float4>(series, createdSeries);
  EXPECT_TRUE(AllVoxelsAre<Float4>(createdSeries, -1.0f));
}

TEST(CreateImageLike, EmptyAndNullReferences)
{
  auto empty = Float3::New();
  Float3::SizeType size = { { 5, 0, 3 } };
  empty->SetRegions(size);
  empty->Allocate();
  auto created = CreateImageLike<Float3>(empty, 1.0f);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->GetBufferedRegion().GetNumberOfPixels(), 0u);
  EXPECT_FALSE(CreateImageLike<Float3>(Float3::Pointer(), 1.0f));
}

TEST(ReplaceImageValues, EachVoxelIsMatchedOnItsOriginalValue)
{
  struct Case
  {
    std::string oldValues;
    std::string newValues;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
    { "1", "5", { 0, 5, 2, 1.5f, 3, 5 } },              // 1.5 is not 1
    { "1x2", "2x1", { 0, 2, 1, 1.5f, 3, 2 } },          // a swap stays a swap
    { "1x2", "2x3", { 0, 2, 3, 1.5f, 3, 2 } },          // no chain through a written value
    { "1.5", "9", { 0, 1, 2, 9, 3, 1 } },               // exact match of a fraction
    { "3x0", "0x-4.25", { -4.25f, 1, 2, 1.5f, 0, 1 } }, // negative values
    { " 1 x +2", "7 x 8 ", { 0, 7, 8, 1.5f, 3, 7 } },   // blanks and a plus sign
    { "", "", { 0, 1, 2, 1.5f, 3, 1 } },                // no pairs, nothing changes
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.oldValues + " -> " + c.newValues);
    auto image = Labels<Float3>();
    auto changed = ReplaceImageValues<Float3>(image, c.oldValues, c.newValues);
    ASSERT_EQ(changed.GetPointer(), image.GetPointer()); // changed in place
    EXPECT_EQ(Values<Float3>(changed), c.expected);
  }
  auto plane = Labels<Float2>();
  EXPECT_EQ(Values<Float2>(ReplaceImageValues<Float2>(plane, "1x2", "2x1")),
            (std::vector<float>{ 0, 2, 1, 1.5f, 3, 2 }));
}

TEST(ReplaceImageValues, RefusesListsThatDoNotPairOrAreNotNumbers)
{
  struct Case
  {
    std::string oldValues;
    std::string newValues;
    std::string message;
  };
  const std::string sizeMessage =
    "Change values needs the old and new values to be of same size, for example '-cv 1x2,2x3.\n";
  const std::vector<Case> cases = {
    { "1x2", "3", sizeMessage },
    { "1", "3x4", sizeMessage },
    { "ax1", "2x3", "'a' is not a number" },
    { "1x2", "2xone", "'one' is not a number" },
    { "x1", "2x3", "'' is not a number" },
    { "1", "nan", "'nan' is not a number" },
    { "1", "1e999", "'1e999' is not a number" },
    { "1", "2,5", "'2,5' is not a number" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.oldValues + " -> " + c.newValues);
    auto image = Labels<Float3>();
    const std::vector<float> before = Values<Float3>(image);
    Float3::Pointer result;
    const std::string report =
      CaptureStderr([&] { result = ReplaceImageValues<Float3>(image, c.oldValues, c.newValues); });
    EXPECT_FALSE(result);
    EXPECT_EQ(Values<Float3>(image), before);
    EXPECT_NE(report.find(c.message), std::string::npos) << report;
  }
}
