#include "BinaryClassificationPerformance.h"
#include "LinearSvmTraining.h"
#include "OpenCVBoostedTreesStrategy.h"
#include "OpenCVMatrixConversion.h"
#include "OpenCVRandomForestStrategy.h"
#include "OpenCVSVMClassifierStrategy.h"
#include "StrategyFactory.h"

#include "MlTestData.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>
#include <svm.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>

namespace
{
using tevra_testing::MakeScratchDir;

const char* ModelFile(int classifierType)
{
  if (classifierType <= 6)
  {
    return "OpenCV_SVM_Model.xml";
  }
  if (classifierType == 7)
  {
    return "OpenCV_RF_Model.xml";
  }
  if (classifierType == 8)
  {
    return "OpenCV_SVMSGD_Model.xml";
  }
  return "OpenCV_BoostedTrees_Model.xml";
}

struct StrategyCase
{
  int classifierType;
  int optimizationType;
};

std::string CaseName(const testing::TestParamInfo<StrategyCase>& info)
{
  return "Type" + std::to_string(info.param.classifierType) + (info.param.optimizationType == 2 ? "Fixed" : "Searched");
}

class ClassifierStrategyTest : public testing::TestWithParam<StrategyCase>
{
};

TEST_P(ClassifierStrategyTest, TrainsSavesReloadsAndPredictsTheSameLabels)
{
  const StrategyCase param = GetParam();
  // Non-negative features for the chi-squared and intersection kernels.
  MlTestData::Dataset train = MlTestData::MakeSeparable(80, 3, { 0, 2 }, 4.0, 51);
  MlTestData::Dataset test = MlTestData::MakeSeparable(40, 3, { 0, 2 }, 4.0, 52);
  for (MlTestData::Dataset* data : { &train, &test })
  {
    for (unsigned int row = 0; row < data->features.Rows(); ++row)
    {
      for (unsigned int column = 0; column < data->features.Cols(); ++column)
      {
        data->features(row, column) += 3.0;
      }
    }
  }
  const std::string outputFolder = MakeScratchDir("trained");
  const auto strategy = MakeClassifierStrategy(param.classifierType);
  strategy->m_parameters.classifierType = param.classifierType;
  strategy->m_parameters.optimizationType = param.optimizationType;
  strategy->m_parameters.outputDirectory = outputFolder;
  ASSERT_TRUE(strategy->train(train.features, train.labels, ""));

  const std::vector<double> labels = strategy->predict(test.features, false, "");
  const std::vector<double> raw = strategy->predict(test.features, true, "");
  ASSERT_EQ(labels.size(), test.features.Rows());
  ASSERT_EQ(raw.size(), test.features.Rows());
  const BinaryClassificationPerformance performance =
    GetBinaryClassificationPerformance(*strategy, test.features, test.labels);
  EXPECT_GE(performance.balancedAccuracy, 0.95);
  for (const double label : labels)
  {
    EXPECT_TRUE(label == 1.0 || label == -1.0) << label;
  }

  strategy->saveModel("");
  EXPECT_EQ(strategy->modelFileName(), ModelFile(param.classifierType));
  const std::string modelPath = outputFolder + "/" + ModelFile(param.classifierType);
  ASSERT_TRUE(std::ifstream(modelPath).good()) << modelPath;

  const auto reloaded = MakeClassifierStrategy(param.classifierType);
  reloaded->m_parameters = strategy->m_parameters;
  reloaded->m_parameters.modelDirectory = outputFolder;
  reloaded->loadModel("");
  EXPECT_EQ(reloaded->predict(test.features, false, ""), labels);
  EXPECT_EQ(reloaded->predict(test.features, true, ""), raw);
  EXPECT_FALSE(reloaded->getModelInfoAsString().empty());

  // A second folder given explicitly.
  const std::string otherFolder = MakeScratchDir("explicit");
  strategy->saveModel(otherFolder);
  EXPECT_TRUE(std::ifstream(otherFolder + "/" + ModelFile(param.classifierType)).good());
}

INSTANTIATE_TEST_SUITE_P(AllClassifiers, ClassifierStrategyTest,
                         testing::Values(StrategyCase{ 1, 2 }, StrategyCase{ 2, 2 }, StrategyCase{ 3, 2 },
                                         StrategyCase{ 4, 2 }, StrategyCase{ 5, 2 }, StrategyCase{ 6, 2 },
                                         StrategyCase{ 1, 1 }, StrategyCase{ 2, 1 }, StrategyCase{ 7, 2 },
                                         StrategyCase{ 8, 2 }, StrategyCase{ 9, 2 }),
                         CaseName);

// A model read from its file labels the samples as OpenCV's predict does for
// every kernel, with labels that are not -1 and 1 and whose larger class comes
// first in the table: the labels are learnt from the library, and each label
// follows the sign of the written distance (positive: the smaller label). A
// model that answers one class for every sample gives that class.
TEST(SvmStrategy, ALoadedModelGivesTheLibrarysLabelsOfItsDecisionSigns)
{
  MlTestData::Dataset train = MlTestData::MakeSeparable(80, 3, { 0, 2 }, 1.5, 61);
  MlTestData::Dataset test = MlTestData::MakeSeparable(200, 3, { 0, 2 }, 1.5, 62);
  for (MlTestData::Dataset* data : { &train, &test })
  {
    for (unsigned int row = 0; row < data->features.Rows(); ++row)
    {
      for (unsigned int column = 0; column < data->features.Cols(); ++column)
      {
        data->features(row, column) += 3.0;
      }
    }
    for (double& label : data->labels)
    {
      label = label > 0 ? 7.0 : -3.0;
    }
  }
  ASSERT_EQ(train.labels.front(), 7.0);
  for (int type = 1; type <= 6; ++type)
  {
    SCOPED_TRACE(type);
    const std::string folder = MakeScratchDir("labels");
    const auto strategy = MakeClassifierStrategy(type);
    strategy->m_parameters.classifierType = type;
    strategy->m_parameters.optimizationType = 2;
    ASSERT_TRUE(strategy->train(train.features, train.labels, ""));
    strategy->saveModel(folder);
    const auto reloaded = MakeClassifierStrategy(type);
    reloaded->m_parameters = strategy->m_parameters;
    reloaded->loadModel(folder);
    const std::vector<double> labels = reloaded->predict(test.features, false, "");
    const std::vector<double> distances = reloaded->predict(test.features, true, "");

    const auto model = cv::ml::SVM::load(folder + "/OpenCV_SVM_Model.xml");
    cv::Mat samples(static_cast<int>(test.features.Rows()), 3, CV_32F);
    for (int row = 0; row < samples.rows; ++row)
    {
      for (int column = 0; column < 3; ++column)
      {
        samples.at<float>(row, column) = static_cast<float>(test.features(row, column));
      }
    }
    cv::Mat expected;
    model->predict(samples, expected);
    int differing = 0;
    std::set<double> seen;
    for (std::size_t row = 0; row < labels.size(); ++row)
    {
      seen.insert(labels[row]);
      EXPECT_EQ(labels[row], distances[row] > 0 ? -3.0 : 7.0) << row;
      differing += std::fabs(distances[row]) > 1e-3 && labels[row] != expected.at<float>(static_cast<int>(row));
    }
    EXPECT_EQ(differing, 0);
    // The sigmoid kernel at its default gamma 1 answers one class for all.
    EXPECT_EQ(seen.size(), type == 4 ? 1u : 2u);
  }

  // All samples of the table on one side: a linear model whose bias outweighs
  // its weights answers the larger class everywhere.
  const auto strategy = MakeClassifierStrategy(1);
  strategy->m_parameters.classifierType = 1;
  strategy->m_parameters.optimizationType = 2;
  MlTestData::Dataset skewed = train;
  for (std::size_t row = 0; row < skewed.labels.size(); ++row)
  {
    skewed.labels[row] = row % 10 == 0 ? -3.0 : 7.0;
  }
  ASSERT_TRUE(strategy->train(skewed.features, skewed.labels, ""));
  const std::string folder = MakeScratchDir("one-class-everywhere");
  strategy->saveModel(folder);
  const auto reloaded = MakeClassifierStrategy(1);
  reloaded->m_parameters = strategy->m_parameters;
  reloaded->loadModel(folder);
  const std::vector<double> labels = reloaded->predict(test.features, false, "");
  const std::vector<double> distances = reloaded->predict(test.features, true, "");
  for (std::size_t row = 0; row < labels.size(); ++row)
  {
    EXPECT_EQ(labels[row], distances[row] > 0 ? -3.0 : 7.0) << row;
  }
}

// The soft-margin objective 1/2 |w|^2 + C sum max(0, 1 - y (w.x + b)) of the
// affine decision function d(x) = w.x + b, read from the model's raw output
// alone (w_k = d(e_k) - d(0), b = d(0)), with its sign turned so that it is
// positive for the label +1.
struct PrimalObjective
{
  itk::VariableSizeMatrix<double> samples;
  std::vector<double> labels;
  double c = 1.0;

