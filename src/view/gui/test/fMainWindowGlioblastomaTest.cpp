// The folder-based glioblastoma applications as the dialogs reach them: each
// dialog's signal runs the main window's slot, whose checks answer in the
// "Error" box and open the application's help page.
#include "ImageWriting.h"
#include "MainWindowTestAccess.h"
#include "ScratchHome.h"
#include "SubjectFixtures.h"
#include "ScriptedUserInteraction.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "fHelpDialog.h"
#include "fMainWindow.h"

#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include <sys/stat.h>

namespace
{
using GlioblastomaRuns::EstimatorMode;
// Short names for the ModelMode values only. The recurrence and pseudo-progression requests take
// EstimatorMode, a separate type with enumerators of the same names, which the tests write out in
// full.
constexpr auto ExistingModel = GlioblastomaRuns::ModelMode::ExistingModel;
constexpr auto NewModel = GlioblastomaRuns::ModelMode::NewModel;
using Volume = itk::Image<float, 3>;
using Series = itk::Image<float, 4>;

// 4 x 30 x 2 voxels of 2 mm: a volume whose value is the voxel's x, written
// as NIfTI.
std::string writeVolume(const std::string& folder, const std::string& name, float scale = 1.0f)
{
  // The stored value is scale * (x + 1), so with the default scale the four columns hold 1, 2, 3
  // and 4, with 30 x 2 = 60 voxels each. A scale of 0 gives a volume of zeros.
  auto image = Volume::New();
  image->SetRegions(Volume::SizeType{ { 4, 30, 2 } });
  image->SetSpacing(2.0);
  image->Allocate();
  for (itk::ImageRegionIteratorWithIndex<Volume> it(image, image->GetBufferedRegion()); !it.IsAtEnd(); ++it)
    it.Set(scale * static_cast<float>(it.GetIndex()[0] + 1));
  const std::string path = folder + "/" + name;
  // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and so do not
  // compile in a function that returns a string.
  EXPECT_TRUE(WriteImageFile<Volume>(image, path));
  return path;
}

// A perfusion series on the same grid, 20 time points: a signal drop after
// time point 10 that deepens with x, with seeded noise.
std::string writeSeries(const std::string& folder)
{
  auto series = Series::New();
  series->SetRegions(Series::SizeType{ { 4, 30, 2, 20 } });
  series->SetSpacing(2.0);
  series->Allocate();
  for (itk::ImageRegionIteratorWithIndex<Series> it(series, series->GetBufferedRegion()); !it.IsAtEnd(); ++it)
  {
    // Here y folds the row and the slice into one number from 0 to 59: row 4 of slice 1 gives 4 +
    // 30 = 34.
    const long x = it.GetIndex()[0], y = it.GetIndex()[1] + 30 * it.GetIndex()[2], t = it.GetIndex()[3];
    // Each voxel and time point gets its own seed, as y stays below 1000 and t below 100: x = 3, y
    // = 59, t = 19 gives 305919. The noise therefore doesn't depend on the order in which the
    // iterator visits the voxels.
    std::mt19937 random(static_cast<unsigned int>((x * 1000 + y) * 100 + t));
    std::normal_distribution<float> noise(0, 4);
    // The drop covers time points 10 to 14 and grows from 30 at x = 0 to 45 at x = 3, so the
    // columns that the PHI test marks as near and far differ in their signal.
    const float drop = t >= 10 && t < 15 ? 30.0f + 5.0f * static_cast<float>(x) : 0.0f;
    // The last term adds a fixed ripple of 0 to 4. For x = 0, y = 1, t = 10 it is (7 + 30) % 5 =
    // 2, so the value is 200 - 30 + 2 = 172 plus the noise.
    it.Set(200.0f - drop + noise(random) + static_cast<float>((y * 7 + t * 3) % 5));
  }
  const std::string path = folder + "/series.nii.gz";
  EXPECT_TRUE(WriteImageFile<Series>(series, path));
  return path;
}

// The text must match exactly, including the two leading spaces of the application entries.
// Without a match the result is null, so callers assert on it before they trigger the action.
QAction* menuEntry(QMenu* menu, const QString& text)
{
  for (QAction* action : menu->actions())
    if (action->text() == text)
      return action;
  return nullptr;
}

// The scripted interaction is not a member here, unlike the window: each test makes its own, and
// the menu test makes several in turn so that every step starts with empty records.
class GlioblastomaApplications : public ::testing::Test
{
protected:
  // The window is declared before the access object and is therefore already built when its
  // reference is taken here.
  GlioblastomaApplications() : access(window) {}
  void SetUp() override
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  fMainWindow window;
  MainWindowTestAccess access;
};

TEST_F(GlioblastomaApplications, EGFRvIIIDialogSignalsReachTheChecks)
{
  ScriptedUserInteraction script;
  const std::string empty = tevra_testing::MakeScratchDir("input");
  const std::string output = tevra_testing::MakeScratchDir("output");

  // The slot has finished when emit returns, so its messages can be read on the next line. The
  // empty second field makes the check of the model folder fail before the input folder matters.
  emit access.egfrvIIIDialog().RunEGFRvIIIPrediction({ ExistingModel, "", empty, output });
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_EQ(script.Messages()[0].text, "Please provide path of a directory having SVM model");
  EXPECT_TRUE(access.helpDialog()->isVisible());
  access.helpDialog()->close();

  // Without this the first run's message would still be counted and the size below would be 2.
  script.ClearRecords();
  // Training needs no existing model, so the same empty path is accepted and the run gets as far
  // as looking for patients in the empty input folder.
  emit access.egfrvIIIDialog().RunEGFRvIIIPrediction({ NewModel, "", empty, output });
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text, "No patient inside the given input directory has required scans");
  EXPECT_TRUE(script.Results().empty());
  access.helpDialog()->close();
}
TEST_F(GlioblastomaApplications, PerfusionPCADialogSignalsReachTheRuns)
{
  ScriptedUserInteraction script;
  const std::string input = tevra_testing::MakeScratchDir("input");
  const std::string output = tevra_testing::MakeScratchDir("output");

  // Both signals are sent before anything is checked, and the records are not cleared between
  // them, so the two messages add up.
  emit access.pcaDialog().TrainNewPCAModel({ input, output, "", 2, std::nullopt });
  emit access.pcaDialog().ExistingModelBasedPCAEstimate({ input, output, output, 2, std::nullopt });
  ASSERT_EQ(script.Messages().size(), 2u);
  for (const MessageRequest& message : script.Messages())
  {
    EXPECT_EQ(message.title, "Error");
    EXPECT_EQ(message.text,
              "The specified directory does not have any subject with all the required imaging sequences.");
  }
}

