// The directionality estimator as the dialog starts it: tissue points in the
// window, two region files, the result box answered Ok, the outputs written
// and loaded back.
#include "ImageCreation.h"
#include "ImageWriting.h"
#include "Landmarks.h"
#include "MainWindowTestAccess.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "TevraGlobals.h"
#include "fMainWindow.h"

#include <QProgressBar>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <itkImageRegionIteratorWithIndex.h>
#include <vtkImageData.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace
{
using Image = itk::Image<float, 3>;

// A 10^3 grid of 1 mm with ones in the box [low, high] on every axis but x,
// which runs from low to highX.
Image::Pointer Box(int low, int high, int highX)
{
  // Sets the region before Allocate, which takes the buffer's size from it. Spacing and origin
  // keep ITK's defaults of 1 and 0, so a voxel's index and its position carry the same numbers.
  Image::Pointer image = Image::New();
  Image::RegionType region;
  region.SetSize({ { 10, 10, 10 } });
  image->SetRegions(region);
  image->Allocate();
  // Allocate leaves the voxels uninitialised, and the loop below writes only the ones, so the
  // zeros have to come from here.
  image->FillBuffer(0.0F);
  itk::ImageRegionIteratorWithIndex<Image> it(image, region);
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    const auto v = it.GetIndex();
    // Both ends are included: Box(2, 5, 5) marks 4 x 4 x 4 = 64 voxels and Box(2, 5, 7) marks 6 x
    // 4 x 4 = 96.
    if (v[0] >= low && v[0] <= highX && v[1] >= low && v[1] <= high && v[2] >= low && v[2] <= high)
      it.Set(1.0F);
  }
  return image;
}

// A file that cannot be opened gives an empty string rather than an exception, so a caller's
// comparison fails with readable text.
std::string ReadAll(const std::string& file)
{
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Directionality : public ::testing::Test
{
protected:
  // A failed ASSERT in here makes googletest skip the test body, so the tests can rely on one
  // loaded and selected image.
  void SetUp() override
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
    folder = tevra_testing::MakeScratchDir("directionality");
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(WriteImageFile(Box(2, 5, 5), folder + "/pre.nii.gz"));
    ASSERT_TRUE(WriteImageFile(Box(2, 5, 7), folder + "/post.nii.gz"));
    // Ones on the whole grid: this is the image shown in the window, on the same grid as the two
    // region files.
    Image::Pointer scan = Box(0, 9, 9);
    ASSERT_TRUE(WriteImageFile(scan, folder + "/scan.nii.gz"));
    window.LoadImageFile(folder + "/scan.nii.gz", 0, true);
    ASSERT_EQ(access.slicerManagers().size(), 1u);
    access.imagesTable()->selectRow(0);
  }

  // Members are built in the order they are declared, so the window has to stand before the access
  // object that refers to it.
  fMainWindow window;
  MainWindowTestAccess access{ window };
  ScriptedUserInteraction script;
  std::string folder;
};
} // namespace

TEST_F(Directionality, WithoutTissuePointsTheUserIsAskedForATumourPoint)
{
  access.tissuePoints()->Clear();
  window.CallDirectionalityEstimator({ folder + "/pre.nii.gz", folder + "/post.nii.gz", folder });
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text.toStdString(),
            "Directionality Estimation requires at least one TU Tissue Point to be seeded on a label map");
  EXPECT_EQ(access.tabs()->currentIndex(), 1);
}

