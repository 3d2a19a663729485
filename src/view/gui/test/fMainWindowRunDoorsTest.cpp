// Every application the window starts runs through the application runner,
// on its worker thread: the feature panel's extraction, the geodesic
// distance and geodesic training segmentations, the fetal segmentation,
// prediction and training, the perfusion PCA training and application, and
// the training simulator's task. A watcher of the runner records each run's
// name and thread as the window's own actions start them; the inputs are
// small, and a run that fails on them has gone through the runner all the
// same (its box is the runner's). The lines of the window's application
// table are started as a user starts them: the menu entry, its dialog, the
// dialog's request.
#include "ApplicationRunner.h"
#include "ImageWriting.h"
#include "Landmarks.h"
#include "MainWindowTestAccess.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "fBiasCorrectionDialog.h"
#include "fDCM2NIfTIConverter.h"
#include "fDeepMedicDialog.h"
#include "fDirectionalityDialog.h"
#include "fFeaturePanel.h"
#include "fMainWindow.h"
#include "fNarvoSegmentation.h"
#include "fRegistrationDialog.h"
#include "fSBRTAnalysisDialog.h"
#include "fWhiteStripeObj.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <itkImageRegionIteratorWithIndex.h>
#include <vtkImageData.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
using Float3 = itk::Image<float, 3>;

struct SeenRun
{
  std::string name;
  bool offTheWindowsThread;
};

class RunDoors : public ::testing::Test
{
protected:
  RunDoors() : access(window) {}

  void SetUp() override
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
    folder = tevra_testing::MakeScratchDir("doors");
    const std::thread::id windowThread = std::this_thread::get_id();
    ApplicationRunner::SetRunWatcher(
      [this, windowThread](const std::string& name)
      {
        const std::lock_guard<std::mutex> lock(mutex);
        runs.push_back({ name, std::this_thread::get_id() != windowThread });
      });
    window.resize(1400, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A ball brighter than its background, with strokes of two labels.
    auto image = Float3::New();
    image->SetRegions(Float3::SizeType{ { 24, 24, 12 } });
    image->Allocate();
    itk::ImageRegionIteratorWithIndex<Float3> it(image, image->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      const auto i = it.GetIndex();
      const double r2 = (i[0] - 12.0) * (i[0] - 12.0) + (i[1] - 12.0) * (i[1] - 12.0) + (i[2] - 6.0) * (i[2] - 6.0);
      it.Set(static_cast<float>((r2 < 25 ? 500.0 : 100.0) + (i[0] * 7 + i[1] * 3 + i[2]) % 11));
    }
    ASSERT_TRUE(WriteImageFile(image, folder + "/ball.nii.gz"));
    window.LoadImageFile(folder + "/ball.nii.gz", 0, true);
    ASSERT_FALSE(access.slicerManagers().empty());
    access.imagesTable()->selectRow(0);
    for (int d = -2; d <= 2; ++d)
    {
      Mask(12 + d, 12, 6) = 1.0F;
      Mask(3, 12 + d, 6) = 2.0F;
    }
    access.mask()->Modified();
  }

  void TearDown() override { ApplicationRunner::SetRunWatcher({}); }

  float& Mask(int x, int y, int z) { return *static_cast<float*>(access.mask()->GetScalarPointer(x, y, z)); }

  std::vector<SeenRun> Runs()
  {
    const std::lock_guard<std::mutex> lock(mutex);
    return runs;
  }

  // Forgets the runs and boxes seen so far.
  void Forget()
  {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      runs.clear();
    }
    script.ClearRecords();
  }

  // One run of that name went through the runner, off the window's thread,
  // and has ended: the bar is idle.
  void ExpectOneRunOnTheWorker(const std::string& name)
  {
    QCoreApplication::processEvents();
    const std::vector<SeenRun> seen = Runs();
    ASSERT_EQ(seen.size(), 1u) << script.MessageTexts().join("|").toStdString();
    EXPECT_EQ(seen[0].name, name);
    EXPECT_TRUE(seen[0].offTheWindowsThread);
    EXPECT_EQ(access.progressBar()->value(), 0);
  }

  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access;
  std::string folder;
  std::mutex mutex;
  std::vector<SeenRun> runs;
};