  double operator()(const std::vector<double>& w, double b) const
  {
    double value = 0.0;
    for (const double weight : w)
    {
      value += 0.5 * weight * weight;
    }
    for (unsigned int row = 0; row < samples.Rows(); ++row)
    {
      double decision = b;
      for (unsigned int column = 0; column < samples.Cols(); ++column)
      {
        // OpenCV computes in single precision.
        decision += w[column] * static_cast<float>(samples(row, column));
      }
      value += c * std::max(0.0, 1.0 - labels[row] * decision);
    }
    return value;
  }
};

// The largest decrease of the objective that one move of a weight or of the
// bias by +-1e-3 or +-1e-2 gives (0 at the optimum).
template <typename Objective>
double LargestDecrease(const Objective& objective, const std::vector<double>& w, double b)
{
  const double optimum = objective(w, b);
  double largestDecrease = 0.0;
  for (const double step : { 1e-3, -1e-3, 1e-2, -1e-2 })
  {
    for (std::size_t column = 0; column <= w.size(); ++column)
    {
      std::vector<double> moved = w;
      double movedB = b;
      (column < w.size() ? moved[column] : movedB) += step;
      largestDecrease = std::max(largestDecrease, optimum - objective(moved, movedB));
    }
  }
  return largestDecrease;
}

// A linear SVM of the training module is the solution of its problem, not the
// state of the solver after a fixed number of steps: on a large overlapping
// table no small move of w or b lowers the soft-margin objective by more than
// the solver's tolerance allows. (Stopped after OpenCV's default 1000 steps,
// the same table gave a model whose objective a single coordinate move
// lowered by 0.4 %, 40 times the bound.)
TEST(ClassifierStrategy, LinearSvmIsTrainedToItsOptimum)
{
  const unsigned int rows = 900;
  const unsigned int columns = 12;
  std::mt19937 random(4242);
  std::normal_distribution<double> normal(0.0, 1.0);
  PrimalObjective objective;
  objective.samples.SetSize(rows, columns);
  for (unsigned int row = 0; row < rows; ++row)
  {
    double score = 0.0;
    for (unsigned int column = 0; column < columns; ++column)
    {
      objective.samples(row, column) = normal(random);
      score += (column % 3 == 0 ? 1.0 : 0.2) * objective.samples(row, column);
    }
    objective.labels.push_back(score + 1.5 * normal(random) > 0 ? 1.0 : -1.0);
  }
  OpenCVSVMClassifierStrategy svm;
  svm.m_parameters.classifierType = 1;
  svm.m_parameters.optimizationType = 2; // fixed C = 1
  ASSERT_TRUE(svm.train(objective.samples, objective.labels, ""));

  itk::VariableSizeMatrix<double> probes;
  probes.SetSize(columns + 1, columns);
  probes.Fill(0.0);
  for (unsigned int column = 0; column < columns; ++column)
  {
    probes(column + 1, column) = 1.0;
  }
  std::vector<double> raw = svm.predict(probes, true, "");
  const std::vector<double> probeLabels = svm.predict(probes, false, "");
  // Turn the raw output so that it is positive where the label is +1.
  const double sign = (raw[1] > raw[0]) == (probeLabels[1] > probeLabels[0]) ? 1.0 : -1.0;
  std::vector<double> w(columns);
  for (unsigned int column = 0; column < columns; ++column)
  {
    w[column] = sign * (raw[column + 1] - raw[0]);
  }
  const double b = sign * raw[0];
  const double optimum = objective(w, b);
  const double largestDecrease = LargestDecrease(objective, w, b);
  EXPECT_LT(largestDecrease, 1e-4 * optimum) << "objective " << optimum;
}

// The linear training reaches the optimum of the soft-margin problem with a
// free bias on tables that make it hard: overlapping classes, one class five
// times the other (the bias far from 0), a large C on nearly separable data
// (many steps), a small C (most multipliers at C), duplicated samples and a
// feature that is 0 everywhere; a table of 2400 samples. Trained alone or
// as the one C of a search, no small move of the model's w or b lowers the
// objective, for each C of a grid too; and OpenCV's own kernel solver of the
// same problem labels the samples alike.
TEST(LinearSvmTraining, ReachesTheOptimumOfTheProblemWithAFreeBias)
{
  struct Case
  {
    const char* name;
    int positives;
    int negatives;
    double shift; // of the positive class along the informative features
    double noise;
    std::vector<double> cValues; // solved in this order by one solver
  };
  const Case cases[] = {
    { "overlapping", 300, 300, 1.0, 1.0, { 1.0 } },
    { "imbalanced", 100, 500, 1.5, 1.0, { 0.1 } },
    { "nearly separable, large C", 200, 200, 4.0, 0.6, { 100.0 } },
    { "small C", 250, 200, 0.5, 1.0, { 0.01 } },
    { "C grid", 200, 260, 1.0, 1.0, { 0.03125, 0.125, 0.5, 2.0, 8.0 } },
    { "2400 samples", 1200, 1200, 2.0, 1.0, { 0.1 } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const unsigned int rows = static_cast<unsigned int>(c.positives + c.negatives);
    const unsigned int columns = 8;
    std::mt19937 random(777);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> samples(rows * columns);
    std::vector<double> labels(rows);
    for (unsigned int row = 0; row < rows; ++row)
    {
      labels[row] = static_cast<int>(row) < c.positives ? 1.0 : -1.0;
      for (unsigned int column = 0; column < columns; ++column)
      {
        const double informative = column < 3 ? (labels[row] > 0 ? c.shift : 0.0) : 0.0;
        samples[row * columns + column] = column == 7 ? 0.0 : informative + c.noise * normal(random) + 2.0;
      }
    }
    // Ten samples twice.
    for (unsigned int row = 0; row < 10; ++row)
    {
      std::copy_n(&samples[row * columns], columns, &samples[(rows - 1 - row) * columns]);
      labels[rows - 1 - row] = labels[row];
    }
    itk::VariableSizeMatrix<double> matrix(rows, columns);
    for (unsigned int row = 0; row < rows; ++row)
    {
      for (unsigned int column = 0; column < columns; ++column)
      {
        matrix(row, column) = samples[row * columns + column];
      }
    }
    // Each C trained alone, and as the one value of a search.
    for (const bool searched : { false, true })
      for (const double cValue : c.cValues)
      {
        SCOPED_TRACE(searched ? "searched" : "alone");
        const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10000000, 1e-3);
        const cv::Ptr<cv::ml::SVM> model = searched
                                             ? LinearSvmTraining::TrainSearched(matrix, labels, { cValue }, 5, criteria)
                                             : LinearSvmTraining::Train(matrix, labels, cValue, criteria);
        ASSERT_FALSE(model.empty());
        // OpenCV's raw output sum_k alpha_k sv_k.x - rho is positive for the
        // first class (-1): w = -sum_k alpha_k sv_k and b = rho.
        cv::Mat alpha;
        cv::Mat index;
        const double rho = model->getDecisionFunction(0, alpha, index);
        alpha.convertTo(alpha, CV_64F);
        index.convertTo(index, CV_32S);
        const cv::Mat vectors = model->getSupportVectors();
        std::vector<double> modelWeights(columns, 0.0);
        for (int k = 0; k < alpha.rows * alpha.cols; ++k)
        {
          for (unsigned int column = 0; column < columns; ++column)
          {
            modelWeights[column] -= alpha.at<double>(k) * vectors.at<float>(index.at<int>(k), static_cast<int>(column));
          }
        }
        const auto decisionOf = [&](const double* sample)
        {
          double decision = rho;
          for (unsigned int column = 0; column < columns; ++column)
          {
            decision += modelWeights[column] * sample[column];
          }
          return decision;
        };
        const auto objective = [&](const std::vector<double>& w, double b)
        {
          double value = 0.0;
          for (const double weight : w)
          {
            value += 0.5 * weight * weight;
          }
          for (unsigned int row = 0; row < rows; ++row)
          {
            double decision = b;
            for (unsigned int column = 0; column < columns; ++column)
            {
              decision += w[column] * samples[row * columns + column];
            }
            value += cValue * std::max(0.0, 1.0 - labels[row] * decision);
          }
          return value;
        };
        const std::vector<double> w = modelWeights;
        const double b = rho;
        const double optimum = objective(w, b);
        const double largestDecrease = LargestDecrease(objective, w, b);
        EXPECT_LT(largestDecrease, 1e-4 * optimum) << "C " << cValue << ", objective " << optimum;

        // OpenCV's kernel solver of the same problem (on the samples narrowed
        // to float): the same labels wherever the decision is not within the
        // two solvers' tolerances of 0.
        cv::Mat cvSamples(static_cast<int>(rows), static_cast<int>(columns), CV_32F);
        cv::Mat cvLabels(static_cast<int>(rows), 1, CV_32S);
        for (unsigned int row = 0; row < rows; ++row)
        {
          for (unsigned int column = 0; column < columns; ++column)
          {
            cvSamples.at<float>(static_cast<int>(row), static_cast<int>(column)) =
              static_cast<float>(samples[row * columns + column]);
          }
          cvLabels.at<int>(static_cast<int>(row), 0) = static_cast<int>(labels[row]);
        }
        const cv::Ptr<cv::ml::SVM> reference = cv::ml::SVM::create();
        reference->setKernel(cv::ml::SVM::LINEAR);
        reference->setC(cValue);
        reference->setTermCriteria(cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10000000, 1e-3));
        ASSERT_TRUE(reference->train(cvSamples, cv::ml::ROW_SAMPLE, cvLabels));
        cv::Mat referenceLabels;
        reference->predict(cvSamples, referenceLabels);
        int differing = 0;
        for (unsigned int row = 0; row < rows; ++row)
        {
          const double decision = decisionOf(&samples[row * columns]);
          const double label = decision >= 0 ? 1.0 : -1.0;
          differing += std::fabs(decision) > 1e-2 && label != referenceLabels.at<float>(static_cast<int>(row), 0);
        }
        EXPECT_EQ(differing, 0) << "C " << cValue;
      }
  }
}

