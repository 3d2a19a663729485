/*
 * Trains and applies a support vector machine that sorts subjects into EGFRvIII mutant and
 * wildtype. Both paths meet in SubjectFeatures, which reads one subject's images and has
 * ComputeSubjectFeatures turn them into 447 values; the age goes in front and makes 448 columns.
 * Training takes two passes, because the class atlases built from all subjects feed the features
 * of each one; it then scales, searches for columns and writes the files that prediction reads
 * back. Columns are known by number, so the feature order, the feature names and stored models
 * must stay in step.
 */
#include "EGFRvIIIIndexPredictor.h"

#include "BinaryClassificationPerformance.h"
#include "DataDirectory.h"
#include "FeatureCsvWriters.h"
#include "FileSystem.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "NumberTableReading.h"
#include "NumberText.h"
#include "OpenCVMatrixConversion.h"
#include "RegionStatistics.h"
#include "StoredModelChecks.h"
#include "StoredModelScoring.h"
#include "SubjectModelSupport.h"
#include "TevraGlobals.h"
#include "TumorRegionImages.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <opencv2/ml.hpp>

#include <array>
#include <climits>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>

// TrainChosenModel and the prediction spell out the same file name themselves, so a new name has
// to be changed in all three places.
EGFRvIIIIndexPredictor::EGFRvIIIIndexPredictor() : mEGFRvIIIModelFileName("EGFRvIII_SVM_Model.xml")
{
  logger.UseNewFile(dailyLogFile);
}

EGFRvIIIIndexPredictor::~EGFRvIIIIndexPredictor() = default;

// The feature order counts on two values per list, the mean and then the standard deviation; 33
// lists give the 66 statistics columns.
std::vector<double> EGFRvIIIIndexPredictor::GetStatisticalFeatures(const std::vector<double>& samples)
{
  return RegionStatistics::StatisticalFeatures(samples);
}

std::vector<double> EGFRvIIIIndexPredictor::GetHistogramFeatures(const std::vector<double>& samples,
                                                                 const double& start, const double& step,
                                                                 const double& end)
{
  return RegionStatistics::HistogramFeatures(samples, start, step, end);
}

// The EGFRvIII layout has to yield ten values in the order of the volume names in
// MakeFeatureNames. The result is used twice, for subject space and for template space.
std::vector<double> EGFRvIIIIndexPredictor::GetVolumetricFeatures(const double& edema, const double& enhancing,
                                                                  const double& nonEnhancing, const double& whole)
{
  return RegionStatistics::VolumetricFeatures(edema, enhancing, nonEnhancing, whole,
                                              RegionStatistics::VolumeLayout::EGFRvIII);
}

// The masks are picked by position later: 0 is the whole core, 1 the enhancing part, 2 the
// non-enhancing part. The size limit is a voxel count, so it depends on the grid;
// ComputeSubjectFeatures passes 20 in subject space and 10 in template space.
std::vector<EGFRvIIIIndexPredictor::ImageType::Pointer>
EGFRvIIIIndexPredictor::GetTumorRegionMasks(const ImageType::Pointer& labels, int sizeLimit)
{
  return TumorRegionImages::TumorRegionMasks(labels, sizeLimit);
}

EGFRvIIIIndexPredictor::ImageType::Pointer
EGFRvIIIIndexPredictor::GetDistanceMapOfLabel(const ImageType::Pointer& labels, const int& label)
{
  return TumorRegionImages::DistanceMapOfLabel(labels, label);
}

EGFRvIIIIndexPredictor::ImageType::Pointer EGFRvIIIIndexPredictor::GetDistanceMapOfMask(const ImageType::Pointer& mask)
{
  return TumorRegionImages::DistanceMapOfMask(mask);
}

std::vector<double> EGFRvIIIIndexPredictor::GetDistanceFeatures(const ImageType::Pointer& edemaMap,
                                                                const ImageType::Pointer& coreMap,
                                                                const ImageType::Pointer& referenceMap)
{
  // The feature names list the tumour distance before the edema distance, so a change to this true
  // has to be checked against Vent_Tumor_Dist and Vent_ED_Dist. SurvivalPredictor passes false.
  return TumorRegionImages::DistanceFeatures(edemaMap, coreMap, referenceMap, true);
}

std::vector<double> EGFRvIIIIndexPredictor::GetAtlasComparisonFeatures(const ImageType::Pointer& labels,
                                                                       const ImageType::Pointer& atlasP,
                                                                       const ImageType::Pointer& atlasQ)
{
  return TumorRegionImages::AtlasComparisonFeatures(labels, atlasP, atlasQ);
}

std::vector<double> EGFRvIIIIndexPredictor::GetRegionPercentageFeatures(const ImageType::Pointer& labels,
                                                                        const ImageType::Pointer& regions,
                                                                        int regionCount)
{
  // Entry k - 1 of the result belongs to region k, which is how ComputeSubjectFeatures looks up
  // the shares of the 21-region template.
  return TumorRegionImages::RegionPercentageFeatures(labels, regions, regionCount, RegionShareSizeLimit);
}

itk::VariableLengthVector<double>
EGFRvIIIIndexPredictor::DistanceFunctionLinear(const itk::VariableSizeMatrix<double>& features,
                                               const std::string& modelFile)
{
  using namespace StoredModelScoring;
  // The model is read from disk on each call, so one call with all subjects as rows is cheaper
  // than a call per subject.
  return LinearDecisionValues(features, ReadSupportVectors(modelFile, CsvLayout::WithBias));
}

itk::VariableSizeMatrix<double>
EGFRvIIIIndexPredictor::SelectModelFeatures(const itk::VariableSizeMatrix<double>& features,
                                            const itk::VariableLengthVector<double>& columns)
{
  // The result follows the order of the list, not ascending column order. The model's weights were
  // trained in that order, so sorting the list would pair them with the wrong features.
  return StoredModelScoring::SelectColumns(features, StoredModelScoring::ToStdVector(columns));
}

