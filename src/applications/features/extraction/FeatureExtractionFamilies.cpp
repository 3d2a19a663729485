// The family methods of FeatureExtraction: each builds one feature object,
// configures it from the family's parameters and the entry's state, and
// returns its results. They change nothing of the run, so the entries and
// families of a run are computed side by side.
#include "FeatureExtraction.h"

#include "EdgeEnhancement.h"
#include "FileSystem.h"
#include "FractalBoxCount.h"
#include "GLCMFeatures.h"
#include "GLRLMFeatures.h"
#include "GLSZMFeatures.h"
#include "GaborWavelets.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "LBPMeasures.h"
#include "LawsMeasures.h"
#include "MorphologicFeatures.h"
#include "NGTDMFeatures.h"
#include "NumberText.h"
#include "Paths.h"
#include "PowerSpectrum.h"
#include "RegionHistogram.h"
#include "Processes.h"
#include "Text.h"
#include "TextureQuantization.h"

#include "itkImageRegionConstIteratorWithIndex.h"
#include "itkMaskedImageToHistogramFilter.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace
{
// The lower bin edge a texture family uses: its own Bins_Min when set.
float TextureMinimum(const FeatureParameters& parameters, float quantizationMinimum)
{
  // The unset value is a marker, so a minimum equal to it cannot be told from none given.
  return parameters.m_Bins_Min != BinsMinimumUnset ? parameters.m_Bins_Min : quantizationMinimum;
}

// Adds the object's named results to the map. A name already there is overwritten, so families
// that share a map need distinct names.
template <class TFeatures>
void CopyResults(TFeatures& object, std::map<std::string, double>& features)
{
  for (const auto& [name, value] : object.GetOutput())
  {
    features[name] = value;
  }
}
} // namespace

// Describes the raw sample values, and hands their extremes back through the two reference
// arguments as the quantization bounds. The bounds are written before anything else, from the same
// statistics as the features.
template <class TImage>
void FeatureExtraction<TImage>::CalculateIntensity(DescriptiveStatistics<float> statistics,
                                                   std::map<std::string, double>& features, float& quantizationMinimum,
                                                   float& quantizationMaximum)
{
  quantizationMinimum = static_cast<float>(statistics.GetMinimum());
  quantizationMaximum = static_cast<float>(statistics.GetMaximum());
  // Held as a double so that the divisions below are in floating point: with no samples the mean
  // deviations are 0/0, which gives NaN and not an integer division by zero.
  const double n = statistics.GetCount();
  const float median = statistics.GetMedian();
  // Percentiles are asked for only when there are samples. Without any, both quartiles are 0, so
  // their range is 0 and the quartile coefficient is 0/0, NaN.
  const float p25 = statistics.GetCount() > 0 ? statistics.GetPercentile(25) : 0.0f;
  const float p75 = statistics.GetCount() > 0 ? statistics.GetPercentile(75) : 0.0f;
  double absoluteFromMean = 0, absoluteFromMedian = 0;
  // For the samples 1, 2 and 6 the mean is 3 and the median 2. The distances add up to 2 + 1 + 3 =
  // 6 from the mean and 1 + 0 + 4 = 5 from the median, giving 2 and about 1.67 after the division
  // by n.
  for (const float x : statistics.GetSamples())
  {
    absoluteFromMean += std::fabs(x - statistics.GetMean());
    absoluteFromMedian += std::fabs(x - median);
  }
  features["Minimum"] = statistics.GetMinimum();
  features["Maximum"] = statistics.GetMaximum();
  features["Mean"] = statistics.GetMean();
  features["Sum"] = statistics.GetSum();
  features["Mode"] = statistics.GetCount() > 0 ? statistics.GetMode() : std::nan("");
  features["Median"] = median;
  features["Variance"] = statistics.GetVariance();
  features["StandardDeviation"] = statistics.GetStandardDeviation();
  features["Skewness"] = statistics.GetSkewness();
  features["Kurtosis"] = statistics.GetKurtosis();
  features["Range"] = static_cast<float>(statistics.GetMaximum() - statistics.GetMinimum());
  features["Energy"] = statistics.GetSumOfSquares();
  features["RootMeanSquare"] = std::sqrt(statistics.GetSumOfSquares() / n);
  features["TenthPercentile"] = statistics.GetCount() > 0 ? statistics.GetPercentile(10) : std::nan("");
  features["NinetiethPercentile"] = statistics.GetCount() > 0 ? statistics.GetPercentile(90) : std::nan("");
  features["InterQuartileRange"] = static_cast<float>(p75 - p25);
  features["MeanAbsoluteDeviation"] = absoluteFromMean / n;
  // This is the mean of the distances from the median, not the median of them.
  features["MedianAbsoluteDeviation"] = absoluteFromMedian / n;
  features["CoefficientOfVariation"] = statistics.GetStandardDeviation() / statistics.GetMean();
  features["QuartileCoefficientOfVariation"] =
    static_cast<double>(static_cast<float>(p75 - p25)) / static_cast<double>(static_cast<float>(p75 + p25));
}

