// The interactive segmentations of the real window: the geodesic distance
// segmentation with its threshold control, geodesic-training runs started
// from the menu entry on their worker thread, and label renumbering from the
// drawing panel.
#include "FileSizeLimit.h"
#include "FileSystem.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "MainWindowTestAccess.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "TevraGlobals.h"
#include "fMainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <itkImageRegionIteratorWithIndex.h>
#include <vtkImageData.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <zlib.h>

namespace
{
// dim[0] of a (possibly compressed) NIfTI-1 file's header, read with zlib;
// -1 when the header cannot be read.
int StoredNiftiDimension(const std::string& file)
{
  gzFile stream = gzopen(file.c_str(), "rb");
  if (stream == nullptr)
  {
    return -1;
  }
  unsigned char header[348] = {};
  const int got = gzread(stream, header, sizeof(header));
  gzclose(stream);
  if (got != static_cast<int>(sizeof(header)))
  {
    return -1;
  }
  std::int16_t dimension = 0;
  std::memcpy(&dimension, header + 40, sizeof(dimension));
  return dimension;
}

using Float3 = itk::Image<float, 3>;
using Int3 = itk::Image<int, 3>;
using Int2 = itk::Image<int, 2>;

Float3::Pointer MakeFloat(int nx, int ny, int nz, const std::function<float(int, int, int)>& value)
{
  auto image = Float3::New();
  Float3::RegionType region;
  region.SetSize({ { static_cast<itk::SizeValueType>(nx), static_cast<itk::SizeValueType>(ny),
                     static_cast<itk::SizeValueType>(nz) } });
  image->SetRegions(region);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<Float3> it(image, region);
  for (; !it.IsAtEnd(); ++it)
  {
    const auto v = it.GetIndex();
    it.Set(value(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2])));
  }
  return image;
}

bool FileExists(const std::string& path)
{
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// A ball (label 2 of the truth) in a background (label 1); the intensity
// separates them, with a small position-dependent texture.
struct Ball
{
  int nx = 20, ny = 20, nz = 9;
  double cx = 9.5, cy = 10.0, cz = 4.0, radius = 4.5;
  bool Inside(int x, int y, int z) const
  {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= radius * radius;
  }
  float Intensity(int x, int y, int z) const
  {
    return (Inside(x, y, z) ? 160.0F : 60.0F) + static_cast<float>((x * 7 + y * 3 + z * 5) % 11);
  }
};

class Segmentation : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
    folder = tevra_testing::MakeScratchDir("segmentation");
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  void Load(const Float3::Pointer& image, const std::string& name)
  {
    ASSERT_TRUE(WriteImageFile(image, folder + "/" + name));
    window.LoadImageFile(folder + "/" + name, 0, true);
    ASSERT_FALSE(access.slicerManagers().empty());
    access.imagesTable()->selectRow(0);
  }

  float& Mask(int x, int y, int z) { return *static_cast<float*>(access.mask()->GetScalarPointer(x, y, z)); }

  void ClearMask()
  {
    const int* e = access.mask()->GetExtent();
    for (int z = e[4]; z <= e[5]; ++z)
      for (int y = e[2]; y <= e[3]; ++y)
        for (int x = e[0]; x <= e[1]; ++x)
          Mask(x, y, z) = 0.0F;
  }

  // Voxels of the mask holding the label.
  int Count(float label)
  {
    int count = 0;
    const int* e = access.mask()->GetExtent();
    for (int z = e[4]; z <= e[5]; ++z)
      for (int y = e[2]; y <= e[3]; ++y)
        for (int x = e[0]; x <= e[1]; ++x)
          count += Mask(x, y, z) == label;
    return count;
  }

  QAction* MenuEntry(const char* name)
  {
    auto* action = window.findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return action;
  }

  bool RequestClose()
  {
    QCloseEvent event;
    QCoreApplication::sendEvent(&window, &event);
    return event.isAccepted();
  }

  fMainWindow window;
  MainWindowTestAccess access{ window };
  ScriptedUserInteraction script;
  std::string folder;
};

// ---- Geodesic distance segmentation.

