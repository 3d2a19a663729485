/*
 * Runs the three lung SBRT applications by way of files in one work folder. A run first writes the
 * loaded images to fixed names there, then the drawing as a mask, and hands those paths to an
 * algorithm object whose calls have to follow the order shown, since a later step works on what an
 * earlier one left in the object. RunLungField and RunSbrtNodule return the path of a label file,
 * RunSbrtAnalysis returns numbers. The names do not change between runs, so a new run in the same
 * folder overwrites the files of the last one.
 */
#include "SbrtRuns.h"

#include "ApplicationFailure.h"
#include "FileSystem.h"
#include "ImageModality.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "Logging.h"
#include "Paths.h"
#include "SBRTAnalysis.h"
#include "SBRTLungField.h"
#include "SBRTNodule.h"

#include <itkFlipImageFilter.h>

#include <algorithm>
#include <exception>

namespace
{
using Image = itk::Image<float, 3>;

// Appended to the work folder by all three runs. Only RunLungField mirrors the drawing before
// writing it under this name; the other two write it as it is.
constexpr const char* maskFileName = "/sbrtLoadedMask_flipped.nii.gz";

void log(const SbrtInputs& inputs, const std::string& line)
{
  if (!inputs.logFile.empty())
  {
    orvel::Logging(inputs.logFile, line);
  }
}

// The callback defaults to an empty std::function, and calling an empty one throws
// std::bad_function_call, hence the test.
void report(const std::function<void(double)>& progress, double share)
{
  if (progress)
  {
    progress(share);
  }
}

// The image mirrored along y. The flip keeps the physical extent (it is not
// about the origin): the voxel order and the y direction are reversed
// together, so a reader that orients to RAI sees the same image.
Image::Pointer FlipY(const Image::Pointer& image)
{
  auto flip = itk::FlipImageFilter<Image>::New();
  itk::FlipImageFilter<Image>::FlipAxesArrayType axes;
  axes[0] = false;
  axes[1] = true;
  axes[2] = false;
  flip->SetFlipAxes(axes);
  flip->SetFlipAboutOrigin(false);
  flip->SetInput(image);
  flip->Update();
  return flip->GetOutput();
}

// The CT and PET files of a pair, refused as the user reads it.
SbrtInputFiles WritePair(const SbrtInputs& inputs)
{
  const SbrtInputFiles files = WriteSbrtInputs(inputs.images, inputs.workFolder);
  // Tested before the empty paths: writing stops at the first image of another modality, so a path
  // can be empty just because its image was never reached, and the second message would then
  // mislead.
  if (files.otherModality)
  {
    throw ApplicationFailure("Only CT and PET need to be loaded for SBRT");
  }
  if (files.ct.empty() || files.pet.empty())
  {
    throw ApplicationFailure("Both CT and PET need to be loaded for SBRT");
  }
  return files;
}

// The algorithms' errors already say what is wrong in the user's words.
template <class Work>
auto AsUserSentence(Work&& work) -> decltype(work())
{
  try
  {
    return work();
  }
  catch (const ApplicationFailure&)
  {
    // Rethrown unchanged, so that it is not rebuilt from its text by the handler below.
    throw;
  }
  catch (const std::exception& error)
  {
    // Only the text of the error survives; its type is lost to the caller.
    throw ApplicationFailure(error.what());
  }
}
} // namespace

void WriteSbrtRunInput(const Image::Pointer& image, const std::string& file, const std::string& what)
{
  try
  {
    WriteImageFileOrThrow<Image>(image, file);
  }
  catch (const ImageWriteError& error)
  {
    throw ApplicationFailure("The " + what + " could not be written to '" + file + "': " + error.Reason());
  }
}