TEST_F(RunDoors, EveryApplicationOfTheWindowRunsOnTheRunnersWorker)
{
  const std::string presets = folder + "/presets";
  ::mkdir(presets.c_str(), 0700);
  std::ofstream(presets + "/1_params_default.csv") << "Family,ParamName,Type,Range,Default,Comments\n"
                                                      "Generic,Quantization_Extent,String,,ROI,\n"
                                                      ",Quantization_Type,String,,FixedBinNumber,\n"
                                                      ",Resampling,Real,,0,\n"
                                                      ",ResamplingInterpolator_Image,String,,Linear,\n"
                                                      ",ResamplingInterpolator_Mask,String,,Nearest,\n"
                                                      "Intensity,Weight,Int,,1,\n";
  const std::string missing = folder + "/no such folder";
  const struct
  {
    const char* door;
    std::function<void()> use;
    std::string run;
  } doors[] = {
    { "Compute + Save of the feature panel",
      [&]
      {
        fFeaturePanel* panel = window.findChild<fFeaturePanel*>();
        panel->loadPresets(presets);
        panel->m_featureTypeBox->setCurrentIndex(0);
        panel->m_labelValuesEdit->setText("1");
        panel->m_outputEdit->setText(QString::fromStdString(folder + "/features.csv"));
        panel->m_computeButton->click();
      },
      "Feature extraction" },
    { "geodesic training segmentation", [&] { window.ApplicationGeodesicTraining(); },
      "Geodesic training segmentation" },
    { "geodesic distance segmentation (which reshapes the mask)", [&] { window.ApplicationGeodesic(); }, "Geodesic segmentation" },
    { "fetal ventricle segmentation", [&] { window.FetalBrain_SkullStripfunc(); }, "Fetal ventricle segmentation" },
    { "fetal ventriculomegaly prediction",
      [&]
      {
        access.fetalFeatures()["FOHR"] = 0.4F;
        access.fetalFeatures()["Mean_AD"] = 8.0F;
        access.fetalModelFile() = missing + "/FetalModel.xml";
        window.FetalBrain_Predict();
      },
      "Fetal ventriculomegaly prediction" },
    { "fetal model training", [&] { window.FetalBrain_TrainNewModel({ missing, folder + "/fetal model" }); },
      "Fetal ventriculomegaly training" },
    { "perfusion PCA training", [&] { window.TrainNewPCAModelOnGivenData({ missing, folder, "", 3, {} }); },
      "Perfusion PCA training" },
    { "perfusion PCA of a model", [&] { window.PCAEstimateOnExistingModel({ missing, folder, missing, 3, {} }); },
      "Perfusion PCA" },
    { "the Training Module of the Applications menu",
      [&]
      {
        std::ofstream(folder + "/table.csv") << "1,2\n2,1\n3,5\n4,4\n";
        std::ofstream(folder + "/labels.csv") << "1\n-1\n1\n-1\n";
        script.QueueDialogAnswer(
          [&](QDialog& dialog)
          {
            const auto named = [&dialog](const char* name) { return dialog.findChild<QWidget*>(name); };
            qobject_cast<QLineEdit*>(named("inputFeaturesName"))->setText(QString::fromStdString(folder + "/table.csv"));
            qobject_cast<QLineEdit*>(named("inputTargetName"))->setText(QString::fromStdString(folder + "/labels.csv"));
            qobject_cast<QLineEdit*>(named("outputDirectoryName"))->setText(QString::fromStdString(folder));
            qobject_cast<QAbstractButton*>(named("trainingRadioButton"))->click();
            qobject_cast<QAbstractButton*>(named("svmLinearRadioButton"))->click();
            qobject_cast<QAbstractButton*>(named("effectSizeSelectionRadioButton"))->click();
            qobject_cast<QAbstractButton*>(named("resubstitutionRadioButton"))->click();
            script.QueueQuestionAnswer({ QMessageBox::Ok, false });
            qobject_cast<QAbstractButton*>(named("confirm"))->click();
            return int(QDialog::Accepted);
          });
        for (QAction* action : access.applicationsMenu()->actions())
        {
          if (action->text() == "  Training Module")
          {
            action->trigger();
          }
        }
      },
      "Training module" },
  };
  for (const auto& door : doors)
  {
    SCOPED_TRACE(door.door);
    Forget();
    door.use();
    ExpectOneRunOnTheWorker(door.run);
  }
}