namespace
{
using ImageType = EGFRvIIIIndexPredictor::ImageType;

using namespace SubjectModelSupport::Sampling;
// One list per region and image, 3 x 11 = 33. List number region * SampledImageCount + image is
// used for intensities, histograms, statistics and the rows of the histogram configuration alike.
constexpr int IntensityListCount = RegionCount * SampledImageCount;
constexpr int HistogramBins = 10;
// The non-enhancing T1Gd histogram keeps only its first bins.
constexpr int ShortHistogramList = RegionNonEnhancing * SampledImageCount + SampledT1Gd;
// With 32 lists of ten bins and this one of seven, the histograms fill 327 columns.
constexpr int ShortHistogramBins = 7;

// Both the names and the values loop over this order, which differs from the order in which the
// images are sampled; each entry therefore carries the sampled index along with its name.
const ImageOrder OutputImages = OutputImageOrder("TR");
// Statistics run over enhancing, non-enhancing, edema; histograms over
// enhancing, edema, non-enhancing.
const RegionOrder StatisticsRegions = {
  { { RegionEnhancing, "ET" }, { RegionNonEnhancing, "NCR" }, { RegionEdema, "ED" } }
};
// Regions 17 and 21 of the 21-region template are not in the vector.
constexpr int DroppedRegionA = 17;
// Leaving out two of the 21 regions gives 19 columns. The names and the values both test against
// these constants, so the gap falls in the same place in each.
constexpr int DroppedRegionB = 21;
// Labels of the all-regions template that mark the ventricles.
constexpr std::array<float, 4> VentricleLabels = { 3, 8, 232, 233 };

// Shared by MakeFeatureNames and ComputeSubjectFeatures, so that a list loses the same bins in its
// names as in its values.
int HistogramBinsKept(int list)
{
  return list == ShortHistogramList ? ShortHistogramBins : HistogramBins;
}

// Builds the 448 column names by running through the same blocks in the same order as
// ComputeSubjectFeatures, with the age first. Nothing ties a name to its value except its
// position, so a loop changed here needs the same change there, or the CSV headings shift against
// the numbers.
std::vector<std::string> MakeFeatureNames()
{
  std::vector<std::string> names = { "Age", "Loc_Mean_diff", "Loc_Max_Diff", "Loc_Mean_Ratio", "Loc_Max_Ratio" };
  const char* volumes[] = { "ET",        "NCR",      "ED",        "brain size", "ET+NCR",
                            "ET+NCR/BS", "Edema/BS", "ET/ET+NCR", "NCR/ET+NCR", "Edema/ET+NCR" };
  for (const char* volume : volumes)
  {
    // The patient-space edema share went into the stored tables without its suffix.
    names.push_back(std::string(volume) == "Edema/BS" ? "Edema/BS" : std::string(volume) + "_PatientSpace");
  }
  // The same ten volumes again, this time for the atlas-space label map.
  for (const char* volume : volumes)
  {
    names.push_back(std::string(volume) + "_Atl");
  }
  names.push_back("Vent_Tumor_Dist");
  names.push_back("Vent_ED_Dist");
  // Region outside, image inside, and mean before deviation: the first 22 names cover the
  // enhancing region in all eleven images.
  for (const auto& region : StatisticsRegions)
  {
    for (const auto& image : OutputImages)
    {
      names.push_back(std::string("Mean_") + region.second + "_" + image.second);
      names.push_back(std::string("STD_") + region.second + "_" + image.second);
    }
  }
  // The nesting is turned round for the histograms: image outside, region inside.
  for (const auto& image : OutputImages)
  {
    for (const auto& region : HistogramRegions)
    {
      const int list = region.first * SampledImageCount + image.first;
      // Bins are named from 1, so a full list ends in _Bin10 and the short one in _Bin7.
      for (int bin = 1; bin <= HistogramBinsKept(list); ++bin)
      {
        names.push_back(std::string(region.second) + "_" + image.second + "_Bin" + std::to_string(bin));
      }
    }
  }
  // Two histogram names of the stored tables carry three leading blanks.
  for (std::string& name : names)
  {
    if (name == "NCR_FA_Bin2" || name == "ET_RAD_Bin10")
    {
      name = "   " + name;
    }
  }
  // Nine names for the nine-region template, in the order of its region numbers 1 to 9.
  for (const char* region :
       { "Frontal", "Temporal", "Parietal", "Basal G", "Insula", "CC_Fornix", "Occipital", "Cere", "Brain stem" })
  {
    names.push_back(region);
  }
  for (int region = 1; region <= 21; ++region)
  {
    if (region != DroppedRegionA && region != DroppedRegionB)
    {
      names.push_back("ROI" + std::to_string(region));
    }
  }
  return names;
}

using SubjectModelSupport::CountOnes;
using SubjectModelSupport::ReadHistogramConfiguration;
using SubjectModelSupport::ReadSubjectImage;
using SubjectModelSupport::RescaledTo255;
const auto& MapEntry = SubjectModelSupport::SubjectEntry;

void RequireImage(const ImageType::Pointer& image, const char* name)
{
  // The null test has to come first, since the second test dereferences the pointer. An image
  // object that was never given pixels is turned down as well.
  if (image.IsNull() || image->GetBufferedRegion().GetNumberOfPixels() == 0)
  {
    throw std::invalid_argument(std::string("The EGFRvIII features need the ") + name + " image; it is missing.");
  }
}

// Every value of a numbers file, row by row.
std::vector<double> ReadValueList(const std::string& path)
{
  // Flattening the table makes the layout of the file irrelevant: 448 values in one row and 448
  // rows of one value give the same list.
  std::vector<double> values;
  for (const auto& row : NumberTableReading::ReadTable(path))
  {
    values.insert(values.end(), row.begin(), row.end());
  }
  return values;
}

// Turns an absent output file into an exception, so that the caller's catch block reports it like
// any other failure. It tests for presence only, not for content.
void RequireWritten(const std::string& path)
{
  if (!orvel::fileExists(path))
  {
    throw std::runtime_error("The file '" + path + "' could not be written.");
  }
}

// The forward search compares candidates on values kept to four decimals.
double RoundedToFourDecimals(double value)
{
  // Adding a half and cutting off the fraction rounds a positive value: 0.12346 becomes 1234.6,
  // then 1235.1, then 1235, and comes back as 0.1235.
  const double shifted = value * 10000 + 0.5;
  // Converting a double outside the int range is undefined, so not-a-number, infinities and values
  // beyond about 214748 are handed back unrounded.
  if (!std::isfinite(shifted) || std::fabs(shifted) >= static_cast<double>(INT_MAX))
  {
    return value;
  }
  return static_cast<double>(static_cast<int>(shifted)) / 10000;
}

// Copies the listed columns into a new matrix in list order, so result column k holds source
// column columns[k]. The indices are not checked here; the callers pass numbers below the column
// count.
itk::VariableSizeMatrix<double> Columns(const itk::VariableSizeMatrix<double>& features,
                                        const std::vector<int>& columns, bool rounded)
{
  itk::VariableSizeMatrix<double> result(features.Rows(), static_cast<unsigned int>(columns.size()));
  for (unsigned int row = 0; row < features.Rows(); ++row)
  {
    for (unsigned int k = 0; k < columns.size(); ++k)
    {
      const double value = features(row, static_cast<unsigned int>(columns[k]));
      result(row, k) = rounded ? RoundedToFourDecimals(value) : value;
    }
  }
  return result;
}

void CheckSelectionInput(const itk::VariableSizeMatrix<double>& features, const std::vector<double>& labels)
{
  // Later steps rest on this check: one column means the search records at least one step before
  // it looks for the best, and equal counts keep each label with its row.
  if (features.Rows() < 2 || features.Cols() == 0 || labels.size() != features.Rows())
  {
    throw std::invalid_argument("The feature selection needs at least two samples with one label each and one "
                                "feature column (it got " +
                                std::to_string(features.Rows()) + " rows, " + std::to_string(features.Cols()) +
                                " columns and " + std::to_string(labels.size()) + " labels).");
  }
}

// The cost grid 2^-5 .. 2^5, ascending.
std::vector<double> CostGrid()
{
  std::vector<double> costs;
  for (int power = -5; power <= 5; ++power)
  {
    // ldexp gives exact powers of two, from 0.03125 to 32 in eleven steps. The ascending order
    // matters, because TrainChosenModel keeps the first of several equally good costs.
    costs.push_back(std::ldexp(1.0, power));
  }
  return costs;
}

// Kernel 2 selects RBF, and any other number the linear kernel. The gamma is passed on for RBF
// alone, so the 0.01 given by callers with kernel 1 has no effect.
cv::Ptr<cv::ml::SVM> MakeSvm(double cost, double gamma, int kernel)
{
  cv::Ptr<cv::ml::SVM> svm = cv::ml::SVM::create();
  svm->setType(cv::ml::SVM::C_SVC);
  svm->setC(cost);
  if (kernel == 2)
  {
    svm->setGamma(gamma);
    svm->setKernel(cv::ml::SVM::RBF);
  }
  else
  {
    svm->setKernel(cv::ml::SVM::LINEAR);
  }
  return svm;
}

// Trains on the matrix; false when OpenCV refuses or leaves the SVM untrained.
bool TrainSvm(const cv::Ptr<cv::ml::SVM>& svm, const itk::VariableSizeMatrix<double>& features,
              const std::vector<double>& labels)
{
  try
  {
    const cv::Mat samples = OpenCVMatrixConversion::ToSamples(features);
    // Integer responses make OpenCV treat the labels as classes; floating-point ones would be
    // taken as values to regress on.
    const cv::Mat responses = OpenCVMatrixConversion::ToResponses(labels, CV_32S);
    return svm->train(samples, cv::ml::ROW_SAMPLE, responses) && svm->isTrained();
  }
  catch (const cv::Exception&)
  {
    return false;
  }
}
} // namespace

