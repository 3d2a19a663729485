// The interactive segmentations of the main window: the geodesic distance
// map from label-1 strokes with its threshold control, the start and the
// outcome of a geodesic-training run on its worker thread, and the renumbering
// of labels from the drawing panel.
#include "fMainWindow.h"

#include "AdaptiveGeodesicDistance.h"
#include "FailureReason.h"
#include "FileSystem.h"
#include "GeodesicRuns.h"
#include "GeodesicTrainingApplication.h"
#include "ImageCreation.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "VtkToItkImage.h"

#include <QTabWidget>
#include <QTableWidget>

#include <itkMinimumMaximumImageCalculator.h>

#include <vtkImageData.h>

#include <exception>
#include <optional>
#include <thread>

namespace
{
// Drawn labels become a segmentation in two ways, and a third entry edits label values; all of
// them end in the window's drawing mask. The geodesic map is computed once, kept in
// m_geodesicImage and cut at the threshold straight into the mask's buffer. A training run goes
// through files instead, and its result is read back from this folder below the temporary one.
// m_geodesicTrainingRunning is raised before a training run and has to be lowered on every way
// out, or later runs are refused.
const char* const trainingOutputFolderName = "/GeodesicTrainingOutput";
} // namespace

// ---- Geodesic distance segmentation.

void fMainWindow::ApplicationGeodesic()
{
  // Dropped before any check, so that a run that stops early leaves no map of an earlier image for
  // the threshold control to use.
  m_geodesicImage = nullptr;
  try
  {
    const QList<QTableWidgetItem*> selected = m_imagesTable->selectedItems();
    if (selected.isEmpty())
    {
      showModalMessage("Please specify an input image.", this, "Error");
      return;
    }
    const int index = getSlicerManagerIndex(selected.first());
    if (index < 0 || index >= static_cast<int>(m_slicerManagers.size()))
    {
      showModalMessage("Please specify an input image.", this, "Error");
      return;
    }
    const VectorVectorDouble seeds = FormulateDrawingPointsForTumorSegmentation();
    if (seeds.empty())
    {
      showModalMessage("Please draw initial ROI using Label 1.", this, "Error");
      if (m_panelTabs)
      {
        m_panelTabs->setCurrentIndex(2);
      }
      return;
    }
    const ImageTypeFloat3D::Pointer image = m_slicerManagers[static_cast<std::size_t>(index)]->GetITKImage();
    // An empty optional means that the run gave no map. The method then just leaves, with the mask
    // unchanged and m_geodesicImage still null.
    const std::optional<itk::Image<short, 3>::Pointer> map = applicationRunner().Run(
      "Geodesic segmentation", [&](const ApplicationRunner::Progress&) { return GeodesicDistanceMap(image, seeds); },
      "Geodesic segmentation failed");
    if (!map)
    {
      return;
    }
    // Stored before the next call, which reads the map from this member and does nothing while it
    // is null.
    m_geodesicImage = *map;
    ApplicationGeodesicTreshold();
    setProgress(0, "Geodesic segmentation finished: the mask holds the region below the threshold", 100);
    // Selecting the preset applies it and enables the threshold control,
    // whose changes reshape the mask from the kept map.
    presetComboBox->setCurrentIndex(SlicerManager::PresetGeodesic);
  }
  catch (const std::exception& error)
  {
    // The exception may come after the map was stored, so it is dropped again here.
    m_geodesicImage = nullptr;
    orvel::Logging(dailyLogFile, std::string("Geodesic segmentation failed: ") + error.what());
    showModalMessage(std::string("Geodesic segmentation failed: ") + FailureReason(error), this, "Error");
  }
}

void fMainWindow::ApplicationGeodesicTreshold()
{
  if (!m_geodesicImage || !m_mask || m_slicerManagers.empty())
  {
    return;
  }
  const int* dimensions = m_mask->GetDimensions();
  // The scalars are written through a raw pointer with an unchecked cast, so the mask must hold
  // floats. The mask's own dimensions go along to tell the function the extent of that buffer.
  ThresholdGeodesicMap(m_geodesicImage, thresholdSpinBox->value(), static_cast<float*>(m_mask->GetScalarPointer()),
                       { dimensions[0], dimensions[1], dimensions[2] });
  // The strokes' history describes the mask before the threshold.
  m_undoStack.Clear();
  // Writing through the raw pointer does not change VTK's modification time. Without this call
  // before Render, the pipeline could go on showing the old mask.
  m_mask->Modified();
  m_slicerManagers.front()->Render();
  UpdateNumberOfPointsInTable();
}

