// The feature panel of the real main window under Xvfb: an image loaded, a
// label file read into the drawing mask, the output picked through the "..."
// button and the extraction run through "Compute + Save" with the real
// engine; the CSV rows read back. Then the refusals: an existing output,
// label values that are not whole numbers, no mask, an unreadable preset, an
// engine failure, and a second run started while one runs.
#include "fFeaturePanel.h"
#include "FeatureDialogTree.h"
#include "ImageFixtures.h"
#include "ImageWriting.h"
#include "MainWindowTestAccess.h"
#include "ParamWidget.h"
#include "ScratchHome.h"
#include "NumberText.h"
#include "ScriptedUserInteraction.h"
#include "TevraGlobals.h"
#include "ViewerTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace
{
using imageio_testing::Float3;
using imageio_testing::MakeIndexImage;
using tevra_testing::ReadTextFile;
using UShort3 = itk::Image<unsigned short, 3>;

constexpr unsigned NX = 12, NY = 10, NZ = 8;

const char* const genericRows = "Generic,Quantization_Extent,String,,ROI,\n"
                                ",Quantization_Type,String,,FixedBinNumber,\n"
                                ",Resampling,Real,,0,\n"
                                ",ResamplingInterpolator_Image,String,,Linear,\n"
                                ",ResamplingInterpolator_Mask,String,,Nearest,\n";
const char* const header = "Family,ParamName,Type,Range,Default,Comments\n";

std::vector<std::vector<std::string>> CsvRows(const std::string& path)
{
  std::vector<std::vector<std::string>> rows;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line))
  {
    std::vector<std::string> cells;
    std::istringstream stream(line);
    std::string cell;
    while (std::getline(stream, cell, ','))
    {
      cells.push_back(cell);
    }
    rows.push_back(cells);
  }
  return rows;
}

// The families of the lattice statistics rows of a vertical feature file.
std::set<std::string> LatticeFamilies(const std::string& path)
{
  std::set<std::string> written;
  for (const auto& row : CsvRows(path))
  {
    if (row.size() > 4 && row[3] == "Lattice")
    {
      written.insert(row[4]);
    }
  }
  return written;
}

class FeaturePanelRun : public ::testing::Test
{
protected:
  FeaturePanelRun() : access(window) {}

  void SetUp() override
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
    folder = tevra_testing::MakeScratchDir("features");
    ::mkdir((folder + "/presets").c_str(), 0700);
    // Only the first preset's file and a stray file: the stray one must not
    // take the place of the second preset.
    WritePreset("1_params_default.csv",
                std::string(header) + genericRows + "Intensity,Weight,Int,,1,\n" + "Volumetric,Weight,Int,,1,\n");
    WritePreset("0_notes.csv", std::string(header) + genericRows + "GLCM,Bins,Int,,4,\n");
    panel = window.findChild<fFeaturePanel*>();
    ASSERT_NE(panel, nullptr);
    panel->loadPresets(folder + "/presets");
    window.resize(1600, 1000);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  void WritePreset(const std::string& name, const std::string& text)
  {
    std::ofstream(folder + "/presets/" + name) << text;
  }

  // A volume of 1000 + x + 10 y + 100 z, and a label file with label 1 on a
  // 2 x 2 x 2 block at (2, 3, 4) and label 2 on one voxel.
  // With slices 1, a single plane of 1000 + x + 10 y whose label 1 is the
  // 2 x 2 block at (2, 3) (the 2-D road of the panel).
  Float3::Pointer LoadImageAndMask(unsigned slices = NZ, const std::string& name = "t1")
  {
    Float3::Pointer volume = MakeIndexImage<Float3>({ NX, NY, slices }, 1000.0);
    WriteImageFile<Float3>(volume, folder + "/" + name + ".nii.gz");
    window.openImages(QStringList{ QString::fromStdString(folder + "/" + name + ".nii.gz") }, true);
    viewer_testing::ProcessEvents();
    auto labels = MakeIndexImage<UShort3>({ NX, NY, slices });
    labels->FillBuffer(0);
    for (int x : { 2, 3 })
      for (int y : { 3, 4 })
        for (int z : { 4, 5 })
        {
          labels->SetPixel({ { x, y, slices == 1 ? 0 : z } }, 1);
        }
    labels->SetPixel({ { 9, 8, slices == 1 ? 0 : 1 } }, 2);
    WriteImageFile<UShort3>(labels, folder + "/labels.nii.gz");
    window.readMaskFile(folder + "/labels.nii.gz");
    viewer_testing::ProcessEvents();
    return volume;
  }

  // Opens the image and the label file as the window's image and mask, and
  // selects label 1 under the given name.
  void OpenImageAndLabels(const Float3::Pointer& image, const UShort3::Pointer& labels, const std::string& name)
  {
    WriteImageFile<Float3>(image, folder + "/" + name + ".nii.gz");
    window.openImages(QStringList{ QString::fromStdString(folder + "/" + name + ".nii.gz") }, true);
    viewer_testing::ProcessEvents();
    WriteImageFile<UShort3>(labels, folder + "/" + name + "_labels.nii.gz");
    window.readMaskFile(folder + "/" + name + "_labels.nii.gz");
    viewer_testing::ProcessEvents();
    panel->m_labelValuesEdit->setText("1");
  }

  void PickOutputAndCompute(const std::string& output)
  {
    script.QueueFiles({ QString::fromStdString(output) });
    QTest::mouseClick(panel->m_browseButton, Qt::LeftButton);
    QTest::mouseClick(panel->m_computeButton, Qt::LeftButton);
  }

