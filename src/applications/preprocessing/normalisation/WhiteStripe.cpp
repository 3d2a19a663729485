/*
 * Turns the histogram of bright voxels into two intensity limits and z-scores a copy of the image
 * by the voxels between them. process() drives the run: makeImageVoi() collects the bright values,
 * peakIntensity() smooths their histogram until few peaks remain, and the chosen peak, expressed
 * as a quantile, gives the limits. m_binCentres, m_histogram and m_rawHistogram are parallel
 * arrays that stay in the object, where getHisInfo() reads them. Stripe voxels travel between the
 * helpers as offsets into the image buffer. Failures in process() end as a null result with a text
 * in m_errorMessage, standard exceptions included.
 */
#include "WhiteStripe.h"

#include "KernelFit.h"

#include <itkImageDuplicator.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>

namespace
{
using ImageType = WhiteStripe::ImageType;

// The sum is kept in double so that millions of float voxels do not lose precision. One NaN voxel
// makes the result NaN, and so does an image without voxels (0/0); makeImageVoi() uses this to
// reject such input.
double MeanOf(const ImageType::Pointer& image)
{
  double sum = 0;
  itk::ImageRegionConstIterator<ImageType> it(image, image->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    sum += it.Get();
  }
  return sum / static_cast<double>(image->GetLargestPossibleRegion().GetNumberOfPixels());
}

// The value every voxel holds, or NaN when the image holds more than one
// value (or none).
float OneValueOf(const ImageType::Pointer& image)
{
  const std::size_t count = image->GetLargestPossibleRegion().GetNumberOfPixels();
  const float* data = image->GetBufferPointer();
  if (count == 0 || data == nullptr)
  {
    return std::numeric_limits<float>::quiet_NaN();
  }
  const float first = data[0];
  // A NaN in the first voxel compares unequal even to itself, so an image full of NaN is not
  // reported as constant here; process() goes on and makeImageVoi() reports the NaN.
  const bool constant = std::all_of(data, data + count, [first](float value) { return value == first; });
  return constant ? first : std::numeric_limits<float>::quiet_NaN();
}

// Deep copy with its own pixel buffer, so writing to the result does not touch the source.
ImageType::Pointer Duplicate(const ImageType::Pointer& image)
{
  auto duplicator = itk::ImageDuplicator<ImageType>::New();
  duplicator->SetInputImage(image);
  duplicator->Update();
  return duplicator->GetOutput();
}
// What makes the settings unusable, in the dialog's words, or an empty text.
// An emptied field arrives as 0: a stripe of width 0 holds one quantile, and a
// smoothing step of 0 never reaches the largest bandwidth.
std::string settingsProblem(float width, int tissuesMax, float smoothMax, float smoothDelta, int histSize)
{
  // The settings are tested in turn and the first unusable one is reported. The classic locale
  // keeps the decimal point and leaves out digit grouping, so 0.05 and 2000 read the same under
  // any global locale.
  std::ostringstream text;
  text.imbue(std::locale::classic());
  if (!(std::isfinite(width) && width > 0.0f))
  {
    text << "the stripe width (WhiteStripe radius) is " << width << "; give a width above 0, such as 0.05";
  }
  else if (!(std::isfinite(smoothMax) && smoothMax > 0.0f))
  {
    text << "the largest smoothing is " << smoothMax << "; give a value above 0, such as 10";
  }
  else if (!(std::isfinite(smoothDelta) && smoothDelta > 0.0f))
  {
    text << "the smoothing step (smoothing delta) is " << smoothDelta << "; give a step above 0, such as 0.5";
  }
  else if (tissuesMax < 1)
  {
    text << "the number of tissues is " << tissuesMax << "; give 5, 10 or 20";
  }
  else if (histSize < 2)
  {
    text << "the histogram size is " << histSize << " bins; give at least 2, such as 2000";
  }
  return text.str();
}
} // namespace

// Only stores the values; process() checks them at the start of a run, and makeImageVoi() checks
// the slices against the image.
void WhiteStripe::setParams(float twsWidth, int sliceStartZ, int sliceStopZ, int tissuesMax, float smoothMax,
                            float smoothDelta, int histSize, bool T1Image)
{
  m_twsWidth = twsWidth;
  m_sliceStartZ = sliceStartZ;
  m_sliceStopZ = sliceStopZ;
  m_tissuesMax = tissuesMax;
  m_smoothMax = smoothMax;
  m_smoothDelta = smoothDelta;
  m_histSize = histSize;
  m_T1Image = T1Image;
}

