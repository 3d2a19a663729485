/*
 * Runs the two steps of the fetal measurement and reports failures as FetalBrainError. The first
 * step masks the image with the drawing, measures the drawn lines and segments the ventricles. The
 * second writes the ventricle labels to the work folder, adds their features to the table and
 * returns the prediction as text. It needs the slice and the table that the first step returned.
 */
#include "FetalRuns.h"

#include "ImageWriteError.h"
#include "ImageWriting.h"

#include <algorithm>

FetalSegmentation RunFetalSegmentation(const FetalBrain& brain, const FetalBrain::ImageType::Pointer& image,
                                       const FetalBrain::ImageType::Pointer& drawing,
                                       const FetalBrain::FeatureTable& features, const std::string& workFolder)
{
  if (!drawing || !image)
  {
    throw FetalBrainError("The image or the drawing could not be read from the views.");
  }
  FetalSegmentation result;
  const FetalBrain::ImageType::Pointer masked = brain.MaskImage(image, drawing);
  result.features = features;
  result.slice = brain.LinearMeasures(drawing, result.features);
  result.ventricles = brain.SegmentVentricles(masked, workFolder);
  const std::size_t voxels = result.ventricles->GetLargestPossibleRegion().GetNumberOfPixels();
  const float* labels = result.ventricles->GetBufferPointer();
  // One non-zero voxel is enough to go on. An image without voxels counts as empty too, because
  // all_of is true for an empty range.
  if (std::all_of(labels, labels + voxels, [](float value) { return value == 0.0f; }))
  {
    // Replacing the drawing by an empty image would only lose the user's lines.
    throw FetalBrainError("No ventricles were found in the drawn region. Draw the region around the ventricles and "
                          "the four lines (labels 2 to 5) in one axial slice; the drawing is kept.");
  }
  if (drawing->GetLargestPossibleRegion().GetNumberOfPixels() != voxels)
  {
    throw FetalBrainError("The ventricle image does not fit the drawing.");
  }
  return result;
}

std::string RunFetalPrediction(const FetalBrain& brain, const FetalBrain::ImageType::Pointer& ventricles,
                               FetalBrain::FeatureTable& features, int slice, const std::string& workFolder,
                               const std::string& modelFile)
{
  // VentricleFeatures is given the folder and not the image, so this file has to be written before
  // that call.
  const std::string correctedFile = workFolder + "/" + FetalBrain::CorrectedVentricleFileName;
  try
  {
    WriteImageFileOrThrow(ventricles, correctedFile);
  }
  catch (const ImageWriteError& error)
  {
    throw FetalBrainError("The corrected ventricle image could not be written to '" + correctedFile +
                          "': " + error.Reason());
  }
  // Filled on a copy, so that a throw inside VentricleFeatures leaves the caller's table
  // untouched.
  FetalBrain::FeatureTable updated = features;
  brain.VentricleFeatures(updated, slice, workFolder);
  features = updated;
  const cv::Mat result = brain.Predict(features, modelFile);
  return FetalBrain::PredictionReport(result.at<float>(0, 0), FetalBrain::ClassLabels(modelFile));
}
