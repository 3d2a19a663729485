#include "BiasFieldCorrection.h"

#include "N3BiasFieldCorrection.h"

#include <itkMinimumMaximumImageCalculator.h>

#include <cmath>
#include <locale>
#include <sstream>

namespace
{
template <class TNumber>
void RequireRange(const char* name, TNumber value, TNumber lowest, TNumber highest)
{
  if (!(value >= lowest && value <= highest))
  {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "the " << name << " " << value << " is outside " << lowest << " to " << highest;
    throw BiasCorrectionError(text.str());
  }
}
} // namespace

std::string BiasCorrectionMethodNote(BiasCorrectionParameters::Method method)
{
  return method == BiasCorrectionParameters::Method::N3 ? "N3 is not built in; N4 was run" : std::string();
}

itk::Image<float, 3>::Pointer CorrectBiasField(const itk::Image<float, 3>::Pointer& image,
                                               const BiasCorrectionParameters& settings,
                                               const std::function<void(double)>& progress)
{
  using Image = itk::Image<float, 3>;
  using Method = BiasCorrectionParameters::Method;
  if (settings.method != Method::N3 && settings.method != Method::N4)
  {
    throw BiasCorrectionError("the method " + std::to_string(static_cast<int>(settings.method)) +
                              " is neither N3 nor N4");
  }
  RequireRange("spline order", settings.splineOrder, 1, 5);
  RequireRange("number of Otsu bins", settings.otsuBins, 2, 4096);
  RequireRange("maximum number of iterations", settings.maxIterations, 1, 10000);
  RequireRange("number of fitting levels", settings.fittingLevels, 1, 10);
  RequireRange("filter noise", static_cast<double>(settings.filterNoise), 1e-6, 1.0);
  RequireRange("full width at half maximum", static_cast<double>(settings.fwhm), 1e-3, 5.0);
  if (image.IsNull() || image->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
  {
    throw BiasCorrectionError("the image has no pixels");
  }
  auto range = itk::MinimumMaximumImageCalculator<Image>::New();
  range->SetImage(image);
  range->Compute();
  if (!(range->GetMinimum() < range->GetMaximum()))
  {
    throw BiasCorrectionError("the image holds one value in every voxel, so it has no bias field to estimate");
  }
  if (range->GetMinimum() < 0)
  {
    throw BiasCorrectionError("the image holds negative values; a multiplicative bias field is estimated on MR "
                              "intensities, which are 0 or more");
  }
  N3BiasFieldCorrection correction(settings);
  if (progress)
  {
    correction.SetProgressCallback([&progress](double share) { progress(0.95 * share); });
  }
  try
  {
    Image::Pointer corrected = correction.Correct(image);
    if (progress)
    {
      progress(1.0);
    }
    return corrected;
  }
  catch (const std::exception& error)
  {
    throw BiasCorrectionError(std::string("the bias field could not be estimated: ") + error.what());
  }
}
