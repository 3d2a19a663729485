#pragma once

#include "FeatureExtractionClass.h"
#include "FeatureReductionClass.h"
#include "FeatureScalingClass.h"
#include "ImageModality.h"
#include "Logging.h"
#include "RunProgress.h"
#include "NiftiDataManager.h"
#include "OutputWritingManager.h"

#include <map>
#include <string>
#include <vector>

// The glioblastoma recurrence (infiltration) estimator: trains a voxel classifier that separates
// the near from the far peritumoral region and scores the edema of new subjects. One lives in the
// main window for the whole run.
//
// Feature vector of a voxel, each group only when its flag is set: the first 5 principal
// components of its perfusion curve; T1, T1Gd, T2, FLAIR; DTI_FA, DTI_RAD, DTI_TR, DTI_AX (both
// groups after a [0, 255] rescale of the whole image, rounded); the signed distance in
// millimetres to the tumour core (labels 1 and 4), negative inside.
//
// A model folder holds "Recurrence_ZScore_Mean.csv", "Recurrence_ZScore_Std.csv",
// "Recurrence_COEF.csv" and "Recurrence_MR.csv" (with perfusion), "Recurrence_SVM_Modalities.csv"
// and the classifier "Recurrence_SVM_Model.xml" (or a support-vector table
// "Recurrence_SVM_Model.csv").
//
// Failures are written to the daily log and reported as false; nothing here ends the process.
class RecurrenceEstimator
{
public:
  using ImageType = NiftiDataManager::ImageType;
  using ImagePointer = NiftiDataManager::ImagePointer;
  using Subject = std::map<TEVRA::ImageModalityType, std::string>;

  RecurrenceEstimator();
  ~RecurrenceEstimator();
  RecurrenceEstimator(const RecurrenceEstimator&) = delete;
  RecurrenceEstimator& operator=(const RecurrenceEstimator&) = delete;

  // Decision values of a support-vector CSV (feature values and coefficient per
  // row) with the RBF kernel of the given width and the given bias.
  itk::VariableLengthVector<double> DistanceFunction(const itk::VariableSizeMatrix<double>& features,
                                                     const std::string& modelFile, const double& rho,
                                                     const double& gamma);

  // Last error text of a loaded-subject run; empty otherwise.
  std::string mLastErrorMessage;
  // Model file names inside a model folder.
  std::string mModelFileNameXML;
  std::string mModelFileNameCSV;
  // Error lines of the estimator go to the daily log.
  orvel::Logging logger;
  // Told how far a training or estimate is (see RunProgress.h): after each
  // subject of every pass and after the closing stages. Unset by default.
  RunProgress m_ProgressObserver;
  NiftiDataManager mNiftiDataManager;
  OutputWritingManager mOutputWritingManager;
  // The perfusion reduction and the z-score parameters of the run in progress.
  FeatureReductionClass mFeatureReductionClass;
  FeatureScalingClass mFeatureScalingClass;
  FeatureExtractionClass mFeatureExtractionClass;
  // Set by a loaded-subject run; the folder is set by the main window.
  std::string mRecurrenceMapFileName;
  std::string mCurrentOutputDir;

  // Trains a model from the NEAR (class 0) and FAR (class 1) masks of every subject and writes
  // the model folder outputdirectory (which must exist). Subjects need SEG, NEAR and FAR and the
  // images of the chosen groups (PERFUSION a 45-point series); SUDOID names them in messages.
  // False after a logged error: an unreadable image, images on different grids, no near or no
  // far sample, a model file that could not be written, an SVM that did not train.
  bool TrainNewModelOnGivenData(const std::vector<Subject>& subjects, const std::string& outputdirectory,
                                bool useT1Data, bool useDTIData, bool usePerfData, bool useDistData);

  // Scores the edema (label 2) voxels of every subject with the model folder modeldirectory and
  // writes outputdirectory/<SUDOID>_RecurrenceMap.nii.gz: the normalised score (NormaliseScores)
  // at each edema voxel, 0 elsewhere. The flags must be those the model was trained with;
  // inputdirectory is not used. False after a logged error: unreadable model parameters or a
  // subject whose images cannot be read stop the run at once; a subject that cannot be scored
  // or whose map cannot be written is skipped, and the run reports false at its end.
  bool RecurrenceEstimateOnExistingModel(const std::vector<Subject>& subjects, const std::string& modeldirectory,
                                         const std::string& inputdirectory, const std::string& outputdirectory,
                                         bool useT1Data, bool useDTIData, bool usePerfData, bool useDistData);

