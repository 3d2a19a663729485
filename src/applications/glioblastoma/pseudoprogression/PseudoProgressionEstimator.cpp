/*
 * Fixes the column layout of a feature row and turns the grey values of one region into intensity
 * statistics and histograms. One source table drives the key list, the prefix lookup and the
 * region part of the column names, so a change to an entry reaches all three. The histogram
 * component blocks follow a second order, written out separately as prefixes and as keys. The
 * tables are built on first use and handed out by reference, while the feature methods work on
 * their own copy of the samples and keep nothing between calls.
 */
#include "PseudoProgressionEstimator.h"

#include "DescriptiveStatistics.h"
#include "TevraGlobals.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
struct SourceEntry
{
  std::string key;
  std::string regionPrefix;
};

// The 23 source images in region-block order with their keys and column prefixes: the modality
// images, the two difference images, the diffusion and perfusion maps, then the ten
// principal-component images of the perfusion series.
const std::vector<SourceEntry>& Sources()
{
  static const std::vector<SourceEntry> sources = []
  {
    std::vector<SourceEntry> entries = { { "C0", "T1" },   { "C1", "T1CE" }, { "C2", "T2" }, { "C3", "FL" },
                                         { "C4", "T1TC" }, { "C5", "T2FL" }, { "D0", "AX" }, { "D1", "FA" },
                                         { "D2", "RAD" },  { "D3", "TR" },   { "P0", "PH" }, { "P1", "PS" },
                                         { "P2", "RCBV" } };
    // Keys count from 0 and prefixes from 1: "Z0" goes with "PCA1" and "Z9" with "PCA10".
    for (int k = 0; k < 10; ++k)
      entries.push_back({ "Z" + std::to_string(k), "PCA" + std::to_string(k + 1) });
    return entries;
  }();
  return sources;
}

// Row layout: 5 shape names, then 23 region blocks of 35, then 23 component blocks of 10, so 5 +
// 805 + 230 = 1040. The source at position s starts its region block at 5 + 35 * s, which puts
// "T1CE_Bins_1" at 40. The component blocks start at 810, which puts "T1T1CE_PCA_1" at 830.
std::vector<std::string> BuildFeatureNames()
{
  const std::vector<std::string> shapeNames = { "Eccentricity", "Elongation", "Perimeter", "Roundedness", "Flatness" };
  // Histogram PCA blocks: the difference T1 - T1Gd comes third and the recovery map is "PSR".
  std::vector<std::string> pcaPrefixes = { "T1", "T1CE", "T1T1CE", "T2", "FL",  "T2FL", "AX",
                                           "FA", "RAD",  "TR",     "PH", "PSR", "RCBV" };
  for (int k = 1; k <= 10; ++k)
    pcaPrefixes.push_back("PCA" + std::to_string(k));
  std::vector<std::string> suffixes;
  for (int bin = 1; bin <= 10; ++bin)
    suffixes.push_back("Bins_" + std::to_string(bin));
  // Same order as the values GetIntensityFeatures returns; swapping names here alone would
  // mislabel the columns.
  for (const char* s : { "Min", "Max", "Mean", "Variance", "Std", "Skew", "Kurtosis" })
    suffixes.push_back(std::string("Intensity_") + s);
  for (const char* s : { "Correlation", "Contrast", "Entropy", "Homogeneity", "ClusterShade", "ClusterProminence",
                         "AutoCorrelation", "Energy" })
    suffixes.push_back(std::string("GLCM_") + s);
  for (const char* s :
       { "ShortRunEmphasis", "LongRunEmphasis", "GLNonUniformity", "RLNonUniformity", "LowGreyLevelRunEmphasis",
         "HighGreyLevelRunEmphasis", "ShortRunLowGreyLevelEmphasis", "ShortRunHighGreyLevelEmphasis",
         "LongRunLowGreyLevelEmphasis", "LongRunHighGreyLevelEmphasis" })
    suffixes.push_back(std::string("GLRLM_") + s);

  std::vector<std::string> names = shapeNames;
  // The source is the outer loop, so the 35 columns of one image stay together.
  for (const auto& source : Sources())
    for (const auto& suffix : suffixes)
      names.push_back(source.regionPrefix + "_" + suffix);
  for (const auto& prefix : pcaPrefixes)
    for (int k = 1; k <= 10; ++k)
      names.push_back(prefix + "_PCA_" + std::to_string(k));
  return names;
}
} // namespace

const std::vector<std::string>& PseudoProgressionFeatureNames()
{
  static const std::vector<std::string> names = BuildFeatureNames();
  return names;
}

