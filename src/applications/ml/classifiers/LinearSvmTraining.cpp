#include "LinearSvmTraining.h"

#include "ParallelWork.h"

#include <svm.h>

#include <sys/mman.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>

namespace
{
// The two classes of the labels as OpenCV takes them (narrowed to float and
// rounded), and each sample's side: -1 for the smaller class, 1 for the
// other. Empty signs unless there are exactly two classes.
struct TwoClasses
{
  int first = 0;
  int second = 0;
  std::vector<double> signs;
};

TwoClasses SplitClasses(const std::vector<double>& labels)
{
  TwoClasses classes;
  std::set<int> found;
  std::vector<int> rounded;
  for (const double label : labels)
  {
    rounded.push_back(cvRound(static_cast<float>(label)));
    found.insert(rounded.back());
  }
  if (found.size() != 2)
  {
    return classes;
  }
  classes.first = *found.begin();
  classes.second = *found.rbegin();
  for (const int label : rounded)
  {
    classes.signs.push_back(label == classes.first ? -1.0 : 1.0);
  }
  return classes;
}

// libsvm reports its progress through one function of its own; the program
// shows its own progress, so libsvm's lines go nowhere.
void Silent(const char*) {}

void SilenceLibsvm()
{
  static std::once_flag once;
  std::call_once(once, [] { svm_set_print_string_function(&Silent); });
}

// The rows of a group of the product table: the products of two groups are
// summed together.
constexpr std::size_t GroupRows = 8;

// Four doubles side by side (one AVX register, two SSE2 registers).
typedef double Lanes __attribute__((vector_size(32), aligned(8)));

// sums[a][b] = x_a.x_b of the rows a of one group and b of another, each
// given feature by feature with its eight values side by side; every sum
// runs from the first feature to the last, a product rounded and then added,
// as libsvm's linear kernel sums (a fused multiply-add would round otherwise:
// neither processor target below has one).
inline __attribute__((always_inline)) void GroupProductsOf(const double* first, const double* second,
                                                           std::size_t columns, double (*sums)[GroupRows])
{
  for (std::size_t half = 0; half < GroupRows; half += 4)
  {
    // Four rows of one group against the eight of the other, kept in
    // registers.
    Lanes low0 = {}, low1 = {}, low2 = {}, low3 = {};
    Lanes high0 = {}, high1 = {}, high2 = {}, high3 = {};
    for (std::size_t column = 0; column < columns; ++column)
    {
      const double* own = first + column * GroupRows + half;
      const Lanes others = *reinterpret_cast<const Lanes*>(second + column * GroupRows);
      const Lanes moreOthers = *reinterpret_cast<const Lanes*>(second + column * GroupRows + 4);
      low0 += own[0] * others;
      high0 += own[0] * moreOthers;
      low1 += own[1] * others;
      high1 += own[1] * moreOthers;
      low2 += own[2] * others;
      high2 += own[2] * moreOthers;
      low3 += own[3] * others;
      high3 += own[3] * moreOthers;
    }
    const Lanes lows[4] = { low0, low1, low2, low3 };
    const Lanes highs[4] = { high0, high1, high2, high3 };
    for (std::size_t a = 0; a < 4; ++a)
    {
      for (std::size_t b = 0; b < 4; ++b)
      {
        sums[half + a][b] = lows[a][b];
        sums[half + a][b + 4] = highs[a][b];
      }
    }
  }
}

// The sums above compiled for processors with AVX2 and for any other; both
// give the same bits (the same roundings in the same order).
__attribute__((target("avx2"))) void GroupProductsAvx2(const double* first, const double* second, std::size_t columns,
                                                       double (*sums)[GroupRows])
{
  GroupProductsOf(first, second, columns, sums);
}

void GroupProductsPlain(const double* first, const double* second, std::size_t columns, double (*sums)[GroupRows])
{
  GroupProductsOf(first, second, columns, sums);
}

void GroupProducts(const double* first, const double* second, std::size_t columns, double (*sums)[GroupRows])
{
  static const bool avx2 = __builtin_cpu_supports("avx2");
  (avx2 ? GroupProductsAvx2 : GroupProductsPlain)(first, second, columns, sums);
}

// The largest table of products x_i.x_j a training computes beforehand, in
// bytes: one libsvm node (16 bytes) per pair and two per row, as large as the
// kernel cache.
constexpr std::size_t ProductsBudgetBytes = std::size_t{ 64 } << 20;

// The problem as libsvm reads it, each row with its sign. Over the feature
// rows, a row is its non-zero features (index from 1) ended by index -1, and
// libsvm's linear kernel sums over them for every pair it needs. With the
// products, a row is its number (from 1) and then its products with every
// row, looked up by libsvm's precomputed kernel: computed beforehand, each
// pair once, they spare libsvm's pairwise sums, which take about half of
// a single training's time (1797 samples of 64 features), and give the same
// problem to the bit. A training holds at most the budget in products besides
// libsvm's cache of the same size.
class Problem
{
public:
  enum class Kernel
  {
    FeatureRows,
    Products
  };

