#pragma once

#include <string>

// What the WhiteStripe dialog asks for: the stripe's width, the axial slices
// to use (-1 for all: a skull-stripped image), the histogram's smoothing and
// size, the image's modality and the file to write.
struct WhiteStripeParameters
{
  double width = 0.05;
  int sliceStartZ = -1;
  int sliceStopZ = -1;
  int tissuesMax = 5;
  double smoothMax = 10.0;
  double smoothDelta = 0.5;
  int histogramSize = 2000;
  bool t1Image = true;
  std::string outputImage;
};