  // Scores the voxels where edemaMask is 1 of the subject in the viewer (images already rescaled
  // to [0, 255]; perfusion one image per time point; diffusion in the order DTI_FA, DTI_RAD,
  // DTI_TR, DTI_AX) and writes the raw scores as mCurrentOutputDir/RecurrenceMap.nii.gz, the
  // name then published in mRecurrenceMapFileName. The voxels outside the edema hold the smaller
  // of 0 and the lowest score. False, with the reason in mLastErrorMessage (and the daily log),
  // when the model folder lacks a file, a file cannot be read, the scoring fails or the map
  // cannot be written; no map is written then. The model's parameters stay in the reducer and
  // the scaler afterwards.
  bool EstimateOnLoadedSubject(ImagePointer edemaMask, ImagePointer tumorMask, ImagePointer t1ceImage,
                               ImagePointer flairImage, ImagePointer t1Image, ImagePointer t2Image,
                               std::vector<ImagePointer> perfusionImages, std::vector<ImagePointer> dtiImages,
                               bool useT1Data, bool useDTIData, bool usePerfData, bool useDistData,
                               const std::string& subjectName, const std::string& modeldirectory);

  // The existing-model estimate of the subject in the viewer: sets mCurrentOutputDir to
  // outputdirectory, forgets the name of an earlier map and runs EstimateOnLoadedSubject with the
  // model folder. True when the map was written (its name then in mRecurrenceMapFileName); false
  // with the reason in mLastErrorMessage. The integer, the intensity switch, the T1-Gd path and the
  // index lists are not used by the stored model.
  bool EstimateOnLoadedSubjectInFolder(ImagePointer edemaMask, ImagePointer tumorMask, ImagePointer t1ceImage,
                                       ImagePointer flairImage, ImagePointer t1Image, ImagePointer t2Image,
                                       std::vector<ImagePointer> perfusionImages, std::vector<ImagePointer> dtiImages,
                                       int unused, bool useT1Data, bool useDTIData, bool usePerfData, bool useDistData,
                                       bool useIntensityData, std::string t1cePath, NiftiDataManager::Rows nearIndices,
                                       NiftiDataManager::Rows farIndices, std::string outputdirectory,
                                       std::string modeldirectory);

  // The estimate of the subject in the viewer from the regions drawn on it: a model is trained on
  // the subject's own near (class 0) and far (class 1) voxels, given as index lists of the masks'
  // grid, and written to outputdirectory/RecurrenceModel; the voxels where edemaMask is 1 are
  // scored with it, the scores normalised (NormaliseScores) and written as
  // outputdirectory/RecurrenceMap.nii.gz, whose name is then in mRecurrenceMapFileName. The
  // tumour mask (needed with useDistData, else may be null) gives the distances. Images of the
  // chosen groups must lie on the masks' grid. False, with the reason in mLastErrorMessage and
  // the daily log and no map written, when a region holds no voxel, an index or an image does not
  // fit the grid, or training, scoring or writing fails.
  bool EstimateRecurrenceFromDrawnRegions(ImagePointer edemaMask, ImagePointer tumorMask, ImagePointer t1ceImage,
                                          ImagePointer flairImage, ImagePointer t1Image, ImagePointer t2Image,
                                          std::vector<ImagePointer> perfusionImages,
                                          std::vector<ImagePointer> dtiImages, int unused, bool useT1Data,
                                          bool useDTIData, bool usePerfData, bool useDistData, bool useIntensityData,
                                          std::string t1cePath, NiftiDataManager::Rows nearIndices,
                                          NiftiDataManager::Rows farIndices, std::string outputdirectory);

