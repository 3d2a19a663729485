// The inputs of the Lung Cancer menu's applications (lines of the application
// table) and their refusal without a CT and a PET image. The runs of SbrtRuns
// write the loaded images and the drawing into the temporary folder.
#include "fMainWindow.h"

#include "MessageBoxes.h"
#include "SbrtRuns.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"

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
