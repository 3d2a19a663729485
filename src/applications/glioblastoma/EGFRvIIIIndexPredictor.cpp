/*
 * Gives the EGFRvIII index its feature and scoring steps by forwarding each call to
 * RegionStatistics, TumorRegionImages or StoredModelScoring. What it adds are the choices this
 * model depends on: the volume layout, the size limit for region shares, the flag for the distance
 * features and the CSV layout with a bias. No method keeps results between calls, so the caller
 * carries features from one step to the next.
 */
#include "EGFRvIIIIndexPredictor.h"

#include "RegionStatistics.h"
#include "StoredModelScoring.h"
#include "TevraGlobals.h"
#include "TumorRegionImages.h"

// The log file is handed over once, here, so dailyLogFile has to be set before a predictor is
// constructed. The model name is only a default for callers: DistanceFunctionLinear takes its path
// as an argument.
EGFRvIIIIndexPredictor::EGFRvIIIIndexPredictor() : mEGFRvIIIModelFileName("EGFRvIII_SVM_Model.xml")
{
  logger.UseNewFile(dailyLogFile);
}

EGFRvIIIIndexPredictor::~EGFRvIIIIndexPredictor() = default;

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

std::vector<double> EGFRvIIIIndexPredictor::GetVolumetricFeatures(const double& edema, const double& enhancing,
                                                                  const double& nonEnhancing, const double& whole)
{
  // The layout fixes which volume values come out and in what order; a stored model fits only the
  // layout it was trained on.
  return RegionStatistics::VolumetricFeatures(edema, enhancing, nonEnhancing, whole,
                                              RegionStatistics::VolumeLayout::EGFRvIII);
}

std::vector<EGFRvIIIIndexPredictor::ImageType::Pointer>
EGFRvIIIIndexPredictor::GetTumorRegionMasks(const ImageType::Pointer& labels, int sizeLimit)
{
  // The size limit is the caller's here, unlike the fixed one used for the region shares.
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

// The const references protect only the pointers, not the voxels: maps passed in come back
// changed. A caller that still needs the signed distances has to copy them first.
std::vector<double> EGFRvIIIIndexPredictor::GetDistanceFeatures(const ImageType::Pointer& edemaMap,
                                                                const ImageType::Pointer& coreMap,
                                                                const ImageType::Pointer& referenceMap)
{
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
  // With the limit of 10, a core piece of 10 voxels is dropped and one of 11 counts. Changing it
  // shifts the shares away from those a stored model was trained with.
  return TumorRegionImages::RegionPercentageFeatures(labels, regions, regionCount, RegionShareSizeLimit);
}

itk::VariableLengthVector<double>
EGFRvIIIIndexPredictor::DistanceFunctionLinear(const itk::VariableSizeMatrix<double>& features,
                                               const std::string& modelFile)
{
  using namespace StoredModelScoring;
  // The file is read on every call, so a replaced model takes effect at once. WithBias keeps the
  // last column out of the weights; read as a feature, it would leave the support vectors one
  // column wider than the feature matrix.
  return LinearDecisionValues(features, ReadSupportVectors(modelFile, CsvLayout::WithBias));
}

itk::VariableSizeMatrix<double>
EGFRvIIIIndexPredictor::SelectModelFeatures(const itk::VariableSizeMatrix<double>& features,
                                            const itk::VariableLengthVector<double>& columns)
{
  // The order of the list matters because a linear score pairs columns by position: the list must
  // follow the order of the columns in the support-vector file.
  return StoredModelScoring::SelectColumns(features, StoredModelScoring::ToStdVector(columns));
}
