#pragma once

#include <string>

// What the histogram matching dialog asks for: the image whose histogram is
// matched, the input image and the file to write.
struct HistogramMatchingParameters
{
  std::string referenceImage;
  std::string inputImage;
  std::string outputImage;
};
