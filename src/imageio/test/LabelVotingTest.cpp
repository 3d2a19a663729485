#include "LabelVoting.h"

#include <gtest/gtest.h>

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <functional>
#include <set>

namespace
{
template <unsigned int D>
typename itk::Image<float, D>::Pointer Labels(const typename itk::Image<float, D>::SizeType& size,
                                              const std::function<float(const itk::Index<D>&)>& label)
{
  using Image = itk::Image<float, D>;
  auto image = Image::New();
  image->SetRegions(size);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<Image> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
    it.Set(label(it.GetIndex()));
  return image;
}

template <class TImage>
std::set<float> ValuesOf(const typename TImage::Pointer& image)
{
  std::set<float> values;
  itk::ImageRegionConstIterator<TImage> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
    values.insert(it.Get());
  return values;
}
} // namespace

// A single value stays everywhere; a one-voxel island is voted away by its
// surroundings (which nearest-neighbour resampling would keep); regions keep
// their labels, negative ones too, and fractions are cut as a 16-bit cast
// cuts them (2.7 votes as 2).
TEST(LabelVoting, VotesTheStrongestSmoothedLabel)
{
  using Image3 = itk::Image<float, 3>;
  const auto constant = VoteLabels<Image3>(Labels<3>({ { 4, 5, 4 } }, [](const itk::Index<3>&) { return 7.0F; }));
  EXPECT_EQ(ValuesOf<Image3>(constant), std::set<float>{ 7.0F });

  const auto image = Labels<3>({ { 12, 12, 6 } },
                               [](const itk::Index<3>& i)
                               {
                                 if (i[0] == 3 && i[1] == 3 && i[2] == 3)
                                   return 5.0F; // island in the negative region
                                 return i[0] < 6 ? -3.0F : 2.7F;
                               });
  const auto voted = VoteLabels<Image3>(image);
  EXPECT_EQ(ValuesOf<Image3>(voted), (std::set<float>{ -3.0F, 2.0F }));
  EXPECT_EQ(voted->GetPixel({ { 3, 3, 3 } }), -3.0F);
  EXPECT_EQ(voted->GetPixel({ { 1, 6, 2 } }), -3.0F);
  EXPECT_EQ(voted->GetPixel({ { 10, 6, 2 } }), 2.0F);
  EXPECT_EQ(voted->GetLargestPossibleRegion(), image->GetLargestPossibleRegion());
}

// Series (4-D) and planes (2-D) vote the same way.
TEST(LabelVoting, PlanesAndSeries)
{
  using Image2 = itk::Image<float, 2>;
  using Image4 = itk::Image<float, 4>;
  const auto plane = VoteLabels<Image2>(
    Labels<2>({ { 10, 10 } }, [](const itk::Index<2>& i) { return (i[0] == 5 && i[1] == 5) ? 3.0F : 1.0F; }));
  EXPECT_EQ(ValuesOf<Image2>(plane), std::set<float>{ 1.0F });
  const auto series =
    VoteLabels<Image4>(Labels<4>({ { 8, 8, 4, 5 } }, [](const itk::Index<4>& i) { return i[1] < 4 ? 0.0F : 4.0F; }));
  EXPECT_EQ(ValuesOf<Image4>(series), (std::set<float>{ 0.0F, 4.0F }));
  EXPECT_EQ(series->GetPixel({ { 2, 1, 2, 3 } }), 0.0F);
  EXPECT_EQ(series->GetPixel({ { 2, 6, 2, 3 } }), 4.0F);
}
