/*
 * Guards the in-process correction and translates its errors. CorrectBiasField checks the settings
 * first, then the memory the fit would take, then the voxel values, so that the cheap refusals
 * come before the scan of the image and the long fit. What passes goes to N3BiasFieldCorrection,
 * whose progress is rescaled on its way to the caller. Standard exceptions from that step are
 * rethrown as BiasCorrectionError, so callers have one type to catch.
 */
#include "BiasFieldCorrection.h"

#include "N3BiasFieldCorrection.h"

#include "Memory.h"

#include <itkMinimumMaximumImageCalculator.h>

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace
{
// Both bounds are allowed values. The test is written as a negated "inside" because comparisons
// with NaN are false, so NaN is refused too. The classic locale keeps the decimal point the same
// whatever the global locale is.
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
  // An enum can carry a number cast from elsewhere that matches no enumerator, hence the test and
  // the number in the message.
  if (settings.method != Method::N3 && settings.method != Method::N4)
  {
    throw BiasCorrectionError("the method " + std::to_string(static_cast<int>(settings.method)) +
                              " is neither N3 nor N4");
  }
  // These checks must stay ahead of the casts to unsigned below and in Correct, where a negative
  // setting would turn into a huge count.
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
  // The mesh doubles with every fitting level whatever the image's size: ten
  // levels of a first-order spline place 1537 control points per axis, far
  // more memory than any computer has. Refused before the fit starts.
  const double perAxis = N3BiasFieldCorrection::FinestControlPoints(static_cast<unsigned int>(settings.splineOrder),
                                                                    static_cast<unsigned int>(settings.fittingLevels));
  // Order 3 with 4 levels gives (4 - 3) * 8 + 3 = 11 points per axis, so 1331 points and about 0.9
  // MB. Order 1 with 10 levels gives 3 * 512 + 1 = 1537 per axis and about 2542 GB.
  const double needed = perAxis * perAxis * perAxis * N3BiasFieldCorrection::FitBytesPerControlPoint;
  const double total = static_cast<double>(orvel::getTotalMemory());
  // Subtracted as doubles, so a used figure above the total gives a negative number instead of
  // wrapping round. The test below is skipped when the total or the free amount is not positive,
  // as there is then nothing to compare with.
  const double freeBytes = total - static_cast<double>(orvel::getCurrentlyUsedMemory());
  if (total > 0 && freeBytes > 0 && needed > freeBytes)
  {
    const auto points = static_cast<long long>(perAxis);
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "the fit on " << settings.fittingLevels << " fitting levels with spline order " << settings.splineOrder
         << " places " << points << " x " << points << " x " << points << " control points, which needs about "
         << std::fixed << std::setprecision(1) << needed / 1e9 << " GB of memory, and this computer has "
         << freeBytes / 1e9 << " GB free: choose fewer fitting levels (4 is the usual number)";
    throw BiasCorrectionError(text.str());
  }
  auto range = itk::MinimumMaximumImageCalculator<Image>::New();
  range->SetImage(image);
  range->Compute();
  // Without spread there is also no Otsu threshold to part foreground from background. An image
  // filled with one negative value is reported here, not by the next check.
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
    // The fit's share is scaled to end at 0.95, so half the fit shows as 0.475; the rest is kept
    // for rebuilding the field and dividing by it. Capturing progress by reference is sound
    // because correction does not outlive this call.
    correction.SetProgressCallback([&progress](double share) { progress(0.95 * share); });
  }
  try
  {
    // Correct has its own refusals, such as fewer than 8 voxels along an axis, and they arrive
    // here as standard exceptions. The callback runs inside this try as well, so a standard
    // exception it throws is reported the same way.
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
