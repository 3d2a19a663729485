/*
 * Turns the survival predictor's feature and scoring calls into calls to RegionStatistics,
 * TumorRegionImages and StoredModelScoring, adding the choices that belong to this predictor:
 * volume layout, piece size limit, distance order and CSV layout. Volumes, masks and distances
 * become feature rows at the caller; the scaled rows then pass through SelectModelFeatures, a
 * distance function and CombineEstimates. No method here keeps a result in the object, so data
 * travels through arguments and return values alone.
 */
#include "SurvivalPredictor.h"

#include "RegionStatistics.h"
#include "StoredModelScoring.h"
#include "TevraGlobals.h"
#include "TumorRegionImages.h"

SurvivalPredictor::SurvivalPredictor()
  : mEighteenMonthModelFileName("Survival_SVM_Model18.xml"), mSixMonthModelFileName("Survival_SVM_Model6.xml")
{
  logger.UseNewFile(dailyLogFile);
}

SurvivalPredictor::~SurvivalPredictor() = default;

std::vector<double> SurvivalPredictor::GetStatisticalFeatures(const std::vector<double>& samples)
{
  return RegionStatistics::StatisticalFeatures(samples);
}

std::vector<double> SurvivalPredictor::GetHistogramFeatures(const std::vector<double>& samples, const double& start,
                                                            const double& step, const double& end)
{
  return RegionStatistics::HistogramFeatures(samples, start, step, end);
}

// The layout argument sets these volume values apart from those of EGFRvIIIIndexPredictor, which
// calls the same function with a layout of its own.
std::vector<double> SurvivalPredictor::GetVolumetricFeatures(const double& edema, const double& enhancing,
                                                             const double& nonEnhancing, const double& whole)
{
  return RegionStatistics::VolumetricFeatures(edema, enhancing, nonEnhancing, whole,
                                              RegionStatistics::VolumeLayout::Survival);
}

std::vector<SurvivalPredictor::ImageType::Pointer>
SurvivalPredictor::GetTumorRegionMasks(const ImageType::Pointer& labels)
{
  // With the limit at 99, a core piece of 99 voxels drops out and one of 100 voxels stays.
  return TumorRegionImages::TumorRegionMasks(labels, SurvivalSizeLimit);
}

SurvivalPredictor::ImageType::Pointer SurvivalPredictor::GetDistanceMapOfLabel(const ImageType::Pointer& labels,
                                                                               const int& label)
{
  return TumorRegionImages::DistanceMapOfLabel(labels, label);
}

SurvivalPredictor::ImageType::Pointer SurvivalPredictor::GetDistanceMapOfMask(const ImageType::Pointer& mask)
{
  return TumorRegionImages::DistanceMapOfMask(mask);
}

std::vector<double> SurvivalPredictor::GetDistanceFeatures(const ImageType::Pointer& edemaMap,
                                                           const ImageType::Pointer& coreMap,
                                                           const ImageType::Pointer& referenceMap)
{
  // The false belongs to the order the header promises, edema distance before core distance;
  // EGFRvIIIIndexPredictor passes true.
  return TumorRegionImages::DistanceFeatures(edemaMap, coreMap, referenceMap, false);
}

std::vector<double> SurvivalPredictor::GetAtlasRegionPercentageFeatures(const std::vector<ImageType::Pointer>& masks,
                                                                        const ImageType::Pointer& atlasLabels)
{
  return TumorRegionImages::AtlasRegionPercentageFeatures(masks, atlasLabels);
}

itk::VariableLengthVector<double> SurvivalPredictor::DistanceFunction(const itk::VariableSizeMatrix<double>& features,
                                                                      const std::string& modelFile)
{
  using namespace StoredModelScoring;
  // The file is read anew on each call. Bias and kernel width come from the same file as the
  // support vectors, so the three cannot get mixed between models.
  const SupportVectors model = ReadSupportVectors(modelFile, CsvLayout::WithBiasAndGamma);
  return RbfDecisionValues(features, model, model.rho, model.gamma);
}

itk::VariableLengthVector<double>
SurvivalPredictor::DistanceFunctionLinear(const itk::VariableSizeMatrix<double>& features, const std::string& modelFile)
{
  using namespace StoredModelScoring;
  // This layout has a bias but no kernel width, so a file made for DistanceFunction does not
  // belong here.
  return LinearDecisionValues(features, ReadSupportVectors(modelFile, CsvLayout::WithBias));
}

itk::VariableSizeMatrix<double> SurvivalPredictor::SelectModelFeatures(const itk::VariableSizeMatrix<double>& features,
                                                                       const std::vector<double>& columns)
{
  return StoredModelScoring::SelectColumns(features, columns);
}

itk::VariableSizeMatrix<double> SurvivalPredictor::SelectModelFeatures(const itk::VariableSizeMatrix<double>& features,
                                                                       const itk::VariableLengthVector<double>& columns)
{
  // Converts the list and then takes the same path as the std::vector overload, so equal lists
  // give equal matrices.
  return StoredModelScoring::SelectColumns(features, StoredModelScoring::ToStdVector(columns));
}

std::vector<double> SurvivalPredictor::CombineEstimates(const itk::VariableLengthVector<double>& sixMonths,
                                                        const itk::VariableLengthVector<double>& eighteenMonths)
{
  using namespace StoredModelScoring;
  // The scores are paired by position, so both lists must cover the same subjects in the same
  // order.
  return CombineSurvivalEstimates(ToStdVector(sixMonths), ToStdVector(eighteenMonths));
}

std::vector<double> SurvivalPredictor::CombineEstimates(const std::vector<double>& sixMonths,
                                                        const std::vector<double>& eighteenMonths)
{
  return StoredModelScoring::CombineSurvivalEstimates(sixMonths, eighteenMonths);
}