TEST_F(GlioblastomaApplications, SurvivalAndSubtypeDialogSignalsReachTheChecks)
{
  ScriptedUserInteraction script;
  const std::string model = tevra_testing::MakeScratchDir("model");
  const std::string empty = tevra_testing::MakeScratchDir("input");
  const std::string output = tevra_testing::MakeScratchDir("output");

  // The model folder exists but is empty, so the answer is about missing model files and not about
  // a missing path, as it is for the empty string in the EGFRvIII test.
  emit access.survivalDialog().RunSurvivalPrediction({ ExistingModel, model, empty, output });
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text, "The given SVM model directory does not have all the model files");
  EXPECT_EQ(access.helpDialog()->startPage(), "Glioblastoma_Survival.html");
  EXPECT_TRUE(access.helpDialog()->isVisible());
  access.helpDialog()->close();

  // Clears the survival message, so that the single message expected below can only come from the
  // subtype run.
  script.ClearRecords();
  emit access.molecularSubtypeDialog().RunMolecularSubtypePrediction({ NewModel, "", empty, output });
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text, "No patient inside the given input directory has required scans");
  EXPECT_EQ(access.helpDialog()->startPage(), "Glioblastoma_MolecularSubtype.html");
  access.helpDialog()->close();
}

// A survival training of a folder of subjects from the dialog's signal: a
// subject's features take seconds on 1 mm images, so the bar moves forward
// with every subject instead of standing until the model is written, and the
// window keeps painting meanwhile (the work is on the runner's worker thread).
TEST_F(GlioblastomaApplications, SurvivalTrainingMovesTheBarWithEverySubject)
{
  ScriptedUserInteraction script;
  const std::string staging = tevra_testing::MakeScratchDir("staging");
  const std::string input = tevra_testing::MakeScratchDir("subjects");
  const std::string output = tevra_testing::MakeScratchDir("model");
  // The fixture's subjects moved into the folder layout the scan reads.
  const std::pair<TEVRA::ImageModalityType, const char*> places[] = {
    { TEVRA::SEG, "SEGMENTATION/s_segmentation.nii.gz" }, { TEVRA::ATLAS, "SEGMENTATION/s_atlas.nii.gz" },
    { TEVRA::T1, "CONVENTIONAL/s_t1.nii.gz" },            { TEVRA::T1Gd, "CONVENTIONAL/s_t1ce.nii.gz" },
    { TEVRA::T2, "CONVENTIONAL/s_t2.nii.gz" },            { TEVRA::FLAIR, "CONVENTIONAL/s_flair.nii.gz" },
    { TEVRA::RCBV, "PERFUSION/s_rcbv.nii.gz" },           { TEVRA::pSR, "PERFUSION/s_psr.nii.gz" },
    { TEVRA::PH, "PERFUSION/s_ph.nii.gz" },               { TEVRA::DTI_AX, "DTI/s_ax.nii.gz" },
    { TEVRA::DTI_FA, "DTI/s_fa.nii.gz" },                 { TEVRA::DTI_RAD, "DTI/s_rad.nii.gz" },
    { TEVRA::DTI_TR, "DTI/s_tr.nii.gz" },                 { TEVRA::FEAT, "features.csv" },
  };
  const double months[] = { 3, 6, 18, 30, 4, 24 };
  for (int s = 0; s < 6; ++s)
  {
    const std::string id = "P00" + std::to_string(s);
    // The subject's files are written to the staging folder first, and the returned map gives the
    // path of each by modality. The fourth argument runs 0, 1, 2, 3, 0, 1 over the six subjects.
    const auto map = glioblastoma_testing::WriteSyntheticSubject(staging, id, s % 4, 50 + 5 * s, months[s]);
    const std::string subject = input + "/" + id;
    // mkdir creates one level at a time, so the empty entry, which is the subject's own folder,
    // has to come first. The input folder is new, hence a result other than 0 is a real failure.
    for (const char* folder : { "", "/SEGMENTATION", "/CONVENTIONAL", "/PERFUSION", "/DTI" })
      ASSERT_EQ(::mkdir((subject + folder).c_str(), 0700), 0);
    // The file names are the same for every subject; only the folder they are moved into tells the
    // subjects apart.
    for (const auto& [key, place] : places)
      ASSERT_EQ(std::rename(map.at(key).c_str(), (subject + "/" + place).c_str()), 0) << place;
  }

  // Sets the bar's starting point before the handlers are connected, so the recorded values come
  // from the training alone.
  window.updateProgress(0, "", 100);
  std::vector<int> progress;
  QObject::connect(access.progressBar(), &QProgressBar::valueChanged, [&](int value) { progress.push_back(value); });
  // The training runs through the window's application runner (off the
  // window's thread), which opens the bar with its name.
  QStringList labels;
  // The label is read at every change of the bar, because its text is replaced when the run ends
  // and could not be checked afterwards.
  QObject::connect(access.progressBar(), &QProgressBar::valueChanged,
                   [&] { labels << access.progressLabel()->text(); });
  // The worker thread does the calculation, yet emit returns only when the training is over, so
  // the files and the records can be checked straight away.
  emit access.survivalDialog().RunSurvivalPrediction({ NewModel, "", input, output });
  EXPECT_TRUE(labels.contains("Survival model training in process")) << labels.join("|").toStdString();
  EXPECT_TRUE(script.Messages().empty()) << script.MessageTexts().join("|").toStdString();
  EXPECT_EQ(script.Results().size(), 1u);
  EXPECT_TRUE(std::ifstream(output + "/RawFeatures.csv").good());
  std::vector<int> shown;
  // The bar goes back to 0 at the end, so zeros are left out before the order is checked. Six
  // subjects and the end of the models make the 7 distinct values expected below.
  std::copy_if(progress.begin(), progress.end(), std::back_inserter(shown), [](int v) { return v > 0; });
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(progress);
  // One value per subject, then the models' end.
  EXPECT_GE(std::set<int>(shown.begin(), shown.end()).size(), 7u) << ::testing::PrintToString(progress);
  // Once it has ended the bar is idle and says so, not "training".
  EXPECT_EQ(access.progressLabel()->text(), "Survival model training finished");
  EXPECT_EQ(access.progressBar()->value(), 0);
}

