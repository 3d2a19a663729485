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

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

// The EGFRvIII support-vector index: an SVM over atlas-based image features. One lives in the main
// window for the whole run.
//
// A subject's feature row holds the age in column 0 and the 447 values of
// ComputeSubjectFeatures in columns 1 .. 447. Stored z-score files, selected
// column lists and models address features by these column numbers, so the
// order is part of every stored model.
class EGFRvIIIIndexPredictor
{
public:
  EGFRvIIIIndexPredictor();
  ~EGFRvIIIIndexPredictor();
  EGFRvIIIIndexPredictor(const EGFRvIIIIndexPredictor&) = delete;
  EGFRvIIIIndexPredictor& operator=(const EGFRvIIIIndexPredictor&) = delete;

  using ImageType = itk::Image<float, 3>;
  using SubjectMap = std::map<TEVRA::ImageModalityType, std::string>;
  // Core pieces of at most this many voxels are left out of the region shares.
  static constexpr int RegionShareSizeLimit = 10;
  // Values of one subject's feature vector and of a feature row (age first).
  static constexpr int SubjectFeatureCount = 447;
  static constexpr int FeatureColumnCount = SubjectFeatureCount + 1;

  // The 448 column names of a feature row ("Age" first), as written in the
  // headers of the feature tables. Three names break the pattern of their
  // neighbours ("Edema/BS", "   NCR_FA_Bin2", "   ET_RAD_Bin10"); stored
  // tables carry them so, and they stay so.
  static const std::vector<std::string>& EGFRvIIIFeatureNames();

  // One subject's 447 feature values. The eleven intensity images (rescaled
  // to 0 .. 255) lie on the voxel grid of the label map; the atlas-space
  // label map, the three region templates and the two class atlases share
  // another grid. The class atlases are scaled in place to a maximum of 100.
  // The histogram configuration holds 33 rows of start, step and end, one per
  // region and image; every row must give 10 bins (the non-enhancing T1Gd row
  // at least 7). Throws std::invalid_argument for a missing image, an image
  // on the wrong grid or a configuration of another shape.
  std::vector<double> ComputeSubjectFeatures(
    const ImageType::Pointer& t1ce, const ImageType::Pointer& flair, const ImageType::Pointer& t1,
    const ImageType::Pointer& t2, const ImageType::Pointer& rcbv, const ImageType::Pointer& psr,
    const ImageType::Pointer& ph, const ImageType::Pointer& axial, const ImageType::Pointer& fractional,
    const ImageType::Pointer& radial, const ImageType::Pointer& trace, const ImageType::Pointer& labels,
    const ImageType::Pointer& atlasLabels, const ImageType::Pointer& template9, const ImageType::Pointer& template21,
    const ImageType::Pointer& templateAll, const ImageType::Pointer& positiveAtlas,
    const ImageType::Pointer& negativeAtlas, const vnl_matrix<double>& histogramConfiguration);

  // Trains a model folder from subjects whose clinical file ("features.csv":
  // age, status 0 wildtype / 1 mutant) holds one line: the two class atlases
  // "EGFRneg.nii.gz" and "EGFRpos.nii.gz", the z-score files
  // "EGFRvIII_ZScore_Mean.csv" and "EGFRvIII_ZScore_Std.csv", and through the
  // forward selection "EGFRvIII_SelectedFeatures.csv" and
  // "EGFRvIII_SVM_Model.xml". The input folder is not used; the output folder
  // must exist. False after one line in the daily log (mLastErrorMessage
  // holds it) when a step fails.
  bool PrepareNewEGFRvIIIPredictionModel(const std::string& inputFolder, const std::vector<SubjectMap>& subjects,
                                         const std::string& outputFolder);

  // Scores the subjects with a model folder: writes "RawFeatures.csv",
  // "ScaledFeatures.csv", "ScaledSelectedFeatures.csv" and "results.csv" into
  // the output folder and returns one score per subject (negative: wildtype).
  // Empty, with one line in the daily log, when the model or a subject cannot
  // be read; nothing is written then. A failure while scoring keeps the scores
  // of the subjects before it.
  std::vector<double> EGFRvIIIPredictionOnExistingModel(const std::string& modelFolder, const std::string& inputFolder,
                                                        const std::vector<SubjectMap>& subjects,
                                                        const std::string& outputFolder);

  // The class atlas of the subjects whose atlas label equals the selected
  // one: on the first map's grid, the number of those subjects with label 1
  // or 4 at each voxel. Throws std::invalid_argument for an empty list, a
  // missing map, a map on another grid or not one label per map.
  ImageType::Pointer MakeAtlases(const std::vector<ImageType::Pointer>& maps, const std::vector<int>& labels,
                                 int selectedLabel);

  // A copy of the image whose values above the value at 99.99 % of the sorted
  // voxel values are lowered to it (NaN stays NaN). Throws
  // std::invalid_argument for a missing or empty image.
  template <class TImage>
  typename TImage::Pointer RemoveIntensityOutliers(const typename TImage::Pointer& image);

