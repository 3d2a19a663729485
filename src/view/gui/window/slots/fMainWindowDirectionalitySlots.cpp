// The directionality estimator of the main window: compares an earlier and a
// later region around the TU tissue points, adds the farthest point and its
// projections as tissue points, and after the user's Ok writes the report and
// the visualisation images into the chosen folder and loads two of them. The
// computation is in DirectionalityEstimator; this slot checks the inputs.
#include "fMainWindow.h"

#include "DirectionalityEstimator.h"
#include "FileSystem.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "Landmarks.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "UserInteraction.h"
#include "VtkToItkImage.h"
#include "fHelpDialog.h"
#include "fTumorPanel.h"

#include <QTabWidget>
#include <QTableWidget>

#include <itkChangeInformationImageFilter.h>
#include <itkMinimumMaximumImageCalculator.h>

#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>

namespace
{
const char* const tuPointMessage =
  "Directionality Estimation requires at least one TU Tissue Point to be seeded on a label map";

// The image with the loaded image's file origin and direction, so that it
// overlays the file it came from.
ImageTypeFloat3D::Pointer WithFileGeometry(const ImageTypeFloat3D::Pointer& image, const SlicerManager& reference)
{
  auto change = itk::ChangeInformationImageFilter<ImageTypeFloat3D>::New();
  change->SetInput(image);
  ImageTypeFloat3D::PointType origin;
  for (unsigned int axis = 0; axis < 3; ++axis)
    origin[axis] = reference.mFileOrigin[axis];
  change->SetOutputOrigin(origin);
  change->SetOutputDirection(reference.mFileDirection);
  change->ChangeOriginOn();
  change->ChangeDirectionOn();
  change->Update();
  return change->GetOutput();
}
} // namespace

void fMainWindow::CallDirectionalityEstimator(const std::string roi1File, const std::string roi2File,
                                              const std::string outputDir)
{
  try
  {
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
    inputs.pre = ReadImage<ImageTypeFloat3D>(roi1File);
    inputs.post = ReadImage<ImageTypeFloat3D>(roi2File);
    if (!inputs.pre || !inputs.post)
    {
      showModalMessage("The region image '" + (inputs.pre ? roi2File : roi1File) + "' could not be read.", this,
                       "Error");
      return;
    }
    const std::string mismatch = directionality::GeometryMismatch(inputs.pre, inputs.post);
    if (!mismatch.empty())
    {
      showModalMessage(mismatch, this, "Error");
      return;
    }
    const auto showHelp = [this]()
    {
      helpDialog()->setNewStartPage("Glioblastoma_Directionality.html");
      helpDialog()->show();
    };
    const auto selected = m_imagesTable->selectedItems();
    const int index = selected.isEmpty() ? -1 : getSlicerManagerIndex(selected.first());
    if (index < 0 || index >= static_cast<int>(m_slicerManagers.size()))
    {
      showModalMessage("Please specify an input image.", this, "Error");
      showHelp();
      return;
    }
    SlicerManager& reference = *m_slicerManagers[index];
    auto range = itk::MinimumMaximumImageCalculator<ImageTypeFloat3D>::New();
    range->SetImage(inputs.pre);
    range->Compute();
    if (range->GetMaximum() == 0.0F)
    {
      showModalMessage("Please specify an ROI. See documentation for details", this, "Error");
      showHelp();
      return;
    }
    inputs.origin = { { reference.mFileOrigin[0], reference.mFileOrigin[1], reference.mFileOrigin[2] } };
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
    // grid, and each written image a second: the bar moves with each.
    const auto step = [this](double share, const std::string& text)
    { updateProgress(static_cast<int>(std::lround(100 * share)), "Directionality: " + text, 100); };
    step(0.05, "aligning the regions and analysing each tumour point");
    const directionality::Result result = directionality::Analyse(
      inputs, [&step](double share) { step(0.05 + 0.55 * share, "analysing each tumour point"); });
    // A full list refuses further points; the analysis goes on without them.
    for (const auto& point : result.newPoints)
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
    question.text = QString::fromStdString(result.boxText);
    question.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    if (UserInteraction::Current().Ask(question).button != QMessageBox::Ok)
    {
      updateProgress(0, "", 100);
      return;
    }

    const std::string reportFile = outputDir + "/directionalityOutput.txt";
    {
      std::ofstream report(reportFile, std::ios::binary | std::ios::trunc);
      report << result.fileText;
      report.close();
      if (!report)
      {
        showModalMessage("The report '" + reportFile + "' could not be written.", this, "Error");
        return;
      }
    }

    const std::string probabilityFile = outputDir + "/roi_DE_visualizationProbability.nii.gz";
    const std::string ratioFile = outputDir + "/roi_DE_visualizationRatio.nii.gz";
    const std::pair<ImageTypeFloat3D::Pointer, std::string> images[] = {
      { VtkImageToItkImage<float>(m_mask), outputDir + "/roi_DE_visualizationIncrease.nii.gz" },
      { result.octantImage, outputDir + "/roi_DE_octantImage.nii.gz" },
      { result.changeLabel, ratioFile },
      { directionality::RescaledRatioMap(result.ratioMap), probabilityFile },
    };
    double share = 0.65;
    for (const auto& [image, file] : images)
    {
      step(share += 0.06, "writing " + std::filesystem::path(file).filename().string());
      WriteImageFile<ImageTypeFloat3D>(WithFileGeometry(image, reference), file);
    }
    step(0.95, "loading the results");
    LoadImageFile(probabilityFile, 0, true);
    readMaskFile(ratioFile);
    updateProgress(100, "Output saved to '" + reportFile + "'", 100);
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Directionality estimation failed: ") + error.what(), this, "Error");
  }
}
