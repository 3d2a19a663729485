#include "SvmDecisionEvaluator.h"

#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using cv::ml::SVM;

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

// The decision values of every pair of classes computed the plain way from
// the model's support vectors, coefficients and rho in double, and beside
// each the size of its terms (|rho| + sum |alpha K|), which bounds the
// library's single-precision rounding of it.
struct Reference
{
  std::vector<double> decisions;
  std::vector<double> sizes;
  // The library's float kernel overflows for this sample.
  bool beyondFloats = false;
};

const double LargestFloatExponent = std::log(static_cast<double>(std::numeric_limits<float>::max()));

double KernelOf(const cv::Ptr<SVM>& svm, const float* vector, const float* sample, int features, bool& beyondFloats)
{
  double sum = 0.0;
  switch (svm->getKernelType())
  {
    case SVM::RBF:
      for (int k = 0; k < features; ++k)
      {
        sum += (static_cast<double>(sample[k]) - vector[k]) * (static_cast<double>(sample[k]) - vector[k]);
      }
      return std::exp(-svm->getGamma() * sum);
    case SVM::CHI2:
      for (int k = 0; k < features; ++k)
      {
        const double total = static_cast<double>(sample[k]) + vector[k];
        if (total != 0.0)
        {
          sum += (static_cast<double>(sample[k]) - vector[k]) * (static_cast<double>(sample[k]) - vector[k]) / total;
        }
      }
      beyondFloats = beyondFloats || -svm->getGamma() * sum > LargestFloatExponent;
      return std::exp(-svm->getGamma() * sum);
    case SVM::INTER:
      for (int k = 0; k < features; ++k)
      {
        sum += std::min<double>(sample[k], vector[k]);
      }
      return sum;
    default:
      for (int k = 0; k < features; ++k)
      {
        sum += static_cast<double>(sample[k]) * vector[k];
      }
  }
  if (svm->getKernelType() == SVM::POLY)
  {
    const double power = std::pow(svm->getGamma() * sum + svm->getCoef0(), svm->getDegree());
    beyondFloats = beyondFloats || std::fabs(power) > std::numeric_limits<float>::max();
    return power;
  }
  if (svm->getKernelType() == SVM::SIGMOID)
  {
    // The library's float tanh forms exp(2 |t|).
    const double t = svm->getGamma() * sum + svm->getCoef0();
    beyondFloats = beyondFloats || 2.0 * std::fabs(t) > LargestFloatExponent;
    return std::tanh(t);
  }
  return sum;
}

Reference ReferenceOf(const cv::Ptr<SVM>& svm, const float* sample, std::size_t pairs)
{
  const cv::Mat vectors = svm->getSupportVectors();
  Reference reference;
  for (std::size_t pair = 0; pair < pairs; ++pair)
  {
    cv::Mat alpha, index;
    const double rho = svm->getDecisionFunction(static_cast<int>(pair), alpha, index);
    double decision = -rho;
    double size = std::fabs(rho);
    for (int k = 0; k < static_cast<int>(alpha.total()); ++k)
    {
      const double term = alpha.at<double>(k) * KernelOf(svm, vectors.ptr<float>(index.at<int>(k)), sample,
                                                         vectors.cols, reference.beyondFloats);
      decision += term;
      size += std::fabs(term);
    }
    reference.decisions.push_back(decision);
    reference.sizes.push_back(size);
  }
  return reference;
}

// The one-against-one vote of the reference's decisions: classes in
// ascending order, a vote for the first of a pair when its value is above 0,
// the first of most votes.
int VoteOf(const Reference& reference, std::vector<int> classes)
{
  std::sort(classes.begin(), classes.end());
  std::vector<int> votes(classes.size(), 0);
  std::size_t pair = 0;
  for (std::size_t i = 0; i < classes.size(); ++i)
  {
    for (std::size_t j = i + 1; j < classes.size(); ++j, ++pair)
    {
      ++votes[reference.decisions[pair] > 0.0 ? i : j];
    }
  }
  return classes[static_cast<std::size_t>(std::max_element(votes.begin(), votes.end()) - votes.begin())];
}

// A sample whose decision value of some pair lies within the library's
// float rounding of 0: there its single-precision sums may vote otherwise.
bool NearATie(const Reference& reference)
{
  for (std::size_t pair = 0; pair < reference.decisions.size(); ++pair)
  {
    if (std::fabs(reference.decisions[pair]) <= 1e-4 * reference.sizes[pair])
    {
      return true;
    }
  }
  return false;
}
} // namespace