  Problem(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& signs,
          const std::vector<bool>& keep, Kernel kernel)
    : m_samples(samples)
    , m_kernel(kernel)
  {
    for (unsigned int row = 0; row < samples.Rows(); ++row)
    {
      if (keep[row])
      {
        m_kept.push_back(row);
        m_signs.push_back(signs[row]);
      }
    }
    if (kernel == Kernel::Products)
    {
      FillProducts();
    }
    else
    {
      FillFeatureRows();
    }
    m_problem.l = static_cast<int>(m_rows.size());
    m_problem.y = m_signs.data();
    m_problem.x = m_rows.data();
  }

  Problem(const Problem&) = delete;
  Problem& operator=(const Problem&) = delete;

  ~Problem()
  {
    if (m_mapped != nullptr)
    {
      ::munmap(m_mapped, m_mappedBytes);
    }
  }

  // Whether the products of the kept rows fit the budget.
  static bool ProductsFit(std::size_t rows)
  {
    return rows <= 1 || (rows + 2) <= ProductsBudgetBytes / sizeof(svm_node) / rows;
  }

  const svm_problem& Get() const { return m_problem; }
  int KernelType() const { return m_kernel == Kernel::Products ? PRECOMPUTED : LINEAR; }
  const std::vector<double>& Signs() const { return m_signs; }
  bool BothClasses() const { return std::set<double>(m_signs.begin(), m_signs.end()).size() == 2; }

  // Adds coefficient times the samples' row of a support vector to the
  // weights.
  void AddRow(const svm_node* vector, double coefficient, std::vector<double>& weights) const
  {
    if (m_kernel == Kernel::Products)
    {
      const unsigned int row = m_kept[static_cast<std::size_t>(vector[0].value) - 1];
      for (unsigned int column = 0; column < m_samples.Cols(); ++column)
      {
        weights[column] += coefficient * m_samples(row, column);
      }
      return;
    }
    for (const svm_node* node = vector; node->index != -1; ++node)
    {
      weights[static_cast<std::size_t>(node->index - 1)] += coefficient * node->value;
    }
  }

private:
  void FillFeatureRows()
  {
    std::vector<std::size_t> starts;
    for (const unsigned int row : m_kept)
    {
      starts.push_back(m_nodes.size());
      for (unsigned int column = 0; column < m_samples.Cols(); ++column)
      {
        const double value = m_samples(row, column);
        if (value != 0.0)
        {
          m_nodes.push_back({ static_cast<int>(column) + 1, value });
        }
      }
      m_nodes.push_back({ -1, 0.0 });
    }
    for (const std::size_t start : starts)
    {
      m_rows.push_back(m_nodes.data() + start);
    }
  }