  QString Status() { return access.progressLabel()->text(); }
  // The status of a completed run: it names the file written.
  QString CompleteStatus() { return "Feature export complete! Written to " + panel->m_outputEdit->text(); }

  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access;
  fFeaturePanel* panel = nullptr;
  std::string folder;
};

TEST_F(FeaturePanelRun, ComputesTheFeaturesOfTheDrawnLabelAndWritesTheCsv)
{
  // The preset gives Generic, Intensity and Volumetric rows: their boxes are
  // checked; families the preset lacks are switched off.
  EXPECT_TRUE(panel->m_familyBoxes["Volumetric"]->isChecked());
  EXPECT_FALSE(panel->m_familyBoxes["GLCM"]->isChecked());
  EXPECT_FALSE(panel->m_familyBoxes["GLCM"]->isEnabled());
  ASSERT_EQ(panel->parameterTables().size(), 4u);
  EXPECT_TRUE(panel->parameterTables()[1].empty()) << "the stray file is no preset";

  const Float3::Pointer volume = LoadImageAndMask();
  panel->m_subjectIdEdit->setText("Case7");
  panel->m_labelValuesEdit->setText("1");
  panel->m_labelNamesEdit->setText("Tumour");
  const std::string output = folder + "/out/features.csv";
  PickOutputAndCompute(output);

  ASSERT_EQ(script.Pickers().size(), 1u);
  EXPECT_EQ(script.Pickers()[0].caption, "Save Features");
  EXPECT_EQ(panel->m_outputEdit->text().toStdString(), output);
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  EXPECT_EQ(Status(), CompleteStatus());
  EXPECT_TRUE(panel->m_computeButton->isEnabled());
  EXPECT_TRUE(panel->m_featureTypeBox->isEnabled());

  const auto rows = CsvRows(output);
  ASSERT_GT(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{ "SubjectID", "Modality", "ROILabel", "FeatureFamily", "Feature",
                                                "Value", "Parameters" }));
  double mean = 0;
  for (int x : { 2, 3 })
    for (int y : { 3, 4 })
      for (int z : { 4, 5 })
      {
        mean += volume->GetPixel({ { x, y, z } }) / 8.0;
      }
  bool sawMean = false, sawVolume = false;
  for (std::size_t i = 1; i < rows.size(); ++i)
  {
    ASSERT_GE(rows[i].size(), 6u);
    EXPECT_EQ(rows[i][0], "Case7");
    EXPECT_EQ(rows[i][2], "Tumour") << "only the chosen label";
    if (rows[i][3] == "Intensity" && rows[i][4] == "Mean")
    {
      sawMean = true;
      EXPECT_NEAR(std::stod(rows[i][5]), mean, 1e-3);
    }
    sawVolume = sawVolume || rows[i][3] == "Volumetric";
  }
  EXPECT_TRUE(sawMean);
  EXPECT_TRUE(sawVolume);

  // The same output again is refused, the status cleared, the file kept.
  const auto before = CsvRows(output);
  QTest::mouseClick(panel->m_computeButton, Qt::LeftButton);
  EXPECT_EQ(script.MessageTexts(), QStringList{ "File already exists. Please give a new filename" });
  EXPECT_EQ(Status(), "");
  EXPECT_EQ(CsvRows(output), before);
}

TEST_F(FeaturePanelRun, RefusesBadInputAndReportsAFailedRun)
{
  // No image and no mask yet.
  PickOutputAndCompute(folder + "/none.csv");
  EXPECT_EQ(script.MessageTexts(), QStringList{ "No valid images selected!" });
  script.ClearRecords();

  LoadImageAndMask();
  struct Case
  {
    std::string labels;
    int preset;
    std::string message;
  };
  const std::vector<Case> cases = {
    { "1,x", 0,
      "The label values '1,x' must be whole numbers separated by ',' or '|' (or 'all'); no features computed." },
    { "1|2.5", 0,
      "The label values '1|2.5' must be whole numbers separated by ',' or '|' (or 'all'); no features computed." },
    { "1", 1,
      "The parameter file '2_params_default_lattice.csv' of this preset could not be read; no features computed." },
  };
  for (const Case& c : cases)
  {
    script.ClearRecords();
    panel->m_labelValuesEdit->setText(QString::fromStdString(c.labels));
    panel->m_featureTypeBox->setCurrentIndex(c.preset);
    PickOutputAndCompute(folder + "/refused.csv");
    EXPECT_EQ(script.MessageTexts(), QStringList{ QString::fromStdString(c.message) }) << c.labels;
    EXPECT_FALSE(std::ifstream(folder + "/refused.csv").good()) << c.labels;
  }
  panel->m_featureTypeBox->setCurrentIndex(0);
  panel->m_labelValuesEdit->setText("1");

  // A second run asked for while one runs (the progress updates process
  // events) is refused; the first run still completes.
  script.ClearRecords();
  QTimer::singleShot(0, panel, [this] { panel->computeFeature(0); });
  PickOutputAndCompute(folder + "/first.csv");
  EXPECT_EQ(script.MessageTexts(),
            QStringList{ "A feature extraction is already running; please wait for it to finish." });
  EXPECT_FALSE(CsvRows(folder + "/first.csv").empty());
  EXPECT_EQ(Status(), CompleteStatus());

  // An engine failure (the preset lacks the quantisation type) is an
  // "Error" box and a failed status, never "complete".
  WritePreset("1_params_default.csv", std::string(header) + "Generic,Resampling,Real,,0,\n"
                                                            "Intensity,Weight,Int,,1,\n");
  panel->loadPresets(folder + "/presets");
  script.ClearRecords();
  PickOutputAndCompute(folder + "/failed.csv");
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_NE(script.Messages()[0].text.indexOf("Quantization"), -1) << script.Messages()[0].text.toStdString();
  EXPECT_EQ(Status(), "Feature extraction failed");
  EXPECT_TRUE(panel->m_computeButton->isEnabled());

  // The mask cleared: no region.
  window.clearMask();
  script.ClearRecords();
  PickOutputAndCompute(folder + "/nomask.csv");
  EXPECT_EQ(script.MessageTexts(), QStringList{ "No valid ROI defined!" });
}

