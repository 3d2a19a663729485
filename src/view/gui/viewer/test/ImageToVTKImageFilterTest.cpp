/*
 * Runs small ITK images through ImageToVTKImageFilter and compares what VTK sees with what ITK
 * holds. A test builds an image, sets it as input, calls Update and then reads the output. The
 * checks go from geometry and voxel values to the memory itself: the output points at the ITK
 * buffer, so edits pass through and the buffer must live as long as VTK uses it. That ownership is
 * followed through reference counts, where the order of releases matters. Input without a buffer
 * has to end in an exception.
 */
#include "ImageToVTKImageFilter.h"

#include <gtest/gtest.h>

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>

#include <stdexcept>

namespace
{
using ImageType = itk::Image<float, 3>;

// Voxel values encode their index, so a transpose or flip shows.
float Encode(long x, long y, long z)
{
  // Index (3, 2, 1) gives 3 + 200 + 10000 = 10203. Values stay distinct as long as x and y each
  // span fewer than 100 steps, and these small whole numbers are exact in a float.
  return static_cast<float>(x + 100 * y + 10000 * z);
}

ImageType::Pointer MakeImage(const ImageType::IndexType& start, const ImageType::SizeType& size)
{
  auto image = ImageType::New();
  image->SetRegions(ImageType::RegionType(start, size));
  // Spacing and origin differ on each axis, so a swapped axis shows in the geometry as well as in
  // the voxels.
  const double spacing[3] = { 0.5, 1.25, 3.0 };
  const double origin[3] = { -90.0, 12.5, -7.25 };
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  // Allocate sizes the buffer from the regions, so they have to be set before it.
  image->Allocate();
  // SetPixel takes indexes of the region, not offsets from its first voxel: with start -3 and size
  // 6, y runs from -3 to 2.
  for (long z = start[2]; z < start[2] + static_cast<long>(size[2]); ++z)
  {
    for (long y = start[1]; y < start[1] + static_cast<long>(size[1]); ++y)
    {
      for (long x = start[0]; x < start[0] + static_cast<long>(size[0]); ++x)
      {
        image->SetPixel({ { x, y, z } }, Encode(x, y, z));
      }
    }
  }
  return image;
}
} // namespace