// The preprocessing lines of the application table, each from its entry in
// the real menu: the entry shows the line's dialog (and nothing refuses it
// with the ball selected and taken as a T1 image), and the dialog's
// request runs on the runner's worker under the line's name.
TEST_F(RunDoors, EachPreprocessingLineOfTheTableOpensItsDialogFromItsMenuAndRunsOnTheRunner)
{
  const std::string missing = folder + "/no such folder";
  const std::string ball = folder + "/ball.nii.gz";
  // The Narvo pipeline's tool: a stand-in that ends at once.
  const std::string executables = folder + "/app/bin/";
  std::filesystem::create_directories(executables + "../Resources/bin");
  const std::string narvo = executables + "../Resources/bin/NarvoPipeline";
  std::ofstream(narvo) << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(narvo, std::filesystem::perms::owner_all);
  access.toolExecutableFolder() = executables;
  // The directionality's two regions around a tumour point inside the ball.
  const auto box = [&](int highX, const std::string& file)
  {
    auto region = Float3::New();
    region->SetRegions(Float3::SizeType{ { 24, 24, 12 } });
    region->Allocate();
    region->FillBuffer(0.0F);
    itk::ImageRegionIteratorWithIndex<Float3> it(region, region->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      const auto i = it.GetIndex();
      if (i[0] >= 9 && i[0] <= highX && i[1] >= 9 && i[1] <= 14 && i[2] >= 4 && i[2] <= 8)
        it.Set(1.0F);
    }
    EXPECT_TRUE(WriteImageFile(region, file));
    return file;
  };
  const DirectionalityParameters regions{ box(12, folder + "/pre.nii.gz"), box(15, folder + "/post.nii.gz"), folder };
  access.tissuePoints()->Clear();
  ASSERT_TRUE(access.tissuePoints()->AddLandmark(11.0F, 11.0F, 6.0F, 0.0F, 0.0, 7));

  const struct
  {
    QMenu* menu;
    const char* entry;
    const char* dialog;
    std::function<void(QDialog&)> request;
    std::string run;
  } lines[] = {
    { access.preprocessingMenu(), "DICOM to NIfTI", "fDCM2NIfTIConverter",
      [&](QDialog& d) { emit static_cast<fDCM2NIfTIConverter&>(d).RunDICOMConverter({ missing, folder + "/nifti" }); },
      "DICOM to NIfTI conversion" },
    { access.preprocessingMenu(), "Registration", "fRegistrationDialog",
      [&](QDialog& d)
      {
        RegistrationParameters parameters;
        parameters.fixedImage = missing + "/fixed.nii.gz";
        parameters.movingImages = { { ball, folder + "/registered.nii.gz", folder + "/registered.mat" } };
        parameters.iterations = { 2, 1, 1 };
        emit static_cast<fRegistrationDialog&>(d).RegistrationSignal(parameters);
      },
      "Registration" },
    { access.preprocessingMenu(), "BiasCorrection", "fBiasCorrectionDialog",
      [&](QDialog& d)
      {
        BiasCorrectionParameters parameters;
        parameters.outputFile = folder + "/corrected.nii.gz";
        parameters.maxIterations = 5;
        parameters.fittingLevels = 1;
        emit static_cast<fBiasCorrectionDialog&>(d).CallBiasCorrection(parameters);
      },
      "Bias correction" },
    { access.preprocessingMenu(), "Narvo Pipeline", "fNarvoSegmentation",
      [&](QDialog& d)
      {
        script.QueueQuestionAnswer({ QMessageBox::Ok, false });
        emit static_cast<fNarvoSegmentation&>(d).RunNarvoPipeline({ ball, ball, ball, ball, folder + "/narvo" });
      },
      "Narvo Pipeline" },
    { access.applicationsMenu(), "  WhiteStripe Normalization", "fWhiteStripeObj",
      [&](QDialog& d)
      {
        emit static_cast<fWhiteStripeObj&>(d).RunWhiteStripe(
          { 0.05, -1, -1, 5, 10.0, 0.5, 200, true, folder + "/whitestripe.nii.gz" });
      },
      "WhiteStripe" },
    { access.applicationsMenu(), "  Directionality Estimator", "fDirectionalityDialog",
      [&](QDialog& d)
      {
        // The result box answered Cancel: nothing is written after the run.
        script.QueueQuestionAnswer({ QMessageBox::Cancel, false });
        emit static_cast<fDirectionalityDialog&>(d).RunDirectionalityEstimator(regions);
      },
      "Directionality estimation" },
  };
  for (const auto& line : lines)
  {
    SCOPED_TRACE(line.entry);
    Forget();
    // The ball stays the selected image (a line's result loads beside it).
    access.slicerManagers()[0]->mImageType = TEVRA::T1;
    access.imagesTable()->selectRow(0);
    std::string shown;
    script.QueueDialogAnswer(
      [&](QDialog& dialog)
      {
        shown = dialog.metaObject()->className();
        line.request(dialog);
        return int(QDialog::Rejected);
      });
    QAction* entry = nullptr;
    for (QAction* action : line.menu->actions())
    {
      entry = action->text() == line.entry ? action : entry;
    }
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    EXPECT_EQ(shown, line.dialog) << script.MessageTexts().join("|").toStdString();
    ExpectOneRunOnTheWorker(line.run);
  }
}

