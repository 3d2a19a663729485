// Viewer image data (vtkImageData) to ITK images of every pixel type: values,
// extent, spacing, origin and direction, independence from the VTK buffer, and
// the scalar types that are refused.
#include "VtkToItkImage.h"
#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <itkImageRegionConstIteratorWithIndex.h>

#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkSmartPointer.h>
#include <vtkType.h>

using namespace imageio_testing;

namespace
{
// Image data of the given VTK scalar type over extent [x0, x0+3) x [0, 3) x [0, 2),
// each voxel holding IndexCode of its (extent) index plus an offset.
vtkSmartPointer<vtkImageData> MakeVtkData(int scalarType, double offset = 0, int x0 = 0)
{
  // Codes grow along all three axes, so a swapped or shifted axis changes values. They also stay
  // small: with x0 = 0 the largest is 2 + 20 + 100 = 122, and with x0 = 3 it is 125, so even a
  // signed 8-bit type holds them.
  auto data = vtkSmartPointer<vtkImageData>::New();
  // VTK extents include both ends, so x0 to x0 + 2 is three voxels; the extent has to be set
  // before AllocateScalars, which sizes the buffer from it.
  data->SetExtent(x0, x0 + 2, 0, 2, 0, 1);
  // Spacing and origin differ on each axis and are exact in binary, which lets MatchesVtkData
  // compare them with != and no tolerance.
  data->SetSpacing(0.5, 1.25, 3.0);
  data->SetOrigin(-4.0, 8.0, 16.0);
  data->AllocateScalars(scalarType, 1);
  for (int z = 0; z <= 1; ++z)
    for (int y = 0; y <= 2; ++y)
      for (int x = x0; x <= x0 + 2; ++x)
      {
        data->SetScalarComponentFromDouble(x, y, z, 0, x + 10.0 * y + 100.0 * z + offset);
      }
  return data;
}

// Compares geometry first and voxels last, and returns at the first difference with a message that
// names it. The expected values are read from the VTK data itself, so the data must still be alive
// and unchanged.
template <class TPixel>
::testing::AssertionResult MatchesVtkData(const typename itk::Image<TPixel, 3>::Pointer& image, vtkImageData* data)
{
  using ImageType = itk::Image<TPixel, 3>;
  if (!image)
  {
    return ::testing::AssertionFailure() << "null image";
  }
  int extent[6];
  data->GetExtent(extent);
  const auto region = image->GetLargestPossibleRegion();
  for (unsigned int d = 0; d < 3; ++d)
  {
    // The index must equal the lower bound and the size must count both ends: an x extent of 3 to
    // 5 needs index 3 and size 5 - 3 + 1 = 3.
    if (region.GetIndex()[d] != extent[2 * d] ||
        static_cast<int>(region.GetSize()[d]) != extent[2 * d + 1] - extent[2 * d] + 1)
    {
      return ::testing::AssertionFailure() << "region " << region << " is not the extent";
    }
    if (image->GetSpacing()[d] != data->GetSpacing()[d] || image->GetOrigin()[d] != data->GetOrigin()[d])
    {
      return ::testing::AssertionFailure() << "spacing or origin differ on axis " << d;
    }
  }
  typename ImageType::DirectionType identity;
  identity.SetIdentity();
  if (image->GetDirection() != identity)
  {
    return ::testing::AssertionFailure() << "direction is not the identity";
  }
  itk::ImageRegionConstIteratorWithIndex<ImageType> it(image, region);
  for (; !it.IsAtEnd(); ++it)
  {
    // The region was found equal to the extent above, so an ITK index can address the VTK voxel
    // directly, even when x starts at 3.
    const auto index = it.GetIndex();
    const double expected = data->GetScalarComponentAsDouble(index[0], index[1], index[2], 0);
    // The expected value goes through TPixel first, so the loss a conversion must have is allowed:
    // 7.5 is compared as 7 for an integer type.
    if (static_cast<double>(it.Get()) != static_cast<double>(static_cast<TPixel>(expected)))
    {
      return ::testing::AssertionFailure()
             << "voxel " << index << " holds " << static_cast<double>(it.Get()) << " instead of " << expected;
    }
  }
  return ::testing::AssertionSuccess();
}
} // namespace

TEST(VtkToItkImage, EveryAcceptedScalarTypeConvertsToFloat)
{
  for (const int type :
       { VTK_SHORT, VTK_UNSIGNED_SHORT, VTK_CHAR, VTK_UNSIGNED_CHAR, VTK_INT, VTK_UNSIGNED_INT, VTK_DOUBLE, VTK_FLOAT })
  {
    auto data = MakeVtkData(type);
    SCOPED_TRACE(data->GetScalarTypeAsString());
    EXPECT_TRUE(MatchesVtkData<float>(VtkImageToItkImage<float>(data), data));
  }
}

