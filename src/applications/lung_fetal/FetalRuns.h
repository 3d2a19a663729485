#pragma once

#include "FetalBrain.h"

#include <string>

// The two steps of the fetal ventriculomegaly application that the window
// starts on its loaded image and drawing. Each throws FetalBrainError with
// the sentence for the user; the feature table given is left as it was then.

// The ventricles segmented in the drawn region, with the line measurements of
// the drawing added to the features and the axial slice they were drawn in.
struct FetalSegmentation
{
  FetalBrain::ImageType::Pointer ventricles;
  FetalBrain::FeatureTable features;
  int slice = 0;
};
FetalSegmentation RunFetalSegmentation(const FetalBrain& brain, const FetalBrain::ImageType::Pointer& image,
                                       const FetalBrain::ImageType::Pointer& drawing,
                                       const FetalBrain::FeatureTable& features, const std::string& workFolder);

// The prediction's report for the (corrected) ventricle labels, with the
// ventricle features added to the table; the model of modelFile.
std::string RunFetalPrediction(const FetalBrain& brain, const FetalBrain::ImageType::Pointer& ventricles,
                               FetalBrain::FeatureTable& features, int slice, const std::string& workFolder,
                               const std::string& modelFile);
