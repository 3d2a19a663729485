/*
 * Trains small SVMs with OpenCV while the tests run, stores them in scratch folders and checks
 * that scoring from the stored files agrees with OpenCV's own answers. TwoClasses supplies the
 * same samples to OpenCV and to the scoring code, Train fits a model, and WriteSupportVectorCsv
 * turns that model into the table the predictors' distance functions read. Further tests damage or
 * hand-write such files to pin down which error each defect raises. The last test needs no files
 * and covers column selection and the merging of several models' estimates.
 */
#include "StoredModelScoring.h"
#include "EGFRvIIIIndexPredictor.h"
#include "MolecularSubtypePredictor.h"
#include "RecurrenceEstimator.h"
#include "ScratchHome.h"
#include "SurvivalPredictor.h"

#include <opencv2/ml.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <stdexcept>

// Scoring with stored OpenCV SVM files and support-vector CSV files, column
// selection and the combination of per-model estimates.
namespace
{
// Values are given row by row: with three columns, element (1, 0) is values[3]. A list that is too
// short throws through at().
itk::VariableSizeMatrix<double> Matrix(unsigned int rows, unsigned int columns, const std::vector<double>& values)
{
  itk::VariableSizeMatrix<double> matrix(rows, columns);
  for (unsigned int r = 0; r < rows; ++r)
  {
    for (unsigned int c = 0; c < columns; ++c)
    {
      matrix(r, c) = values.at(r * columns + c);
    }
  }
  return matrix;
}

std::vector<double> Values(const itk::VariableLengthVector<double>& vector)
{
  return StoredModelScoring::ToStdVector(vector);
}

// Two overlapping Gaussian classes, +1 and -1, in three features.
struct TwoClasses
{
  // Samples are single precision and labels are integers, the forms OpenCV's SVM takes for
  // training a classifier.
  cv::Mat samples;
  cv::Mat labels;
  itk::VariableSizeMatrix<double> features;
  explicit TwoClasses(int rows)
    : samples(rows, 3, CV_32F), labels(rows, 1, CV_32S), features(static_cast<unsigned int>(rows), 3)
  {
    // A fixed seed gives the same samples on each run, so limits such as the count of positives
    // below do not flicker.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 1);
    for (int r = 0; r < rows; ++r)
    {
      const int label = r % 2 == 0 ? 1 : -1;
      labels.at<int>(r) = label;
      for (int c = 0; c < 3; ++c)
      {
        // Just the first feature separates the classes, by an offset of +0.8 or -0.8 against noise
        // of deviation 1. The value is rounded to float before it goes into both matrices, so the
        // double matrix holds exactly what OpenCV was trained on.
        const float value = noise(random) + (c == 0 ? 0.8f * label : 0.0f);
        samples.at<float>(r, c) = value;
        features(static_cast<unsigned int>(r), static_cast<unsigned int>(c)) = value;
      }
    }
  }
};

cv::Ptr<cv::ml::SVM> Train(const TwoClasses& data, int kernel)
{
  auto svm = cv::ml::SVM::create();
  svm->setType(cv::ml::SVM::C_SVC);
  svm->setKernel(kernel);
  svm->setC(1);
  // The RBF kernel uses this width and the linear kernel ignores it. Tests that pass gamma by hand
  // must pass the same 0.5.
  svm->setGamma(0.5);
  svm->train(data.samples, cv::ml::ROW_SAMPLE, data.labels);
  return svm;
}

// The model's support vectors (one weight vector for a linear model) and coefficients as a CSV, with the bias and the
// kernel width in the last column when asked.
std::string WriteSupportVectorCsv(const cv::Ptr<cv::ml::SVM>& svm, const std::string& path, bool withParameters)
{
  const cv::Mat vectors = svm->getSupportVectors();
  cv::Mat alpha;
  cv::Mat indices;
  // A two-class model has a single decision function, number 0. The call returns its bias and
  // fills the coefficients and the support-vector row that each coefficient belongs to.
  const double rho = svm->getDecisionFunction(0, alpha, indices);
  std::ostringstream text;
  // Seventeen significant digits are enough for a double to be read back unchanged.
  text.precision(17);
  for (int i = 0; i < indices.rows * indices.cols; ++i)
  {
    // Coefficient i belongs to row indices[i] of the vectors, not necessarily to row i.
    const int sv = indices.at<int>(i);
    for (int c = 0; c < vectors.cols; ++c)
    {
      text << static_cast<double>(vectors.at<float>(sv, c)) << ",";
    }
    text << alpha.at<double>(i);
    if (withParameters)
    {
      // The first row carries the bias and the second gamma; later rows are padded with 0 to keep
      // the table rectangular. A linear model has one row and so stores no gamma.
      text << "," << (i == 0 ? rho : i == 1 ? svm->getGamma() : 0.0);
    }
    text << "\n";
  }
  tevra_testing::WriteTextFile(path, text.str());
  return path;
}

TEST(StoredModelScoring, OpenCVFilesScoreLikeOpenCVAndCsvFilesLikeTheDecisionFunction)
{
  const std::string folder = tevra_testing::MakeScratchDir("svm");
  const TwoClasses data(60);
  const auto svm = Train(data, cv::ml::SVM::RBF);
  const std::string modelFile = folder + "/model.xml";
  svm->save(modelFile);

  // Scored from the file alone; the model in memory serves below as the reference.
  const auto scores = predictOpenCVSVM(data.features, modelFile);
  ASSERT_EQ(scores.size(), 60u);
  const std::string csvFile = WriteSupportVectorCsv(svm, folder + "/model.csv", false);
  const std::string csvWithParameters = WriteSupportVectorCsv(svm, folder + "/model-parameters.csv", true);
  cv::Mat alpha;
  cv::Mat indices;
  const double rho = svm->getDecisionFunction(0, alpha, indices);
  RecurrenceEstimator recurrence;
  MolecularSubtypePredictor subtype;
  SurvivalPredictor survival;
  const auto fromCsv = Values(recurrence.DistanceFunction(data.features, csvFile, rho, 0.5));
  // Exact equality is asked for here: both predictors must compute the same numbers, not merely
  // close ones.
  EXPECT_EQ(Values(subtype.DistanceFunction(data.features, csvFile, rho, 0.5)), fromCsv);
  const auto fromCsvWithParameters = Values(survival.DistanceFunction(data.features, csvWithParameters));
  int positives = 0;
  for (int r = 0; r < 60; ++r)
  {
    const float raw = svm->predict(data.samples.row(r), cv::noArray(), cv::ml::StatModel::RAW_OUTPUT);
    const float label = svm->predict(data.samples.row(r));
    // The score has the size of the raw output but the sign of the predicted label: a raw value of
    // 0.7 with label -1 is expected as -0.7.
    EXPECT_DOUBLE_EQ(scores[static_cast<std::size_t>(r)], std::abs(static_cast<double>(raw)) * label) << r;
    // The stored decision function is OpenCV's raw output (the CSV holds the
    // support vectors rounded to single precision, as OpenCV does).
    EXPECT_NEAR(fromCsv[static_cast<std::size_t>(r)], raw, 1e-4) << r;
    EXPECT_NEAR(fromCsvWithParameters[static_cast<std::size_t>(r)], raw, 1e-4) << r;
    positives += label > 0 ? 1 : 0;
  }
  // The classes hold 30 rows each. A model that put nearly all rows into one class would leave the
  // sign of the scores almost untested.
  EXPECT_GT(positives, 10);
  EXPECT_LT(positives, 50);

  // A linear model: the weight vector form gives the same decision values.
  const auto linear = Train(data, cv::ml::SVM::LINEAR);
  linear->save(folder + "/linear.xml");
  const std::string linearCsv = WriteSupportVectorCsv(linear, folder + "/linear.csv", true);
  const auto linearScores = predictOpenCVSVM(data.features, folder + "/linear.xml");
  EGFRvIIIIndexPredictor egfr;
  const auto fromLinearCsv = Values(egfr.DistanceFunctionLinear(data.features, linearCsv));
  EXPECT_EQ(Values(survival.DistanceFunctionLinear(data.features, linearCsv)), fromLinearCsv);
  for (std::size_t r = 0; r < 60; ++r)
  {
    // Sizes alone are compared, because the score's sign comes from the label while the CSV result
    // keeps the sign of the decision function.
    EXPECT_NEAR(std::abs(fromLinearCsv[r]), std::abs(linearScores[r]), 1e-4) << r;
  }

  // No rows: no scores.
  EXPECT_TRUE(predictOpenCVSVM(itk::VariableSizeMatrix<double>(0, 3), modelFile).empty());
  // The empty matrix still has three columns, so the width fits and the missing rows are all that
  // is tested.
  EXPECT_EQ(recurrence.DistanceFunction(itk::VariableSizeMatrix<double>(0, 3), csvFile, rho, 0.5).Size(), 0u);
}

TEST(StoredModelScoring, ModelFilesWithoutAModelOrOfAnotherWidthAreRefused)
{
  const std::string folder = tevra_testing::MakeScratchDir("bad-svm");
  const TwoClasses data(20);
  const auto features = data.features;
  EXPECT_THROW(predictOpenCVSVM(features, folder + "/missing.xml"), std::runtime_error);

  tevra_testing::WriteTextFile(folder + "/text.xml", "not a model\n");
  EXPECT_THROW(predictOpenCVSVM(features, folder + "/text.xml"), std::exception);

  // A file that opens but holds another kind of model, or an untrained SVM.
  auto forest = cv::ml::RTrees::create();
  forest->train(data.samples, cv::ml::ROW_SAMPLE, data.labels);
  forest->save(folder + "/forest.xml");
  EXPECT_THROW(predictOpenCVSVM(features, folder + "/forest.xml"), std::exception);
  // The node name and SVM type are written but no support vectors or decision function, so the
  // file parses and yet describes no trained model.
  cv::FileStorage empty(folder + "/empty.yml", cv::FileStorage::WRITE);
  empty << "opencv_ml_svm"
        << "{"
        << "svmType"
        << "C_SVC"
        << "}";
  empty.release();
  EXPECT_THROW(predictOpenCVSVM(features, folder + "/empty.yml"), std::exception);

  Train(data, cv::ml::SVM::RBF)->save(folder + "/model.xml");
  // The model was trained on three features and gets two. This is the caller's mistake rather than
  // the file's, hence invalid_argument instead of runtime_error.
  EXPECT_THROW(predictOpenCVSVM(Matrix(1, 2, { 1, 2 }), folder + "/model.xml"), std::invalid_argument);
}

// A model file cut short (a copy that stopped half-way): refused naming the
// file and what OpenCV's reader found, without OpenCV's version, source file,
// line and function.
TEST(StoredModelScoring, ACutModelFileIsRefusedWithTheReaderReasonInPlainWords)
{
  const std::string folder = tevra_testing::MakeScratchDir("cut-svm");
  const TwoClasses data(20);
  Train(data, cv::ml::SVM::RBF)->save(folder + "/model.xml");
  const std::string whole = tevra_testing::ReadTextFile(folder + "/model.xml");
  const std::string cut = folder + "/cut.xml";
  tevra_testing::WriteTextFile(cut, whole.substr(0, whole.size() / 2));
  // Stays empty if nothing is thrown, and the comparison of the beginning then fails.
  std::string message;
  try
  {
    predictOpenCVSVM(data.features, cut);
  }
  catch (const std::exception& error)
  {
    message = error.what();
  }
  // rfind with position 0 can match at the very start only, so this tests that the message begins
  // with the text.
  EXPECT_EQ(message.rfind("The file '" + cut + "' holds no SVM model: ", 0), 0u) << message;
  EXPECT_GT(message.size(), ("The file '" + cut + "' holds no SVM model: ").size() + 4) << "a reason follows";
  // Fragments of the text that a cv::Exception normally carries in what().
  for (const char* internal : { "OpenCV(", ".cpp", "in function", "\n" })
  {
    EXPECT_EQ(message.find(internal), std::string::npos) << internal << " in: " << message;
  }
}

// A stored model (OpenCV file or support-vector table) holding a value no
// training gives is refused naming the file and the value; none scores.
TEST(StoredModelScoring, ModelsHoldingValuesNoTrainingGivesAreRefused)
{
  const std::string folder = tevra_testing::MakeScratchDir("huge-svm");
  const TwoClasses data(20);
  Train(data, cv::ml::SVM::RBF)->save(folder + "/model.xml");
  const std::string intact = tevra_testing::ReadTextFile(folder + "/model.xml");
  // Shows that the undamaged file scores, so the refusals below come from the changed number.
  ASSERT_EQ(predictOpenCVSVM(data.features, folder + "/model.xml").size(), 20u);
  struct Case
  {
    const char* marker; // the first number after it is damaged
    const char* value;
    const char* said;
  };
  const std::vector<Case> cases = {
    { "<support_vectors>", "1e308", "support_vectors" },
    { "<alpha>", "-1e308", "alpha" },
    { "<rho>", "1e200", "rho" },
    { "<gamma>", ".Inf", "gamma" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.marker);
    // Finds the first number behind the marker and swaps it, leaving the rest of the file as it
    // was: "<rho>-0.15</rho>" becomes "<rho>1e200</rho>". None of the markers contains a digit,
    // dot or minus, so the search cannot stop inside one.
    const std::size_t at = intact.find_first_of("-0123456789.", intact.find(c.marker));
    const std::size_t end = intact.find_first_not_of("-+0123456789.eE", at);
    const std::string damaged = folder + "/damaged.xml";
    tevra_testing::WriteTextFile(damaged, intact.substr(0, at) + c.value + intact.substr(end));
    try
    {
      predictOpenCVSVM(data.features, damaged);
      // ADD_FAILURE records the failure without throwing, so the handler below does not swallow
      // it.
      ADD_FAILURE() << "a damaged model scored";
    }
    catch (const std::runtime_error& error)
    {
      EXPECT_NE(std::string(error.what()).find("'" + damaged + "'"), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.said), std::string::npos) << error.what();
    }
  }
  RecurrenceEstimator recurrence;
  tevra_testing::WriteTextFile(folder + "/vectors.csv", "1,2,0.5\n3,1e300,0.25\n");
  try
  {
    recurrence.DistanceFunction(Matrix(1, 3, { 1, 2, 99 }), folder + "/vectors.csv", 0.25, 0.75);
    ADD_FAILURE() << "a damaged support-vector table scored";
  }
  catch (const std::runtime_error& error)
  {
    // Row and column in the message count from 1: 1e300 is the second value of the second line.
    EXPECT_NE(std::string(error.what()).find("vectors.csv', row 2, column 2 holds 1e+300"), std::string::npos)
      << error.what();
  }
}

