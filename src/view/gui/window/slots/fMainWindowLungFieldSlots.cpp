// The Lung Cancer menu: the lung field segmentation and the SBRT prognostic
// model, which have no request of a dialog (the lung nodule segmentation is on
// the application table), and the inputs of the three. The runs of SbrtRuns
// write the loaded CT and PET images and the drawing into the temporary
// folder; the labels come back as the drawing, the risks in a box.
#include "fMainWindow.h"

#include "Logging.h"
#include "MessageBoxes.h"
#include "ModelApplicationRuns.h"
#include "PretrainedModelLink.h"
#include "SbrtRuns.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "UserInteraction.h"

#include <algorithm>

SbrtInputs fMainWindow::sbrtInputs()
{
  SbrtInputs inputs;
  for (SlicerManager* manager : m_slicerManagers)
  {
    inputs.images.push_back({ manager->mImageType, manager->GetITKImage() });
  }
  inputs.drawing = getMaskImage();
  inputs.drawn = isMaskDefined();
  inputs.workFolder = m_tempFolder;
  inputs.logFile = dailyLogFile;
  return inputs;
}

bool fMainWindow::refusedWithoutCtAndPet()
{
  if (m_slicerManagers.size() >= 2)
  {
    return false;
  }
  showModalMessage("Load two images with first being the CT and second being the PET image.", this, "Error");
  help_contextual("LungCancer_SBRT.html");
  return true;
}

void fMainWindow::ApplicationSBRTLungField()
{
  if (refusedWithoutCtAndPet())
  {
    return;
  }
  const SbrtInputs inputs = sbrtInputs();
  const auto labels = applicationRunner().Run("Lung field segmentation", [&](const ApplicationRunner::Progress& progress)
                                              { return RunLungField(inputs, progress); });
  if (labels)
  {
    readMaskFile(*labels);
    updateProgress(0, "Lung field segmentation done", 100);
  }
}

void fMainWindow::ApplicationSBRTAnalysis()
{
  const SbrtInputs inputs = sbrtInputs();
  const auto isPet = [](const SbrtLoadedImage& image) { return image.modality == TEVRA::PET; };
  const auto isCtOrPet = [&](const SbrtLoadedImage& image) { return isPet(image) || image.modality == TEVRA::CT; };
  if (!std::all_of(inputs.images.begin(), inputs.images.end(), isCtOrPet) ||
      std::none_of(inputs.images.begin(), inputs.images.end(), isPet))
  {
    showModalMessage("PET image needs to be loaded for SBRT Analysis", this, "Error");
    return;
  }
  if (!inputs.drawn)
  {
    showModalMessage("Please load lung nodule mask", this, "Error");
    return;
  }
  m_sbrtAnalysisDialog.m_modelLink = pretrainedModelLink(m_linksYaml, "LungCancer");
  if (UserInteraction::Current().RunDialog(m_sbrtAnalysisDialog) != QDialog::Accepted)
  {
    orvel::Logging(dailyLogFile, "ApplicationSBRTAnalysis Canceled");
    return;
  }
  const std::string modelFolder = m_sbrtAnalysisDialog.m_startPath.toStdString();
  if (!GlioblastomaRuns::ModelVersionCompatible(modelFolder))
  {
    showModalMessage("The version of model is incompatible with this version of Tevra.", nullptr, "Error");
    return;
  }
  const auto risks = applicationRunner().Run("SBRT analysis", [&](const ApplicationRunner::Progress& progress)
                                             { return RunSbrtAnalysis(inputs, modelFolder, progress); });
  if (risks)
  {
    updateProgress(0, "", 100);
    showModalMessage(QString("Predicted Risk (Survival): %1\nPredicted Risk(Nodal Failure): %2")
                       .arg(static_cast<double>(risks->at(0)))
                       .arg(static_cast<double>(risks->at(1)))
                       .toStdString(),
                     this, "Predicted Risk");
  }
}

