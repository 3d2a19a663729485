// The lung field segmentation and the SBRT prognostic model through the Lung
// Cancer menu's slots, on a synthetic chest loaded as CT and PET.
#include "FileSystem.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "LungTestImages.h"
#include "MainWindowTestAccess.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "TevraGlobals.h"
#include "fHelpDialog.h"
#include "fMainWindow.h"
#include "fSBRTAnalysisDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <vtkImageData.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace LungTestImages;

namespace
{
// A stat call that succeeds counts as existing, so folders pass as well as files, and a path that
// cannot be reached reads as missing.
bool Exists(const std::string& path)
{
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Loads the image and chooses its modality in the images table, as a user does.
void LoadInto(fMainWindow& window, MainWindowTestAccess& access, const std::string& folder,
              const ImageType::Pointer& image, const std::string& name, TEVRA::ImageModalityType modality)
{
  // The image goes through a real file because the window loads from disk. Two images loaded from
  // the same folder need different names, or the second would overwrite the first one's file.
  const std::string file = folder + "/" + name + ".nii.gz";
  // A failed ASSERT here leaves this helper but not the test that called it, so the test's later
  // checks may fail as a consequence; the first failure reported is the one to read.
  ASSERT_TRUE(WriteImageFile(image, file));
  // The count before loading doubles as the table row of the new image: with one image loaded, the
  // next one is in row 1.
  const std::size_t before = access.slicerManagers().size();
  window.LoadImageFile(file, modality, false);
  ASSERT_EQ(access.slicerManagers().size(), before + 1);
  auto* box = qobject_cast<QComboBox*>(access.imagesTable()->cellWidget(static_cast<int>(before), 3));
  ASSERT_NE(box, nullptr);
  // The modality's enum value is used directly as the index in the combo box, so the box's entries
  // must stay in the order of the enum.
  box->setCurrentIndex(modality);
}

// Gives a reference into the live mask, so callers can read or write the voxel. It relies on the
// mask holding floats and on the index lying inside its extent. Writing through it does not mark
// the image as changed.
float& MaskOf(MainWindowTestAccess& access, int x, int y, int z)
{
  return *static_cast<float*>(access.mask()->GetScalarPointer(x, y, z));
}

// Fills the half-open box from low up to but without high: 10 to 13 on each axis labels 3 x 3 x 3
// = 27 voxels. Voxels outside the box keep their labels.
void DrawInto(MainWindowTestAccess& access, const int low[3], const int high[3], float label)
{
  for (int z = low[2]; z < high[2]; ++z)
    for (int y = low[1]; y < high[1]; ++y)
      for (int x = low[0]; x < high[0]; ++x)
        MaskOf(access, x, y, z) = label;
  // Voxels written through a raw pointer leave VTK's modification time as it was, so filters and
  // views downstream would not notice the drawing without this call.
  access.mask()->Modified();
}

// Gives each test a shown main window, access to its internals, scripted answers to its boxes and
// dialogs, and a scratch folder for input images. Tests load images, perhaps draw, call a slot of
// the window, then look at the messages, the mask and the files written.
class LungSlots : public ::testing::Test
{
protected:
  // The two mkdir results are ignored on purpose of reuse: the folders may be there already from
  // an earlier test. If the window does not appear, the ASSERT fails and GoogleTest skips the test
  // body.
  void SetUp() override
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
    folder = tevra_testing::MakeScratchDir("lung");
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  void Load(const ImageType::Pointer& image, const std::string& name, TEVRA::ImageModalityType modality)
  {
    LoadInto(window, access, folder, image, name, modality);
  }

  float& MaskAt(int x, int y, int z) { return MaskOf(access, x, y, z); }

  void DrawBox(const int low[3], const int high[3], float label) { DrawInto(access, low, high, label); }

  // Path of a file in the window's own temporary folder, where the slots leave their intermediate
  // images; it is not the scratch folder that holds the inputs.
  std::string Temp(const std::string& name) { return window.TemporaryFolder() + "/" + name; }

  // Members are built in the order they are declared, and access is built from window, so window
  // has to come first.
  fMainWindow window;
  MainWindowTestAccess access{ window };
  ScriptedUserInteraction script;
  std::string folder;
};

// The labels of the drawing after a lung field run, with a check that each
// lies where it belongs.
void ExpectLungField(const std::function<float&(int, int, int)>& maskAt, int drawnHighY)
{
  // Collecting the distinct labels of the whole volume lets one comparison below catch both a
  // missing label and an unexpected one.
  std::set<float> values;
  // Both arrays are indexed by what LungAt returns: 1 and 2 for the two lungs, 0 for the rest of
  // the volume.
  int lungFound[3] = { 0, 0, 0 };
  int lungSize[3] = { 0, 0, 0 };
  for (int z = 0; z < SizeZ; ++z)
    for (int y = 0; y < SizeY; ++y)
      for (int x = 0; x < SizeX; ++x)
      {
        const float value = maskAt(x, y, z);
        values.insert(value);
        if (value != 0.0F)
        {
          EXPECT_TRUE(InBody(x, y, z)) << x << "," << y << "," << z;
          // Bounds the labels on the high y side alone. A caller without a drawing passes SizeY,
          // which every y satisfies.
          EXPECT_LT(y, drawnHighY) << "label " << value << " outside the region at " << x << "," << y << "," << z;
        }
        const int lung = LungAt(x, y, z);
        ++lungSize[lung];
        // Label 2 is the lung label, so slot 0 gathers the voxels labelled as lung outside both
        // lungs.
        lungFound[lung] += value == 2.0F ? 1 : 0;
      }
  // The result must replace the drawing: a region drawn with label 5 that was left in place would
  // add a fourth value here.
  EXPECT_EQ(values, (std::set<float>{ 0.0F, 2.0F, 3.0F }));
  // The segmentation need not be exact. The arithmetic is in integers: for a lung of 1000 voxels
  // the bound is 700, so at least 701 must be found.
  EXPECT_GT(lungFound[1], lungSize[1] * 7 / 10);
  EXPECT_GT(lungFound[2], lungSize[2] * 7 / 10);
  // Lung label spilled outside the lungs must stay below a tenth of what was found inside them.
  EXPECT_LT(lungFound[0], (lungFound[1] + lungFound[2]) / 10);
  // Fixed probes: a voxel in each lung carries label 2, and one in the body between them carries
  // label 3.
  EXPECT_EQ(maskAt(13, 16, 16), 2.0F);
  EXPECT_EQ(maskAt(33, 16, 16), 2.0F);
  EXPECT_EQ(maskAt(24, 20, 16), 3.0F);
}
} // namespace

TEST_F(LungSlots, LungFieldNeedsTwoImagesAndShowsTheLungHelpPage)
{
  Load(Ct(), "chest", TEVRA::CT);
  window.ApplicationSBRTLungField();
  EXPECT_EQ(script.MessageTexts(),
            QStringList{ "Load two images with first being the CT and second being the PET image." });
  ASSERT_NE(access.helpDialog(), nullptr);
  EXPECT_TRUE(access.helpDialog()->isVisible());
  // With a single image the slot refuses before it writes any intermediate file.
  EXPECT_FALSE(Exists(Temp("ct.nii.gz")));
}

TEST_F(LungSlots, LungFieldRefusesImagesOtherThanOneCtAndOnePet)
{
  struct Case
  {
    std::vector<TEVRA::ImageModalityType> modalities;
    const char* message;
    // Tells how far the slot got before refusing: the three images include a PET, which is written
    // out before the count is refused, while two CTs leave just the CT file.
    bool petWritten;
  };
  const Case cases[] = {
    { { TEVRA::CT, TEVRA::PET, TEVRA::T1 }, "Only CT and PET need to be loaded for SBRT", true },
    { { TEVRA::CT, TEVRA::CT }, "Both CT and PET need to be loaded for SBRT", false },
  };
  for (const Case& c : cases)
  {
    // A new window for each case, so that images loaded for the case before do not add to the
    // count.
    fMainWindow other;
    MainWindowTestAccess otherAccess(other);
    script.ClearRecords();
    for (std::size_t i = 0; i < c.modalities.size(); ++i)
    {
      // The voxels are the same CT in every image; the modality chosen in the table is all that
      // differs between the cases.
      LoadInto(other, otherAccess, folder, Ct(), "image" + std::to_string(i), c.modalities[i]);
    }
    other.ApplicationSBRTLungField();
    EXPECT_EQ(script.MessageTexts(), QStringList{ c.message });
    EXPECT_EQ(Exists(other.TemporaryFolder() + "/pet.nii.gz"), c.petWritten) << c.message;
    EXPECT_TRUE(Exists(other.TemporaryFolder() + "/ct.nii.gz")) << c.message;
  }
}

TEST_F(LungSlots, AMissingTemporaryFolderIsMadeForTheUserAlone)
{
  Load(Ct(), "chest", TEVRA::CT);
  Load(Ct(), "chest_again", TEVRA::CT);
  const std::string temp = window.TemporaryFolder();
  if (Exists(temp))
  {
    // Removing the folder makes the slot create it again, which is the step under test.
    ASSERT_TRUE(orvel::removeDirectoryRecursively(temp, true));
  }
  ASSERT_FALSE(Exists(temp));
  // A usual desktop umask, which leaves new folders readable by everyone.
  const mode_t previous = ::umask(022);
  // Two CTs end in a refusal, but the CT is written first, and that is enough to need the folder.
  // The umask belongs to the whole process, so it is put back right after the call.
  window.ApplicationSBRTLungField();
  ::umask(previous);
  EXPECT_EQ(script.MessageTexts(), QStringList{ "Both CT and PET need to be loaded for SBRT" });
  EXPECT_TRUE(Exists(Temp("ct.nii.gz")));
  struct stat info;
  ASSERT_EQ(::stat(temp.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // Under umask 022 a folder made with the usual 0777 would come out as 0755; 0700 shows that the
  // narrower mode was asked for.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(LungSlots, LungFieldWithoutADrawingFindsBothLungsInTheBody)
{
  // PET first: the modality decides, not the order.
  Load(Pet(), "chest_pet", TEVRA::PET);
  Load(Ct(), "chest", TEVRA::CT);
  std::vector<int> progress;
  QObject::connect(access.progressBar(), &QProgressBar::valueChanged, [&](int value) { progress.push_back(value); });
  window.ApplicationSBRTLungField();
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("\n").toStdString();
  for (const char* name : { "ct.nii.gz", "pet.nii.gz", "sbrtLoadedMask_flipped.nii.gz", "outputImage_lf.nii.gz" })
  {
    EXPECT_TRUE(Exists(Temp(name))) << name;
  }
  ExpectLungField([this](int x, int y, int z) -> float& { return MaskAt(x, y, z); }, SizeY);
  // The supervoxel iterations, most of a run on a chest CT, move the bar on
  // from 50 towards 70 in steps instead of holding it at 50.
  const std::set<int> duringSupervoxels = [&]
  {
    // A set, so a value reported repeatedly counts once. 50 itself is left out, as it is the value
    // the bar would be stuck at.
    std::set<int> values;
    std::copy_if(progress.begin(), progress.end(), std::inserter(values, values.end()),
                 [](int v) { return v > 50 && v <= 70; });
    return values;
  }();
  EXPECT_GE(duringSupervoxels.size(), 5u) << ::testing::PrintToString(progress);
}

TEST_F(LungSlots, LungFieldStaysInsideTheDrawnRegion)
{
  Load(Ct(), "chest", TEVRA::CT);
  Load(Pet(), "chest_pet", TEVRA::PET);
  // The drawn region holds the lungs but not the back of the body (y >= 32),
  // and it is not symmetric in y: a region read upside down would cover it.
  const int low[3] = { 6, 6, 4 }, high[3] = { 42, 32, 28 };
  // Label 5 is none of the labels the run produces, so any trace of the drawing can be told from
  // the result.
  DrawBox(low, high, 5.0F);
  window.ApplicationSBRTLungField();
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("\n").toStdString();
  ExpectLungField([this](int x, int y, int z) -> float& { return MaskAt(x, y, z); }, 32);
  // Close to the region's edge at y = 32, this body voxel must still be labelled: the result fills
  // the region rather than shrinking away from its border.
  EXPECT_EQ(MaskAt(24, 30, 16), 3.0F);
}

TEST_F(LungSlots, LungFieldFailuresShowTheErrorBoxAndKeepTheDrawing)
{
  // No PET uptake anywhere: no body region.
  Load(Ct(), "chest", TEVRA::CT);
  Load(Filled(0.0F), "chest_pet", TEVRA::PET);
  window.ApplicationSBRTLungField();
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_TRUE(script.Messages()[0].text.startsWith("No body region was found"))
    << script.Messages()[0].text.toStdString();
  // A successful run puts label 3 on this voxel, so 0 shows that the failed run left the mask
  // alone.
  EXPECT_EQ(MaskAt(24, 20, 16), 0.0F);
}

namespace
{
// A PET image with a nodule: a 3^3 block of PET 10 + x at x, y, z in [10, 13).
ImageType::Pointer NodulePet()
{
  // The block's voxels are 20, 21 and 22 along x over a background of 1, so the nodule is not
  // uniform.
  ImageType::Pointer pet = Filled(1.0F);
  for (int z = 10; z < 13; ++z)
    for (int y = 10; y < 13; ++y)
      for (int x = 10; x < 13; ++x)
        pet->SetPixel({ { x, y, z } }, 10.0F + static_cast<float>(x));
  return pet;
}

// Model files whose weights are all 0, so the meta-features are 0 and the
// risks are exp(-centre * coefficient): exp(0.5) and exp(-2).
void WriteModel(const std::string& folder, bool withCox = true, const std::string& coxText = "-1\n0.5\n2\n1\n")
{
  std::string bounds = "";
  for (int i = 0; i < 30; ++i)
    bounds += "0 ";
  std::string upper = "";
  for (int i = 0; i < 30; ++i)
    upper += "1 ";
  // Three rows of 30 numbers: zeros, ones, zeros.
  tevra_testing::WriteTextFile(folder + "/meta_fea_proj.txt", bounds + "\n" + upper + "\n" + bounds + "\n");
  const std::string cox = folder + "/triFac_res_cpp_kc3_kr5_pet_cox_coeff_train_all.txt";
  ::unlink(cox.c_str());
  // The file was unlinked above because callers reuse the folder; without that, a case without a
  // Cox file would find the one written for the case before. The default text pairs -1 with 0.5
  // and 2 with 1, giving exp(0.5) = 1.64872 and exp(-2) = 0.135335.
  if (withCox)
  {
    tevra_testing::WriteTextFile(cox, coxText);
  }
}

// Types the folder into the dialog and presses Ok; the dialog's download
// address goes to seenLink when one is given.
ScriptedUserInteraction::DialogAnswer ChooseModelFolder(const std::string& modelFolder, std::string* seenLink = nullptr)
{
  // The answer runs later, when the dialog opens, so the folder is captured by copy; the string
  // behind seenLink must outlive that moment.
  return [modelFolder, seenLink](QDialog& dialog)
  {
    auto* analysis = dynamic_cast<fSBRTAnalysisDialog*>(&dialog);
    auto* field = dialog.findChild<QLineEdit*>();
    if (!analysis || !field)
    {
      // Any other dialog, or one without a text field, is answered as cancelled instead of being
      // driven through a null pointer.
      return static_cast<int>(QDialog::Rejected);
    }
    if (seenLink)
    {
      *seenLink = analysis->m_modelLink;
    }
    field->setText(QString::fromStdString(modelFolder));
    analysis->OnOKButtonClicked();
    // Returns the result the dialog's own Ok handler set, not a fixed Accepted, so the handler's
    // decision reaches the window.
    return dialog.result();
  };
}
} // namespace

TEST_F(LungSlots, AnalysisShowsBothRisksOfTheModel)
{
  Load(NodulePet(), "chest_pet", TEVRA::PET);
  const int low[3] = { 10, 10, 10 }, high[3] = { 13, 13, 13 };
  DrawBox(low, high, 1.0F);
  const std::string model = tevra_testing::MakeScratchDir("model");
  WriteModel(model);
  access.linksYaml() = YAML::Load("inputs:\n  LungCancer:\n    Model: https://models.example/lung.zip\n");
  std::string link;
  script.QueueDialogAnswer(ChooseModelFolder(model, &link));
  window.ApplicationSBRTAnalysis();
  EXPECT_EQ(link, "https://models.example/lung.zip");
  ASSERT_EQ(script.Messages().size(), 1u) << script.MessageTexts().join("\n").toStdString();
  EXPECT_EQ(script.Messages()[0].title, "Predicted Risk");
  EXPECT_EQ(script.Messages()[0].text, "Predicted Risk (Survival): 1.64872\nPredicted Risk(Nodal Failure): 0.135335");
  EXPECT_EQ(access.slicerManagers().size(), 1u);
  for (const char* name : { "pet.nii.gz", "sbrtLoadedMask_flipped.nii.gz" })
  {
    EXPECT_TRUE(Exists(Temp(name))) << name;
  }
  const auto written = ReadImage<ImageType>(Temp("sbrtLoadedMask_flipped.nii.gz"));
  ASSERT_TRUE(written);
  // One voxel inside the drawn box and one beyond it in y (14, where the box ends at 12): the file
  // reads back with the label at the index where it was drawn.
  EXPECT_EQ(written->GetPixel({ { 11, 11, 11 } }), 1.0F);
  EXPECT_EQ(written->GetPixel({ { 11, 14, 11 } }), 0.0F);
}

TEST_F(LungSlots, AnalysisRefusalsAndFailuresNameTheProblem)
{
  const std::string model = tevra_testing::MakeScratchDir("model");
  const int low[3] = { 10, 10, 10 }, high[3] = { 13, 13, 13 };
  struct Case
  {
    const char* what;
    std::function<void(fMainWindow&, MainWindowTestAccess&)> prepare;
    // Separates refusals made before the dialog opens from failures that show up once a model
    // folder was chosen.
    bool dialogRuns;
    std::string expected;
  };
  const auto noduleWith = [&](float label)
  {
    // The label is captured by copy because the parameter is gone when the case runs; the locals
    // taken by reference live until the test ends.
    return [&, label](fMainWindow& w, MainWindowTestAccess& a)
    {
      LoadInto(w, a, folder, NodulePet(), "chest_pet", TEVRA::PET);
      DrawInto(a, low, high, label);
    };
  };
  const std::vector<Case> cases = {
    { "no PET", [&](fMainWindow& w, MainWindowTestAccess& a) { LoadInto(w, a, folder, Ct(), "chest", TEVRA::CT); },
      false, "PET image needs to be loaded for SBRT Analysis" },
    { "PET and T1",
      [&](fMainWindow& w, MainWindowTestAccess& a)
      {
        LoadInto(w, a, folder, NodulePet(), "chest_pet", TEVRA::PET);
        LoadInto(w, a, folder, Ct(), "chest_t1", TEVRA::T1);
        DrawInto(a, low, high, 1.0F);
      },
      false, "PET image needs to be loaded for SBRT Analysis" },
    { "no mask",
      [&](fMainWindow& w, MainWindowTestAccess& a) { LoadInto(w, a, folder, NodulePet(), "chest_pet", TEVRA::PET); },
      false, "Please load lung nodule mask" },
    { "nodule of another label", noduleWith(2.0F), true, "holds no voxel of label 1" },
    { "no Cox file", noduleWith(1.0F), true,
      "Model files not found. Please re-select the directory containing model files." },
    { "short Cox row", noduleWith(1.0F), true, "row 3 holds 0 centres" },
    { "incompatible model", noduleWith(1.0F), true,
      "The version of model is incompatible with this version of Tevra." },
  };
  for (const Case& c : cases)
  {
    const std::string what = c.what;
    // The model folder is shared by the cases and rewritten for each. The short Cox text leaves
    // its third row empty, which the error must name as row 3.
    WriteModel(model, what != "no Cox file", what == "short Cox row" ? "-1\n0.5\n\n1\n" : "-1\n0.5\n2\n1\n");
    ::unlink((model + "/VERSION.yaml").c_str());
    if (what == "incompatible model")
    {
      tevra_testing::WriteTextFile(model + "/VERSION.yaml", "Version: 0.0.1\nMinimum: 0.0.1\nMaximum: 0.0.2\n");
    }
    fMainWindow other;
    MainWindowTestAccess otherAccess(other);
    c.prepare(other, otherAccess);
    // Cleared after the images are loaded, so the single message counted below comes from the
    // analysis.
    script.ClearRecords();
    if (c.dialogRuns)
    {
      script.QueueDialogAnswer(ChooseModelFolder(model));
    }
    other.ApplicationSBRTAnalysis();
    ASSERT_EQ(script.Messages().size(), 1u) << c.what;
    EXPECT_EQ(script.Messages()[0].title, "Error") << c.what;
    EXPECT_NE(script.Messages()[0].text.toStdString().find(c.expected), std::string::npos)
      << c.what << ": " << script.Messages()[0].text.toStdString();
    EXPECT_EQ(script.RecordsOf(ScriptedUserInteraction::Kind::Dialog).size(), c.dialogRuns ? 1u : 0u) << c.what;
  }
  // An answer left in the queue would mean that an expected dialog did not open.
  EXPECT_EQ(script.UnusedAnswerCount(), 0);
}

TEST_F(LungSlots, CancellingTheAnalysisDialogComputesNothing)
{
  Load(NodulePet(), "chest_pet", TEVRA::PET);
  const int low[3] = { 10, 10, 10 }, high[3] = { 13, 13, 13 };
  DrawBox(low, high, 1.0F);
  script.QueueDialogAnswer([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
  window.ApplicationSBRTAnalysis();
  EXPECT_TRUE(script.Messages().empty());
  // The mask is not written out until the dialog has been accepted, so cancelling leaves no file
  // behind.
  EXPECT_FALSE(Exists(Temp("sbrtLoadedMask_flipped.nii.gz")));
  const std::string log = tevra_testing::ReadTextFile(dailyLogFile);
  EXPECT_NE(log.find("ApplicationSBRTAnalysis Canceled"), std::string::npos);
}