  // Each product is summed as libsvm's linear kernel sums it, feature by
  // feature from the first, in double (a zero feature adds an exact 0), so
  // the products are libsvm's to the bit and the model is the one of the
  // feature rows. x_i.x_j is x_j.x_i to the bit, so each pair of groups of
  // eight rows is summed once and written to both rows.
  void FillProducts()
  {
    const std::size_t rows = m_kept.size();
    const std::size_t columns = m_samples.Cols();
    // The kept rows' features in groups of eight rows, feature by feature
    // (the eight values of a feature side by side), the last group padded
    // with zeros.
    const std::size_t groups = (rows + GroupRows - 1) / GroupRows;
    std::vector<double> grouped(groups * columns * GroupRows, 0.0);
    for (std::size_t k = 0; k < rows; ++k)
    {
      for (std::size_t column = 0; column < columns; ++column)
      {
        grouped[(k / GroupRows * columns + column) * GroupRows + k % GroupRows] =
          m_samples(m_kept[k], static_cast<unsigned int>(column));
      }
    }
    MapProducts(rows);
    const std::size_t width = rows + 2;
    m_rows.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i)
    {
      svm_node* row = m_products + width * i;
      row[0] = { 0, static_cast<double>(i + 1) };
      row[rows + 1] = { -1, 0.0 };
      m_rows.push_back(row);
    }
    for (std::size_t first = 0; first < groups; ++first)
    {
      for (std::size_t second = first; second < groups; ++second)
      {
        double sums[GroupRows][GroupRows];
        GroupProducts(&grouped[first * columns * GroupRows], &grouped[second * columns * GroupRows], columns, sums);
        // Each row's eight products written side by side.
        const std::size_t firstRows = std::min(GroupRows, rows - first * GroupRows);
        const std::size_t secondRows = std::min(GroupRows, rows - second * GroupRows);
        for (std::size_t a = 0; a < firstRows; ++a)
        {
          svm_node* row = m_rows[first * GroupRows + a] + second * GroupRows + 1;
          for (std::size_t b = 0; b < secondRows; ++b)
          {
            row[b] = { static_cast<int>(second * GroupRows + b) + 1, sums[a][b] };
          }
        }
        for (std::size_t b = 0; b < secondRows; ++b)
        {
          svm_node* row = m_rows[second * GroupRows + b] + first * GroupRows + 1;
          for (std::size_t a = 0; a < firstRows; ++a)
          {
            row[a] = { static_cast<int>(first * GroupRows + a) + 1, sums[a][b] };
          }
        }
      }
    }
  }

  // The products are mapped from the system on their own and unmapped when
  // the training ends (a block of tens of megabytes freed on a worker thread
  // would otherwise stay with that thread's heap), on pages of 2 MB where
  // the system gives them: libsvm looks up each row's number in every row
  // it passes, one small page per row otherwise.
  void MapProducts(std::size_t rows)
  {
    constexpr std::size_t LargePage = std::size_t{ 2 } << 20;
    const std::size_t bytes = (rows + 2) * rows * sizeof(svm_node);
    m_mappedBytes = bytes + LargePage;
    m_mapped = ::mmap(nullptr, m_mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_mapped == MAP_FAILED)
    {
      m_mapped = nullptr;
      throw std::bad_alloc();
    }
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(m_mapped) + LargePage - 1) & ~(LargePage - 1);
    m_products = reinterpret_cast<svm_node*>(start);
    // Only advice: without large pages the table works the same.
    ::madvise(m_products, bytes, MADV_HUGEPAGE);
  }

  const itk::VariableSizeMatrix<double>& m_samples;
  Kernel m_kernel;
  std::vector<unsigned int> m_kept;
  std::vector<svm_node> m_nodes;
  void* m_mapped = nullptr;
  std::size_t m_mappedBytes = 0;
  svm_node* m_products = nullptr;
  std::vector<svm_node*> m_rows;
  std::vector<double> m_signs;
  svm_problem m_problem{};
};

// The linear function w.x + b of a C-SVC trained by libsvm, positive for the
// sign 1.
struct LinearFunction
{
  std::vector<double> weights;
  double bias = 0.0;

  double operator()(const double* sample) const
  {
    double sum = bias;
    for (std::size_t k = 0; k < weights.size(); ++k)
    {
      sum += weights[k] * sample[k];
    }
    return sum;
  }
};

// The tolerance of a model's training: libsvm stops when the largest
// violation of the optimality conditions is below it (1e-3, the usual SVM
// tolerance).
constexpr double ModelTolerance = 1e-3;
// The tolerance of the search's fold trainings. The search counts held-out
// errors, and two C values often differ by a sample or two lying within a
// few thousandths of the boundary, which a solve to 1e-3 may put on either
// side; ten times finer, the choice is that of the exact optima (the same C
// as at 1e-5 on the benchmark's tables).
constexpr double SearchTolerance = 1e-4;

