#pragma once

#include <itkImage.h>
#include <opencv2/core.hpp>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

// The fetal ventriculomegaly application: the fluid spaces of a fetal brain MR
// image split into ventricles and subarachnoid space, the four measurement
// lines the user draws, the 18 features of a subject, the training of a linear
// support vector machine on a folder of subjects, and the scoring of one
// subject with it. The object holds no state; every operation works on its
// arguments only.
//
// Labels of the drawing: any non-zero value marks the region to analyse; the
// values 2, 3, 4 and 5 are the four measurement lines. Labels of the ventricle
// image: 1 the ventricles (the largest bright component), 2 the subarachnoid
// space (every other bright component), 0 the rest.
//
// Operations that cannot do their job throw FetalBrainError with a message
// that names the file or the value at fault.
class FetalBrainError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

class FetalBrain
{
public:
  using ImageType = itk::Image<float, 3>;
  using FeatureTable = std::map<std::string, float>;

  // Names of the files of a subject folder.
  static constexpr const char* VentricleFileName = "ventri.nii";
  static constexpr const char* CorrectedVentricleFileName = "corrected_ventri.nii";
  static constexpr const char* GroundTruthFileName = "gt.csv";
  static constexpr const char* ModelFileName = "FetalModel.xml";
  static constexpr const char* TrainingFeaturesFileName = "training_features_norm.csv";
  // Number of features of a subject, the columns of a feature row.
  static constexpr int FeatureCount = 18;

  // The image values inside the drawn region. A region drawn in one slice z0
  // is extended to the slices z0 - 3 to z0 + 2 at the drawn (x, y) positions;
  // slices of that range outside the image are left out. Throws when the two
  // images differ in size.
  ImageType::Pointer MaskImage(const ImageType* image, const ImageType* mask) const;

  // Lengths of the four lines in voxel units, in plane (first to last voxel
  // of each line value in raster order): writes "FOHR" = (d2 + d4) / (2 d3)
  // and "Mean_AD" = d5, and returns the slice (z index) of the first voxel of
  // the highest line value present, or 0 when no line is drawn.
  int LinearMeasures(const ImageType* mask, FeatureTable& features) const;

  // Ventricle image of a masked image: the voxels at least 11 standard
  // deviations above the mean, split into the largest face-connected
  // component (1) and the others (2). Written to folder + "/ventri.nii".
  ImageType::Pointer SegmentVentricles(const ImageType* maskedImage, const std::string& folder) const;

  // Reads folder + "/corrected_ventri.nii" when it exists, else
  // folder + "/ventri.nii", and writes the 16 ventricle features of it with
  // the measurement slice. Throws for a missing or unreadable file, values
  // other than 0, 1 and 2, and a slice outside the image.
  void VentricleFeatures(FeatureTable& features, int slice, const std::string& folder) const;

  // The two fluid labels of a ventricle image: the ventricles (value 1,
  // features named "Vent...") and the subarachnoid space (value 2, "Sas...").
  enum class FluidLabel
  {
    Ventricles,
    SubarachnoidSpace
  };

  // The features of one label of a ventricle image: counts in the whole
  // image and in the slice, and the shape of the first component (in raster
  // order) of all fluid voxels, in 3-D and in the slice. Throws when the
  // image or the slice holds no fluid voxel.
  void LabelFeatures(const ImageType* ventricles, int slice, FeatureTable& features, FluidLabel fluid) const;

  // What a training run did.
  struct TrainingResult
  {
    int subjects = 0;         // rows the model was trained on
    std::string modelFile;    // output folder + "/FetalModel.xml"
    std::string featuresFile; // output folder + "/training_features_norm.csv"
  };
  // Called with a percentage (0 to 100) and a text while training runs.
  using Progress = std::function<void(int, const std::string&)>;

  // Trains the linear support vector machine on the subjects of the training
  // folder named in its "gt.csv" (header line, then "name,class" lines) and
  // writes the scaled feature matrix and the model into the output folder.
  // The matrix of all subjects is scaled by one factor to an L2 norm of 32;
  // the model file keeps that factor beside the machine.
  // Each subject folder holds its line drawing (base name: subject + "_mask")
  // and its ventricle image. Throws when there is nothing sound to train on
  // (no ground truth, a class that is no number, a subject without a drawing,
  // fewer than two classes) or a file cannot be written.
  TrainingResult TrainModel(const std::string& trainingFolder, const std::string& outputFolder,
                            const Progress& progress = Progress()) const;

  // The model file of the program: "FetalModel.xml" in the first existing of
  // applicationFolder + "/../data/" and applicationFolder + "/../../data/";
  // empty when neither folder exists.
  static std::string ModelPath(const std::string& applicationFolder);

  // The raw decision value of the model for the feature table (values in key
  // order, NaN and infinities as 0, multiplied by the training's scale factor
  // kept in the model file), as a 1 x 1 float matrix: positive for class 0
  // (normal), negative for class 1 (enlarged). Throws when the model file is
  // missing, holds no trained support vector machine or no scale factor, or
  // when its number of features differs from the table's.
  cv::Mat Predict(const FeatureTable& features, const std::string& modelFile) const;

  // The two class labels of a model file in the model's order (ascending):
  // a positive decision value is the first, any other the second. Throws
  // when the file holds no two-class support vector machine.
  static std::pair<int, int> ClassLabels(const std::string& modelFile);

  // The class in words: 0 "normal ventricles", 1 "ventriculomegaly (enlarged
  // ventricles)" (the classes of "gt.csv"), any other "class N".
  static std::string ClassName(int label);

  // The text of the result box: the decision value with the class it
  // predicts in words beside it, and a legend of the scale the value is on
  // (the signed distance from the model's boundary in units of its margin:
  // its sign is the class, the margin lies between -1 and +1). classes is
  // ClassLabels of the model that gave the value.
  static std::string PredictionReport(double value, const std::pair<int, int>& classes);

  // The feature table as one row of floats in key order; NaN and infinite
  // values become 0.
  static cv::Mat FeatureRow(const FeatureTable& features);
};