// Counts the region into bins, then describes the bin numbers and not the intensities: Mean,
// Median, Energy and their like are in units of bins. The fifth and ninety-fifth percentiles and
// the means of the two tails are the exception and stay in the image's own intensities.
template <class TImage>
void FeatureExtraction<TImage>::CalculateHistogram(const ImagePointer& image, const ImagePointer& mask,
                                                   const FamilyContext& context,
                                                   std::map<std::string, double>& features)
{
  const FeatureParameters& parameters = context.parameters;
  float lower = context.quantizationMinimum;
  const float upper = context.quantizationMaximum;
  // The family's own minimum matters here only when a bin width has to be turned into a count; it
  // does not move the edges of the bins.
  if (parameters.m_Bins_Min != BinsMinimumUnset)
  {
    lower = parameters.m_Bins_Min;
  }
  long bins = context.bins;
  if (parameters.m_Quantization_Type == QuantizationType::FixedBinSize)
  {
    // With a fixed bin size, context.bins holds the width of a bin, not a count. A range of 20 to
    // 90 with width 20 gives 3.5, cut to 3 bins.
    bins = static_cast<long>(static_cast<float>(upper - lower) / static_cast<float>(context.bins));
  }
  // A bin width wider than the range still gives one bin. The bins span
  // the region's own range (see RegionHistogram).
  itk::Statistics::Histogram<double>::Pointer counted;
  try
  {
    counted = RegionHistogram<TImage>(image.GetPointer(), mask.GetPointer(),
                                      static_cast<itk::SizeValueType>(std::max(1L, bins)));
  }
  catch (const itk::ExceptionObject& error)
  {
    // A failed count is reported on stderr and not thrown, and a new histogram takes the place of
    // the counted one so that the method can go on.
    std::cerr << "Error: " << error << "\n";
    counted = itk::Statistics::Histogram<double>::New();
    counted->SetMeasurementVectorSize(1);
  }
  const auto* histogram = counted.GetPointer();
  const std::size_t binCount = histogram->GetSize(0);
  const double total = histogram->GetTotalFrequency();
  std::vector<float> discretised;
  double entropy = 0, uniformity = 0;
  for (std::size_t i = 0; i < binCount; ++i)
  {
    const double frequency = histogram->GetFrequency(i, 0);
    // Rebuilds one sample per counted voxel, with the bin number as its value. Frequencies 2, 0
    // and 3 become 0, 0, 2, 2, 2, whose mean is 6 / 5 = 1.2.
    discretised.insert(discretised.end(), static_cast<std::size_t>(frequency), static_cast<float>(i));
    const double probability = frequency / total;
    const std::string bin = "Bin-" + std::to_string(i);
    features[bin + "_Probability"] = probability;
    features[bin + "_Frequency"] = frequency;
    // An empty bin must be left out: log2(0) is minus infinity, and 0 times that is NaN, which
    // would spoil the whole sum. For probabilities 0.4, 0 and 0.6 the entropy, once negated below,
    // is about 0.97 and the uniformity 0.16 + 0.36 = 0.52.
    if (probability != 0)
    {
      entropy += probability * std::log2(probability);
    }
    uniformity += probability * probability;
  }
  DescriptiveStatistics<float> D;
  // Has to be noted before the next line moves the vector away; the NaN choices further down rest
  // on it.
  const bool empty = discretised.empty();
  D.SetInput(std::move(discretised));
  // Quantiles are taken from the histogram, so they are intensities. With nothing counted they are
  // NaN, and since comparisons with NaN are false, tally then puts no value in either tail.
  const double p5 = binCount > 0 && total > 0 ? histogram->Quantile(0, 0.05) : std::nan("");
  const double p95 = binCount > 0 && total > 0 ? histogram->Quantile(0, 0.95) : std::nan("");
  double lowSum = 0, highSum = 0, lowCount = 0, highCount = 0;
  auto tally = [&](double v)
  {
    // A value goes to one tail at most, and the low one is tested first. With p5 = 10 and p95 =
    // 90, a voxel of 10 is low, one of 90 is high and one of 50 is in neither.
    if (v <= p5)
    {
      lowSum += v;
      lowCount += 1;
    }
    else if (v >= p95)
    {
      highSum += v;
      highCount += 1;
    }
  };
  // Equal buffered regions mean that offset p names the same voxel in both buffers, which is what
  // allows the plain loop. If the regions differ, the same offset could be another place, so the
  // other branch goes by index.
  if (image->GetBufferedRegion() == mask->GetBufferedRegion())
  {
    // The same voxels in the same order, straight from the buffers.
    const float* values = image->GetBufferPointer();
    const float* maskValues = mask->GetBufferPointer();
    const std::size_t pixels = mask->GetBufferedRegion().GetNumberOfPixels();
    for (std::size_t p = 0; p < pixels; ++p)
    {
      if (maskValues[p] > 0)
      {
        tally(values[p]);
      }
    }
  }
  else
  {
    // Walks the mask and looks the image up at the same index. GetPixel does not check bounds, so
    // the image's buffer must cover the places where the mask is above 0.
    itk::ImageRegionConstIteratorWithIndex<TImage> it(mask, mask->GetBufferedRegion());
    for (it.GoToBegin(); !it.IsAtEnd(); ++it)
    {
      if (it.Get() > 0)
      {
        tally(image->GetPixel(it.GetIndex()));
      }
    }
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double n = D.GetCount();
  // Order statistics have no value for an empty sample, so they are set to NaN here without asking
  // the statistics object.
  const float median = empty ? static_cast<float>(nan) : D.GetMedian();
  const float p25 = empty ? static_cast<float>(nan) : D.GetPercentile(25);
  const float p75 = empty ? static_cast<float>(nan) : D.GetPercentile(75);
  double absoluteFromMean = 0, absoluteFromMedian = 0;
  for (const float d : D.GetSamples())
  {
    absoluteFromMean += std::fabs(d - D.GetMean());
    absoluteFromMedian += std::fabs(d - median);
  }
  features["Minimum"] = empty ? nan : D.GetMinimum();
  features["Maximum"] = empty ? nan : D.GetMaximum();
  features["Mean"] = D.GetMean();
  features["Sum"] = D.GetSum();
  features["Mode"] = empty ? nan : D.GetMode();
  features["Median"] = median;
  features["Variance"] = D.GetVariance();
  features["StandardDeviation"] = D.GetStandardDeviation();
  features["Skewness"] = D.GetSkewness();
  features["Kurtosis"] = D.GetKurtosis();
  features["Range"] = empty ? nan : static_cast<float>(D.GetMaximum() - D.GetMinimum());
  features["Energy"] = D.GetSumOfSquares();
  features["Entropy"] = -entropy;
  features["Uniformity"] = uniformity;
  features["RootMeanSquare"] = std::sqrt(D.GetSumOfSquares() / n);
  features["TenthPercentile"] = empty ? nan : D.GetPercentile(10);
  features["NinetiethPercentile"] = empty ? nan : D.GetPercentile(90);
  features["FifthPercentile"] = p5;
  features["NinetyFifthPercentile"] = p95;
  // A tail that took no voxel gives 0/0, so its mean is NaN and not a misleading 0.
  features["FifthPercentileMean"] = lowSum / lowCount;
  features["NinetyFifthPercentileMean"] = highSum / highCount;
  features["TwentyFifthPercentile"] = p25;
  features["SeventyFifthPercentile"] = p75;
  features["InterQuartileRange"] = static_cast<float>(p75 - p25);
  features["MeanAbsoluteDeviation"] = absoluteFromMean / n;
  features["RobustMeanAbsoluteDeviation1090"] = empty ? nan : D.GetRobustMeanAbsoluteDeviation(10, 90);
  features["MedianAbsoluteDeviation"] = absoluteFromMedian / n;
  features["CoefficientOfVariation"] = D.GetStandardDeviation() / D.GetMean();
  // Sum and difference are rounded to float first, and only the division is done in double, as in
  // CalculateIntensity. Quartiles of 2 and 6 give 4 / 8 = 0.5.
  features["QuartileCoefficientOfVariation"] =
    static_cast<double>(static_cast<float>(p75 - p25)) / static_cast<double>(static_cast<float>(p75 + p25));
}

namespace
{
// Bin count and range of the co-occurrence and run-length families.
template <class TFeatures>
void SetTextureQuantization(TFeatures& object, const FeatureParameters& parameters, float minimum, float maximum,
                            int bins)
{
  // The bin setting is not passed on as it stands: the helper works out a bin count from the
  // quantization type, the range and the family's own minimum.
  const TextureQuantization quantization =
    ComputeTextureQuantization(parameters.m_Quantization_Type, bins, minimum, maximum, parameters.m_Bins_Min);
  object.SetQuantizationType(parameters.m_Quantization_Type);
  object.SetNumBins(quantization.bins);
  // The bounds are set only when the helper gives a range; otherwise the object keeps whatever
  // bounds it has.
  if (quantization.rangeGiven)
  {
    object.SetMinimum(quantization.minimum);
    object.SetMaximum(quantization.maximum);
  }
}

// The inputs a co-occurrence or run-length calculation shares: image, mask,
// grey-level quantisation, offsets and the way the offsets are combined.
template <class Calculation, class Image, class Offsets, class Context>
void SetCoOccurrenceInputs(Calculation& object, const Image& image, const Image& mask, const Offsets& offsets,
                           const Context& context)
{
  object.SetInputImage(image);
  object.SetInputMask(mask);
  SetTextureQuantization(object, context.parameters, context.quantizationMinimum, context.quantizationMaximum,
                         context.bins);
  object.SetOffsets(offsets);
  // The selector comes from the family's parameters while the offsets come from the caller, so one
  // set of offsets can serve families that combine them differently.
  object.SetOffsetSelector(context.parameters.m_Offset);
}

// A filter family's radius: in voxels, or in millimetres when the family's
// radius was given with a decimal point (the context's radius is then -1).
template <class Filter>
void SetFilterRadius(Filter& object, int radius, float millimetres)
{
  if (radius == -1)
  {
    object.SetRadiusWorld(millimetres);
  }
  else
  {
    object.SetRadius(radius);
  }
}
} // namespace

// Sets the shared inputs, then reads the results by position. Unlike the other families there is
// no call to Update here, so the inputs must be complete before GetValues is called.
template <class TImage>
void FeatureExtraction<TImage>::CalculateGLCM(const ImagePointer& image, const ImagePointer& mask,
                                              const OffsetVectorPointer<Dimension>& offsets,
                                              const FamilyContext& context,
                                              std::map<std::string, double>& features) const
{
  GLCMFeatures<TImage> object;
  SetCoOccurrenceInputs(object, image, mask, offsets, context);
  // Straight from the values: no result map of the family's own to build
  // and copy for every slice or lattice window.
  const std::vector<double>& values = object.GetValues();
  // The name and the value are matched only by the index k, so the order of ValueName must follow
  // that of GetValues.
  for (std::size_t k = 0; k < values.size(); ++k)
  {
    features[object.ValueName(k)] = values[k];
  }
}

// Takes the same inputs as the co-occurrence family, and also needs an upper limit for the run
// distance. That limit comes from the window at a lattice point and from the region's physical
// diagonal otherwise.
template <class TImage>
void FeatureExtraction<TImage>::CalculateGLRLM(const ImagePointer& image, const ImagePointer& mask,
                                               const OffsetVectorPointer<Dimension>& offsets,
                                               const FamilyContext& context,
                                               std::map<std::string, double>& features) const
{
  GLRLMFeatures<TImage> object;
  SetCoOccurrenceInputs(object, image, mask, offsets, context);
  if (context.isLatticePoint)
  {
    // The longest edge stands for the window, so one that is not square gets the limit of the
    // square around it.
    itk::SizeValueType largest = 0;
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      largest = std::max(largest, context.latticeWindowSize[a]);
    }
    // The diagonal of a square is the square root of 2 times its edge, and n voxels in a row are n
    // - 1 steps apart. A window of 31 x 21 gives 1.4142 x 30, about 42.4.
    object.SetMaxDistance(1.4142135623730951 * (static_cast<double>(largest) - 1));
  }
  else
  {
    object.SetMaxDistance(GetRoiPhysicalDiagonal<TImage>(image.GetPointer(), mask.GetPointer()));
  }
  object.Update();
  CopyResults(object, features);
}