// The applications of the window's table start from their doors: the menu
// entry (or, for those without one, the window's slot) shows the
// application's own dialog, and the dialog's request (by its mode, or each of
// its requests) runs through the runner on its worker under the run's name.
// The dialogs no door shows (their entries say the application was taken out
// of this release) hand their requests to the table all the same.
TEST_F(RunDoors, EachApplicationOfTheTableShowsItsDialogAndRunsItsRequestsOnTheRunner)
{
  using GlioblastomaRuns::EstimatorMode;
  using GlioblastomaRuns::ModelMode;
  const std::string missing = folder + "/no such folder";
  // The lung nodule segmentation needs a CT and a PET image and a drawing.
  std::filesystem::copy_file(folder + "/ball.nii.gz", folder + "/pet.nii.gz");
  window.LoadImageFile(folder + "/pet.nii.gz", 0, true);
  ASSERT_EQ(access.slicerManagers().size(), 2u);
  access.slicerManagers()[0]->mImageType = TEVRA::CT;
  access.slicerManagers()[1]->mImageType = TEVRA::PET;
  access.imagesTable()->selectRow(0);

  const auto fromMenu = [&](const char* text)
  {
    return [this, text]
    {
      int triggered = 0;
      for (QAction* action : access.applicationsMenu()->actions())
      {
        if (action->text() == text)
        {
          action->trigger();
          ++triggered;
        }
      }
      EXPECT_EQ(triggered, 1) << text;
    };
  };
  const auto bySlot = [this](const char* slot) { return [this, slot] { QMetaObject::invokeMethod(&window, slot); }; };
  struct Door
  {
    const char* door;
    std::function<void()> open; // empty: no door shows the dialog
    const char* dialogClass;
    // Emits the dialog's request (the dialog shown, or the table's).
    std::function<void(QDialog&)> request;
    std::string run;
  };
  const Door doors[] = {
    { "EGFRvIII SVM index, existing model", fromMenu("  Glioblastoma EGFRvIII SVM Index"), "fEGFRvIIIPredictor",
      [&](QDialog& d)
      {
        emit static_cast<fEGFRvIIIPredictor&>(d).RunEGFRvIIIPrediction(
          { ModelMode::ExistingModel, folder, folder, folder });
      },
      "EGFRvIII prediction" },
    { "EGFRvIII SVM index, new model", fromMenu("  Glioblastoma EGFRvIII SVM Index"), "fEGFRvIIIPredictor",
      [&](QDialog& d) {
        emit static_cast<fEGFRvIIIPredictor&>(d).RunEGFRvIIIPrediction({ ModelMode::NewModel, "", folder, folder });
      },
      "EGFRvIII model training" },
    { "population atlas", fromMenu("  Population Atlas"), "fPopulationAtlasDialog",
      [&](QDialog& d)
      {
        emit static_cast<fPopulationAtlasDialog&>(d).GeneratePopualtionAtlas(
          { missing + "/list.csv", missing + "/atlas.nii.gz", folder });
      },
      "Population atlas" },
    { "perfusion PCA of a model", fromMenu("  Perfusion PCA"), "fPCADialog",
      [&](QDialog& d) {
        emit static_cast<fPCADialog&>(d).ExistingModelBasedPCAEstimate({ missing, folder, missing, 3, {} });
      },
      "Perfusion PCA" },
    { "perfusion PCA training", fromMenu("  Perfusion PCA"), "fPCADialog",
      [&](QDialog& d) {
        emit static_cast<fPCADialog&>(d).TrainNewPCAModel({ missing, folder, "", 3, {} });
      },
      "Perfusion PCA training" },
    { "diffusion derivatives", fromMenu("  Diffusion Derivatives"), "fDiffusionEstimator",
      [&](QDialog& d)
      {
        emit static_cast<fDiffusionEstimator&>(d).RunDiffusionMeasuresCalculation(
          { missing, missing, missing, missing, true, true, true, true, true, folder, false, "" });
      },
      "Diffusion Derivatives" },
    { "lung nodule segmentation", fromMenu("  Lung Nodule Segmentation"), "fSBRTNoduleDialog",
      [&](QDialog& d) {
        emit static_cast<fSBRTNoduleDialog&>(d).SBRTNoduleParamReady({ missing + "/seeds.nii.gz", 1 });
      },
      "Lung nodule segmentation" },
    { "molecular subtype (its slot)", bySlot("ApplicationMolecularSubtype"), "fMolecularSubtypePredictor",
      [&](QDialog& d)
      {
        emit static_cast<fMolecularSubtypePredictor&>(d).RunMolecularSubtypePrediction(
          { ModelMode::NewModel, "", folder, folder });
      },
      "Molecular subtype model training" },
    { "survival, existing model",
      {},
      "fSurvivalPredictor",
      [&](QDialog& d)
      {
        emit static_cast<fSurvivalPredictor&>(d).RunSurvivalPrediction(
          { ModelMode::ExistingModel, folder, folder, folder });
      },
      "Survival prediction" },
    { "recurrence training",
      {},
      "fRecurrenceDialog",
      [&](QDialog& d) {
        emit static_cast<fRecurrenceDialog&>(d).RunRecurrenceEstimate(
          { EstimatorMode::NewModel, "", folder, folder, {} });
      },
      "Recurrence model training" },
    { "pseudo-progression, existing model",
      {},
      "fPseudoProgressionDialog",
      [&](QDialog& d)
      {
        emit static_cast<fPseudoProgressionDialog&>(d).RunPseudoProgressionEstimate(
          { EstimatorMode::ExistingModel, folder, folder, folder, {} });
      },
      "Pseudo-progression estimate" },
  };
  const std::pair<const char*, QDialog*> withoutDoor[] = {
    { "fSurvivalPredictor", &access.survivalDialog() },
    { "fRecurrenceDialog", &access.recurrenceDialog() },
    { "fPseudoProgressionDialog", &access.pseudoProgressionDialog() },
  };
  for (const Door& door : doors)
  {
    SCOPED_TRACE(door.door);
    Forget();
    std::string shown;
    if (door.open)
    {
      script.QueueDialogAnswer(
        [&](QDialog& dialog)
        {
          shown = dialog.metaObject()->className();
          door.request(dialog);
          return int(QDialog::Rejected);
        });
      door.open();
    }
    else
    {
      for (const auto& dialog : withoutDoor)
      {
        if (std::string(dialog.first) == door.dialogClass)
        {
          shown = dialog.second->metaObject()->className();
          door.request(*dialog.second);
        }
      }
    }
    EXPECT_EQ(shown, door.dialogClass);
    ExpectOneRunOnTheWorker(door.run);
  }
}

