// The lung nodule segmentation as a user reaches it: CT and PET loaded with
// their modalities chosen in the images table, the lung field drawn, the menu
// entry, the dialog's Ok, and the nodule loaded back as the drawing.
#include "ImageReading.h"
#include "MainWindowTestAccess.h"
#include "NoduleTestImages.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "fHelpDialog.h"
#include "fMainWindow.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <vtkImageData.h>

#include <cstdio>
#include <sys/stat.h>

namespace
{
using NoduleTestImages::LungScene;

constexpr int ModalityColumn = 3;
const char* const twoImagesMessage = "Load two images with first being the CT and second being the PET image.";

bool FileExists(const std::string& path)
{
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Runs fn(x, y, z) on every voxel of the scene.
template <class Function>
void ForEachSceneVoxel(Function fn)
{
  for (int z = 0; z < LungScene::Size[2]; ++z)
    for (int y = 0; y < LungScene::Size[1]; ++y)
      for (int x = 0; x < LungScene::Size[0]; ++x)
        fn(x, y, z);
}

class LungNodule : public ::testing::Test
{
protected:
  // gtest calls this once the members are built, so the window already exists here. The mkdir
  // results are not looked at, since the folders may be left from an earlier test. If the fatal
  // check at the end fails, gtest skips the test body.
  void SetUp() override
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
    folder = tevra_testing::MakeScratchDir("nodule");
    files = NoduleTestImages::WriteLungScene(folder);
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // Opens the files in this order and chooses each one's modality in the
  // images table, as the user does.
  void Load(const std::vector<std::pair<std::string, TEVRA::ImageModalityType>>& images)
  {
    for (const auto& image : images)
    {
      window.LoadImageFile(image.first, 0, false);
    }
    // The count has to match exactly, so a caller with images still open must close them first. A
    // failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(access.slicerManagers().size(), images.size());
    for (std::size_t row = 0; row < images.size(); ++row)
    {
      auto* box = qobject_cast<QComboBox*>(access.imagesTable()->cellWidget(static_cast<int>(row), ModalityColumn));
      ASSERT_NE(box, nullptr);
      // The enum value serves directly as the index in the box, so the box has to list the
      // modalities in the order of the enum. The next check shows that the choice reached the
      // image's manager and not just the table.
      box->setCurrentIndex(images[row].second);
      ASSERT_EQ(access.slicerManagers()[row]->mImageType, images[row].second);
    }
  }

  // Applications > Lung Cancer > Lung Nodule Segmentation.
  void TriggerMenuEntry()
  {
    QAction* entry = nullptr;
    for (QAction* action : access.applicationsMenu()->actions())
    {
      // The text is compared exactly, including its two leading spaces. The loop runs to the end,
      // so the last match would win.
      entry = action->text() == "  Lung Nodule Segmentation" ? action : entry;
    }
    ASSERT_NE(entry, nullptr);
    entry->trigger();
  }

  // The dialog's answer: the seed image and label value typed in, then Ok.
  void QueueOk(const std::string& seedImage, int labelValue)
  {
    // The answer runs later, while the dialog is open, so the arguments are captured by copy.
    // Queue it before the menu entry is triggered.
    script.QueueDialogAnswer(
      [this, seedImage, labelValue](QDialog& dialog)
      {
        dialogStartPath = qobject_cast<fSBRTNoduleDialog*>(&dialog)
                            ? static_cast<fSBRTNoduleDialog&>(dialog).m_startPath
                            : QString("not the nodule dialog");
        // The widgets are found by object name and type, so renaming one in the dialog has to be
        // followed here.
        dialog.findChild<QLineEdit*>("seedImageName")->setText(QString::fromStdString(seedImage));
        dialog.findChild<QSpinBox*>("labelValueSpinBox")->setValue(labelValue);
        dialog.findChild<QPushButton*>("okButton")->click();
        // Ok has already been clicked at this point, and the run that the tests expect has to come
        // from that click, since the answer itself reports Rejected.
        return int(QDialog::Rejected);
      });
  }

  // The mask is fetched anew on each call, so no pointer is kept across a run that replaces the
  // drawing. The cast requires the mask's scalars to be floats.
  float DrawingAt(int x, int y, int z) { return *static_cast<float*>(access.mask()->GetScalarPointer(x, y, z)); }

  // The drawing holds the scene's mask unchanged.
  void ExpectDrawingIsTheLungField()
  {
    // Mismatches are counted so that a wrong drawing gives one failure with a number instead of
    // one failure per voxel.
    int wrong = 0;
    ForEachSceneVoxel([&](int x, int y, int z) { wrong += DrawingAt(x, y, z) != LungScene::Mask(x, y, z) ? 1 : 0; });
    EXPECT_EQ(wrong, 0);
  }

  std::string Temp(const std::string& name) { return window.TemporaryFolder() + "/" + name; }

  // Members are built in the order of declaration, so the window must stay above the access object
  // that is bound to it.
  fMainWindow window;
  MainWindowTestAccess access{ window };
  ScriptedUserInteraction script;
  std::string folder;
  NoduleTestImages::SceneFiles files;
  QString dialogStartPath;
};
} // namespace

TEST_F(LungNodule, OkInTheDialogReplacesTheLungFieldByTheNoduleLabels)
{
  // The seed image: the nodule's centre (2) and a ring of background in the
  // lung around it (1).
  const std::string seedFile = NoduleTestImages::Write(
    NoduleTestImages::MakeImage(LungScene::Size,
                                [](int x, int y, int z)
                                {
                                  // Inside the lung, a distance of 0.5 gives 2, 5 gives 0 and 7.5
                                  // gives 1. At 7.5 outside the lung the voxel stays 0, so the
                                  // background ring never leaves the lung field.
                                  const double distance = LungScene::NoduleDistance(x, y, z);
                                  if (distance <= 1.0)
                                    return 2.0F;
                                  return distance >= 7.0 && distance < 8.0 && LungScene::Mask(x, y, z) == 2.0F ? 1.0F
                                                                                                               : 0.0F;
                                }),
    folder, "seeds.nii.gz");
  struct Case
  {
    const char* name;
    bool petFirst;
    std::string seedImage;
  };
  const std::vector<Case> cases = { { "CT then PET, seeds from the PET", false, "" },
                                    { "CT then PET, seeds from an image", false, seedFile },
                                    { "PET then CT, seeds from the PET", true, "" } };
  for (std::size_t i = 0; i < cases.size(); ++i)
  {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    for (const char* name : { "outputImage_seeds.nii.gz", "outputImage_segmentation.nii.gz" })
    {
      // Files of the previous case must go, or the second case would find the seeds generated by
      // the first and fail the last check of the loop, and a run that wrote no labels could pass
      // on old ones.
      std::remove(Temp(name).c_str());
    }
    // Images are loaded again only when their order changes: the first case loads, the second
    // reuses its images, the third reloads. Testing i == 0 first keeps cases[i - 1] from being
    // read at index -1.
    if (i == 0 || c.petFirst != cases[i - 1].petFirst)
    {
      window.CloseAllImages();
      if (c.petFirst)
        Load({ { files.pet, TEVRA::PET }, { files.ct, TEVRA::CT } });
      else
        Load({ { files.ct, TEVRA::CT }, { files.pet, TEVRA::PET } });
    }
    // The run of the previous case has replaced the drawing by its labels, so each case starts
    // again from the lung field.
    window.readMaskFile(files.mask);
    ExpectDrawingIsTheLungField();
    access.dialogStartFolder() = QString::fromStdString(folder + "/");
    script.ClearRecords();

    QueueOk(c.seedImage, 2);
    TriggerMenuEntry();
    EXPECT_EQ(script.RecordsOf(ScriptedUserInteraction::Kind::Dialog).size(), 1u);
    EXPECT_EQ(dialogStartPath.toStdString(), folder + "/");
    for (const QString& message : script.MessageTexts())
      ADD_FAILURE() << message.toStdString();

    // The nodule where the PET hot spot is (not at its mirror image in y),
    // the rest of the lung 2, the body 3, the frame 0.
    ForEachSceneVoxel(
      [&](int x, int y, int z)
      {
        const float label = DrawingAt(x, y, z);
        const float field = LungScene::Mask(x, y, z);
        const double distance = LungScene::NoduleDistance(x, y, z);
        // Voxels outside label 2 must come back unchanged. Within the lung, distances between 2.5
        // and 4.5 are left unchecked, so the nodule's edge may fall anywhere in that band: a voxel
        // at 3 may be 1 or 2.
        if (field != 2.0F)
        {
          EXPECT_EQ(label, field) << x << "," << y << "," << z;
        }
        else if (distance <= 2.5)
        {
          EXPECT_EQ(label, 1.0F) << x << "," << y << "," << z;
        }
        else if (distance >= 4.5)
        {
          EXPECT_EQ(label, 2.0F) << x << "," << y << "," << z;
        }
      });
    // A y index maps to Size[1] - 1 - y when mirrored, so this is the mirror image of voxel (12,
    // 8, 9). It would carry label 1 if the PET and the drawing were flipped against each other.
    EXPECT_EQ(DrawingAt(12, LungScene::Size[1] - 1 - 8, 9), 2.0F);

    // The run's files: inputs, the drawing before the run, the labels, and
    // the seeds only when they were generated.
    const auto pet = ReadImage<itk::Image<float, 3>>(Temp("pet.nii.gz"));
    const auto ct = ReadImage<itk::Image<float, 3>>(Temp("ct.nii.gz"));
    const auto before = ReadImage<itk::Image<float, 3>>(Temp("outputImage_segmentation_original.nii.gz"));
    // Despite its name, this file must hold the mask in the scene's own orientation: it is
    // compared below at the same indices.
    const auto written = ReadImage<itk::Image<float, 3>>(Temp("sbrtLoadedMask_flipped.nii.gz"));
    const auto labels = ReadImage<itk::Image<int, 3>>(Temp("outputImage_segmentation.nii.gz"));
    ASSERT_TRUE(pet && ct && before && written && labels);
    ForEachSceneVoxel(
      [&](int x, int y, int z)
      {
        const itk::Index<3> v{ { x, y, z } };
        // An ASSERT inside the lambda ends only the call for this voxel; the walk over the others
        // goes on.
        ASSERT_EQ(pet->GetPixel(v), LungScene::Pet(x, y, z));
        ASSERT_EQ(ct->GetPixel(v), LungScene::Ct(x, y, z));
        ASSERT_EQ(before->GetPixel(v), LungScene::Mask(x, y, z));
        ASSERT_EQ(written->GetPixel(v), LungScene::Mask(x, y, z));
        ASSERT_EQ(static_cast<float>(labels->GetPixel(v)), DrawingAt(x, y, z));
      });
    EXPECT_EQ(FileExists(Temp("outputImage_seeds.nii.gz")), c.seedImage.empty());
  }
  // The log is read once after all cases, because no single case takes both ways to the seeds,
  // generating them and reading them from an image.
  const std::string log = tevra_testing::ReadTextFile(dailyLogFile);
  for (const char* line : { " ApplicationSBRTNodule ", "entering CallSBRTNodule", "seed generation done",
                            "reading seed image done", "segmentation done", "exiting CallSBRTNodule" })
  {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

TEST_F(LungNodule, TheMenuEntryNeedsTwoImagesAndADrawingBeforeItShowsTheDialog)
{
  Load({ { files.ct, TEVRA::CT } });
  // Hidden first, so that finding it visible afterwards shows that the menu entry opened it.
  access.helpDialog()->hide();
  TriggerMenuEntry();
  EXPECT_EQ(script.MessageTexts(), QStringList{ twoImagesMessage });
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_EQ(script.Messages()[0].parent, &window);
  EXPECT_TRUE(access.helpDialog()->isVisible());
  EXPECT_EQ(access.helpDialog()->startPage(), "LungCancer_SBRT.html");
  EXPECT_EQ(tevra_testing::ReadTextFile(dailyLogFile).find("LungCancer_SBRT.html' not found"), std::string::npos);
  access.helpDialog()->hide();

  // The PET's modality is not chosen here: the missing drawing is expected to stop the entry
  // first.
  window.LoadImageFile(files.pet, 0, false);
  script.ClearRecords();
  TriggerMenuEntry();
  EXPECT_EQ(script.MessageTexts(), QStringList{ "Please load lung nodule mask" });
  EXPECT_TRUE(script.RecordsOf(ScriptedUserInteraction::Kind::Dialog).empty());
  // A run writes ct.nii.gz among its inputs, so its absence shows that the refusal came before any
  // of that work.
  EXPECT_FALSE(FileExists(Temp("ct.nii.gz")));
}

TEST_F(LungNodule, ARunThatCannotGoOnSaysWhyAndKeepsTheDrawing)
{
  const std::string otherSize = NoduleTestImages::Write(
    NoduleTestImages::MakeImage({ { 8, 8, 8 } }, [](int, int, int) { return 0.0F; }), folder, "small_seeds.nii.gz");
  // Seeds of the right size but with background (1) only, in the plane x = 20, so that the size
  // check passes and the missing nodule seed (2) is what gets reported.
  const std::string backgroundOnly = NoduleTestImages::Write(
    NoduleTestImages::MakeImage(LungScene::Size, [](int x, int, int) { return x == 20 ? 1.0F : 0.0F; }), folder,
    "background_seeds.nii.gz");
  // The voxels are those of the CT. Only the modality chosen in the table makes this file a T1
  // image in one case and a second CT in another.
  const std::string t1 =
    NoduleTestImages::Write(NoduleTestImages::MakeImage(LungScene::Size, LungScene::Ct), folder, "other_t1.nii.gz");
  struct Case
  {
    const char* name;
    std::vector<std::pair<std::string, TEVRA::ImageModalityType>> images;
    bool drawn;
    std::string seedImage;
    int labelValue;
    std::string expected; // start of the message
    bool errorBoxWithWindow;
  };
  const std::vector<Case> cases = {
    { "a third image of another modality",
      { { files.ct, TEVRA::CT }, { files.pet, TEVRA::PET }, { t1, TEVRA::T1 } },
      true,
      "",
      2,
      "Only CT and PET need to be loaded for SBRT",
      false },
    { "two CT images",
      { { files.ct, TEVRA::CT }, { t1, TEVRA::CT } },
      true,
      "",
      2,
      "Both CT and PET need to be loaded for SBRT",
      false },
    { "no drawing",
      { { files.ct, TEVRA::CT }, { files.pet, TEVRA::PET } },
      false,
      "",
      2,
      "Please load lung field mask",
      true },
    { "a label the drawing lacks",
      { { files.ct, TEVRA::CT }, { files.pet, TEVRA::PET } },
      true,
      "",
      5,
      "Lung nodule segmentation failed: The mask holds no voxel of the label value 5",
      true },
    { "a seed image of another size",
      { { files.ct, TEVRA::CT }, { files.pet, TEVRA::PET } },
      true,
      otherSize,
      2,
      "Lung nodule segmentation failed: The seed image '" + otherSize + "' has 8 x 8 x 8 voxels",
      true },
    { "a seed image without nodule seeds",
      { { files.ct, TEVRA::CT }, { files.pet, TEVRA::PET } },
      true,
      backgroundOnly,
      2,
      "Lung nodule segmentation failed: The seed image '" + backgroundOnly + "' holds no nodule seed",
      true },
  };
  // Points into the constant case list, which outlives the loop. Lists are compared by content, so
  // the last four cases share one loading of CT and PET, and the six cases load images three
  // times.
  const std::vector<std::pair<std::string, TEVRA::ImageModalityType>>* loaded = nullptr;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The images are opened again only when the case needs others.
    if (!loaded || *loaded != c.images)
    {
      window.CloseAllImages();
      Load(c.images);
      loaded = &c.images;
    }
    if (c.drawn)
    {
      window.readMaskFile(files.mask);
    }
    else
    {
      window.clearMask();
    }
    script.ClearRecords();
    // Called directly, past the menu entry, whose own check would stop the case without a drawing
    // earlier and with another message.
    window.CallSBRTNodule(SbrtNoduleParameters{ c.seedImage, c.labelValue });
    ASSERT_EQ(script.Messages().size(), 1u) << script.MessageTexts().join("|").toStdString();
    // Only the start is compared, so a message may go on with further details after the expected
    // words.
    EXPECT_EQ(script.Messages()[0].text.toStdString().substr(0, c.expected.size()), c.expected)
      << script.Messages()[0].text.toStdString();
    EXPECT_EQ(script.Messages()[0].title, "Error");
    // The two refusals about modalities are expected without a parent window, the other errors
    // with the main window as parent.
    EXPECT_EQ(script.Messages()[0].parent, c.errorBoxWithWindow ? &window : nullptr);
    if (c.drawn)
    {
      ExpectDrawingIsTheLungField();
    }
  }
}