// For every kernel and type, with two to five classes of any labels, the
// evaluator gives every sample the class of the decision functions computed
// in double by the formula (its labels known for every class), on samples
// near and far from the training set (ties of the one-against-one votes
// among five classes included), for the model trained and the model read
// from its file; OpenCV's predict gives the same class on every sample but
// those within float rounding of a tie.
TEST(SvmDecisionEvaluator, GivesTheClassesOfTheDecisionFunctionsInDouble)
{
  const struct
  {
    int kernel;
    int type;
    double gamma;
    std::vector<int> classes;
    int features;
  } cases[] = {
    { SVM::RBF, SVM::C_SVC, 0.05, { 1, 2, 3, 4 }, 23 },       { SVM::RBF, SVM::C_SVC, 0.5, { -3, 7 }, 6 },
    { SVM::RBF, SVM::NU_SVC, 0.02, { 2, 5, 9, 11, 100 }, 7 }, { SVM::CHI2, SVM::C_SVC, 0.3, { 1, 2, 3, 4 }, 23 },
    { SVM::CHI2, SVM::NU_SVC, 1.0, { 0, 1, 2 }, 5 },          { SVM::INTER, SVM::C_SVC, 1.0, { 1, 2, 3, 4 }, 23 },
    { SVM::INTER, SVM::C_SVC, 1.0, { 4, 8, 15, 16, 23 }, 9 }, { SVM::LINEAR, SVM::C_SVC, 1.0, { 3, 1, 2 }, 8 },
    { SVM::LINEAR, SVM::C_SVC, 1.0, { 5, -5 }, 4 },           { SVM::POLY, SVM::C_SVC, 0.05, { 1, 2, 3 }, 6 },
    { SVM::SIGMOID, SVM::C_SVC, 0.01, { 0, 1 }, 5 },
  };
  const std::string folder = tevra_testing::MakeScratchDir("svm-evaluator");
  for (const auto& model : cases)
  {
    SCOPED_TRACE("kernel " + std::to_string(model.kernel) + ", " + std::to_string(model.classes.size()) + " classes, " +
                 std::to_string(model.features) + " features");
    cv::Mat samples, labels;
    MakeSamples(model.classes, 60, model.features, 3, samples, labels);
    auto svm = SVM::create();
    svm->setType(model.type);
    svm->setKernel(model.kernel);
    svm->setGamma(model.gamma);
    svm->setDegree(2.0);
    svm->setC(2.5);
    svm->setNu(0.2);
    ASSERT_TRUE(svm->train(samples, cv::ml::ROW_SAMPLE, labels));
    const std::string file = folder + "/model.xml";
    svm->save(file);
    const auto loaded = cv::Algorithm::load<SVM>(file);

    const cv::Mat tests = TestSamples(samples, 9);
    cv::Mat expected;
    svm->predict(tests, expected);
    const std::size_t pairs = model.classes.size() * (model.classes.size() - 1) / 2;
    for (const auto& trained : { svm, loaded })
    {
      const SvmDecisionEvaluator evaluator(trained);
      ASSERT_TRUE(evaluator.IsSupported());
      ASSERT_EQ(evaluator.NumberOfFeatures(), model.features);
      ASSERT_EQ(evaluator.NumberOfClasses(), model.classes.size());
      SvmDecisionEvaluator::Scratch scratch;
      int unknown = 0;
      int beyondFloats = 0;
      int otherThanTheFormula = 0;
      int otherThanOpenCVAwayFromTies = 0;
      std::vector<int> seen;
      for (int r = 0; r < tests.rows; ++r)
      {
        int ours = 0;
        const bool known = evaluator.Predict(tests.ptr<float>(r), scratch, ours);
        const Reference reference = ReferenceOf(trained, tests.ptr<float>(r), pairs);
        // Left to the library exactly where its float kernel overflows.
        beyondFloats += reference.beyondFloats;
        if (known == reference.beyondFloats)
        {
          ++unknown;
        }
        if (!known)
        {
          continue;
        }
        otherThanTheFormula += ours != VoteOf(reference, model.classes);
        otherThanOpenCVAwayFromTies +=
          !NearATie(reference) && ours != static_cast<int>(std::lround(expected.at<float>(r)));
        if (std::find(seen.begin(), seen.end(), ours) == seen.end())
        {
          seen.push_back(ours);
        }
      }
      EXPECT_EQ(unknown, 0);
      EXPECT_LT(beyondFloats, tests.rows / 10);
      EXPECT_EQ(otherThanTheFormula, 0);
      EXPECT_EQ(otherThanOpenCVAwayFromTies, 0);
      // The samples reach more than one class, so a constant answer fails.
      EXPECT_GT(seen.size(), 1u);
    }
  }
}