// Two halves of different intensity: strokes of label 1 in the dark half,
// label 2 in the bright one. The map is kept and the "Geodesic" preset is
// selected; every threshold change reshapes the mask from it: 0 empties it,
// a value above 255 fills it, a middle value takes the dark half (reached
// without crossing the edge) and none of the bright half.
TEST_F(Segmentation, GeodesicMapFollowsTheRegionAndTheThresholdReshapesTheMask)
{
  Load(MakeFloat(16, 10, 3, [](int x, int, int) { return x < 8 ? 20.0F : 220.0F; }), "halves.nii.gz");
  for (int y = 3; y <= 6; ++y)
    Mask(2, y, 1) = 1.0F;
  Mask(12, 5, 1) = 2.0F;
  access.thresholdSpinBox()->setValue(128.0);
  MenuEntry("actionGeodesicSegmentation")->trigger();
  for (const auto& message : script.Messages())
    ADD_FAILURE() << message.text.toStdString();
  ASSERT_TRUE(access.geodesicImage());
  EXPECT_EQ(access.presetComboBox()->currentIndex(), 6);
  EXPECT_TRUE(access.thresholdSpinBox()->isEnabled());
  EXPECT_EQ(access.geodesicImage()->GetPixel({ { 2, 3, 1 } }), 0);

  const auto halves = [this](int& dark, int& bright)
  {
    dark = bright = 0;
    for (int z = 0; z < 3; ++z)
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16; ++x)
          (x < 8 ? dark : bright) += Mask(x, y, z) == 1.0F;
  };
  int dark = 0, bright = 0;
  halves(dark, bright);
  EXPECT_EQ(dark, 8 * 10 * 3);
  EXPECT_EQ(bright, 0);
  EXPECT_EQ(Count(2.0F), 0) << "label 2 is not a seed and goes with the threshold";
  EXPECT_EQ(Count(0.0F) + Count(1.0F), 16 * 10 * 3);

  access.thresholdSpinBox()->setValue(0.0);
  EXPECT_EQ(Count(1.0F), 0);
  access.thresholdSpinBox()->setValue(256.0);
  EXPECT_EQ(Count(1.0F), 16 * 10 * 3);
  // Just above 0: exactly the voxels whose rescaled distance is 0, the seeds
  // among them.
  access.thresholdSpinBox()->setValue(0.5);
  EXPECT_EQ(Mask(2, 4, 1), 1.0F);
  EXPECT_EQ(Mask(15, 9, 2), 0.0F);
  int zeros = 0;
  itk::ImageRegionConstIteratorWithIndex<itk::Image<short, 3>> it(access.geodesicImage(),
                                                                  access.geodesicImage()->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto v = it.GetIndex();
    zeros += it.Get() == 0;
    EXPECT_EQ(Mask(v[0], v[1], v[2]), it.Get() == 0 ? 1.0F : 0.0F);
  }
  EXPECT_EQ(Count(1.0F), zeros);
}

// The map follows the image's own contrast whatever its value range: a
// normalised image whose halves are 0.02 and 0.22 and one whose halves are
// 42000 and 62000 (beyond the 16-bit range) split like the 20/220 image.
TEST_F(Segmentation, GeodesicMapKeepsTheContrastOfFractionalAndLargeIntensities)
{
  const std::pair<float, float> halves[] = { { 0.02F, 0.22F }, { 42000.0F, 62000.0F } };
  for (const auto& pair : halves)
  {
    const float darkValue = pair.first;
    const float brightValue = pair.second;
    SCOPED_TRACE(std::to_string(darkValue) + " / " + std::to_string(brightValue));
    Load(MakeFloat(16, 10, 3, [=](int x, int, int) { return x < 8 ? darkValue : brightValue; }), "scaled.nii.gz");
    ClearMask();
    for (int y = 3; y <= 6; ++y)
      Mask(2, y, 1) = 1.0F;
    access.thresholdSpinBox()->setValue(128.0);
    script.ClearRecords();
    MenuEntry("actionGeodesicSegmentation")->trigger();
    EXPECT_TRUE(script.Messages().empty()) << script.MessageTexts().join("|").toStdString();
    ASSERT_TRUE(access.geodesicImage());
    int dark = 0, bright = 0;
    for (int z = 0; z < 3; ++z)
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16; ++x)
          (x < 8 ? dark : bright) += Mask(x, y, z) == 1.0F;
    EXPECT_EQ(dark, 8 * 10 * 3);
    EXPECT_EQ(bright, 0);
    window.CloseImage();
    ASSERT_TRUE(access.slicerManagers().empty());
  }
}