TEST(StoredModelScoring, SupportVectorCsvLayouts)
{
  const std::string folder = tevra_testing::MakeScratchDir("csv");
  RecurrenceEstimator recurrence;
  SurvivalPredictor survival;
  EGFRvIIIIndexPredictor egfr;

  // One support vector (1, 2) with coefficient 0.5.
  tevra_testing::WriteTextFile(folder + "/one.csv", "1,2,0.5\n");
  // The last column of the table is the coefficient, so the vectors have two features and the
  // third feature, 99, must not count. Row one equals the support vector, giving a kernel value of
  // 1; row two lies at squared distance 1, giving exp(-0.75 * 1).
  const auto one =
    Values(recurrence.DistanceFunction(Matrix(2, 3, { 1, 2, 99, 1, 3, 99 }), folder + "/one.csv", 0.25, 0.75));
  EXPECT_DOUBLE_EQ(one[0], 0.5 - 0.25);
  EXPECT_DOUBLE_EQ(one[1], 0.5 * std::exp(-0.75) - 0.25);

  // s1 = (1, 2), c1 = 3, s2 = (4, 5), c2 = 6, rho 0.25, gamma 9.
  tevra_testing::WriteTextFile(folder + "/parameters.csv", "1,2,3,0.25\n4,5,6,9\n");
  const auto features = Matrix(1, 2, { 1, 1 });
  // The weights are 3 * (1, 2) + 6 * (4, 5) = (27, 36); times (1, 1) that is 63, and less the bias
  // 62.75. The gamma in the second row plays no part.
  EXPECT_DOUBLE_EQ(egfr.DistanceFunctionLinear(features, folder + "/parameters.csv")[0], 62.75);
  EXPECT_DOUBLE_EQ(survival.DistanceFunctionLinear(features, folder + "/parameters.csv")[0], 62.75);
  // The squared distances from (1, 1) are 0 + 1 = 1 and 9 + 16 = 25.
  EXPECT_DOUBLE_EQ(survival.DistanceFunction(features, folder + "/parameters.csv")[0],
                   3 * std::exp(-9.0 * 1) + 6 * std::exp(-9.0 * 25) - 0.25);

  // Only coefficients: every kernel value is 1.
  tevra_testing::WriteTextFile(folder + "/coefficients.csv", "0.5\n1.5\n");
  // Vectors without features lie at distance 0, so the result is 0.5 + 1.5 - 1.
  EXPECT_DOUBLE_EQ(recurrence.DistanceFunction(features, folder + "/coefficients.csv", 1, 1)[0], 1.0);

  struct Bad
  {
    std::string content;
    bool linear;
  };
  // In order: empty, not a number, NaN, rows of unequal length, no second row to hold gamma, and a
  // bias without a coefficient.
  for (const Bad& bad : { Bad{ "", false }, Bad{ "1,2,x\n", false }, Bad{ "1,2,nan\n", false },
                          Bad{ "1,2,3\n1,2\n", false }, Bad{ "1,2,3,0.25\n", false }, Bad{ "0.25\n", true } })
  {
    SCOPED_TRACE(bad.content);
    tevra_testing::WriteTextFile(folder + "/bad.csv", bad.content);
    if (bad.linear)
    {
      EXPECT_THROW(egfr.DistanceFunctionLinear(features, folder + "/bad.csv"), std::runtime_error);
    }
    else
    {
      EXPECT_THROW(survival.DistanceFunction(features, folder + "/bad.csv"), std::runtime_error);
      // When bias and gamma come as arguments, this line is a well-formed table, the vector (1, 2,
      // 3) with coefficient 0.25, so it is no bad file for this call.
      if (bad.content != "1,2,3,0.25\n")
      {
        EXPECT_THROW(recurrence.DistanceFunction(features, folder + "/bad.csv", 0, 1), std::runtime_error);
      }
    }
  }
  EXPECT_THROW(recurrence.DistanceFunction(features, folder + "/missing.csv", 0, 1), std::runtime_error);
  // A feature matrix narrower than the support vectors.
  EXPECT_THROW(recurrence.DistanceFunction(Matrix(1, 1, { 1 }), folder + "/one.csv", 0, 1), std::invalid_argument);
}