TEST_F(Directionality, OkWritesTheReportAndImagesAndLoadsTheChangeLabelsAsTheMask)
{
  access.tissuePoints()->Clear();
  // The seed (3,3,3) lies inside both boxes, which start at 2 and reach at least 5 on every axis.
  ASSERT_TRUE(access.tissuePoints()->AddLandmark(3.0F, 3.0F, 3.0F, 0.0F, 0.0, 7));
  // The answer has to be queued before the run, because the box is asked while the call below is
  // still working.
  script.QueueQuestionAnswer({ QMessageBox::Ok, false });
  // Done before the signal is connected, so that this reset is not recorded as progress of the
  // run.
  window.updateProgress(0, "", 100);
  std::vector<int> progress;
  QObject::connect(access.progressBar(), &QProgressBar::valueChanged, [&](int value) { progress.push_back(value); });
  window.CallDirectionalityEstimator({ folder + "/pre.nii.gz", folder + "/post.nii.gz", folder });
  for (const auto& message : script.Messages())
    ADD_FAILURE() << message.text.toStdString();
  // On a whole-brain grid the analysis and each written image take a second:
  // the bar moves forward with each (loading the result clears it once, as
  // every opening does) and ends at 100.
  std::vector<int> shown;
  // Drops the zeros, since the one clear during loading would otherwise break the ascending order
  // checked next.
  std::copy_if(progress.begin(), progress.end(), std::back_inserter(shown), [](int v) { return v > 0; });
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(progress);
  // is_sorted also accepts a bar that stands still, so the distinct values are counted as well.
  EXPECT_GE(std::set<int>(shown.begin(), shown.end()).size(), 6u) << ::testing::PrintToString(progress);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  ASSERT_EQ(script.Questions().size(), 1u);
  EXPECT_EQ(script.Questions()[0].title.toStdString(), "Directionality Results");
  // The post box has 96 voxels and the pre box 64, and 96 / 64 = 1.5, hence 150%.
  EXPECT_EQ(script.Questions()[0].text.toStdString().substr(0, 40), "Total volumetric change (post/pre): 150%");

  const std::string report = ReadAll(folder + "/directionalityOutput.txt");
  EXPECT_EQ(report.substr(0, 28), ":::Real World Coordinates:::");
  // Of the post box's voxels (7,5,5) is farthest from the seed: 16 + 4 + 4 = 24 squared, against
  // 18 for the corner (7,2,2).
  EXPECT_NE(report.find("SeedPoint: [3,3,3]\nActual Output {RTN}:\nCoordinate = [7,5,5]"), std::string::npos);
  for (const char* name : { "/roi_DE_visualizationIncrease.nii.gz", "/roi_DE_octantImage.nii.gz",
                            "/roi_DE_visualizationRatio.nii.gz", "/roi_DE_visualizationProbability.nii.gz" })
  {
    struct stat info;
    EXPECT_EQ(::stat((folder + name).c_str(), &info), 0) << name;
  }
  EXPECT_EQ(access.slicerManagers().size(), 2u);
  // The test seeded a single point, so the count of 5 is the run's doing.
  EXPECT_EQ(access.tissuePoints()->mLandmarks.size(), 5u);
  const auto maskAt = [this](int x, int y, int z)
  { return *static_cast<float*>(access.mask()->GetScalarPointer(x, y, z)); };
  EXPECT_EQ(maskAt(7, 4, 4), 2.0F); // only in post
  // From the seed, (4,4,4) lies on the positive side of every axis, as (7,5,5) does; (2,2,2) below
  // is also in both boxes but on the negative side.
  EXPECT_EQ(maskAt(4, 4, 4), 3.0F); // pre in the farthest point's octant
  EXPECT_EQ(maskAt(2, 2, 2), 1.0F); // overlap
}

TEST_F(Directionality, CancelWritesNothingButKeepsTheNewTissuePoints)
{
  access.tissuePoints()->Clear();
  ASSERT_TRUE(access.tissuePoints()->AddLandmark(3.0F, 3.0F, 3.0F, 0.0F, 0.0, 7));
  script.QueueQuestionAnswer({ QMessageBox::Cancel, false });
  window.CallDirectionalityEstimator({ folder + "/pre.nii.gz", folder + "/post.nii.gz", folder });
  struct stat info;
  // stat returns non-zero when the path cannot be found, which here means that no report was
  // written.
  EXPECT_NE(::stat((folder + "/directionalityOutput.txt").c_str(), &info), 0);
  EXPECT_EQ(access.tissuePoints()->mLandmarks.size(), 5u);
}

TEST_F(Directionality, AnOutputFolderThatIsAFileIsNamedInTheBoxWithWhatToDo)
{
  access.tissuePoints()->Clear();
  ASSERT_TRUE(access.tissuePoints()->AddLandmark(3.0F, 3.0F, 3.0F, 0.0F, 0.0, 7));
  const std::string plainFile = folder + "/results";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // run starts.
  std::ofstream(plainFile) << "a file, not a folder\n";
  script.QueueQuestionAnswer({ QMessageBox::Ok, false });
  window.CallDirectionalityEstimator({ folder + "/pre.nii.gz", folder + "/post.nii.gz", plainFile });
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].title.toStdString(), "Error");
  EXPECT_EQ(script.Messages()[0].text.toStdString(),
            "Directionality estimation failed: The report '" + plainFile +
              "/directionalityOutput.txt' could not be written. Choose an output folder you can write to, with room "
              "for the results, and run it again.");
  // The failed run must leave the user's file as it was, neither emptied nor replaced by a folder.
  EXPECT_EQ(ReadAll(plainFile), "a file, not a folder\n");
  EXPECT_EQ(access.slicerManagers().size(), 1u) << "nothing is loaded";
}