// libsvm's own linear C-SVC of the samples (every feature of every row as a
// node, zeros too), tolerance 1e-3, as the reference of the module's
// trainings. The model points into the rows, so both are kept together.
struct LibsvmReference
{
  LibsvmReference(const itk::VariableSizeMatrix<double>& samples, std::vector<double>& labels, double c)
    : nodes(samples.Rows()), rows(samples.Rows())
  {
    for (unsigned int row = 0; row < samples.Rows(); ++row)
    {
      for (unsigned int column = 0; column < samples.Cols(); ++column)
      {
        nodes[row].push_back({ static_cast<int>(column) + 1, samples(row, column) });
      }
      nodes[row].push_back({ -1, 0.0 });
      rows[row] = nodes[row].data();
    }
    problem.l = static_cast<int>(samples.Rows());
    problem.y = labels.data();
    problem.x = rows.data();
    svm_parameter parameter{};
    parameter.svm_type = C_SVC;
    parameter.kernel_type = LINEAR;
    parameter.cache_size = 100;
    parameter.eps = 1e-3;
    parameter.C = c;
    parameter.shrinking = 1;
    svm_set_print_string_function([](const char*) {});
    model = svm_train(&problem, &parameter);
  }
  ~LibsvmReference()
  {
    if (model != nullptr)
    {
      svm_free_and_destroy_model(&model);
    }
  }
  LibsvmReference(const LibsvmReference&) = delete;
  LibsvmReference& operator=(const LibsvmReference&) = delete;

