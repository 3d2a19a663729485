/*
 * Feeds the subject open in the viewer to the recurrence estimator and loads the probability map
 * that comes back. Both slots first store the output folder in m_outputWritingManager and refresh
 * the label counts, then pack images, drawing and feature choices into the structures of
 * LoadedSubjectRecurrence. WindowReporter carries messages, log lines and progress from the run
 * back to the window. The run returns the path of the map, or an empty path if it stopped because
 * of missing data; exceptions go to ReportFailure.
 */
#include "fMainWindow.h"

#include "LoadedSubjectRecurrence.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"

#include <functional>

// The recurrence estimates of the subject open in the viewer. The slots hand
// the loaded images, the drawing and its voxel lists to
// LoadedSubjectRecurrence, which checks, gathers, preprocesses and calls the
// estimator; they load the map it names and report.

namespace
{
// Connects the estimator's callbacks to the window. It borrows the window pointer and is created
// on the stack for one check or run, so the remembered percent and stage start afresh each time.
class WindowReporter : public LoadedSubjectRecurrence::Reporter
{
public:
  explicit WindowReporter(fMainWindow* window) : m_window(window) {}
  void MissingData(const std::string& text) override
  {
    showModalMessage(text, m_window, QObject::tr("Missing Data").toStdString());
  }
  void Log(const std::string& line) override { orvel::Logging(dailyLogFile, line); }
  // The bar is drawn again only when its percent or stage changes.
  void Progress(double share, const std::string& stage) override
  {
    // The cast cuts off the fraction: a share of 0.379 shows as 37 percent, and 100 appears only
    // once the share reaches 1.
    const int percent = static_cast<int>(share * 100);
    if (percent != m_shown || stage != m_stage)
    {
      m_shown = percent;
      m_stage = stage;
      m_window->updateProgress(percent, "Recurrence estimate: " + stage, 100);
    }
  }

private:
  fMainWindow* m_window;
  // No share from 0 to 1 gives -1, so the first report is always drawn, even at 0 percent.
  int m_shown = -1;
  std::string m_stage;
};

// Lists the loaded images in the order of the managers, together with the drawing. The drawing may
// be null, which is what the callers pass when no image is open.
LoadedSubjectRecurrence::LoadedSubject SubjectOf(const OwnedPointerList<SlicerManager>& managers,
                                                 const ImageTypeFloat3D::Pointer& drawing)
{
  LoadedSubjectRecurrence::LoadedSubject subject;
  subject.drawing = drawing;
  for (const SlicerManager* manager : managers)
  {
    LoadedSubjectRecurrence::LoadedImage image;
    image.modality = manager->mImageType;
    image.image = manager->GetITKImage();
    image.series = manager->mPerfusionImage;
    image.fileName = manager->mFileNameWithExtension;
    image.fullPath = manager->mFileName;
    image.preprocessingMarker = manager->mPreprocessingMarker;
    subject.images.push_back(image);
  }
  return subject;
}

// Four neighbouring bools convert silently into one another, so the argument order matters:
// conventional, dti, perfusion, distance. A swapped pair would compile and select the wrong
// features.
LoadedSubjectRecurrence::Choices ChoicesOf(bool conventional, bool dti, bool perfusion, bool distance)
{
  LoadedSubjectRecurrence::Choices choices;
  choices.conventional = conventional;
  choices.dti = dti;
  choices.perfusion = perfusion;
  choices.distance = distance;
  return choices;
}

// A run that fails ends in the "Error" box and the daily log; the estimator
// wrote its details there.
void ReportFailure(QWidget* parent, const std::exception& error)
{
  orvel::Logging(dailyLogFile, error.what());
  showModalMessage(std::string(error.what()) + "\n\nThe details are in the log file " + dailyLogFile, parent, "Error");
}
} // namespace