TEST_F(GlioblastomaApplications, SubjectsLeftOutAreNamedInTheBoxAndTheDailyLog)
{
  ScriptedUserInteraction script;
  const std::string input = tevra_testing::MakeScratchDir("input");
  ::mkdir((input + "/P1").c_str(), 0700);
  const std::string output = tevra_testing::MakeScratchDir("output");

  emit access.molecularSubtypeDialog().RunMolecularSubtypePrediction({ NewModel, "", input, output });
  // One sentence per kind of missing input, joined by semicolons. The subject's folder is empty,
  // so all five appear, and the same string is expected in the box and in the log.
  const std::string reason = "no segmentation image in SEGMENTATION; no T1, T1Gd, T2 or FLAIR image in CONVENTIONAL; "
                             "no RCBV, pSR or PH image in PERFUSION; no AX, FA, RAD or TR image in DTI; no readable "
                             "features.csv";
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_EQ(script.Messages()[0].text.toStdString(),
            "No patient inside the given input directory has required scans\n\n1 subject was left out for missing "
            "files:\nP1: " +
              reason + "\n");
  // Searches the log instead of comparing it whole, since a daily log can also hold lines from
  // other runs.
  EXPECT_NE(tevra_testing::ReadTextFile(dailyLogFile)
              .find("Molecular subtype prediction: subject 'P1' left out: " + reason),
            std::string::npos);
  access.helpDialog()->close();
}