// ---- Geodesic training segmentation.

void fMainWindow::ApplicationGeodesicTraining()
{
  if (m_geodesicTrainingRunning)
  {
    showModalMessage("Please wait for the previous execution to finish", this, "Error");
    return;
  }
  m_geodesicTrainingRunning = true;
  try
  {
    if (m_slicerManagers.empty())
    {
      showModalMessage("Please load some images.", this, "Error");
      m_geodesicTrainingRunning = false;
      return;
    }
    if (!isMaskDefined())
    {
      showModalMessage("Please draw a ROI image with at least 2 different labels.", this, "Error");
      m_geodesicTrainingRunning = false;
      return;
    }
    SlicerManager* first = m_slicerManagers.front();
    // Compared before the next line overwrites the stored name. If the last run used a.nii.gz and
    // the first image is now b.nii.gz, this is false; a further run on b.nii.gz gives true.
    const bool sameImage = first->mFileNameWithExtension == m_geodesicTrainingImageName;
    m_geodesicTrainingImageName = first->mFileNameWithExtension;
    setProgress(0, "Geodesic Training segmentation started, please wait", 100);
    const itk::Image<int, 3>::Pointer currentMask = VtkImageToItkImage<int>(first->mMask);
    // Thrown rather than returned, so that the handler at the end lowers the running flag and
    // reports the reason.
    if (!currentMask)
    {
      throw std::runtime_error("the drawing mask could not be read");
    }
    if (GeodesicTrainingSegmentation::CountsOfEachLabel<3>(currentMask).size() < 2)
    {
      showModalMessage("Please draw using at least 2 different labels.", this, "Error");
      m_geodesicTrainingRunning = false;
      return;
    }
    std::vector<ImageTypeFloat3D::Pointer> images;
    // Every loaded image goes into the run, in the order of m_slicerManagers; the table selection
    // plays no part.
    for (SlicerManager* manager : m_slicerManagers)
    {
      images.push_back(manager->GetITKImage());
    }
    const std::string outputFolder = m_tempFolder + trainingOutputFolderName;
    // The temporary folder may have been removed while the program ran.
    orvel::createPrivateDir(m_tempFolder);
    if (!orvel::isDir(outputFolder))
    {
      orvel::createDir(outputFolder);
    }
    const GeodesicTrainingInputs inputs = PrepareGeodesicTrainingInputs(images, currentMask, sameImage, outputFolder);
    orvel::Logging(dailyLogFile, std::string("Geodesic training segmentation started (") +
                                   (inputs.twoDimensional ? "2D" : "3D") + ") in '" + outputFolder + "'.");
    // The run reports through its signals, from the runner's worker: its
    // end is kept and handled here once the runner has returned.
    bool finished = false;
    std::string failure;
    // The 2D and 3D applications are different types that need the same steps, so the auto
    // parameters let one body serve both. It captures by reference, which holds because it is
    // called, and the runner returns, while these locals are still in scope.
    const auto run = [&](auto& app, const auto& images, const auto& labels)
    {
      app.outputPath = outputFolder;
      // Connected without a receiver object, the lambda runs directly in the thread that emits the
      // signal and needs no event loop. The plain bool is enough because it is read only after the
      // runner has returned.
      QObject::connect(&app, &GeodesicTrainingApplicationBase::GeodesicTrainingFinished,
                       [&finished] { finished = true; });
      QObject::connect(&app, &GeodesicTrainingApplicationBase::GeodesicTrainingFinishedWithError,
                       [&failure](const QString& text) { failure = text.toStdString(); });
      return applicationRunner().RunWork(
        "Geodesic training segmentation",
        [&](const ApplicationRunner::Progress& progress)
        {
          // Connected inside the work because progress exists only there. The cast avoids integer
          // division: 3 of 12 gives 0.25, where 3 / 12 would give 0. A total of zero reports 0.0
          // instead of dividing by it.
          QObject::connect(&app, &GeodesicTrainingApplicationBase::GeodesicTrainingProgressUpdate,
                           [&progress](int done, const std::string&, int total)
                           { progress(total > 0 ? static_cast<double>(done) / total : 0.0); });
          app.worker(images, labels);
        },
        "Geodesic training segmentation failed");
    };
    bool ran = false;
    if (inputs.twoDimensional)
    {
      GeodesicTrainingTevraApp<2> app;
      ran = run(app, inputs.slices, inputs.labels2D);
    }
    else
    {
      GeodesicTrainingTevraApp<3> app;
      ran = run(app, inputs.images, inputs.labels3D);
    }
    // ran tells that the runner completed the work, finished that the application signalled
    // success. Completed work without that signal goes to the error handler, with a general text
    // if no error text arrived. When ran is false the runner already had its own failure text, so
    // only the flag is lowered.
    if (ran && finished)
    {
      GeodesicTrainingFinishedHandler();
    }
    else if (ran)
    {
      GeodesicTrainingFinishedWithErrorHandler(
        QString::fromStdString(failure.empty() ? "Geodesic training segmentation ended without a result." : failure));
    }
    else
    {
      m_geodesicTrainingRunning = false;
    }
  }
  catch (const std::exception& error)
  {
    // Nothing was started: a later run may go.
    m_geodesicTrainingRunning = false;
    orvel::Logging(dailyLogFile, std::string("Geodesic training segmentation could not start: ") + error.what());
    showModalMessage(std::string("Geodesic training segmentation could not start: ") + FailureReason(error), this,
                     "Error");
  }
}

