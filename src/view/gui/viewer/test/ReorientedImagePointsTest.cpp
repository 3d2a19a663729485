// Points placed on an image file stored in another voxel order than RAI: the
// file is written by the test, loaded the way the main window loads it (read,
// file origin kept, reoriented to RAI, direction reset) and points are placed
// with the operations behind Space, Shift + Space and the double click. Every
// placed point must lie on the shown voxel it was placed on.
#include "ImageOrientation.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "Landmarks.h"
#include "ScratchHome.h"
#include "SlicerManager.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <itkImageRegionIteratorWithIndex.h>
#include <itkSpatialOrientationAdapter.h>
#include <vtkImageData.h>

#include <array>
#include <string>

using namespace viewer_testing;

namespace
{
// 1 mm voxels, 30 x 24 x 20, each voxel holding x + 100 y + 10000 z of its
// stored index, so the voxel a point lands on tells where it is in the file.
ImageType::Pointer StoredImage(itk::SpatialOrientation::ValidCoordinateOrientationFlags orientation,
                               const ImageType::PointType& origin)
{
  auto image = ImageType::New();
  image->SetRegions(ImageType::SizeType{ { 30, 24, 20 } });
  image->SetDirection(itk::SpatialOrientationAdapter().ToDirectionCosines(orientation));
  image->SetOrigin(origin);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<ImageType> voxel(image, image->GetLargestPossibleRegion());
  for (; !voxel.IsAtEnd(); ++voxel)
  {
    const auto index = voxel.GetIndex();
    voxel.Set(static_cast<float>(index[0] + 100 * index[1] + 10000 * index[2]));
  }
  return image;
}

struct LoadedFile
{
  explicit LoadedFile(const std::string& path) : manager(3, &landmarks, &seeds, &tissue)
  {
    const ImageType::Pointer read = ReadImage<ImageType>(path);
    if (!read)
    {
      throw std::runtime_error("cannot read the fixture " + path);
    }
    manager.mFileDirection = read->GetDirection();
    manager.SetOriginalOrigin(read->GetOrigin());
    auto [fileOrientation, reoriented] = ReorientImage<ImageType>(read, "RAI");
    manager.mFileOrientation = fileOrientation;
    manager.SetImage(ResetImageDirection<ImageType>(reoriented));
    for (int i = 0; i < 3; ++i)
    {
      manager.SetRenderWindow(i, windows.Window(i));
      manager.GetSlicer(i)->SetInitPosition();
    }
    manager.Render();
  }

  // The shown voxel under a point: index in the displayed image and its value.
  bool ValueAt(const Landmark& point, float& value) const
  {
    ImageType::IndexType index;
    const ImageType::PointType physical(std::array<double, 3>{ point.x, point.y, point.z }.data());
    if (!manager.GetITKImage()->TransformPhysicalPointToIndex(physical, index))
    {
      return false;
    }
    value = manager.GetITKImage()->GetPixel(index);
    return true;
  }

  ViewWindows windows;
  Landmarks landmarks{ Landmarks::LandmarkType };
  Landmarks seeds{ Landmarks::SeedPointType };
  Landmarks tissue{ Landmarks::TissuePointType };
  SlicerManager manager;
};

TEST(ReorientedImagePoints, PointsLandOnTheShownVoxelForFilesStoredLPIAndRAS)
{
  struct Case
  {
    const char* name;
    itk::SpatialOrientation::ValidCoordinateOrientationFlags orientation;
    std::array<double, 3> origin;
  };
  // An LPI brain stored from the patient's left-posterior corner, a RAS one,
  // and RAI itself, whose stored origin is the shown one.
  const Case cases[] = {
    { "LPI", itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_LPI, { 90.0, 126.0, -72.0 } },
    { "RAS", itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_RAS, { -15.0, -12.0, 40.0 } },
    { "RAI", itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_RAI, { -15.0, -12.0, -10.0 } },
  };
  // Stored voxels to place points on, and how far off their centre (mm).
  const std::array<int, 3> voxels[] = { { 3, 5, 7 }, { 0, 0, 0 }, { 29, 23, 19 } };
  const double offsets[] = { 0.0, 0.3, -0.4 };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = tevra_testing::MakeScratchDir("points") + "/brain_" + c.name + ".nii.gz";
    const ImageType::Pointer stored = StoredImage(c.orientation, ImageType::PointType(c.origin.data()));
    ASSERT_TRUE(WriteImageFile<ImageType>(stored, path));
    LoadedFile loaded(path);

    for (int kind : { Landmarks::LandmarkType, Landmarks::SeedPointType, Landmarks::TissuePointType })
    {
      SCOPED_TRACE("point kind " + std::to_string(kind));
      loaded.manager.SetActiveLandmarksType(kind, 1, 0);
      Landmarks& list = kind == Landmarks::LandmarkType    ? loaded.landmarks
                        : kind == Landmarks::SeedPointType ? loaded.seeds
                                                           : loaded.tissue;
      for (std::size_t v = 0; v < std::size(voxels); ++v)
      {
        ImageType::IndexType storedIndex;
        for (int k = 0; k < 3; ++k)
        {
          storedIndex[k] = voxels[v][static_cast<std::size_t>(k)];
        }
        ImageType::PointType centre;
        stored->TransformIndexToPhysicalPoint(storedIndex, centre);
        const std::size_t before = list.mLandmarks.size();
        // Shift + Space and the double click add a new point.
        loaded.manager.AddNewPoint(static_cast<float>(centre[0] + offsets[v]),
                                   static_cast<float>(centre[1] - offsets[v]),
                                   static_cast<float>(centre[2] + offsets[v]));
        ASSERT_EQ(list.mLandmarks.size(), before + 1) << "voxel " << v << " was refused";
        const Landmark& point = list.mLandmarks.back();
        EXPECT_NEAR(point.x, centre[0], 1e-4) << "voxel " << v;
        EXPECT_NEAR(point.y, centre[1], 1e-4) << "voxel " << v;
        EXPECT_NEAR(point.z, centre[2], 1e-4) << "voxel " << v;
        float value = -1.0f;
        ASSERT_TRUE(loaded.ValueAt(point, value)) << "voxel " << v << " lies outside the image";
        EXPECT_EQ(value, stored->GetPixel(storedIndex)) << "voxel " << v;
      }
    }

    // Space on the landmarks: the same grid; beyond the shown image nothing.
    loaded.manager.SetActiveLandmarksType(Landmarks::LandmarkType, 0, 0);
    double bounds[6];
    loaded.manager.mImage->GetBounds(bounds);
    const std::size_t before = loaded.landmarks.mLandmarks.size();
    loaded.manager.AddOrUpdatePoint(static_cast<float>(bounds[0] - 1.0), static_cast<float>(bounds[2]),
                                    static_cast<float>(bounds[4]));
    loaded.manager.AddOrUpdatePoint(static_cast<float>(bounds[0]), static_cast<float>(bounds[2]),
                                    static_cast<float>(bounds[5] + 1.0));
    EXPECT_EQ(loaded.landmarks.mLandmarks.size(), before);
    loaded.manager.AddOrUpdatePoint(static_cast<float>(bounds[1] + 0.2), static_cast<float>(bounds[3] - 0.2),
                                    static_cast<float>(bounds[5]));
    ASSERT_EQ(loaded.landmarks.mLandmarks.size(), before + 1);
    EXPECT_FLOAT_EQ(loaded.landmarks.mLandmarks.back().x, static_cast<float>(bounds[1]));
    EXPECT_FLOAT_EQ(loaded.landmarks.mLandmarks.back().y, static_cast<float>(bounds[3]));
  }
}
} // namespace