const std::vector<std::string>& EGFRvIIIIndexPredictor::EGFRvIIIFeatureNames()
{
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<std::string> names = MakeFeatureNames();
  return names;
}

// A folder set in mDataFolder wins over the search. The callers append \"egfrv3/...\" directly, so
// the result has to end with a path separator.
std::string EGFRvIIIIndexPredictor::DataFolder() const
{
  const std::string folder = mDataFolder.empty() ? findDataDirectory() : mDataFolder;
  if (folder.empty())
  {
    throw std::runtime_error("The data folder was not found.");
  }
  return folder;
}

// Fills both outputs and returns true, or records the error and returns false. An unknown data
// folder and an unreadable configuration take the same route, as both throw inside the try block;
// the outputs are not to be used after a false.
bool EGFRvIIIIndexPredictor::ReadConfiguration(std::string& dataFolder, vnl_matrix<double>& configuration)
{
  try
  {
    dataFolder = DataFolder();
    configuration = ReadHistogramConfiguration(dataFolder + "egfrv3/EGFRvIII_HMFeatures_Configuration.csv");
    return true;
  }
  catch (const std::exception& error)
  {
    Fail("Cannot find the file 'EGFRvIII_HMFeatures_Configuration.csv' in the ../data/egfrv3 directory. Error code : " +
         std::string(error.what()));
    return false;
  }
}

// Keeps the text for the caller and logs it. Helpers that only set mLastErrorMessage leave the
// logging to the method that called them, which avoids a second log line for one failure.
void EGFRvIIIIndexPredictor::Fail(const std::string& message)
{
  mLastErrorMessage = message;
  logger.WriteError(message);
}

// Works in two spaces. Intensities, statistics, histograms and the first set of volumes come from
// the subject's own label map; atlas comparison, second volumes, distances and region shares come
// from the atlas-space map and the templates. The images must already be rescaled, since the
// histogram limits are fixed numbers from the configuration. Input that does not fit throws
// std::invalid_argument. The age is not part of the result.
std::vector<double> EGFRvIIIIndexPredictor::ComputeSubjectFeatures(
  const ImageType::Pointer& t1ce, const ImageType::Pointer& flair, const ImageType::Pointer& t1,
  const ImageType::Pointer& t2, const ImageType::Pointer& rcbv, const ImageType::Pointer& psr,
  const ImageType::Pointer& ph, const ImageType::Pointer& axial, const ImageType::Pointer& fractional,
  const ImageType::Pointer& radial, const ImageType::Pointer& trace, const ImageType::Pointer& labels,
  const ImageType::Pointer& atlasLabels, const ImageType::Pointer& template9, const ImageType::Pointer& template21,
  const ImageType::Pointer& templateAll, const ImageType::Pointer& positiveAtlas,
  const ImageType::Pointer& negativeAtlas, const vnl_matrix<double>& histogramConfiguration)
{
  // Label scan of the subject-space map and the intensities of every image
  // inside the three regions, read at the label map's voxel indices.
  const SubjectModelSupport::TumorIntensitySamples samples = SubjectModelSupport::SampleTumorIntensities(
    labels, { t1ce, flair, t1, t2, rcbv, psr, ph, axial, fractional, radial, trace });
  const auto& regions = samples.regions;
  const std::size_t brainCount = samples.brainCount;
  const auto& intensities = samples.intensities;
  RequireImage(atlasLabels, "atlas-space label map");
  const std::array<std::pair<ImageType::Pointer, const char*>, 5> atlasSpace = { {
    { template9, "9-region template" },
    { template21, "21-region template" },
    { templateAll, "all-regions template" },
    { positiveAtlas, "EGFRvIII-positive atlas" },
    { negativeAtlas, "EGFRvIII-negative atlas" },
  } };
  for (const auto& image : atlasSpace)
  {
    RequireImage(image.first, image.second);
    // The loops and features below read two images voxel by voxel side by side, which only makes
    // sense when both share one grid.
    TumorRegionImages::RequireSameGrid(atlasLabels, "atlas-space label map", image.first, image.second);
  }
  // Checked before any row is used, as row n of the configuration belongs to list n and a short
  // table would be read past its end.
  if (histogramConfiguration.rows() != IntensityListCount || histogramConfiguration.cols() != 3)
  {
    throw std::invalid_argument("The histogram configuration must hold 33 rows of start, step and end.");
  }

  std::array<std::vector<double>, IntensityListCount> histograms;
  std::array<std::vector<double>, IntensityListCount> statistics;
  for (int list = 0; list < IntensityListCount; ++list)
  {
    const auto row = static_cast<unsigned int>(list);
    std::vector<double> counts = GetHistogramFeatures(intensities[list], histogramConfiguration(row, 0),
                                                      histogramConfiguration(row, 1), histogramConfiguration(row, 2));
    // The short list may bring more bins than it keeps, because the surplus is cut off below; the
    // other lists must give exactly ten, or all later columns would move.
    const bool enough = list == ShortHistogramList ? counts.size() >= ShortHistogramBins
                                                   : counts.size() == static_cast<std::size_t>(HistogramBins);
    if (!enough)
    {
      throw std::invalid_argument("Row " + std::to_string(list + 1) + " of the histogram configuration gives " +
                                  std::to_string(counts.size()) + " bins; " + std::to_string(HistogramBins) +
                                  " are expected.");
    }
    counts.resize(static_cast<std::size_t>(HistogramBinsKept(list)));
    // The divisor is the size of the whole list, so cutting bins does not change the share of the
    // rest. A bin with 30 of 200 intensities becomes 15. For an empty list the division has no
    // finite result, which the training handles by column.
    const double total = static_cast<double>(intensities[list].size());
    for (double& count : counts)
    {
      count = count * 100 / total;
    }
    histograms[list] = counts;
    statistics[list] = GetStatisticalFeatures(intensities[list]);
  }

  // Subject-space volumes: the enhancing count adds the cleaned enhancing
  // mask to the raw label-4 voxels, as the stored models were built.
  const auto subjectMasks = GetTumorRegionMasks(labels, 20);
  // With 500 label-4 voxels and 450 of them left in the cleaned mask, the count is 950. The
  // template-space volumes further down use the cleaned mask alone.
  const double enhancingCount = static_cast<double>(regions[RegionEnhancing].size() + CountOnes(subjectMasks[1]));
  const std::vector<double> subjectVolumes =
    GetVolumetricFeatures(static_cast<double>(regions[RegionEdema].size()), enhancingCount,
                          static_cast<double>(CountOnes(subjectMasks[2])), static_cast<double>(brainCount));

  // Template-space volumes.
  std::size_t atlasEdema = 0;
  std::size_t atlasBrain = 0;
  for (itk::ImageRegionConstIterator<ImageType> it(atlasLabels, atlasLabels->GetLargestPossibleRegion()); !it.IsAtEnd();
       ++it)
  {
    // Edema voxels count towards both sums: the labels 1, 2, 2, 0, 4 give 2 for the edema and 4
    // for the brain.
    atlasEdema += it.Get() == 2.0f ? 1 : 0;
    atlasBrain += it.Get() > 0 ? 1 : 0;
  }
  const auto atlasMasks = GetTumorRegionMasks(atlasLabels, 10);
  const std::vector<double> atlasVolumes =
    GetVolumetricFeatures(static_cast<double>(atlasEdema), static_cast<double>(CountOnes(atlasMasks[1])),
                          static_cast<double>(CountOnes(atlasMasks[2])), static_cast<double>(atlasBrain));

  // Distances of the core and the edema to the ventricles.
  ImageType::Pointer ventricles = ImageType::New();
  // The mask takes its grid from the atlas-space label map, so that its distance map can be
  // compared with those of the core and the edema.
  ventricles->CopyInformation(atlasLabels);
  ventricles->SetRegions(atlasLabels->GetLargestPossibleRegion());
  ventricles->Allocate();
  // Allocate leaves the pixels undefined, and the loop below writes only the ventricle voxels, so
  // the zeros have to be set first.
  ventricles->FillBuffer(0);
  {
    itk::ImageRegionConstIterator<ImageType> in(templateAll, templateAll->GetLargestPossibleRegion());
    itk::ImageRegionIterator<ImageType> out(ventricles, ventricles->GetLargestPossibleRegion());
    // One end test is enough for both iterators, because the template was checked against the grid
    // the mask was made from.
    for (; !in.IsAtEnd(); ++in, ++out)
    {
      const float value = in.Get();
      // Comparing floats for equality works here because the labels are small whole numbers, which
      // a float holds exactly.
      if (std::find(VentricleLabels.begin(), VentricleLabels.end(), value) != VentricleLabels.end())
      {
        out.Set(1);
      }
    }
  }
  // The edema comes straight from label 2, while the core comes from the cleaned mask, so small
  // core pieces that were dropped cannot shorten the distance.
  const std::vector<double> distances = GetDistanceFeatures(
    GetDistanceMapOfLabel(atlasLabels, 2), GetDistanceMapOfMask(atlasMasks[0]), GetDistanceMapOfMask(ventricles));

  // The negative atlas goes first and the positive one second, the reverse of this method's own
  // parameter order. Swapping them would change the first four feature columns against what a
  // stored model was trained on.
  const std::vector<double> atlasComparison = GetAtlasComparisonFeatures(atlasLabels, negativeAtlas, positiveAtlas);
  const std::vector<double> shares9 = GetRegionPercentageFeatures(atlasLabels, template9, 9);
  const std::vector<double> shares21 = GetRegionPercentageFeatures(atlasLabels, template21, 21);

  std::vector<double> features;
  features.reserve(SubjectFeatureCount);
  // Counted in matrix columns, with the age at 0, the blocks start at 1 (atlas comparison), 5 and
  // 15 (volumes), 25 (distances), 27 (statistics), 93 (histograms), 420 (nine-region shares) and
  // 429 (21-region shares).
  features.insert(features.end(), atlasComparison.begin(), atlasComparison.end());
  features.insert(features.end(), subjectVolumes.begin(), subjectVolumes.end());
  features.insert(features.end(), atlasVolumes.begin(), atlasVolumes.end());
  features.insert(features.end(), distances.begin(), distances.end());
  for (const auto& region : StatisticsRegions)
  {
    for (const auto& image : OutputImages)
    {
      // The loops run in output order, but the lists are stored in sampling order; the pair's
      // first member leads back to the right list. Region 1 and image 3 give list 1 * 11 + 3 = 14.
      const auto& values = statistics[region.first * SampledImageCount + image.first];
      features.insert(features.end(), values.begin(), values.end());
    }
  }
  // Image outside and region inside, unlike the statistics above, to match the histogram names.
  for (const auto& image : OutputImages)
  {
    for (const auto& region : HistogramRegions)
    {
      const auto& values = histograms[region.first * SampledImageCount + image.first];
      features.insert(features.end(), values.begin(), values.end());
    }
  }
  features.insert(features.end(), shares9.begin(), shares9.end());
  for (int region = 1; region <= 21; ++region)
  {
    if (region != DroppedRegionA && region != DroppedRegionB)
    {
      // Regions count from 1 and the vector from 0, so region 18 is read from entry 17.
      features.push_back(shares21[static_cast<std::size_t>(region - 1)]);
    }
  }
  // The blocks must add up: 4 + 10 + 10 + 2 + 66 + 327 + 9 + 19 = 447. A mismatch means the code
  // itself is out of step rather than the input, hence the logic_error.
  if (features.size() != SubjectFeatureCount)
  {
    throw std::logic_error("The EGFRvIII feature vector came out with " + std::to_string(features.size()) +
                           " values instead of 447.");
  }
  return features;
}

