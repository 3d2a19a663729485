// The fetal ventriculomegaly application of the main window: the menu entry
// that shows its dialog, and the three steps the dialog starts (segmentation
// of the drawn region, prediction for the segmented subject, training of a
// new model). The work is done by FetalBrain; these slots check the loaded
// image and the drawing, report progress and show results or the "Error" box.
#include "fMainWindow.h"

#include "ImageWriting.h"
#include "Logging.h"
#include "MessageBoxes.h"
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
    const ImageTypeFloat3D::Pointer mask = VtkImageToItkImage<float>(m_mask);
    const ImageTypeFloat3D::Pointer image = VtkImageToItkImage<float>(m_slicerManagers[0]->mImage);
    if (!mask || !image)
    {
      throw FetalBrainError("The image or the drawing could not be read from the views.");
    }
    updateProgress(0, "Reading Image and mask");
    const ImageTypeFloat3D::Pointer masked = m_fetalBrain.MaskImage(image, mask);
    // The table and the slice change only when the whole step succeeds.
    FetalBrain::FeatureTable features = m_fetalFeatures;
    const int slice = m_fetalBrain.LinearMeasures(mask, features);
    const ImageTypeFloat3D::Pointer ventricles = m_fetalBrain.SegmentVentricles(masked, m_tempFolder);
    updateProgress(30, "Segmentation in Progress");

    const std::size_t voxels = ventricles->GetLargestPossibleRegion().GetNumberOfPixels();
    const float* labels = ventricles->GetBufferPointer();
    if (std::all_of(labels, labels + voxels, [](float value) { return value == 0.0f; }))
    {
      // Replacing the drawing by an empty image would only lose the user's lines.
      throw FetalBrainError("No ventricles were found in the drawn region. Draw the region around the "
                            "ventricles and the four lines (labels 2 to 5) in one axial slice; the drawing "
                            "is kept.");
    }
    if (static_cast<std::size_t>(m_mask->GetNumberOfPoints()) != voxels)
    {
      throw FetalBrainError("The ventricle image does not fit the drawing.");
    }
    // Both are raster ordered on the grid of the first image.
    std::copy(labels, labels + voxels, static_cast<float*>(m_mask->GetScalarPointer()));
    m_mask->Modified();
    m_fetalFeatures = features;
    m_fetalSlice = slice;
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
    const ImageTypeFloat3D::Pointer corrected = VtkImageToItkImage<float>(m_mask);
    const std::string correctedFile = m_tempFolder + "/" + FetalBrain::CorrectedVentricleFileName;
    if (!corrected || !WriteImageFile(corrected, correctedFile))
    {
      throw FetalBrainError("The corrected ventricle image could not be written to '" + correctedFile + "'.");
    }
    updateProgress(75, "Calculating features");
    FetalBrain::FeatureTable features = m_fetalFeatures;
    m_fetalBrain.VentricleFeatures(features, m_fetalSlice, m_tempFolder);
    m_fetalFeatures = features;
    updateProgress(100, "Prediction done");
    const std::string modelFile = m_fetalModelFile.empty()
                                    ? FetalBrain::ModelPath(QCoreApplication::applicationDirPath().toStdString())
                                    : m_fetalModelFile;
    const cv::Mat result = m_fetalBrain.Predict(m_fetalFeatures, modelFile);
    const std::string text = FetalBrain::PredictionReport(result.at<float>(0, 0), FetalBrain::ClassLabels(modelFile));
    showNonModalMessage(text, this, "Output Results");
  }
  catch (const std::exception& error)
  {
    updateProgress(0, "");
    orvel::Logging(dailyLogFile, std::string("Fetal ventriculomegaly prediction failed: ") + error.what());
    showModalMessage(error.what(), this, "Error");
  }
}

void fMainWindow::FetalBrain_TrainNewModel(const std::string& directory, const std::string& outputdirectory)
{
  if (directory.empty() || outputdirectory.empty())
  {
    showModalMessage("Please choose the folder of training subjects and the output folder.", this, "Error");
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
