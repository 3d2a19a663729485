// Training and applying the fetal ventriculomegaly model: a linear support
// vector machine on the 18 features of a subject. Training scales the whole
// feature matrix of its subjects to an L2 norm of 32 and keeps that factor in
// the model file, so that a subject to predict is scaled exactly like the rows
// the machine was fitted on.
#include "FetalBrain.h"

#include "FileSystem.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "NumberText.h"
#include "OpenCVReason.h"
#include "OpenCVStrategyHelpers.h"
#include "Paths.h"
#include "ThreadCNumericLocale.h"

#include <opencv2/ml.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <vector>

namespace
{
// Norm of the whole scaled training matrix.
constexpr double featureNorm = 32.0;
// The node of the model file that holds the factor the training features were
// multiplied by. It follows the machine's own node, so OpenCV's loader (which
// reads the first node) reads the file as any saved SVM.
constexpr const char* featureScaleNode = "tevra_feature_scale";
// C of the support vector machine and the weights of the classes in
// ascending order of their labels.
constexpr double svmC = 10.0;
// OpenCV multiplies C by these weights, so the lower label trains with a C of 10 and the higher
// with 15. It demands one weight per class, so a training set of three classes is rejected by
// train().
constexpr double classWeights[2] = { 1.0, 1.5 };

// Removes the carriage return that getline leaves from Windows line ends, and turns a line of
// blanks into an empty one that the reader skips. Leading blanks stay.
std::string trimmedLine(std::string line)
{
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
  {
    line.pop_back();
  }
  return line;
}

// "gt.csv": a header line, then "subject,class" lines; a later line of the
// same subject wins.
std::map<std::string, double> readGroundTruth(const std::string& file)
{
  std::ifstream input(file);
  if (!input)
  {
    throw FetalBrainError("The ground truth '" + file + "' could not be opened.");
  }
  std::map<std::string, double> classes;
  std::string line;
  // Dropped without a look at its content, so a subject written on the first line would not be
  // found.
  std::getline(input, line); // header
  int lineNumber = 1;
  while (std::getline(input, line))
  {
    // Counted before blank lines are skipped, so the number in a message matches the one a text
    // editor shows.
    ++lineNumber;
    line = trimmedLine(line);
    if (line.empty())
    {
      continue;
    }
    const std::string::size_type comma = line.find(',');
    const std::string where = "Line " + std::to_string(lineNumber) + " of the ground truth '" + file + "'";
    // A comma at position 0 means an empty subject name, which could match no folder.
    if (comma == std::string::npos || comma == 0)
    {
      throw FetalBrainError(where + " is not 'subject,class': '" + line + "'.");
    }
    double value = 0;
    try
    {
      value = NumberText::ToDouble(line.substr(comma + 1));
    }
    catch (const std::exception&)
    {
      throw FetalBrainError(where + " has no number as class: '" + line + "'.");
    }
    // The class is cast to int in TrainModel, and that cast is undefined for NaN and infinity.
    if (!std::isfinite(value))
    {
      throw FetalBrainError(where + " has no finite class: '" + line + "'.");
    }
    // The name is taken exactly as written: "s01 ,1" is stored under "s01 " and will not match the
    // folder "s01".
    classes[line.substr(0, comma)] = value;
  }
  // The loop ends the same way at the end of the file and on a read error; bad() tells them apart,
  // so a partly read list is not used.
  if (input.bad())
  {
    throw FetalBrainError("The ground truth '" + file + "' could not be read to its end.");
  }
  return classes;
}

// The subject's line drawing: the file of its folder whose base name is the
// subject's name + "_mask" (the last one listed when there are several).
FetalBrain::ImageType::Pointer readSubjectDrawing(const std::string& subjectFolder, const std::string& subject)
{
  std::string drawingFile;
  for (std::string path : orvel::filesInDirectory(subjectFolder, true))
  {
    // The path is a copy, so it can be rewritten. Forward slashes give it one form before it is
    // split into folder and base name.
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!orvel::fileExists(path))
    {
      continue; // folders and unreadable entries
    }
    std::string folder, base, extension;
    orvel::splitFileName(path, folder, base, extension);
    // The whole base name has to match: for subject "s01", "s01_mask" is taken and "s01_mask_old"
    // is not. The extension is not looked at here.
    if (base == subject + "_mask")
    {
      drawingFile = path;
    }
  }
  if (drawingFile.empty())
  {
    throw FetalBrainError("The training subject '" + subject + "' has no line drawing '" + subject +
                          "_mask' (.nii.gz, .nii or .dcm) in '" + subjectFolder + "'.");
  }
  try
  {
    return ReadImage<FetalBrain::ImageType>(drawingFile);
  }
  catch (const ImageReadError& error)
  {
    throw FetalBrainError("The line drawing '" + drawingFile + "' could not be read. " + error.what());
  }
}