const std::vector<std::string>& PseudoProgressionSourceKeys()
{
  static const std::vector<std::string> keys = []
  {
    std::vector<std::string> list;
    for (const auto& source : Sources())
      list.push_back(source.key);
    return list;
  }();
  return keys;
}

const std::vector<std::string>& PseudoProgressionHistogramSourceKeys()
{
  static const std::vector<std::string> keys = []
  {
    // "C4" stands third here but fifth in Sources(). The order has to match pcaPrefixes in
    // BuildFeatureNames, where "T1T1CE" is third, or the scores would land under another image's
    // column names.
    std::vector<std::string> list = { "C0", "C1", "C4", "C2", "C3", "C5", "D0", "D1", "D2", "D3", "P0", "P1", "P2" };
    for (int k = 0; k < 10; ++k)
      list.push_back("Z" + std::to_string(k));
    return list;
  }();
  return keys;
}

const std::string& PseudoProgressionSourcePrefix(const std::string& key)
{
  // The returned reference points into the static table, so it stays valid after the call.
  for (const auto& source : Sources())
    if (source.key == key)
      return source.regionPrefix;
  throw std::invalid_argument("Unknown source image key '" + key + "'");
}

// Training saves the models under these two names and estimation looks for them under the same
// names, so a changed value has to be the same for both.
PseudoProgressionEstimator::PseudoProgressionEstimator()
  : pseudoModelFileName("PSU_SVM_Model.xml"), recurrenceModelFileName("REC_SVM_Model.xml")
{
  logger.UseNewFile(dailyLogFile);
}

PseudoProgressionEstimator::~PseudoProgressionEstimator() = default;

std::vector<double> PseudoProgressionEstimator::GetIntensityFeatures(std::vector<float> samples) const
{
  // Seven NaN values keep the block at its fixed length, so the columns after it do not shift.
  if (samples.empty())
    return std::vector<double>(7, std::numeric_limits<double>::quiet_NaN());
  DescriptiveStatistics<float> statistics;
  statistics.SetInput(samples);
  return { statistics.GetMinimum(),  statistics.GetMaximum(),           statistics.GetMean(),
           statistics.GetVariance(), statistics.GetStandardDeviation(), statistics.GetSkewness(),
           statistics.GetKurtosis() };
}

std::vector<double> PseudoProgressionEstimator::GetHistogramFeatures(std::vector<float> samples, int numberOfBins) const
{
  std::vector<double> percentages;
  if (numberOfBins < 1)
    return percentages;
  // The width is 255 / bins in single precision, cut (not rounded) to two decimals.
  const float rawWidth = 255.0f / static_cast<float>(numberOfBins);
  // With 10 bins the width is exactly 25.5. With 7 bins 36.428... is cut to 36.42.
  const double width = static_cast<double>(static_cast<long long>(static_cast<double>(rawWidth) * 100)) / 100;
  std::vector<double> lower(numberOfBins), upper(numberOfBins);
  double edge = 0;
  for (int bin = 0; bin < numberOfBins; ++bin)
  {
    lower[bin] = edge;
    edge += width;
    upper[bin] = edge;
  }
  // The cut width can leave the last edge short of 255: 7 * 36.42 is 254.94, and a sample of 255
  // would otherwise fall in no bin.
  upper[numberOfBins - 1] = 255;

  // The divisor counts samples outside 0 to 255 too, so the percentages can add up to less than
  // 100. With no samples, each bin is 0 / 0, which gives NaN.
  const double count = static_cast<double>(samples.size());
  for (int bin = 0; bin < numberOfBins; ++bin)
  {
    double inBin = 0;
    for (const float sample : samples)
    {
      const double x = sample;
      // Neighbouring bins share an edge value and only the upper bound is inclusive, so a sample
      // on an edge is counted once: with 10 bins, 25.5 goes to the first bin, not the second. The
      // first bin has no lower neighbour and therefore takes 0 itself.
      const bool aboveLower = lower[bin] == 0 ? lower[bin] <= x : lower[bin] < x;
      if (aboveLower && x <= upper[bin])
        ++inBin;
    }
    percentages.push_back(inBin * 100 / count);
  }
  return percentages;
}

std::vector<double> PseudoProgressionEstimator::GetHistogramFeaturesWhole(std::vector<float> samples) const
{
  std::vector<double> counts(255, 0.0);
  for (const float sample : samples)
  {
    // Entry i takes (i, i + 1]; values at or below 0 and above 255 are counted nowhere.
    if (!(sample > 0.0f) || sample > 255.0f)
      continue;
    // The test above also drops NaN and keeps the index within 0 to 254: 0.3 and 1.0 give 0, 1.5
    // gives 1 and 255 gives 254.
    const int index = static_cast<int>(std::ceil(sample)) - 1;
    counts[index] += 1;
  }
  return counts;
}
