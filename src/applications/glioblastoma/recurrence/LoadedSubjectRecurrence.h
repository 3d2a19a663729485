#pragma once

#include "ImageModality.h"
#include "NiftiDataManager.h"

#include <functional>
#include <string>
#include <vector>

class OutputWritingManager;
class PreprocessingPipelineClass;
class RecurrenceEstimator;

// The recurrence estimates of the subject open in the viewer: the completeness
// check, the gathering of the loaded images by modality, the optional
// preprocessing sequence, the masks from the drawing and the estimator call.
// The main window's slots hand over what they hold (images, drawing, index
// lists) and a reporter for the boxes and log lines, so every check and text
// runs without a window.
namespace LoadedSubjectRecurrence
{
using ImageType = NiftiDataManager::ImageType;
using ImagePointer = NiftiDataManager::ImagePointer;
using Image4DPointer = NiftiDataManager::Image4DPointer;
using IndexList = NiftiDataManager::Rows;

// One image of the viewer, as its manager keeps it.
struct LoadedImage
{
  int modality = TEVRA::DEF; // a TEVRA::ImageModalityType value
  ImagePointer image;
  Image4DPointer series; // a perfusion series; null for other images
  std::string fileName;  // with extension
  std::string fullPath;
  // 1 when the subject's images still need denoising, bias correction and
  // registration before an estimate; read from the T1-Gd image.
  int preprocessingMarker = 0;
};

// The subject in the viewer: its images in load order and the drawing (null
// when nothing is loaded).
struct LoadedSubject
{
  std::vector<LoadedImage> images;
  ImagePointer drawing;
};

// The recurrence dialog's choices.
struct Choices
{
  bool conventional = false; // T1, T1-Gd, T2, FLAIR
  bool dti = false;
  bool perfusion = false;
  bool distance = false;
};

// The images an estimate works on.
struct GatheredImages
{
  ImagePointer t1ce, flair, t1, t2;
  std::vector<ImagePointer> perfusion; // one volume per time point
  std::vector<ImagePointer> dti;
  // T1-Gd, FLAIR, T1, T2, perfusion, DTI file names; empty when absent.
  std::vector<std::string> fileNames = std::vector<std::string>(6);
  std::string t1cePath;
  int preprocessingMarker = 0;
};

// The missing-items list of the completeness check ("Output directory.", the
// images of the required groups, the drawing labels 4, 1 and 2), empty when
// nothing is missing.
std::string MissingItems(const LoadedSubject& subject, const std::string& outputFolder, bool conventional,
                         bool perfusion, bool dti);

// The text of the "Missing Data" box for a missing-items list.
std::string MissingDataText(const std::string& items);

// What the drawn-region estimate needs beyond the completeness check: the
// FLAIR image (the edema region grows on it) and, with the distance choice,
// the T1-Gd image (the tumour mask lies on it). Items as MissingItems.
std::string MissingStageInputs(const LoadedSubject& subject, const Choices& choices);

using LogLine = std::function<void(const std::string&)>;

// The images for the stored-model estimate: the DTI maps in the order DTI_FA,
// DTI_RAD, DTI_TR, DTI_AX, then T1, T1-Gd, T2 and FLAIR (the last of each
// wins), every one rescaled to [0, 255], and the time points of every
// perfusion series in load order. "Unknown Image type" is logged once per
// other image (the DTI maps included).
GatheredImages GatherForExistingModel(const std::vector<LoadedImage>& images, const LogLine& log);

// The same for the drawn-region estimate: FLAIR as loaded (not rescaled), DTI
// maps in load order, "Unknown Image type" once per image of another kind.
GatheredImages GatherForDrawnRegions(const std::vector<LoadedImage>& images, const LogLine& log);

// Throws std::invalid_argument naming the first image that the estimate uses
// (the images of the chosen groups, FLAIR, and T1-Gd with the distance
// choice) whose grid (size, spacing, origin) differs from the drawing's: the
// drawn regions would not fit it.
void RequireDrawingGrid(const ImagePointer& drawing, const GatheredImages& images, const Choices& choices);

// A 0/1 mask on the drawing's grid: 1 where the drawing holds one of the
// labels.
ImagePointer CreateMaskFromDrawingLabels(const ImagePointer& drawing, const std::vector<double>& labels);

// Denoising, bias correction and registration to the T1-Gd image of the
// chosen groups, each stage written under writer.m_OutputFolder; the images
// are replaced by the registered ones (FLAIR and T1-Gd by the corrected
// ones). Throws when an image of a chosen group is missing or a stage file
// cannot be written. share, when set, is told the share of the sequence
// done (0 to 1, never decreasing) after every image of every stage.
void RunPreprocessingSequence(GatheredImages& images, const PreprocessingPipelineClass& pipeline,
                              const OutputWritingManager& writer, const Choices& choices, const LogLine& progress,
                              const std::function<void(double)>& share = nullptr);

// Where a loaded-subject run reports.
class Reporter
{
public:
  virtual ~Reporter() = default;
  // The "Missing Data" box with its text.
  virtual void MissingData(const std::string& text) = 0;
  // One daily-log line.
  virtual void Log(const std::string& line) = 0;
  // How far the run is: the share done (0 to 1, never decreasing) and the
  // stage it is in; told after every image preprocessed and through the
  // estimate. Nobody listens by default.
  virtual void Progress(double /*share*/, const std::string& /*stage*/) {}
};

// The stored-model estimate. Returns the path of the map to load, or the
// empty text after the missing data were reported. Throws std::runtime_error
// with the estimator's reason when the estimate fails (no map is named then,
// even when an earlier run wrote one) and std::invalid_argument for images
// that do not fit the drawing.
std::string RunExistingModelEstimate(const LoadedSubject& subject, RecurrenceEstimator& estimator,
                                     const PreprocessingPipelineClass& pipeline, OutputWritingManager& writer,
                                     const std::string& outputFolder, const std::string& modelFolder,
                                     const Choices& choices, Reporter& reporter);

// The drawing's voxel lists of the drawn-region estimate.
struct DrawnRegions
{
  IndexList edemaSeeds; // labels 1 and 2
  IndexList tumour;     // label 1
  IndexList nearVoxels; // label 1
  IndexList farVoxels;  // label 2
};

// The drawn-region estimate; returns and throws as RunExistingModelEstimate.
std::string RunDrawnRegionEstimate(const LoadedSubject& subject, const DrawnRegions& regions,
                                   RecurrenceEstimator& estimator, const PreprocessingPipelineClass& pipeline,
                                   OutputWritingManager& writer, const std::string& outputFolder,
                                   const Choices& choices, Reporter& reporter);
} // namespace LoadedSubjectRecurrence