// A run the engine refuses before it starts is an "Error" box on the panel
// that says the extraction failed, the engine's reason (which value) and what
// to do; nothing is written.
TEST_F(FeaturePanelRun, ARefusedSubjectIsAnErrorBoxWithTheReasonAndWhatToDo)
{
  LoadImageAndMask();
  panel->m_labelValuesEdit->setText("1");
  panel->m_subjectIdEdit->clear();
  QTest::keyClicks(panel->m_subjectIdEdit, "case/7");
  PickOutputAndCompute(folder + "/subject.csv");
  ASSERT_EQ(script.Messages().size(), 1u) << script.MessageTexts().join("|").toStdString();
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_EQ(script.Messages()[0].parent, panel);
  EXPECT_EQ(script.Messages()[0].text.toStdString(),
            "Feature extraction failed: The subject ID 'case/7' cannot name a file: it must not contain '/', '\\' or "
            "'..'. Correct that and press \"Compute + Save\" again.");
  EXPECT_EQ(Status(), "Feature extraction failed");
  EXPECT_FALSE(std::ifstream(folder + "/subject.csv").good());
  EXPECT_TRUE(panel->m_computeButton->isEnabled());
}

// A panel whose source hands a plane image and a smaller plane mask: the
// image toolkit stops cutting the mask to the image's plane. The box gives
// the toolkit's reason without its source file, line, class or address, and
// what to check.
TEST_F(FeaturePanelRun, AnImageToolkitStopIsSaidWithoutTheToolkitsInternals)
{
  const Float3::Pointer image = MakeIndexImage<Float3>({ 256, 256, 1 }, 1000.0);
  const Float3::Pointer mask = MakeIndexImage<Float3>({ 128, 128, 1 });
  mask->FillBuffer(1);
  fFeaturePanel standalone;
  standalone.loadPresets(folder + "/presets");
  standalone.setInputSource({ [&](std::vector<std::string>& fileNames, std::vector<std::string>& modalities, bool)
                              {
                                fileNames = { folder + "/plane.nii.gz" };
                                modalities = { "T1" };
                                return std::vector<Float3::Pointer>{ image };
                              },
                              [] { return true; }, [&] { return mask; } });
  standalone.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&standalone));
  standalone.m_labelValuesEdit->setText("1");
  script.QueueFiles({ QString::fromStdString(folder + "/plane.csv") });
  QTest::mouseClick(standalone.m_browseButton, Qt::LeftButton);
  QTest::mouseClick(standalone.m_computeButton, Qt::LeftButton);

  ASSERT_EQ(script.Messages().size(), 1u) << script.MessageTexts().join("|").toStdString();
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_EQ(script.Messages()[0].parent, &standalone);
  const std::string text = script.Messages()[0].text.toStdString();
  const std::string opening = "Feature extraction failed: the image toolkit stopped with \"";
  EXPECT_EQ(text.rfind(opening, 0), 0u) << text;
  EXPECT_NE(text.find("outside the largest possible region"), std::string::npos) << text;
  EXPECT_NE(text.find("\". Check that the images and the mask are whole and share one grid (size, spacing and "
                      "orientation), and press \"Compute + Save\" again."),
            std::string::npos)
    << text;
  for (const char* internal : { ".hxx", ".cxx", ".h:", "ITK ERROR", "0x", "itk::" })
  {
    EXPECT_EQ(text.find(internal), std::string::npos) << internal << " in " << text;
  }
  EXPECT_FALSE(std::ifstream(folder + "/plane.csv").good());
}

// Family labels of the data rows of a feature CSV.
std::set<std::string> FamilyLabels(const std::vector<std::vector<std::string>>& rows)
{
  std::set<std::string> labels;
  for (std::size_t i = 1; i < rows.size(); ++i)
  {
    if (rows[i].size() > 3)
    {
      labels.insert(rows[i][3]);
    }
  }
  return labels;
}

bool HasLabelStartingWith(const std::set<std::string>& labels, const std::string& start)
{
  for (const std::string& label : labels)
  {
    if (label.rfind(start, 0) == 0)
    {
      return true;
    }
  }
  return false;
}

TEST_F(FeaturePanelRun, ShippedPresetsRunTheRealEngine)
{
  panel->loadPresets(fFeaturePanel::PresetFolder());
  ASSERT_EQ(panel->parameterTables().size(), 4u);
  for (const auto& table : panel->parameterTables())
  {
    ASSERT_FALSE(table.empty()) << "every shipped preset file is read";
  }
  LoadImageAndMask();
  panel->m_labelValuesEdit->setText("1");
  panel->m_labelNamesEdit->setText("Tumour");
  struct Case
  {
    int preset;
    std::vector<std::string> families;
  };
  const std::vector<Case> cases = {
    { 0, { "Intensity", "Histogram", "Volumetric", "Morphologic", "GLCM", "GLRLM", "GLSZM", "NGTDM" } },
    { 2, { "Intensity", "Histogram", "Volumetric", "GLCM", "GLRLM", "GLSZM", "NGTDM" } },
  };
  for (const Case& c : cases)
  {
    script.ClearRecords();
    panel->m_featureTypeBox->setCurrentIndex(c.preset);
    const std::string output = folder + "/shipped" + std::to_string(c.preset) + ".csv";
    PickOutputAndCompute(output);
    EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
    EXPECT_EQ(Status(), CompleteStatus());
    const std::set<std::string> labels = FamilyLabels(CsvRows(output));
    for (const std::string& family : c.families)
    {
      EXPECT_TRUE(HasLabelStartingWith(labels, family)) << "preset " << c.preset << " lacks " << family;
    }
  }
}