// The lines of the table that ask on their entry themselves start from their
// menu entries as a user starts them: the denoising asks for the file it
// writes, the lung field segmentation and the EGFRvIII surrogate index ask
// for nothing beyond the loaded images and the drawing, the prognostic model
// shows its dialog until Ok, and the deep-learning entries show the
// segmentation dialog whose request runs; the recurrence dialog's estimates
// of the loaded subject come by its request and by its second signal. Each
// runs through the runner on its worker under the run's name (a run that
// fails on the small inputs has gone through the runner all the same).
namespace
{
// The answer of a dialog of that class (any other is rejected, and the test fails).
template <class DialogClass>
ScriptedUserInteraction::DialogAnswer answerOf(std::function<int(DialogClass&)> answer)
{
  return [answer](QDialog& dialog)
  {
    auto* typed = dynamic_cast<DialogClass*>(&dialog);
    EXPECT_NE(typed, nullptr) << dialog.metaObject()->className();
    return typed ? answer(*typed) : int(QDialog::Rejected);
  };
}
} // namespace

TEST_F(RunDoors, TheLinesThatAskOnTheirEntryRunOnTheRunnersWorker)
{
  using GlioblastomaRuns::EstimatorMode;
  for (int i = 1; i < 4; ++i)
  {
    const std::string copy = folder + "/ball" + std::to_string(i) + ".nii.gz";
    std::filesystem::copy_file(folder + "/ball.nii.gz", copy);
    window.LoadImageFile(copy, 0, true);
  }
  ASSERT_EQ(access.slicerManagers().size(), 4u);
  const std::string model = folder + "/model";
  std::filesystem::create_directories(model);
  std::ofstream(model + "/modelConfig.txt") << "config\n";
  const auto modalities = [this](std::vector<int> types)
  {
    for (std::size_t i = 0; i < types.size(); ++i)
      access.slicerManagers()[i]->mImageType = types[i];
    access.imagesTable()->selectRow(0);
  };
  const auto entry = [this](QMenu* menu, const char* text)
  {
    return [menu, text]
    {
      int triggered = 0;
      for (QAction* action : menu->actions())
      {
        if (action->text() == text)
        {
          action->trigger();
          ++triggered;
        }
      }
      EXPECT_EQ(triggered, 1) << text;
    };
  };
  const struct
  {
    const char* door;
    std::vector<int> modalities;
    // Queues the answers of the entry's questions.
    std::function<void()> answers;
    std::function<void()> use;
    std::string run;
  } doors[] = {
    { "lung field segmentation",
      { TEVRA::CT, TEVRA::PET, TEVRA::CT, TEVRA::CT },
      [] {},
      entry(access.applicationsMenu(), "  Lung Field Segmentation"),
      "Lung field segmentation" },
    { "EGFRvIII surrogate index",
      { TEVRA::T1Gd, TEVRA::FLAIR, TEVRA::PERFUSION, TEVRA::T1 },
      [] {},
      entry(access.applicationsMenu(), "  Glioblastoma EGFRvIII Surrogate Index (PHI Estimator)"),
      "Estimating the heterogeneity index" },
    { "prognostic model",
      { TEVRA::PET, TEVRA::CT, TEVRA::CT, TEVRA::CT },
      [&]
      {
        script.QueueDialogAnswer(answerOf<fSBRTAnalysisDialog>(
          [&](fSBRTAnalysisDialog& analysis)
          {
            analysis.findChild<QLineEdit*>()->setText(QString::fromStdString(folder));
            analysis.OnOKButtonClicked();
            return analysis.result();
          }));
      },
      entry(access.applicationsMenu(), "  Prognostic Modeling"),
      "SBRT analysis" },
    { "deep-learning skull stripping",
      { TEVRA::T1, TEVRA::T1Gd, TEVRA::T2, TEVRA::FLAIR },
      [&]
      {
        script.QueueDialogAnswer(answerOf<fDeepMedicDialog>(
          [&](fDeepMedicDialog& segmentation)
          {
            script.QueueQuestionAnswer({ QMessageBox::Ok, false });
            emit segmentation.RunDeepMedic({ model, folder + "/segmented" });
            return int(QDialog::Rejected);
          }));
      },
      entry(access.deepLearningMenu(), "Skull Stripping"),
      "Deep-learning segmentation" },
    { "recurrence estimate of the loaded subject",
      { TEVRA::T1Gd, TEVRA::FLAIR, TEVRA::T1, TEVRA::T2 },
      [] {},
      [&] {
        emit access.recurrenceDialog().RunRecurrenceEstimate(
          { EstimatorMode::LoadedSubject, model, "", folder + "/recurrence", {} });
      },
      "Recurrence estimate of the loaded subject" },
    { "recurrence estimate of the drawn regions",
      { TEVRA::T1Gd, TEVRA::FLAIR, TEVRA::T1, TEVRA::T2 },
      [] {},
      [&] { emit access.recurrenceDialog().SubjectBasedRecurrenceEstimate(folder + "/drawn", true, false, false, false); },
      "Recurrence estimate of the drawn regions" },
    // Last: its result loads as a fifth image.
    { "denoising",
      { TEVRA::T1, TEVRA::T1, TEVRA::T1, TEVRA::T1 },
      [&] { script.QueueFiles({ QString::fromStdString(folder + "/denoised.nii.gz") }); },
      entry(access.preprocessingMenu(), "Denoise-SUSAN"),
      "Susan noise removal" },
  };
  for (const auto& door : doors)
  {
    SCOPED_TRACE(door.door);
    Forget();
    modalities(door.modalities);
    door.answers();
    door.use();
    ExpectOneRunOnTheWorker(door.run);
    EXPECT_EQ(script.UnusedAnswerCount(), 0);
  }
  EXPECT_EQ(access.slicerManagers().size(), 5u);
}

