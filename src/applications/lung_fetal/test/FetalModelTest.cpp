// Training the fetal ventriculomegaly model on a folder of synthetic subjects
// and scoring subjects with it.
#include "FetalBrain.h"
#include "FetalTestImages.h"
#include "FileSystem.h"
#include "ImageReading.h"
#include "NumberText.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>
#include <opencv2/ml.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <sys/stat.h>
#include <vector>

using namespace FetalTestImages;

namespace
{
struct Subject
{
  const char* name;
  int lateral;
  int atrium;
  int halfWidth;
  bool enlarged;
};

// Normal subjects have short lines and narrow ventricles, enlarged ones long
// lines and wide ventricles.
const Subject subjects[] = {
  { "s1", 8, 6, 2, false },  { "s2", 9, 7, 3, false },  { "s3", 7, 5, 2, false },
  { "s4", 16, 14, 6, true }, { "s5", 17, 15, 7, true }, { "s6", 15, 13, 6, true },
};

// The training folder of the subjects; "gt.csv" names them (one class as
// 1.9, which is class 1), names a subject without folder, and leaves out the
// folder "extra", which has no drawing and would stop the training if used;
// its header line names "extra" too.
std::string WriteTrainingFolder()
{
  const std::string folder = tevra_testing::MakeScratchDir("training");
  std::string groundTruth = "extra,0\n";
  for (const Subject& s : subjects)
  {
    WriteSubject(folder, s.name, s.lateral, s.atrium, s.halfWidth);
    groundTruth +=
      std::string(s.name) + "," + (s.enlarged ? (s.name == std::string("s5") ? "1.9" : "1") : "0") + "\r\n";
  }
  groundTruth += "missing,1\n";
  ::mkdir((folder + "/extra").c_str(), 0700);
  tevra_testing::WriteTextFile(folder + "/gt.csv", groundTruth);
  return folder;
}

FetalBrain::FeatureTable SubjectFeatures(const FetalBrain& fetal, const std::string& subjectFolder,
                                         const std::string& name)
{
  FetalBrain::FeatureTable features;
  const int slice =
    fetal.LinearMeasures(ReadImage<FetalBrain::ImageType>(subjectFolder + "/" + name + "_mask.nii.gz"), features);
  fetal.VentricleFeatures(features, slice, subjectFolder);
  return features;
}

std::vector<std::vector<double>> ReadCsv(const std::string& file)
{
  std::vector<std::vector<double>> rows;
  std::istringstream lines(tevra_testing::ReadTextFile(file));
  std::string line;
  while (std::getline(lines, line))
  {
    if (line.empty())
    {
      continue; // the writer ends the matrix with one more line end
    }
    std::vector<double> row;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ','))
    {
      row.push_back(NumberText::ToDouble(cell));
    }
    rows.push_back(row);
  }
  return rows;
}
} // namespace