  std::vector<std::vector<svm_node>> nodes;
  std::vector<svm_node*> rows;
  svm_problem problem{};
  svm_model* model = nullptr;
};

// A training is libsvm's linear C-SVC of the samples, whichever way the
// products x_i.x_j reach libsvm (computed beforehand for a table whose
// products fit 64 MB, summed by libsvm over the feature rows for a larger
// one): the model is, to the bit, the one libsvm gives here on every feature
// of every row (zeros too), for tables below and above that size, with many
// features exactly 0 (as blank pixels are) and the larger class first.
// (Products summed in another order move boundary samples of real tables
// across the boundary.)
TEST(LinearSvmTraining, IsLibsvmsModelOfTheFeatureRows)
{
  struct Case
  {
    unsigned int rows;
    double c;
  };
  const Case cases[] = { { 700, 1.0 }, { 900, 0.05 }, { 2100, 0.5 } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.rows);
    const unsigned int columns = 16;
    std::mt19937 random(99);
    std::normal_distribution<double> normal(0.0, 1.0);
    itk::VariableSizeMatrix<double> samples(c.rows, columns);
    std::vector<double> labels(c.rows);
    for (unsigned int row = 0; row < c.rows; ++row)
    {
      labels[row] = row % 3 == 2 ? 2.0 : 5.0;
      const double shift = labels[row] > 3.0 ? 0.6 : 0.0;
      for (unsigned int column = 0; column < columns; ++column)
      {
        // Half the columns cut at 0: about half their values exactly 0.
        const double value = normal(random) + (column < 4 ? shift : 0.0);
        samples(row, column) = column % 2 == 0 ? std::max(0.0, value) : value;
      }
    }
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10000000, 1e-3);
    const cv::Ptr<cv::ml::SVM> model = LinearSvmTraining::Train(samples, labels, c.c, criteria);
    ASSERT_FALSE(model.empty());
    cv::Mat alpha;
    cv::Mat index;
    const double b = model->getDecisionFunction(0, alpha, index);
    ASSERT_EQ(model->getSupportVectors().rows, 1);
    std::vector<float> w(columns);
    for (unsigned int column = 0; column < columns; ++column)
    {
      w[column] = -model->getSupportVectors().at<float>(0, static_cast<int>(column));
    }

    // libsvm on dense rows; its decision is positive for its first label.
    LibsvmReference libsvm(samples, labels, c.c);
    const svm_model* reference = libsvm.model;
    ASSERT_NE(reference, nullptr);
    const double toSecond = reference->label[0] == 5 ? 1.0 : -1.0;
    std::vector<double> referenceW(columns, 0.0);
    double largest = 0.0;
    for (int vector = 0; vector < reference->l; ++vector)
    {
      for (const svm_node* node = reference->SV[vector]; node->index != -1; ++node)
      {
        referenceW[static_cast<std::size_t>(node->index - 1)] += toSecond * reference->sv_coef[0][vector] * node->value;
      }
    }
    const double referenceB = -toSecond * reference->rho[0];
    for (const double weight : referenceW)
    {
      largest = std::max(largest, std::fabs(weight));
    }
    ASSERT_GT(largest, 0.05);
    // The model's w is held in float.
    for (unsigned int column = 0; column < columns; ++column)
    {
      EXPECT_EQ(w[column], static_cast<float>(referenceW[column])) << "feature " << column;
    }
    EXPECT_EQ(b, referenceB);
  }
}

