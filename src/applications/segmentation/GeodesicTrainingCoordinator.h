#pragma once

#include "FeatureTable.h"
#include "GeodesicDistanceMaps.h"
#include "GeodesicSvmManager.h"
#include "GeodesicTrainingParser.h"
#include "GeodesicTrainingProcessing.h"
#include "SvmSuiteTimer.h"

#include <itkImage.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace GeodesicTrainingSegmentation
{
// The modes of a run. Any other number runs nothing and succeeds.
enum Mode
{
  SvmPseudo = 0,
  SvmLabels = 1,
  Agd = 2,
  LabelsThreshold = 3,
  Segment = 4,
  AgdSvmLabels = 5,
  HealthyTissueAgdSvmLabels = 6,
  SvmPseudoAgd = 7,
  AgdSvmPseudoAgd = 8,
  RfLabels = 9,
  AgdRfLabels = 10,
  RfAutoLabels = 11,
  AgdRfAutoLabels = 12,
  ChangeLabels = 13,
  GenerateConfig = 14,
  Accuracy = 15
};

// Label-check classes of checkLabels.
enum LabelsCheck
{
  MulticlassCheck = 0,
  LabelOfInterestCheck = 1,
  TwoClassCheck = 2
};

// Geodesic training segmentation: from a few drawn labels and the images,
// distance maps per image and label, a classifier trained on the drawn voxels
// and a label for every voxel. The owner sets the members and calls Execute
// once; every failure comes back in the result record (ok, errorMessage),
// also an exception of a step or a job thread.
template <typename PixelType, unsigned int D>
class Coordinator
{
public:
  using ImageType = itk::Image<PixelType, D>;
  using LabelsImageType = itk::Image<int, D>;
  using ImagePointer = typename ImageType::Pointer;
  using LabelsPointer = typename LabelsImageType::Pointer;

  struct Result
  {
    ImagePointer pseudoProbability1;
    ImagePointer pseudoProbability2;
    int pseudoLabel1 = 0;
    int pseudoLabel2 = 0;
    LabelsPointer labelsImage;
    ImagePointer segmentImage;
    LabelsPointer agdImage;
    std::map<int, double> diceByLabel;
    std::map<int, double> sensitivityByLabel;
    std::map<int, int> falsePositivesByLabel;
    double diceAll = 0;
    double sensitivityAll = 0;
    int falsePositivesAll = 0;
    bool ok = true;
    std::string errorMessage;
  };

  Coordinator();
  virtual ~Coordinator();
  Coordinator(const Coordinator&) = delete;
  Coordinator& operator=(const Coordinator&) = delete;

  std::shared_ptr<Result> Execute();

  // Steps, public for the owner and the tests.
  bool checkModeInputs(std::shared_ptr<Result>& result);
  void ReportProgress(const std::string& message, const std::string& progressText, int progress);
  void PrintError(const std::string& text);
  void WriteTimeReport(const std::string& name);
  // The time since StartStep, as a line of the time report (timer on only).
  void StartStep();
  void EndStep(const std::string& name);
  template <class TImage>
  void saveImage(const typename TImage::Pointer& image, const std::string& name);
  // A distance map, written as saveImage writes it but compressed at zlib's
  // fastest level: compressing was most of a map's time.
  void saveDistanceMap(const typename itk::Image<int, D>::Pointer& map, const std::string& name);

  bool checkLabels(std::shared_ptr<Result>& result, std::unordered_map<int, int> counts, int checkClass);
  void appendSpecialModalityImages();
  void addCoordinateImages();
  std::vector<LabelsPointer> agdAllLabels(std::vector<ImagePointer> images, std::vector<int> labelList, bool save);
  std::vector<LabelsPointer> agdOneLabel(std::vector<ImagePointer> images, int label, bool save);
  LabelsPointer agdOneImage(ImagePointer image, int label, bool save);
  std::vector<LabelsPointer> agdSpecialModalities(const std::map<int, ImagePointer>& images,
                                                  std::vector<int> labelList);
  void agdThreadJob(std::vector<LabelsPointer>& results, std::string modalityName, ImagePointer image, int label,
                    bool saveMap);
  LabelsPointer changeLabels(LabelsPointer image);
  template <class TImage>
  LabelsPointer labelsThreshold(const typename TImage::Pointer& image, int label, double thresholdValue);
  ImagePointer segmentLabelOfInterest(const ImagePointer& image, const LabelsPointer& labelsImage, int label);
  void checkAccuracyInRelationToGroundTruth(const LabelsPointer& output, std::shared_ptr<Result>& result);
  // The SVM ensemble on the features (featureTable()).
  void svmOperations(LabelsPointer labelsImage, std::shared_ptr<Result>& result, std::unordered_map<int, int> counts,
                     bool pseudoProbabilities);
  // The features of the classification: made from inputImages when first
  // asked for; the distance maps and the coordinates are appended to it.
  FeatureTable<D>& featureTable();
  // The forest on the features; with held-out features (AppendDistanceFeatures)
  // it trains on those in place of the distance features.
  LabelsPointer rfOperations(bool autoTrain, HeldOutFeatures heldOut = {});

  // Called with every progress report; empty here.
  virtual void progressUpdate(std::string message, int progress) {}

  LabelsPointer labels;
  std::vector<ImagePointer> inputImages;
  int mode = AgdSvmLabels;
  std::vector<double> importanceValues;
  std::unordered_map<int, int> changedLabels;
  std::vector<std::string> inputModels;
  std::mutex agdMutex;
  LabelsPointer groundTruth;
  std::vector<int> accuracySkipLabels;
  std::map<int, ImagePointer> specialModalityImages;
  SvmSuiteUtil::Timer timer;
  SvmSuiteUtil::Timer stepTimer;
  int numberOfThreads = 16;
  int maxSamples = 3000;
  float threshold = 25.0f;
  bool saveAll = false;
  bool timerEnabled = false;
  bool subsampling = true;
  bool balancedSubsampling = true;
  bool verbose = false;
  bool outputNameOverride = false;
  bool computeAccuracy = false;
  bool unlimitedThreads = false;
  bool keepHealthyTissueLabel = false;
  bool derivedModalities = true;
  std::string svmConfigFile;
  std::string rfConfigFile;
  std::string outputName;
  std::string imageExtension = ".nii.gz";
  std::string outputPath;
  int tcLabel = 1;
  int etLabel = 4;
  int edLabel = 2;
  int htLabel = 3;
  int labelOfInterest = 1;
  Processing<PixelType, D> processing;

private:
  void runMode(std::shared_ptr<Result>& result);
  // The zero region on the grid of labels: the preprocessing's, or, for a
  // step run without it, that of the first image (of image when there is
  // none). Every step that needs the region takes it from here.
  typename ZeroRegionMask<D>::ConstPointer zeroRegion(const ImagePointer& image = nullptr) const;
  // The distance-map jobs of a driver on at most numberOfThreads threads
  // (unless unlimitedThreads), written with saveAll; with featureRows each
  // map becomes a feature on them, with heldOut it comes with its training map.
  DistanceMaps<D> distanceMaps(const std::vector<DistanceMapJob<D>>& jobs,
                               std::shared_ptr<const typename FeatureTable<D>::Rows> featureRows = nullptr,
                               bool heldOut = false);
  // The jobs of agdAllLabels: every label on every image, named by the
  // image's 1-based position.
  std::vector<DistanceMapJob<D>> allLabelsJobs(const std::vector<ImagePointer>& images,
                                               const std::vector<int>& labelList, bool save);
  // The jobs of agdSpecialModalities: the fixed label groups of the four
  // special modalities.
  std::vector<DistanceMapJob<D>> specialModalityJobs(const std::map<int, ImagePointer>& images,
                                                     const std::vector<int>& labelList);
  // The features made from inputImages on the given rows, unless made already.
  FeatureTable<D>& featureTableOn(std::shared_ptr<const typename FeatureTable<D>::Rows> rows);
  std::vector<int> labelList(const std::unordered_map<int, int>& counts) const;
  // Waits for the preprocessing's files written alongside the run (the bar
  // shows the share written) before the run ends.
  void finishWrites();

  // The features of the classification, built up by the steps.
  std::shared_ptr<FeatureTable<D>> features;
};
} // namespace GeodesicTrainingSegmentation