// Loads everything one subject needs and passes it to ComputeSubjectFeatures. The atlases and the
// configuration come from the caller because they are the same for all subjects, while the
// templates are read from the data folder on each call. Training passes false for removeOutliers
// and prediction true. Read errors leave as exceptions.
std::vector<double> EGFRvIIIIndexPredictor::SubjectFeatures(const SubjectMap& subject, const std::string& dataFolder,
                                                            bool removeOutliers,
                                                            const ImageType::Pointer& positiveAtlas,
                                                            const ImageType::Pointer& negativeAtlas,
                                                            const vnl_matrix<double>& configuration)
{
  // Label maps and templates skip the rescaling below, since their values are codes that are
  // compared with exact numbers.
  const auto labelMap = ReadSubjectImage(MapEntry(subject, TEVRA::SEG), "label map");
  const auto atlasMap = ReadSubjectImage(MapEntry(subject, TEVRA::ATLAS), "atlas-space label");
  const auto template9 = ReadSubjectImage(dataFolder + "egfrv3/template9regions.nii.gz", "9-region template");
  const auto template21 = ReadSubjectImage(dataFolder + "egfrv3/template21regions.nii.gz", "21-region template");
  const auto templateAll = ReadSubjectImage(dataFolder + "egfrv3/templateallregions.nii.gz", "all-regions template");
  const auto modality = [&](TEVRA::ImageModalityType key, const char* name)
  {
    const auto image = ReadSubjectImage(MapEntry(subject, key), name);
    // Outliers are removed before the rescaling, so the new range is worked out from the
    // intensities that remain.
    return RescaledTo255(removeOutliers ? RemoveIntensityOutliers<ImageType>(image) : image);
  };
  const auto t1ce = modality(TEVRA::T1Gd, "T1Gd");
  const auto rcbv = modality(TEVRA::RCBV, "RCBV");
  const auto ph = modality(TEVRA::PH, "PH");
  const auto flair = modality(TEVRA::FLAIR, "FLAIR");
  const auto t1 = modality(TEVRA::T1, "T1");
  const auto t2 = modality(TEVRA::T2, "T2");
  const auto axial = modality(TEVRA::DTI_AX, "DTI_AX");
  const auto radial = modality(TEVRA::DTI_RAD, "DTI_RAD");
  const auto fractional = modality(TEVRA::DTI_FA, "DTI_FA");
  const auto trace = modality(TEVRA::DTI_TR, "DTI_TR");
  const auto psr = modality(TEVRA::pSR, "pSR");
  // All images have the same pointer type, so two swapped arguments would compile and quietly fill
  // the wrong columns. The order is that of the parameter list, not of the reads above.
  return ComputeSubjectFeatures(t1ce, flair, t1, t2, rcbv, psr, ph, axial, fractional, radial, trace, labelMap,
                                atlasMap, template9, template21, templateAll, positiveAtlas, negativeAtlas,
                                configuration);
}

