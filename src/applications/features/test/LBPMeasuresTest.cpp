#include "LBPMeasures.h"
#include "BrainCrop.h"
#include "FeatureTestImages.h"
#include "ItkThreads.h"

#include "itkConstNeighborhoodIterator.h"
#include "itkZeroFluxNeumannBoundaryCondition.h"

#include <gtest/gtest.h>

#include <cmath>

using feature_test::Image2D;
using feature_test::Image3D;
using feature_test::MakeImage;
using feature_test::MakeImageFrom;
using feature_test::MakeOnes;

namespace
{
// The sum of the pattern codes of the masked image (0 outside the mask) by
// ITK's neighbourhood iterator with its zero-flux boundary, each code summed
// as a float, in buffer order.
template <class TImage>
double ReferenceCodeSum(const typename TImage::Pointer& image, const typename TImage::Pointer& mask, int radius)
{
  const auto region = image->GetBufferedRegion();
  auto masked = TImage::New();
  masked->SetRegions(region);
  masked->Allocate();
  for (std::size_t p = 0; p < region.GetNumberOfPixels(); ++p)
  {
    masked->GetBufferPointer()[p] = mask->GetBufferPointer()[p] != 0 ? image->GetBufferPointer()[p] : 0.0f;
  }
  typename TImage::SizeType box;
  box.Fill(static_cast<itk::SizeValueType>(radius));
  itk::ConstNeighborhoodIterator<TImage, itk::ZeroFluxNeumannBoundaryCondition<TImage>> neighbours(box, masked, region);
  double sum = 0;
  for (neighbours.GoToBegin(); !neighbours.IsAtEnd(); ++neighbours)
  {
    double code = 0;
    for (std::size_t k = 0; k < neighbours.Size(); ++k)
    {
      code += neighbours.GetPixel(k) > neighbours.GetCenterPixel() ? std::ldexp(1.0, static_cast<int>(k)) : 0.0;
    }
    sum += static_cast<float>(code);
  }
  return sum;
}

template <class TImage>
double Lbp(const typename TImage::Pointer& image, const typename TImage::Pointer& mask, int radius,
           float radiusWorld = -1.0f, int neighborhood = 0, int style = 2)
{
  LBPMeasures<TImage> lbp;
  lbp.SetRadius(radius);
  lbp.SetRadiusWorld(radiusWorld);
  lbp.SetInputImage(image);
  lbp.SetInputMask(mask);
  lbp.SetNeighborhood(neighborhood);
  lbp.SetLBPStyle(style);
  lbp.Update();
  const auto features = lbp.GetOutput();
  EXPECT_EQ(features.size(), 1u);
  return features.at("LBP");
}

TEST(LBPMeasures, HandComputedCodesWithEdgeReplication)
{
  // One bright pixel at (2, 1) of a 3 x 3 image. Bits: (-1,-1) 0, (0,-1) 1,
  // (1,-1) 2, (-1,0) 3, centre 4, (1,0) 5, (-1,1) 6, (0,1) 7, (1,1) 8.
  // Codes: (1,0) 256; (2,0) 128 + 256 (x+1 replicates column 2); (1,1) 32;
  // (1,2) 4; (2,2) 2 + 4; all others 0.
  const auto image = MakeImage<Image2D>({ 3, 3 }, { 0, 0, 0, 0, 0, 1, 0, 0, 0 });
  EXPECT_DOUBLE_EQ(Lbp<Image2D>(image, MakeOnes<Image2D>({ 3, 3 }), 1), (256.0 + 384 + 32 + 4 + 6) / 9);
}

TEST(LBPMeasures, BrighterRightNeighbourSetsBitFiveAndItsReplicas)
{
  // Pixel (0, 0) of a 2 x 1 image: its right neighbour is brighter; the left
  // neighbour replicates the pixel itself and sets nothing; rows above and
  // below replicate the row: (1,-1) and (1,1) also see the bright pixel.
  const auto image = MakeImage<Image2D>({ 2, 1 }, { 0, 5 });
  EXPECT_DOUBLE_EQ(Lbp<Image2D>(image, MakeOnes<Image2D>({ 2, 1 }), 1), (4.0 + 32 + 256) / 2);
}

TEST(LBPMeasures, MaskedImageAndRegionEdges)
{
  // A constant region inside 0: codes inside are 0, pixels outside next to
  // the region see brighter neighbours.
  const auto image = MakeImageFrom<Image2D>({ 6, 6 }, [](const Image2D::IndexType&) { return 4.0f; });
  const auto mask = MakeImageFrom<Image2D>({ 6, 6 }, [](const Image2D::IndexType& i)
                                           { return i[0] >= 2 && i[0] < 4 && i[1] >= 2 && i[1] < 4 ? 1.0f : 0.0f; });
  EXPECT_GT(Lbp<Image2D>(image, mask, 1), 0);
  EXPECT_EQ(Lbp<Image2D>(image, MakeImage<Image2D>({ 6, 6 }, {}), 1), 0) << "all-zero mask";
  EXPECT_EQ(Lbp<Image2D>(image, MakeOnes<Image2D>({ 6, 6 }), 1), 0) << "region filling the image";
}

TEST(LBPMeasures, WorldRadiusAndStoredParameters)
{
  const auto image = MakeImageFrom<Image2D>({ 9, 9 }, [](const Image2D::IndexType& i)
                                            { return static_cast<float>((i[0] * 7 + i[1] * 3) % 5); });
  const auto mask = MakeOnes<Image2D>({ 9, 9 });
  const double one = Lbp<Image2D>(image, mask, 1);
  const double two = Lbp<Image2D>(image, mask, 2);
  const double three = Lbp<Image2D>(image, mask, 3);
  EXPECT_NE(one, two);
  EXPECT_EQ(Lbp<Image2D>(image, mask, -1, 0.7f), one);
  EXPECT_EQ(Lbp<Image2D>(image, mask, -1, 2.4f), two);
  EXPECT_EQ(Lbp<Image2D>(image, mask, -1, 2.5f), three);
  EXPECT_EQ(Lbp<Image2D>(image, mask, -1, 0.0f), 0) << "radius 0: the centre alone";
  EXPECT_EQ(Lbp<Image2D>(image, mask, 1, -1, 16, 0), one) << "neighbourhood and style are stored only";
  // Anisotropic spacing: 1.0 mm on 0.5 x 1 mm pixels is radius (2, 1).
  auto anisotropic = MakeImageFrom<Image2D>(
    { 9, 9 }, [](const Image2D::IndexType& i) { return static_cast<float>((i[0] * 7 + i[1] * 3) % 5); }, { 0.5, 1.0 });
  auto anisotropicMask = MakeImageFrom<Image2D>({ 9, 9 }, [](const Image2D::IndexType&) { return 1.0f; }, { 0.5, 1.0 });
  const double world = Lbp<Image2D>(anisotropic, anisotropicMask, -1, 1.0f);
  EXPECT_NE(world, one);
  EXPECT_NE(world, two);
}

TEST(LBPMeasures, ThreeDimensionalCodesOfOneBrightVoxel)
{
  // Each of the 26 neighbours of the bright centre sets the bit of the
  // opposite direction once: the bits 0..26 without 13.
  const auto volume = MakeImageFrom<Image3D>({ 3, 3, 3 }, [](const Image3D::IndexType& i)
                                             { return i[0] == 1 && i[1] == 1 && i[2] == 1 ? 9.0f : 0.0f; });
  const auto mask = MakeOnes<Image3D>({ 3, 3, 3 });
  EXPECT_DOUBLE_EQ(Lbp<Image3D>(volume, mask, 1), (134217727.0 - 8192.0) / 27);
}

TEST(LBPMeasures, BoxesTooLargeForAPatternCodeAreRefused)
{
  const auto image = MakeOnes<Image2D>({ 20, 20 });
  EXPECT_NO_THROW(Lbp<Image2D>(image, image, 5));
  EXPECT_THROW(Lbp<Image2D>(image, image, 6), std::invalid_argument);
  const auto volume = MakeOnes<Image3D>({ 8, 8, 8 });
  EXPECT_NO_THROW(Lbp<Image3D>(volume, volume, 2));
  EXPECT_THROW(Lbp<Image3D>(volume, volume, 3), std::invalid_argument);
  EXPECT_THROW(Lbp<Image2D>(image, image, -2), std::invalid_argument);
}

TEST(LBPMeasures, MatchesANeighbourhoodIteratorOnACroppedVolume)
{
  // A volume whose buffer starts away from index 0 (as the crops of a run
  // do), with few grey values so that ties are common, a ragged mask, and
  // radii 1 (sums exact on several threads) and 2 (125 box positions: codes
  // beyond 2^53, summed in buffer order). The reference is ITK's
  // neighbourhood iterator with its zero-flux boundary on the masked volume.
  Image3D::RegionType region;
  region.SetIndex({ { 3, 2, 1 } });
  region.SetSize({ { 9, 7, 6 } });
  auto image = Image3D::New();
  auto mask = Image3D::New();
  for (const auto& volume : { image, mask })
  {
    volume->SetRegions(region);
    volume->Allocate();
  }
  itk::ImageRegionIteratorWithIndex<Image3D> it(image, region);
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    it.Set(static_cast<float>((i[0] * 7 + i[1] * 3 + i[2] * 5 + i[0] * i[2]) % 5));
    mask->SetPixel(i, (i[0] + 2 * i[1] + i[2]) % 6 == 0 ? 0.0f : 1.0f);
  }
  for (const int radius : { 1, 2 })
  {
    const double sum = ReferenceCodeSum<Image3D>(image, mask, radius);
    EXPECT_EQ(Lbp<Image3D>(image, mask, radius), sum / static_cast<double>(region.GetNumberOfPixels()))
      << "radius " << radius;
  }
}