// Hands over a bin count with a lower and an upper bound directly, without the quantization helper
// that the co-occurrence and run-length families go through.
template <class TImage>
void FeatureExtraction<TImage>::CalculateGLSZM(const ImagePointer& image, const ImagePointer& mask,
                                               const OffsetVectorPointer<Dimension>& offsets,
                                               const FamilyContext& context,
                                               std::map<std::string, double>& features) const
{
  GLSZMFeatures<TImage> object;
  object.SetInputImage(image);
  object.SetInputMask(mask);
  // Raised to at least 1 before the cast, because a negative count would wrap to a huge unsigned
  // number.
  object.SetNumBins(static_cast<unsigned int>(std::max(1, context.bins)));
  // The family's own minimum replaces only the lower bound; the upper one stays that of the
  // context.
  object.SetMinimum(TextureMinimum(context.parameters, context.quantizationMinimum));
  object.SetMaximum(context.quantizationMaximum);
  object.SetOffsets(offsets);
  object.Update();
  CopyResults(object, features);
}

// Takes its bins and bounds the same way as CalculateGLSZM, but is given a neighbourhood range in
// place of offsets.
template <class TImage>
void FeatureExtraction<TImage>::CalculateNGTDM(const ImagePointer& image, const ImagePointer& mask,
                                               const FamilyContext& context,
                                               std::map<std::string, double>& features) const
{
  NGTDMFeatures<TImage> object;
  object.SetInputImage(image);
  object.SetInputMask(mask);
  object.SetNumBins(static_cast<unsigned int>(std::max(1, context.bins)));
  object.SetMinimum(TextureMinimum(context.parameters, context.quantizationMinimum));
  object.SetMaximum(context.quantizationMaximum);
  // A negative range becomes 0. Cast directly to a 32-bit unsigned number, -1 would turn into
  // 4294967295.
  object.SetRange(static_cast<unsigned int>(std::max(0, static_cast<int>(context.parameters.m_Range))));
  object.Update();
  CopyResults(object, features);
}