// Counts, for each voxel, how many label maps of the chosen class have tumour core there. With
// class labels 1, 0, 1 and class 1 chosen, maps 0 and 2 take part; a voxel labelled 4 in map 0 and
// 2 in map 2 ends with the count 1. A class without subjects gives an atlas of zeros.
EGFRvIIIIndexPredictor::ImageType::Pointer
EGFRvIIIIndexPredictor::MakeAtlases(const std::vector<ImageType::Pointer>& maps, const std::vector<int>& labels,
                                    int selectedLabel)
{
  if (maps.empty() || maps.size() != labels.size())
  {
    throw std::invalid_argument("The class atlases need one atlas label per label map (" + std::to_string(maps.size()) +
                                " maps, " + std::to_string(labels.size()) + " labels).");
  }
  // Maps of both classes are checked before anything is added up, so a bad map stops the run
  // whichever class is being built.
  for (std::size_t v = 0; v < maps.size(); ++v)
  {
    RequireImage(maps[v], "atlas-space label map");
    TumorRegionImages::RequireSameGrid(maps.front(), "first atlas-space label map", maps[v], "atlas-space label map");
  }
  ImageType::Pointer atlas = ImageType::New();
  // CopyInformation brings the spacing, origin, direction and largest region, but not the buffered
  // region, which must be set before Allocate can size the memory.
  atlas->CopyInformation(maps.front());
  atlas->SetRequestedRegion(maps.front()->GetLargestPossibleRegion());
  atlas->SetBufferedRegion(maps.front()->GetBufferedRegion());
  atlas->Allocate();
  atlas->FillBuffer(0);
  for (std::size_t v = 0; v < maps.size(); ++v)
  {
    if (labels[v] != selectedLabel)
    {
      continue;
    }
    itk::ImageRegionConstIterator<ImageType> in(maps[v], maps[v]->GetLargestPossibleRegion());
    itk::ImageRegionIterator<ImageType> out(atlas, atlas->GetLargestPossibleRegion());
    for (; !in.IsAtEnd(); ++in, ++out)
    {
      // Labels 1 and 4 make up the core; edema, label 2, adds nothing.
      if (in.Get() == 4.0f || in.Get() == 1.0f)
      {
        out.Set(out.Get() + 1.0f);
      }
    }
  }
  return atlas;
}

// Writes the two class atlases, the scaling means and deviations, the list of chosen columns and
// the SVM into outputFolder, which is then a complete model folder for
// EGFRvIIIPredictionOnExistingModel. It stops at the first subject that fails, because a missing
// row would set the labels against the wrong features. False means that mLastErrorMessage holds
// the reason.
bool EGFRvIIIIndexPredictor::PrepareNewEGFRvIIIPredictionModel(const std::string& /*inputFolder*/,
                                                               const std::vector<SubjectMap>& subjects,
                                                               const std::string& outputFolder)
{
  mLastErrorMessage.clear();
  vnl_matrix<double> configuration;
  std::string dataFolder;
  if (!ReadConfiguration(dataFolder, configuration))
  {
    return false;
  }
  if (subjects.empty())
  {
    Fail("Training on the given subjects failed. Error code : the subject list is empty.");
    return false;
  }

  // First pass: the class atlases from the atlas-space label maps.
  std::vector<ImageType::Pointer> atlasMaps;
  std::vector<int> atlasLabels;
  std::vector<double> ages;
  std::vector<double> classLabels;
  for (std::size_t i = 0; i < subjects.size(); ++i)
  {
    std::cout << "Patient's data loaded:" << i + 1 << std::endl;
    try
    {
      // All label maps stay in memory until both atlases are built, as each atlas is a sum over
      // many subjects.
      atlasMaps.push_back(ReadSubjectImage(MapEntry(subjects[i], TEVRA::ATLAS), "atlas-space label"));
      const std::string clinicalFile = MapEntry(subjects[i], TEVRA::FEAT);
      const auto rows = NumberTableReading::ReadTable(clinicalFile);
      // One line per subject keeps the labels in step with the subjects.
      if (rows.size() != 1 || rows.front().size() < 2)
      {
        throw std::runtime_error("The clinical file '" + clinicalFile + "' holds " + std::to_string(rows.size()) +
                                 " lines of " + std::to_string(rows.front().size()) +
                                 " values; one line with the age and the EGFRvIII status is expected.");
      }
      const double status = rows.front()[1];
      const double truncated = std::trunc(status);
      // The cast drops the fraction, so the range is tested first. Not-a-number and values too
      // large for an int become -1, a label that neither atlas selects.
      atlasLabels.push_back(std::fabs(truncated) < INT_MAX ? static_cast<int>(truncated) : -1);
      ages.push_back(rows.front()[0]);
      // The SVM learns the status as 1 or -1: a clinical line of 54,1 gives the age 54 and the
      // class 1, and 54,0 gives the class -1.
      classLabels.push_back(status != 0 ? 1.0 : -1.0);
    }
    catch (const std::exception& error)
    {
      Fail("Error in calculating the features for patient ID = " + MapEntry(subjects[i], TEVRA::SUDOID) +
           "Error code : " + error.what());
      return false;
    }
    // Shares of the training: atlas maps, features, then the column search.
    ReportRunPart(m_ProgressObserver, 0.0, 0.05, i + 1, subjects.size());
  }
  ImageType::Pointer negativeAtlas;
  ImageType::Pointer positiveAtlas;
  try
  {
    // Status 0 feeds the negative atlas and status 1 the positive one. Both are written to the
    // model folder because prediction compares new subjects with these same atlases.
    negativeAtlas = MakeAtlases(atlasMaps, atlasLabels, 0);
    positiveAtlas = MakeAtlases(atlasMaps, atlasLabels, 1);
    for (const auto& [atlas, name] :
         { std::make_pair(negativeAtlas, "/EGFRneg.nii.gz"), std::make_pair(positiveAtlas, "/EGFRpos.nii.gz") })
    {
      try
      {
        WriteImageFileOrThrow(atlas, outputFolder + name);
      }
      catch (const ImageWriteError& error)
      {
        throw std::runtime_error("The atlas '" + outputFolder + name + "' could not be written: " + error.Reason());
      }
    }
  }
  catch (const std::exception& error)
  {
    Fail("Error in writing output files to the output directory = " + outputFolder + "Error code : " + error.what());
    return false;
  }
  // Frees the label maps before the second pass, which reads each subject's map again together
  // with its other images.
  atlasMaps.clear();

  // Second pass: one feature row per subject.
  itk::VariableSizeMatrix<double> features(static_cast<unsigned int>(subjects.size()), FeatureColumnCount);
  for (std::size_t i = 0; i < subjects.size(); ++i)
  {
    std::cout << "Patient's data loaded:" << i + 1 << std::endl;
    const SubjectMap& subject = subjects[i];
    try
    {
      const std::vector<double> values =
        SubjectFeatures(subject, dataFolder, false, positiveAtlas, negativeAtlas, configuration);
      const auto row = static_cast<unsigned int>(i);
      features(row, 0) = ages[i];
      for (unsigned int k = 1; k < FeatureColumnCount; ++k)
      {
        // Column 0 is the age, so value k - 1 of the 447 lands in column k, up to value 446 in
        // column 447.
        features(row, k) = values[k - 1];
      }
    }
    catch (const std::exception& error)
    {
      Fail("Error in calculating the features for patient ID = " + MapEntry(subject, TEVRA::SUDOID) +
           "Error code : " + error.what());
      return false;
    }
    ReportRunPart(m_ProgressObserver, 0.05, 0.5, i + 1, subjects.size());
  }
  std::cout << std::endl << "Features loaded....." << std::endl << "Feature writing started:" << std::endl;

  itk::VariableSizeMatrix<double> scaled;
  itk::VariableLengthVector<double> means;
  itk::VariableLengthVector<double> deviations;
  mFeatureScalingLocalPtr.ScaleGivenTrainingFeatures(features, scaled, means, deviations);
  // A column without spread scales to 0 / 0, and one holding a not-a-number
  // or an infinity (an empty region, a zero volume in a ratio) has no usable
  // mean or deviation. Such a column carries no information; its NaNs would
  // poison every SVM trained on it. It becomes 0 for the training, and its
  // stored mean and deviation become 0, which the prediction scales to 0 too.
  for (unsigned int column = 0; column < scaled.Cols(); ++column)
  {
    if (deviations[column] == 0 || !std::isfinite(deviations[column]) || !std::isfinite(means[column]))
    {
      means[column] = 0;
      deviations[column] = 0;
      for (unsigned int row = 0; row < scaled.Rows(); ++row)
      {
        scaled(row, column) = 0;
      }
    }
  }
  try
  {
    for (const auto& [values, name] : { std::make_pair(&means, "/EGFRvIII_ZScore_Mean.csv"),
                                        std::make_pair(&deviations, "/EGFRvIII_ZScore_Std.csv") })
    {
      // Writing comes after the clean-up above, so the files hold the zeros of the blanked columns
      // and prediction treats those columns as the training did.
      writeValuesCSV(StoredModelScoring::ToStdVector(*values), outputFolder + name, false);
      RequireWritten(outputFolder + name);
    }
  }
  catch (const std::exception& error)
  {
    std::cout << "scaling writing error" << std::endl;
    Fail("Error in writing output files to the output directory = " + outputFolder + "Error code : " + error.what());
    return false;
  }
  std::cout << std::endl
            << "Scaling done....." << std::endl
            << "Feature writing started:" << std::endl
            << std::endl
            << "Building model....." << std::endl;
  try
  {
    if (!SelectModelFeaturesForTrainingSVMFFSel(scaled, classLabels, outputFolder))
    {
      // The search reports trouble either by an exception or by false with a message. Throwing
      // here brings both to the catch block below, which adds the prefix and writes the log line.
      throw std::runtime_error(mLastErrorMessage);
    }
  }
  catch (const std::exception& error)
  {
    Fail("Training on the given subjects failed. Error code : " + std::string(error.what()));
    return false;
  }
  mLastErrorMessage.clear();
  std::cout << std::endl << "Model saved to the output directory." << std::endl;
  ReportRunPart(m_ProgressObserver, 0.98, 1.0, 1, 1);
  return true;
}