// Checks without running anything whether the loaded subject is complete, and shows the missing
// items if it is not. The output folder is part of the check and is taken from
// m_outputWritingManager, so it has to be set before this call. The three flags are handed on to
// MissingItems in the order conventional, perfusion, dti.
bool fMainWindow::CheckCompletenessOfInputData(bool& convDataPresent, bool& perfusionDataPresent, bool& dtiDataPresent,
                                               bool /*existingmodel*/)
{
  const std::string missing = LoadedSubjectRecurrence::MissingItems(
    SubjectOf(m_slicerManagers, m_slicerManagers.empty() ? nullptr : getMaskImage()),
    m_outputWritingManager.m_OutputFolder, convDataPresent, perfusionDataPresent, dtiDataPresent);
  if (missing.empty())
  {
    return true;
  }
  WindowReporter(this).MissingData(LoadedSubjectRecurrence::MissingDataText(missing));
  return false;
}

// Estimates with an existing model from parameters.modelFolder. The drawing goes along as an image
// within the subject; unlike StartRecurrenceEstimate, no voxel lists are passed.
void fMainWindow::LoadedSubjectExistingRecurrenceEstimate(RecurrenceParameters parameters)
{
  m_outputWritingManager.m_OutputFolder = parameters.outputFolder;
  UpdateNumberOfPointsInTable();
  try
  {
    WindowReporter reporter(this);
    const std::string map = LoadedSubjectRecurrence::RunExistingModelEstimate(
      SubjectOf(m_slicerManagers, m_slicerManagers.empty() ? nullptr : getMaskImage()), m_recurrenceEstimator,
      m_preprocessingPipeline, m_outputWritingManager, parameters.outputFolder, parameters.modelFolder,
      ChoicesOf(parameters.features.conventional, parameters.features.diffusion, parameters.features.perfusion,
                parameters.features.distance),
      reporter);
    if (map.empty())
    {
      return; // the missing items were shown
    }
    LoadImageFile(map, 0, true);
    // The preset is chosen by position, so inserting an entry before it in the combo box would
    // select another preset. It follows LoadImageFile so that UpdateWindowLevel works with the map
    // already loaded.
    presetComboBox->setCurrentIndex(5); // "Probability"
    UpdateWindowLevel();
    updateProgress(0, "Recurrence estimate for the given subject has been saved and loaded.", 100);
  }
  catch (const std::exception& error)
  {
    ReportFailure(this, error);
  }
}

// Estimates from the regions drawn by the user instead of from a stored model. The voxel lists are
// collected inside the try block, so a failure there is reported like a failure of the estimator.
void fMainWindow::StartRecurrenceEstimate(const std::string& outputdirectory, bool cbT1Data, bool cbDTIData,
                                          bool cbPerfData, bool cbDistData)
{
  m_outputWritingManager.m_OutputFolder = outputdirectory;
  UpdateNumberOfPointsInTable();
  try
  {
    LoadedSubjectRecurrence::DrawnRegions regions;
    // The lists overlap on purpose of their label tests: a voxel of label 1 enters edemaSeeds,
    // tumour and nearVoxels, one of label 2 enters edemaSeeds and farVoxels, and one of label 3
    // enters none.
    regions.edemaSeeds = FormulateDrawingPointsForEdemaSegmentation();
    regions.tumour = FormulateDrawingPointsForTumorSegmentation();
    regions.nearVoxels = GetMaskLabelIndices(1);
    regions.farVoxels = GetMaskLabelIndices(2);
    WindowReporter reporter(this);
    const std::string map = LoadedSubjectRecurrence::RunDrawnRegionEstimate(
      SubjectOf(m_slicerManagers, m_slicerManagers.empty() ? nullptr : getMaskImage()), regions, m_recurrenceEstimator,
      m_preprocessingPipeline, m_outputWritingManager, outputdirectory,
      ChoicesOf(cbT1Data, cbDTIData, cbPerfData, cbDistData), reporter);
    // An empty path means that the run stopped for missing data, so there is no map to load.
    if (map.empty())
    {
      return;
    }
    LoadImageFile(map, 0, true);
    updateProgress(0, "Recurrence estimate for the given subject has been saved and loaded.", 100);
  }
  catch (const std::exception& error)
  {
    ReportFailure(this, error);
  }
}