// A family the user unticks is left out of the run; the others still run.
TEST_F(FeaturePanelRun, AnUntickedFamilyIsLeftOutOfTheRun)
{
  panel->loadPresets(fFeaturePanel::PresetFolder());
  LoadImageAndMask();
  panel->m_labelValuesEdit->setText("1");
  panel->m_featureTypeBox->setCurrentIndex(0);
  QCheckBox* glcm = panel->m_familyBoxes["GLCM"];
  ASSERT_TRUE(glcm->isEnabled() && glcm->isChecked());
  QTest::mouseClick(glcm, Qt::LeftButton, Qt::NoModifier, QPoint(glcm->height() / 2, glcm->height() / 2));
  ASSERT_FALSE(glcm->isChecked());
  const std::string output = folder + "/unticked.csv";
  PickOutputAndCompute(output);
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  EXPECT_EQ(Status(), CompleteStatus());
  const std::set<std::string> labels = FamilyLabels(CsvRows(output));
  EXPECT_FALSE(HasLabelStartingWith(labels, "GLCM"));
  EXPECT_TRUE(HasLabelStartingWith(labels, "GLRLM"));
  EXPECT_TRUE(HasLabelStartingWith(labels, "Intensity"));
}

TEST_F(FeaturePanelRun, LatticePresetRunsOnASinglePlane)
{
  panel->loadPresets(fFeaturePanel::PresetFolder());
  LoadImageAndMask(1);
  panel->m_labelValuesEdit->setText("1");
  panel->m_featureTypeBox->setCurrentIndex(1);
  const std::string output = folder + "/plane.csv";
  PickOutputAndCompute(output);
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  EXPECT_EQ(Status(), CompleteStatus());
  const auto rows = CsvRows(output);
  ASSERT_GT(rows.size(), 1u);
  // The mean of the 2 x 2 block of the plane: 1000 + 2.5 + 35.
  bool sawMean = false;
  for (std::size_t i = 1; i < rows.size(); ++i)
  {
    if (rows[i].size() > 5 && rows[i][3] == "Intensity" && rows[i][4] == "Mean")
    {
      sawMean = true;
      EXPECT_NEAR(std::stod(rows[i][5]), 1037.5, 1e-3);
    }
  }
  EXPECT_TRUE(sawMean);
  EXPECT_TRUE(HasLabelStartingWith(FamilyLabels(rows), "GLCM"));
}

TEST_F(FeaturePanelRun, AllImagesGivesRowsForEveryLoadedImage)
{
  LoadImageAndMask(NZ, "case_t1");
  LoadImageAndMask(NZ, "case_flair");
  panel->m_labelValuesEdit->setText("1");
  panel->m_allImagesButton->setChecked(true);
  const std::string output = folder + "/all.csv";
  PickOutputAndCompute(output);
  EXPECT_EQ(Status(), CompleteStatus());
  std::set<std::string> modalities;
  const auto rows = CsvRows(output);
  for (std::size_t i = 1; i < rows.size(); ++i)
  {
    modalities.insert(rows[i].at(1));
  }
  EXPECT_EQ(modalities.size(), 2u) << "one modality per loaded image";
}

TEST_F(FeaturePanelRun, WarnsAboutCoarseResamplingButRuns)
{
  WritePreset("1_params_default.csv",
              std::string(header) +
                "Generic,Quantization_Extent,String,,ROI,\n,Quantization_Type,String,,FixedBinNumber,\n"
                ",Resampling,Real,,3.0,\n,ResamplingInterpolator_Image,String,,Linear,\n"
                ",ResamplingInterpolator_Mask,String,,Nearest,\nIntensity,Weight,Int,,1,\n");
  panel->loadPresets(folder + "/presets");
  LoadImageAndMask();
  // A region large enough to survive resampling to 3 mm voxels.
  auto labels = MakeIndexImage<UShort3>({ NX, NY, NZ });
  labels->FillBuffer(1);
  WriteImageFile<UShort3>(labels, folder + "/large.nii.gz");
  window.readMaskFile(folder + "/large.nii.gz");
  viewer_testing::ProcessEvents();
  panel->m_labelValuesEdit->setText("1");
  PickOutputAndCompute(folder + "/coarse.csv");
  ASSERT_EQ(script.Results().size(), 1u);
  EXPECT_EQ(script.Results()[0].title, "Warning");
  EXPECT_NE(script.Results()[0].text.indexOf("resampling rate is set to 3.0"), -1);
  EXPECT_EQ(Status(), CompleteStatus());
}