std::vector<double> EGFRvIIIIndexPredictor::CalculatePerformanceMeasures(itk::VariableLengthVector<double> predictions,
                                                                         std::vector<double> labels)
{
  const auto counts = CountBinaryClassification(StoredModelScoring::ToStdVector(predictions), labels);
  const auto ratio = [](std::size_t a, std::size_t b) { return static_cast<double>(a) / static_cast<double>(b); };
  const double sensitivity = ratio(counts.truePositives, counts.truePositives + counts.falseNegatives);
  const double specificity = ratio(counts.trueNegatives, counts.trueNegatives + counts.falsePositives);
  return { ratio(counts.truePositives + counts.trueNegatives, counts.predictions), sensitivity, specificity,
           (sensitivity + specificity) * 0.5 };
}

// Trains on all rows and then predicts those same rows, so the measures tell how well the columns
// separate the training data and not how the model does on unseen subjects. No rows are held back.
std::vector<double> EGFRvIIIIndexPredictor::InternalCrossValidationResubstitution(
  itk::VariableSizeMatrix<double> features, std::vector<double> labels, double cost, double gamma, int kernel)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  cv::Ptr<cv::ml::SVM> svm = MakeSvm(cost, gamma, kernel);
  if (!TrainSvm(svm, features, labels))
  {
    // An SVM that does not train judges the columns as worthless.
    return { nan, nan, nan, nan };
  }
  const cv::Mat samples = OpenCVMatrixConversion::ToSamples(features);
  itk::VariableLengthVector<double> predicted(samples.rows);
  std::vector<double> raw(static_cast<std::size_t>(samples.rows));
  for (int row = 0; row < samples.rows; ++row)
  {
    predicted[static_cast<unsigned int>(row)] = svm->predict(samples.row(row));
  }
  for (int row = 0; row < samples.rows; ++row)
  {
    // The raw decision values serve the console note below; the measures are worked out from the
    // predicted classes.
    raw[static_cast<std::size_t>(row)] = svm->predict(samples.row(row), cv::noArray(), cv::ml::StatModel::RAW_OUTPUT);
  }
  if (samples.rows > 1 && raw[1] < 0 && predicted[1] > 0)
  {
    std::cout << "signs flipped\n" << std::endl;
  }
  return CalculatePerformanceMeasures(predicted, labels);
}

// Returns the highest balanced accuracy that a linear SVM reaches on these columns over the cost
// grid. The result starts at 0 and moves only upwards, so it stays 0 when no cost gives a usable
// model. The cost itself is not returned; TrainChosenModel looks for it again.
double EGFRvIIIIndexPredictor::BestPerformanceOverCosts(const itk::VariableSizeMatrix<double>& features,
                                                        const std::vector<double>& labels)
{
  double best = 0;
  for (const double cost : CostGrid())
  {
    const double performance = InternalCrossValidationResubstitution(features, labels, cost, 0.01, 1)[3];
    ++mSelectionEvaluations;
    if (performance > best)
    {
      best = performance;
    }
    if (best >= 1)
    {
      break; // nothing can beat a perfect balanced accuracy
    }
  }
  return best;
}

// Lists the columns not chosen yet in ascending order, which the search needs for its rule on
// ties. With columns 2 and 0 chosen out of 4, the result is 1 and 3.
std::vector<int> EGFRvIIIIndexPredictor::UpdateUnselectedFeatures(std::vector<int> selected, int columnCount)
{
  std::vector<int> unselected;
  for (int column = 0; column < columnCount; ++column)
  {
    if (std::find(selected.begin(), selected.end(), column) == selected.end())
    {
      unselected.push_back(column);
    }
  }
  return unselected;
}

std::vector<double> EGFRvIIIIndexPredictor::NormalizeHistogramFeatures(std::vector<double> values, int total)
{
  for (double& value : values)
  {
    value = value * 100 / total;
  }
  return values;
}

