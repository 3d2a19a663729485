#include "SvmDecisionEvaluator.h"

#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
using cv::ml::SVM;
using SvmSuite::SvmDecisionEvaluator;

// Overlapping clouds of non-negative features (chi-squared needs them), some
// features exactly 0 as outside a brain, one class per label given.
void MakeSamples(const std::vector<int>& classes, int perClass, int features, unsigned int seed, cv::Mat& samples,
                 cv::Mat& labels)
{
  std::mt19937 generator(seed);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  samples.create(static_cast<int>(classes.size()) * perClass, features, CV_32F);
  labels.create(samples.rows, 1, CV_32S);
  for (int r = 0; r < samples.rows; ++r)
  {
    const int c = r % static_cast<int>(classes.size());
    labels.at<int>(r) = classes[static_cast<std::size_t>(c)];
    for (int f = 0; f < features; ++f)
    {
      const float mean = 3.0f + 1.2f * static_cast<float>((c * (f + 1)) % 3);
      const float value = std::max(0.0f, mean + 1.5f * noise(generator));
      samples.at<float>(r, f) = f % 5 == 4 && noise(generator) > 0.5f ? 0.0f : value;
    }
  }
}

// Samples to classify: the training samples moved a little, and samples far
// from them, exact zeros and integers (ties of min and of x + y = 0 in the
// kernels).
cv::Mat TestSamples(const cv::Mat& training, unsigned int seed)
{
  const int features = training.cols;
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> wide(0.0f, 12.0f);
  std::normal_distribution<float> jitter(0.0f, 0.3f);
  cv::Mat near = training.clone();
  for (auto it = near.begin<float>(); it != near.end<float>(); ++it)
  {
    *it = std::max(0.0f, *it + jitter(generator));
  }
  cv::Mat samples(3000, features, CV_32F);
  for (int r = 0; r < samples.rows; ++r)
  {
    for (int f = 0; f < features; ++f)
    {
      float value = wide(generator);
      if (r % 7 == 0)
      {
        value = std::round(value);
      }
      if (r % 11 == 0)
      {
        value = 0.0f;
      }
      if (r % 13 == 0)
      {
        value *= 40.0f;
      }
      samples.at<float>(r, f) = value;
    }
  }
  samples.push_back(near);
  return samples;
}
} // namespace

// For every supported kernel and type, with two to five classes of any
// labels, the evaluator gives exactly the class OpenCV's predict gives, on
// samples near and far from the training set (ties of the one-against-one
// votes among five classes included); also for a model read from a file.
TEST(SvmDecisionEvaluator, GivesTheClassesOfOpenCVsPredict)
{
  const struct
  {
    int kernel;
    int type;
    double gamma;
    std::vector<int> classes;
    int features;
  } cases[] = {
    { SVM::RBF, SVM::C_SVC, 0.05, { 1, 2, 3, 4 }, 23 },
    { SVM::RBF, SVM::C_SVC, 0.5, { -3, 7 }, 6 },
    { SVM::RBF, SVM::NU_SVC, 0.02, { 2, 5, 9, 11, 100 }, 7 },
    { SVM::CHI2, SVM::C_SVC, 0.3, { 1, 2, 3, 4 }, 23 },
    { SVM::CHI2, SVM::NU_SVC, 1.0, { 0, 1, 2 }, 5 },
    { SVM::INTER, SVM::C_SVC, 1.0, { 1, 2, 3, 4 }, 23 },
    { SVM::INTER, SVM::C_SVC, 1.0, { 4, 8, 15, 16, 23 }, 9 },
  };
  const std::string folder = tevra_testing::MakeScratchDir("svm-evaluator");
  for (const auto& model : cases)
  {
    SCOPED_TRACE("kernel " + std::to_string(model.kernel) + ", " + std::to_string(model.classes.size()) +
                 " classes, " + std::to_string(model.features) + " features");
    cv::Mat samples, labels;
    MakeSamples(model.classes, 60, model.features, 3, samples, labels);
    auto svm = SVM::create();
    svm->setType(model.type);
    svm->setKernel(model.kernel);
    svm->setGamma(model.gamma);
    svm->setC(2.5);
    svm->setNu(0.2);
    ASSERT_TRUE(svm->train(samples, cv::ml::ROW_SAMPLE, labels));
    const std::string file = folder + "/model.xml";
    svm->save(file);
    const auto loaded = cv::Algorithm::load<SVM>(file);

    const cv::Mat tests = TestSamples(samples, 9);
    cv::Mat expected;
    svm->predict(tests, expected);
    for (const auto& trained : { svm, loaded })
    {
      const SvmDecisionEvaluator evaluator(trained);
      ASSERT_TRUE(evaluator.IsSupported());
      ASSERT_EQ(evaluator.NumberOfFeatures(), model.features);
      std::vector<float> scratch;
      int differences = 0;
      std::vector<int> seen;
      for (int r = 0; r < tests.rows; ++r)
      {
        const int ours = evaluator.Predict(tests.ptr<float>(r), scratch);
        differences += ours != static_cast<int>(std::lround(expected.at<float>(r)));
        if (std::find(seen.begin(), seen.end(), ours) == seen.end())
        {
          seen.push_back(ours);
        }
      }
      EXPECT_EQ(differences, 0);
      // The samples reach more than one class, so a constant answer fails.
      EXPECT_GT(seen.size(), 1u);
    }
  }
}