// Counts the mask voxels above 0 and multiplies by the size of one voxel. With a spacing of 0.5 x
// 0.5 x 3, a voxel is 0.75, so 1000 of them give a Volume of 750. An empty mask gives 0 for both
// entries.
template <class TImage>
void FeatureExtraction<TImage>::CalculateVolumetric(const ImagePointer& mask, std::map<std::string, double>& features)
{
  long count = 0;
  // Walks the largest possible region, so the mask must be fully in memory and not just a buffered
  // part of it.
  itk::ImageRegionConstIterator<TImage> it(mask, mask->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    if (it.Get() > 0)
    {
      ++count;
    }
  }
  double product = 1.0;
  for (unsigned int a = 0; a < Dimension; ++a)
  {
    product *= mask->GetSpacing()[a];
  }
  features["Pixels"] = static_cast<double>(count);
  // The name follows the dimension, so readers of the results must look for Area on planes and
  // Volume on volumes.
  features[Dimension == 2 ? "Area" : "Volume"] = static_cast<double>(count) * product;
}

// Needs two masks: the region itself, and the label image from which the object takes its
// components. Swapping them would compile without complaint, as both have the same type.
template <class TImage>
void FeatureExtraction<TImage>::CalculateMorphologic(const ImagePointer& image, const ImagePointer& labelImage,
                                                     const ImagePointer& mask, const FamilyContext& context,
                                                     std::map<std::string, double>& features)
{
  MorphologicFeatures<TImage, TImage> object;
  object.SetInputImage(image);
  object.SetInputMask(mask);
  object.SetComponentMask(labelImage);
  object.SetStartIndex(context.patchStart);
  object.SetRange(static_cast<int>(context.parameters.m_Range));
  object.SetComputeFeret(context.parameters.m_Feret);
  object.Update();
  const auto results = object.GetOutput();
  // No results means no connected piece. This is reported and the map is left as it was, so the
  // morphologic names are then absent and not NaN.
  if (results.empty())
  {
    ReportError("No morphologic features could be computed: the region has no connected piece.");
    return;
  }
  for (const auto& [name, value] : results)
  {
    features[name] = value;
  }
}