TEST_F(GlioblastomaApplications, RecurrenceAndPseudoProgressionSignalsRefuseAMissingFolderWithoutEndingTheProgram)
{
  ScriptedUserInteraction script;
  const std::string model = tevra_testing::MakeScratchDir("model");
  const std::string output = tevra_testing::MakeScratchDir("output");
  // This path is never created, and neither is its parent, so the existence check must refuse it.
  const std::string missing = output + "/not/there";

  // Both modes are sent with the same missing folder. Training also has an empty model path, but
  // the answer is about the input folder in either case.
  emit access.recurrenceDialog().RunRecurrenceEstimate({ EstimatorMode::ExistingModel, model, missing, output, {} });
  emit access.recurrenceDialog().RunRecurrenceEstimate({ EstimatorMode::NewModel, "", missing, output, {} });
  ASSERT_EQ(script.Messages().size(), 2u);
  for (const MessageRequest& message : script.Messages())
  {
    EXPECT_EQ(message.title, "Error");
    EXPECT_EQ(message.text, "The given input directory does not exist");
  }
  EXPECT_EQ(access.helpDialog()->startPage(), "Glioblastoma_Recurrence.html");
  access.helpDialog()->close();

  // The pseudo-progression slots check the same way, with their own page.
  script.ClearRecords();
  emit access.pseudoProgressionDialog().RunPseudoProgressionEstimate(
    { EstimatorMode::ExistingModel, model, missing, output, {} });
  emit access.pseudoProgressionDialog().RunPseudoProgressionEstimate(
    { EstimatorMode::NewModel, "", missing, output, {} });
  // Comparing the whole list checks the number of messages along with their texts.
  EXPECT_EQ(script.MessageTexts(),
            (QStringList{ "The given input directory does not exist", "The given input directory does not exist" }));
  EXPECT_EQ(access.helpDialog()->startPage(), "Glioblastoma_Pseudoprogression.html");
  access.helpDialog()->close();

  // An input folder without qualified subjects: the scan's answer, no estimate.
  script.ClearRecords();
  // This input folder exists, so the run passes the check that refused the earlier ones and is
  // stopped by the scan for subjects instead.
  emit access.recurrenceDialog().RunRecurrenceEstimate(
    { EstimatorMode::NewModel, "", tevra_testing::MakeScratchDir("input"), output, {} });
  EXPECT_EQ(
    script.MessageTexts(),
    QStringList{ "The specified directory does not have any subject with all the required imaging sequences." });
  access.helpDialog()->close();
}

