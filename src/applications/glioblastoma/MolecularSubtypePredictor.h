#pragma once

#include "Logging.h"

#include <itkImage.h>
#include <itkVariableLengthVector.h>
#include <itkVariableSizeMatrix.h>

#include <string>
#include <vector>

// The four-class glioblastoma molecular subtype predictor (proneural, neural, classical,
// mesenchymal). One lives in the main window for the whole run.
class MolecularSubtypePredictor
{
public:
  MolecularSubtypePredictor();
  ~MolecularSubtypePredictor();
  MolecularSubtypePredictor(const MolecularSubtypePredictor&) = delete;
  MolecularSubtypePredictor& operator=(const MolecularSubtypePredictor&) = delete;

  using ImageType = itk::Image<float, 3>;
  // Core pieces of at most this many voxels are left out of the features.
  static constexpr int SubtypeSizeLimit = 99;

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
  // Shares of the cleaned core in regions 1 .. 9 of a region template.
  std::vector<double> GetRegionPercentageFeatures(const ImageType::Pointer& labels, const ImageType::Pointer& regions);

  // Decision values of a support-vector CSV (feature values and coefficient per
  // row) with the RBF kernel of the given width and the given bias.
  itk::VariableLengthVector<double> DistanceFunction(const itk::VariableSizeMatrix<double>& features,
                                                     const std::string& modelFile, const double& rho,
                                                     const double& gamma);
  // The model's columns of the scaled feature matrix, in the list's order.
  itk::VariableSizeMatrix<double> SelectModelFeatures(const itk::VariableSizeMatrix<double>& features,
                                                      const std::vector<double>& columns);
  itk::VariableSizeMatrix<double> SelectModelFeatures(const itk::VariableSizeMatrix<double>& features,
                                                      const itk::VariableLengthVector<double>& columns);
  // Per subject the class number 1 .. 4 of the model with the strictly
  // highest score (4 when none is strictly highest).
  std::vector<double> CombineEstimates(const std::vector<double>& first, const std::vector<double>& second,
                                       const std::vector<double>& third, const std::vector<double>& fourth);

  // Model file names inside a model folder; the files spell the subtype "Messenchymal".
  std::string mProneuralModelFileName;
  std::string mNeuralModelFileName;
  std::string mClassicalModelFileName;
  std::string mMesenchymalModelFileName;
  // Empty until an operation fails.
  std::string mLastErrorMessage;
  // Error lines of the predictor go to the daily log.
  orvel::Logging logger;
};