TEST_F(FeaturePanelRun, AdvancedDialogEditsReachTheNextRun)
{
  panel->loadPresets(fFeaturePanel::PresetFolder());
  LoadImageAndMask();
  panel->m_labelValuesEdit->setText("1");
  const auto histogramBins = [this]
  {
    for (const auto& row : panel->parameterTables()[0].at("Histogram"))
    {
      if (row.at("ParamName") == "Bins")
      {
        return row.at("Value");
      }
    }
    return std::string();
  };
  const std::string before = histogramBins();
  const auto tableBefore = panel->parameterTables()[0];

  // Cancel after an edit changes nothing (the edited editor need not be the
  // histogram's, so the whole table is compared).
  script.QueueDialogAnswer(
    [](QDialog& shown)
    {
      auto* dialog = qobject_cast<FeatureDialogTree*>(&shown);
      EXPECT_NE(dialog, nullptr);
      if (dialog == nullptr || dialog->editors().empty())
      {
        ADD_FAILURE() << "no editor to change";
        return int(QDialog::Rejected);
      }
      dialog->editors().front()->lineEdit() ? dialog->editors().front()->lineEdit()->setText("99")
                                            : dialog->editors().front()->choiceBox()->setCurrentIndex(1);
      dialog->buttons()->button(QDialogButtonBox::Cancel)->click();
      return dialog->result();
    });
  QTest::mouseClick(panel->m_advancedButton, Qt::LeftButton);
  ASSERT_EQ(script.RecordsOf(ScriptedUserInteraction::Kind::Dialog).size(), 1u);
  EXPECT_EQ(histogramBins(), before);
  EXPECT_EQ(panel->parameterTables()[0], tableBefore);

  // Ok after setting the histogram's bins to 7: the next run uses 7 bins.
  script.QueueDialogAnswer(
    [](QDialog& shown)
    {
      auto* dialog = qobject_cast<FeatureDialogTree*>(&shown);
      EXPECT_NE(dialog, nullptr);
      if (dialog == nullptr)
      {
        return int(QDialog::Rejected);
      }
      EXPECT_TRUE(dialog->isModal());
      bool edited = false;
      for (ParamWidget* editor : dialog->editors())
      {
        if (editor->accessibleName() == "Histogram" && editor->lineEdit() != nullptr &&
            editor->lineEdit()->accessibleName() == "Bins")
        {
          editor->lineEdit()->setText("7");
          edited = true;
        }
      }
      EXPECT_TRUE(edited);
      dialog->buttons()->button(QDialogButtonBox::Ok)->click();
      return dialog->result();
    });
  QTest::mouseClick(panel->m_advancedButton, Qt::LeftButton);
  ASSERT_EQ(script.RecordsOf(ScriptedUserInteraction::Kind::Dialog).size(), 2u);
  EXPECT_EQ(histogramBins(), "7");
  EXPECT_EQ(panel->findChildren<FeatureDialogTree*>().size(), 1) << "the previous dialog is deleted";

  const std::string output = folder + "/advanced.csv";
  PickOutputAndCompute(output);
  EXPECT_TRUE(HasLabelStartingWith(FamilyLabels(CsvRows(output)), "Histogram_Bins-7"));

  // A preset whose file could not be read: the dialog only says so.
  panel->loadPresets(folder + "/presets");
  panel->m_featureTypeBox->setCurrentIndex(1);
  script.QueueDialogAnswer(
    [](QDialog& shown)
    {
      auto* dialog = qobject_cast<FeatureDialogTree*>(&shown);
      EXPECT_NE(dialog, nullptr);
      if (dialog != nullptr)
      {
        EXPECT_EQ(dialog->messageLabel()->text(), "Empty feature map: ");
        EXPECT_FALSE(dialog->messageLabel()->isHidden());
        EXPECT_EQ(dialog->tree()->topLevelItemCount(), 0);
      }
      return int(QDialog::Rejected);
    });
  QTest::mouseClick(panel->m_advancedButton, Qt::LeftButton);
  ASSERT_EQ(script.RecordsOf(ScriptedUserInteraction::Kind::Dialog).size(), 3u);
  EXPECT_TRUE(panel->parameterTables()[1].empty());
}
// The shipped default preset with one value damaged, as a user's edit of the
// file leaves it: the run is refused before any output, and the box names
// the file and line, the family, the parameter, the value and what is allowed.
TEST_F(FeaturePanelRun, DamagedPresetValuesAreRefusedNamingTheFileAndTheAllowedValues)
{
  const std::string shipped = ReadTextFile(fFeaturePanel::PresetFolder() + "/1_params_default.csv");
  ASSERT_FALSE(shipped.empty());
  LoadImageAndMask();
  panel->m_labelValuesEdit->setText("1");
  struct Case
  {
    std::string row;     // the row's start as shipped
    std::string damaged; // the same row's start damaged
    std::string family;
    std::string value;
    std::string allowed;
  };
  const std::vector<Case> cases = {
    { ",Resampling,Real,(0:10),1.0,", ",Resampling,Real,(0:10),inf,", "Generic", "inf", "a number from 0 to 10" },
    { ",Resampling,Real,(0:10),1.0,", ",Resampling,Real,(0:10),1e300,", "Generic", "1e300", "a number from 0 to 10" },
    { ",Resampling,Real,(0:10),1.0,", ",Resampling,Real,(0:10),0.001,", "Generic", "0.001",
      "0 (keep the image's grid) or a spacing of at least" },
    { ",Quantization_Type,String,[FixedBinNumber:FixedBinSize:Equal],FixedBinNumber,",
      ",Quantization_Type,String,[FixedBinNumber:FixedBinSize:Equal],99,", "Generic", "99", "one of 'FixedBinNumber'" },
    { "GLCM,Bins,String,,16,", "GLCM,Bins,String,,1e300,", "GLCM", "1e300", "a whole number from 1 to 8192" },
    { "GLCM,Bins,String,,16,", "GLCM,Bins,String,,1e9,", "GLCM", "1e9", "a whole number from 1 to 8192" },
    { ",Radius,String,,1,Offset distance in voxels (a", ",Radius,String,,zz,Offset distance in voxels (a", "GLCM", "zz",
      "a whole number of voxels from 1 to 64" },
    { ",Offset,String,[Combined:Average:Individual],Combined,", ",Offset,String,[Combined:Average:Individual],Sum,",
      "GLCM", "Sum", "one of 'Combined', 'Average', 'Individual'" },
    { ",Range,Int,(1:10),1,Neighbourhood distance of a zone",
      ",Range,Int,(1:10),100000,Neighbourhood distance of a zone", "GLSZM", "100000", "a whole number from 1 to 10" },
    { ",Neighborhood,Int,(4:24),8,", ",Neighborhood,Int,(4:24),100000,", "LBP", "100000",
      "a whole number from 4 to 24" },
  };
  const std::string file = folder + "/presets/1_params_default.csv";
  int n = 0;
  for (const Case& c : cases)
  {
    const std::size_t at = shipped.find(c.row);
    ASSERT_NE(at, std::string::npos) << c.row;
    WritePreset("1_params_default.csv", shipped.substr(0, at) + c.damaged + shipped.substr(at + c.row.size()));
    panel->loadPresets(folder + "/presets");
    ASSERT_TRUE(panel->m_familyBoxes[c.family]->isChecked()) << c.family;
    script.ClearRecords();
    const std::string output = folder + "/damaged" + std::to_string(n++) + ".csv";
    PickOutputAndCompute(output);
    ASSERT_EQ(script.Messages().size(), 1u) << c.damaged;
    const std::string text = script.Messages()[0].text.toStdString();
    EXPECT_EQ(script.Messages()[0].title, "Error");
    // The line of the damaged row, counted in the text written.
    const std::string line = std::to_string(std::count(shipped.begin(), shipped.begin() + at, '\n') + 1);
    EXPECT_NE(text.find("of family '" + c.family + "' in the parameter file '" + file + "', line " + line +
                        " (value '" + c.value + "')"),
              std::string::npos)
      << text;
    EXPECT_NE(text.find("Allowed: " + c.allowed), std::string::npos) << text;
    EXPECT_EQ(Status(), "Feature extraction failed");
    EXPECT_FALSE(std::ifstream(output).good()) << c.damaged;
  }

  // An unknown binning word keeps its documented fallback: the panel says so
  // before the run, which completes when asked to, and says it only once.
  const std::string typeRow = ",Quantization_Type,String,[FixedBinNumber:FixedBinSize:Equal],FixedBinNumber,";
  const std::size_t at = shipped.find(typeRow);
  WritePreset("1_params_default.csv",
              shipped.substr(0, at) + ",Quantization_Type,String,[FixedBinNumber:FixedBinSize:Equal],Fixed Bin Size," +
                shipped.substr(at + typeRow.size()));
  panel->loadPresets(folder + "/presets");
  script.ClearRecords();
  script.QueueQuestionAnswer({ QMessageBox::Yes, false });
  PickOutputAndCompute(folder + "/fallback.csv");
  EXPECT_EQ(Status(), CompleteStatus());
  EXPECT_FALSE(CsvRows(folder + "/fallback.csv").empty());
  ASSERT_EQ(script.Questions().size(), 1u);
  EXPECT_EQ(script.Questions()[0].title, "Warning");
  EXPECT_NE(script.Questions()[0].text.indexOf("The binning type 'Fixed Bin Size'"), -1)
    << script.Questions()[0].text.toStdString();
  EXPECT_NE(script.Questions()[0].text.indexOf("computed with 'FixedBinNumber'"), -1);
  EXPECT_TRUE(script.Results().empty()) << "said once, before the run";
}