void writeWholeText(const std::string& file, const std::string& text)
{
  std::ofstream output(file, std::ios::binary | std::ios::trunc);
  output << text;
  // Closing flushes the buffer, so a full disk may show up only here. The stream also keeps an
  // earlier failure to open or write, which makes the single check below enough.
  output.close();
  if (!output)
  {
    throw FetalBrainError("The file '" + file + "' could not be written.");
  }
}
} // namespace

// Pairs subfolders with ground truth lines, turns each pair into a feature row and a label, scales
// the rows together, then fits and saves the machine. It does not segment: the ventricle image
// must already be in the subject's folder. No output is written until all subjects have been read
// and the checks on classes and norm have passed.
FetalBrain::TrainingResult FetalBrain::TrainModel(const std::string& trainingFolder, const std::string& outputFolder,
                                                  const Progress& progress) const
{
  // Lets the steps below report freely even when the caller passed an empty progress function.
  const auto report = [&progress](int percent, const std::string& text)
  {
    if (progress)
    {
      progress(percent, text);
    }
  };
  if (!orvel::directoryExists(trainingFolder))
  {
    throw FetalBrainError("The training folder '" + trainingFolder + "' does not exist.");
  }
  if (!orvel::directoryExists(outputFolder))
  {
    throw FetalBrainError("The output folder '" + outputFolder + "' does not exist.");
  }
  const std::string groundTruthFile = trainingFolder + "/" + GroundTruthFileName;
  if (!orvel::fileExists(groundTruthFile))
  {
    throw FetalBrainError("Provide a groundtruth for training: '" + groundTruthFile + "' does not exist.");
  }
  const std::map<std::string, double> groundTruth = readGroundTruth(groundTruthFile);

  std::vector<std::string> subjects;
  for (const std::string& name : orvel::subdirectoriesInDirectory(trainingFolder))
  {
    // A subject counts when it has both a folder and a ground truth line. Either one without the
    // other is left out without a message, so the number of subjects can be smaller than the list.
    if (groundTruth.count(name) != 0)
    {
      subjects.push_back(name);
    }
  }
  if (subjects.empty())
  {
    throw FetalBrainError("No subfolder of '" + trainingFolder + "' is named in its ground truth '" + groundTruthFile +
                          "'; there is nothing to train on.");
  }

  // The width has to equal the size of the feature table: 2 entries from LinearMeasures plus 16
  // from VentricleFeatures.
  cv::Mat samples(static_cast<int>(subjects.size()), FeatureCount, CV_32F);
  cv::Mat labels(static_cast<int>(subjects.size()), 1, CV_32S);
  std::set<int> classes;
  for (std::size_t i = 0; i < subjects.size(); ++i)
  {
    const std::string& subject = subjects[i];
    // Multiplying before the integer division keeps the steps: 4 subjects report 30, 42, 55 and
    // 67. The range stays below 80, ahead of the 85 reported for training.
    report(static_cast<int>(30 + 50 * i / subjects.size()), "Feature Extraction: " + subject);
    const std::string subjectFolder = trainingFolder + "/" + subject + "/";
    const ImageType::Pointer drawing = readSubjectDrawing(subjectFolder, subject);
    // A new table for each subject, so no value of the previous one can remain in the row.
    FeatureTable features;
    const int slice = LinearMeasures(drawing, features);
    try
    {
      VentricleFeatures(features, slice, subjectFolder);
    }
    catch (const FetalBrainError& error)
    {
      // VentricleFeatures knows the file but not the subject, so the name is added here before the
      // error goes on.
      throw FetalBrainError("Training subject '" + subject + "': " + error.what());
    }
    FeatureRow(features).copyTo(samples.row(static_cast<int>(i)));
    const int subjectClass = static_cast<int>(groundTruth.at(subject)); // 1.9 is class 1
    labels.at<int>(static_cast<int>(i), 0) = subjectClass;
    // Inserted after truncation, so the classes 1 and 1.9 count as one class in the check below.
    classes.insert(subjectClass);
  }
  if (classes.size() < 2)
  {
    throw FetalBrainError("All " + std::to_string(subjects.size()) + " training subjects of '" + trainingFolder +
                          "' are of one class; a model needs subjects of two classes.");
  }

  report(85, "Training");
  // Created before the first number is written and kept until the function returns, so the feature
  // file and the model file are both formatted while it is in force.
  ThreadCNumericLocale cNumbers;
  const double matrixNorm = cv::norm(samples, cv::NORM_L2);
  // Written as a negated comparison so that NaN is caught too. A norm of 0 would make the factor
  // below infinite.
  if (!(matrixNorm > 0) || !std::isfinite(matrixNorm))
  {
    throw FetalBrainError("The features of the training subjects of '" + trainingFolder +
                          "' are all 0 (or not finite); there is nothing to train on.");
  }
  // One factor serves the whole matrix, so features keep their proportions to one another. A norm
  // of 6400 gives 32 / 6400 = 0.005, and a volume of 600 becomes 3.
  const double featureScale = featureNorm / matrixNorm;
  samples.convertTo(samples, CV_32F, featureScale);
  TrainingResult result;
  result.subjects = static_cast<int>(subjects.size());
  result.featuresFile = outputFolder + "/" + TrainingFeaturesFileName;
  result.modelFile = outputFolder + "/" + ModelFileName;
  std::ostringstream csv;
  // Holds the scaled values in the order of subjects, with neither a header nor subject names.
  csv << cv::format(samples, cv::Formatter::FMT_CSV) << "\n";
  // Written before the fit, so this file can be new while the model is missing or from an earlier
  // run if training fails.
  writeWholeText(result.featuresFile, csv.str());

  cv::Ptr<cv::ml::SVM> svm = cv::ml::SVM::create();
  svm->setKernel(cv::ml::SVM::LINEAR);
  svm->setType(cv::ml::SVM::C_SVC);
  svm->setC(svmC);
  // The Mat constructor takes a non-const pointer, hence the cast. The clone gives the machine its
  // own memory instead of a view on the constant array.
  svm->setClassWeights(cv::Mat(2, 1, CV_64F, const_cast<double*>(classWeights)).clone());
  bool trained = false;
  try
  {
    // Integer labels make OpenCV treat this as classification. It sorts the distinct labels in
    // ascending order, which ties the first weight to the lowest class.
    trained = svm->train(samples, cv::ml::ROW_SAMPLE, labels);
  }
  catch (const cv::Exception& error)
  {
    throw FetalBrainError("Training the model on the subjects of '" + trainingFolder +
                          "' failed: " + OpenCVReason(error) + ".");
  }
  // A failed fit can also be reported by the return value instead of an exception.
  if (!trained || !svm->isTrained())
  {
    throw FetalBrainError("Training the model on the subjects of '" + trainingFolder + "' failed.");
  }
  try
  {
    // The handler below takes OpenCV exceptions alone, so the FetalBrainError thrown inside this
    // block reaches the caller unchanged.
    cv::FileStorage storage(result.modelFile, cv::FileStorage::WRITE);
    if (!storage.isOpened())
    {
      throw FetalBrainError("The model could not be written to '" + result.modelFile + "'.");
    }
    // write() emits the fields of the machine without an enclosing node, so the node is opened and
    // closed by hand.
    storage << svm->getDefaultName() << "{";
    svm->write(storage);
    storage << "}";
    // Stands at the top level beside the machine's node, where Predict looks it up by name.
    storage << featureScaleNode << featureScale;
    // Closes the file inside the try block, so an error while finishing it is still reported, and
    // before its existence is checked.
    storage.release();
  }
  catch (const cv::Exception& error)
  {
    throw FetalBrainError("The model could not be written to '" + result.modelFile + "': " + OpenCVReason(error) + ".");
  }
  if (!orvel::fileExists(result.modelFile))
  {
    throw FetalBrainError("The model could not be written to '" + result.modelFile + "'.");
  }
  report(100, "Training complete.");
  return result;
}