// libsvm's C-SVC with the linear kernel (over the feature rows or the
// products) in double precision, with shrinking and its kernel cache.
LinearFunction Solve(const Problem& problem, std::size_t features, double c, double tolerance)
{
  SilenceLibsvm();
  svm_parameter parameter{};
  parameter.svm_type = C_SVC;
  parameter.kernel_type = problem.KernelType();
  parameter.cache_size = 64; // MB
  parameter.eps = tolerance;
  parameter.C = c;
  parameter.shrinking = 1;
  parameter.probability = 0;
  parameter.nr_weight = 0;
  if (const char* refused = svm_check_parameter(&problem.Get(), &parameter))
  {
    throw std::invalid_argument("Linear SVM: the training with C = " + std::to_string(c) +
                                " was refused: " + refused + ".");
  }
  const auto destroy = [](svm_model* model) { svm_free_and_destroy_model(&model); };
  const std::unique_ptr<svm_model, decltype(destroy)> model(svm_train(&problem.Get(), &parameter), destroy);
  if (!model || model->nr_class != 2)
  {
    throw std::runtime_error("Linear SVM: libsvm trained no two-class model.");
  }
  // libsvm's decision value sum_i coef_i x_i.x - rho is positive for its
  // first label, the sign of the first training row.
  LinearFunction function;
  function.weights.assign(features, 0.0);
  for (int vector = 0; vector < model->l; ++vector)
  {
    problem.AddRow(model->SV[vector], model->sv_coef[0][vector], function.weights);
  }
  function.bias = -model->rho[0];
  if (model->label[0] != 1)
  {
    for (double& weight : function.weights)
    {
      weight = -weight;
    }
    function.bias = -function.bias;
  }
  return function;
}