// A preset whose run-length ranges are each within bounds but whose product
// is not (64 bin counts by 23 radii: 1,472 matrices per region) on a region
// of 259,200 voxels: the panel asks before any work, naming the file, the
// ranges and the estimate; Cancel starts nothing.
TEST_F(FeaturePanelRun, AProductOfRangesTooLargeIsAskedAboutBeforeAnyWork)
{
  const std::string shipped = ReadTextFile(fFeaturePanel::PresetFolder() + "/1_params_default.csv");
  const std::string row = "GLRLM,Bins,String,,16,";
  std::string text = shipped;
  const std::size_t at = text.find(row);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, row.size(), "GLRLM,Bins,String,,1:1:64,");
  const std::size_t radius = text.find(",Radius,String,,1,", at);
  ASSERT_NE(radius, std::string::npos);
  text.replace(radius, 18, ",Radius,String,,1:1:23,");
  WritePreset("1_params_default.csv", text);
  panel->loadPresets(folder + "/presets");
  auto volume = MakeIndexImage<Float3>({ 96, 96, 40 }, 0.0);
  auto labels = MakeIndexImage<UShort3>({ 96, 96, 40 });
  for (unsigned z = 0; z < 40; ++z)
    for (unsigned y = 0; y < 96; ++y)
      for (unsigned x = 0; x < 96; ++x)
      {
        const itk::Index<3> index{ { x, y, z } };
        volume->SetPixel(index, static_cast<float>((x * 7 + y * 3 + z * 5) % 31));
        labels->SetPixel(index, x >= 3 && x < 93 && y >= 3 && y < 93 && z >= 4 && z < 36 ? 1 : 0);
      }
  OpenImageAndLabels(volume, labels, "head");
  script.ClearRecords();
  script.QueueQuestionAnswer({ QMessageBox::Cancel, false });
  PickOutputAndCompute(folder + "/product.csv");
  ASSERT_EQ(script.Questions().size(), 1u);
  const std::string question = script.Questions().front().text.toStdString();
  // The other texture families of the preset add one matrix each when ticked.
  int others = 0;
  for (const char* family : { "GLCM", "GLSZM", "NGTDM" })
  {
    others += panel->m_familyBoxes[family]->isChecked() ? 1 : 0;
  }
  const double estimate = (64.0 * 23 + others) * 90 * 90 * 32;
  for (const std::string& named :
       { "The parameter file '" + folder + "/presets/1_params_default.csv' asks for 1," +
           std::to_string(472 + others) + " texture matrices per image",
         std::string("GLRLM Bins '1:1:64' (64 values) x Radius '1:1:23' (23 values) = 1472 matrices"),
         std::string("259,200 region voxels"),
         "an estimated " + NumberText::Significant(estimate / 1e6, 3) + " million matrix voxels",
         std::string("Run the feature extraction as it is?") })
  {
    EXPECT_NE(question.find(named), std::string::npos) << named << "\n" << question;
  }
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  EXPECT_FALSE(std::ifstream(folder + "/product.csv").good()) << "Cancel starts no run";
  EXPECT_EQ(Status(), "Feature extraction not started");
}

