// Images created on a reference grid, and label values replaced as lists of
// changes say (read from the lists a user types).
#include "ImageCreation.h"
#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <itkImageRegionConstIterator.h>

using namespace imageio_testing;

namespace
{
// Only the buffered region is walked and the comparison is exact, so the value must be one a float
// holds exactly, such as 7.5. An image without voxels passes because the loop never runs, so its
// size has to be checked separately.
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

// Every property is compared without tolerance, so the created grid must carry the very same
// numbers as the reference. Both pointers are dereferenced and must not be null.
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
  // The third extent of 1 keeps the voxel count at 3 x 2 = 6 in either dimension, so the six
  // values below fill the buffer exactly.
  std::vector<itk::SizeValueType> size = { 3, 2 };
  if (TImage::ImageDimension == 3)
  {
    size.push_back(1);
  }
  auto image = MakeIndexImage<TImage>(size);
  // The first index runs fastest: 0, 1, 2 form the row y = 0 and 1.5, 3, 1 the row y = 1. The
  // value 1 occurs twice, so a replacement that stops at its first match shows up.
  const float values[] = { 0, 1, 2, 1.5f, 3, 1 };
  float* buffer = image->GetBufferPointer();
  std::copy(std::begin(values), std::end(values), buffer);
  return image;
}

// Returns a copy, so values taken before a replacement in place can still be compared afterwards.
template <class TImage>
std::vector<float> Values(const typename TImage::Pointer& image)
{
  const float* buffer = image->GetBufferPointer();
  return std::vector<float>(buffer, buffer + image->GetBufferedRegion().GetNumberOfPixels());
}
} // namespace

TEST(CreateImageLike, NewImageOnTheReferenceGridFilledWithTheValue)
{
  // Direction, spacing and origin all differ from ITK's defaults (identity, 1 and 0), so a
  // property that was not carried over fails the comparison.
  const Direction3 oblique = ObliqueDirection();
  auto reference = MakeIndexImage<Float3>({ 5, 4, 3 }, 0, { 0.5, 1, 2 }, { -3, 4, 5 }, &oblique);
  auto created = CreateImageLike<Float3>(reference, 7.5f);
  ASSERT_TRUE(created);
  // With a shared buffer, filling the new image would overwrite the reference's voxels.
  EXPECT_NE(created->GetBufferPointer(), reference->GetBufferPointer());
  ExpectSameGrid<Float3>(reference, created);
  EXPECT_TRUE(AllVoxelsAre<Float3>(created, 7.5f));
  EXPECT_EQ(reference->GetPixel({ { 4, 3, 2 } }), 4 + 30 + 200); // reference untouched

  auto plane = MakeIndexImage<Float2>({ 6, 2 }, 0, { 2, 3 });
  auto createdPlane = CreateImageLike<Float2>(plane, 0.0f);
  ExpectSameGrid<Float2>(plane, createdPlane);
  EXPECT_TRUE(AllVoxelsAre<Float2>(createdPlane, 0.0f));

  // The spacing of 2.5 along the fourth axis shows that the grid is carried over beyond the three
  // spatial axes.
  auto series = MakeIndexImage<Float4>({ 2, 2, 2, 4 }, 0, { 1, 1, 1, 2.5 });
  auto createdSeries = CreateImageLike<Float4>(series, -1.0f);
  ExpectSameGrid<Float4>(series, createdSeries);
  EXPECT_TRUE(AllVoxelsAre<Float4>(createdSeries, -1.0f));
}

TEST(CreateImageLike, EmptyAndNullReferences)
{
  auto empty = Float3::New();
  // One extent of zero gives 5 x 0 x 3 = 0 voxels. Such a reference still yields an image, while a
  // null one yields null.
  Float3::SizeType size = { { 5, 0, 3 } };
  empty->SetRegions(size);
  empty->Allocate();
  auto created = CreateImageLike<Float3>(empty, 1.0f);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->GetBufferedRegion().GetNumberOfPixels(), 0u);
  EXPECT_FALSE(CreateImageLike<Float3>(Float3::Pointer(), 1.0f));
}

