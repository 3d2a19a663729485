// The recurrence estimates of the loaded subject as the recurrence dialog's
// signals reach them in the real window: images loaded from files, labels
// drawn into the shared drawing, the missing-data box, the "Error" box of a
// failed estimate and the map loaded back after a drawn-region estimate.
#include "ImageWriting.h"
#include "MainWindowTestAccess.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "fMainWindow.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <itkImageRegionIteratorWithIndex.h>
#include <vtkImageData.h>

#include <functional>
#include <sys/stat.h>

namespace
{
using Image3 = itk::Image<float, 3>;

// A loaded-subject request with a stored model and the chosen feature groups.
RecurrenceParameters loadedSubject(const std::string& output, const std::string& model,
                                   const GlioblastomaRuns::FeatureSwitches& features)
{
  // The fields are filled by position, and the struct takes the model before the output while this
  // function takes the output first. Both are strings, so a swap would still compile.
  return { GlioblastomaRuns::EstimatorMode::LoadedSubject, model, "", output, features };
}
// Voxel indexes run from 0 to 19 on each axis; the box and the drawn labels have to stay within
// that.
constexpr long N = 20;

// Writes a cube of N voxels a side whose values come from the given function, and returns the path
// so that the call can stand directly inside LoadImageFile. Spacing and origin are left at ITK's
// defaults, which gives the four images the same geometry.
std::string WriteVolume(const std::string& path, const std::function<float(long, long, long)>& value)
{
  auto image = Image3::New();
  image->SetRegions(Image3::SizeType{ { N, N, N } });
  image->Allocate();
  // Allocate does not initialise the voxels, so the loop has to visit the whole region.
  itk::ImageRegionIteratorWithIndex<Image3> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    it.Set(value(i[0], i[1], i[2]));
  }
  if (!WriteImageFile<Image3>(image, path))
  {
    // The exception ends the set-up at once, so no test goes on with an image that was not
    // written.
    throw std::runtime_error("cannot write " + path);
  }
  return path;
}

// Every test starts with a shown window, four loaded images and a finished drawing. The scripted
// interaction is not part of the fixture: each test makes its own after the set-up, so its records
// begin with the estimate.
class LoadedSubjectEstimates : public ::testing::Test
{
protected:
  LoadedSubjectEstimates() : access(window) {}
  void SetUp() override
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
    window.resize(1200, 800);
    window.show();
    // A failed assertion in SetUp keeps the test body from running, so no estimate starts on a
    // window that never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // FLAIR in the edema window (380 to 416) inside the box x 6..13, the
    // others brighter towards +x.
    const std::string folder = tevra_testing::MakeScratchDir("subject");
    // Inside the box the value grows by 5 for each step in x: x = 6 with even y gives 350 + 30 + 0
    // = 380, and x = 13 with odd y gives 350 + 65 + 1 = 416. Outside it is 1000, far from that
    // window.
    window.LoadImageFile(WriteVolume(folder + "/s_flair.nii.gz",
                                     [](long x, long y, long z)
                                     {
                                       const bool box = x >= 6 && x <= 13 && y >= 4 && y <= 15 && z >= 4 && z <= 15;
                                       return box ? 350.0f + 5 * x + y % 2 : 1000.0f;
                                     }),
                         0, true);
    // The code shifts each of the three images by one, so they differ: at x = 10 with (y + z) % 3
    // = 2 the first has 100 + 1 + 2 = 103 and the third 105. The lambda captures it by value,
    // before the increment.
    int code = 1;
    for (const char* name : { "s_t1.nii.gz", "s_t1ce.nii.gz", "s_t2.nii.gz" })
    {
      window.LoadImageFile(WriteVolume(folder + "/" + name, [code](long x, long y, long z)
                                       { return static_cast<float>(10 * x + code + (y + z) % 3); }),
                           0, true);
      ++code;
    }
    // The tests count from this number: a failed estimate must leave 4 images, and a loaded map
    // makes 5.
    ASSERT_EQ(access.slicerManagers().size(), 4u);
    // Near (1) at x = 5..6 and far (2) at x = 13..14; one enhancing voxel (4).
    vtkImageData* drawing = access.mask();
    // Each label covers two columns in x over 8 by 8 voxels, which is 128 voxels. Of each pair one
    // column lies in the FLAIR box (6 and 13) and the other just outside it (5 and 14).
    for (int z = 6; z <= 13; ++z)
      for (int y = 6; y <= 13; ++y)
      {
        drawing->SetScalarComponentFromFloat(5, y, z, 0, 1);
        drawing->SetScalarComponentFromFloat(6, y, z, 0, 1);
        drawing->SetScalarComponentFromFloat(13, y, z, 0, 2);
        drawing->SetScalarComponentFromFloat(14, y, z, 0, 2);
      }
    drawing->SetScalarComponentFromFloat(9, 9, 9, 0, 4);
    // The voxels are written one by one, and this single call afterwards marks the drawing as
    // changed for VTK's pipeline.
    drawing->Modified();
  }

  fMainWindow window;
  MainWindowTestAccess access;
};