// What a hand-edited preset holds that the run cannot use (a parameter no
// family has, a family that does not exist) is said before the run, naming
// the file, the line and the value; Cancel starts nothing, "Run as it is"
// runs with the rest of the file.
TEST_F(FeaturePanelRun, WhatAPresetHoldsThatTheRunCannotUseIsSaidBeforeTheRun)
{
  WritePreset("1_params_default.csv", std::string(header) + genericRows + "Intensity,Weight,Int,,1,\n" +
                                        "Intensity,Wieght,Int,,1,\n" + "Texturs,Bins,Int,,8,\n");
  panel->loadPresets(folder + "/presets");
  LoadImageAndMask();
  panel->m_labelValuesEdit->setText("1");
  const std::string file = folder + "/presets/1_params_default.csv";
  for (const bool run : { false, true })
  {
    script.ClearRecords();
    script.QueueQuestionAnswer({ run ? QMessageBox::Yes : QMessageBox::Cancel, false });
    const std::string output = folder + (run ? "/run.csv" : "/cancelled.csv");
    PickOutputAndCompute(output);
    ASSERT_EQ(script.Questions().size(), 1u) << (run ? "run" : "cancel");
    const std::string question = script.Questions().front().text.toStdString();
    // The rows after the header and the five generic rows: lines 8 and 9.
    for (const std::string& named :
         { "The feature parameter file '" + file + "', line 8 names the parameter 'Wieght' of Intensity",
           "The feature parameter file '" + file + "', line 9 names the family 'Texturs'",
           std::string("Run the feature extraction as it is?") })
    {
      EXPECT_NE(question.find(named), std::string::npos) << named << "\n" << question;
    }
    EXPECT_EQ(std::ifstream(output).good(), run) << output;
  }
  bool sawMean = false;
  for (const auto& row : CsvRows(folder + "/run.csv"))
  {
    sawMean = sawMean || (row.size() > 5 && row[3] == "Intensity" && row[4] == "Mean");
  }
  EXPECT_TRUE(sawMean) << "the run uses the rest of the file";
}