// Refusals: no image selected; no label 1 (the drawing panel is shown, the
// mask is unchanged, and a later threshold change does nothing since the
// previous map was dropped).
TEST_F(Segmentation, GeodesicRefusesWithoutSelectionOrLabelOne)
{
  Load(MakeFloat(8, 8, 2, [](int x, int, int) { return float(x); }), "ramp.nii.gz");
  Mask(1, 1, 0) = 1.0F;
  MenuEntry("actionGeodesicSegmentation")->trigger();
  ASSERT_TRUE(access.geodesicImage());
  EXPECT_EQ(access.presetComboBox()->currentIndex(), 6);

  ClearMask();
  Mask(3, 3, 1) = 2.0F;
  script.ClearRecords();
  MenuEntry("actionGeodesicSegmentation")->trigger();
  EXPECT_EQ(script.MessageTexts(), QStringList{ "Please draw initial ROI using Label 1." });
  EXPECT_EQ(access.tabs()->currentIndex(), 2);
  EXPECT_FALSE(access.geodesicImage());
  access.thresholdSpinBox()->setValue(300.0);
  EXPECT_EQ(Mask(3, 3, 1), 2.0F);
  EXPECT_EQ(Count(1.0F), 0);

  access.imagesTable()->clearSelection();
  script.ClearRecords();
  MenuEntry("actionGeodesicSegmentation")->trigger();
  EXPECT_EQ(script.MessageTexts(), QStringList{ "Please specify an input image." });
  EXPECT_EQ(script.Messages()[0].parent, &window);
}

// ---- Geodesic training segmentation.

class GeodesicTraining : public Segmentation
{
protected:
  std::string OutputFolder() { return window.TemporaryFolder() + "/GeodesicTrainingOutput"; }

  // Strokes: a cross of label 2 in the ball, two lines of label 1 in the
  // background, on the ball's middle slice.
  void DrawStrokes(const Ball& ball)
  {
    const int z = static_cast<int>(ball.cz);
    for (int d = -3; d <= 3; ++d)
    {
      Mask(static_cast<int>(ball.cx) + d, static_cast<int>(ball.cy), z) = 2.0F;
      Mask(static_cast<int>(ball.cx), static_cast<int>(ball.cy) + d, z) = 2.0F;
    }
    for (int x = 2; x < ball.nx - 2; ++x)
    {
      Mask(x, 2, z) = 1.0F;
      Mask(x, ball.ny - 3, z) = 1.0F;
    }
  }

  // Waits for the outcome of the running training (handled on this thread).
  bool WaitForOutcome()
  {
    return QTest::qWaitFor([this] { return !access.geodesicTrainingActive(); }, 120000);
  }

  double BallDice(const Ball& ball)
  {
    double both = 0, sizes = 0;
    for (int z = 0; z < ball.nz; ++z)
      for (int y = 0; y < ball.ny; ++y)
        for (int x = 0; x < ball.nx; ++x)
        {
          const bool truth = ball.Inside(x, y, z);
          const bool found = Mask(x, y, z) == 2.0F;
          both += truth && found;
          sizes += truth + found;
        }
    return 2.0 * both / sizes;
  }
};