// Each path that returns an empty list also sets m_errorMessage, because process() returns null on
// an empty list without adding a text of its own.
std::vector<float> WhiteStripe::makeImageVoi(const ImageType::Pointer& input)
{
  const double mean = MeanOf(input);
  if (std::isnan(mean))
  {
    m_errorMessage = "the image holds values that are not numbers (NaN)";
    std::cout << "Error: Invalid image with mean  NAN \n ";
    return {};
  }
  const auto size = input->GetLargestPossibleRegion().GetSize();
  const int slices = static_cast<int>(size[2]);
  // The resolved numbers are written back to the members, so sliceStartZ() and sliceStopZ() report
  // the range that was used. With 100 slices, -1 and -1 become 1 and 99.
  if (m_sliceStartZ < 0)
  {
    m_sliceStartZ = 1;
  }
  if (m_sliceStopZ < 0)
  {
    m_sliceStopZ = slices - 1;
  }
  if (m_sliceStartZ < 1 || m_sliceStopZ > slices)
  {
    m_errorMessage = "the slices " + std::to_string(m_sliceStartZ) + " to " + std::to_string(m_sliceStopZ) +
                     " are not all in the image, whose slices are 1 to " + std::to_string(slices);
    std::cout << "Error: Z slice out of range. sliceStartZ: " << m_sliceStartZ << ", sliceStopZ: " << m_sliceStopZ
              << ", Image Z size: " << slices << std::endl;
    return {};
  }
  if (m_sliceStopZ < m_sliceStartZ)
  {
    m_errorMessage = "the slice range " + std::to_string(m_sliceStartZ) + " to " + std::to_string(m_sliceStopZ) +
                     " is empty (the last slice comes before the first)";
    std::cout << "Error: Z slice range is empty. sliceStartZ: " << m_sliceStartZ << ", sliceStopZ: " << m_sliceStopZ
              << std::endl;
    return {};
  }
  // Converts the inclusive range counted from 1 to an ITK index and size: slices 80 to 120 give
  // start index 79 and a depth of 41. The range checks above keep this region inside the image, as
  // the iterator requires.
  ImageType::IndexType index = { { 0, 0, m_sliceStartZ - 1 } };
  ImageType::SizeType bandSize = { { size[0], size[1],
                                     static_cast<itk::SizeValueType>(m_sliceStopZ - m_sliceStartZ + 1) } };
  std::vector<float> values;
  itk::ImageRegionConstIterator<ImageType> it(input, ImageType::RegionType(index, bandSize));
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    // The mean is that of the whole image, background included, while the values come from the
    // slice band alone.
    if (it.Get() > mean)
    {
      values.push_back(it.Get());
    }
  }
  if (values.empty())
  {
    m_errorMessage = "no voxel of the slices " + std::to_string(m_sliceStartZ) + " to " + std::to_string(m_sliceStopZ) +
                     " is brighter than the image's mean, so there is no white matter "
                     "to find there";
  }
  return values;
}

// Turns an intensity into its quantile position: for the values 1, 2, 3, 4 and threshold 3 the
// result is 2/4 = 0.5. The list must not be empty, since its size is the divisor.
float WhiteStripe::threshMean(const std::vector<float>& values, float threshold)
{
  const double below =
    static_cast<double>(std::count_if(values.begin(), values.end(), [threshold](float v) { return v < threshold; }));
  return static_cast<float>(below / static_cast<double>(values.size()));
}

// Returns bin indices in ascending order, which peakIntensity() relies on when it takes the last
// one as the brightest. The first and last bins cannot be peaks, as they lack a neighbour, and a
// flat top yields none because both comparisons are strict.
std::vector<int> WhiteStripe::findPeaks(float delta, float ratio) const
{
  std::vector<int> peaks;
  const std::size_t n = m_histogram.size();
  if (n < 3)
  {
    return peaks;
  }
  const float maximum = *std::max_element(m_histogram.begin(), m_histogram.end());
  for (std::size_t i = 1; i + 1 < n; ++i)
  {
    const float y = m_histogram[i];
    const float before = m_histogram[i - 1];
    const float after = m_histogram[i + 1];
    // The drops to both neighbours together must exceed delta, and the height must exceed the
    // given share of the highest bin. With neighbours 10 and 30, a bin of 40 drops by 30 + 10 =
    // 40; if the maximum is 100, its share of 0.4 passes a ratio of 0.25.
    if (y > before && y > after && std::fabs(y - before) + std::fabs(y - after) > delta && y / maximum > ratio)
    {
      peaks.push_back(static_cast<int>(i));
    }
  }
  return peaks;
}

