#pragma once

#include "FeatureParameterNames.h"
#include "ParamFileReader.h"

#include <itkImage.h>

#include <map>
#include <string>
#include <vector>

// One feature extraction run as the feature panel sets it up: the images with
// their modalities, the mask, the preset's table with the families switched
// on, the labels to measure and the output file. A volume of one slice is
// measured as a plane.
struct FeatureExtractionParameters
{
  using Image = itk::Image<float, 3>;

  std::string subject;
  std::vector<Image::Pointer> images;
  std::vector<std::string> modalities;
  Image::Pointer mask;
  // One row per feature (else one row per subject); planes are always so.
  bool vertical = true;
  ParamFileReader::Table table;
  // The families ticked in the panel (missing: not ticked).
  std::map<FeatureFamily, bool> enabledFamilies;
  // The preset file the table came from and the lines of its rows (see
  // ParamFileReader::lines), named in refusals of its values.
  std::string parameterFile;
  ParamFileReader::Lines parameterLines;
  // "all" or whole numbers separated by ',' or '|', and their names.
  std::string labelValues;
  std::string labelNames;
  std::string outputFile;
};
