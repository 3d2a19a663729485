#pragma once

#include "FeatureExtractionClass.h"
#include "FeatureScalingClass.h"
#include "ImageModality.h"
#include "Logging.h"
#include "RunProgress.h"

#include <itkImage.h>
#include <itkVariableLengthVector.h>
#include <itkVariableSizeMatrix.h>
#include <vnl/vnl_matrix.h>

#include <map>
#include <string>
#include <vector>

// The glioblastoma overall survival predictor: six- and eighteen-month SVM models over one feature
// row per subject. One lives in the main window for the whole run.
//
// A feature row holds the age in column 0 and the 163 values of
// ComputeSubjectFeatures in columns 1 .. 163. The model folder's z-score
// files, selected-column lists and models address features by these column
// numbers, so the order is part of every stored survival model.
//
// Failures are written to the daily log (and kept in mLastErrorMessage);
// nothing here ends the process.
class SurvivalPredictor
{
public:
  SurvivalPredictor();
  ~SurvivalPredictor();
  SurvivalPredictor(const SurvivalPredictor&) = delete;
  SurvivalPredictor& operator=(const SurvivalPredictor&) = delete;

  using ImageType = itk::Image<float, 3>;
  using SubjectMap = std::map<TEVRA::ImageModalityType, std::string>;
  static constexpr unsigned int SubjectFeatureCount = 163;
  static constexpr unsigned int FeatureColumnCount = SubjectFeatureCount + 1;

  // The 164 column names of a feature row ("Age" first), as written in the
  // headers of the feature tables. Columns 9 and 10 share a name, as the value.
  static const std::vector<std::string>& SurvivalFeatureNames();

  // One subject's 163 feature values: volumes (10), the distances of the
  // edema and of the core to the ventricles (label 7), the enhancing-tumour
  // means and deviations (22), the histogram counts (120) and the shares of
  // the core in the nine region groups of the subject's atlas label image
  // (9). The eleven intensity images (rescaled to 0 .. 255) and the atlas
  // label image lie on the label map's grid. The template is not used.
  // Throws for a missing image, an image on another grid or a histogram
  // configuration that does not give the named bins.
  std::vector<double> ComputeSubjectFeatures(const ImageType::Pointer& t1ce, const ImageType::Pointer& flair,
                                             const ImageType::Pointer& t1, const ImageType::Pointer& t2,
                                             const ImageType::Pointer& rcbv, const ImageType::Pointer& psr,
                                             const ImageType::Pointer& ph, const ImageType::Pointer& axial,
                                             const ImageType::Pointer& fractional, const ImageType::Pointer& radial,
                                             const ImageType::Pointer& trace, const ImageType::Pointer& labels,
                                             const ImageType::Pointer& atlasLabels,
                                             const ImageType::Pointer& templateImage,
                                             const vnl_matrix<double>& histogramConfiguration);

  // Trains the six-month (survival ≤ 6 months) and eighteen-month (≥ 18)
  // models from subjects whose clinical file holds one line "age,months" and
  // writes the model folder (which must exist): "RawFeatures.csv",
  // "ScaledFeatures.csv", "Survival_ZScore_Mean.csv", "Survival_ZScore_Std.csv",
  // "Survival_SelectedFeatures_6Months.csv", "Survival_SelectedFeatures_18Months.csv",
  // "SelectedFeatures_6months.csv", "SelectedFeatures_18months.csv" and the two
  // models. The input folder is not used. False after one line in the log.
  bool TrainNewSurvivalPredictionModel(const std::string& inputFolder, const std::vector<SubjectMap>& subjects,
                                       const std::string& outputFolder);

  // Scores the subjects with a model folder (linear CSV models when both are
  // there, else the OpenCV models) and writes the feature tables and
  // "results.csv" into the output folder. Returns the composite index per
  // subject; empty, with one line in the log, when the model folder or a
  // subject cannot be read (nothing written then) or no pair of models is
  // there.
  std::vector<double> SurvivalPredictionOnExistingModel(const std::string& modelFolder, const std::string& inputFolder,
                                                        const std::vector<SubjectMap>& subjects,
                                                        const std::string& outputFolder);
  // Core pieces of at most this many voxels are left out of the features.
  static constexpr int SurvivalSizeLimit = 99;

  // Region intensity statistics of one subject (see RegionStatistics).
  // Kept for programs outside Tevra that link this library.
  std::vector<double> GetStatisticalFeatures(const std::vector<double>& samples);
  // Kept for programs outside Tevra that link this library.
  std::vector<double> GetHistogramFeatures(const std::vector<double>& samples, const double& start, const double& step,
                                           const double& end);
  // Volume values from the voxel counts of edema, enhancing and non-enhancing
  // tumour and of every labelled voxel, in this predictor's layout.
  std::vector<double> GetVolumetricFeatures(const double& edema, const double& enhancing, const double& nonEnhancing,
                                            const double& whole);

  // Tumour masks and distance maps (see TumorRegionImages).
  // Kept for programs outside Tevra that link this library.
  std::vector<ImageType::Pointer> GetTumorRegionMasks(const ImageType::Pointer& labels);
  // Kept for programs outside Tevra that link this library.
  ImageType::Pointer GetDistanceMapOfLabel(const ImageType::Pointer& labels, const int& label);
  // Kept for programs outside Tevra that link this library.
  ImageType::Pointer GetDistanceMapOfMask(const ImageType::Pointer& mask);
  // Result: [edema to reference structure, core to reference structure].
  // Kept for programs outside Tevra that link this library.
  std::vector<double> GetDistanceFeatures(const ImageType::Pointer& edemaMap, const ImageType::Pointer& coreMap,
                                          const ImageType::Pointer& referenceMap);
  // Shares of the core mask (the first mask) in the eight groups of atlas
  // regions, plus a ninth value that is always 0.
  std::vector<double> GetAtlasRegionPercentageFeatures(const std::vector<ImageType::Pointer>& masks,
                                                       const ImageType::Pointer& atlasLabels);

  // Decision values of a support-vector CSV whose last column holds the bias
  // (row 1) and the RBF kernel width (row 2).
  // Kept for programs outside Tevra that link this library.
  itk::VariableLengthVector<double> DistanceFunction(const itk::VariableSizeMatrix<double>& features,
                                                     const std::string& modelFile);
  // Decision values of a linear support-vector CSV whose last column holds the
  // bias in its first row.
  itk::VariableLengthVector<double> DistanceFunctionLinear(const itk::VariableSizeMatrix<double>& features,
                                                           const std::string& modelFile);
  // The model's columns of the scaled feature matrix, in the list's order.
  // Kept for programs outside Tevra that link this library.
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
  FeatureExtractionClass mFeatureExtraction;
  FeatureScalingClass mFeatureScaling;
  // Error lines of the predictor go to the daily log.
  orvel::Logging logger;
  // Folder of the histogram configuration ("survival/" inside it), ending in
  // '/'; empty: the program's data folder.
  std::string mDataFolder;
  // The last line a failed training or prediction wrote to the log; empty
  // after a run that succeeded.
  std::string mLastErrorMessage;
  // Told how far a training or prediction is (see RunProgress.h): after
  // each subject of every pass and after the closing stages. Unset by default.
  RunProgress m_ProgressObserver;

private:
  void Fail(const std::string& message);
  // The data folder's histogram configuration; false after Fail.
  bool ReadConfiguration(vnl_matrix<double>& configuration);
  // Reads the subject's images and computes its feature vector; throws
  // naming what cannot be read.
  std::vector<double> SubjectFeatures(const SubjectMap& subject, const vnl_matrix<double>& configuration);
};