// A run from the menu: the input goes to "mask.nii.gz", the worker runs
// while the window stays usable; meanwhile a second run and closing the
// window are refused. The outcome loads "labels_res.nii.gz" as the mask and
// shows the result box. A second run on the same image after a few
// corrections trains on the first input plus those corrections.
TEST_F(GeodesicTraining, MenuRunLoadsTheResultAsTheMaskAndRefinesOnTheSameImage)
{
  const Ball ball;
  Load(MakeFloat(ball.nx, ball.ny, ball.nz, [&](int x, int y, int z) { return ball.Intensity(x, y, z); }),
       "ball.nii.gz");
  DrawStrokes(ball);
  QAction* entry = MenuEntry("actionGeodesicTrainingSegmentation");
  // While the run works on the runner's worker, the window's loop goes on:
  // a second run and closing the window asked for then are refused.
  bool activeDuringRun = false;
  bool closedDuringRun = true;
  QTimer::singleShot(0, &window,
                     [&]
                     {
                       activeDuringRun = access.geodesicTrainingActive();
                       entry->trigger();
                       closedDuringRun = RequestClose();
                     });
  entry->trigger();
  EXPECT_TRUE(activeDuringRun);
  EXPECT_FALSE(closedDuringRun);
  EXPECT_EQ(script.MessageTexts(), QStringList({ "Please wait for the previous execution to finish",
                                                 "Please wait for GeodesicTraining execution to finish." }));
  ASSERT_TRUE(WaitForOutcome());
  EXPECT_EQ(access.geodesicTrainingImageName(), "ball.nii.gz");
  ASSERT_EQ(script.Results().size(), 1u);
  EXPECT_EQ(script.Results()[0].title, "Output Results");
  EXPECT_EQ(script.Results()[0].text,
            "Geodesic Training Segmentation finished. If the output contains mistakes, just correct some of them on "
            "the output mask and run Geodesic Training Segmentation again.");
  EXPECT_EQ(script.MessageTexts().size(), 2) << script.MessageTexts().join("|").toStdString();

  // The training input is the drawn mask; the shown mask is the result file.
  const auto input = ReadImage<Int3>(OutputFolder() + "/mask.nii.gz");
  const auto result = ReadImage<Int3>(OutputFolder() + "/labels_res.nii.gz");
  ASSERT_TRUE(input && result);
  EXPECT_EQ(input->GetPixel({ { 9, 10, 4 } }), 2);
  EXPECT_EQ(input->GetPixel({ { 5, 2, 4 } }), 1);
  EXPECT_EQ(input->GetPixel({ { 5, 5, 4 } }), 0);
  int differences = 0;
  itk::ImageRegionConstIteratorWithIndex<Int3> it(result, result->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto v = it.GetIndex();
    differences += Mask(v[0], v[1], v[2]) != static_cast<float>(it.Get());
  }
  EXPECT_EQ(differences, 0);
  EXPECT_GE(BallDice(ball), 0.9);
  EXPECT_FALSE(access.geodesicTrainingActive());

  // Corrections on the shown result: one voxel of the background set to 2,
  // one ball voxel set back to 0, one stroke voxel (also 1 in the result)
  // untouched.
  Mask(1, 1, 0) = 2.0F;
  Mask(9, 10, 2) = 0.0F;
  entry->trigger();
  ASSERT_TRUE(WaitForOutcome());
  const auto second = ReadImage<Int3>(OutputFolder() + "/mask.nii.gz");
  ASSERT_TRUE(second);
  itk::ImageRegionConstIteratorWithIndex<Int3> a(input, input->GetLargestPossibleRegion());
  for (; !a.IsAtEnd(); ++a)
  {
    const auto v = a.GetIndex();
    const bool corrected = (v[0] == 1 && v[1] == 1 && v[2] == 0) || (v[0] == 9 && v[1] == 10 && v[2] == 2);
    if (!corrected)
    {
      ASSERT_EQ(second->GetPixel(v), a.Get()) << v;
    }
  }
  EXPECT_EQ(second->GetPixel({ { 1, 1, 0 } }), 2);
  EXPECT_EQ(second->GetPixel({ { 9, 10, 2 } }), 0);
  EXPECT_EQ(script.Results().size(), 2u);
}

// A single-slice image runs in two dimensions: the input written is a 2-D
// image, and the 2-D result is loaded back as the mask.
TEST_F(GeodesicTraining, SingleSliceImagesRunInTwoDimensions)
{
  Ball ball;
  ball.nz = 1;
  ball.cz = 0.0;
  ball.radius = 6.0;
  Load(MakeFloat(ball.nx, ball.ny, 1, [&](int x, int y, int z) { return ball.Intensity(x, y, z); }), "slice.nii.gz");
  DrawStrokes(ball);
  MenuEntry("actionGeodesicTrainingSegmentation")->trigger();
  ASSERT_TRUE(WaitForOutcome());
  for (const auto& message : script.Messages())
    ADD_FAILURE() << message.text.toStdString();
  // The dimension the file itself states (dim[0] of the NIfTI header): the
  // program's reader presents a 2-D slice as a volume of one slice.
  EXPECT_EQ(StoredNiftiDimension(OutputFolder() + "/mask.nii.gz"), 2);
  ASSERT_TRUE(ReadImage<Int2>(OutputFolder() + "/labels_res.nii.gz"));
  ASSERT_EQ(script.Results().size(), 1u);
  EXPECT_GE(BallDice(ball), 0.9);
}

