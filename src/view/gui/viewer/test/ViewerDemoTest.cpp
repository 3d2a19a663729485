// The demo path end to end: a NIfTI file written by the test, read and
// reoriented like the loader does, shown in three views, saved as a PNG.
#include "ViewerDemo.h"
#include "ImageWriting.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <QImage>

#include <itkImage.h>

#include <stdexcept>

namespace
{
using ImageType = itk::Image<float, 3>;

// 40 x 32 x 24 voxels of 1 mm stored with the x axis reversed (x index grows
// towards the patient's right). Background 50; the ten voxels along x that
// lie furthest to the patient's left hold 250; the five most anterior rows
// hold 150 (elsewhere along x).
std::string WriteReversedImage(const std::string& folder)
{
  auto image = ImageType::New();
  image->SetRegions(ImageType::SizeType{ { 40, 32, 24 } });
  ImageType::DirectionType direction;
  direction.SetIdentity();
  direction[0][0] = -1.0;
  image->SetDirection(direction);
  const double origin[3] = { 20.0, -16.0, -12.0 };
  image->SetOrigin(origin);
  image->Allocate();
  for (int z = 0; z < 24; ++z)
  {
    for (int y = 0; y < 32; ++y)
    {
      for (int x = 0; x < 40; ++x)
      {
        // Index 0 is physically at x = 20 mm, the most left (LPS: +x is left).
        float value = 50.0f;
        if (x < 10)
        {
          value = 250.0f;
        }
        else if (y < 5)
        {
          value = 150.0f;
        }
        image->SetPixel({ { x, y, z } }, value);
      }
    }
  }
  const std::string path = folder + "/reversed_flair.nii.gz";
  if (!WriteImageFile<ImageType>(image, path))
  {
    throw std::runtime_error("cannot write " + path);
  }
  return path;
}

int Grey(const QImage& image, int x, int y)
{
  return qGray(image.pixel(x, y));
}

// Fraction of a panel row (between two fractions of its width) with grey in a range.
double ShareInRange(const QImage& image, int panel, int size, double fromX, double toX, double yFraction, int low,
                    int high)
{
  int inside = 0;
  int total = 0;
  const int y = static_cast<int>(yFraction * size);
  for (int x = static_cast<int>(fromX * size); x < static_cast<int>(toX * size); ++x)
  {
    const int grey = Grey(image, panel * size + x, y);
    inside += grey >= low && grey <= high ? 1 : 0;
    ++total;
  }
  return total == 0 ? 0.0 : static_cast<double>(inside) / total;
}
} // namespace

TEST(ViewerDemo, ShowsAFileInThreeViewsInRadiologicalOrientation)
{
  const std::string folder = tevra_testing::MakeScratchDir("demo");
  const std::string imagePath = WriteReversedImage(folder);
  const std::string shotPath = folder + "/three-views.png";
  constexpr int size = 320;
  const ViewerDemoShot shot = ShowImageFileInThreeViews(imagePath, shotPath, 0, size);
  EXPECT_EQ(shot.width, 3 * size);
  EXPECT_EQ(shot.height, size);

  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(shotPath)));
  ASSERT_EQ(image.width(), 3 * size);
  if (const char* keep = std::getenv("TEVRA_SCREENSHOT_DIR"))
  {
    image.save(QString::fromStdString(std::string(keep) + "/viewer-demo.png"));
  }

  // Automatic window/level over 50 ... 250: background black, the left-most
  // slab white and the anterior band mid grey, both at the image opacity of
  // 0.75 that views showing the drawing mask use (255 -> 191, 127 -> 95).
  // Axial (panel 0) and coronal (panel 1): the patient's left is on the
  // screen's right, so the white slab is on the right and never on the left.
  for (int panel : { 0, 1 })
  {
    SCOPED_TRACE("panel " + std::to_string(panel));
    EXPECT_GT(ShareInRange(image, panel, size, 0.85, 0.95, 0.6, 185, 197), 0.9);
    EXPECT_GT(ShareInRange(image, panel, size, 0.05, 0.5, 0.6, 0, 10), 0.9);
    EXPECT_EQ(ShareInRange(image, panel, size, 0.0, 0.6, 0.6, 185, 197), 0.0);
  }
  // Axial: anterior is up, so the mid-grey band lies in the upper part only.
  bool bandAbove = false;
  bool bandBelow = false;
  for (int y = 0; y < size; ++y)
  {
    const int grey = Grey(image, static_cast<int>(0.3 * size), y);
    const bool band = grey >= 89 && grey <= 101;
    bandAbove = bandAbove || (band && y < size / 2);
    bandBelow = bandBelow || (band && y > size / 2);
  }
  EXPECT_TRUE(bandAbove);
  EXPECT_FALSE(bandBelow);
  // Sagittal (panel 2): anterior on the left, so the band is on the left side.
  EXPECT_GT(ShareInRange(image, 2, size, 0.0, 0.5, 0.6, 89, 101), 0.05);
  EXPECT_EQ(ShareInRange(image, 2, size, 0.55, 1.0, 0.6, 89, 101), 0.0);
}

TEST(ViewerDemo, ReportsAFileThatCannotBeRead)
{
  const std::string folder = tevra_testing::MakeScratchDir("demo-missing");
  EXPECT_THROW(ShowImageFileInThreeViews(folder + "/missing.nii.gz", folder + "/shot.png"), std::runtime_error);
  tevra_testing::WriteTextFile(folder + "/broken.nii.gz", "not an image");
  EXPECT_THROW(ShowImageFileInThreeViews(folder + "/broken.nii.gz", folder + "/shot.png"), std::runtime_error);
}
