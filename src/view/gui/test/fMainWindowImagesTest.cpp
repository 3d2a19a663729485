// The image road of the real main window under Xvfb: files opened through the
// File menu (the picker answered by the test), the command line and DICOM
// series; their rows, identifiers and links; the refusals; the three views'
// pixels against the slices they must show; the view controls; closing.
#include "DicomFileCheck.h"
#include "FileSystem.h"
#include "ImageFixtures.h"
#include "ImageReadAhead.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "Landmarks.h"
#include "MainWindowTestAccess.h"
#include "QTablePushButton.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "ViewerTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QVTKOpenGLNativeWidget.h>
#include <gtest/gtest.h>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageActor.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkRenderer.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Float2 = itk::Image<float, 2>;
using Float3 = itk::Image<float, 3>;
using imageio_testing::MakeIndexImage;
using viewer_testing::ExpectedGrey;
using viewer_testing::LayersOf;
using viewer_testing::Pixels;
using viewer_testing::ProcessEvents;
using viewer_testing::WorldToDisplay;

constexpr int NX = 20, NY = 16, NZ = 12;

// Values that tell the stored voxel apart from its mirror along every axis.
float StoredCode(int x, int y, int z)
{
  return static_cast<float>(10 + 3 * x + 7 * y + 11 * z);
}

Float3::Pointer MakeVolume(const Float3::DirectionType& direction,
                           const std::vector<double>& spacing = { 1.0, 1.0, 1.5 },
                           const std::vector<double>& origin = { -10.0, -8.0, 5.0 })
{
  auto image = Float3::New();
  image->SetRegions(Float3::SizeType{ { NX, NY, NZ } });
  image->SetSpacing(spacing.data());
  image->SetOrigin(origin.data());
  image->SetDirection(direction);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<Float3> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto index = it.GetIndex();
    it.Set(StoredCode(index[0], index[1], index[2]));
  }
  return image;
}

template <class TImage>
std::string Write(const typename TImage::Pointer& image, const std::string& path)
{
  if (!WriteImageFile<TImage>(image, path))
  {
    throw std::runtime_error("cannot write " + path);
  }
  return path;
}

Float3::DirectionType Identity()
{
  Float3::DirectionType direction;
  direction.SetIdentity();
  return direction;
}

void makeUserFolders()
{
  ::mkdir(settingsFolder.c_str(), 0700);
  ::mkdir(versionFolder.c_str(), 0700);
}

int Round(double value)
{
  return static_cast<int>(std::lround(value));
}

// A shown window with the test's answers installed.
class ImageRoad : public ::testing::Test
{
protected:
  ImageRoad() : access(window) {}

  void SetUp() override
  {
    makeUserFolders();
    folder = tevra_testing::MakeScratchDir("images");
    window.resize(1600, 1000);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // File > Load > Image(s), the picker answered with the files.
  void OpenThroughFileMenu(const QStringList& files)
  {
    script.QueueFiles(files);
    access.loadImagesAction()->trigger();
    ProcessEvents();
  }

  std::vector<std::string> Identifiers()
  {
    std::vector<std::string> ids;
    for (int row = 0; row < access.imagesTable()->rowCount(); ++row)
    {
      ids.push_back(access.imagesTable()->item(row, 2)->data(Qt::UserRole).toString().toStdString());
    }
    return ids;
  }

  SlicerManager* Shown()
  {
    const QList<QTableWidgetItem*> selected = access.imagesTable()->selectedItems();
    if (selected.isEmpty())
    {
      return nullptr;
    }
    return access.slicerManagers()[static_cast<std::size_t>(access.imagesTable()->row(selected.first()))];
  }

  // Checks sample voxels of each view's current slice on screen: the grey
  // of the stored voxel that the displayed voxel (i, j, k) must be.
  void ExpectViewsShow(SlicerManager* manager, const std::function<float(int, int, int)>& expectedValue)
  {
    for (int v = 0; v < 3; ++v)
    {
      manager->GetSlicer(v)->SetCursorVisibility(false);
    }
    manager->Render();
    ProcessEvents();
    manager->Render();
    const double* origin = manager->mImage->GetOrigin();
    const double* spacing = manager->mImage->GetSpacing();
    for (int v = 0; v < 3; ++v)
    {
      SCOPED_TRACE("view " + std::to_string(v));
      Slicer* view = manager->GetSlicer(v);
      const Pixels pixels(view->GetRenderWindow());
      pixels.SaveIfRequested("image-road-view" + std::to_string(v));
      const double opacity = view->GetImageActor()->GetOpacity();
      const int slice = view->GetSlice();
      const int orientation = view->GetOrientation();
      int checked = 0;
      for (int a : { 2, 5, 14, 17 })
      {
        for (int b : { 2, 4, 10, 13 })
        {
          int index[3];
          index[orientation] = slice;
          const int first = orientation == 0 ? 1 : 0;
          const int second = orientation == 2 ? 1 : 2;
          index[first] = std::min(a, manager->mImage->GetDimensions()[first] - 1);
          index[second] = std::min(b, manager->mImage->GetDimensions()[second] - 1);
          const std::array<double, 3> world = { origin[0] + index[0] * spacing[0], origin[1] + index[1] * spacing[1],
                                                origin[2] + index[2] * spacing[2] };
          const auto display = WorldToDisplay(view, world);
          // Every view takes view 0's zoom: a tall slice may reach past its view.
          if (!pixels.Contains(Round(display[0]), Round(display[1])))
          {
            continue;
          }
          const int seen = pixels.At(Round(display[0]), Round(display[1])).g;
          const double expected =
            ExpectedGrey(expectedValue(index[0], index[1], index[2]), view->GetColorWindow(), view->GetColorLevel()) *
            opacity;
          EXPECT_NEAR(seen, expected, 3.0) << "voxel " << index[0] << "," << index[1] << "," << index[2];
          ++checked;
        }
      }
      EXPECT_GE(checked, 8);
    }
  }

  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access;
  std::string folder;
};

struct OrientationCase
{
  const char* name;
  std::function<Float3::DirectionType()> direction;
  // The stored index shown at displayed index (i, j, k).
  std::function<std::array<int, 3>(int, int, int)> storedIndex;
};

TEST_F(ImageRoad, FileMenuShowsRaiRasStoredAndObliqueFilesAsTheirSlices)
{
  const OrientationCase cases[] = {
    { "rai", Identity,
      [](int i, int j, int k) {
        return std::array<int, 3>{ i, j, k };
      } },
    { "ras_stored",
      []
      {
        Float3::DirectionType d = Identity();
        d[0][0] = -1.0;
        d[1][1] = -1.0;
        return d;
      },
      [](int i, int j, int k) {
        return std::array<int, 3>{ NX - 1 - i, NY - 1 - j, k };
      } },
    { "oblique", imageio_testing::ObliqueDirection,
      [](int i, int j, int k) {
        return std::array<int, 3>{ i, j, k };
      } },
  };
  for (const OrientationCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = Write<Float3>(MakeVolume(c.direction()), folder + "/" + c.name + "_t1.nii.gz");
    OpenThroughFileMenu({ QString::fromStdString(path) });
    EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
    ASSERT_EQ(access.imagesTable()->rowCount(), 1);
    ASSERT_EQ(access.slicerManagers().size(), 1u);
    SlicerManager* manager = access.slicerManagers()[0];
    EXPECT_EQ(access.imagesTable()->item(0, 2)->text().toStdString(), std::string(c.name) + "_t1");
    EXPECT_EQ(Identifiers()[0], path + "0");
    EXPECT_EQ(manager->mId, path + "0");
    EXPECT_EQ(Shown(), manager);
    // The image kept for saving: its direction as read; shown with the identity.
    for (int r = 0; r < 3; ++r)
    {
      for (int col = 0; col < 3; ++col)
      {
        EXPECT_NEAR(manager->mFileDirection[r][col], c.direction()[r][col], 1e-6);
      }
    }
    EXPECT_EQ(manager->GetITKImage()->GetDirection(), Identity());
    EXPECT_EQ(manager->mImageType, TEVRA::T1);
    for (QWidget* view : access.views())
    {
      EXPECT_TRUE(view->isVisible());
    }
    EXPECT_TRUE(window.Form().windowSpinBox->isEnabled());
    // The mask takes the first image's display grid.
    EXPECT_EQ(access.mask()->GetDimensions()[0], NX);
    EXPECT_EQ(access.mask()->GetDimensions()[2], NZ);
    ExpectViewsShow(manager,
                    [&](int i, int j, int k)
                    {
                      const auto s = c.storedIndex(i, j, k);
                      return StoredCode(s[0], s[1], s[2]);
                    });
    EXPECT_EQ(access.progressLabel()->text(), "Loading complete");

    access.imagesPanel()->closeAllButton()->click();
    ProcessEvents();
    EXPECT_EQ(access.imagesTable()->rowCount(), 0);
    script.ClearRecords();
  }
}

// Names whose bytes are no valid UTF-8 (a file or series name in Latin-1),
// two of them alike once made into text: each image's row is found by its
// own identifier, so picking one selects its row alone.
TEST_F(ImageRoad, ImagesNamedInAnyBytesSelectTheirOwnRow)
{
  for (const char* name : { "scan K\xf6ln", "scan K\xfcln" })
  {
    std::unique_ptr<SlicerManager> manager = access.newImageManager();
    manager->SetImage(MakeVolume(Identity()));
    manager->SetFilename(name);
    access.showReadImage(std::move(manager), name);
    ProcessEvents();
  }
  ASSERT_EQ(access.slicerManagers().size(), 2u);
  for (const int picked : { 0, 1, 0 })
  {
    SCOPED_TRACE(picked);
    access.slicerManagers()[static_cast<std::size_t>(picked)]->EmitCurrentPickedImageChanged();
    ProcessEvents();
    EXPECT_EQ(access.currentPickedImageIndex(), picked);
    const QList<QTableWidgetItem*> selected = access.imagesTable()->selectedItems();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first()->row(), picked);
  }
}