// Refusals clear the mark again: no drawn label, a single label (after the
// progress text, and with the image name recorded). Closing the image while
// the run works is refused, so that the outcome has its image; an error
// outcome shows its text.
TEST_F(GeodesicTraining, RefusalsAndAnImageCloseDuringTheRun)
{
  const Ball ball;
  Load(MakeFloat(ball.nx, ball.ny, ball.nz, [&](int x, int y, int z) { return ball.Intensity(x, y, z); }),
       "ball.nii.gz");
  QAction* entry = MenuEntry("actionGeodesicTrainingSegmentation");
  entry->trigger();
  EXPECT_EQ(script.MessageTexts(), QStringList{ "Please draw a ROI image with at least 2 different labels." });
  EXPECT_FALSE(access.geodesicTrainingActive());

  Mask(3, 3, 3) = 1.0F;
  script.ClearRecords();
  entry->trigger();
  EXPECT_EQ(script.MessageTexts(), QStringList{ "Please draw using at least 2 different labels." });
  EXPECT_EQ(access.progressLabel()->text().toStdString(), "Geodesic Training segmentation started, please wait");
  EXPECT_FALSE(access.geodesicTrainingActive());
  EXPECT_EQ(access.geodesicTrainingImageName(), "ball.nii.gz");
  EXPECT_FALSE(FileExists(OutputFolder() + "/mask.nii.gz"));

  DrawStrokes(ball);
  script.ClearRecords();
  // Closing the image while the run works is refused: the run's outcome
  // is for the image it was started on.
  bool activeDuringRun = false;
  bool closedDuringRun = true;
  QTimer::singleShot(0, &window,
                     [&]
                     {
                       activeDuringRun = access.geodesicTrainingActive();
                       window.CloseImage(); // the selected one
                       closedDuringRun = access.slicerManagers().empty();
                     });
  entry->trigger();
  EXPECT_TRUE(activeDuringRun);
  EXPECT_FALSE(closedDuringRun);
  ASSERT_TRUE(WaitForOutcome());
  EXPECT_FALSE(access.slicerManagers().empty());
  EXPECT_TRUE(script.Messages().empty()) << script.MessageTexts().join("|").toStdString();
  EXPECT_EQ(script.Results().size(), 1u);
  EXPECT_TRUE(FileExists(OutputFolder() + "/labels_res.nii.gz"));

  access.geodesicTrainingActive() = true;
  script.ClearRecords();
  window.GeodesicTrainingFinishedWithErrorHandler("There should be at least two (non-zero) labels.");
  EXPECT_EQ(script.MessageTexts(), QStringList{ "There should be at least two (non-zero) labels." });
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_FALSE(access.geodesicTrainingActive());
}

// The training input that cannot be written (a full disk under the window's
// temporary folder): the run does not start, and the box names the file, the
// writer's reason and what to do about that folder; a later run may go.
TEST_F(GeodesicTraining, AFullDiskStopsTheStartWithTheFileTheReasonAndWhatToDo)
{
  const Ball ball;
  Load(MakeFloat(ball.nx, ball.ny, ball.nz, [&](int x, int y, int z) { return ball.Intensity(x, y, z); }),
       "ball.nii.gz");
  DrawStrokes(ball);
  script.ClearRecords();
  {
    const tevra_testing::FileSizeLimit limit(32);
    MenuEntry("actionGeodesicTrainingSegmentation")->trigger();
  }
  ASSERT_EQ(script.Messages().size(), 1u) << script.MessageTexts().join("|").toStdString();
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_EQ(script.Messages()[0].text.toStdString(),
            "Geodesic training segmentation could not start: the training labels could not be written to '" +
              OutputFolder() +
              "/mask.nii.gz': the write did not complete (a full disk?): the new file came out cut short. Free space "
              "on the disk of '" +
              OutputFolder() + "' (or make that folder writable) and run Geodesic Training Segmentation again.");
  EXPECT_FALSE(access.geodesicTrainingActive());
  EXPECT_FALSE(FileExists(OutputFolder() + "/labels_res.nii.gz"));
}

// ---- Label values.