  // Maps the scores onto [0.5, 1] in place: the positive ones are clipped at their 99th
  // percentile b and divided by it, the others clipped at the 99th percentile a of their
  // magnitudes and mapped by (s - a) / -a; then every s becomes (s + 1) / 2.
  static void NormaliseScores(std::vector<double>& scores);

  // Reads one 3-D image; throws std::runtime_error naming the file when it cannot be read.
  ImagePointer ReadSubjectImage(const std::string& path);

  // A copy linearly rescaled to [0, 255].
  static ImagePointer RescaleImageIntensity(const ImagePointer& image);

  // 4 × useT1Data + 4 × useDTIData + 5 × usePerfData + useDistData.
  int GetFeatureVectorSize(bool& useT1Data, bool& useDTIData, bool& usePerfData, bool& useDistData);

private:
  // Near and far samples gathered for training; the counts are the numbers of samples.
  struct TrainingSamples
  {
    NiftiDataManager::Rows nearPerfusion, farPerfusion, nearIntensities, farIntensities;
    std::vector<double> nearDistances, farDistances;
    std::size_t nearCount = 0;
    std::size_t farCount = 0;
  };
  // Reduces, scales and balances the samples, writes the model folder outputdirectory and trains
  // its SVM. False after a logged error (also kept in mLastErrorMessage).
  bool TrainFromSamples(TrainingSamples& samples, const std::string& outputdirectory, bool useT1Data, bool useDTIData,
                        bool usePerfData, bool useDistData);
  // Reads a subject's image of the modality and, when asked, rescales it to [0, 255]; throws
  // std::runtime_error naming the modality and the file when it is absent or unreadable.
  ImagePointer ReadModality(const Subject& subject, TEVRA::ImageModalityType modality, bool rescale);
  NiftiDataManager::Image4DPointer ReadPerfusion(const Subject& subject);
  // The conventional and diffusion images of the chosen groups, rescaled; null when not chosen.
  struct IntensityImages
  {
    ImagePointer t1ce, flair, t1, t2, axial, radial, fractional, trace;
  };
  IntensityImages ReadIntensityImages(const Subject& subject, bool useT1Data, bool useDTIData);
  // The edema voxels (edemaMask 1) in raster order and, in scores, their decision values with the
  // model folder's classifier; the reducer and the scaler must hold the model's parameters.
  // Throws when the images do not fit the mask or the scoring fails.
  std::vector<itk::Index<3>> ScoreEdemaVoxels(const ImagePointer& edemaMask, const ImagePointer& tumorMask,
                                              const ImagePointer& t1ceImage, const ImagePointer& flairImage,
                                              const ImagePointer& t1Image, const ImagePointer& t2Image,
                                              const std::vector<ImagePointer>& perfusionImages,
                                              const std::vector<ImagePointer>& dtiImages, bool useT1Data,
                                              bool useDTIData, bool usePerfData, bool useDistData,
                                              const std::string& modeldirectory, std::vector<double>& scores);
  // Writes mCurrentOutputDir/RecurrenceMap.nii.gz and publishes its name; false, with the reason
  // in mLastErrorMessage and the log, when it cannot be written.
  bool WriteLoadedSubjectMap(const ImagePointer& edemaMask, const std::vector<itk::Index<3>>& voxels,
                             const std::vector<double>& scores);
  // Puts the z-score (and, with perfusion, the PCA) parameters of a model folder into the scaler
  // and the reducer; throws like OutputWritingManager::ReadModelParameters.
  void ReadRunParameters(const std::string& modeldirectory, bool usePerfData);
  void ForgetRunParameters();
  // The scaled feature columns of the test voxels (count of them), from their perfusion curves
  // (projected on the stored reduction), intensities and distances. No rows without voxels.
  itk::VariableSizeMatrix<double> TestFeatures(NiftiDataManager::Rows& curves,
                                               const NiftiDataManager::Rows& intensities,
                                               const std::vector<double>& distances, std::size_t count, bool useT1Data,
                                               bool useDTIData, bool usePerfData, bool useDistData);
  // One score per row: with the support-vector table when the folder has one, else with the
  // OpenCV model.
  std::vector<double> ScoreTestFeatures(const itk::VariableSizeMatrix<double>& features,
                                        const std::string& modeldirectory);
};