// Two classes: the decision value, as a float, is bit for bit the raw output
// of OpenCV's predict (the kernel sums in OpenCV's order and types).
TEST(SvmDecisionEvaluator, DecisionValuesOfTwoClassesAreOpenCVsRawOutput)
{
  for (const int kernel : { static_cast<int>(SVM::RBF), static_cast<int>(SVM::CHI2), static_cast<int>(SVM::INTER) })
  {
    for (const int features : { 23, 6, 3 })
    {
      SCOPED_TRACE("kernel " + std::to_string(kernel) + ", " + std::to_string(features) + " features");
      cv::Mat samples, labels;
      MakeSamples({ 3, 4 }, 80, features, 7, samples, labels);
      auto svm = SVM::create();
      svm->setKernel(kernel);
      svm->setGamma(0.07);
      svm->setC(4.0);
      ASSERT_TRUE(svm->train(samples, cv::ml::ROW_SAMPLE, labels));
      const SvmDecisionEvaluator evaluator(svm);
      ASSERT_TRUE(evaluator.IsSupported());
      const cv::Mat tests = TestSamples(samples, 4);
      cv::Mat raw;
      svm->predict(tests, raw, cv::ml::StatModel::RAW_OUTPUT);
      std::vector<float> scratch;
      int differences = 0;
      for (int r = 0; r < tests.rows; ++r)
      {
        differences += static_cast<float>(evaluator.DecisionValue(tests.ptr<float>(r), 0, scratch)) != raw.at<float>(r);
      }
      EXPECT_EQ(differences, 0);
    }
  }
}

// Kernels and types that the evaluator does not compute, and SVMs without a
// model, are reported as not supported (the caller uses OpenCV's predict).
TEST(SvmDecisionEvaluator, UnsupportedModels)
{
  cv::Mat samples, labels;
  MakeSamples({ 1, 2 }, 30, 4, 5, samples, labels);
  EXPECT_FALSE(SvmDecisionEvaluator(SVM::create()).IsSupported());
  EXPECT_FALSE(SvmDecisionEvaluator(cv::Ptr<SVM>()).IsSupported());
  for (const int kernel : { static_cast<int>(SVM::LINEAR), static_cast<int>(SVM::POLY), static_cast<int>(SVM::SIGMOID) })
  {
    auto svm = SVM::create();
    svm->setKernel(kernel);
    svm->setDegree(2);
    svm->setGamma(0.1);
    ASSERT_TRUE(svm->train(samples, cv::ml::ROW_SAMPLE, labels));
    EXPECT_FALSE(SvmDecisionEvaluator(svm).IsSupported()) << kernel;
  }
  auto regression = SVM::create();
  regression->setType(SVM::EPS_SVR);
  regression->setKernel(SVM::RBF);
  regression->setP(0.1);
  cv::Mat values;
  labels.convertTo(values, CV_32F);
  ASSERT_TRUE(regression->train(samples, cv::ml::ROW_SAMPLE, values));
  EXPECT_FALSE(SvmDecisionEvaluator(regression).IsSupported());
}