TEST(FetalModel, TrainThenPredictSeparatesTheClasses)
{
  const FetalBrain fetal;
  const std::string training = WriteTrainingFolder();
  const std::string output = tevra_testing::MakeScratchDir("model");
  std::vector<int> percents;
  const FetalBrain::TrainingResult result =
    fetal.TrainModel(training, output, [&percents](int percent, const std::string&) { percents.push_back(percent); });
  EXPECT_EQ(result.subjects, 6);
  EXPECT_EQ(result.modelFile, output + "/FetalModel.xml");
  ASSERT_TRUE(orvel::fileExists(result.modelFile));
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);

  // One line of 18 values per subject, the whole matrix scaled to norm 32.
  const auto rows = ReadCsv(output + "/training_features_norm.csv");
  ASSERT_EQ(rows.size(), 6u);
  double squares = 0;
  for (const auto& row : rows)
  {
    ASSERT_EQ(row.size(), 18u);
    for (const double value : row)
    {
      squares += value * value;
    }
  }
  EXPECT_NEAR(std::sqrt(squares), 32.0, 1e-3);
  // The rows are the subjects' features in the order the folder lists them,
  // all scaled by one factor.
  std::vector<cv::Mat> expected;
  double unscaledSquares = 0;
  for (const std::string& name : orvel::subdirectoriesInDirectory(training))
  {
    if (name != "extra")
    {
      expected.push_back(FetalBrain::FeatureRow(SubjectFeatures(fetal, training + "/" + name, name)));
      unscaledSquares += cv::norm(expected.back(), cv::NORM_L2SQR);
    }
  }
  ASSERT_EQ(expected.size(), rows.size());
  const double factor = 32.0 / std::sqrt(unscaledSquares);
  for (std::size_t r = 0; r < rows.size(); ++r)
  {
    for (int c = 0; c < 18; ++c)
    {
      EXPECT_NEAR(rows[r][c], expected[r].at<float>(0, c) * factor, 1e-5 * std::max(1.0, std::abs(rows[r][c])))
        << r << ", " << c;
    }
  }

  EXPECT_EQ(FetalBrain::ClassLabels(result.modelFile), std::make_pair(0, 1));

  // The model classifies its training rows as their ground truth says.
  const cv::Ptr<cv::ml::SVM> svm = cv::Algorithm::load<cv::ml::SVM>(result.modelFile);
  ASSERT_TRUE(svm && svm->isTrained());
  std::size_t r = 0;
  for (const std::string& name : orvel::subdirectoriesInDirectory(training))
  {
    if (name == "extra")
    {
      continue;
    }
    cv::Mat row(1, 18, CV_32F);
    for (int c = 0; c < 18; ++c)
    {
      row.at<float>(0, c) = static_cast<float>(rows[r][c]);
    }
    ++r;
    const bool enlarged = std::any_of(std::begin(subjects), std::end(subjects),
                                      [&name](const Subject& s) { return s.name == name && s.enlarged; });
    EXPECT_EQ(svm->predict(row), enlarged ? 1.0f : 0.0f) << name;
  }

  // Prediction scales a subject's row by the factor of the training matrix, so
  // the training subjects and subjects the model never saw fall on the side of
  // the boundary their drawings were made for: OpenCV's raw two-class value is
  // w.x - rho, positive for the class of the smaller label (0, normal).
  cv::Mat alpha, supportIndex;
  const double rho = svm->getDecisionFunction(0, alpha, supportIndex);
  const cv::Mat weights = svm->getSupportVectors();
  ASSERT_EQ(weights.rows, 1);
  const std::string heldOutFolder = tevra_testing::MakeScratchDir("held-out");
  const Subject heldOut[] = {
    { "h1", 8, 5, 3, false },
    { "h2", 10, 7, 2, false },
    { "h3", 15, 15, 7, true },
    { "h4", 18, 13, 5, true },
  };
  std::vector<std::pair<Subject, std::string>> scored;
  for (const Subject& s : subjects)
  {
    scored.emplace_back(s, training + "/" + s.name);
  }
  for (const Subject& s : heldOut)
  {
    WriteSubject(heldOutFolder, s.name, s.lateral, s.atrium, s.halfWidth);
    scored.emplace_back(s, heldOutFolder + "/" + s.name);
  }
  for (const auto& subject : scored)
  {
    const Subject& s = subject.first;
    const FetalBrain::FeatureTable features = SubjectFeatures(fetal, subject.second, s.name);
    const cv::Mat value = fetal.Predict(features, result.modelFile);
    ASSERT_EQ(value.rows, 1);
    ASSERT_EQ(value.cols, 1);
    ASSERT_EQ(value.type(), CV_32F);
    EXPECT_EQ(value.at<float>(0, 0) < 0, s.enlarged) << s.name << ": " << value.at<float>(0, 0);
    const cv::Mat row = FetalBrain::FeatureRow(features) * factor;
    const double decision = weights.row(0).dot(row) - rho;
    EXPECT_NEAR(value.at<float>(0, 0), decision, 1e-3 * std::max(1.0, std::abs(decision))) << s.name;
  }
}

// The result box states the class the value stands for beside it, and its
// legend the scale the value is on: the sign of OpenCV's two-class value
// (positive for the smaller label), not a distance in millimetres.
TEST(FetalModel, PredictionReportNamesTheClassOfTheValue)
{
  struct Case
  {
    double value;
    std::pair<int, int> classes;
    const char* firstLine;
  };
  const Case cases[] = {
    { 1.0, { 0, 1 }, "Prediction Result: 1.000000 = normal ventricles (class 0)" },
    { 0.2, { 0, 1 }, "Prediction Result: 0.200000 = normal ventricles (class 0)" },
    { -1.734, { 0, 1 }, "Prediction Result: -1.734000 = ventriculomegaly (enlarged ventricles) (class 1)" },
    { 0.0, { 0, 1 }, "Prediction Result: 0.000000 = ventriculomegaly (enlarged ventricles) (class 1)" },
    { 2.5, { 1, 2 }, "Prediction Result: 2.500000 = ventriculomegaly (enlarged ventricles) (class 1)" },
    { -0.5, { 1, 2 }, "Prediction Result: -0.500000 = class 2 (class 2)" },
  };
  for (const Case& c : cases)
  {
    const std::string report = FetalBrain::PredictionReport(c.value, c.classes);
    EXPECT_EQ(report.substr(0, report.find('\n')), c.firstLine);
    const std::string above =
      "above 0 = " + FetalBrain::ClassName(c.classes.first) + " (class " + std::to_string(c.classes.first) + ")";
    const std::string below =
      "0 or below = " + FetalBrain::ClassName(c.classes.second) + " (class " + std::to_string(c.classes.second) + ")";
    EXPECT_NE(report.find(above), std::string::npos) << report;
    EXPECT_NE(report.find(below), std::string::npos) << report;
    EXPECT_NE(report.find("between -1 and +1"), std::string::npos) << report;
    EXPECT_EQ(report.find("Shunting required"), std::string::npos) << report;
  }
}