// Renumbering from the drawing panel: the mask is changed through
// "mask_changedValues.nii.gz" in the temporary folder; lists that do not fit
// are refused with a message that says what is wrong and change nothing.
TEST_F(Segmentation, LabelValueChangeCases)
{
  Load(MakeFloat(6, 6, 2, [](int x, int y, int z) { return float(x + y + z); }), "small.nii.gz");
  auto* drawingPanel = window.findChild<fDrawingPanel*>();
  ASSERT_NE(drawingPanel, nullptr);
  const auto draw = [this]()
  {
    ClearMask();
    Mask(0, 0, 0) = 1.0F;
    Mask(1, 0, 0) = 1.0F;
    Mask(2, 0, 0) = 2.0F;
    Mask(3, 0, 1) = 3.0F;
  };
  const int total = 6 * 6 * 2;
  const struct
  {
    const char* oldValues;
    const char* newValues;
    std::vector<std::pair<float, int>> counts; // label, voxels afterwards
    const char* message;                       // "" when the change is made
  } cases[] = {
    { "3", "0", { { 1.0F, 2 }, { 2.0F, 1 }, { 3.0F, 0 } }, "" },
    { "0", "1", { { 1.0F, total - 2 }, { 2.0F, 1 }, { 3.0F, 1 } }, "" },
    { "1x1", "2x3", { { 1.0F, 0 }, { 2.0F, 3 }, { 3.0F, 1 } }, "" },
    { "1x2", "2x1", { { 1.0F, 1 }, { 2.0F, 2 }, { 3.0F, 1 } }, "" },
    { "1x2x", "5x6", { { 5.0F, 2 }, { 6.0F, 1 }, { 3.0F, 1 } }, "" },
    { "7", "8", { { 1.0F, 2 }, { 2.0F, 1 }, { 3.0F, 1 } }, "" },
    { "1x2x3", "0x0x0", { { 0.0F, total } }, "" },
    { "1x2",
      "3",
      { { 1.0F, 2 }, { 2.0F, 1 } },
      "Old and New values need the same number of inputs: the old values '1x2' give 2 and the new values '3' give 1 "
      "(use the format AxBxC)." },
    { "a",
      "1",
      { { 1.0F, 2 } },
      "The entry 'a' of the old values 'a' is not a number (use numbers in the format AxBxC)." },
    { "x1",
      "4x5",
      { { 1.0F, 2 } },
      "The entry '' of the old values 'x1' is not a number (use numbers in the format AxBxC)." },
  };
  // The lists are typed into the drawing panel and its Proceed button pressed.
  const auto change = [drawingPanel](const char* oldValues, const char* newValues)
  {
    drawingPanel->m_oldValues->setText(QString::fromUtf8(oldValues));
    drawingPanel->m_newValues->setText(QString::fromUtf8(newValues));
    drawingPanel->m_proceedButton->click();
  };
  const std::string output = window.TemporaryFolder() + "/mask_changedValues.nii.gz";
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.oldValues) + " -> " + c.newValues);
    draw();
    ::unlink(output.c_str());
    script.ClearRecords();
    change(c.oldValues, c.newValues);
    if (*c.message)
    {
      EXPECT_EQ(script.MessageTexts(), QStringList{ c.message });
      EXPECT_FALSE(FileExists(output));
    }
    else
    {
      EXPECT_TRUE(script.Messages().empty()) << script.MessageTexts().join("|").toStdString();
      // Written and loaded back, also when nothing changed; a mask emptied
      // by the change is cleared in place (the loader refuses empty files).
      EXPECT_EQ(FileExists(output), std::string(c.newValues) != "0x0x0");
    }
    for (const auto& [label, voxels] : c.counts)
    {
      EXPECT_EQ(Count(label), voxels) << label;
    }
  }

  // A temporary folder removed while the program runs comes back for the
  // user alone, even under a umask that leaves new folders readable by all.
  ASSERT_TRUE(orvel::removeDirectoryRecursively(window.TemporaryFolder(), true));
  draw();
  script.ClearRecords();
  const mode_t previous = ::umask(022);
  change("3", "4");
  ::umask(previous);
  EXPECT_TRUE(script.Messages().empty()) << script.MessageTexts().join("|").toStdString();
  EXPECT_TRUE(FileExists(output));
  struct stat info;
  ASSERT_EQ(::stat(window.TemporaryFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ClearMask();
  script.ClearRecords();
  change("1", "2");
  EXPECT_EQ(script.MessageTexts(), QStringList{ "A valid mask needs to be loaded" });
}
} // namespace
