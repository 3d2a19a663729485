/*
 * Trains small SVMs from a feature matrix with a label column, loads each saved model back from
 * its file and compares its kernel, parameters and predictions with the data it came from.
 * WithLabelColumn joins features and labels into the one matrix that trainOpenCVSVM takes. Further
 * tests cover training that must throw and the descending index sort, including ties, empty input
 * and NaN values.
 */
#include "SvmTrainingHelpers.h"

#include "MlTestData.h"
#include "ScratchHome.h"

#include <opencv2/ml.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace
{
using tevra_testing::MakeScratchDir;

// The features followed by a label column.
itk::VariableSizeMatrix<double> WithLabelColumn(const MlTestData::Dataset& data, double positiveLabel)
{
  const unsigned int columns = data.features.Cols();
  itk::VariableSizeMatrix<double> matrix;
  matrix.SetSize(data.features.Rows(), columns + 1);
  for (unsigned int row = 0; row < data.features.Rows(); ++row)
  {
    for (unsigned int column = 0; column < columns; ++column)
    {
      matrix(row, column) = data.features(row, column);
    }
    // Column indexes start at 0, so index `columns` is the added last one: 3 features fill 0 to 2
    // and the label goes to 3. Labels of zero or below become -1.
    matrix(row, columns) = data.labels[row] > 0 ? positiveLabel : -1.0;
  }
  return matrix;
}

TEST(SvmTrainingHelpers, TrainsSavesAndGivesDecisionValuesForRbf)
{
  const MlTestData::Dataset data = MlTestData::MakeSeparable(40, 3, { 1 }, 4.0, 41);
  const std::string folder = MakeScratchDir("helpers");
  struct Case
  {
    int kernelSelector;
    int expectedKernel;
  };
  // Selector 0 is expected to give the same linear kernel as selector 2.
  const Case cases[] = { { 1, cv::ml::SVM::RBF }, { 2, cv::ml::SVM::LINEAR }, { 0, cv::ml::SVM::LINEAR } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.kernelSelector);
    // One file per selector, so a load cannot pick up the model of an earlier case.
    const std::string path = folder + "/model" + std::to_string(c.kernelSelector) + ".xml";
    // A label of 0.6 rounds to class 1.
    const std::vector<double> result = trainOpenCVSVM(WithLabelColumn(data, 0.6), path, true, c.kernelSelector);
    ASSERT_EQ(result.size(), 40u);
    const cv::Ptr<cv::ml::SVM> model = cv::ml::SVM::load(path);
    ASSERT_FALSE(model.empty());
    EXPECT_EQ(model->getKernelType(), c.expectedKernel);
    EXPECT_EQ(model->getC(), 1.0);
    // The classes are -1 and 1 (0.6 became 1) and the model separates them.
    cv::Mat samples;
    cv::Mat truth;
    MlTestData::ToOpenCV(data, samples, truth);
    cv::Mat predicted;
    model->predict(samples, predicted);
    for (int row = 0; row < samples.rows; ++row)
    {
      // OpenCV returns the predictions as floats while the truth is read as int, hence the cast;
      // -1 and 1 are exact in both, so plain equality works.
      EXPECT_EQ(predicted.at<float>(row, 0), static_cast<float>(truth.at<int>(row, 0))) << row;
    }
    if (c.kernelSelector == 1)
    {
      EXPECT_EQ(model->getGamma(), 0.01);
      // Decision values separate the classes: one sign per class.
      const double firstPositive = result[0];
      // Rows 0 and 1 must belong to different classes. Which sign stands for which class is left
      // open, and these two values serve as the reference.
      const double firstNegative = result[1];
      EXPECT_LT(firstPositive * firstNegative, 0.0);
      for (std::size_t row = 0; row < result.size(); ++row)
      {
        const double sameSignAs = data.labels[row] > 0 ? firstPositive : firstNegative;
        // The product is positive only if both signs agree, so a decision value of zero fails too.
        EXPECT_GT(result[row] * sameSignAs, 0.0) << row;
      }
    }
    else
    {
      // For the linear kernel the result still has one entry per sample, but each is zero.
      EXPECT_TRUE(std::all_of(result.begin(), result.end(), [](double value) { return value == 0.0; }));
    }
  }
}

TEST(SvmTrainingHelpers, FailedTrainingThrowsAndSavesNothing)
{
  const std::string folder = MakeScratchDir("failed");
  itk::VariableSizeMatrix<double> oneClass;
  oneClass.SetSize(6, 2);
  for (unsigned int row = 0; row < 6; ++row)
  {
    // The feature varies from 0 to 5 while the label stays 1, so only the missing second class can
    // stop the training.
    oneClass(row, 0) = row;
    oneClass(row, 1) = 1.0;
  }
  EXPECT_THROW(trainOpenCVSVM(oneClass, folder + "/one-class.xml", false, 2), std::runtime_error);
  EXPECT_FALSE(std::ifstream(folder + "/one-class.xml").good());

  itk::VariableSizeMatrix<double> labelsOnly;
  labelsOnly.SetSize(4, 1);
  // A single column is taken as the label, which leaves no features; this is expected as
  // invalid_argument, not runtime_error.
  EXPECT_THROW(trainOpenCVSVM(labelsOnly, folder + "/none.xml", false, 2), std::invalid_argument);
}

TEST(SvmTrainingHelpers, SortIndexesDescending)
{
  EXPECT_EQ(sortIndexesDescending({ 0.2, 0.9, 0.5 }), (std::vector<std::size_t>{ 1, 2, 0 }));
  EXPECT_TRUE(sortIndexesDescending({}).empty());
  const std::vector<std::size_t> ties = sortIndexesDescending({ 0.5, 0.5 });
  EXPECT_EQ(ties.size(), 2u);
  // Equal values may come in either order, but each index must appear once.
  EXPECT_NE(ties[0], ties[1]);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Not-a-number values go last and never break the sort, even in long lists.
  std::vector<double> values;
  for (int index = 0; index < 200; ++index)
  {
    // Indexes 0, 7, 14 and so on become NaN. The rest repeat after 101 steps, so the list holds
    // ties as well: indexes 1 and 102 both give 37.
    values.push_back(index % 7 == 0 ? nan : static_cast<double>((index * 37) % 101));
  }
  const std::vector<std::size_t> order = sortIndexesDescending(values);
  ASSERT_EQ(order.size(), values.size());
  std::vector<bool> seen(values.size(), false);
  bool inNanTail = false;
  for (std::size_t position = 0; position < order.size(); ++position)
  {
    ASSERT_LT(order[position], values.size());
    // With the sizes equal, marking every index at least once proves that none is repeated.
    seen[order[position]] = true;
    const double value = values[order[position]];
    if (std::isnan(value))
    {
      inNanTail = true;
      continue;
    }
    EXPECT_FALSE(inNanTail) << "a number after a NaN at position " << position;
    if (position > 0 && !std::isnan(values[order[position - 1]]))
    {
      EXPECT_GE(values[order[position - 1]], value);
    }
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool wasSeen) { return wasSeen; }));
}
} // namespace