// The labels of a linear model follow the classes whichever class the table
// starts with and whatever the two label values are: the model written to
// its file and read back by OpenCV labels every sample as libsvm's own
// prediction of the same problem does (away from the boundary), and most
// samples as their class; OpenCV's raw output is positive for the smaller
// label. A sign turned the wrong way for one order of the classes labels
// nearly every sample with the other class.
TEST(LinearSvmTraining, LabelsFollowTheClassesWhicheverClassComesFirst)
{
  struct Case
  {
    double smaller;
    double larger;
    bool smallerFirst;
    unsigned int rows; // 700: products computed beforehand; 2100: libsvm's sums
  };
  const Case cases[] = { { -1.0, 1.0, true, 700 },  { -1.0, 1.0, false, 700 }, { -3.0, 7.0, true, 700 },
                         { -3.0, 7.0, false, 700 }, { 1.0, 2.0, true, 2100 },  { 1.0, 2.0, false, 2100 } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.smaller) + " / " + std::to_string(c.larger) +
                 (c.smallerFirst ? ", smaller first" : ", larger first") + ", " + std::to_string(c.rows) + " rows");
    const unsigned int columns = 5;
    std::mt19937 random(31);
    std::normal_distribution<double> normal(0.0, 1.0);
    itk::VariableSizeMatrix<double> samples(c.rows, columns);
    std::vector<double> labels(c.rows);
    for (unsigned int row = 0; row < c.rows; ++row)
    {
      // Two overlapping classes, the larger one twice the smaller.
      const bool smaller = (row % 3 == 0) == c.smallerFirst;
      labels[row] = smaller ? c.smaller : c.larger;
      for (unsigned int column = 0; column < columns; ++column)
      {
        samples(row, column) = normal(random) + (column < 2 && smaller ? 2.0 : 0.0);
      }
    }
    ASSERT_EQ(labels.front(), c.smallerFirst ? c.smaller : c.larger);
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10000000, 1e-3);
    const cv::Ptr<cv::ml::SVM> trained = LinearSvmTraining::Train(samples, labels, 1.0, criteria);
    ASSERT_FALSE(trained.empty());
    const std::string file = MakeScratchDir("linear-labels") + "/OpenCV_SVM_Model.xml";
    trained->save(file);
    const cv::Ptr<cv::ml::SVM> model = cv::ml::SVM::load(file);
    ASSERT_FALSE(model.empty());

    // libsvm's own model and prediction of the same problem, on the label
    // values themselves.
    LibsvmReference libsvm(samples, labels, 1.0);
    const svm_model* reference = libsvm.model;
    ASSERT_NE(reference, nullptr);

    cv::Mat probe(1, static_cast<int>(columns), CV_32F);
    int differing = 0;
    int asTheirClass = 0;
    int positiveAndSmaller = 0;
    int positive = 0;
    for (unsigned int row = 0; row < c.rows; ++row)
    {
      for (unsigned int column = 0; column < columns; ++column)
      {
        probe.at<float>(0, static_cast<int>(column)) = static_cast<float>(samples(row, column));
      }
      const double label = model->predict(probe);
      const double raw = model->predict(probe, cv::noArray(), cv::ml::StatModel::RAW_OUTPUT);
      double decision = 0.0;
      const double libsvmLabel = svm_predict_values(reference, libsvm.rows[row], &decision);
      differing += std::fabs(decision) > 1e-3 && label != libsvmLabel;
      asTheirClass += label == labels[row];
      positive += raw > 0;
      positiveAndSmaller += raw > 0 && label == c.smaller;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(asTheirClass, static_cast<int>(c.rows * 8 / 10));
    EXPECT_GT(positive, static_cast<int>(c.rows / 5));
    EXPECT_EQ(positiveAndSmaller, positive);
  }
}

