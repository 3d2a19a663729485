/*
 * Gives the molecular subtype predictor its own settings on top of the shared feature and scoring
 * code. The work is done in RegionStatistics, TumorRegionImages and StoredModelScoring; what is
 * decided here is the volume layout, the size limit, the number of template regions and the CSV
 * layout. A change to one of these changes the feature values or the way a model is read, so
 * stored models would no longer fit. Apart from the constructor, the methods leave the object's
 * members untouched.
 */
#include "MolecularSubtypePredictor.h"

#include "RegionStatistics.h"
#include "StoredModelScoring.h"
#include "TevraGlobals.h"
#include "TumorRegionImages.h"

MolecularSubtypePredictor::MolecularSubtypePredictor()
  : mProneuralModelFileName("ProneuralModelFile.xml"), mNeuralModelFileName("NeuralModelFile.xml"),
    mClassicalModelFileName("ClassicalModelFile.xml"), mMesenchymalModelFileName("MessenchymalModelFile.xml")
{
  // The log file name is read at construction, so it has to be set before the object is made.
  logger.UseNewFile(dailyLogFile);
}

MolecularSubtypePredictor::~MolecularSubtypePredictor() = default;

std::vector<double> MolecularSubtypePredictor::GetStatisticalFeatures(const std::vector<double>& samples)
{
  return RegionStatistics::StatisticalFeatures(samples);
}

std::vector<double> MolecularSubtypePredictor::GetHistogramFeatures(const std::vector<double>& samples,
                                                                    const double& start, const double& step,
                                                                    const double& end)
{
  return RegionStatistics::HistogramFeatures(samples, start, step, end);
}

// The four counts are all doubles taken by position, so a mixed-up order compiles unnoticed. The
// layout tag selects the arrangement of values this predictor expects.
std::vector<double> MolecularSubtypePredictor::GetVolumetricFeatures(const double& edema, const double& enhancing,
                                                                     const double& nonEnhancing, const double& whole)
{
  return RegionStatistics::VolumetricFeatures(edema, enhancing, nonEnhancing, whole,
                                              RegionStatistics::VolumeLayout::MolecularSubtype);
}

std::vector<MolecularSubtypePredictor::ImageType::Pointer>
MolecularSubtypePredictor::GetTumorRegionMasks(const ImageType::Pointer& labels)
{
  // With the limit of 99, a core piece of 99 voxels is dropped and one of 100 is kept.
  return TumorRegionImages::TumorRegionMasks(labels, SubtypeSizeLimit);
}

MolecularSubtypePredictor::ImageType::Pointer
MolecularSubtypePredictor::GetDistanceMapOfLabel(const ImageType::Pointer& labels, const int& label)
{
  return TumorRegionImages::DistanceMapOfLabel(labels, label);
}

MolecularSubtypePredictor::ImageType::Pointer
MolecularSubtypePredictor::GetDistanceMapOfMask(const ImageType::Pointer& mask)
{
  return TumorRegionImages::DistanceMapOfMask(mask);
}

std::vector<double> MolecularSubtypePredictor::GetDistanceFeatures(const ImageType::Pointer& edemaMap,
                                                                   const ImageType::Pointer& coreMap,
                                                                   const ImageType::Pointer& referenceMap)
{
  return TumorRegionImages::DistanceFeatures(edemaMap, coreMap, referenceMap, false);
}

std::vector<double> MolecularSubtypePredictor::GetRegionPercentageFeatures(const ImageType::Pointer& labels,
                                                                           const ImageType::Pointer& regions)
{
  // Uses the same size limit as the region masks, so both feature groups leave out the same small
  // core pieces. The 9 is the highest region number of the template.
  return TumorRegionImages::RegionPercentageFeatures(labels, regions, 9, SubtypeSizeLimit);
}

itk::VariableLengthVector<double>
MolecularSubtypePredictor::DistanceFunction(const itk::VariableSizeMatrix<double>& features,
                                            const std::string& modelFile, const double& rho, const double& gamma)
{
  using namespace StoredModelScoring;
  // The CSV is read on each call, so the object holds no model between calls. The bias goes before
  // the kernel width; both are doubles, and swapping them would change the scores without an
  // error.
  return RbfDecisionValues(features, ReadSupportVectors(modelFile, CsvLayout::Plain), rho, gamma);
}

itk::VariableSizeMatrix<double>
MolecularSubtypePredictor::SelectModelFeatures(const itk::VariableSizeMatrix<double>& features,
                                               const std::vector<double>& columns)
{
  return StoredModelScoring::SelectColumns(features, columns);
}

itk::VariableSizeMatrix<double>
MolecularSubtypePredictor::SelectModelFeatures(const itk::VariableSizeMatrix<double>& features,
                                               const itk::VariableLengthVector<double>& columns)
{
  // Converts the list first, so both overloads go through the same column selection.
  return StoredModelScoring::SelectColumns(features, StoredModelScoring::ToStdVector(columns));
}

std::vector<double> MolecularSubtypePredictor::CombineEstimates(const std::vector<double>& first,
                                                                const std::vector<double>& second,
                                                                const std::vector<double>& third,
                                                                const std::vector<double>& fourth)
{
  // The position of an argument is its class number, so the order must not change. Scores of 0.2,
  // 0.9, 0.1 and -0.3 give class 2; 0.5, 0.5, 0.1 and 0.1 give 4, as the top score is shared.
  return StoredModelScoring::CombineSubtypeEstimates(first, second, third, fourth);
}
