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
#include <exception>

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
  try
  {
    updateProgress(0, "Reading Image and mask");
    // The table and the slice change only when the whole step succeeds.
    const FetalSegmentation result =
      RunFetalSegmentation(m_fetalBrain, VtkImageToItkImage<float>(m_slicerManagers[0]->mImage),
                           VtkImageToItkImage<float>(m_mask), m_fetalFeatures, m_tempFolder);
    updateProgress(30, "Segmentation in Progress");
    // Both are raster ordered on the grid of the first image.
    const float* labels = result.ventricles->GetBufferPointer();
    std::copy(labels, labels + result.ventricles->GetLargestPossibleRegion().GetNumberOfPixels(),
              static_cast<float*>(m_mask->GetScalarPointer()));
    m_mask->Modified();
    m_fetalFeatures = result.features;
    m_fetalSlice = result.slice;
    m_slicerManagers[0]->Render();
    updateProgress(50, "Segmentation finished");
  }
  catch (const std::exception& error)
  {
    updateProgress(0, "");
    orvel::Logging(dailyLogFile, std::string("Fetal ventricle segmentation failed: ") + error.what());
    showModalMessage(error.what(), this, "Error");
  }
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
  try
  {
    updateProgress(75, "Calculating features");
    const std::string modelFile = m_fetalModelFile.empty()
                                    ? FetalBrain::ModelPath(QCoreApplication::applicationDirPath().toStdString())
                                    : m_fetalModelFile;
    const std::string text = RunFetalPrediction(m_fetalBrain, VtkImageToItkImage<float>(m_mask), m_fetalFeatures,
                                                m_fetalSlice, m_tempFolder, modelFile);
    updateProgress(100, "Prediction done");
    showNonModalMessage(text, this, "Output Results");
  }
  catch (const std::exception& error)
  {
    updateProgress(0, "");
    orvel::Logging(dailyLogFile, std::string("Fetal ventriculomegaly prediction failed: ") + error.what());
    showModalMessage(error.what(), this, "Error");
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
  try
  {
    updateProgress(0, "Parsing Input directory");
    updateProgress(30, "Feature Extraction");
    const FetalBrain::TrainingResult result = m_fetalBrain.TrainModel(
      directory, outputdirectory, [this](int percent, const std::string& text) { updateProgress(percent, text); });
    updateProgress(100, "Training complete.");
    QMainWindow::statusBar()->showMessage(QString::fromStdString(" Trained model saved in " + outputdirectory), 100);
    orvel::Logging(dailyLogFile, "Fetal ventriculomegaly model trained on " + std::to_string(result.subjects) +
                                   " subjects: " + result.modelFile);
  }
  catch (const std::exception& error)
  {
    updateProgress(0, "");
    orvel::Logging(dailyLogFile, std::string("Fetal ventriculomegaly training failed: ") + error.what());
    showModalMessage(error.what(), this, "Error");
  }
}
