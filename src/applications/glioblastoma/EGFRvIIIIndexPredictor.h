#pragma once

#include "Logging.h"

#include <itkImage.h>
#include <itkVariableLengthVector.h>
#include <itkVariableSizeMatrix.h>

#include <string>
#include <vector>

// The EGFRvIII support-vector index: an SVM over atlas-based image features. One lives in the main
// window for the whole run.
class EGFRvIIIIndexPredictor
{
public:
  EGFRvIIIIndexPredictor();
  ~EGFRvIIIIndexPredictor();
  EGFRvIIIIndexPredictor(const EGFRvIIIIndexPredictor&) = delete;
  EGFRvIIIIndexPredictor& operator=(const EGFRvIIIIndexPredictor&) = delete;

  using ImageType = itk::Image<float, 3>;
  // Core pieces of at most this many voxels are left out of the region shares.
  static constexpr int RegionShareSizeLimit = 10;

  // Region intensity statistics of one subject (see RegionStatistics).
  std::vector<double> GetStatisticalFeatures(const std::vector<double>& samples);
  std::vector<double> GetHistogramFeatures(const std::vector<double>& samples, const double& start, const double& step,
                                           const double& end);
  // Volume values from the voxel counts of edema, enhancing and non-enhancing
  // tumour and of every labelled voxel, in this predictor's layout.
  std::vector<double> GetVolumetricFeatures(const double& edema, const double& enhancing, const double& nonEnhancing,
                                            const double& whole);

  // Tumour masks and distance maps (see TumorRegionImages).
  std::vector<ImageType::Pointer> GetTumorRegionMasks(const ImageType::Pointer& labels, int sizeLimit);
  ImageType::Pointer GetDistanceMapOfLabel(const ImageType::Pointer& labels, const int& label);
  ImageType::Pointer GetDistanceMapOfMask(const ImageType::Pointer& mask);
  // The distance maps lose their negative values (in place). Result: [core to
  // reference structure, edema to reference structure].
  std::vector<double> GetDistanceFeatures(const ImageType::Pointer& edemaMap, const ImageType::Pointer& coreMap,
                                          const ImageType::Pointer& referenceMap);
  // Scales both atlases in place to a maximum of 100 and compares them over
  // the tumour core; the four values are also printed.
  std::vector<double> GetAtlasComparisonFeatures(const ImageType::Pointer& labels, const ImageType::Pointer& atlasP,
                                                 const ImageType::Pointer& atlasQ);
  // Shares of the core (pieces of at most 10 voxels removed) in regions
  // 1 .. regionCount of a region template.
  std::vector<double> GetRegionPercentageFeatures(const ImageType::Pointer& labels, const ImageType::Pointer& regions,
                                                  int regionCount);

  // Decision values of a linear support-vector CSV whose last column holds the
  // bias in its first row.
  itk::VariableLengthVector<double> DistanceFunctionLinear(const itk::VariableSizeMatrix<double>& features,
                                                           const std::string& modelFile);
  // The model's columns of the scaled feature matrix, in the list's order.
  itk::VariableSizeMatrix<double> SelectModelFeatures(const itk::VariableSizeMatrix<double>& features,
                                                      const itk::VariableLengthVector<double>& columns);

  // Model file name inside a model folder.
  std::string mEGFRvIIIModelFileName;
  // Error lines of the predictor go to the daily log.
  orvel::Logging logger;
};