TEST_F(ImageRoad, ThreeImagesAreLinkedUniquelyNamedAndClosedCleanly)
{
  QStringList files;
  for (const char* name : { "a", "b", "c" })
  {
    files << QString::fromStdString(Write<Float3>(MakeVolume(Identity()), folder + "/" + name + ".nii.gz"));
  }
  OpenThroughFileMenu(files);
  ASSERT_EQ(access.slicerManagers().size(), 3u);
  const std::string a = files[0].toStdString(), b = files[1].toStdString(), c = files[2].toStdString();
  EXPECT_EQ(Identifiers(), (std::vector<std::string>{ a + "0", b + "1", c + "2" }));
  EXPECT_EQ(Shown(), access.slicerManagers()[2]);
  for (SlicerManager* manager : access.slicerManagers())
  {
    EXPECT_EQ(manager->mLinkedIds.size(), 2u);
  }

  // Opening the same file again is skipped.
  OpenThroughFileMenu({ files[0] });
  EXPECT_EQ(access.slicerManagers().size(), 3u);

  // A cursor move in one image reaches the others one step.
  SlicerManager* first = access.slicerManagers()[0];
  first->GetSlicer(0)->SetCurrentPosition(-6.0, -5.0, 11.0);
  first->EmitLinkedPosition(0);
  for (SlicerManager* manager : access.slicerManagers())
  {
    EXPECT_DOUBLE_EQ(manager->GetSlicer(0)->GetCurrentPosition()[0], -6.0);
    EXPECT_DOUBLE_EQ(manager->GetSlicer(0)->GetCurrentPosition()[2], 11.0);
  }

  // The picked image is the third; closing the middle one keeps its index on it.
  access.slicerManagers()[2]->EmitCurrentPickedImageChanged();
  EXPECT_EQ(access.currentPickedImageIndex(), 2);
  auto* closeMiddle = qobject_cast<QTablePushButton*>(access.imagesTable()->cellWidget(1, 0));
  ASSERT_NE(closeMiddle, nullptr);
  closeMiddle->click();
  ProcessEvents();
  ASSERT_EQ(access.slicerManagers().size(), 2u);
  EXPECT_EQ(Identifiers(), (std::vector<std::string>{ a + "0", c + "2" }));
  EXPECT_EQ(access.currentPickedImageIndex(), 1);
  EXPECT_EQ(Shown(), access.slicerManagers()[1]);
  EXPECT_EQ(access.slicerManagers()[0]->mLinkedIds, std::list<std::string>{ c + "2" });
  EXPECT_EQ(access.slicerManagers()[1]->mLinkedIds, std::list<std::string>{ a + "0" });

  // A new image never takes the identifier of one still loaded.
  OpenThroughFileMenu({ files[2] });
  EXPECT_EQ(access.slicerManagers().size(), 2u) << "a duplicate";
  OpenThroughFileMenu({ files[1] });
  ASSERT_EQ(access.slicerManagers().size(), 3u);
  EXPECT_EQ(Identifiers()[2], b + "3");

  // Each image's slider moves that image, whatever another image's slider did.
  QSlider* coronal = access.viewSliders()[1];
  coronal->setValue(3);
  EXPECT_EQ(access.slicerManagers()[2]->GetSlicer(1)->GetSlice(), 3);
  window.ChangeImageWithOrder(nullptr, 0);
  ProcessEvents();
  EXPECT_EQ(Shown(), access.slicerManagers()[0]);
  coronal->setValue(4);
  coronal->setValue(3);
  EXPECT_EQ(access.slicerManagers()[0]->GetSlicer(1)->GetSlice(), 3);

  // Seed and tissue points go with every close; landmarks stay.
  access.seedPoints()->AddLandmark(1, 2, 3, 0, 0, 0);
  access.tissuePoints()->AddLandmark(1, 2, 3, 0, 0, 1);
  access.landmarks()->AddLandmark(1, 2, 3, 0, 0, 0);
  window.CloseImage();
  EXPECT_TRUE(access.seedPoints()->mLandmarks.empty());
  EXPECT_TRUE(access.tissuePoints()->mLandmarks.empty());
  EXPECT_EQ(access.landmarks()->mLandmarks.size(), 1u);

  // Close All empties the window.
  access.imagesPanel()->closeAllButton()->click();
  ProcessEvents();
  EXPECT_EQ(access.imagesTable()->rowCount(), 0);
  EXPECT_TRUE(access.slicerManagers().empty());
  for (QWidget* view : access.views())
  {
    EXPECT_FALSE(view->isVisible());
  }
  for (QSlider* slider : access.viewSliders())
  {
    EXPECT_FALSE(slider->isVisible());
  }
  EXPECT_FALSE(window.Form().windowSpinBox->isEnabled());
  EXPECT_FALSE(window.Form().presetComboBox->isEnabled());
  EXPECT_TRUE(access.landmarks()->mLandmarks.empty());
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();

  // The next image is a first image again: the mask takes its grid.
  const std::string small =
    Write<Float3>(MakeVolume(Identity(), { 2.0, 2.0, 2.0 }, { 0, 0, 0 }), folder + "/small.nii.gz");
  window.loadFromCommandLine({ small }, false, "", "", "", 0.0f, false);
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  EXPECT_DOUBLE_EQ(access.mask()->GetSpacing()[0], 2.0);
}

TEST_F(ImageRoad, RefusalsNameTheFilesAndLeaveNoHalfBuiltImage)
{
  // A damaged header as the first file: the "Error" box, nothing added.
  const std::string damaged = folder + "/damaged.nii.gz";
  std::ofstream(damaged) << "not an image at all";
  OpenThroughFileMenu({ QString::fromStdString(damaged) });
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_TRUE(script.Messages()[0].text.contains(QString::fromStdString(damaged)));
  EXPECT_EQ(access.imagesTable()->rowCount(), 0);
  EXPECT_TRUE(access.slicerManagers().empty());
  EXPECT_FALSE(access.views()[0]->isVisible());
  script.ClearRecords();

  // The first file loads; a text file and a file of another spacing are named.
  const std::string a = Write<Float3>(MakeVolume(Identity()), folder + "/a.nii.gz");
  const std::string text = folder + "/b.txt";
  std::ofstream(text) << "text";
  const std::string other = Write<Float3>(MakeVolume(Identity(), { 1.0, 1.0, 2.0 }), folder + "/c.nii.gz");
  OpenThroughFileMenu({ QString::fromStdString(a), QString::fromStdString(text), QString::fromStdString(other) });
  EXPECT_EQ(access.slicerManagers().size(), 1u);
  const std::string registerIt = "\nAll images shown together share one grid. To show it, register it onto the first "
                                 "image with Preprocessing > Registration and load the registered image.";
  EXPECT_EQ(script.MessageTexts(),
            (QStringList{ QString::fromStdString("Extensions for the following files are not supported (Tevra opens "
                                                 "NIfTI and DICOM images), so they were not loaded:\n\n" +
                                                 text + "\n\n\nTevra loads the other image."),
                          QString::fromStdString("This image is not on the voxel grid of the first image (" + a +
                                                 "), so it was not loaded. What differs (the image's value vs the "
                                                 "first image's):\n\n" +
                                                 other + ": spacing 1 x 1 x 2 vs 1 x 1 x 1.5 mm\n" + registerIt +
                                                 "\n\nTevra loads the other image.") }));
  EXPECT_EQ(access.progressLabel()->text(), "Loading complete");
  script.ClearRecords();

  // The loader itself: the registration dialog is offered, the image not loaded.
  window.LoadImageFile(other, 0, true);
  EXPECT_EQ(script.MessageTexts(),
            QStringList{ QString::fromStdString(
              "This image is not on the voxel grid of the first image (" + a +
              "), so it was not loaded. What differs (the image's value vs the first image's):\n\n" + other +
              ": spacing 1 x 1 x 2 vs 1 x 1 x 1.5 mm\n" + registerIt + "\n\nThe registration dialog opens next.") });
  ASSERT_EQ(script.RecordsOf(ScriptedUserInteraction::Kind::Dialog).size(), 1u);
  EXPECT_EQ(access.slicerManagers().size(), 1u);
  script.ClearRecords();

  // Names the loader refuses as they are written.
  const std::string upper = folder + "/A.NII.GZ";
  ASSERT_TRUE(QFile::rename(QString::fromStdString(Write<Float3>(MakeVolume(Identity()), folder + "/upper.nii.gz")),
                            QString::fromStdString(upper)));
  const std::string zip = folder + "/images.zip";
  std::ofstream(zip) << "zip";
  OpenThroughFileMenu({ QString::fromStdString(upper) });
  window.LoadImageFile(zip, 0, true);
  EXPECT_EQ(script.MessageTexts(),
            (QStringList{ "Only DICOM (dcm) or NIfTI (nii/nii.gz) images are supported right now; please contact ORVEL "
                          "for adding extended support",
                          "Please extract the zip file before trying to load into Tevra." }));
  EXPECT_EQ(access.slicerManagers().size(), 1u);
  script.ClearRecords();

  // A folder loads as the DICOM series it holds; one without DICOM files is
  // skipped, named in its own message.
  window.loadFromCommandLine({ folder }, false, "", "", "", 0.0f, false);
  EXPECT_EQ(script.MessageTexts(),
            QStringList{ QString::fromStdString("This folder holds no DICOM files (Tevra loads a folder as the DICOM "
                                                "series it holds):\n\n" +
                                                folder + "\n\nPlease load valid images.") });
  EXPECT_EQ(access.slicerManagers().size(), 1u);
}