// The radius goes through SetFilterRadius, so it may be in voxels or in millimetres; the
// neighbourhood and style come straight from the family's parameters.
template <class TImage>
void FeatureExtraction<TImage>::CalculateLBP(const ImagePointer& image, const ImagePointer& mask,
                                             const FamilyContext& context,
                                             std::map<std::string, double>& features) const
{
  LBPMeasures<TImage> object;
  object.SetInputImage(image);
  object.SetInputMask(mask);
  SetFilterRadius(object, context.radius, context.radiusWorld);
  object.SetNeighborhood(context.parameters.m_Neighborhood);
  object.SetLBPStyle(context.parameters.m_LBPStyle);
  object.Update();
  CopyResults(object, features);
}

template <class TImage>
std::string FeatureExtraction<TImage>::GetCollageToolPath() const
{
  // A path that was set wins; otherwise the tool is expected beside the running executable.
  return m_collageToolPath.empty() ? orvel::getExecutablePath() + "/collageradiomics" : m_collageToolPath;
}

// Leaves the calculation to an external program: image and mask are written to a temporary folder,
// the program is run on them, and its CSV is read back. A missing tool, a missing folder or a
// failed run is reported on stderr and leaves the map unchanged, while input files that cannot be
// written throw.
template <class TImage>
void FeatureExtraction<TImage>::CalculateCollage(const ImagePointer& image, const ImagePointer& mask,
                                                 const FamilyContext& context,
                                                 std::map<std::string, double>& features) const
{
  const std::string tool = GetCollageToolPath();
  // Checked first, so that no temporary folder is made when there is nothing to run.
  if (!orvel::isFile(tool))
  {
    std::cerr << "Could not find the Collage CLI, so cannot extract collage features.\n";
    return;
  }
  const std::string folder = orvel::createTemporaryDirectory();
  if (folder.empty())
  {
    std::cerr << "Could not create a temporary folder for the Collage CLI, so cannot extract collage features.\n";
    return;
  }
  // The folder and what the tool wrote into it go on every way out.
  struct FolderRemoval
  {
    // Only refers to the folder's name. That holds because folder is declared earlier, and locals
    // are destroyed in reverse order, so the name still exists when the destructor runs.
    const std::string& path;
    ~FolderRemoval()
    {
      std::error_code error;
      // The overload with an error code does not report a failed removal by throwing. A throw from
      // a destructor would end the program, and this one also runs while the exception below is on
      // its way out.
      std::filesystem::remove_all(path, error);
    }
  } removal{ folder };
  const std::string imageFile = orvel::normPath(folder + "/inputImage.nii.gz");
  const std::string maskFile = orvel::normPath(folder + "/inputMask.nii.gz");
  const std::string csvFile = orvel::normPath(folder + "/output_collage.csv");
  try
  {
    WriteImageFileOrThrow<TImage>(image, imageFile);
    WriteImageFileOrThrow<TImage>(mask, maskFile);
  }
  catch (const ImageWriteError& error)
  {
    // A full temporary folder: the rows would be missing without a word.
    throw std::runtime_error(
      "The image and mask for the Collage tool could not be written to '" + error.FileName() + "': " + error.Reason() +
      " Free space on the disk of the home folder (the temporary files go there) and run again.");
  }
  // Starts as a failure, so the run counts as good only if the call sets it to 0.
  int status = -1;
  const std::string output =
    orvel::getStdoutFromCommand(tool,
                                { "-i", imageFile, "-m", maskFile, "-s", std::to_string(context.radius), "-b",
                                  std::to_string(context.bins), "-o", csvFile },
                                status);
  // Both conditions are needed: an exit status of 0 without the CSV is treated as a failure too.
  if (status != 0 || !orvel::isFile(csvFile))
  {
    std::cerr << "Something went wrong while running COLLAGE (exit status " << status << "); it said:\n"
              << output << "\n";
    return;
  }
  std::ifstream csv(csvFile);
  std::string line;
  while (std::getline(csv, line))
  {
    // The heading row is known by this column name, wherever it stands in the file.
    if (line.find("FeatureName") != std::string::npos)
    {
      continue;
    }
    const std::vector<std::string> fields = orvel::stringSplit(line, ",");
    // A row needs a name and a value. Blank or broken lines are passed over, and columns after the
    // second are not read.
    if (fields.size() < 2)
    {
      continue;
    }
    double value = 0;
    try
    {
      value = NumberText::ToDouble(fields[1]);
    }
    catch (const std::exception&)
    {
      value = 0;
    }
    features[orvel::replaceString(fields[0], "Collage", "")] = value;
  }
  csv.close();
}