void fMainWindow::GeodesicTrainingFinishedHandler()
{
  try
  {
    // The labels are loaded only if the first image is still the one the run started with, so that
    // they do not land on another image. Otherwise the file stays in the output folder and only
    // the closing message is shown.
    if (!m_slicerManagers.empty() && m_slicerManagers.front()->mFileNameWithExtension == m_geodesicTrainingImageName)
    {
      const std::string result = m_tempFolder + trainingOutputFolderName + "/labels_res.nii.gz";
      if (orvel::isFile(result))
      {
        readMaskFile(result);
      }
      else
      {
        showModalMessage("The geodesic training result '" + result + "' was not found.", this, "Error");
      }
    }
    showNonModalMessage("Geodesic Training Segmentation finished. If the output contains mistakes, "
                        "just correct some of them on the output mask and "
                        "run Geodesic Training Segmentation again.",
                        this, "Output Results");
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("The geodesic training result could not be loaded: ") + FailureReason(error), this,
                     "Error");
  }
  // Placed after the try block, so that a result that fails to load does not block the next run.
  m_geodesicTrainingRunning = false;
}

void fMainWindow::GeodesicTrainingFinishedWithErrorHandler(QString errorMessage)
{
  orvel::Logging(dailyLogFile, "Geodesic training segmentation failed: " + errorMessage.toStdString());
  showModalMessage(errorMessage.toStdString(), this, "Error");
  m_geodesicTrainingRunning = false;
}

// ---- Label values.

void fMainWindow::CallLabelValuesChange(const LabelValueChanges& changes)
{
  if (!isMaskDefined())
  {
    showModalMessage("A valid mask needs to be loaded", nullptr, "Error");
    return;
  }
  try
  {
    const ImageTypeFloat3D::Pointer mask = getMaskImage();
    // The values are replaced in the image behind this pointer, which is then measured and
    // written. A false return becomes an exception, so that the handler below reports it.
    if (!ReplaceImageValues<ImageTypeFloat3D>(mask, changes))
    {
      throw std::runtime_error("the values could not be replaced");
    }
    auto range = itk::MinimumMaximumImageCalculator<ImageTypeFloat3D>::New();
    range->SetImage(mask);
    range->ComputeMaximum();
    // With labels 1 and 2, changing both to 0 gives a maximum of 0 and ends here; changing only 2
    // to 0 leaves a maximum of 1 and goes on to the file.
    if (range->GetMaximum() <= 0.0F)
    {
      // Every label was changed to 0 (or below): the mask loader refuses an
      // empty file, so the mask is cleared here.
      clearMask(-1);
      return;
    }
    orvel::createPrivateDir(m_tempFolder);
    const std::string output = m_tempFolder + "/mask_changedValues.nii.gz";
    try
    {
      // Write errors are caught separately, so that the message can name the file and give the
      // writer's reason.
      WriteImageFileOrThrow<ImageTypeFloat3D>(mask, output);
    }
    catch (const ImageWriteError& error)
    {
      showModalMessage("The changed mask '" + output + "' could not be written: " + error.Reason(), this, "Error");
      return;
    }
    // Reached only after a successful write, so an older file of the same name is never loaded in
    // place of the changed mask.
    readMaskFile(output);
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Changing label values failed: ") + FailureReason(error), this, "Error");
  }
}