TEST_F(GlioblastomaApplications, PopulationAtlasSignalLoadsTheAtlasesAndTheRegions)
{
  ScriptedUserInteraction script;
  const std::string folder = tevra_testing::MakeScratchDir("atlas");
  const std::string output = tevra_testing::MakeScratchDir("output");
  // Regions 1 to 4 (the value x + 1); the subjects' core fills the volume.
  const std::string regions = writeVolume(folder, "regions.nii.gz");
  // Called for the path; the zeros it writes are replaced by the block below, which saves a
  // constant volume under the same name.
  const std::string core = writeVolume(folder, "core.nii.gz", 0.0f);
  {
    auto image = Volume::New();
    image->SetRegions(Volume::SizeType{ { 4, 30, 2 } });
    image->SetSpacing(2.0);
    image->Allocate();
    image->FillBuffer(4.0f);
    ASSERT_TRUE(WriteImageFile<Volume>(image, core));
  }
  const std::string list = folder + "/subjects.csv";
  // Two subjects share one core image but carry different atlas labels, 1 and 2, which is why two
  // atlas maps are expected. The temporary stream closes with this statement, before the list is
  // read.
  std::ofstream(list) << "Patient_IDs,Images,Atlas_Labels\nA," << core << ",1\nB," << core << ",2\n";

  std::vector<int> progress;
  QObject::connect(access.progressBar(), &QProgressBar::valueChanged, [&](int value) { progress.push_back(value); });
  emit access.populationAtlasDialog().GeneratePopualtionAtlas({ list, regions, output });
  EXPECT_TRUE(script.Messages().empty()) << script.MessageTexts().join("|").toStdString();
  // A list of many subjects takes seconds per pass over their files: the bar
  // moves forward with each subject read, for the maps and for the features.
  std::vector<int> shown;
  std::copy_if(progress.begin(), progress.end(), std::back_inserter(shown), [](int v) { return v > 0; });
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(progress);
  // Two subjects read in two passes, once for the maps and once for the features, give at least 2
  // x 2 = 4 distinct values.
  EXPECT_GE(std::set<int>(shown.begin(), shown.end()).size(), 4u) << ::testing::PrintToString(progress);
  ASSERT_EQ(script.Results().size(), 1u);
  EXPECT_EQ(script.Results()[0].text,
            "Statistical atlases and spatial location features have been saved at the specified location and loaded.");
  // Two maps and the region image. This has to be an ASSERT, because the lines below index all
  // three entries.
  ASSERT_EQ(access.slicerManagers().size(), 3u);
  EXPECT_EQ(access.slicerManagers()[0]->mFileName, output + "/AtlasMap_0.nii.gz");
  EXPECT_EQ(access.slicerManagers()[1]->mFileName, output + "/AtlasMap_1.nii.gz");
  EXPECT_EQ(access.slicerManagers()[2]->mFileName, regions);
  EXPECT_EQ(access.progressLabel()->text(),
            "Statistical atlases have been saved at the specified location and loaded.");
  std::ifstream features(output + "/locationfeatures.csv");
  std::string header;
  std::getline(features, header);
  // One column for each region value in the region image, 1 to 4. If the file could not be opened,
  // the header would be empty and the comparison would fail.
  EXPECT_EQ(header, "Subject ID,Location_1,Location_2,Location_3,Location_4");
}