// The same subject stored in another voxel order (a FLAIR written LPS beside
// a T1 written RAS, on one physical grid) loads beside it and shows the same
// anatomy at the same display voxel; a grid one voxel off is still refused.
TEST_F(ImageRoad, SameGridStoredInAnotherVoxelOrderLoadsBesideTheFirst)
{
  Float3::DirectionType rasStored = Identity();
  rasStored[0][0] = -1.0;
  rasStored[1][1] = -1.0;
  const std::vector<double> spacing = { 0.9, 1.1, 1.5 };
  const std::vector<double> origin = { 30.3, 20.7, 5.0 };
  const std::string t1 = Write<Float3>(MakeVolume(rasStored, spacing, origin), folder + "/subject_t1.nii.gz");
  // The LPS file starts where the RAS one ends along x and y, and holds the
  // value of the physically same T1 voxel plus 1000.
  const auto flairVolume = [&](double shiftInVoxels)
  {
    auto image =
      MakeVolume(Identity(), spacing,
                 { origin[0] - (NX - 1 - shiftInVoxels) * spacing[0], origin[1] - (NY - 1) * spacing[1], origin[2] });
    itk::ImageRegionIteratorWithIndex<Float3> it(image, image->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      const auto index = it.GetIndex();
      it.Set(1000 + StoredCode(NX - 1 - static_cast<int>(index[0]), NY - 1 - static_cast<int>(index[1]),
                               static_cast<int>(index[2])));
    }
    return image;
  };
  const std::string flair = Write<Float3>(flairVolume(0), folder + "/subject_flair.nii.gz");
  const std::string shifted = Write<Float3>(flairVolume(1), folder + "/shifted_flair.nii.gz");

  OpenThroughFileMenu({ QString::fromStdString(t1), QString::fromStdString(flair) });
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_EQ(access.slicerManagers().size(), 2u);
  SlicerManager* t1Manager = access.slicerManagers()[0];
  SlicerManager* flairManager = access.slicerManagers()[1];
  for (int axis = 0; axis < 3; ++axis)
  {
    EXPECT_NEAR(flairManager->mImage->GetOrigin()[axis], t1Manager->mImage->GetOrigin()[axis], 1e-4) << axis;
  }
  // The T1 shown at display voxel (i, j, k) is its stored voxel
  // (NX-1-i, NY-1-j, k); the FLAIR there is the same place plus 1000.
  ExpectViewsShow(flairManager, [](int i, int j, int k) { return 1000 + StoredCode(NX - 1 - i, NY - 1 - j, k); });
  window.ChangeImageWithOrder(nullptr, 0);
  ProcessEvents();
  ExpectViewsShow(t1Manager, [](int i, int j, int k) { return StoredCode(NX - 1 - i, NY - 1 - j, k); });

  // Shown with the grid it has on screen: x starts one voxel (0.9 mm) on.
  OpenThroughFileMenu({ QString::fromStdString(shifted) });
  ASSERT_EQ(script.MessageTexts().size(), 1);
  EXPECT_TRUE(script.MessageTexts()[0].contains(
    QString::fromStdString(shifted + ": origin (14.1, 4.2, 5) vs (13.2, 4.2, 5) mm\n")))
    << script.MessageTexts()[0].toStdString();
  EXPECT_EQ(access.slicerManagers().size(), 2u);
}

// A slice loaded beside a slice takes the first slice's plane, also when
// both files store the slice normal pointing down (the viewer's order
// reverses that axis): shown on the first slice's grid, saved at the first
// slice's position as stored.
TEST_F(ImageRoad, ASliceStoredNormalDownBesideASliceTakesItsPlane)
{
  Float3::DirectionType normalDown = Identity();
  normalDown[1][1] = -1.0;
  normalDown[2][2] = -1.0;
  const std::string first = Write<Float3>(
    MakeIndexImage<Float3>({ NX, NY, 1 }, 0, { 0.8, 0.8, 1.5 }, { -10.0, 8.0, 20.0 }, &normalDown),
    folder + "/slice.nii.gz");
  // The same plane's grid, written 6.5 mm further along the normal and 4 mm
  // thick (a tool's output that kept no slice position of its own).
  const std::string second = Write<Float3>(
    MakeIndexImage<Float3>({ NX, NY, 1 }, 100, { 0.8, 0.8, 4.0 }, { -10.0, 8.0, 26.5 }, &normalDown),
    folder + "/slice_filtered.nii.gz");

  OpenThroughFileMenu({ QString::fromStdString(first) });
  OpenThroughFileMenu({ QString::fromStdString(second) });
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_EQ(access.slicerManagers().size(), 2u);
  const SlicerManager* firstManager = access.slicerManagers()[0];
  const SlicerManager* secondManager = access.slicerManagers()[1];
  for (int axis = 0; axis < 3; ++axis)
  {
    EXPECT_DOUBLE_EQ(secondManager->mImage->GetOrigin()[axis], firstManager->mImage->GetOrigin()[axis]) << axis;
    EXPECT_DOUBLE_EQ(secondManager->mImage->GetSpacing()[axis], firstManager->mImage->GetSpacing()[axis]) << axis;
    EXPECT_DOUBLE_EQ(secondManager->mFileOrigin[axis], firstManager->mFileOrigin[axis]) << axis;
  }
  EXPECT_DOUBLE_EQ(secondManager->mFileOrigin[2], 20.0);
  EXPECT_EQ(secondManager->mFileDirection, normalDown);
}

// A second image on another grid, as a user meets it: a 2 mm image beside a
// 1 mm brain. The box names each image, what differs with both values and
// the registration entry; it speaks of other images only when some load.
TEST_F(ImageRoad, AnImageOnAnotherGridIsNamedWithWhatDiffersAndHowToRegisterIt)
{
  const std::vector<double> templateOrigin = { -90, -126, -72 };
  const std::string brain =
    Write<Float3>(MakeIndexImage<Float3>({ 181, 217, 181 }, 0, { 1, 1, 1 }, templateOrigin), folder + "/t1_1mm.nii");
  const std::string coarse =
    Write<Float3>(MakeIndexImage<Float3>({ 91, 109, 91 }, 0, { 2, 2, 2 }, templateOrigin), folder + "/t1_2mm.nii");
  const std::string moved =
    Write<Float3>(MakeIndexImage<Float3>({ 181, 217, 181 }, 0, { 1, 1, 1 }, { -89, -126, -72 }), folder + "/moved.nii");
  const std::string twin =
    Write<Float3>(MakeIndexImage<Float3>({ 181, 217, 181 }, 5, { 1, 1, 1 }, templateOrigin), folder + "/flair.nii");
  const std::string head = "so it was not loaded. What differs (the image's value vs the first image's):\n\n";
  const std::string coarseLine = coarse + ": size 91 x 109 x 91 vs 181 x 217 x 181 voxels; spacing 2 x 2 x 2 vs 1 x 1 x 1 mm\n";
  const std::string registerOne = "\nAll images shown together share one grid. To show it, register it onto the first "
                                  "image with Preprocessing > Registration and load the registered image.";

  OpenThroughFileMenu({ QString::fromStdString(brain) });
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  OpenThroughFileMenu({ QString::fromStdString(coarse) });
  EXPECT_EQ(script.MessageTexts(), QStringList{ QString::fromStdString(
                                     "This image is not on the voxel grid of the first image (" + brain + "), " +
                                     head + coarseLine + registerOne) });
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_EQ(access.slicerManagers().size(), 1u);
  script.ClearRecords();

  // Two refused, one loaded: each refused image with its own difference.
  OpenThroughFileMenu({ QString::fromStdString(coarse), QString::fromStdString(moved), QString::fromStdString(twin) });
  EXPECT_EQ(script.MessageTexts(),
            QStringList{ QString::fromStdString(
              "These images are not on the voxel grid of the first image (" + brain +
              "), so they were not loaded. What differs (each image's value vs the first image's):\n\n" +
              coarseLine + moved + ": origin (-89, -126, -72) vs (-90, -126, -72) mm\n" +
              "\nAll images shown together share one grid. To show them, register each onto the first image with "
              "Preprocessing > Registration and load the registered image.\n\nTevra loads the other image.") });
  EXPECT_EQ(access.slicerManagers().size(), 2u);
}

