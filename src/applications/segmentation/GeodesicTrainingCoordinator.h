#pragma once

#include "FeatureTable.h"
#include "GeodesicTrainingParser.h"
#include "GeodesicTrainingProcessing.h"
#include "SvmSuiteManager.h"
#include "SvmSuiteTimer.h"

#include <itkImage.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <functional>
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

// The SVM ensemble of a run: trains on the drawn voxels and labels every
// voxel (or gives the two class probabilities of a two-class run).
template <typename PixelType, unsigned int D>
class SvmManagerGTS : public SvmSuite::Manager
{
public:
  struct ResultSvmGTS
  {
    typename itk::Image<float, D>::Pointer pseudoProbability1;
    typename itk::Image<float, D>::Pointer pseudoProbability2;
    int pseudoLabel1 = 0;
    int pseudoLabel2 = 0;
    typename itk::Image<int, D>::Pointer labelsImage;
  };

  // Trains on the parsed training rows and labels every voxel of the
  // feature table (the voxels of its zero region get 0; the class
  // probabilities there are those of the label the drawing gives the region,
  // with certainty). progress gets the share of the work done (0 to 1): the
  // training's parts, then the predicted voxels; in order, from any thread.
  std::shared_ptr<ResultSvmGTS> TrainAndTest(std::shared_ptr<ParserGTS::Result> data,
                                             const FeatureTable<D>& features,
                                             const typename itk::Image<int, D>::Pointer& labels,
                                             bool pseudoProbabilities,
                                             const std::function<void(double)>& progress = {});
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
  LabelsPointer rfOperations(bool autoTrain);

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
  // Runs the (name, image, label, save) jobs on at most numberOfThreads
  // threads (unless unlimitedThreads), the oldest joined first; the first
  // error of a job is thrown after every thread has been joined.
  // The maps come in job order. A job's working image (the intensities the
  // distance runs on) is made from its image when not given.
  struct AgdJob
  {
    std::string name;
    ImagePointer image;
    LabelsPointer working;
    int label;
    bool save;
  };
  std::vector<LabelsPointer> runAgdJobs(const std::vector<AgdJob>& jobs);
  LabelsPointer agdWorkingImage(const ImagePointer& image);
  // The zero region on the grid of labels: the preprocessing's, or, for a
  // step run without it, that of the first image.
  typename ZeroRegionMask<D>::ConstPointer zeroRegion() const;
  // The distance map of one image and label, rescaled onto [0, 255];
  // none for label 0.
  // With trainingMap given, also the map the training rows read (see
  // heldOutDistances), on the scale of the map itself.
  LabelsPointer agdMap(const std::string& modalityName, const ImagePointer& image, LabelsPointer working, int label,
                       bool saveMap, LabelsPointer* trainingMap = nullptr);
  // Every drawn voxel marked 1 or 2: each label's strokes cut into a
  // checkerboard of cubes from the corner of their bounding box, alternate
  // cubes in the two halves, the cube edge the largest (the image's largest
  // side / heldOutCubesPerSide, halved as needed) that gives the label
  // voxels in both halves;
  // 0 for undrawn voxels and for the voxels of a label that cannot be split
  // (a single voxel).
  LabelsPointer strokeHalves() const;
  // A copy of the label's full distance map in which every drawn voxel of
  // one half reads the distance from the label's strokes in the other half
  // (no change when the label has no two halves): each training row then
  // sees every label's strokes from a distance, without its own stroke and
  // those near it, as an undrawn voxel does.
  LabelsPointer heldOutDistances(const LabelsPointer& working, const LabelsPointer& distance, int label) const;
  // A distance map as a feature (rescaled onto [0, 255] as a float image,
  // then inverted): the map's value at every row of the features as a code,
  // and the float of each code.
  struct MapFeature
  {
    std::shared_ptr<const typename FeatureTable<D>::Codes> codes;
    typename FeatureTable<D>::CodeValues values{};
  };
  MapFeature mapFeature(const LabelsPointer& map, const typename FeatureTable<D>::Rows& rows) const;
  // Appends every map as a feature (inverted on [0, 255]) and empties the
  // list as it goes; then the features the jobs made (mapFeatures).
  void appendConvertedMaps(std::vector<LabelsPointer>& maps);
  std::vector<int> labelList(const std::unordered_map<int, int>& counts) const;

  // The forest on distance maps trains on rows whose distance features were
  // computed without the row's own part of the strokes: a map is exactly 0
  // on its label's drawn voxels and nowhere else, so a forest trained on the
  // full maps splits on that 0, separates its training rows perfectly and
  // labels undrawn voxels poorly. Prediction uses the full maps.
  bool heldOutTraining = false;
  static constexpr long heldOutCubesPerSide = 4;
  LabelsPointer halves;
  // The training maps in the order of the maps runAgdJobs returns, then as
  // features: they replace the features from heldOutFirstFeature on.
  std::vector<LabelsPointer> heldOutMaps;
  // The held-out features on the rows of the features, in map order.
  std::vector<std::vector<float>> heldOutColumns;
  std::size_t heldOutFirstFeature = 0;
  std::shared_ptr<FeatureTable<D>> features;
  // With mapFeatureRows set, each distance-map job turns its map into a
  // feature on these rows (mapFeatures, in job order) and keeps no map.
  std::shared_ptr<const typename FeatureTable<D>::Rows> mapFeatureRows;
  // Those rows again for the table of the features (made after the jobs).
  std::shared_ptr<const typename FeatureTable<D>::Rows> featureRows;
  std::vector<MapFeature> mapFeatures;
  // Distance-map writes running at once (under agdMutex): each job writes
  // its own map as soon as it is made (compressing is slow), so no map waits
  // in memory while the classifier trains.
  static constexpr int maxConcurrentMapWrites = 4;
  // Distance-map jobs running at once when each job turns its map into a
  // feature (a map of the whole grid per job).
  static constexpr int maxConcurrentMapFeatures = 8;
  static constexpr int maxConcurrentWrittenMapFeatures = 4;
  // Waits for the preprocessing's files written alongside the run (the bar
  // shows the share written) before the run ends.
  void finishWrites();
  int agdWritesRunning = 0;
  std::condition_variable agdWriteSlotFreed;
};
} // namespace GeodesicTrainingSegmentation