// The two requests differ in the third feature switch alone. With it on, the check for complete
// data stops the estimate; with it off, the check passes and the estimate gets as far as looking
// for the model.
TEST_F(LoadedSubjectEstimates, StoredModelEstimateReportsMissingDataAndFailuresWithoutLoading)
{
  ScriptedUserInteraction script;
  const std::string output = tevra_testing::MakeScratchDir("output");
  const std::string model = tevra_testing::MakeScratchDir("model");

  // No perfusion series is loaded: the completeness box lists it.
  emit access.recurrenceDialog().RunRecurrenceEstimate(loadedSubject(output, model, { true, false, true, false }));
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].title, "Missing Data");
  EXPECT_EQ(script.Messages()[0].text, "Please provide the following items:\n\nPerfusion Image.\n\n");

  // The model folder is empty: the estimate fails, says why, and loads nothing.
  script.ClearRecords();
  // Records are cleared first, so the single message counted below belongs to this request and not
  // to the missing-data box.
  emit access.recurrenceDialog().RunRecurrenceEstimate(loadedSubject(output, model, { true, false, false, false }));
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].title, "Error");
  const std::string text = script.Messages()[0].text.toStdString();
  // The box has to name the folder that was searched and the log file, so the user can tell which
  // model is missing and where to read on.
  EXPECT_NE(text.find("SVM model file is not present in the directory: " + model), std::string::npos) << text;
  EXPECT_NE(text.find(dailyLogFile), std::string::npos);
  EXPECT_EQ(access.slicerManagers().size(), 4u);
}

// The slot is called directly instead of through a dialog signal, with the same two requests as
// the test above, and has to answer with the same two boxes in the same order.
TEST_F(LoadedSubjectEstimates, PseudoProgressionSlotRunsTheSameLoadedSubjectEstimate)
{
  ScriptedUserInteraction script;
  const std::string output = tevra_testing::MakeScratchDir("output");
  const std::string model = tevra_testing::MakeScratchDir("model");
  window.LoadedSubjectExistingPseudoprogressionEstimate(loadedSubject(output, model, { true, false, true, false }));
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].title, "Missing Data");

  script.ClearRecords();
  window.LoadedSubjectExistingPseudoprogressionEstimate(loadedSubject(output, model, { true, false, false, false }));
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_NE(script.Messages()[0].text.indexOf(QString::fromStdString("SVM model file is not present")), -1);
  EXPECT_EQ(access.slicerManagers().size(), 4u);
}

TEST_F(LoadedSubjectEstimates, DrawnRegionEstimateLoadsItsMap)
{
  ScriptedUserInteraction script;
  const std::string output = tevra_testing::MakeScratchDir("drawn");

  // No model folder is passed, unlike in the requests above: the estimate has to work from the
  // loaded images and the regions drawn in SetUp.
  emit access.recurrenceDialog().SubjectBasedRecurrenceEstimate(output, true, false, false, true);
  EXPECT_TRUE(script.Messages().empty()) << (script.Messages().empty() ? std::string()
                                                                       : script.Messages()[0].text.toStdString());
  // The test stops here if no image was added, since back() would then return one of the four
  // input images instead of the map.
  ASSERT_EQ(access.slicerManagers().size(), 5u);
  const SlicerManager* map = access.slicerManagers().back();
  EXPECT_EQ(map->mFileNameWithExtension, "RecurrenceMap.nii.gz");
  // The voxel at x = 0 lies outside both the FLAIR box and the drawn labels, where the map has to
  // be exactly 0.
  EXPECT_EQ(map->GetITKImage()->GetPixel({ { 0, 9, 9 } }), 0.0f);
  // At y = z = 9, x = 5 carries the near label and x = 14 the far one. Just their order is
  // checked, near below far, so the test does not depend on the exact scores.
  EXPECT_LT(map->GetITKImage()->GetPixel({ { 5, 9, 9 } }), map->GetITKImage()->GetPixel({ { 14, 9, 9 } }));
  EXPECT_EQ(access.progressLabel()->text().toStdString(),
            "Recurrence estimate for the given subject has been saved and loaded.");
}
} // namespace
