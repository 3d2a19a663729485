#pragma once

#include "SbrtParameters.h"

#include <itkImage.h>

#include <functional>
#include <string>
#include <vector>

// The entries of the lung SBRT applications. Each writes the loaded CT and PET
// images and the drawing into the work folder, runs the segmentation or the
// prognostic model there and returns what the window shows. The progress
// callback gets the share done (0 to 1). A run that cannot go on throws
// ApplicationFailure with the sentence for the user; a failure of the
// algorithm throws its own error with the reason.
struct SbrtLoadedImage
{
  int modality = 0; // TEVRA::ImageModalityType
  itk::Image<float, 3>::Pointer image;
};

struct SbrtInputs
{
  // In load order.
  std::vector<SbrtLoadedImage> images;
  itk::Image<float, 3>::Pointer drawing;
  // The drawing holds a label.
  bool drawn = false;
  std::string workFolder;
  // The daily log; empty for none.
  std::string logFile;
};

// The files of the loaded images written in load order: a PET image to
// folder + "/pet.nii.gz", a CT image to folder + "/ct.nii.gz" (normalised
// paths; a later image of a modality overwrites the file of an earlier one).
// An image of any other modality stops the writing at once with
// otherModality set; the files of the images before it stay written.
struct SbrtInputFiles
{
  std::string ct;
  std::string pet;
  bool otherModality = false;
};
SbrtInputFiles WriteSbrtInputs(const std::vector<SbrtLoadedImage>& images, const std::string& folder);

// Writes the image, or throws ApplicationFailure naming what and the file.
void WriteSbrtRunInput(const itk::Image<float, 3>::Pointer& image, const std::string& file, const std::string& what);

// The refusal of a CT/PET pair, empty when both are loaded and nothing else.
std::string SbrtPairProblem(const std::vector<SbrtLoadedImage>& images);

// The lung field labels (2 lung fields, 3 the rest of the region of
// interest) written on the drawing's grid; returns that file.
std::string RunLungField(const SbrtInputs& inputs, const std::function<void(double)>& progress = {});

// The predicted risks (survival, nodal failure) of the nodule drawn with
// label 1 in the PET image, from the model files of modelFolder.
std::vector<float> RunSbrtAnalysis(const SbrtInputs& inputs, const std::string& modelFolder,
                                   const std::function<void(double)>& progress = {});

// The nodule labels (1 nodule, 2 the rest of the searched region, 3 the other
// labels of the drawing) on the drawing's grid; returns that file.
std::string RunSbrtNodule(const SbrtNoduleParameters& parameters, const SbrtInputs& inputs,
                          const std::function<void(double)>& progress = {});
