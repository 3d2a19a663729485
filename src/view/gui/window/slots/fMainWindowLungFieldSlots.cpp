// The lung field segmentation and the SBRT prognostic model of the Lung Cancer
// menu. Both write the loaded CT and PET images and the drawing into the
// temporary folder and run the work of SBRTLungField or SBRTAnalysis there;
// the lung field comes back as the drawing (2 lung fields, 3 the rest of the
// region of interest), the risks in a box.
#include "fMainWindow.h"

#include "FileSystem.h"
#include "ImageReading.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "ModelApplicationRuns.h"
#include "PretrainedModelLink.h"
#include "SBRTAnalysis.h"
#include "SBRTLungField.h"
#include "SbrtRunInputs.h"
#include "TevraGlobals.h"
#include "UserInteraction.h"

#include <algorithm>
#include <QCoreApplication>

#include <itkFlipImageFilter.h>

#include <exception>
#include <stdexcept>

namespace
{
constexpr const char* maskFileName = "/sbrtLoadedMask_flipped.nii.gz";

// A run that cannot go on: its message goes into the "Error" box.
class LungRunError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// The image mirrored along y. The flip keeps the physical extent (it is not
// about the origin): the voxel order and the y direction are reversed
// together, so a reader that orients to RAI sees the same image.
ImageTypeFloat3D::Pointer FlipY(const ImageTypeFloat3D::Pointer& image)
{
  auto flip = itk::FlipImageFilter<ImageTypeFloat3D>::New();
  itk::FlipImageFilter<ImageTypeFloat3D>::FlipAxesArrayType axes;
  axes[0] = false;
  axes[1] = true;
  axes[2] = false;
  flip->SetFlipAxes(axes);
  flip->SetFlipAboutOrigin(false);
  flip->SetInput(image);
  flip->Update();
  return flip->GetOutput();
}
} // namespace

void fMainWindow::ApplicationSBRTLungField()
{
  orvel::Logging(dailyLogFile, "entering ApplicationSBRTLungField");
  if (RefusedWithoutTwoImages(m_slicerManagers.size(), this, m_slicerManagers.size() < 2 ? helpDialog() : nullptr))
  {
    return;
  }
  try
  {
    const SbrtInputFiles inputs = WriteSbrtInputs(m_slicerManagers, m_tempFolder);
    if (inputs.otherModality)
    {
      showModalMessage("Only CT and PET need to be loaded for SBRT", this, "Error");
      return;
    }
    if (inputs.ct.empty() || inputs.pet.empty())
    {
      showModalMessage("Both CT and PET need to be loaded for SBRT", this, "Error");
      return;
    }
    const ImageTypeFloat3D::Pointer mask = getMaskImage();
    if (!mask)
    {
      throw LungRunError("The drawing could not be read from the views.");
    }
    const std::string maskFile = m_tempFolder + maskFileName;
    WriteRunInput(FlipY(mask), maskFile, "drawing");
    orvel::Logging(dailyLogFile, "written temp mask");

    const bool maskDrawn = isMaskDefined();
    SBRTLungField lungField(maskDrawn);
    orvel::Logging(dailyLogFile, "setparameters");
    if (maskDrawn)
    {
      lungField.ReadMask(maskFile);
    }
    orvel::Logging(dailyLogFile, "read mask");
    QCoreApplication::processEvents();
    updateProgress(20, "Initialization");

    if (lungField.ReadImages({ inputs.pet, inputs.ct }))
    {
      throw LungRunError("The CT and PET images written to '" + m_tempFolder + "' could not be read back.");
    }
    orvel::Logging(dailyLogFile, "Intialization done");
    updateProgress(50, "SuperVoxel Segmentation");
    // The supervoxel iterations take most of the run (seconds on a chest
    // CT): the bar goes from 50 to 70 with them, painted when it moves.
    int shown = 50;
    lungField.SetIterationObserver(
      [this, &shown](int done, int most)
      {
        const int percent = 50 + 20 * done / std::max(1, most);
        if (percent != shown)
        {
          shown = percent;
          updateProgress(percent, "SuperVoxel Segmentation");
        }
      });
    lungField.SupervoxelSegmentation();
    orvel::Logging(dailyLogFile, "Supervoxel segmentation done");
    updateProgress(70, "SuperVoxel features");
    lungField.GetSupervoxelFeatures(inputs.ct);
    orvel::Logging(dailyLogFile, "Supervoxel features");
    updateProgress(90, "KMeans");
    lungField.ClusterSupervoxels(5, inputs.ct);
    orvel::Logging(dailyLogFile, "kmeans");
    updateProgress(100, "Writing Labels");
    const std::string prefix = m_tempFolder + "/outputImage";
    lungField.WriteLabel(prefix);
    orvel::Logging(dailyLogFile, "written labels");

    const std::string resultFile = prefix + "_lf.nii.gz";
    const auto result = ReadImage<ImageTypeFloat3D>(resultFile, ".nii.gz,.nii,.dcm", ",");
    if (!result)
    {
      throw LungRunError("The lung field labels '" + resultFile + "' could not be read back.");
    }
    WriteRunInput(FlipY(result), resultFile, "lung field");
    readMaskFile(resultFile);
    orvel::Logging(dailyLogFile, "loaded images");
    orvel::Logging(dailyLogFile, "exiting ApplicationSBRTLungField");
  }
  catch (const std::exception& error)
  {
    updateProgress(0, "");
    orvel::Logging(dailyLogFile, std::string("Lung field segmentation failed: ") + error.what());
    showModalMessage(error.what(), this, "Error");
  }
}