TEST_F(GlioblastomaApplications, ApplicationMenuEntriesShowNoticesAndTheHeterogeneityIndex)
{
  // The recurrence, pseudo-progression and survival entries say they were
  // taken out and open no dialog.
  const std::vector<std::pair<QString, std::string>> notices = {
    { "  Glioblastoma Infiltration Index", "more optimized robust implementation that should enable" },
    { "  Glioblastoma Pseudo-progression Index", "in Q4 2020." },
    { "  Glioblastoma Overall Survival Prediction", "implementation that would enable generalization" },
  };
  for (const auto& notice : notices)
  {
    // A new script for every entry keeps the records apart, so exactly one message is expected
    // each time.
    ScriptedUserInteraction script;
    QAction* entry = menuEntry(access.applicationsMenu(), notice.first);
    ASSERT_NE(entry, nullptr) << notice.first.toStdString();
    entry->trigger();
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].title, "Information");
    EXPECT_EQ(script.Messages()[0].parent, &window);
    // Only a fragment of each notice is compared, so the rest of its wording can change without
    // touching this test.
    EXPECT_NE(script.Messages()[0].text.toStdString().find(notice.second), std::string::npos);
    EXPECT_TRUE(script.RecordsOf(ScriptedUserInteraction::Kind::Dialog).empty());
  }

  QAction* phi = menuEntry(access.applicationsMenu(), "  Glioblastoma EGFRvIII Surrogate Index (PHI Estimator)");
  ASSERT_NE(phi, nullptr);
  {
    ScriptedUserInteraction script;
    phi->trigger();
    // No image has been loaded and no mask drawn yet, so the message lists all five items at once.
    EXPECT_EQ(script.MessageTexts(), QStringList{ "Please provide the following items:\n\nT1-Gd data.\nT2-FLAIR "
                                                  "data.\nDSC-MRI data.\nNear ROI (Label-1) mask.\nFar ROI (Label-2) "
                                                  "mask." });
    EXPECT_EQ(access.helpDialog()->startPage(), "Glioblastoma_PHI.html");
    access.helpDialog()->close();
  }

  const std::string folder = tevra_testing::MakeScratchDir("phi");
  // The three images share the 4 x 30 x 2 grid, and they are loaded before the mask is filled,
  // because the loop below relies on that grid.
  window.LoadImageFile(writeSeries(folder), 0, true);
  window.LoadImageFile(writeVolume(folder, "s_t1ce.nii.gz"), 0, true);
  window.LoadImageFile(writeVolume(folder, "s_flair.nii.gz"), 0, true);
  ASSERT_EQ(access.slicerManagers().size(), 3u);
  // Near region in column x = 0, far in x = 3, label 3 in x = 1.
  vtkImageData* mask = access.mask();
  float* voxels = static_cast<float*>(mask->GetScalarPointer());
  // VTK stores x fastest and a row has 4 voxels, so i % 4 is the column: 0 gives label 1, 1 gives
  // 3, 2 gives 0 and 3 gives 2. Each column holds 240 / 4 = 60 voxels.
  for (vtkIdType i = 0; i < mask->GetNumberOfPoints(); ++i)
    voxels[i] = i % 4 == 0 ? 1.0f : i % 4 == 3 ? 2.0f : i % 4 == 1 ? 3.0f : 0.0f;
  // Writing through the raw pointer does not change the image's modification time, so VTK has to
  // be told that the voxels are new.
  mask->Modified();

  ScriptedUserInteraction script;
  phi->trigger();
  EXPECT_TRUE(script.Messages().empty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_EQ(script.Results().size(), 1u);
  EXPECT_EQ(script.Results()[0].title, "Output Results");
  const std::string report = script.Results()[0].text.toStdString();
  // A search backwards from position 0 can only match at the very start, so this checks that the
  // report begins with the index.
  EXPECT_EQ(report.rfind("PHI = ", 0), 0u) << report;
  // All 60 voxels of either region must take part; the voxels with label 3 or 0 belong to neither
  // count.
  EXPECT_NE(report.find("Near ROI voxels used = 60/60\nFar ROI voxels used =   60/60\n"), std::string::npos) << report;
  // The line break belongs to the pattern: it rejects an index of exactly 0 but lets a value such
  // as 0.25 pass.
  EXPECT_EQ(report.find("PHI = 0\n"), std::string::npos) << report;
}
} // namespace
