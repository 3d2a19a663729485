#pragma once

#include <itkImage.h>

// Changes the intensities of input so that its histogram matches reference's
// (ITK's histogram matching, thresholded at the mean intensity so that the
// background takes no part). The result has the input's grid; the images may
// differ in size, spacing and origin. histogramLevels 100 keeps the filter's
// own 256 levels. Throws std::invalid_argument when either image holds one
// value in every voxel (a histogram without spread has nothing to match), and
// itk::ExceptionObject when the filter fails.
itk::Image<float, 3>::Pointer MatchHistograms(const itk::Image<float, 3>::Pointer& input,
                                              const itk::Image<float, 3>::Pointer& reference,
                                              unsigned int matchPoints = 40, unsigned int histogramLevels = 100);
