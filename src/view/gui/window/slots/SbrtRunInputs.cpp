/*
 * Turns the loaded images into the files a lung SBRT run needs, and refuses when fewer than two
 * are loaded. WriteSbrtInputs sorts the images by modality and hands each to WriteRunInput, whose
 * exception ends the loop, so a failed write returns no file list.
 */
#include "SbrtRunInputs.h"

#include "FileSystem.h"
#include "ImageModality.h"
#include "ImageWriting.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "SlicerManager.h"
#include "fHelpDialog.h"

bool RefusedWithoutTwoImages(std::size_t loadedImages, QWidget* window, fHelpDialog* help)
{
  // Only the count is checked: two CT images pass, and WriteSbrtInputs then leaves pet empty.
  if (loadedImages >= 2)
  {
    return false;
  }
  showModalMessage("Load two images with first being the CT and second being the PET image.", window, "Error");
  if (help)
  {
    help->setNewStartPage("LungCancer_SBRT.html");
    help->show();
  }
  return true;
}

void WriteRunInput(const itk::Image<float, 3>::Pointer& image, const std::string& file, const std::string& what)
{
  // A null image counts as a failed write and never reaches WriteImageFile.
  if (!image || !WriteImageFile<itk::Image<float, 3>>(image, file))
  {
    throw SbrtRunInputError("The " + what + " could not be written to '" + file + "'.");
  }
}

SbrtInputFiles WriteSbrtInputs(const OwnedPointerList<SlicerManager>& images, const std::string& folder)
{
  // The temporary folder may have been removed while the program ran; made
  // again, it stays private like the one made at start.
  orvel::createPrivateDir(folder);
  SbrtInputFiles files;
  for (SlicerManager* manager : images)
  {
    const bool pet = manager->mImageType == TEVRA::PET;
    if (!pet && manager->mImageType != TEVRA::CT)
    {
      files.otherModality = true;
      return files;
    }
    const std::string file = orvel::normPath(folder + (pet ? "/pet.nii.gz" : "/ct.nii.gz"));
    WriteRunInput(manager->GetITKImage(), file, pet ? "PET image" : "CT image");
    (pet ? files.pet : files.ct) = file;
  }
  return files;
}