// The number of texture directions changes no value (every neighbour
// direction is used), so no shipped preset offers it for the texture
// families, and the advanced dialog shows no such editor.
TEST_F(FeaturePanelRun, NoShippedPresetOffersTextureDirections)
{
  panel->loadPresets(fFeaturePanel::PresetFolder());
  for (int preset = 0; preset < panel->m_featureTypeBox->count(); ++preset)
  {
    panel->m_featureTypeBox->setCurrentIndex(preset);
    std::vector<std::string> editors;
    script.QueueDialogAnswer(
      [&editors](QDialog& shown)
      {
        auto* dialog = qobject_cast<FeatureDialogTree*>(&shown);
        if (dialog != nullptr)
        {
          for (ParamWidget* editor : dialog->editors())
          {
            QWidget* field = editor->lineEdit() != nullptr ? static_cast<QWidget*>(editor->lineEdit())
                                                           : static_cast<QWidget*>(editor->choiceBox());
            editors.push_back(editor->accessibleName().toStdString() + "/" + field->accessibleName().toStdString());
          }
        }
        return int(QDialog::Rejected);
      });
    QTest::mouseClick(panel->m_advancedButton, Qt::LeftButton);
    EXPECT_FALSE(editors.empty()) << "preset " << preset;
    for (const std::string& editor : editors)
    {
      const bool texture = editor.rfind("GL", 0) == 0 || editor.rfind("NG", 0) == 0;
      EXPECT_FALSE(texture && editor.find("/Directions") != std::string::npos) << "preset " << preset << ": " << editor;
    }
  }
}
// The 2-D filter families have a shipped preset of their own: with it each
// of their boxes can be switched off and on, and a run on a single plane
// writes the lattice statistics of every ticked family and of no other.
TEST_F(FeaturePanelRun, FilterFamiliesCanBeTickedAndWriteTheirFeatures)
{
  panel->loadPresets(fFeaturePanel::PresetFolder());
  const std::vector<std::string> filters = { "GaborWavelets", "Laws", "EdgeEnhancement", "PowerSpectrum" };
  for (const std::string& family : filters)
  {
    EXPECT_FALSE(panel->m_familyBoxes[family]->isEnabled()) << "the default preset does not run " << family;
  }
  panel->m_featureTypeBox->setCurrentIndex(3);
  EXPECT_EQ(panel->m_featureTypeBox->currentText(), "Filters_Lattice_2D");
  for (const std::string& family : filters)
  {
    QCheckBox* box = panel->m_familyBoxes[family];
    ASSERT_TRUE(box->isEnabled()) << family;
    EXPECT_TRUE(box->isChecked()) << family;
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_FALSE(box->isChecked()) << family;
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_TRUE(box->isChecked()) << family;
  }
  EXPECT_TRUE(panel->m_familyBoxes["Lattice"]->isChecked());

  // A 64 x 64 plane of ripples with a disc of radius 20 as label 1.
  auto plane = MakeIndexImage<Float3>({ 64, 64, 1 }, 0.0);
  auto labels = MakeIndexImage<UShort3>({ 64, 64, 1 });
  for (unsigned y = 0; y < 64; ++y)
    for (unsigned x = 0; x < 64; ++x)
    {
      const itk::Index<3> index{ { x, y, 0 } };
      plane->SetPixel(index,
                      static_cast<float>(100 + 40 * std::sin(0.7 * x) * std::cos(0.4 * y) + (x * 7 + y * 3) % 5));
      const double dx = x - 31.5, dy = y - 31.5;
      labels->SetPixel(index, dx * dx + dy * dy < 400 ? 1 : 0);
    }
  OpenImageAndLabels(plane, labels, "plane");
  panel->m_labelNamesEdit->setText("Disc");
  script.ClearRecords();
  PickOutputAndCompute(folder + "/filters.csv");
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  EXPECT_TRUE(script.Results().empty()) << "no warning on a 2-D lattice run";
  EXPECT_EQ(Status(), CompleteStatus());
  std::set<std::string> written = LatticeFamilies(folder + "/filters.csv");
  EXPECT_EQ(written,
            (std::set<std::string>{ "Intensity", "GaborWavelets", "Laws", "EdgeEnhancement", "PowerSpectrum" }));

  // Two boxes switched off: their features are not computed.
  QTest::mouseClick(panel->m_familyBoxes["Laws"], Qt::LeftButton, {}, QPoint(8, 8));
  QTest::mouseClick(panel->m_familyBoxes["PowerSpectrum"], Qt::LeftButton, {}, QPoint(8, 8));
  PickOutputAndCompute(folder + "/two.csv");
  written = LatticeFamilies(folder + "/two.csv");
  EXPECT_EQ(written, (std::set<std::string>{ "Intensity", "GaborWavelets", "EdgeEnhancement" }));
}
// On a 3-D volume the filter preset computes on the plane of every lattice
// window. With the lattice switched off, the panel says before the run that
// the families would compute nothing and what to change; Cancel starts
// nothing, and the run with the lattice ticked asks nothing.
TEST_F(FeaturePanelRun, FilterPresetOnAVolumeSaysBeforeTheRunWhatToChange)
{
  panel->loadPresets(fFeaturePanel::PresetFolder());
  panel->m_featureTypeBox->setCurrentIndex(3);
  // 40 x 40 x 12 voxels of 2 x 2 x 4 mm: ripples, and a box of label 1.
  auto volume = MakeIndexImage<Float3>({ 40, 40, 12 }, 0.0);
  auto labels = MakeIndexImage<UShort3>({ 40, 40, 12 });
  Float3::SpacingType spacing;
  spacing[0] = 2.0;
  spacing[1] = 2.0;
  spacing[2] = 4.0;
  volume->SetSpacing(spacing);
  labels->SetSpacing(spacing);
  for (unsigned z = 0; z < 12; ++z)
    for (unsigned y = 0; y < 40; ++y)
      for (unsigned x = 0; x < 40; ++x)
      {
        const itk::Index<3> index{ { x, y, z } };
        volume->SetPixel(index, static_cast<float>(300 + 90 * std::sin(0.6 * x) * std::cos(0.5 * y) + 7 * z +
                                                   (x * 7 + y * 3 + z) % 11));
        labels->SetPixel(index, x >= 8 && x < 32 && y >= 8 && y < 32 && z >= 2 && z < 10 ? 1 : 0);
      }
  OpenImageAndLabels(volume, labels, "volume");
  panel->m_labelNamesEdit->setText("Box");

  QCheckBox* lattice = panel->m_familyBoxes["Lattice"];
  ASSERT_TRUE(lattice->isChecked());
  QTest::mouseClick(lattice, Qt::LeftButton, {}, QPoint(8, lattice->height() / 2));
  ASSERT_FALSE(lattice->isChecked());
  script.ClearRecords();
  script.QueueQuestionAnswer({ QMessageBox::Cancel, false });
  PickOutputAndCompute(folder + "/nothing.csv");
  ASSERT_EQ(script.Questions().size(), 1u);
  const std::string question = script.Questions().front().text.toStdString();
  EXPECT_NE(question.find("The families GaborWavelets, Laws, EdgeEnhancement, PowerSpectrum compute on lattice "
                          "windows only, and this run lays no lattice"),
            std::string::npos)
    << question;
  EXPECT_NE(question.find("tick 'Lattice Computation'"), std::string::npos) << question;
  EXPECT_FALSE(std::ifstream(folder + "/nothing.csv").good()) << "Cancel starts no run";
  EXPECT_EQ(Status(), "Feature extraction not started");

  QTest::mouseClick(lattice, Qt::LeftButton, {}, QPoint(8, lattice->height() / 2));
  script.ClearRecords();
  PickOutputAndCompute(folder + "/planes.csv");
  EXPECT_TRUE(script.Questions().empty());
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  EXPECT_EQ(Status(), CompleteStatus());
  EXPECT_EQ(LatticeFamilies(folder + "/planes.csv"),
            (std::set<std::string>{ "Intensity", "GaborWavelets", "Laws", "EdgeEnhancement", "PowerSpectrum" }));
}
} // namespace
