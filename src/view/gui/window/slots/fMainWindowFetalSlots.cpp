// The fetal ventriculomegaly application of the main window: the menu entry
// that shows its dialog, and the three steps the dialog starts (segmentation
// of the drawn region, prediction for the segmented subject, training of a
// new model). The steps are in FetalRuns; these slots hand them the loaded
// image and the drawing, report progress and show results or the "Error" box.
#include "fMainWindow.h"

#include "FetalRuns.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "VtkToItkImage.h"

#include <QCoreApplication>
#include <QStatusBar>

#include <algorithm>
#include <optional>

void fMainWindow::ApplicationFetalBrain()
{
  // Shown without blocking the window: between segmentation and prediction
  // the user corrects the ventricle labels in the drawing.
  m_fetalBrainDialog.setModal(false);
  m_fetalBrainDialog.show();
  m_fetalBrainDialog.raise();
  m_fetalBrainDialog.activateWindow();
}

void fMainWindow::FetalBrain_SkullStripfunc()
{
  m_fetalBrainDialog.setModal(false);
  if (m_slicerManagers.empty())
  {
    showModalMessage("Please provide an Image and mask", this, "Error");
    return;
  }
  // Copies of the image and the drawing, read by the worker.
  const auto image = VtkImageToItkImage<float>(m_slicerManagers[0]->mImage);
  const auto mask = VtkImageToItkImage<float>(m_mask);
  const std::optional<FetalSegmentation> result = applicationRunner().Run(
    "Fetal ventricle segmentation",
    [&](const ApplicationRunner::Progress&)
    { return RunFetalSegmentation(m_fetalBrain, image, mask, m_fetalFeatures, m_tempFolder); },
    "Fetal ventricle segmentation failed");
  if (!result)
  {
    return;
  }
  // The table and the slice change only when the whole step succeeds. Both
  // are raster ordered on the grid of the first image.
  const float* labels = result->ventricles->GetBufferPointer();
  std::copy(labels, labels + result->ventricles->GetLargestPossibleRegion().GetNumberOfPixels(),
            static_cast<float*>(m_mask->GetScalarPointer()));
  m_mask->Modified();
  m_fetalFeatures = result->features;
  m_fetalSlice = result->slice;
  m_slicerManagers[0]->Render();
  setProgress(0, "Fetal ventricle segmentation finished: the ventricles are drawn in the mask", 100);
}

void fMainWindow::FetalBrain_Predict()
{
  if (m_slicerManagers.empty())
  {
    showModalMessage("Please provide an Image and mask", this, "Error");
    return;
  }
  // The line measurements come only from a segmentation of this session.
  if (m_fetalFeatures.count("FOHR") == 0 || m_fetalFeatures.count("Mean_AD") == 0)
  {
    showModalMessage("Please run the segmentation of the drawn region before the prediction.", this, "Error");
    return;
  }
  const std::string modelFile = m_fetalModelFile.empty()
                                  ? FetalBrain::ModelPath(QCoreApplication::applicationDirPath().toStdString())
                                  : m_fetalModelFile;
  const auto mask = VtkImageToItkImage<float>(m_mask);
  const std::optional<std::string> text = applicationRunner().Run(
    "Fetal ventriculomegaly prediction",
    [&](const ApplicationRunner::Progress&)
    { return RunFetalPrediction(m_fetalBrain, mask, m_fetalFeatures, m_fetalSlice, m_tempFolder, modelFile); },
    "Fetal ventriculomegaly prediction failed");
  if (text)
  {
    showNonModalMessage(*text, this, "Output Results");
  }
}

void fMainWindow::FetalBrain_TrainNewModel(FetalTrainingParameters parameters)
{
  const std::string& directory = parameters.subjectsFolder;
  const std::string& outputdirectory = parameters.outputFolder;
  if (directory.empty() || outputdirectory.empty())
  {
    showModalMessage("Please choose the folder of training subjects and the output folder.", this, "Error");
    return;
  }
  // The program's temporary folders are removed when it closes, with the
  // model in them.
  const auto resolved = [](const std::string& path)
  {
    const std::string real = orvel::realPath(path);
    return real.empty() ? orvel::absPath(path) : real;
  };
  const std::string temporaryStart = resolved(versionFolder) + "/tmp_";
  if ((resolved(outputdirectory) + "/").rfind(temporaryStart, 0) == 0)
  {
    showModalMessage("The output folder '" + outputdirectory +
                       "' is Tevra's temporary folder, which is removed when Tevra closes: the model would be lost. "
                       "Choose a folder of your own.",
                     this, "Error");
    return;
  }
  const std::optional<FetalBrain::TrainingResult> result = applicationRunner().Run(
    "Fetal ventriculomegaly training",
    [&](const ApplicationRunner::Progress& progress)
    {
      return m_fetalBrain.TrainModel(directory, outputdirectory,
                                     [&progress](int percent, const std::string&) { progress(percent / 100.0); });
    },
    "Fetal ventriculomegaly training failed");
  if (!result)
  {
    return;
  }
  setProgress(0, "Training complete: the model is saved in " + result->modelFile, 100);
  orvel::Logging(dailyLogFile, "Fetal ventriculomegaly model trained on " + std::to_string(result->subjects) +
                                 " subjects: " + result->modelFile);
}