// The lists as the drawing panel's user types them, read into changes and
// applied.
TEST(ReplaceImageValues, EachVoxelIsMatchedOnItsOriginalValue)
{
  struct Case
  {
    std::string oldValues;
    std::string newValues;
    std::vector<float> expected;
  };
  // Entries are separated by "x" and paired by position. For "1x2" to "2x1", applying the pairs
  // one after the other would turn 0, 1, 2, 1.5, 3, 1 into 0, 2, 2, 1.5, 3, 2 and then 0, 1, 1,
  // 1.5, 3, 1, losing the swap.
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
    LabelValueChanges changes;
    // An empty message means that the lists were read.
    ASSERT_EQ(ReadLabelValueChanges(c.oldValues, c.newValues, changes), "");
    // Each case needs a fresh image, since the replacement alters the one it is given.
    auto image = Labels<Float3>();
    auto changed = ReplaceImageValues<Float3>(image, changes);
    ASSERT_EQ(changed.GetPointer(), image.GetPointer()); // changed in place
    EXPECT_EQ(Values<Float3>(changed), c.expected);
  }
  auto plane = Labels<Float2>();
  EXPECT_EQ(Values<Float2>(ReplaceImageValues<Float2>(plane, LabelValueChanges{ { 1, 2 }, { 2, 1 } })),
            (std::vector<float>{ 0, 2, 1, 1.5f, 3, 2 }));
}

TEST(ReplaceImageValues, RefusesListsThatDoNotPairAndNullImages)
{
  auto image = Labels<Float3>();
  const std::vector<float> before = Values<Float3>(image);
  EXPECT_FALSE(ReplaceImageValues<Float3>(image, LabelValueChanges{ { 1, 2 }, { 3 } }));
  EXPECT_EQ(Values<Float3>(image), before);
  // The lists pair here, which leaves the null image as the only ground for refusal.
  EXPECT_FALSE(ReplaceImageValues<Float3>(Float3::Pointer(), LabelValueChanges{ { 1 }, { 2 } }));
}

TEST(ReadLabelValueChanges, RefusesListsThatDoNotPairOrAreNotNumbers)
{
  struct Case
  {
    std::string oldValues;
    std::string newValues;
    std::string message;
  };
  // Each message is a fragment looked for within the whole text. Where an entry is not a number,
  // both lists have equally many entries, so the count cannot be what is refused. A leading "x"
  // gives an empty entry, unlike a wholly empty list, which gives none.
  const std::vector<Case> cases = {
    { "1x2", "3", "the old values '1x2' give 2 and the new values '3' give 1" },
    { "1", "3x4", "the old values '1' give 1 and the new values '3x4' give 2" },
    { "ax1", "2x3", "The entry 'a' of the old values 'ax1' is not a number" },
    { "1x2", "2xone", "The entry 'one' of the new values '2xone' is not a number" },
    { "x1", "2x3", "The entry '' of the old values 'x1' is not a number" },
    { "1", "nan", "The entry 'nan' of the new values 'nan' is not a number" },
    { "1", "1e999", "The entry '1e999' of the new values '1e999' is not a number" },
    { "1", "2,5", "The entry '2,5' of the new values '2,5' is not a number" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.oldValues + " -> " + c.newValues);
    // Starting from 7 and 8 exposes a partial result: in "1x2" to "2xone" the old values are all
    // readable, yet they must not be stored.
    LabelValueChanges changes{ { 7 }, { 8 } };
    const std::string message = ReadLabelValueChanges(c.oldValues, c.newValues, changes);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(changes.oldValues, std::vector<double>{ 7 }); // left as it was
    EXPECT_EQ(changes.newValues, std::vector<double>{ 8 });
  }
}