SbrtInputFiles WriteSbrtInputs(const std::vector<SbrtLoadedImage>& images, const std::string& folder)
{
  // The temporary folder may have been removed while the program ran; made
  // again, it stays private like the one made at start.
  orvel::createPrivateDir(folder);
  SbrtInputFiles files;
  for (const SbrtLoadedImage& loaded : images)
  {
    const bool pet = loaded.modality == TEVRA::PET;
    if (!pet && loaded.modality != TEVRA::CT)
    {
      files.otherModality = true;
      return files;
    }
    const std::string file = orvel::normPath(folder + (pet ? "/pet.nii.gz" : "/ct.nii.gz"));
    // The path is stored only after this call returns. A failed write leaves by exception, so a
    // non-empty path means the file was written.
    WriteSbrtRunInput(loaded.image, file, pet ? "PET image" : "CT image");
    (pet ? files.pet : files.ct) = file;
  }
  return files;
}

// Applies the rules of WritePair without writing anything, so the two must be kept in step,
// sentences included. Repeats are accepted: CT, PET, CT gives an empty result, while CT, CT gives
// the "Both" sentence.
std::string SbrtPairProblem(const std::vector<SbrtLoadedImage>& images)
{
  bool ct = false, pet = false;
  for (const SbrtLoadedImage& loaded : images)
  {
    if (loaded.modality != TEVRA::CT && loaded.modality != TEVRA::PET)
    {
      return "Only CT and PET need to be loaded for SBRT";
    }
    (loaded.modality == TEVRA::PET ? pet : ct) = true;
  }
  return ct && pet ? std::string() : "Both CT and PET need to be loaded for SBRT";
}

std::string RunLungField(const SbrtInputs& inputs, const std::function<void(double)>& progress)
{
  return AsUserSentence(
    [&]
    {
      const SbrtInputFiles files = WritePair(inputs);
      const std::string maskFile = inputs.workFolder + maskFileName;
      if (!inputs.drawing)
      {
        throw ApplicationFailure("The drawing could not be read from the views.");
      }
      // The algorithm gets the drawing mirrored along y, and its labels are mirrored again after
      // they are read back. The two flips cancel out, which puts the result on the drawing's grid;
      // changing one requires changing the other.
      WriteSbrtRunInput(FlipY(inputs.drawing), maskFile, "drawing");
      log(inputs, "written temp mask");
      SBRTLungField lungField(inputs.drawn);
      // The mask file is written in either case but read only when the drawing holds a label,
      // matching the flag given to the constructor.
      if (inputs.drawn)
      {
        lungField.ReadMask(maskFile);
      }
      report(progress, 0.2);
      lungField.ReadImages({ files.pet, files.ct });
      log(inputs, "Intialization done");
      report(progress, 0.5);
      // The supervoxel iterations take most of the run (seconds on a chest
      // CT): the bar goes from 50 to 70 with them.
      lungField.SetIterationObserver([&](int done, int most)
                                     { report(progress, 0.5 + 0.2 * done / std::max(1, most)); });
      // While this runs, the observer above moves the bar: iteration 5 of 10 reports 0.5 + 0.2 * 5
      // / 10 = 0.6. The lower bound of 1 on the divisor avoids dividing by zero.
      lungField.SupervoxelSegmentation();
      log(inputs, "Supervoxel segmentation done");
      // Brings the bar to 70 even if the iterations end before their maximum.
      report(progress, 0.7);
      lungField.GetSupervoxelFeatures(files.ct);
      report(progress, 0.9);
      lungField.ClusterSupervoxels(5, files.ct);
      report(progress, 1.0);
      const std::string prefix = inputs.workFolder + "/outputImage";
      lungField.WriteLabel(prefix);
      log(inputs, "written labels");
      // WriteLabel gets only the prefix, so this suffix has to match the name it writes.
      const std::string resultFile = prefix + "_lf.nii.gz";
      Image::Pointer result;
      try
      {
        result = ReadImage<Image>(resultFile, ".nii.gz,.nii,.dcm", ",");
      }
      catch (const ImageReadError& error)
      {
        throw ApplicationFailure("The lung field labels '" + resultFile + "' could not be read back. " + error.what());
      }
      // Replaces the algorithm's own output under the same name, so the returned path holds the
      // labels mirrored back.
      WriteSbrtRunInput(FlipY(result), resultFile, "lung field");
      return resultFile;
    });
}