TEST(FetalModel, TrainingWithoutSoundInputIsRefusedAndWritesNoModel)
{
  const FetalBrain fetal;
  struct Case
  {
    const char* name;
    std::string groundTruth; // empty: no "gt.csv"
  };
  const Case cases[] = {
    { "no ground truth", "" },
    { "one class only", "subject,class\ns1,0\ns2,0\n" },
    { "class that is no number", "subject,class\ns1,0\ns4,yes\n" },
    { "no subject of the ground truth has a folder", "subject,class\nnobody,0\nnone,1\n" },
    { "subject without drawing", "subject,class\ns1,0\ns4,1\nextra,1\n" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string training = tevra_testing::MakeScratchDir("refused");
    WriteSubject(training, "s1", 8, 6, 2);
    WriteSubject(training, "s2", 9, 7, 3);
    WriteSubject(training, "s4", 16, 14, 6);
    ::mkdir((training + "/extra").c_str(), 0700);
    if (!c.groundTruth.empty())
    {
      tevra_testing::WriteTextFile(training + "/gt.csv", c.groundTruth);
    }
    const std::string output = tevra_testing::MakeScratchDir("refused-out");
    EXPECT_THROW(fetal.TrainModel(training, output), FetalBrainError);
    EXPECT_FALSE(orvel::fileExists(output + "/FetalModel.xml"));
  }
}

TEST(FetalModel, PredictionNeedsAModelOfItsFeatures)
{
  const FetalBrain fetal;
  const std::string training = WriteTrainingFolder();
  const std::string output = tevra_testing::MakeScratchDir("model");
  const std::string model = fetal.TrainModel(training, output).modelFile;
  FetalBrain::FeatureTable features = SubjectFeatures(fetal, training + "/s4", "s4");
  EXPECT_NO_THROW(fetal.Predict(features, model));

  EXPECT_THROW(fetal.Predict(features, ""), FetalBrainError);
  EXPECT_THROW(fetal.Predict(features, output + "/missing.xml"), FetalBrainError);
  tevra_testing::WriteTextFile(output + "/garbage.xml", "<?xml version=\"1.0\"?>\n<opencv_storage>\n");
  EXPECT_THROW(fetal.Predict(features, output + "/garbage.xml"), FetalBrainError);
  // A machine saved without the scale of its training features (OpenCV's
  // plain form) cannot scale a subject like its training rows.
  cv::Algorithm::load<cv::ml::SVM>(model)->save(output + "/plain.xml");
  try
  {
    fetal.Predict(features, output + "/plain.xml");
    ADD_FAILURE() << "a model without its feature scale was used";
  }
  catch (const FetalBrainError& error)
  {
    EXPECT_NE(std::string(error.what()).find("'" + output + "/plain.xml' holds no scale factor"), std::string::npos)
      << error.what();
  }
  // Without the line measurements (no segmentation) the row is too short.
  features.erase("FOHR");
  features.erase("Mean_AD");
  EXPECT_THROW(fetal.Predict(features, model), FetalBrainError);
}

TEST(FetalModel, ModelPathPrefersTheNearerDataFolder)
{
  const std::string root = tevra_testing::MakeScratchDir("install");
  const std::string application = root + "/a/bin";
  ::mkdir((root + "/a").c_str(), 0700);
  ::mkdir(application.c_str(), 0700);
  EXPECT_EQ(FetalBrain::ModelPath(application), "");
  ::mkdir((root + "/data").c_str(), 0700);
  EXPECT_EQ(FetalBrain::ModelPath(application), application + "/../../data/FetalModel.xml");
  ::mkdir((root + "/a/data").c_str(), 0700);
  EXPECT_EQ(FetalBrain::ModelPath(application), application + "/../data/FetalModel.xml");
}