TEST(ClassifierStrategy, MisuseBeforeAModelExistsIsReported)
{
  itk::VariableSizeMatrix<double> samples(2, 2);
  for (int type : { 1, 7, 8, 9 })
  {
    SCOPED_TRACE(type);
    const auto strategy = MakeClassifierStrategy(type);
    testing::internal::CaptureStderr();
    EXPECT_THROW(strategy->predict(samples, false, ""), std::logic_error);
    EXPECT_THROW(strategy->saveModel(MakeScratchDir("misuse")), std::logic_error);
    EXPECT_THROW(strategy->getModelInfoAsString(), std::logic_error);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Attempted to run prediction without a loaded model. Please submit a bug report to ORVEL "
                          "Software.\n"),
              std::string::npos);
    EXPECT_NE(errors.find("Attempted to save an undefined model. Please submit a bug report to ORVEL Software.\n"),
              std::string::npos);
    EXPECT_NE(
      errors.find("Attempted to read from an undefined model. Please submit a bug report to ORVEL Software. \n"),
      std::string::npos);
  }
  try
  {
    testing::internal::CaptureStderr();
    OpenCVSVMClassifierStrategy().predict(samples, false, "");
  }
  catch (const std::logic_error& error)
  {
    EXPECT_STREQ(error.what(), "Attempted to run prediction without a model loaded.");
  }
  testing::internal::GetCapturedStderr();
}

TEST(ClassifierStrategy, FailedTrainingKeepsThePreviousModel)
{
  const MlTestData::Dataset data = MlTestData::MakeSeparable(30, 2, { 0 }, 4.0, 61);
  OpenCVSVMClassifierStrategy strategy;
  strategy.m_parameters.classifierType = 1;
  strategy.m_parameters.optimizationType = 2;
  // OpenCV "trains" an SVM on a single class and reports success, but holds
  // no model: that must count as a failure.
  const std::vector<double> oneClass(30, 1.0);
  EXPECT_FALSE(strategy.train(data.features, oneClass, ""));
  testing::internal::CaptureStderr();
  EXPECT_THROW(strategy.predict(data.features, false, ""), std::logic_error);
  testing::internal::GetCapturedStderr();

  ASSERT_TRUE(strategy.train(data.features, data.labels, ""));
  const std::vector<double> before = strategy.predict(data.features, false, "");
  EXPECT_FALSE(strategy.train(data.features, oneClass, ""));
  EXPECT_EQ(strategy.predict(data.features, false, ""), before);

  EXPECT_THROW(strategy.train(data.features, std::vector<double>(29, 1.0), ""), std::invalid_argument);
  EXPECT_TRUE(strategy.predict(itk::VariableSizeMatrix<double>(0, 2), false, "").empty());
}

TEST(ClassifierStrategy, RandomForestRefusesASingleClassLikeTheSvm)
{
  const MlTestData::Dataset data = MlTestData::MakeSeparable(30, 2, { 0 }, 4.0, 62);
  OpenCVRandomForestStrategy strategy;
  strategy.m_parameters.randomForestMaximumIterations = 10;
  for (const double label : { 1.0, -1.0 })
  {
    EXPECT_FALSE(strategy.train(data.features, std::vector<double>(30, label), "")) << label;
  }
  testing::internal::CaptureStderr();
  EXPECT_THROW(strategy.predict(data.features, false, ""), std::logic_error) << "no forest of one class";
  testing::internal::GetCapturedStderr();

  ASSERT_TRUE(strategy.train(data.features, data.labels, ""));
  const std::vector<double> before = strategy.predict(data.features, false, "");
  EXPECT_FALSE(strategy.train(data.features, std::vector<double>(30, 1.0), ""));
  EXPECT_EQ(strategy.predict(data.features, false, ""), before) << "the previous forest stays";
}

TEST(ClassifierStrategy, LoadingRequiresATrainedModel)
{
  const std::string folder = MakeScratchDir("load");
  tevra_testing::WriteTextFile(folder + "/OpenCV_RF_Model.xml",
                               "<?xml version=\"1.0\"?>\n<opencv_storage>\n</opencv_storage>\n");
  OpenCVRandomForestStrategy forest;
  EXPECT_THROW(forest.loadModel(folder), std::exception);
  testing::internal::CaptureStderr();
  EXPECT_THROW(forest.predict(itk::VariableSizeMatrix<double>(1, 1), false, ""), std::logic_error)
    << "a failed load leaves no model";
  testing::internal::GetCapturedStderr();
  OpenCVBoostedTreesStrategy boost;
  EXPECT_THROW(boost.loadModel(folder), cv::Exception) << "missing file";
}