// The largest code here is 5 + 20 + 100 = 125, which every output type holds. The shifted extent
// also shows that the region's start index is carried over and not reset to zero.
TEST(VtkToItkImage, FloatDataConvertsToEveryOutputType)
{
  auto data = MakeVtkData(VTK_FLOAT, 0.0, 3); // extent starting at x = 3
  EXPECT_TRUE(MatchesVtkData<float>(VtkImageToItkImage<float>(data), data));
  EXPECT_TRUE(MatchesVtkData<double>(VtkImageToItkImage<double>(data), data));
  EXPECT_TRUE(MatchesVtkData<short>(VtkImageToItkImage<short>(data), data));
  EXPECT_TRUE(MatchesVtkData<unsigned short>(VtkImageToItkImage<unsigned short>(data), data));
  EXPECT_TRUE(MatchesVtkData<char>(VtkImageToItkImage<char>(data), data));
  EXPECT_TRUE(MatchesVtkData<unsigned char>(VtkImageToItkImage<unsigned char>(data), data));
  EXPECT_TRUE(MatchesVtkData<int>(VtkImageToItkImage<int>(data), data));
  EXPECT_TRUE(MatchesVtkData<unsigned int>(VtkImageToItkImage<unsigned int>(data), data));
}

TEST(VtkToItkImage, FloatMaskKeepsLabelsUpTo255AsUnsignedChar)
{
  // ImportVtkImage is called directly, so its first template argument has to agree with the
  // VTK_FLOAT used here.
  auto mask = MakeVtkData(VTK_FLOAT);
  mask->SetScalarComponentFromDouble(0, 0, 0, 0, 255.0);
  mask->SetScalarComponentFromDouble(1, 0, 0, 0, 9.0);
  auto labels = ImportVtkImage<float, unsigned char>(mask);
  ASSERT_TRUE(labels);
  EXPECT_EQ(labels->GetPixel({ { 0, 0, 0 } }), 255);
  EXPECT_EQ(labels->GetPixel({ { 1, 0, 0 } }), 9);
  EXPECT_TRUE(MatchesVtkData<unsigned char>(labels, mask));
}

TEST(VtkToItkImage, ResultOwnsItsVoxels)
{
  auto data = MakeVtkData(VTK_FLOAT, 0.5);
  auto image = VtkImageToItkImage<float>(data);
  ASSERT_TRUE(image);
  // Different buffer addresses show the copy directly; the steps below show it by changing and
  // then releasing the source.
  EXPECT_NE(static_cast<void*>(image->GetBufferPointer()), data->GetScalarPointer());
  // This voxel held 122.5 when it was converted, so an image sharing the buffer would now read
  // -1000.
  data->SetScalarComponentFromDouble(2, 2, 1, 0, -1000.0);
  data = nullptr; // the VTK data goes away
  EXPECT_FLOAT_EQ(image->GetPixel({ { 2, 2, 1 } }), 2 + 20 + 100 + 0.5f);
}

TEST(VtkToItkImage, DirectionOfTheVtkDataIsNotTakenOver)
{
  auto data = MakeVtkData(VTK_FLOAT);
  // The matrix swaps the x and y axes, while MatchesVtkData still asks for the identity.
  data->SetDirectionMatrix(0, 1, 0, 1, 0, 0, 0, 0, 1);
  EXPECT_TRUE(MatchesVtkData<float>(VtkImageToItkImage<float>(data), data));
}

TEST(VtkToItkImage, UnacceptedScalarTypesGiveNullWithAMessage)
{
  for (const int type : { VTK_SIGNED_CHAR, VTK_LONG, VTK_UNSIGNED_LONG })
  {
    auto data = MakeVtkData(type);
    // The name is copied into a string because it is used again for the expected message after the
    // conversion has run.
    const std::string name = data->GetScalarTypeAsString();
    SCOPED_TRACE(name);
    Float3::Pointer image;
    const std::string report = CaptureStderr([&] { image = VtkImageToItkImage<float>(data); });
    EXPECT_FALSE(image);
    // The whole captured text is compared, so any further output on the error stream fails the
    // test as well; the final newline comes from std::endl.
    EXPECT_EQ(report, "Error, input pixel type : " + name + " unknown !\n");
  }
  EXPECT_FALSE(VtkImageToItkImage<float>(nullptr));
}
