// The lung nodule segmentation of the main window: the menu entry that checks
// the loaded CT and PET images and the drawn region and shows the nodule
// dialog, and the run that the dialog starts. The work is done by SBRTNodule;
// these slots write its inputs into the temporary folder, report progress and
// load its labels as the drawing (1 nodule, 2 the rest of the searched region,
// 3 the other labels of the drawing).
#include "fMainWindow.h"

#include "FileSystem.h"
#include "ImageModality.h"
#include "ImageWriting.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "SBRTNodule.h"
#include "SbrtRunInputs.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "UserInteraction.h"
#include "fHelpDialog.h"

#include <QCoreApplication>

#include <exception>

void fMainWindow::ApplicationSBRTNodule()
{
  orvel::Logging(dailyLogFile, " ApplicationSBRTNodule ");
  if (RefusedWithoutTwoImages(m_slicerManagers.size(), this, m_slicerManagers.size() < 2 ? helpDialog() : nullptr))
  {
    return;
  }
  if (!isMaskDefined())
  {
    showModalMessage("Please load lung nodule mask", this, "Error");
    return;
  }
  m_sbrtNoduleDialog.m_startPath = m_dialogStartFolder;
  UserInteraction::Current().RunDialog(m_sbrtNoduleDialog);
}

void fMainWindow::CallSBRTNodule(const std::string seedImage, const int labelValue)
{
  orvel::Logging(dailyLogFile, "entering CallSBRTNodule");
  if (RefusedWithoutTwoImages(m_slicerManagers.size(), this, m_slicerManagers.size() < 2 ? helpDialog() : nullptr))
  {
    return;
  }
  if (!isMaskDefined())
  {
    showModalMessage("Please load lung field mask", this, "Error");
    return;
  }
  try
  {
    const SbrtInputFiles inputs = WriteSbrtInputs(m_slicerManagers, m_tempFolder);
    if (inputs.otherModality)
    {
      showModalMessage("Only CT and PET need to be loaded for SBRT", nullptr, "Error");
      return;
    }
    const std::string& petFile = inputs.pet;
    const std::string& ctFile = inputs.ct;
    if (ctFile.empty() || petFile.empty())
    {
      showModalMessage("Both CT and PET need to be loaded for SBRT", nullptr, "Error");
      return;
    }
    const ImageTypeFloat3D::Pointer drawing = getMaskImage();
    const std::string maskFile = m_tempFolder + "/sbrtLoadedMask_flipped.nii.gz";
    WriteRunInput(drawing, maskFile, "drawing");
    orvel::Logging(dailyLogFile, "written temp mask");

    QCoreApplication::processEvents();
    SBRTNodule nodule;
    nodule.SetChannelWeights(0.6F, 0.4F);
    nodule.SetLabelValue(labelValue);
    nodule.SetSeedThresholdDivisor(3.0F);
    nodule.SetMedianRadius(1);
    nodule.SetIterations(200);
    nodule.SetOutputPrefix(m_tempFolder + "/outputImage");
    orvel::Logging(dailyLogFile, "paramters setting done");
    updateProgress(20, "Initialization", 100);

    // PET first, CT second, whatever the load order.
    if (nodule.ReadImages({ petFile, ctFile }, maskFile) != 0)
    {
      throw SBRTNoduleError(nodule.ReadError());
    }
    orvel::Logging(dailyLogFile, "Initialization done");
    updateProgress(40, "Seeding the ROIs", 100);
    if (!seedImage.empty())
    {
      nodule.ReadSeeds(seedImage);
      orvel::Logging(dailyLogFile, "reading seed image done");
    }
    else
    {
      nodule.GenerateSeeds();
      orvel::Logging(dailyLogFile, "seed generation done");
    }
    nodule.RequireBothSeedLabels();

    updateProgress(80, "Segmentation of nodule", 100);
    nodule.PerformSegmentation();
    orvel::Logging(dailyLogFile, "segmentation done");
    updateProgress(100, "Finishing up", 100);
    nodule.WriteLabel(!seedImage.empty());
    orvel::Logging(dailyLogFile, "written labels");

    // The labels lie on the grid of the written inputs, which is the grid of
    // the drawing: they are loaded as they are.
    WriteRunInput(drawing, m_tempFolder + "/outputImage_segmentation_original.nii.gz", "drawing");
    readMaskFile(m_tempFolder + "/outputImage_segmentation.nii.gz");
    orvel::Logging(dailyLogFile, "loaded images");
    orvel::Logging(dailyLogFile, "exiting CallSBRTNodule");
  }
  catch (const std::exception& error)
  {
    updateProgress(0, "", 100);
    orvel::Logging(dailyLogFile, std::string("Lung nodule segmentation failed: ") + error.what());
    showModalMessage(std::string("Lung nodule segmentation failed: ") + error.what(), this, "Error");
  }
}