// The words "scan_label_map", "gt" and "roiDE" in an image file's own name
// (never its folders; case-sensitive, a later word in that order winning)
// pick its display preset; "gt" counts only as a word of its own.
TEST_F(ImageRoad, WordsInTheFilesOwnNamePickTheDisplayPreset)
{
  // Folders a user's scans live in: none of them makes a label map.
  const std::string washington = folder + "/Washington";
  const std::string length = folder + "/length";
  const std::string userGt = folder + "/gt_student";
  const std::string roiFolder = folder + "/roiDE_scan_label_map";
  for (const std::string& made : { washington, length, userGt, roiFolder })
  {
    ::mkdir(made.c_str(), 0700);
  }
  struct PresetCase
  {
    std::string path;
    int preset;
  };
  const std::vector<PresetCase> cases = {
    { folder + "/plain_t1.nii.gz", SlicerManager::PresetAutoScale },
    { washington + "/t1.nii.gz", SlicerManager::PresetAutoScale },
    { length + "/t1.nii.gz", SlicerManager::PresetAutoScale },
    { userGt + "/t1.nii.gz", SlicerManager::PresetAutoScale },
    { roiFolder + "/t1.nii.gz", SlicerManager::PresetAutoScale },
    { folder + "/length.nii.gz", SlicerManager::PresetAutoScale },
    { folder + "/strength_map.nii.gz", SlicerManager::PresetAutoScale },
    { folder + "/tgt1.nii.gz", SlicerManager::PresetAutoScale },
    { folder + "/gt2.nii.gz", SlicerManager::PresetAutoScale },
    { folder + "/gt.nii.gz", SlicerManager::PresetLabelMap2 },
    { folder + "/sub01_gt.nii.gz", SlicerManager::PresetLabelMap2 },
    { folder + "/case-gt-2.nii.gz", SlicerManager::PresetLabelMap2 },
    { folder + "/scan_label_map.nii.gz", SlicerManager::PresetLabelMap },
    { folder + "/scan_label_map_gt.nii.gz", SlicerManager::PresetLabelMap2 },
    { folder + "/roiDE_scan_label_map.nii.gz", SlicerManager::PresetProbability },
    { folder + "/GT_ROIDE_SCAN_LABEL_MAP.nii.gz", SlicerManager::PresetAutoScale },
  };
  QStringList files;
  for (const PresetCase& c : cases)
  {
    files << QString::fromStdString(Write<Float3>(MakeVolume(Identity()), c.path));
  }
  OpenThroughFileMenu(files);
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_EQ(access.slicerManagers().size(), cases.size());
  const double range = StoredCode(NX - 1, NY - 1, NZ - 1) - StoredCode(0, 0, 0);
  for (std::size_t i = 0; i < cases.size(); ++i)
  {
    SCOPED_TRACE(cases[i].path);
    const SlicerManager* manager = access.slicerManagers()[i];
    EXPECT_EQ(manager->GetPreset(), cases[i].preset);
    // The image's range as window, or a colour table under window 1, level -1.
    const bool table = cases[i].preset != SlicerManager::PresetAutoScale;
    EXPECT_DOUBLE_EQ(manager->GetColorWindow(), table ? 1.0 : range);
    EXPECT_DOUBLE_EQ(manager->GetColorLevel(), table ? -1.0 : StoredCode(0, 0, 0) + range / 2);
  }
  EXPECT_EQ(window.Form().presetComboBox->currentIndex(), cases.back().preset) << "the shown image's preset";
  access.imagesTable()->selectRow(9);
  EXPECT_EQ(window.Form().presetComboBox->currentIndex(), SlicerManager::PresetLabelMap2);
}

// The DICOM screening of a chosen file's folder runs beside the window: its
// event loop keeps turning while the screening program, held until the
// window has shown that it is still checking the first file, waits; the
// progress counts the folder's files, and the series is read once the program
// goes on.
TEST_F(ImageRoad, DicomScreeningRunsBesideTheWindowWithProgress)
{
  const std::string seriesFolder = folder + "/long.series";
  ::mkdir(seriesFolder.c_str(), 0700);
  imageio_testing::DicomSeriesSpec spec;
  spec.columns = 32;
  spec.rows = 24;
  spec.slices = 60;
  const std::vector<std::string> files = imageio_testing::WriteDicomSeries(seriesFolder, spec);
  const std::string release = folder + "/release";
  const std::string held = folder + "/held-screen";
  tevra_testing::WriteTextFile(held, "#!/bin/sh\nwhile [ ! -e '" + release + "' ]; do sleep 0.02; done\nexec '" +
                                       orvel::dicomScreenProgram() + "' \"$@\"\n");
  ::chmod(held.c_str(), 0700);
  orvel::setDicomScreenProgram(held);

  std::vector<std::string> seenWhileScreening;
  bool releasedByTheSafetyNet = false;
  QTimer ticks;
  ticks.setInterval(1);
  QObject::connect(&ticks, &QTimer::timeout,
                   [&]
                   {
                     const QString text = access.progressLabel()->text();
                     if (access.slicerManagers().empty() && text.startsWith("Checking DICOM files") &&
                         (seenWhileScreening.empty() || seenWhileScreening.back() != text.toStdString()))
                     {
                       seenWhileScreening.push_back(text.toStdString());
                     }
                     if (text.contains("still checking"))
                     {
                       tevra_testing::WriteTextFile(release, "");
                     }
                   });
  // Only so that a window that never shows the progress fails instead of
  // waiting for ever.
  QTimer::singleShot(120000,
                     [&]
                     {
                       releasedByTheSafetyNet = !orvel::isFile(release);
                       tevra_testing::WriteTextFile(release, "");
                     });
  ticks.start();
  OpenThroughFileMenu({ QString::fromStdString(files[5]) });
  ticks.stop();
  orvel::setDicomScreenProgram(std::string());

  EXPECT_FALSE(releasedByTheSafetyNet);
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  EXPECT_EQ(access.slicerManagers()[0]->mImage->GetDimensions()[2], 60);
  ASSERT_GE(seenWhileScreening.size(), 2u);
  EXPECT_EQ(seenWhileScreening[0], "Checking DICOM files (0 of 60)");
  EXPECT_EQ(seenWhileScreening[1].rfind("Checking DICOM files (0 of 60): still checking 'slice_0.dcm' (", 0), 0u)
    << seenWhileScreening[1];
}

// DICOM files and series that are not read are told with the reason: a
// damaged file with its damage (not as an unsupported format), a series with
// a slice missing with the slices and spacing found; nothing is added.
TEST_F(ImageRoad, RefusedDicomFilesAndSeriesAreToldWithTheReason)
{
  imageio_testing::DicomSeriesSpec spec;
  spec.columns = 12;
  spec.rows = 10;
  spec.slices = 6;
  spec.sliceSpacing = 2.5;
  const std::string gapFolder = folder + "/gap";
  ::mkdir(gapFolder.c_str(), 0700);
  const std::vector<std::string> gap = imageio_testing::WriteDicomSeries(gapFolder, spec);
  std::remove(gap[2].c_str());
  OpenThroughFileMenu({ QString::fromStdString(gap[4]) });
  ASSERT_EQ(script.MessageTexts().size(), 1);
  const std::string refusal = script.MessageTexts()[0].toStdString();
  EXPECT_EQ(refusal.rfind("Dicom load failed.", 0), 0u) << refusal;
  EXPECT_NE(refusal.find("The DICOM series " + spec.seriesUID + " in '" + gapFolder +
                         "' cannot be read as a volume: "
                         "its 5 slices are not evenly spaced along their normal (most lie 2.5 mm apart; 5 mm "
                         "between 'slice_1.dcm' and 'slice_3.dcm')"),
            std::string::npos)
    << refusal;
  EXPECT_TRUE(access.slicerManagers().empty());

  const std::string cutFolder = folder + "/cut";
  ::mkdir(cutFolder.c_str(), 0700);
  spec.slices = 1;
  const std::string cut = imageio_testing::WriteDicomSeries(cutFolder, spec).front();
  const std::string bytes = tevra_testing::ReadTextFile(cut);
  tevra_testing::WriteTextFile(cut, bytes.substr(0, bytes.size() - 40));
  const std::string told = "The DICOM file '" + cut +
                           "' is damaged and cannot be opened: the file ends inside its pixel data: it holds 200 of "
                           "the 240 bytes their element declares; it is cut short.";
  script.ClearRecords();
  OpenThroughFileMenu({ QString::fromStdString(cut) });
  EXPECT_EQ(script.MessageTexts(), QStringList{ QString::fromStdString(told) });
  EXPECT_TRUE(access.slicerManagers().empty());

  // Beside an image that opens, in the box of the files not read.
  const std::string t1 = Write<Float3>(MakeVolume(Identity()), folder + "/t1.nii.gz");
  script.ClearRecords();
  OpenThroughFileMenu({ QString::fromStdString(t1), QString::fromStdString(cut) });
  EXPECT_EQ(script.MessageTexts().join("|").toStdString(),
            "The following files could not be read, so they were not loaded:\n\n" + told +
              "\n\n\nTevra loads the other image.");
  EXPECT_EQ(access.slicerManagers().size(), 1u);
}