TEST(ClassifierStrategy, ModelInformation)
{
  const MlTestData::Dataset data = MlTestData::MakeSeparable(30, 2, { 0 }, 4.0, 71);
  struct Case
  {
    int classifierType;
    const char* info;
  };
  const Case cases[] = {
    { 1, "Final optimal SVM hyperparameters found during training: \nC = 1.000000\n" },
    { 2, "Final optimal SVM hyperparameters found during training: \nC = 1.000000\nGamma = 1.000000\n" },
    { 3, "Final optimal SVM hyperparameters found during training: \n" },
    { 7, "No additional information about this model is available. \n" },
    { 8, "No additional information about this model is available. \n" },
    { 9, "No additional information about this model is available. \n" },
  };
  for (const Case& c : cases)
  {
    const auto strategy = MakeClassifierStrategy(c.classifierType);
    strategy->m_parameters.classifierType = c.classifierType;
    strategy->m_parameters.optimizationType = 2;
    ASSERT_TRUE(strategy->train(data.features, data.labels, ""));
    EXPECT_EQ(strategy->getModelInfoAsString(), c.info) << c.classifierType;
  }
}

// The strategy's SVM outputs are the model's decision function in double:
// for every kernel they agree with the library's single-precision output to
// its rounding, and the labels follow their signs. Where the library's own
// kernel overflows single precision (a sigmoid of large products, on which
// the model was also trained) its values are kept.
TEST(ClassifierStrategy, SvmOutputsAreTheLibrarysDecisionFunctionInDouble)
{
  struct Case
  {
    int classifierType;
    double offset; // added to every feature
  };
  // Non-negative features for the chi-squared and intersection kernels; the
  // sigmoid with features near 20 overflows the library's exponential.
  const Case cases[] = { { 1, 0.0 }, { 2, 0.0 }, { 3, 0.0 }, { 4, 0.0 }, { 5, 3.0 }, { 6, 3.0 }, { 4, 20.0 } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.classifierType) + " offset " + std::to_string(c.offset));
    // Overlapping classes: many support vectors, values on both sides.
    MlTestData::Dataset train = MlTestData::MakeSeparable(120, 4, { 0, 1 }, 0.8, 81);
    MlTestData::Dataset test = MlTestData::MakeSeparable(60, 4, { 0, 1 }, 0.8, 82);
    for (MlTestData::Dataset* data : { &train, &test })
    {
      for (unsigned int row = 0; row < data->features.Rows(); ++row)
      {
        for (unsigned int column = 0; column < data->features.Cols(); ++column)
        {
          data->features(row, column) += c.offset;
        }
      }
    }
    OpenCVSVMClassifierStrategy strategy;
    strategy.m_parameters.classifierType = c.classifierType;
    strategy.m_parameters.optimizationType = 2;
    strategy.m_parameters.outputDirectory = MakeScratchDir("decision");
    ASSERT_TRUE(strategy.train(train.features, train.labels, ""));
    strategy.saveModel("");
    const cv::Ptr<cv::ml::SVM> model =
      cv::ml::SVM::load(strategy.m_parameters.outputDirectory + "/OpenCV_SVM_Model.xml");
    cv::Mat libraryRaw;
    cv::Mat libraryLabels;
    model->predict(OpenCVMatrixConversion::ToSamples(test.features), libraryRaw, cv::ml::StatModel::RAW_OUTPUT);
    model->predict(OpenCVMatrixConversion::ToSamples(test.features), libraryLabels, 0);

    const std::vector<double> raw = strategy.predict(test.features, true, "");
    const std::vector<double> labels = strategy.predict(test.features, false, "");
    ASSERT_EQ(raw.size(), 60u);
    int exact = 0;
    for (int row = 0; row < 60; ++row)
    {
      const double library = libraryRaw.at<float>(row, 0);
      EXPECT_NEAR(raw[row], library, 2e-5 * std::max(1.0, std::fabs(library))) << row;
      exact += raw[row] == library;
      EXPECT_EQ(labels[row], raw[row] > 0 ? -1.0 : 1.0) << row;
      if (std::fabs(library) > 1e-4)
      {
        EXPECT_EQ(labels[row], libraryLabels.at<float>(row, 0)) << row;
      }
    }
    if (c.offset == 20.0)
    {
      EXPECT_EQ(exact, 60) << "the overflowing kernel keeps the library's values";
    }
    else
    {
      EXPECT_LT(exact, 10) << "values of their own, not the library's floats";
    }
  }
}