TEST(LBPMeasures, BrainRowsLongerThanAStretchMatchANeighbourhoodIterator)
{
  // Codes gathered four pixels at a time along interior rows in stretches
  // of 256: a brain-like volume whose rows are 301 pixels long (stretches
  // and four-pixel steps that end early, ties of whole-number values), in
  // 3-D at radius 1 (27 positions) and in 2-D at radii 2 (25 positions, four
  // pixels at a time) and 3 (49 positions, one pixel at a time), on all
  // threads and on one.
  const auto [brain, brainMask] = feature_test::MakeBrainCrop();
  const auto brainSize = brain->GetBufferedRegion().GetSize();
  const auto image = MakeImageFrom<Image3D>({ 301, 23, 12 },
                                            [&](const Image3D::IndexType& i)
                                            {
                                              Image3D::IndexType at = brain->GetBufferedRegion().GetIndex();
                                              at[0] += i[0] % static_cast<long>(brainSize[0]);
                                              at[1] += i[1] + 10;
                                              at[2] += i[2] + 20;
                                              return brain->GetPixel(at);
                                            });
  const auto mask = MakeImageFrom<Image3D>({ 301, 23, 12 }, [](const Image3D::IndexType& i)
                                           { return (i[0] * 7 + i[1] * 3 + i[2]) % 11 == 0 ? 0.0f : 1.0f; });
  const double pixels = 301.0 * 23 * 12;
  const double threaded = Lbp<Image3D>(image, mask, 1);
  EXPECT_EQ(threaded, ReferenceCodeSum<Image3D>(image, mask, 1) / pixels) << "3-D, radius 1";
  {
    feature_test::ItkThreads one(1);
    EXPECT_EQ(Lbp<Image3D>(image, mask, 1), threaded) << "3-D, radius 1, one thread";
  }
  const auto plane = MakeImageFrom<Image2D>({ 301, 40 },
                                            [&](const Image2D::IndexType& i) {
                                              return image->GetPixel({ { i[0], i[1] % 23, i[1] / 23 } });
                                            });
  const auto planeMask = MakeImageFrom<Image2D>({ 301, 40 }, [](const Image2D::IndexType& i)
                                                { return (i[0] * 5 + i[1] * 3) % 13 == 0 ? 0.0f : 1.0f; });
  for (const int radius : { 2, 3 })
  {
    EXPECT_EQ(Lbp<Image2D>(plane, planeMask, radius),
              ReferenceCodeSum<Image2D>(plane, planeMask, radius) / (301.0 * 40))
      << "2-D, radius " << radius;
  }
}
} // namespace