// What the reader finds wrong with a file is what the user reads: for a
// NIfTI file cut short (plain or compressed), a damaged NIfTI header and a
// DICOM series with a slice missing, the "Error" box holds the very reason
// ReadImage throws for that path, naming the file (the series' folder), and
// nothing is added.
TEST_F(ImageRoad, TheReasonAReadFailsWithIsTheOneTheUserReads)
{
  const auto cut = [](const std::string& file, std::size_t bytes)
  {
    const std::string whole = tevra_testing::ReadTextFile(file);
    tevra_testing::WriteTextFile(file, whole.substr(0, whole.size() - bytes));
    return file;
  };
  const std::string plainCut = cut(Write<Float3>(MakeVolume(Identity()), folder + "/plaincut.nii"), 100);
  const std::string compressedCut = cut(Write<Float3>(MakeVolume(Identity()), folder + "/compressedcut.nii.gz"), 30);
  // pixdim[1], the voxel width, made NaN (a float at byte 80 of the header).
  const std::string badHeader = Write<Float3>(MakeVolume(Identity()), folder + "/badheader.nii");
  {
    std::string bytes = tevra_testing::ReadTextFile(badHeader);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&bytes[80], &nan, sizeof nan);
    tevra_testing::WriteTextFile(badHeader, bytes);
  }
  imageio_testing::DicomSeriesSpec spec;
  spec.columns = 12;
  spec.rows = 10;
  spec.slices = 6;
  const std::string gapFolder = folder + "/gap";
  ::mkdir(gapFolder.c_str(), 0700);
  const std::vector<std::string> gap = imageio_testing::WriteDicomSeries(gapFolder, spec);
  std::remove(gap[2].c_str());

  struct Case
  {
    const char* name;
    std::string path;
    bool commandLine; // given as "Tevra -i <path>" rather than picked in File > Load
    std::string named; // the file or folder the reason names
    const char* says;  // a word of the reason, so that it is about the fault
  };
  const Case cases[] = {
    { "plain NIfTI file cut short", plainCut, false, plainCut, "is damaged" },
    { "compressed NIfTI file cut short", compressedCut, false, compressedCut, "cut or damaged" },
    { "damaged NIfTI header", badHeader, true, badHeader, "pixdim[1]" },
    { "DICOM series with a slice missing", gap[4], false, gapFolder, "not evenly spaced" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The reason the reader itself gives for the path.
    const std::string reason = imageio_testing::ReadFailure([&] { ReadImage<Float3>(c.path); });
    ASSERT_FALSE(reason.empty());
    EXPECT_NE(reason.find("'" + c.named + "'"), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.says), std::string::npos) << reason;

    script.ClearRecords();
    if (c.commandLine)
    {
      window.loadFromCommandLine({ c.path }, false, "", "", "", 0.0f, false);
    }
    else
    {
      OpenThroughFileMenu({ QString::fromStdString(c.path) });
    }
    ASSERT_EQ(script.Messages().size(), 1u) << script.MessageTexts().join("|").toStdString();
    EXPECT_EQ(script.Messages()[0].title, "Error");
    const std::string told = script.MessageTexts()[0].toStdString();
    EXPECT_NE(told.find(reason), std::string::npos) << told << "\n--- the reader's reason:\n" << reason;
    EXPECT_TRUE(access.slicerManagers().empty());
  }
}