TEST(StoredModelScoring, ColumnSelectionAndCombinedEstimates)
{
  const auto features = Matrix(2, 3, { 10, 11, 12, 20, 21, 22 });
  SurvivalPredictor survival;
  MolecularSubtypePredictor subtype;
  EGFRvIIIIndexPredictor egfr;
  itk::VariableLengthVector<double> columns(2);
  // Column numbers count from 0 and lose their fraction, so 2.9 picks the third column. The order
  // of the request is kept: column 2 comes first, then column 0.
  columns[0] = 2.9;
  columns[1] = 0;
  for (const auto& selected :
       { survival.SelectModelFeatures(features, std::vector<double>{ 2.9, 0 }),
         survival.SelectModelFeatures(features, columns),
         subtype.SelectModelFeatures(features, std::vector<double>{ 2.9, 0 }),
         subtype.SelectModelFeatures(features, columns), egfr.SelectModelFeatures(features, columns) })
  {
    ASSERT_EQ(selected.Cols(), 2u);
    EXPECT_EQ(selected(0, 0), 12);
    EXPECT_EQ(selected(1, 1), 20);
  }
  // With three columns 2 is the last valid number; NaN has no column at all.
  for (const double outside : { 3.0, -1.0, std::nan("") })
  {
    EXPECT_THROW(survival.SelectModelFeatures(features, std::vector<double>{ outside }), std::invalid_argument);
  }

  // g(1.5) + g(-3) = (1.5 + 1) + (0 - 1); g(0.5) + g(-1.5) = 0.5 + (-1.5 - 1).
  const std::vector<double> expected = { 1.5, -2.0 };
  // A value beyond 1 in size gains an extra 1 in its own direction. The -3 adds just that -1 and
  // not its own value, whereas -1.5 adds both.
  EXPECT_EQ(survival.CombineEstimates(std::vector<double>{ 1.5, 0.5 }, std::vector<double>{ -3, -1.5 }), expected);
  itk::VariableLengthVector<double> six(2);
  itk::VariableLengthVector<double> eighteen(2);
  six[0] = 1.5;
  six[1] = 0.5;
  eighteen[0] = -3;
  eighteen[1] = -1.5;
  EXPECT_EQ(survival.CombineEstimates(six, eighteen), expected);
  EXPECT_THROW(survival.CombineEstimates(std::vector<double>{ 1, 2 }, std::vector<double>{ 1 }), std::invalid_argument);

  // Each list holds one model's estimates for five subjects, and the answer is the number, from 1,
  // of the list with the highest value. The fifth subject ties at 0.9 in the first two lists and
  // is expected as 4.
  EXPECT_EQ(subtype.CombineEstimates({ 0.9, 0.1, 0.1, 0.1, 0.9 }, { 0.1, 0.8, 0.1, 0.1, 0.9 },
                                     { 0.1, 0.1, 0.7, 0.1, 0.1 }, { 0.1, 0.1, 0.1, 0.6, 0.1 }),
            (std::vector<double>{ 1, 2, 3, 4, 4 }));
  EXPECT_THROW(subtype.CombineEstimates({ 1 }, { 1 }, { 1 }, {}), std::invalid_argument);
}
} // namespace
