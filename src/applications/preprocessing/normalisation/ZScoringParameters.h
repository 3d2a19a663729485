#pragma once

#include <string>

// What the z-scoring dialog asks for: the image, its mask (empty for every
// positive voxel), the file to write and the numbers of the normalisation.
struct ZScoringParameters
{
  std::string inputImage;
  std::string maskImage;
  std::string outputImage;
  // Percentiles (0 to 100) of the voxels the mean and deviation are taken over.
  float quantileLower = 5.0f;
  float quantileUpper = 95.0f;
  // Z-values the result is clipped to, below and above the mean.
  float cutoffLower = 3.0f;
  float cutoffUpper = 3.0f;
  // Whether voxels below the whole image's mean are left out of the statistics.
  bool wholeImageMeanThreshold = false;
};
