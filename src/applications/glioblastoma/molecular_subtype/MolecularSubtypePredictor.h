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

// The four-class glioblastoma molecular subtype predictor (proneural, neural, classical,
// mesenchymal). One lives in the main window for the whole run.
//
// Four one-against-rest linear SVMs, subtype codes 1 Proneural, 2 Neural,
// 3 Mesenchymal, 4 Classical, each on its own columns of a feature row that
// holds the age in column 0 and the 160 values of ComputeSubjectFeatures in
// columns 1 .. 160. The model folder's z-score files, selected-column lists
// and models address features by these column numbers.
//
// Failures are written to the daily log (and kept in mLastErrorMessage);
// nothing here ends the process.
class MolecularSubtypePredictor
{
public:
  MolecularSubtypePredictor();
  ~MolecularSubtypePredictor();
  MolecularSubtypePredictor(const MolecularSubtypePredictor&) = delete;
  MolecularSubtypePredictor& operator=(const MolecularSubtypePredictor&) = delete;

  using ImageType = itk::Image<float, 3>;
  using SubjectMap = std::map<TEVRA::ImageModalityType, std::string>;
  static constexpr unsigned int SubjectFeatureCount = 160;
  static constexpr unsigned int FeatureColumnCount = SubjectFeatureCount + 1;

  // The 161 column names of a feature row ("Age" first).
  static const std::vector<std::string>& MolecularFeatureNames();

  // One subject's 160 feature values: volumes (7, the shares as fractions),
  // the distances of the edema and of the core to the ventricles (label 7),
  // the enhancing-tumour means and deviations (22), the histogram counts
  // (120) and the shares of the core of the template-space label map in
  // regions 1 .. 9 of the template (9). The eleven intensity images (rescaled
  // to 0 .. 255) lie on the label map's grid, the template-space label map on
  // the template's. Throws for a missing image, an image on another grid or a
  // histogram configuration that does not give the named bins.
  std::vector<double> ComputeSubjectFeatures(const ImageType::Pointer& t1ce, const ImageType::Pointer& flair,
                                             const ImageType::Pointer& t1, const ImageType::Pointer& t2,
                                             const ImageType::Pointer& rcbv, const ImageType::Pointer& psr,
                                             const ImageType::Pointer& ph, const ImageType::Pointer& axial,
                                             const ImageType::Pointer& fractional, const ImageType::Pointer& radial,
                                             const ImageType::Pointer& trace, const ImageType::Pointer& labels,
                                             const ImageType::Pointer& atlasLabels,
                                             const ImageType::Pointer& templateImage,
                                             const vnl_matrix<double>& histogramConfiguration);

  // Reads one three-dimensional image; throws std::runtime_error naming the
  // file when the path is empty or the file cannot be read.
  // Kept for programs outside Tevra that link this library.
  ImageType::Pointer ReadSubjectImage(const std::string& path);

  // Trains the four models from subjects whose clinical file holds one line
  // "age,code" and writes the model folder (which must exist): the feature
  // tables, "Molecular_ZScore_Mean.csv", "Molecular_ZScore_Std.csv", per
  // subtype "Molecular_SelectedFeatures_<name>.csv", "SelectedFeatures_<name>.csv"
  // and the model file. The input folder is not used. False after one line
  // in the log.
  bool PrepareNewMolecularPredictionModel(const std::string& inputFolder, const std::vector<SubjectMap>& subjects,
                                          const std::string& outputFolder);

  // Assigns every subject the subtype whose model scores strictly highest
  // (Classical when none does), writes the feature tables and "results.csv"
  // into the output folder and returns the codes. Empty, with one line in the
  // log, when the model folder or a subject cannot be read (nothing written
  // then), when a model file is missing or a model cannot be scored.
  std::vector<double> MolecularSubtypePredictionOnExistingModel(const std::string& modelFolder,
                                                                const std::string& inputFolder,
                                                                const std::vector<SubjectMap>& subjects,
                                                                const std::string& outputFolder);
  // Core pieces of at most this many voxels are left out of the features.
  static constexpr int SubtypeSizeLimit = 99;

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
  // Shares of the cleaned core in regions 1 .. 9 of a region template.
  std::vector<double> GetRegionPercentageFeatures(const ImageType::Pointer& labels, const ImageType::Pointer& regions);

  // Decision values of a support-vector CSV (feature values and coefficient per
  // row) with the RBF kernel of the given width and the given bias.
  // Kept for programs outside Tevra that link this library.
  itk::VariableLengthVector<double> DistanceFunction(const itk::VariableSizeMatrix<double>& features,
                                                     const std::string& modelFile, const double& rho,
                                                     const double& gamma);
  // The model's columns of the scaled feature matrix, in the list's order.
  // Kept for programs outside Tevra that link this library.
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
  FeatureExtractionClass mFeatureExtraction;
  FeatureScalingClass mFeatureScaling;
  // Empty until an operation fails.
  std::string mLastErrorMessage;
  // Told how far a training or prediction is (see RunProgress.h): after
  // each subject of every pass and after the closing stages. Unset by default.
  RunProgress m_ProgressObserver;
  // Error lines of the predictor go to the daily log.
  orvel::Logging logger;
  // Folder of the histogram configuration and the template ("survival/"
  // inside it), ending in '/'; empty: the program's data folder.
  std::string mDataFolder;

private:
  void Fail(const std::string& message);
  // The data folder's histogram configuration; false after Fail.
  bool ReadConfiguration(vnl_matrix<double>& configuration, std::string& dataFolder);
  // Reads the subject's images and the template and computes its feature
  // vector; throws naming what cannot be read.
  std::vector<double> SubjectFeatures(const SubjectMap& subject, const std::string& dataFolder,
                                      const vnl_matrix<double>& configuration);
};