// The OpenCV SVM of the function w.x + b (positive for the second class),
// built by reading it in OpenCV's own model format, the format of the model
// file: OpenCV's raw output is alpha (sv.x) - rho, positive for its first
// class, so the one support vector is -w with alpha 1 and rho is b.
cv::Ptr<cv::ml::SVM> ToOpenCVModel(const LinearFunction& function, double c, const TwoClasses& classes,
                                   const cv::TermCriteria& criteria)
{
  const std::vector<double>& weights = function.weights;
  cv::FileStorage storage(".yml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
  storage << "opencv_ml_svm"
          << "{";
  storage << "format" << 3 << "svmType"
          << "C_SVC";
  storage << "kernel"
          << "{"
          << "type"
          << "LINEAR"
          << "}";
  storage << "C" << c;
  storage << "term_criteria"
          << "{:";
  if (criteria.type & cv::TermCriteria::EPS)
  {
    storage << "epsilon" << criteria.epsilon;
  }
  if (criteria.type & cv::TermCriteria::COUNT)
  {
    storage << "iterations" << criteria.maxCount;
  }
  storage << "}";
  storage << "var_count" << static_cast<int>(weights.size()) << "class_count" << 2;
  storage << "class_labels" << (cv::Mat_<int>(2, 1) << classes.first, classes.second);
  storage << "sv_total" << 1;
  std::vector<float> vector(weights.size());
  for (std::size_t k = 0; k < weights.size(); ++k)
  {
    vector[k] = static_cast<float>(-weights[k]);
  }
  storage << "support_vectors"
          << "["
          << "[:";
  storage.writeRaw("f", vector.data(), vector.size() * sizeof(float));
  storage << "]"
          << "]";
  storage << "decision_functions"
          << "["
          << "{"
          << "sv_count" << 1 << "rho" << function.bias << "alpha"
          << "[:" << 1.0 << "]"
          << "index"
          << "[:" << 0 << "]"
          << "}"
          << "]";
  storage << "}";
  const std::string text = storage.releaseAndGetString();
  const cv::FileStorage reading(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
  cv::Ptr<cv::ml::SVM> model = cv::ml::SVM::create();
  model->read(reading["opencv_ml_svm"]);
  if (!model->isTrained() || model->getVarCount() != static_cast<int>(weights.size()))
  {
    throw std::runtime_error("Linear SVM: the trained model could not be handed to OpenCV.");
  }
  return model;
}

// Misclassified test samples of one fold for one C.
int FoldErrors(const itk::VariableSizeMatrix<double>& samples, const Problem& training,
               const std::vector<double>& signs, const std::vector<bool>& tested, double c)
{
  int errors = 0;
  if (!training.BothClasses())
  {
    // A training part of one class answers that class for every sample.
    for (std::size_t row = 0; row < tested.size(); ++row)
    {
      errors += tested[row] && (training.Signs().empty() || signs[row] != training.Signs().front());
    }
    return errors;
  }
  const LinearFunction function = Solve(training, samples.Cols(), c, SearchTolerance);
  for (unsigned int row = 0; row < samples.Rows(); ++row)
  {
    if (tested[row])
    {
      // OpenCV's rule: a raw output of 0 is the second class.
      const double predicted = function(samples.GetVnlMatrix()[row]) >= 0.0 ? 1.0 : -1.0;
      errors += predicted != signs[row];
    }
  }
  return errors;
}
} // namespace

namespace LinearSvmTraining
{
std::vector<double> SearchedValues(const cv::ml::ParamGrid& grid, double fixedC)
{
  if (grid.logStep <= 1.0)
  {
    return { fixedC };
  }
  if (!(grid.minVal >= DBL_EPSILON) || !(grid.minVal <= grid.maxVal) || !std::isfinite(grid.maxVal))
  {
    throw std::invalid_argument("The C grid of the SVM search runs from " + std::to_string(grid.minVal) + " to " +
                                std::to_string(grid.maxVal) + "; it must start above 0 and end at or above its start.");
  }
  std::vector<double> values{ grid.minVal };
  for (double value = grid.minVal * grid.logStep; value < grid.maxVal; value *= grid.logStep)
  {
    values.push_back(value);
  }
  return values;
}

cv::Ptr<cv::ml::SVM> Train(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels, double c,
                           const cv::TermCriteria& criteria)
{
  const TwoClasses classes = SplitClasses(labels);
  if (classes.signs.empty())
  {
    return {};
  }
  const Problem problem(samples, classes.signs, std::vector<bool>(labels.size(), true),
                        Problem::ProductsFit(labels.size()) ? Problem::Kernel::Products : Problem::Kernel::FeatureRows);
  return ToOpenCVModel(Solve(problem, samples.Cols(), c, ModelTolerance), c, classes, criteria);
}

cv::Ptr<cv::ml::SVM> TrainSearched(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels,
                                   const std::vector<double>& cValues, int folds, const cv::TermCriteria& criteria)
{
  const TwoClasses classes = SplitClasses(labels);
  if (classes.signs.empty() || cValues.empty() || folds < 2)
  {
    return {};
  }
  // The j-th sample of each class is tested in fold j mod folds.
  const std::size_t foldCount = static_cast<std::size_t>(folds);
  std::vector<std::vector<bool>> tested(foldCount, std::vector<bool>(labels.size(), false));
  int seen[2] = { 0, 0 };
  for (std::size_t row = 0; row < labels.size(); ++row)
  {
    int& count = seen[classes.signs[row] > 0 ? 1 : 0];
    tested[static_cast<std::size_t>(count++ % folds)][row] = true;
  }
  std::vector<std::unique_ptr<Problem>> training(foldCount);
  for (std::size_t fold = 0; fold < foldCount; ++fold)
  {
    std::vector<bool> trained(labels.size());
    for (std::size_t row = 0; row < labels.size(); ++row)
    {
      trained[row] = !tested[fold][row];
    }
    // The search's trainings stay on the feature rows: the folds' tables of
    // products, side by side, would hold several times the memory.
    training[fold] = std::make_unique<Problem>(samples, classes.signs, trained, Problem::Kernel::FeatureRows);
  }

  // Every (C, fold) training is a job of its own, the larger C first: they
  // take longest.
  const std::size_t values = cValues.size();
  std::vector<int> errors(values * foldCount, 0);
  orvel::RunJobs(errors.size(),
                 [&](std::size_t job)
                 {
                   const std::size_t value = values - 1 - job / foldCount;
                   const std::size_t fold = job % foldCount;
                   errors[value * foldCount + fold] =
                     FoldErrors(samples, *training[fold], classes.signs, tested[fold], cValues[value]);
                 });
  std::size_t best = 0;
  int bestErrors = -1;
  for (std::size_t value = 0; value < values; ++value)
  {
    int total = 0;
    for (std::size_t fold = 0; fold < foldCount; ++fold)
    {
      total += errors[value * foldCount + fold];
    }
    if (bestErrors < 0 || total < bestErrors)
    {
      best = value;
      bestErrors = total;
    }
  }
  return Train(samples, labels, cValues[best], criteria);
}
} // namespace LinearSvmTraining