// Replaces m_histogram by the fit evaluated at the same bin centres, so the arrays keep equal
// length. Repeated calls build on each other, each smoothing the previous result; the counts
// remain in m_rawHistogram.
void WhiteStripe::smooth(float bandwidth)
{
  const KernelFit1D<float> fit(m_binCentres, m_histogram, bandwidth);
  m_histogram = fit.Solve(m_binCentres);
}

// Widens the bandwidth step by step until fewer than m_workTissuesMax peaks are left, then returns
// the intensity of one of them, or 0 when there is none. m_histogram is left smoothed.
float WhiteStripe::peakIntensity()
{
  std::vector<int> peaks;
  bool searched = false;
  float bandwidth = m_workSmoothDelta;
  // The upper limit is exclusive: a step of 0.5 and a maximum of 10 try 0.5, 1.0 and so on to 9.5,
  // at most 19 passes. If the step is not below the maximum, no pass runs and searched stays
  // false.
  while (bandwidth < m_workSmoothMax)
  {
    smooth(bandwidth);
    peaks = findPeaks(0.001f, 0.25f);
    searched = true;
    if (peaks.size() < static_cast<std::size_t>(static_cast<unsigned int>(m_workTissuesMax)))
    {
      break;
    }
    bandwidth += m_workSmoothDelta;
  }
  // For T1 the peak of highest intensity is taken, however tall it is; otherwise the tallest peak
  // is chosen below.
  if (m_T1Image)
  {
    return searched && !peaks.empty() ? m_binCentres[peaks.back()] : 0.0f;
  }
  // When smoothing has flattened the curve so far that no peak passes, the search is repeated once
  // with a ten times smaller drop.
  if (searched && peaks.empty() && peaks.size() < static_cast<std::size_t>(static_cast<unsigned int>(m_workTissuesMax)))
  {
    peaks = findPeaks(0.0001f, 0.25f);
  }
  if (peaks.empty())
  {
    return 0.0f;
  }
  int best = peaks[0];
  for (int peak : peaks)
  {
    // The strict comparison keeps the darker of two equally tall peaks.
    if (m_histogram[peak] > m_histogram[best])
    {
      best = peak;
    }
  }
  return m_binCentres[best];
}