// Greedy forward search: each round tries every remaining column together with those already
// chosen and keeps the best one. A chosen column is never given up again. The result need not be
// the best set of all, but trying all sets of 448 columns is out of reach. The features must be
// scaled already.
bool EGFRvIIIIndexPredictor::SelectModelFeaturesForTrainingSVMFFSel(const itk::VariableSizeMatrix<double>& features,
                                                                    const std::vector<double>& labels,
                                                                    std::string outputFolder)
{
  CheckSelectionInput(features, labels);
  mSelectionEvaluations = 0;
  const int columnCount = static_cast<int>(features.Cols());
  std::vector<int> selected;
  std::vector<double> history;
  std::vector<int> unselected = UpdateUnselectedFeatures(selected, columnCount);
  // The search tries at most n + (n - 1) + ... + 1 column sets; it is told
  // against that bound and jumps ahead when a perfect set ends it early.
  const auto n = static_cast<std::size_t>(columnCount);
  // For 448 columns the bound is 448 * 449 / 2 = 100576 column sets, each with up to eleven SVM
  // trainings.
  const std::size_t bound = n * (n + 1) / 2;
  std::size_t tried = 0;
  while (!unselected.empty())
  {
    // Starting below 0 lets the first candidate win even when its performance is 0, so each round
    // ends with a column taken from the list.
    double best = -1;
    int bestColumn = unselected.front();
    for (const int candidate : unselected)
    {
      std::vector<int> columns = selected;
      columns.push_back(candidate);
      // The candidates are judged on rounded values; TrainChosenModel trains on the unrounded
      // ones.
      const double performance = BestPerformanceOverCosts(Columns(features, columns, true), labels);
      ReportRunPart(m_ProgressObserver, 0.5, 0.98, ++tried, bound);
      // The strict comparison leaves a tie with the column tried first, which is the lowest number
      // because the list ascends.
      if (performance > best)
      {
        best = performance;
        bestColumn = candidate;
      }
      if (best >= 1)
      {
        break; // ties go to the lower column, and nothing beats a perfect one
      }
    }
    history.push_back(best);
    selected.push_back(bestColumn);
    std::cout << "CurrentSize=" << selected.size() << " Performance=" << best << std::endl;
    if (best >= 1)
    {
      // The chosen columns end at the first best step: once a step is perfect
      // no later step can change them, so the search ends here.
      break;
    }
    unselected = UpdateUnselectedFeatures(selected, columnCount);
  }
  std::cout << "Feature Selection Done!!!" << std::endl;
  // max_element returns the first of several equal maxima, which gives the shortest best set. A
  // history of 0.7, 0.8, 0.8 yields position 1, so the first two columns are kept and the third is
  // dropped.
  const auto firstBest = std::max_element(history.begin(), history.end()) - history.begin();
  const std::vector<int> chosen(selected.begin(), selected.begin() + firstBest + 1);
  return TrainChosenModel(features, labels, chosen, outputFolder);
}

// Skips the search and trains on a fixed list of columns. Input that does not fit throws, while a
// failure in the training itself comes back as false.
bool EGFRvIIIIndexPredictor::SelectModelFeaturesForTrainingFromStudy(const itk::VariableSizeMatrix<double>& features,
                                                                     const std::vector<double>& labels,
                                                                     std::string outputFolder)
{
  CheckSelectionInput(features, labels);
  // Column 0 is the age. Columns 1 to 4 are the atlas comparison, and 420 and 421 the Frontal and
  // Temporal shares. Column 54 is 27 + 22 + 5, the deviation of the third output image in the
  // non-enhancing region. The list ascends, so its last entry decides the width needed.
  const std::vector<int> study = { 1, 2, 3, 4, 54, 420, 421 };
  if (features.Cols() <= static_cast<unsigned int>(study.back()))
  {
    throw std::invalid_argument("The study's feature columns need a matrix of at least 422 columns.");
  }
  return TrainChosenModel(features, labels, study, outputFolder);
}

// Writes the column list, finds the cost for it and saves the final SVM. Failures set
// mLastErrorMessage without logging it and return false, so the caller has to report them. The
// list and the SVM belong together: the file keeps the order in which the columns were trained.
bool EGFRvIIIIndexPredictor::TrainChosenModel(const itk::VariableSizeMatrix<double>& features,
                                              const std::vector<double>& labels, const std::vector<int>& chosen,
                                              const std::string& outputFolder)
{
  const std::string selectedFile = outputFolder + "/EGFRvIII_SelectedFeatures.csv";
  {
    std::ofstream file(selectedFile, std::ios::out | std::ios::trunc);
    for (const int column : chosen)
    {
      file << column << "\n";
    }
    // Closing flushes the buffer, so the test that follows also catches a write that fails at the
    // very end.
    file.close();
    if (!file)
    {
      mLastErrorMessage = "The file '" + selectedFile + "' could not be written.";
      return false;
    }
  }
  const itk::VariableSizeMatrix<double> chosenMatrix = Columns(features, chosen, false);
  double best = 0;
  // This cost of 1 is used when no cost in the grid reaches a balanced accuracy above 0.
  double chosenCost = 1;
  for (const double cost : CostGrid())
  {
    const double performance = InternalCrossValidationResubstitution(chosenMatrix, labels, cost, 0.01, 1)[3];
    // On equal performance the earlier and therefore smaller cost stays, which means the stronger
    // regularisation.
    if (performance > best)
    {
      best = performance;
      chosenCost = cost;
    }
  }
  std::cout << "Optimal C=" << chosenCost << std::endl;

  const std::string modelFile = outputFolder + "/EGFRvIII_SVM_Model.xml";
  cv::Ptr<cv::ml::SVM> svm = MakeSvm(chosenCost, 0.01, 1);
  // The SVMs of the cost search were thrown away, so the model to be saved is trained once more
  // with the cost found.
  if (!TrainSvm(svm, chosenMatrix, labels))
  {
    mLastErrorMessage = "The SVM did not train on the selected features (are both classes present?).";
    return false;
  }
  try
  {
    svm->save(modelFile);
    RequireWritten(modelFile);
  }
  catch (const std::exception& error)
  {
    mLastErrorMessage = "The SVM model '" + modelFile + "' could not be written: " + error.what();
    return false;
  }
  return true;
}

