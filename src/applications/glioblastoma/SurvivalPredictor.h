#pragma once

#include "Logging.h"

#include <itkImage.h>
#include <itkVariableLengthVector.h>
#include <itkVariableSizeMatrix.h>

#include <string>
#include <vector>

// The glioblastoma overall survival predictor: six- and eighteen-month SVM models over one feature
// row per subject. One lives in the main window for the whole run.
class SurvivalPredictor
{
public:
  SurvivalPredictor();
  ~SurvivalPredictor();
  SurvivalPredictor(const SurvivalPredictor&) = delete;
  SurvivalPredictor& operator=(const SurvivalPredictor&) = delete;

  using ImageType = itk::Image<float, 3>;
  // Core pieces of at most this many voxels are left out of the features.
  static constexpr int SurvivalSizeLimit = 99;

  // Region intensity statistics of one subject (see RegionStatistics).
  std::vector<double> GetStatisticalFeatures(const std::vector<double>& samples);
  std::vector<double> GetHistogramFeatures(const std::vector<double>& samples, const double& start, const double& step,
                                           const double& end);
  // Volume values from the voxel counts of edema, enhancing and non-enhancing
  // tumour and of every labelled voxel, in this predictor's layout.
  std::vector<double> GetVolumetricFeatures(const double& edema, const double& enhancing, const double& nonEnhancing,
                                            const double& whole);

  // Tumour masks and distance maps (see TumorRegionImages).
  std::vector<ImageType::Pointer> GetTumorRegionMasks(const ImageType::Pointer& labels);
  ImageType::Pointer GetDistanceMapOfLabel(const ImageType::Pointer& labels, const int& label);
  ImageType::Pointer GetDistanceMapOfMask(const ImageType::Pointer& mask);
  // Result: [edema to reference structure, core to reference structure].
  std::vector<double> GetDistanceFeatures(const ImageType::Pointer& edemaMap, const ImageType::Pointer& coreMap,
                                          const ImageType::Pointer& referenceMap);
  // Shares of the core mask (the first mask) in the eight groups of atlas
  // regions, plus a ninth value that is always 0.
  std::vector<double> GetAtlasRegionPercentageFeatures(const std::vector<ImageType::Pointer>& masks,
                                                       const ImageType::Pointer& atlasLabels);

  // Decision values of a support-vector CSV whose last column holds the bias
  // (row 1) and the RBF kernel width (row 2).
  itk::VariableLengthVector<double> DistanceFunction(const itk::VariableSizeMatrix<double>& features,
                                                     const std::string& modelFile);
  // Decision values of a linear support-vector CSV whose last column holds the
  // bias in its first row.
  itk::VariableLengthVector<double> DistanceFunctionLinear(const itk::VariableSizeMatrix<double>& features,
                                                           const std::string& modelFile);
  // The model's columns of the scaled feature matrix, in the list's order.
  itk::VariableSizeMatrix<double> SelectModelFeatures(const itk::VariableSizeMatrix<double>& features,
                                                      const std::vector<double>& columns);
  itk::VariableSizeMatrix<double> SelectModelFeatures(const itk::VariableSizeMatrix<double>& features,
                                                      const itk::VariableLengthVector<double>& columns);
  // The composite of the six- and eighteen-month scores per subject.
  std::vector<double> CombineEstimates(const itk::VariableLengthVector<double>& sixMonths,
                                       const itk::VariableLengthVector<double>& eighteenMonths);
  std::vector<double> CombineEstimates(const std::vector<double>& sixMonths, const std::vector<double>& eighteenMonths);

  // Model file names inside a model folder.
  std::string mEighteenMonthModelFileName;
  std::string mSixMonthModelFileName;
  // Error lines of the predictor go to the daily log.
  orvel::Logging logger;
};