ImageType::Pointer WhiteStripe::process(const ImageType::Pointer& input, ImageType::Pointer& mask)
{
  try
  {
    m_errorMessage.clear();
    if (!input)
    {
      m_errorMessage = "no image was given";
      std::cout << "Error: no image given" << std::endl;
      return nullptr;
    }
    // An empty text means usable settings, so m_errorMessage stays empty on the way to a
    // successful end.
    m_errorMessage = settingsProblem(m_twsWidth, m_tissuesMax, m_smoothMax, m_smoothDelta, m_histSize);
    if (!m_errorMessage.empty())
    {
      std::cout << "Error: " << m_errorMessage << std::endl;
      return nullptr;
    }
    const float constant = OneValueOf(input);
    if (!std::isnan(constant))
    {
      std::ostringstream text;
      text.imbue(std::locale::classic());
      text << "the image holds the one value " << constant
           << " in every voxel, so it has no white matter to normalise by";
      m_errorMessage = text.str();
      std::cout << "Error: " << m_errorMessage << std::endl;
      return nullptr;
    }
    std::vector<float> voi = makeImageVoi(input);
    if (voi.empty())
    {
      return nullptr;
    }
    // peakIntensity() reads these working copies, not the settings, so they must be filled before
    // it is called.
    m_workTissuesMax = m_tissuesMax;
    m_workSmoothMax = m_smoothMax;
    m_workSmoothDelta = m_smoothDelta;
    m_workHistSize = m_histSize;

    const auto [lowest, highest] = std::minmax_element(voi.begin(), voi.end());
    const float lo = *lowest;
    const float hi = *highest;
    // A positive spread is needed for the bin width and the histogram range; equal ends would make
    // both collapse.
    if (!(lo < hi))
    {
      std::ostringstream text;
      text.imbue(std::locale::classic());
      text << "the voxels brighter than the image's mean all hold the one value " << lo
           << ", so the white stripe has no spread to normalise by";
      m_errorMessage = text.str();
      std::cout << "Error: " << m_errorMessage << std::endl;
      return nullptr;
    }
    // The matrix header points into the memory of voi without copying it, so voi must not be
    // resized or destroyed before calcHist returns.
    cv::Mat values(static_cast<int>(voi.size()), 1, CV_32F, voi.data());
    const int channels[] = { 0 };
    const int bins[] = { m_workHistSize };
    // OpenCV treats the upper end of a uniform range as exclusive.
    const float range[] = { lo, hi };
    const float* ranges[] = { range };
    cv::Mat histogram;
    cv::calcHist(&values, 1, channels, cv::Mat(), histogram, 1, bins, ranges, true, false);
    m_histogram.assign(histogram.begin<float>(), histogram.end<float>());
    m_rawHistogram = m_histogram;
    // With lo = 100, hi = 300 and 2000 bins the width is 0.1 and the first centre lies at 100.05.
    const float width = (hi - lo) / static_cast<float>(m_workHistSize);
    m_binCentres.resize(m_histogram.size());
    float centre = lo + width / 2;
    for (float& c : m_binCentres)
    {
      c = centre;
      centre += width;
    }

    if (m_T1Image)
    {
      // Bins at or below a fifth of the highest count are dropped: with a maximum of 500, counts
      // up to 100 go. All three arrays are filtered by the same test to stay parallel. Bins on
      // either side of a gap become neighbours for the smoothing and the peak search.
      const float cut = 0.2f * *std::max_element(m_histogram.begin(), m_histogram.end());
      std::vector<float> centres, counts, raw;
      for (std::size_t i = 0; i < m_histogram.size(); ++i)
      {
        if (m_histogram[i] > cut)
        {
          centres.push_back(m_binCentres[i]);
          counts.push_back(m_histogram[i]);
          raw.push_back(m_rawHistogram[i]);
        }
      }
      m_binCentres = centres;
      m_histogram = counts;
      m_rawHistogram = raw;
    }
    const float peak = peakIntensity();

    // The peak becomes a quantile of the bright values and the stripe reaches twsWidth to each
    // side of it. If 60% lie below the peak and the width is 0.05, the stripe runs from the 0.55
    // to the 0.65 quantile; the limits are held within 0 to 1.
    const float q = threshMean(voi, peak);
    const float pLow = std::max(q - m_twsWidth, 0.0f);
    const float pHigh = std::min(q + m_twsWidth, 1.0f);
    std::vector<float> sorted = voi;
    std::sort(sorted.begin(), sorted.end());
    const auto quantile = [&sorted](float p)
    {
      const long n = static_cast<long>(sorted.size());
      const float position = static_cast<float>(n) * p;
      // Rounds to the nearest rank and converts it to an index from 0. With 1000 values, p = 0.65
      // gives rank 650 and index 649; p = 0 gives -1, which the clamp raises to 0.
      long k = static_cast<long>(position + 0.5f) - 1;
      k = std::clamp(k, 0L, n - 1);
      return sorted[static_cast<std::size_t>(k)];
    };
    const float vLow = quantile(pLow);
    const float vHigh = quantile(pHigh);

    // Gathers voxels from the whole image, not just the slice band. k counts in iteration order, x
    // fastest, which matches the buffer order that whitestripeNorm() and whitestripeIndToMask()
    // index by.
    std::vector<unsigned int> stripe;
    {
      itk::ImageRegionConstIterator<ImageType> it(input, input->GetLargestPossibleRegion());
      unsigned int k = 0;
      for (it.GoToBegin(); !it.IsAtEnd(); ++it, ++k)
      {
        if (it.Get() > vLow && it.Get() < vHigh)
        {
          stripe.push_back(k);
        }
      }
    }
    // Both limits are exclusive, so no voxel qualifies when they coincide, as happens if many
    // voxels share one value. All voxels above the image's mean then serve as the stripe.
    if (stripe.empty())
    {
      const float mean = static_cast<float>(MeanOf(input));
      itk::ImageRegionConstIterator<ImageType> it(input, input->GetLargestPossibleRegion());
      unsigned int k = 0;
      for (it.GoToBegin(); !it.IsAtEnd(); ++it, ++k)
      {
        if (it.Get() > mean)
        {
          stripe.push_back(k);
        }
      }
    }
    // The caller's image stays as it was: the normalisation works on a copy.
    const ImageType::Pointer normalised = whitestripeNorm(Duplicate(input), stripe);
    // The normalised image only supplies the geometry; its copied values are zeroed. The mask is
    // assigned after whitestripeNorm(), which may throw, so the caller's mask survives that
    // failure.
    mask = whitestripeIndToMask(normalised, stripe);
    return normalised;
  }
  catch (const std::exception& error)
  {
    m_errorMessage = error.what();
    std::cout << "Exception in process: " << error.what() << std::endl;
    return nullptr;
  }
}

