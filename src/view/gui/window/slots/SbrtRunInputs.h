#pragma once

#include "OwnedPointerList.h"

#include <itkImage.h>

#include <cstddef>
#include <stdexcept>
#include <string>

class QWidget;
class SlicerManager;
class fHelpDialog;

// What the lung SBRT slots share: the check for a CT/PET pair and the files
// they write into the temporary folder before a run.

// A file of a run that could not be written; the slots show it in the "Error"
// box.
class SbrtRunInputError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// With fewer than two images loaded: says so ("Error" box, child of window),
// opens the lung cancer help page and returns true.
bool RefusedWithoutTwoImages(std::size_t loadedImages, QWidget* window, fHelpDialog* help);

// Writes the image, or throws SbrtRunInputError naming what and the file.
void WriteRunInput(const itk::Image<float, 3>::Pointer& image, const std::string& file, const std::string& what);

// The loaded images written in load order: a PET image to folder +
// "/pet.nii.gz", a CT image to folder + "/ct.nii.gz" (normalised paths; a later
// image of a modality overwrites the file of an earlier one). An image of any
// other modality stops the writing at once with otherModality set; the files of
// the images before it stay written.
struct SbrtInputFiles
{
  std::string ct;
  std::string pet;
  bool otherModality = false;
};
SbrtInputFiles WriteSbrtInputs(const OwnedPointerList<SlicerManager>& images, const std::string& folder);