// A model file as earlier versions wrote it (OpenCV's format, the linear
// SVM handed over as one support vector and rho, classes 2 and 5) loads and
// gives the decision values and labels of its function, computed here by
// hand: raw = (1, -2).x - 0.5, positive for the first class; a raw value of
// exactly 0 is the second class, as OpenCV's predict has it.
TEST(SvmStrategy, AModelFileOfEarlierVersionsPredictsByItsFunction)
{
  const std::string folder = MakeScratchDir("earlier-model");
  {
    std::ofstream file(folder + "/OpenCV_SVM_Model.xml");
    file << "<?xml version=\"1.0\"?>\n<opencv_storage>\n<opencv_ml_svm>\n  <format>3</format>\n"
            "  <svmType>C_SVC</svmType>\n  <kernel>\n    <type>LINEAR</type></kernel>\n  <C>1.</C>\n"
            "  <term_criteria><epsilon>1.0000000000000000e-03</epsilon>\n"
            "    <iterations>10000000</iterations></term_criteria>\n  <var_count>2</var_count>\n"
            "  <class_count>2</class_count>\n  <class_labels type_id=\"opencv-matrix\">\n    <rows>2</rows>\n"
            "    <cols>1</cols>\n    <dt>i</dt>\n    <data>\n      2 5</data></class_labels>\n"
            "  <sv_total>1</sv_total>\n  <support_vectors>\n    <_>\n      1. -2.</_></support_vectors>\n"
            "  <decision_functions>\n    <_>\n      <sv_count>1</sv_count>\n      <rho>5.0000000000000000e-01</rho>\n"
            "      <alpha>\n        1.</alpha>\n      <index>\n        0</index></_></decision_functions>"
            "</opencv_ml_svm>\n"
            "</opencv_storage>\n";
  }
  OpenCVSVMClassifierStrategy strategy;
  strategy.m_parameters.classifierType = 1;
  strategy.loadModel(folder);
  itk::VariableSizeMatrix<double> samples(5, 2);
  const double values[5][2] = { { 3.0, 1.0 }, { 0.0, 1.0 }, { 0.5, 0.0 }, { 0.1, 0.3 }, { 1.0 / 3.0, -1.0 / 7.0 } };
  for (unsigned int row = 0; row < 5; ++row)
  {
    samples(row, 0) = values[row][0];
    samples(row, 1) = values[row][1];
  }
  const std::vector<double> raw = strategy.predict(samples, true, "");
  const std::vector<double> labels = strategy.predict(samples, false, "");
  cv::Mat library;
  cv::ml::SVM::load(folder + "/OpenCV_SVM_Model.xml")->predict(OpenCVMatrixConversion::ToSamples(samples), library);
  ASSERT_EQ(raw.size(), 5u);
  for (unsigned int row = 0; row < 5; ++row)
  {
    const double expected = values[row][0] - 2.0 * values[row][1] - 0.5;
    EXPECT_NEAR(raw[row], expected, 1e-15) << row;
    EXPECT_EQ(labels[row], expected > 0.0 ? 2.0 : 5.0) << row;
    EXPECT_EQ(labels[row], library.at<float>(static_cast<int>(row), 0)) << row;
  }
}

// A classifier whose predictions are given, for measuring by hand.
class FixedPredictions : public IClassifierStrategy
{
public:
  explicit FixedPredictions(std::vector<double> predictions) : m_predictions(std::move(predictions)) {}
  void loadModel(std::string) override {}
  void saveModel(std::string) override {}
  std::string modelFileName() const override { return "fixed.xml"; }
  std::vector<double> predict(const itk::VariableSizeMatrix<double>&, bool, std::string) override
  {
    return m_predictions;
  }
  bool train(const itk::VariableSizeMatrix<double>&, const std::vector<double>&, std::string) override { return true; }
  std::string getModelInfoAsString() override { return {}; }

private:
  std::vector<double> m_predictions;
};

TEST(BinaryClassificationPerformance, OneDefinitionCountedByHand)
{
  struct Case
  {
    const char* name;
    std::vector<double> predicted;
    std::vector<double> truth;
    double accuracy;
    double sensitivity;
    double specificity;
    double balanced;
  };
  const Case cases[] = {
    // TP 2, FN 1, TN 3, FP 1.
    { "mixed",
      { 1, 1, -1, -1, -1, -1, 1 },
      { 1, 1, 1, -1, -1, -1, -1 },
      5.0 / 7.0,
      2.0 / 3.0,
      3.0 / 4.0,
      (2.0 / 3.0 + 3.0 / 4.0) / 2.0 },
    { "all positive, all right", { 1, 1, 1 }, { 1, 1, 1 }, 1.0, 1.0, 0.0, 0.5 },
    { "every prediction wrong", { 1, -1 }, { -1, 1 }, 0.0, 0.0, 0.0, 0.0 },
    // Labels 0 and 1: the 0 rows count nowhere but in the number of predictions.
    { "labels outside the problem", { 1, 1, 1, 1 }, { 0, 1, 0, 1 }, 0.5, 1.0, 0.0, 0.5 },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    FixedPredictions classifier(c.predicted);
    testing::internal::CaptureStderr();
    const BinaryClassificationPerformance performance =
      GetBinaryClassificationPerformance(classifier, itk::VariableSizeMatrix<double>(), c.truth);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_DOUBLE_EQ(performance.accuracy, c.accuracy);
    EXPECT_DOUBLE_EQ(performance.sensitivity, c.sensitivity);
    EXPECT_DOUBLE_EQ(performance.specificity, c.specificity);
    EXPECT_DOUBLE_EQ(performance.balancedAccuracy, c.balanced);
    const bool warned =
      warnings.find("Warning: labels do not match the binary classification problem.") != std::string::npos;
    EXPECT_EQ(warned, std::string(c.name) == "labels outside the problem");
  }
  FixedPredictions none({});
  EXPECT_TRUE(std::isnan(GetBinaryClassificationPerformance(none, {}, {}).accuracy));
  FixedPredictions longer({ 1, 1, 1 });
  EXPECT_THROW(GetBinaryClassificationPerformance(longer, {}, { 1, 1 }), std::invalid_argument);
}
} // namespace