std::vector<float> RunSbrtAnalysis(const SbrtInputs& inputs, const std::string& modelFolder,
                                   const std::function<void(double)>& progress)
{
  return AsUserSentence(
    [&]
    {
      const SbrtInputFiles files = WriteSbrtInputs(inputs.images, inputs.workFolder);
      // Unlike the other two runs, this one does without a CT. A loaded CT is still accepted and
      // written, but not used afterwards.
      if (files.otherModality || files.pet.empty())
      {
        throw ApplicationFailure("PET image needs to be loaded for SBRT Analysis");
      }
      const std::string projectionFile = modelFolder + "/" + SBRTAnalysis::ProjectionFileName;
      const std::string coxFile = modelFolder + "/" + SBRTAnalysis::CoxFileName;
      // Checked before the images are read, so a wrong folder is reported at once and not after
      // the feature extraction.
      if (!orvel::fileExists(projectionFile) || !orvel::fileExists(coxFile))
      {
        throw ApplicationFailure("Model files not found. Please re-select the directory containing model files.");
      }
      const std::string maskFile = inputs.workFolder + maskFileName;
      WriteSbrtRunInput(inputs.drawing, maskFile, "drawing");
      log(inputs, "written temp mask");
      SBRTAnalysis analysis(1);
      report(progress, 0.2);
      analysis.ReadImages(files.pet, maskFile);
      log(inputs, "SBRT Analysis Initialization complete");
      report(progress, 0.5);
      analysis.ExtractFeatures();
      log(inputs, "SBRT Analysis Feature Extraction complete");
      report(progress, 1.0);
      // Uses the features extracted above, and has to come before GetRisks, which hands out the
      // result.
      analysis.GetPredictedRisks(projectionFile, coxFile);
      log(inputs, "SBRT Analysis Risk Prediction complete");
      return analysis.GetRisks();
    });
}

std::string RunSbrtNodule(const SbrtNoduleParameters& parameters, const SbrtInputs& inputs,
                          const std::function<void(double)>& progress)
{
  // This run is not wrapped in AsUserSentence, so errors of the nodule algorithm reach the caller
  // with their own type.
  const SbrtInputFiles files = WritePair(inputs);
  const std::string maskFile = inputs.workFolder + maskFileName;
  WriteSbrtRunInput(inputs.drawing, maskFile, "drawing");
  log(inputs, "written temp mask");
  SBRTNodule nodule;
  nodule.SetChannelWeights(0.6F, 0.4F);
  nodule.SetLabelValue(parameters.labelValue);
  nodule.SetSeedThresholdDivisor(3.0F);
  nodule.SetMedianRadius(1);
  nodule.SetIterations(200);
  // RunLungField uses the same prefix; the differing suffixes keep the results of the two runs
  // apart in one folder.
  nodule.SetOutputPrefix(inputs.workFolder + "/outputImage");
  report(progress, 0.2);
  // PET first, CT second, whatever the load order.
  if (nodule.ReadImages({ files.pet, files.ct }, maskFile) != 0)
  {
    // ReadImages signals failure by a non-zero return, so the reason has to be fetched from the
    // object and thrown here.
    throw SBRTNoduleError(nodule.ReadError());
  }
  log(inputs, "Initialization done");
  report(progress, 0.4);
  if (!parameters.seedImage.empty())
  {
    nodule.ReadSeeds(parameters.seedImage);
    log(inputs, "reading seed image done");
  }
  else
  {
    nodule.GenerateSeeds();
    log(inputs, "seed generation done");
  }
  // Placed after both branches so that seeds read from a file and generated seeds pass the same
  // check before the segmentation.
  nodule.RequireBothSeedLabels();
  report(progress, 0.8);
  nodule.PerformSegmentation();
  log(inputs, "segmentation done");
  report(progress, 1.0);
  // The flag tells whether the seeds came from a file.
  nodule.WriteLabel(!parameters.seedImage.empty());
  log(inputs, "written labels");
  // The labels lie on the grid of the written inputs, which is the grid of
  // the drawing: they are loaded as they are.
  WriteSbrtRunInput(inputs.drawing, inputs.workFolder + "/outputImage_segmentation_original.nii.gz", "drawing");
  // Built from the output prefix set above, so the two must change together.
  return inputs.workFolder + "/outputImage_segmentation.nii.gz";
}