// Scores each subject with a stored model and writes the raw, scaled and selected features and
// results.csv to outputFolder. The scores come back in the order of the subjects. All model
// parameters are read and checked before the first image, so an unusable folder is noticed early.
// A subject that fails ends the whole run with an empty list.
std::vector<double> EGFRvIIIIndexPredictor::EGFRvIIIPredictionOnExistingModel(const std::string& modelFolder,
                                                                              const std::string& /*inputFolder*/,
                                                                              const std::vector<SubjectMap>& subjects,
                                                                              const std::string& outputFolder)
{
  mLastErrorMessage.clear();
  std::cout << "Started reading model parameters" << std::endl;
  vnl_matrix<double> configuration;
  std::string dataFolder;
  if (!ReadConfiguration(dataFolder, configuration))
  {
    return {};
  }

  // The stored parameters must fit the 448 feature columns before anything is
  // scaled or selected with them.
  const auto readParameters = [&](const std::string& name, std::size_t minimumCount)
  {
    const std::string path = modelFolder + name;
    try
    {
      std::vector<double> values = ReadValueList(path);
      // The count is a lower limit; further values in the file are read but not used.
      if (values.size() < minimumCount)
      {
        throw std::runtime_error("it holds " + std::to_string(values.size()) + " values; " +
                                 std::to_string(minimumCount) + " are expected");
      }
      return values;
    }
    catch (const std::exception& error)
    {
      throw std::runtime_error("Error in reading the file: " + path + ". Error code : " + error.what());
    }
  };
  itk::VariableLengthVector<double> means(FeatureColumnCount);
  itk::VariableLengthVector<double> deviations(FeatureColumnCount);
  std::vector<double> selectedColumns;
  try
  {
    const std::vector<double> meanValues = readParameters("/EGFRvIII_ZScore_Mean.csv", FeatureColumnCount);
    const std::vector<double> deviationValues = readParameters("/EGFRvIII_ZScore_Std.csv", FeatureColumnCount);
    for (unsigned int column = 0; column < FeatureColumnCount; ++column)
    {
      means[column] = meanValues[column];
      deviations[column] = deviationValues[column];
    }
    std::cout << modelFolder + "/EGFRvIII_SelectedFeatures.csv" << std::endl;
    selectedColumns = readParameters("/EGFRvIII_SelectedFeatures.csv", 1);
    for (const double column : selectedColumns)
    {
      // Written as the negation of the valid range so that not-a-number, which fails both
      // comparisons, is turned down too. Valid columns run from 0 to 447.
      if (!(column >= 0 && column < FeatureColumnCount))
      {
        throw std::runtime_error("Error in reading the file: " + modelFolder +
                                 "/EGFRvIII_SelectedFeatures.csv. Error code : the column " +
                                 NumberText::Shortest(column) + " lies outside the 448 feature columns");
      }
    }
    std::vector<std::size_t> usedColumns;
    for (const double column : selectedColumns)
    {
      // The column numbers were read as doubles; the range check above is what makes this cast to
      // an unsigned index well defined.
      usedColumns.push_back(static_cast<std::size_t>(column));
    }
    StoredModelChecks::RequireScalingValues(StoredModelScoring::ToStdVector(means),
                                            modelFolder + "/EGFRvIII_ZScore_Mean.csv",
                                            StoredModelScoring::ToStdVector(deviations),
                                            modelFolder + "/EGFRvIII_ZScore_Std.csv", usedColumns);
  }
  catch (const std::exception& error)
  {
    Fail(error.what());
    return {};
  }

  ImageType::Pointer negativeAtlas;
  ImageType::Pointer positiveAtlas;
  // The pairs hold the addresses of the two pointers, so the loop fills the variables declared
  // above and not copies of them.
  for (auto [atlas, name] :
       { std::make_pair(&negativeAtlas, "/EGFRneg.nii.gz"), std::make_pair(&positiveAtlas, "/EGFRpos.nii.gz") })
  {
    try
    {
      *atlas = ReadImage<ImageType>(modelFolder + name);
    }
    catch (const ImageReadError& error)
    {
      Fail("Error in reading atlas files: " + modelFolder + name + " cannot be read. " + error.what());
      return {};
    }
  }
  std::cout << "Finished readig model parameters" << std::endl;

  itk::VariableSizeMatrix<double> features(static_cast<unsigned int>(subjects.size()), FeatureColumnCount);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < subjects.size(); ++i)
  {
    std::cout << "Subject No:" << i << std::endl;
    const SubjectMap& subject = subjects[i];
    // The names grow in step with the matrix rows, so names[i] labels row i in all the tables
    // written below.
    names.push_back(MapEntry(subject, TEVRA::SUDOID));
    try
    {
      const std::vector<double> values =
        SubjectFeatures(subject, dataFolder, true, positiveAtlas, negativeAtlas, configuration);
      const std::string clinicalFile = MapEntry(subject, TEVRA::FEAT);
      const auto rows = NumberTableReading::ReadTable(clinicalFile);
      const auto row = static_cast<unsigned int>(i);
      features(row, 0) = rows.back().front(); // the age of the last line
      for (unsigned int k = 1; k < FeatureColumnCount; ++k)
      {
        features(row, k) = values[k - 1];
      }
    }
    catch (const std::exception& error)
    {
      Fail("Error in calculating the features for patient ID = " + MapEntry(subject, TEVRA::SUDOID) +
           "Error code : " + error.what());
      return {};
    }
    ReportRunPart(m_ProgressObserver, 0.0, 0.9, i + 1, subjects.size());
  }

  std::cout << "Feature writing started:" << std::endl;
  const auto& featureNames = EGFRvIIIFeatureNames();
  std::vector<double> scores;
  try
  {
    // The raw table is written before the scaling, so it is there to look at even if a later step
    // fails.
    SubjectModelSupport::WriteFeatureTable(features, names, featureNames, outputFolder + "/RawFeatures.csv");
    RequireWritten(outputFolder + "/RawFeatures.csv");
    // The new subjects are scaled with the stored means and deviations of the training, not with
    // their own, because the SVM knows the features on that scale alone.
    const auto scaled = mFeatureScalingLocalPtr.ScaleGivenTestingFeatures(features, means, deviations);
    SubjectModelSupport::WriteFeatureTable(scaled, names, featureNames, outputFolder + "/ScaledFeatures.csv");
    RequireWritten(outputFolder + "/ScaledFeatures.csv");
    itk::VariableLengthVector<double> columnList(static_cast<unsigned int>(selectedColumns.size()));
    std::vector<std::string> selectedNames;
    for (std::size_t k = 0; k < selectedColumns.size(); ++k)
    {
      columnList[static_cast<unsigned int>(k)] = selectedColumns[k];
      // The heading is looked up with the same number as the column, which keeps the heading row
      // and the selected values in the same order.
      selectedNames.push_back(featureNames[static_cast<std::size_t>(selectedColumns[k])]);
    }
    const auto selected = SelectModelFeatures(scaled, columnList);
    SubjectModelSupport::WriteFeatureTable(selected, names, selectedNames,
                                           outputFolder + "/ScaledSelectedFeatures.csv");
    RequireWritten(outputFolder + "/ScaledSelectedFeatures.csv");

    const std::string resultsFile = outputFolder + "/results.csv";
    std::ofstream results(resultsFile, std::ios::out | std::ios::trunc);
    results << "SubjectName,Score, Result \n";
    const std::string linearModel = modelFolder + "/EGFRvIII_SVM_Model.csv";
    const std::string svmModel = modelFolder + "/EGFRvIII_SVM_Model.xml";
    try
    {
      // The linear CSV model takes precedence; the XML model is used only when the folder has no
      // CSV.
      if (orvel::fileExists(linearModel))
      {
        const auto decisions = DistanceFunctionLinear(selected, linearModel);
        for (unsigned int i = 0; i < decisions.Size(); ++i)
        {
          // The sign is turned so that both kinds of model read alike in the results: a decision
          // of -0.8 becomes the score 0.8 and is listed as Mutant, 0.8 becomes -0.8 and Wildtype.
          const double score = -decisions[i];
          scores.push_back(score);
          const char* verdict = std::isinf(score) ? ", Not determined \n" : score < 0 ? ", Wildtype \n" : ", Mutant \n";
          results << names[i] << "," << NumberText::Fixed6(score) << verdict;
        }
      }
      else if (orvel::fileExists(svmModel))
      {
        for (const double score : predictOpenCVSVM(selected, svmModel))
        {
          // The score is appended only after its line is written, so the size of the list is still
          // the index of the current subject. Moving the push_back up would print the next
          // subject's name.
          results << names[scores.size()] << "," << NumberText::Fixed6(score)
                  << (score < 0 ? ", Wildtype \n" : ", Mutant \n");
          scores.push_back(score);
        }
      }
      else
      {
        throw std::runtime_error("the model folder holds neither 'EGFRvIII_SVM_Model.csv' nor "
                                 "'EGFRvIII_SVM_Model.xml'");
      }
    }
    catch (const std::exception& error)
    {
      // The run goes on from here: results.csv is closed with the lines written so far, and the
      // scores gathered up to this point are returned. The caller learns of the failure from
      // mLastErrorMessage.
      Fail("Error caught during testing: " + std::string(error.what()));
    }
    // Closing first brings out errors from the last buffered lines, which the test below then
    // sees.
    results.close();
    if (!results)
    {
      throw std::runtime_error("The file '" + resultsFile + "' could not be written.");
    }
  }
  catch (const std::exception& error)
  {
    Fail("Error caught during testing: " + std::string(error.what()));
    return {};
  }
  ReportRunPart(m_ProgressObserver, 0.9, 1.0, 1, 1);
  return scores;
}
