#pragma once

#include "BiasCorrectionParameters.h"

#include <itkImage.h>

#include <functional>
#include <stdexcept>
#include <string>

// A bias correction that cannot be done: the text names the setting or the
// image at fault.
class BiasCorrectionError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// The image divided by its estimated multiplicative bias field, on the
// image's grid, computed in-process with ITK's N4 filter through
// N3BiasFieldCorrection: the field is fitted with the dialog's settings on the
// image shrunk by 4 per axis inside an Otsu foreground mask and reconstructed
// at full resolution. ITK holds no separate N3 filter, so both methods run
// this estimate; the method is checked and kept for the record. Of the
// parameters, the output file is not read. The progress
// callback, when given, gets the share done (0 to 1) from the calling thread.
// Throws BiasCorrectionError for settings out of range (naming the setting and
// its value), an image without pixels or with one value everywhere, and when
// no field could be estimated.
// The note the user sees when the method run is not the one named: for N3,
// "N3 is not built in; N4 was run"; empty for N4.
std::string BiasCorrectionMethodNote(BiasCorrectionParameters::Method method);

itk::Image<float, 3>::Pointer CorrectBiasField(const itk::Image<float, 3>::Pointer& image,
                                               const BiasCorrectionParameters& settings,
                                               const std::function<void(double)>& progress = {});