ImageType::Pointer WhiteStripe::whitestripeNorm(const ImageType::Pointer& image,
                                                const std::vector<unsigned int>& indices)
{
  const float* data = image->GetBufferPointer();
  double sum = 0;
  double squares = 0;
  for (unsigned int k : indices)
  {
    sum += data[k];
    squares += data[k] * data[k];
  }
  const double n = static_cast<double>(indices.size());
  const double mean = sum / n;
  // Mean of the squares minus the square of the mean: the values 2, 4 and 6 give 56/3 - 16 = 2.67,
  // a deviation of about 1.63, and 6 becomes about 1.22.
  const double variance = squares / n - mean * mean;
  // Rounding can push the variance of nearly equal values to 0 or below. The negated test also
  // catches NaN, which an empty index list produces through 0/0.
  if (indices.empty() || !(variance > 0) || !std::isfinite(variance))
  {
    throw std::runtime_error("the white stripe has no spread (all its voxels have one value); the image cannot "
                             "be normalised by it");
  }
  const double deviation = std::sqrt(variance);
  // Shares the buffer that data reads from, so mean and deviation have to be complete before the
  // first write.
  float* out = image->GetBufferPointer();
  const std::size_t count = image->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t k = 0; k < count; ++k)
  {
    out[k] = static_cast<float>((out[k] - mean) / deviation);
  }
  // Writing through the raw pointer does not update ITK's modification time, so it is marked by
  // hand for filters that use the image later.
  image->Modified();
  return image;
}

// The result takes size, spacing, origin and direction from image, whose voxels are not changed.
// Each index must lie within the buffer, as there is no range check.
ImageType::Pointer WhiteStripe::whitestripeIndToMask(const ImageType::Pointer& image,
                                                     const std::vector<unsigned int>& indices)
{
  ImageType::Pointer mask = Duplicate(image);
  zeroOutImg(mask);
  float* data = mask->GetBufferPointer();
  for (unsigned int k : indices)
  {
    data[k] = 1.0f;
  }
  return mask;
}

// Uses the same formula as whitestripeNorm() but does not throw: an empty list yields NaN.
double WhiteStripe::calcStdDev(const ImageType::Pointer& image, const std::vector<unsigned int>& indices)
{
  const float* data = image->GetBufferPointer();
  double sum = 0;
  double squares = 0;
  for (unsigned int k : indices)
  {
    sum += data[k];
    squares += data[k] * data[k];
  }
  const double n = static_cast<double>(indices.size());
  return std::sqrt(squares / n - (sum / n) * (sum / n));
}

void WhiteStripe::zeroOutImg(const ImageType::Pointer& image)
{
  image->FillBuffer(0.0f);
}

// Inverse of whitestripeIndToMask(): returns the offsets of voxels above 0 in ascending order.
std::vector<unsigned int> WhiteStripe::whitestripeMasktoInd(const ImageType::Pointer& mask)
{
  std::vector<unsigned int> indices;
  itk::ImageRegionConstIterator<ImageType> it(mask, mask->GetLargestPossibleRegion());
  unsigned int k = 0;
  for (it.GoToBegin(); !it.IsAtEnd(); ++it, ++k)
  {
    if (it.Get() > 0)
    {
      indices.push_back(k);
    }
  }
  return indices;
}

// The arrays are copied out before peakIntensity() runs, because that search replaces m_histogram.
// Before any run has filled the bins, the arguments are not assigned from the members.
void WhiteStripe::getHisInfo(std::vector<float>& binCentres, std::vector<float>& rawHistogram,
                             std::vector<float>& smoothedHistogram, std::vector<int>& peaks, int& peakBin)
{
  if (!m_binCentres.empty())
  {
    binCentres = m_binCentres;
    rawHistogram = m_rawHistogram;
    smoothedHistogram = m_histogram;
    peaks = findPeaks(0.001f, 0.25f);
  }
  if (!binCentres.empty())
  {
    const float peak = peakIntensity();
    // Exact comparison of floats works here because a found peak is an unaltered element of
    // m_binCentres. The 0 returned for no peak normally matches no centre, and peakBin then equals
    // the number of bins.
    const auto found = std::find(binCentres.begin(), binCentres.end(), peak);
    peakBin = static_cast<int>(found - binCentres.begin());
  }
}