void fMainWindow::ApplicationSBRTAnalysis()
{
  orvel::Logging(dailyLogFile, "Entering ApplicationSBRTAnalysis ");
  constexpr const char* petMissing = "PET image needs to be loaded for SBRT Analysis";
  try
  {
    const SbrtInputFiles inputs = WriteSbrtInputs(m_slicerManagers, m_tempFolder);
    if (inputs.otherModality || inputs.pet.empty())
    {
      showModalMessage(petMissing, this, "Error");
      return;
    }
    if (!isMaskDefined())
    {
      showModalMessage("Please load lung nodule mask", this, "Error");
      return;
    }
    const std::string link = pretrainedModelLink(m_linksYaml, "LungCancer");
    if (link.empty())
    {
      // Only the dialog's download link needs the address.
      orvel::Logging(dailyLogFile, "The links file names no download address of the lung cancer model.");
    }
    m_sbrtAnalysisDialog.m_modelLink = link;
    if (UserInteraction::Current().RunDialog(m_sbrtAnalysisDialog) != QDialog::Accepted)
    {
      orvel::Logging(dailyLogFile, "ApplicationSBRTAnalysis Canceled");
      orvel::Logging(dailyLogFile, "Exiting ApplicationSBRTAnalysis ");
      return;
    }
    const std::string modelFolder = m_sbrtAnalysisDialog.m_startPath.toStdString();
    const std::string projectionFile = modelFolder + "/" + SBRTAnalysis::ProjectionFileName;
    const std::string coxFile = modelFolder + "/" + SBRTAnalysis::CoxFileName;
    if (!GlioblastomaRuns::ModelVersionCompatible(modelFolder))
    {
      showModalMessage("The version of model is incompatible with this version of Tevra.", nullptr, "Error");
      return;
    }
    if (!orvel::fileExists(projectionFile) || !orvel::fileExists(coxFile))
    {
      showModalMessage("Model files not found. Please re-select the directory containing model files.", this, "Error");
      return;
    }
    const std::string maskFile = m_tempFolder + maskFileName;
    WriteRunInput(getMaskImage(), maskFile, "drawing");
    orvel::Logging(dailyLogFile, "written temp mask");

    SBRTAnalysis analysis(1);
    updateProgress(20, "Initializing");
    analysis.ReadImages(inputs.pet, maskFile);
    orvel::Logging(dailyLogFile, "SBRT Analysis Initialization complete");
    updateProgress(50, "Feature Extraction");
    analysis.ExtractFeatures();
    orvel::Logging(dailyLogFile, "SBRT Analysis Feature Extraction complete");
    updateProgress(100, "Risk prediction");
    analysis.GetPredictedRisks(projectionFile, coxFile);
    orvel::Logging(dailyLogFile, "SBRT Analysis Risk Prediction complete");
    updateProgress(0, "");

    const std::vector<float>& risks = analysis.GetRisks();
    const QString text = QString("Predicted Risk (Survival): %1\nPredicted Risk(Nodal Failure): %2")
                           .arg(static_cast<double>(risks.at(0)))
                           .arg(static_cast<double>(risks.at(1)));
    showModalMessage(text.toStdString(), this, "Predicted Risk");
    orvel::Logging(dailyLogFile, "Exiting ApplicationSBRTAnalysis ");
  }
  catch (const std::exception& error)
  {
    updateProgress(0, "");
    orvel::Logging(dailyLogFile, std::string("SBRT analysis failed: ") + error.what());
    showModalMessage(error.what(), this, "Error");
  }
}