template <class TImage>
void FeatureExtraction<TImage>::CalculateFractalBoxCount(const ImagePointer& image, const FamilyContext& context,
                                                         std::map<std::string, double>& features)
{
  // Applies to planes only: for volumes the method adds nothing. As the condition is constexpr,
  // the body is dropped for three dimensions and FractalBoxCount is not instantiated for them.
  if constexpr (Dimension == 2)
  {
    FractalBoxCount<TImage> object;
    object.SetInputImage(image);
    object.SetRadius(context.radius);
    // Mirror padding is turned on only for lattice windows, not when a whole region is computed.
    object.SetMirrorPad(context.isLatticePoint);
    object.SetStartIndex(context.patchStart);
    object.Update();
    CopyResults(object, features);
  }
}

template <class TImage>
void FeatureExtraction<TImage>::CalculateGaborWavelets(const ImagePointer& image, const FamilyContext& context,
                                                       std::map<std::string, double>& features)
{
  // For volumes this adds no entries, so the map has no Gabor names and not zeros.
  if constexpr (Dimension == 2)
  {
    GaborWavelets<TImage> object;
    object.SetInputImage(image);
    SetFilterRadius(object, context.radius, context.radiusWorld);
    object.SetDirections(context.parameters.m_Directions);
    object.SetFMax(context.parameters.m_FMax);
    object.SetGamma(context.parameters.m_Gamma);
    object.SetLevel(context.parameters.m_Level);
    object.SetStartIndex(context.patchStart);
    // The settings have to be in place before Update, and the results are copied after it, because
    // the object lives only within this block.
    object.Update();
    CopyResults(object, features);
  }
}