// The first image named on the command line, read ahead while the window is
// made: it opens as the file itself (its voxels where they are stored), a
// file changed after the read began opens as it is now, and a damaged file
// tells the reason the reader gives, in one box, with nothing added.
TEST_F(ImageRoad, AnImageReadAheadOpensAsTheFileItselfWouldFromTheCommandLine)
{
  const auto openAhead = [&](const std::string& file, const std::function<void()>& meanwhile)
  {
    script.ClearRecords();
    auto ahead = std::make_unique<ImageReadAhead>(file, "RAI");
    meanwhile();
    window.useCommandLineReadAhead(std::move(ahead));
    window.loadFromCommandLine({ file }, false, "", "", "", 0.0f, false);
    ProcessEvents();
  };
  const auto expectStoredCodes = [&](float offset)
  {
    ASSERT_EQ(access.slicerManagers().size(), 1u);
    EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
    const auto image = access.slicerManagers()[0]->GetITKImage();
    std::size_t differing = 0;
    for (int z = 0; z < NZ; ++z)
    {
      for (int y = 0; y < NY; ++y)
      {
        for (int x = 0; x < NX; ++x)
        {
          differing += image->GetPixel({ { x, y, z } }) != StoredCode(x, y, z) + offset;
        }
      }
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_TRUE(access.views()[0]->isVisible());
    access.imagesPanel()->closeAllButton()->click();
    ProcessEvents();
  };
  const std::string file = Write<Float3>(MakeVolume(Identity()), folder + "/ahead.nii.gz");
  openAhead(file, [] {});
  expectStoredCodes(0.0f);

  openAhead(file,
            [&]
            {
              auto changed = MakeVolume(Identity());
              for (float* voxel = changed->GetBufferPointer(); voxel != changed->GetBufferPointer() + NX * NY * NZ;
                   ++voxel)
              {
                *voxel += 1000.0f;
              }
              Write<Float3>(changed, file);
              std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
            });
  expectStoredCodes(1000.0f);

  const std::string cut = Write<Float3>(MakeVolume(Identity()), folder + "/aheadcut.nii.gz");
  {
    const std::string whole = tevra_testing::ReadTextFile(cut);
    tevra_testing::WriteTextFile(cut, whole.substr(0, whole.size() - 30));
  }
  const std::string reason = imageio_testing::ReadFailure([&] { ReadImage<Float3>(cut); });
  ASSERT_NE(reason.find("cut or damaged"), std::string::npos) << reason;
  openAhead(cut, [] {});
  ASSERT_EQ(script.Messages().size(), 1u) << script.MessageTexts().join("|").toStdString();
  EXPECT_EQ(script.Messages()[0].title, "Error");
  const std::string told = script.MessageTexts()[0].toStdString();
  EXPECT_NE(told.find(reason), std::string::npos) << told << "\n--- the reader's reason:\n" << reason;
  EXPECT_TRUE(access.slicerManagers().empty());
}

// A file that is gone by the time it is opened (moved or deleted after it was
// picked, named on the command line, dropped from a stale listing): one Error
// box whose one sentence names the file; the other files still open.
TEST_F(ImageRoad, AFileThatIsGoneIsNamedInOneSentence)
{
  const std::string gone = folder + "/moved away.nii.gz";
  const std::string there = Write<Float3>(MakeVolume(Identity()), folder + "/there.nii.gz");
  const std::string sentence = "Tevra could not open '" + gone + "': the file does not exist or cannot be read.";
  const auto toldOnce = [&](const std::string& context)
  {
    SCOPED_TRACE(context);
    ASSERT_EQ(script.Messages().size(), 1u) << script.MessageTexts().join("|").toStdString();
    EXPECT_EQ(script.Messages()[0].title, "Error");
    const std::string told = script.MessageTexts()[0].toStdString();
    EXPECT_NE(told.find(sentence), std::string::npos) << told;
    EXPECT_EQ(told.find("Supplied file name"), std::string::npos) << told;
    EXPECT_EQ(told.find("()]"), std::string::npos) << told;
  };

  OpenThroughFileMenu({ QString::fromStdString(gone) });
  toldOnce("alone, through File > Load");
  EXPECT_TRUE(access.slicerManagers().empty());
  script.ClearRecords();

  window.loadFromCommandLine({ gone }, false, "", "", "", 0.0f, false);
  toldOnce("alone, from the command line");
  EXPECT_TRUE(access.slicerManagers().empty());
  script.ClearRecords();

  // First of two: the other one still opens.
  OpenThroughFileMenu({ QString::fromStdString(gone), QString::fromStdString(there) });
  toldOnce("first of two");
  EXPECT_EQ(access.slicerManagers().size(), 1u);
  script.ClearRecords();

  // After a shown image, in the list of files that were not loaded.
  OpenThroughFileMenu({ QString::fromStdString(there), QString::fromStdString(gone) });
  ASSERT_EQ(script.Messages().size(), 1u) << script.MessageTexts().join("|").toStdString();
  const std::string told = script.MessageTexts()[0].toStdString();
  EXPECT_NE(told.find(gone + " (the file does not exist or cannot be read)"), std::string::npos) << told;
  EXPECT_EQ(told.find("Supplied file name"), std::string::npos) << told;

  // The loader itself.
  script.ClearRecords();
  window.LoadImageFile(gone, 0, true);
  toldOnce("the loader");
}

TEST_F(ImageRoad, DicomSeriesIsReorientedComparedAndNamedAfterItsFolder)
{
  const std::string seriesFolder = folder + "/ct.series";
  ::mkdir(seriesFolder.c_str(), 0700);
  imageio_testing::DicomSeriesSpec spec;
  spec.columns = 12;
  spec.rows = 10;
  spec.slices = 8;
  spec.columnSpacing = 1.0;
  spec.rowSpacing = 1.2;
  spec.sliceSpacing = 1.5;
  spec.valueOffset = 100;
  const std::vector<std::string> files = imageio_testing::WriteDicomSeries(seriesFolder, spec);
  OpenThroughFileMenu({ QString::fromStdString(files[2]) });
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  SlicerManager* series = access.slicerManagers()[0];
  EXPECT_EQ(access.imagesTable()->item(0, 2)->text(), "ct");
  EXPECT_EQ(series->mId, "ct.series0");
  EXPECT_EQ(series->mFileName, files[0]);
  EXPECT_EQ(access.lastOpenedPath(), files[2]);
  EXPECT_EQ(series->mFileOrientation, "RAI");
  EXPECT_EQ(series->mImage->GetDimensions()[2], 8);
  ExpectViewsShow(
    series,
    [&](int i, int j, int k) {
      return static_cast<float>(imageio_testing::IndexCode<3>(itk::Index<3>{ { i, j, k } }) + spec.valueOffset);
    });

  // A file on the series' grid in memory loads; one on the grid of the
  // series' first file alone (one slice) is refused.
  auto fits = imageio_testing::MakeIndexImage<Float3>(
    { 12, 10, 8 }, 0, { spec.columnSpacing, spec.rowSpacing, spec.sliceSpacing }, spec.origin);
  const std::string fitting = Write<Float3>(fits, folder + "/fits.nii.gz");
  auto slice = imageio_testing::MakeIndexImage<Float3>(
    { 12, 10, 1 }, 0, { spec.columnSpacing, spec.rowSpacing, spec.sliceSpacing }, spec.origin);
  const std::string oneSlice = Write<Float3>(slice, folder + "/one_slice.nii.gz");
  window.LoadImageFile(fitting, 0, true);
  EXPECT_EQ(access.slicerManagers().size(), 2u);
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  window.LoadImageFile(oneSlice, 0, true);
  EXPECT_EQ(access.slicerManagers().size(), 2u);
  EXPECT_EQ(script.MessageTexts().size(), 1);

  // Two files of one series chosen together load the series twice.
  script.ClearRecords();
  access.imagesPanel()->closeAllButton()->click();
  OpenThroughFileMenu({ QString::fromStdString(files[0]), QString::fromStdString(files[1]) });
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  EXPECT_EQ(Identifiers(), (std::vector<std::string>{ "ct.series0", "ct.series1" }));

  // An unreadable folder gives the DICOM message.
  const std::string empty = folder + "/empty";
  ::mkdir(empty.c_str(), 0700);
  script.ClearRecords();
  window.openDicomImages(QString::fromStdString(empty));
  ASSERT_EQ(script.MessageTexts().size(), 1);
  EXPECT_TRUE(script.MessageTexts()[0].startsWith("Dicom load failed."));
  EXPECT_EQ(access.slicerManagers().size(), 2u);
}

TEST_F(ImageRoad, FilesTooBigForTheMemoryAreOpenedOnlyWhenTheUserSaysSo)
{
  // A sparse file: larger on paper than 5 % of any machine's memory, no disk used.
  const std::string big = folder + "/big_t1.nii.gz";
  std::ofstream(big).close();
  const long long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(pages * pageSize / 10)), 0);
  script.QueueQuestionAnswer({ QMessageBox::Cancel, false });
  window.loadFromCommandLine({ big }, false, "", "", "", 1.0f, false);
  ASSERT_EQ(script.Questions().size(), 1u);
  const QuestionRequest question = script.Questions()[0];
  EXPECT_TRUE(question.text.startsWith("The images you are trying to load are too big to be handled by Tevra given "
                                       "the available memory on the system."));
  EXPECT_TRUE(question.text.endsWith("Do you want to proceed anyway?"));
  EXPECT_EQ(question.buttons, QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(question.defaultButton, QMessageBox::Cancel);
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << "cancelled: nothing is read";
  EXPECT_TRUE(access.slicerManagers().empty());
  // Ok goes on: the (empty) file is then refused as an image.
  script.QueueQuestionAnswer({ QMessageBox::Ok, false });
  window.loadFromCommandLine({ big }, false, "", "", "", 1.0f, false);
  EXPECT_EQ(script.Questions().size(), 2u);
  EXPECT_EQ(script.MessageTexts().size(), 1);
  EXPECT_TRUE(access.slicerManagers().empty());
}

TEST_F(ImageRoad, ControlsFollowTheShownImage)
{
  const std::string path = Write<Float3>(MakeVolume(Identity()), folder + "/subject_flair.nii.gz");
  window.loadFromCommandLine({ path }, false, "", "", "", 0.5f, false);
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  SlicerManager* manager = access.slicerManagers()[0];
  const auto& form = window.Form();
  EXPECT_EQ(manager->mImageType, TEVRA::FLAIR);
  // Auto scale: window over the value range, level at its centre.
  EXPECT_DOUBLE_EQ(form.windowSpinBox->value(), StoredCode(NX - 1, NY - 1, NZ - 1) - StoredCode(0, 0, 0));
  EXPECT_FALSE(form.thresholdSpinBox->isEnabled());
  form.presetComboBox->setCurrentIndex(SlicerManager::PresetThreshold);
  EXPECT_EQ(manager->GetPreset(), SlicerManager::PresetThreshold);
  EXPECT_TRUE(form.thresholdSpinBox->isEnabled());
  form.thresholdSpinBox->setValue(40);
  EXPECT_DOUBLE_EQ(manager->mThreshold, 40.0);
  // Typing a window switches to the user scale and keeps the value.
  form.windowSpinBox->setValue(77);
  emit form.windowSpinBox->editingFinished();
  EXPECT_EQ(form.presetComboBox->currentIndex(), SlicerManager::PresetUserScale);
  EXPECT_DOUBLE_EQ(manager->GetColorWindow(), 77.0);
  EXPECT_FALSE(form.thresholdSpinBox->isEnabled());

  // Sliders span each view's slices and show the current one.
  EXPECT_EQ(access.viewSliders()[0]->maximum(), NZ - 1);
  EXPECT_EQ(access.viewSliders()[1]->maximum(), NY - 1);
  EXPECT_EQ(access.viewSliders()[2]->maximum(), NX - 1);
  access.viewSliders()[0]->setValue(2);
  EXPECT_EQ(manager->GetSlicer(0)->GetSlice(), 2);

  // A voxel index typed in the information strip moves the cursor there.
  window.MoveSlicerCursor(3, 4, 5, 1);
  const double* position = manager->GetSlicer(0)->GetCurrentPosition();
  EXPECT_DOUBLE_EQ(position[0], -10.0 + 3);
  EXPECT_DOUBLE_EQ(position[1], -8.0 + 4);
  EXPECT_DOUBLE_EQ(position[2], 5.0 + 5 * 1.5);
  EXPECT_EQ(manager->GetSlicer(0)->GetSlice(), 5);

  // The modality column sets the image's modality.
  auto* modality = qobject_cast<QComboBox*>(access.imagesTable()->cellWidget(0, 3));
  ASSERT_NE(modality, nullptr);
  EXPECT_EQ(modality->currentIndex(), TEVRA::FLAIR);
  modality->setCurrentIndex(TEVRA::T2);
  EXPECT_EQ(manager->mImageType, TEVRA::T2);

  // The border rectangle is rounded half away from zero.
  window.UpdateBorderWidget(2.5, 3.49, 10.5, -0.5);
  window.UpdateBorderWidget(-1.5, 7.5);
  const int* border = access.borderWidgetExtent();
  EXPECT_EQ((std::vector<int>(border, border + 6)), (std::vector<int>{ 3, 3, -2, 11, -1, 8 }));
}