  // Forward feature selection with a linear SVM judged on its own training
  // samples (balanced accuracy, best over the cost grid 2^-5 .. 2^5): writes
  // the chosen columns, in the order they were added, to
  // outputFolder + "/EGFRvIII_SelectedFeatures.csv" and the SVM trained on
  // them with the best cost to outputFolder + "/EGFRvIII_SVM_Model.xml". The
  // columns up to the first best step are chosen; once a step is perfect
  // nothing later can change the choice and the search ends there. False
  // when a file cannot be written or the final SVM does not train. Throws
  // std::invalid_argument for fewer than two samples, no column or not one
  // label per row.
  bool SelectModelFeaturesForTrainingSVMFFSel(const itk::VariableSizeMatrix<double>& features,
                                              const std::vector<double>& labels, std::string outputFolder);
  // The same with the fixed columns 1, 2, 3, 4, 54, 420 and 421 instead of the
  // search (the matrix must have at least 422 columns).
  // Kept for programs outside Tevra that link this library.
  bool SelectModelFeaturesForTrainingFromStudy(const itk::VariableSizeMatrix<double>& features,
                                               const std::vector<double>& labels, std::string outputFolder);
  // [accuracy, sensitivity, specificity, balanced accuracy] of an SVM trained
  // and applied on the same samples (kernel code 2: RBF with gamma, any other:
  // linear). All four NaN when the SVM does not train.
  std::vector<double> InternalCrossValidationResubstitution(itk::VariableSizeMatrix<double> features,
                                                            std::vector<double> labels, double cost, double gamma,
                                                            int kernel);
  // The four measures with plain division (a class without samples gives a
  // NaN sensitivity or specificity). Labels other than +1 and -1 count only
  // as predictions.
  std::vector<double> CalculatePerformanceMeasures(itk::VariableLengthVector<double> predictions,
                                                   std::vector<double> labels);
  // 0 .. columnCount - 1 without the selected columns, ascending.
  std::vector<int> UpdateUnselectedFeatures(std::vector<int> selected, int columnCount);
  // value × 100 / total, element by element.
  // Kept for programs outside Tevra that link this library.
  std::vector<double> NormalizeHistogramFeatures(std::vector<double> values, int total);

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
  // Not used by the training or the prediction.
  FeatureExtractionClass mFeatureExtractionLocalPtr;
  // The z-scoring of the feature rows (explicit means and deviations).
  FeatureScalingClass mFeatureScalingLocalPtr;
  // Error lines of the predictor go to the daily log.
  orvel::Logging logger;
  // Folder of the histogram configuration and region templates ("egfrv3/"
  // inside it), ending in '/'; empty: the program's data folder.
  std::string mDataFolder;
  // The last line written to the log by a failed training or prediction;
  // empty after a run that succeeded.
  std::string mLastErrorMessage;
  // SVM evaluations made by the last forward selection (for diagnostics).
  std::size_t mSelectionEvaluations = 0;
  // Told how far a training or prediction is (see RunProgress.h): after
  // each subject of every pass and after the closing stages. Unset by default.
  RunProgress m_ProgressObserver;

private:
  // The data folder (mDataFolder or the data-folder search).
  std::string DataFolder() const;
  // The data folder and its histogram configuration; false after Fail.
  bool ReadConfiguration(std::string& dataFolder, vnl_matrix<double>& configuration);
  // Writes the line to the log and keeps it in mLastErrorMessage.
  void Fail(const std::string& message);
  // Reads one subject's images (the eleven intensity images rescaled to
  // 0 .. 255, after the outlier removal when asked) and the region templates
  // of the data folder, and computes its feature vector. Throws naming the
  // image that cannot be read.
  std::vector<double> SubjectFeatures(const SubjectMap& subject, const std::string& dataFolder, bool removeOutliers,
                                      const ImageType::Pointer& positiveAtlas, const ImageType::Pointer& negativeAtlas,
                                      const vnl_matrix<double>& configuration);
  // Performance of the columns over the cost grid: the best balanced accuracy.
  double BestPerformanceOverCosts(const itk::VariableSizeMatrix<double>& features, const std::vector<double>& labels);
  // The cost choice, the final SVM and its file, after the chosen columns.
  bool TrainChosenModel(const itk::VariableSizeMatrix<double>& features, const std::vector<double>& labels,
                        const std::vector<int>& chosen, const std::string& outputFolder);
};

template <class TImage>
typename TImage::Pointer EGFRvIIIIndexPredictor::RemoveIntensityOutliers(const typename TImage::Pointer& image)
{
  using Pixel = typename TImage::PixelType;
  if (image.IsNull() || image->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
  {
    throw std::invalid_argument("The outlier removal needs an image with voxels.");
  }
  typename TImage::Pointer result = TImage::New();
  result->CopyInformation(image);
  result->SetRequestedRegion(image->GetLargestPossibleRegion());
  result->SetBufferedRegion(image->GetBufferedRegion());
  result->Allocate();
  result->FillBuffer(0);

  const Pixel* input = image->GetBufferPointer();
  const std::size_t count = image->GetBufferedRegion().GetNumberOfPixels();
  std::vector<double> sorted(input, input + count);
  std::sort(sorted.begin(), sorted.end(),
            [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
  const auto position = static_cast<std::size_t>(std::floor(static_cast<double>(count) * 99.99 / 100.0));
  const Pixel threshold = static_cast<Pixel>(sorted[std::min(position, count - 1)]);
  Pixel* output = result->GetBufferPointer();
  for (std::size_t i = 0; i < count; ++i)
  {
    output[i] = threshold < input[i] ? threshold : input[i];
  }
  return result;
}