template <class TImage>
void FeatureExtraction<TImage>::CalculateLawsMeasures(const ImagePointer& image, const FamilyContext& context,
                                                      std::map<std::string, double>& features)
{
  // Also limited to planes. Besides the image, only the start index of the patch is passed; no
  // value of the family's parameters is used.
  if constexpr (Dimension == 2)
  {
    LawsMeasures<TImage> object;
    object.SetInputImage(image);
    object.SetStartIndex(context.patchStart);
    object.Update();
    CopyResults(object, features);
  }
}

template <class TImage>
void FeatureExtraction<TImage>::CalculateEdgeEnhancement(const ImagePointer& image, const FamilyContext& context,
                                                         std::map<std::string, double>& features)
{
  // Planes only. The radius may again be in millimetres, while ETA and epsilon are taken unchanged
  // from the parameters.
  if constexpr (Dimension == 2)
  {
    EdgeEnhancement<TImage> object;
    object.SetInputImage(image);
    object.SetETA(context.parameters.m_ETA);
    object.SetEpsilon(context.parameters.m_Epsilon);
    SetFilterRadius(object, context.radius, context.radiusWorld);
    object.SetStartIndex(context.patchStart);
    object.Update();
    CopyResults(object, features);
  }
}

template <class TImage>
void FeatureExtraction<TImage>::CalculatePowerSpectrum(const ImagePointer& image, const FamilyContext& context,
                                                       std::map<std::string, double>& features)
{
  // Planes only. The lattice label is passed along with the image, so the object knows which
  // lattice point it is working for.
  if constexpr (Dimension == 2)
  {
    PowerSpectrum<TImage> object;
    object.SetInputImage(image);
    object.SetLabelString(context.latticeLabel);
    object.SetStartIndex(context.patchStart);
    object.Update();
    CopyResults(object, features);
  }
}

// The member templates above are defined in a source file, so other sources can link only to the
// types instantiated here; another image type needs its own line. These lines must stay below the
// definitions, because an explicit instantiation covers only members already defined at that
// point.
template class FeatureExtraction<itk::Image<float, 2>>;
template class FeatureExtraction<itk::Image<float, 3>>;