TEST_F(ImageRoad, TwoDimensionalImageBecomesAOneSliceVolume)
{
  auto slice = imageio_testing::MakeIndexImage<Float2>({ 14, 9 }, 5, { 0.5, 0.8 }, { 3.0, 4.0 });
  const std::string path = Write<Float2>(slice, folder + "/mammo.nii.gz");
  OpenThroughFileMenu({ QString::fromStdString(path) });
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  SlicerManager* manager = access.slicerManagers()[0];
  // A two-dimensional NIfTI file reads as a one-slice volume as it stands:
  // no three-dimensional copy is written.
  const std::string copy = window.TemporaryFolder() + "/mammo.nii.gz";
  EXPECT_FALSE(QFile::exists(QString::fromStdString(copy)));
  EXPECT_EQ(manager->mFileName, path);
  EXPECT_EQ(manager->mId, path + "0");
  EXPECT_EQ(manager->mImage->GetDimensions()[2], 1);
  EXPECT_NEAR(manager->mImage->GetSpacing()[1], 0.8, 1e-6);
  EXPECT_FALSE(access.views()[1]->isVisible());
  EXPECT_FALSE(access.views()[2]->isVisible());
  EXPECT_TRUE(access.views()[0]->isVisible());
  for (QSlider* slider : access.viewSliders())
  {
    EXPECT_FALSE(slider->isVisible());
  }
  EXPECT_FLOAT_EQ(manager->GetITKImage()->GetPixel({ { 13, 8, 0 } }), 5 + 13 + 80);
}

TEST_F(ImageRoad, CommandLineOpensUsersFilesAndTheStripShowsTheVoxelUnderTheCursor)
{
  // Two scans of one grid, one stored RAS, names with spaces as users have them.
  Float3::DirectionType ras = Identity();
  ras[0][0] = -1.0;
  ras[1][1] = -1.0;
  const std::string t1 = Write<Float3>(MakeVolume(ras), folder + "/t1 scan.nii.gz");
  const std::string flair = Write<Float3>(MakeVolume(ras), folder + "/flair.nii.gz");
  window.loadFromCommandLine({ t1, flair }, false, "", "", "", 1.0f, false);
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_EQ(access.slicerManagers().size(), 2u);
  EXPECT_EQ(access.imagesTable()->item(0, 2)->text(), "t1 scan");
  EXPECT_EQ(access.imagesTable()->item(1, 2)->text(), "flair");
  SlicerManager* shown = Shown();
  ASSERT_EQ(shown, access.slicerManagers()[1]);

  // The strip names the shown image and gives its grid.
  const auto& strip = access.strip()->Form();
  EXPECT_EQ(strip.fileNameLabel->text(), "flair");
  // The whole volume's voxels and spacing, as written above (not the one
  // slice a view holds).
  const QString size = QString("%1  %2  %3    ").arg(NX).arg(NY).arg(NZ);
  EXPECT_EQ(strip.sizeLabel->text(), size);
  EXPECT_EQ(strip.spacingLabel->text(), "1.000  1.000  1.500    ");
  // A voxel typed into the strip: the cursor goes there in both images and
  // the strip shows that voxel's value (stored index mirrored in x and y).
  window.MoveSlicerCursor(4, 3, 6, 1);
  EXPECT_EQ(strip.xField->text(), "4");
  EXPECT_EQ(strip.yField->text(), "3");
  EXPECT_EQ(strip.zField->text(), "6");
  EXPECT_EQ(strip.valueLabel->text().toDouble(), StoredCode(NX - 1 - 4, NY - 1 - 3, 6));
  for (SlicerManager* manager : access.slicerManagers())
  {
    EXPECT_DOUBLE_EQ(manager->GetSlicer(2)->GetCurrentPosition()[0], shown->GetSlicer(0)->GetCurrentPosition()[0]);
    EXPECT_DOUBLE_EQ(manager->GetSlicer(1)->GetCurrentPosition()[2], shown->GetSlicer(0)->GetCurrentPosition()[2]);
  }
  // Close All from the panel: the strip is cleared.
  access.imagesPanel()->closeAllButton()->click();
  EXPECT_TRUE(strip.fileNameLabel->text().isEmpty());
}

// Counts the renders of the window's three views (axial, coronal, sagittal)
// through their render window's start events: a render counts for each
// view it draws (a view alone, or all of them).
class RenderCounter
{
public:
  explicit RenderCounter(ViewportSlots& areas) : mAreas(areas)
  {
    mCount->SetClientData(this);
    mCount->SetCallback(
      [](vtkObject*, unsigned long, void* self, void*)
      {
        auto* counter = static_cast<RenderCounter*>(self);
        for (int area = 0; area < 3; ++area)
        {
          counter->mRenders[static_cast<std::size_t>(area)] += counter->mAreas.Draws(area) ? 1 : 0;
        }
      });
    mTag = mAreas.Window()->AddObserver(vtkCommand::StartEvent, mCount);
  }
  ~RenderCounter() { mAreas.Window()->RemoveObserver(mTag); }
  std::array<int, 3> Take()
  {
    const std::array<int, 3> renders = mRenders;
    mRenders = { 0, 0, 0 };
    return renders;
  }

private:
  ViewportSlots& mAreas;
  unsigned long mTag = 0;
  vtkNew<vtkCallbackCommand> mCount;
  std::array<int, 3> mRenders = { 0, 0, 0 };
};

// Grey levels in the middle of a view's last frame (read back, not drawn again).
std::size_t GreyLevelsShown(const QImage& frame)
{
  std::set<int> greys;
  for (int y = frame.height() / 3; y < 2 * frame.height() / 3; y += 3)
  {
    for (int x = frame.width() / 3; x < 2 * frame.width() / 3; x += 3)
    {
      greys.insert(qGreen(frame.pixel(x, y)));
    }
  }
  return greys.size();
}

// Every render shows something new: an opening (one file, two at once, or
// one beside a shown image) draws each view once, when image, cursor,
// window/level and strip are set, and that one frame shows the image; a
// slice step draws only the view whose slice moved. Qt's paint that follows
// draws nothing again.
TEST_F(ImageRoad, OpeningDrawsEachViewOnceAndASliceStepOnlyItsView)
{
  Float3::DirectionType ras = Identity();
  ras[0][0] = -1.0;
  ras[1][1] = -1.0;
  QStringList files;
  for (const char* name : { "t1", "t2", "flair", "t1ce" })
  {
    files << QString::fromStdString(Write<Float3>(MakeVolume(ras), folder + "/" + name + ".nii.gz"));
  }
  RenderCounter counter(access.viewAreas());
  const std::array<int, 3> once = { 1, 1, 1 };

  OpenThroughFileMenu({ files[0] });
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  EXPECT_EQ(counter.Take(), once) << "first image";
  for (int view = 0; view < 3; ++view)
  {
    EXPECT_GT(GreyLevelsShown(access.viewFrame(view)), 5u) << "the one frame shows the image in view " << view;
  }
  EXPECT_EQ(window.Form().windowSpinBox->value(), Shown()->GetColorWindow());

  OpenThroughFileMenu({ files[1] });
  ASSERT_EQ(access.slicerManagers().size(), 2u);
  EXPECT_EQ(counter.Take(), once) << "beside a shown image";

  OpenThroughFileMenu({ files[2], files[3] });
  ASSERT_EQ(access.slicerManagers().size(), 4u);
  EXPECT_EQ(counter.Take(), once) << "two files at once";

  QSlider* axial = window.Form().axialViewSlider;
  ASSERT_LT(axial->value(), axial->maximum());
  for (int step = 1; step <= 2; ++step)
  {
    axial->setValue(axial->value() + 1);
    ProcessEvents();
    EXPECT_EQ(counter.Take(), (std::array<int, 3>{ 1, 0, 0 })) << "axial step " << step;
  }
  QSlider* sagittal = window.Form().sagittalViewSlider;
  sagittal->setValue(sagittal->value() - 1);
  ProcessEvents();
  EXPECT_EQ(counter.Take(), (std::array<int, 3>{ 0, 0, 1 })) << "sagittal step";
}

