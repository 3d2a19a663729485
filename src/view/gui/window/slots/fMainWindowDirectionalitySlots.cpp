// The directionality estimator of the main window: compares an earlier and a
// later region around the TU tissue points, adds the farthest point and its
// projections as tissue points, and after the user's Ok writes the report and
// the visualisation images into the chosen folder and loads two of them. The
// reading, the analysis and the writing are in the segmentation library;
// this slot gathers the tissue points and the selected image's geometry.
#include "fMainWindow.h"

#include "DirectionalityRun.h"
#include "FileSystem.h"
#include "Landmarks.h"
#include "MessageBoxes.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "UserInteraction.h"
#include "VtkToItkImage.h"
#include "fTumorPanel.h"

#include <QTabWidget>

#include <cmath>
#include <exception>

void fMainWindow::CallDirectionalityEstimator(DirectionalityParameters parameters)
{
  const char* const tuPointMessage =
    "Directionality Estimation requires at least one TU Tissue Point to be seeded on a label map";
  if (!m_tissuePoints || m_tissuePoints->mLandmarks.empty())
  {
    showModalMessage(tuPointMessage, this, "Error");
    if (m_panelTabs)
      m_panelTabs->setCurrentIndex(1);
    if (m_tumorPanel)
      m_tumorPanel->SetTissueType(directionality::kTuTissue);
    return;
  }
  directionality::Inputs inputs;
  const int index = SelectedImageIndex();
  try
  {
    inputs = directionality::ReadRegions(parameters);
    if (index < 0)
    {
      throw directionality::RegionMissing("Please specify an input image.");
    }
  }
  catch (const directionality::RegionMissing& error)
  {
    showModalMessage(error.what(), this, "Error");
    help_contextual("Glioblastoma_Directionality.html");
    return;
  }
  catch (const std::exception& error)
  {
    showModalMessage(error.what(), this, "Error");
    return;
  }
  const SlicerManager& reference = *m_slicerManagers[static_cast<std::size_t>(index)];
  directionality::FileGeometry geometry;
  for (unsigned int axis = 0; axis < 3; ++axis)
    geometry.origin[axis] = inputs.origin[axis] = reference.mFileOrigin[axis];
  geometry.direction = reference.mFileDirection;
  for (const Landmark& point : m_tissuePoints->mLandmarks)
  {
    if (point.id == directionality::kNcrTissue)
      inputs.ncrPoints.push_back({ { point.x, point.y, point.z } });
    else if (point.id == directionality::kTuTissue)
      inputs.tuPoints.push_back({ { point.x, point.y, point.z } });
  }
  if (inputs.tuPoints.empty())
  {
    showModalMessage(tuPointMessage, this, "Error");
    return;
  }
  // On a whole-brain grid every tumour point takes a few passes over the
  // grid, and each written image a second.
  const auto result = applicationRunner().Run("Directionality estimation",
                                              [&](const ApplicationRunner::Progress& progress)
                                              { return directionality::Analyse(inputs, [&](double share)
                                                                               { progress(0.05 + 0.55 * share); }); });
  if (!result)
  {
    return;
  }
  // A full list refuses further points; the analysis goes on without them.
  for (const auto& point : result->newPoints)
    m_tissuePoints->AddLandmark(point.world[0], point.world[1], point.world[2], 0.0F, 0.0, point.tissueType);
  if (m_tumorPanel)
  {
    // The temporary folder may have been removed while the program ran.
    orvel::createPrivateDir(m_tempFolder);
    const QString pointsFile = QString::fromStdString(m_tempFolder + "/directionalityOutput_points.txt");
    m_tumorPanel->tSave(pointsFile);
    m_tumorPanel->tLoad(pointsFile);
  }
  QuestionRequest question;
  question.title = "Directionality Results";
  question.text = QString::fromStdString(result->boxText);
  question.buttons = QMessageBox::Ok | QMessageBox::Cancel;
  if (UserInteraction::Current().Ask(question).button != QMessageBox::Ok)
  {
    updateProgress(0, "", 100);
    return;
  }
  // Written here: the bar goes on from the analysis.
  const auto step = [this](double share, const std::string& text)
  { updateProgress(static_cast<int>(std::lround(100 * share)), "Directionality: " + text, 100); };
  try
  {
    const directionality::WrittenFiles files =
      directionality::WriteResults(parameters, *result, VtkImageToItkImage<float>(m_mask), geometry, step);
    step(0.95, "loading the results");
    LoadImageFile(files.probability, 0, true);
    readMaskFile(files.ratio);
    updateProgress(100, "Output saved to '" + files.report + "'", 100);
  }
  catch (const std::exception& error)
  {
    updateProgress(0, "", 100);
    showModalMessage(std::string("Directionality estimation failed: ") + error.what(), this, "Error");
  }
}