std::string FetalBrain::ModelPath(const std::string& applicationFolder)
{
  for (const char* candidate : { "/../data/", "/../../data/" })
  {
    const std::string folder = applicationFolder + candidate;
    // The folder decides, not the model file. If the first folder exists without a model, the
    // second is not tried, and Predict reports the file as missing.
    if (orvel::directoryExists(folder))
    {
      return folder + ModelFileName;
    }
  }
  return std::string();
}

// Loads the machine, builds the row, checks its width, fetches the scale factor and only then
// scales and scores. The model file is read anew on each call, so a replaced model takes effect at
// once.
cv::Mat FetalBrain::Predict(const FeatureTable& features, const std::string& modelFile) const
{
  if (modelFile.empty() || !orvel::fileExists(modelFile))
  {
    throw FetalBrainError("There is no fetal ventriculomegaly model" +
                          (modelFile.empty() ? std::string(" (no data folder found)") : " '" + modelFile + "'") +
                          "; train one and place it in the data folder as 'FetalModel.xml'.");
  }
  ThreadCNumericLocale cNumbers;
  cv::Ptr<cv::ml::SVM> svm;
  try
  {
    svm = OpenCVStrategyHelpers::Load<cv::ml::SVM>(modelFile);
  }
  catch (const std::exception& error)
  {
    throw FetalBrainError("The fetal ventriculomegaly model '" + modelFile + "' could not be read: " + error.what());
  }
  cv::Mat row = FeatureRow(features);
  // Compares the number of columns, not their meaning; the order rests on FeatureRow serving both
  // training and prediction.
  if (svm->getVarCount() != row.cols)
  {
    throw FetalBrainError("The fetal ventriculomegaly model '" + modelFile + "' expects " +
                          std::to_string(svm->getVarCount()) + " features, the subject has " +
                          std::to_string(row.cols) + ".");
  }
  double featureScale = 0;
  try
  {
    // The file is opened a second time because the loaded machine does not carry the scale factor,
    // which lies outside its node.
    const cv::FileStorage storage(modelFile, cv::FileStorage::READ);
    const cv::FileNode scaleNode = storage[featureScaleNode];
    // A missing node is not a real number either, so the factor stays 0 and is refused below.
    if (scaleNode.isReal())
    {
      featureScale = static_cast<double>(scaleNode);
    }
  }
  catch (const cv::Exception&)
  {
    featureScale = 0; // refused below
  }
  if (!(featureScale > 0) || !std::isfinite(featureScale))
  {
    throw FetalBrainError("The fetal ventriculomegaly model '" + modelFile +
                          "' holds no scale factor of its training features (" + featureScaleNode +
                          "), so a subject cannot be scaled like its training subjects; train the model again "
                          "with this program.");
  }
  // With a training factor of 0.005 a volume of 600 becomes 3, as it did in the training matrix.
  // Unscaled features would give a decision value on a different scale from the fitted boundary.
  row.convertTo(row, CV_32F, featureScale);
  cv::Mat result(1, 1, CV_32F);
  // RAW_OUTPUT asks for the decision value; without it the result would be the class label.
  svm->predict(row, result, cv::ml::StatModel::RAW_OUTPUT);
  return result;
}