// Two classes: the decision value is the formula's in double, and lies
// within the library's float rounding of OpenCV's raw output.
TEST(SvmDecisionEvaluator, DecisionValuesOfTwoClassesAreTheFormulasInDouble)
{
  for (const int kernel : { static_cast<int>(SVM::RBF), static_cast<int>(SVM::CHI2), static_cast<int>(SVM::INTER),
                            static_cast<int>(SVM::LINEAR) })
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
      SvmDecisionEvaluator::Scratch scratch;
      int otherThanTheFormula = 0;
      int beyondFloatRounding = 0;
      int bitForBitOpenCVs = 0;
      for (int r = 0; r < tests.rows; ++r)
      {
        const double ours = evaluator.DecisionValue(tests.ptr<float>(r), scratch);
        const Reference reference = ReferenceOf(svm, tests.ptr<float>(r), 1);
        otherThanTheFormula += !(std::fabs(ours - reference.decisions[0]) <= 1e-12 * std::max(1.0, reference.sizes[0]));
        beyondFloatRounding += !(std::fabs(ours - raw.at<float>(r)) <= 1e-4 * std::max(1.0, reference.sizes[0]));
        bitForBitOpenCVs += ours == static_cast<double>(raw.at<float>(r));
      }
      EXPECT_EQ(otherThanTheFormula, 0);
      EXPECT_EQ(beyondFloatRounding, 0);
      // Values of its own, not the library's floats.
      EXPECT_LT(bitForBitOpenCVs, tests.rows / 10);
    }
  }
}

// Where the library's own float kernel overflows (a polynomial's power or a
// chi-squared exponential beyond the range of floats), the evaluator gives no
// value of its own.
TEST(SvmDecisionEvaluator, KernelsBeyondTheRangeOfFloatsAreLeftToTheLibrary)
{
  cv::Mat samples, labels;
  MakeSamples({ 1, 2 }, 30, 4, 5, samples, labels);
  auto svm = SVM::create();
  svm->setKernel(SVM::POLY);
  svm->setDegree(3.0);
  svm->setGamma(0.1);
  ASSERT_TRUE(svm->train(samples, cv::ml::ROW_SAMPLE, labels));
  const SvmDecisionEvaluator evaluator(svm);
  ASSERT_TRUE(evaluator.IsSupported());
  SvmDecisionEvaluator::Scratch scratch;
  const float far[4] = { 1e13f, 1e13f, 1e13f, 1e13f };
  int label = 0;
  EXPECT_FALSE(evaluator.Predict(far, scratch, label));
  EXPECT_TRUE(std::isnan(evaluator.DecisionValue(far, scratch)));
  const float near[4] = { 3.0f, 4.0f, 3.5f, 4.2f };
  EXPECT_TRUE(evaluator.Predict(near, scratch, label));
  EXPECT_TRUE(std::isfinite(evaluator.DecisionValue(near, scratch)));

  // A chi-squared exponential: a sample just below minus a support vector
  // makes x + y nearly 0 and negative, its distance hugely negative.
  auto chi2 = SVM::create();
  chi2->setKernel(SVM::CHI2);
  chi2->setGamma(0.5);
  ASSERT_TRUE(chi2->train(samples, cv::ml::ROW_SAMPLE, labels));
  const SvmDecisionEvaluator chi2Evaluator(chi2);
  ASSERT_TRUE(chi2Evaluator.IsSupported());
  const cv::Mat vector = chi2->getSupportVectors().row(0);
  std::vector<float> opposite(4);
  for (int k = 0; k < 4; ++k)
  {
    opposite[static_cast<std::size_t>(k)] = -vector.at<float>(0, k) - 1e-3f;
  }
  EXPECT_FALSE(chi2Evaluator.Predict(opposite.data(), scratch, label));
  EXPECT_TRUE(std::isnan(chi2Evaluator.DecisionValue(opposite.data(), scratch)));
  EXPECT_TRUE(chi2Evaluator.Predict(near, scratch, label));
}

// Types that the evaluator does not compute, and SVMs without a model, are
// reported as not supported (the caller uses OpenCV's predict).
TEST(SvmDecisionEvaluator, UnsupportedModels)
{
  cv::Mat samples, labels;
  MakeSamples({ 1, 2 }, 30, 4, 5, samples, labels);
  EXPECT_FALSE(SvmDecisionEvaluator(SVM::create()).IsSupported());
  EXPECT_FALSE(SvmDecisionEvaluator(cv::Ptr<SVM>()).IsSupported());
  auto regression = SVM::create();
  regression->setType(SVM::EPS_SVR);
  regression->setKernel(SVM::RBF);
  regression->setP(0.1);
  cv::Mat values;
  labels.convertTo(values, CV_32F);
  ASSERT_TRUE(regression->train(samples, cv::ml::ROW_SAMPLE, values));
  EXPECT_FALSE(SvmDecisionEvaluator(regression).IsSupported());
  auto oneClass = SVM::create();
  oneClass->setType(SVM::ONE_CLASS);
  oneClass->setKernel(SVM::RBF);
  oneClass->setNu(0.3);
  ASSERT_TRUE(oneClass->train(samples, cv::ml::ROW_SAMPLE, values));
  EXPECT_FALSE(SvmDecisionEvaluator(oneClass).IsSupported());
}