TEST(ImageToVTKImageFilter, KeepsGeometryAndEveryVoxelInPlace)
{
  struct Case
  {
    const char* name;
    ImageType::IndexType start;
    ImageType::SizeType size;
  };
  const Case cases[] = {
    { "region from zero", { { 0, 0, 0 } }, { { 5, 4, 3 } } },
    { "region with an offset index", { { 2, -3, 7 } }, { { 3, 6, 2 } } },
    { "single slice", { { 0, 0, 0 } }, { { 4, 3, 1 } } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ImageType::Pointer image = MakeImage(c.start, c.size);
    auto converter = ImageToVTKImageFilter<ImageType>::New();
    converter->SetInput(image);
    converter->Update();
    vtkImageData* output = converter->GetOutput();
    // The output is dereferenced from here on, so a null one has to end the test.
    ASSERT_NE(output, nullptr);

    int extent[6];
    output->GetExtent(extent);
    for (int k = 0; k < 3; ++k)
    {
      EXPECT_EQ(extent[2 * k], c.start[k]);
      // A VTK extent includes its last index: start 2 with size 3 gives 2 to 4.
      EXPECT_EQ(extent[2 * k + 1], c.start[k] + static_cast<long>(c.size[k]) - 1);
      // The origin belongs to index zero in both libraries, so an offset region shows in the
      // extent and leaves the origin unchanged.
      EXPECT_DOUBLE_EQ(output->GetOrigin()[k], image->GetOrigin()[k]);
      EXPECT_DOUBLE_EQ(output->GetSpacing()[k], image->GetSpacing()[k]);
    }
    EXPECT_EQ(output->GetScalarType(), VTK_FLOAT);
    EXPECT_EQ(output->GetNumberOfScalarComponents(), 1);
    for (int z = extent[4]; z <= extent[5]; ++z)
    {
      for (int y = extent[2]; y <= extent[3]; ++y)
      {
        for (int x = extent[0]; x <= extent[1]; ++x)
        {
          ASSERT_FLOAT_EQ(output->GetScalarComponentAsFloat(x, y, z, 0), Encode(x, y, z)) << x << "," << y << "," << z;
        }
      }
    }
    // Same physical point for the same index.
    double world[3];
    // For the offset region the last voxel is (4, 2, 8), which lies at (-88, 15, 16.75).
    output->TransformIndexToPhysicalPoint(extent[1], extent[3], extent[5], world);
    ImageType::PointType physical;
    image->TransformIndexToPhysicalPoint({ { extent[1], extent[3], extent[5] } }, physical);
    for (int k = 0; k < 3; ++k)
    {
      EXPECT_NEAR(world[k], physical[k], 1e-9);
    }
  }
}

TEST(ImageToVTKImageFilter, SharesTheBufferSoEditsShowInVtk)
{
  ImageType::Pointer image = MakeImage({ { 0, 0, 0 } }, { { 3, 3, 3 } });
  auto converter = ImageToVTKImageFilter<ImageType>::New();
  converter->SetInput(image);
  converter->Update();
  vtkImageData* output = converter->GetOutput();
  EXPECT_EQ(output->GetScalarPointer(), static_cast<void*>(image->GetBufferPointer()));
  // There is no second Update after this edit, so VTK can see it only through the shared memory.
  image->SetPixel({ { 1, 2, 0 } }, -42.0f);
  EXPECT_FLOAT_EQ(output->GetScalarComponentAsFloat(1, 2, 0, 0), -42.0f);
}

TEST(ImageToVTKImageFilter, VtkImageKeepsTheVoxelsAliveAfterEveryItkReferenceIsGone)
{
  ImageType::Pointer image = MakeImage({ { 0, 0, 0 } }, { { 4, 4, 4 } });
  ImageType::PixelContainer* container = image->GetPixelContainer();
  // Counted before a converter exists, so the checks below measure only what the conversion adds.
  const int ownersBefore = container->GetReferenceCount();

  vtkSmartPointer<vtkImageData> output;
  {
    auto converter = ImageToVTKImageFilter<ImageType>::New();
    converter->SetInput(image);
    converter->Update();
    output = converter->GetOutput();
  }
  // The VTK array holds one reference of its own.
  EXPECT_EQ(container->GetReferenceCount(), ownersBefore + 1);

  // A second VTK image sharing the array (as pipelines do) keeps it too.
  auto shallow = vtkSmartPointer<vtkImageData>::New();
  shallow->ShallowCopy(output);
  // Both VTK images share one array, and it is the array that holds the ITK reference, so dropping
  // one image changes no count.
  output = nullptr;
  EXPECT_EQ(container->GetReferenceCount(), ownersBefore + 1);

  // Drop the ITK image: the buffer must survive for VTK.
  const float corner = Encode(3, 2, 1);
  image = nullptr;
  EXPECT_FLOAT_EQ(shallow->GetScalarComponentAsFloat(3, 2, 1, 0), corner);
  EXPECT_EQ(container->GetReferenceCount(), 1);

  // The last VTK user releases the buffer; keep it alive here to count.
  itk::SmartPointer<ImageType::PixelContainer> watcher = container;
  EXPECT_EQ(watcher->GetReferenceCount(), 2);
  shallow = nullptr;
  EXPECT_EQ(watcher->GetReferenceCount(), 1);
}

TEST(ImageToVTKImageFilter, RefusesMissingInputAndMissingBuffer)
{
  auto converter = ImageToVTKImageFilter<ImageType>::New();
  EXPECT_THROW(converter->Update(), std::invalid_argument);

  auto unallocated = ImageType::New();
  // Regions are set but Allocate is not called, so the image has a size and no voxels.
  unallocated->SetRegions(ImageType::SizeType{ { 4, 4, 4 } });
  converter->SetInput(unallocated);
  EXPECT_THROW(converter->Update(), std::invalid_argument);
}

TEST(ImageToVTKImageFilter, WorksForTheOtherInstantiatedPixelTypes)
{
  using ShortImage = itk::Image<short, 3>;
  auto image = ShortImage::New();
  image->SetRegions(ShortImage::SizeType{ { 2, 3, 4 } });
  image->Allocate();
  image->FillBuffer(-7);
  image->SetPixel({ { 1, 2, 3 } }, 1234);
  auto converter = ImageToVTKImageFilter<ShortImage>::New();
  converter->SetInput(image);
  converter->Update();
  EXPECT_EQ(converter->GetOutput()->GetScalarType(), VTK_SHORT);
  EXPECT_EQ(converter->GetOutput()->GetScalarComponentAsDouble(1, 2, 3, 0), 1234.0);
  EXPECT_EQ(converter->GetOutput()->GetScalarComponentAsDouble(0, 0, 0, 0), -7.0);

  using Float2D = itk::Image<float, 2>;
  auto flat = Float2D::New();
  flat->SetRegions(Float2D::SizeType{ { 3, 2 } });
  flat->Allocate();
  flat->FillBuffer(0.0f);
  flat->SetPixel({ { 2, 1 } }, 5.5f);
  auto flatConverter = ImageToVTKImageFilter<Float2D>::New();
  flatConverter->SetInput(flat);
  flatConverter->Update();
  int extent[6];
  flatConverter->GetOutput()->GetExtent(extent);
  EXPECT_EQ(extent[1], 2);
  EXPECT_EQ(extent[3], 1);
  // A 2D image becomes a single slice, so its voxels are read at z = 0.
  EXPECT_EQ(extent[5], 0);
  EXPECT_FLOAT_EQ(flatConverter->GetOutput()->GetScalarComponentAsFloat(2, 1, 0, 0), 5.5f);
}