// What the screen shows of each view (the X server's pixels, as a
// screenshot reads them, not the render window's own frame): the image's
// grey levels, for a first image opened into the shown window, and again
// after closing every image and opening one anew.
TEST_F(ImageRoad, AFirstImageOpenedIntoTheShownWindowIsOnTheScreen)
{
  const QString file = QString::fromStdString(Write<Float3>(MakeVolume(Identity()), folder + "/screen_t1.nii.gz"));
  const auto greysOnScreen = [](QWidget* view)
  {
    const QPoint corner = view->mapToGlobal(QPoint(0, 0));
    const QImage shot =
      QGuiApplication::primaryScreen()->grabWindow(0, corner.x(), corner.y(), view->width(), view->height()).toImage();
    std::set<int> greys;
    for (int y = shot.height() / 3; y < 2 * shot.height() / 3; y += 3)
      for (int x = shot.width() / 3; x < 2 * shot.width() / 3; x += 3)
        greys.insert(qGray(shot.pixel(x, y)));
    return greys.size();
  };
  for (const char* round : { "first image", "first image after closing all" })
  {
    SCOPED_TRACE(round);
    OpenThroughFileMenu({ file });
    ASSERT_EQ(access.slicerManagers().size(), 1u);
    for (QWidget* view : access.views())
    {
      std::size_t greys = 0;
      for (int wait = 0; wait < 100 && greys <= 5; ++wait)
      {
        ProcessEvents();
        greys = greysOnScreen(view);
        if (greys <= 5)
          QTest::qWait(50);
      }
      EXPECT_GT(greys, 5u) << "the view shows no image on the screen";
    }
    access.imagesPanel()->closeAllButton()->click();
    ProcessEvents();
    ASSERT_TRUE(access.slicerManagers().empty());
  }
}

// The three views are drawn by one OpenGL widget (one drawing context, each
// shader program compiled once): every view of every image draws into its
// render window, each in its pane's rectangle, and the pointer over a pane
// reaches the view of that pane; the views that go with a two-dimensional
// image draw nothing, the axial one keeps its pane.
TEST_F(ImageRoad, TheViewsAreViewportsOfOneWidgetEachInItsPane)
{
  OpenThroughFileMenu({ QString::fromStdString(Write<Float3>(MakeVolume(Identity()), folder + "/t1.nii.gz")),
                        QString::fromStdString(Write<Float3>(MakeVolume(Identity()), folder + "/t2.nii.gz")) });
  ASSERT_EQ(access.slicerManagers().size(), 2u);
  EXPECT_EQ(window.findChildren<QVTKOpenGLNativeWidget*>().size(), 1);
  QVTKOpenGLNativeWidget* widget = access.viewsWidget();
  const double ratio = widget->devicePixelRatioF();
  // Also after the window is made smaller: the viewports follow the panes.
  window.resize(1300, 900);
  ProcessEvents();
  const int widgetHeight = static_cast<int>(widget->height() * ratio);
  for (int view = 0; view < 3; ++view)
  {
    SCOPED_TRACE("view " + std::to_string(view));
    const QWidget* pane = access.views()[static_cast<std::size_t>(view)];
    const QPoint corner = pane->mapTo(widget, QPoint(0, 0));
    for (SlicerManager* manager : access.slicerManagers())
    {
      Slicer* slicer = manager->GetSlicer(view);
      EXPECT_EQ(slicer->GetRenderWindow(), widget->renderWindow());
      int width = 0, height = 0, left = 0, bottom = 0;
      slicer->GetRenderer()->GetTiledSizeAndOrigin(&width, &height, &left, &bottom);
      EXPECT_EQ(left, static_cast<int>(corner.x() * ratio));
      EXPECT_EQ(width, static_cast<int>(pane->width() * ratio));
      EXPECT_EQ(height, static_cast<int>(pane->height() * ratio));
      EXPECT_EQ(bottom, widgetHeight - static_cast<int>((corner.y() + pane->height()) * ratio));
    }
    // Through Qt, as the mouse moves over the pane.
    // (The pointer is moved on the X server; its event comes when it comes.)
    QTest::mouseMove(access.views()[static_cast<std::size_t>(view)], pane->rect().center());
    for (int wait = 0; wait < 100 && access.viewAreas().ActiveSlot() != view; ++wait)
    {
      QTest::qWait(20);
    }
    EXPECT_EQ(access.viewAreas().ActiveSlot(), view);
  }

  access.imagesPanel()->closeAllButton()->click();
  ProcessEvents();
  const std::string path =
    Write<Float2>(imageio_testing::MakeIndexImage<Float2>({ 14, 9 }, 5, { 0.5, 0.8 }, { 3.0, 4.0 }), folder + "/flat.nii.gz");
  OpenThroughFileMenu({ QString::fromStdString(path) });
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  ASSERT_FALSE(access.views()[1]->isVisible());
  const QWidget* axial = access.views()[0];
  int width = 0, height = 0, left = 0, bottom = 0;
  access.slicerManagers()[0]->GetSlicer(0)->GetRenderer()->GetTiledSizeAndOrigin(&width, &height, &left, &bottom);
  EXPECT_EQ(width, static_cast<int>(axial->width() * ratio));
  EXPECT_FALSE(access.viewAreas().Draws(1));
  EXPECT_FALSE(access.viewAreas().Draws(2));
}

TEST_F(ImageRoad, PerfusionSeriesStepsThroughItsTimePoints)
{
  auto series = imageio_testing::MakeIndexImage<imageio_testing::Float4>({ 6, 5, 4, 3 });
  const std::string path = Write<imageio_testing::Float4>(series, folder + "/subject_perf.nii.gz");
  OpenThroughFileMenu({ QString::fromStdString(path) });
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  SlicerManager* manager = access.slicerManagers()[0];
  EXPECT_EQ(manager->mImageType, TEVRA::PERFUSION);
  QSlider* timePoints = window.Form().imageSlider;
  EXPECT_TRUE(timePoints->isEnabled());
  EXPECT_EQ(timePoints->minimum(), 0);
  EXPECT_EQ(timePoints->maximum(), 2);
  EXPECT_FLOAT_EQ(manager->GetITKImage()->GetPixel({ { 1, 2, 3 } }), 1 + 20 + 300);
  timePoints->setValue(2);
  EXPECT_FLOAT_EQ(manager->GetITKImage()->GetPixel({ { 1, 2, 3 } }), 1 + 20 + 300 + 2000);
  // A volume of the same grid is compared over the three spatial dimensions.
  auto volume = imageio_testing::MakeIndexImage<Float3>({ 6, 5, 4 });
  window.LoadImageFile(Write<Float3>(volume, folder + "/volume.nii.gz"), 0, true);
  EXPECT_EQ(access.slicerManagers().size(), 2u);
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
}

TEST_F(ImageRoad, OverlayShowsAnotherImageOverTheShownOne)
{
  const std::string a = Write<Float3>(MakeVolume(Identity()), folder + "/a.nii.gz");
  const std::string b = Write<Float3>(MakeVolume(Identity()), folder + "/b.nii.gz");
  OpenThroughFileMenu({ QString::fromStdString(a), QString::fromStdString(b) });
  ASSERT_EQ(access.slicerManagers().size(), 2u);
  SlicerManager* shown = access.slicerManagers()[1];
  SlicerManager* other = access.slicerManagers()[0];
  access.imagesPanel()->opacityCheckBox()->setChecked(true);
  qobject_cast<QRadioButton*>(access.imagesTable()->cellWidget(0, 4))->click();
  for (int v = 0; v < 3; ++v)
  {
    EXPECT_EQ(LayersOf(shown->GetSlicer(v)).overlayImage, other->GetSlicer(v)->GetImage());
    EXPECT_EQ(LayersOf(other->GetSlicer(v)).overlayImage, nullptr);
  }
  access.imagesPanel()->opacitySlider()->setValue(3);
  EXPECT_DOUBLE_EQ(shown->GetSlicer(0)->GetOverlayOpacity(), 3 / 10.000001);
  // Showing the other image lays the overlay on it instead.
  access.imagesTable()->selectRow(0);
  EXPECT_EQ(Shown(), other);
  EXPECT_EQ(LayersOf(other->GetSlicer(0)).overlayImage, other->GetSlicer(0)->GetImage()) << "an image may be its own overlay";
  EXPECT_EQ(LayersOf(shown->GetSlicer(0)).overlayImage, nullptr);
  access.imagesPanel()->opacityCheckBox()->setChecked(false);
  EXPECT_EQ(LayersOf(other->GetSlicer(0)).overlayImage, nullptr);
}

TEST(ImageMemoryEstimate, ComparesTheFilesWithAFractionOfThePhysicalMemory)
{
  const std::string folder = tevra_testing::MakeScratchDir("memory");
  const std::string file = folder + "/one.nii";
  std::ofstream(file) << std::string(4096, 'x');
  const std::string log = folder + "/log.txt";
  EXPECT_TRUE(imagesExceedMemory({ QString::fromStdString(file) }, log, 1e-12f));
  EXPECT_FALSE(
    imagesExceedMemory({ QString::fromStdString(file), QString::fromStdString(folder + "/missing") }, "", 0.05f));
  const std::string written = tevra_testing::ReadTextFile(log);
  EXPECT_NE(written.find("Images size: 4096"), std::string::npos);
  EXPECT_NE(written.find("Total RAM: "), std::string::npos);
}
} // namespace