std::pair<int, int> FetalBrain::ClassLabels(const std::string& modelFile)
{
  ThreadCNumericLocale cNumbers;
  cv::Mat labels;
  try
  {
    const cv::FileStorage storage(modelFile, cv::FileStorage::READ);
    // The machine is the first node because TrainModel writes the scale factor after it. Without a
    // "class_labels" entry the matrix stays empty and the count check below throws.
    storage.getFirstTopLevelNode()["class_labels"] >> labels;
    // at<int> below requires 32-bit integers, whatever type the file stored.
    labels.convertTo(labels, CV_32S);
  }
  catch (const cv::Exception& error)
  {
    throw FetalBrainError("The fetal ventriculomegaly model '" + modelFile +
                          "' could not be read: " + OpenCVReason(error) + ".");
  }
  if (labels.total() != 2)
  {
    throw FetalBrainError("The fetal ventriculomegaly model '" + modelFile + "' holds " +
                          std::to_string(labels.total()) + " class labels where two are needed.");
  }
  return { labels.at<int>(0), labels.at<int>(1) };
}

std::string FetalBrain::ClassName(int label)
{
  switch (label)
  {
    case 0:
      return "normal ventricles";
    case 1:
      return "ventriculomegaly (enlarged ventricles)";
    default:
      return "class " + std::to_string(label);
  }
}

std::string FetalBrain::PredictionReport(double value, const std::pair<int, int>& classes)
{
  // Exactly 0 goes to the second class, in line with the legend's "0 or below". With the classes 0
  // and 1, a value of 1.25 is reported as class 0 and -0.3 as class 1, the latter within the
  // margin.
  const int predicted = value > 0 ? classes.first : classes.second;
  // The legend is built from the model's own labels, so it stays right for a model trained on
  // others: label 2 reads "class 2 (class 2)".
  const std::string first = ClassName(classes.first) + " (class " + std::to_string(classes.first) + ")";
  const std::string second = ClassName(classes.second) + " (class " + std::to_string(classes.second) + ")";
  return "Prediction Result: " + NumberText::Fixed6(value) + " = " + ClassName(predicted) + " (class " +
         std::to_string(predicted) + ")\n\n" +
         "What the value means:\n"
         "The value is the model's signed distance of this subject from the boundary between its two classes, "
         "in units of the model's margin:\n"
         "  above 0 = " +
         first +
         ";\n"
         "  0 or below = " +
         second +
         ".\n"
         "The farther from 0, the clearer the call; between -1 and +1 the subject lies within the margin, "
         "where the training subjects of both classes meet, and the call is uncertain.\n"
         "The value is no measurement in millimetres: no shunting threshold applies to it.\n";
}