// A folder application's request that arrives while its run works (a timer,
// a queued call) does not start, and leaves the working run what it has for
// the window: the run's own box comes once, after it has ended.
TEST_F(RunDoors, AFolderRequestDuringItsOwnRunDoesNotStartAndTheRunsBoxComesOnce)
{
  fPopulationAtlasDialog& dialog = access.populationAtlasDialog();
  const std::string missing = folder + "/no such folder";
  std::atomic<bool> asked{ false };
  std::atomic<int> watched{ 0 };
  ApplicationRunner::SetRunWatcher(
    [&](const std::string&)
    {
      if (watched++ > 0)
      {
        return;
      }
      QMetaObject::invokeMethod(
        &window,
        [&]
        {
          emit dialog.GeneratePopualtionAtlas({ missing + "/second.csv", missing + "/atlas.nii.gz", folder });
          asked = true;
        },
        Qt::QueuedConnection);
      for (int i = 0; i < 1000 && !asked; ++i)
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  emit dialog.GeneratePopualtionAtlas({ missing + "/first.csv", missing + "/atlas.nii.gz", folder });
  QCoreApplication::processEvents();
  EXPECT_TRUE(asked);
  EXPECT_EQ(watched, 1);
  EXPECT_EQ(script.MessageTexts(), QStringList{ "Input Batch file passed is not a valid file, please re-check" });
  EXPECT_EQ(access.progressBar()->value(), 0);
}
} // namespace
