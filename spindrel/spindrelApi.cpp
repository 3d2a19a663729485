// The C functions of libSpindrelCore and the mixture-model clustering (MNM).
// This source file's copy of the log channel is the one that the caller's
// text callback can replace.

#include "spindrelApi.h"

#include "MNM.h"
#include "spindrel.h"
#include "spindrelUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <fstream>
#include <limits>
#include <sstream>

namespace
{
SpindrelTextCallback g_txtCallback = nullptr;

// ln Gamma(x) for x > 0 by the Lanczos approximation (gamma = 5, six terms).
double gammln(double x)
{
  static constexpr double coefficients[6] = { 76.18009172947146,  -86.50532032941677,    24.01409824083091,
                                              -1.231739572450155, 0.1208650973866179e-2, -0.5395239384953e-5 };
  double y = x;
  double tmp = x + 5.5;
  tmp -= (x + 0.5) * std::log(tmp);
  double series = 1.000000000190015;
  for (const double coefficient : coefficients)
  {
    series += coefficient / ++y;
  }
  return -tmp + std::log(2.5066282746310005 * series / x);
}

// The whole part of a value as log text: a 32-bit integer where it fits, a
// wider one beyond that, the value itself when it is not finite.
std::string IntegerPart(double value)
{
  std::ostringstream text = Utils::ClassicStream();
  const double whole = std::trunc(value);
  if (std::isfinite(whole) && std::fabs(whole) < 9.0e18)
  {
    text << static_cast<long long>(whole);
  }
  else
  {
    text << value;
  }
  return text.str();
}

// ln Gamma(n_i + 1) - sum_d ln Gamma(X_id + 1) per row: the multinomial
// coefficient of each row, the same in every evaluation of one count matrix.
cv::Mat MultinomialCoefficients(const cv::Mat& counts)
{
  cv::Mat coefficients(counts.rows, 1, CV_64F);
  for (int i = 0; i < counts.rows; ++i)
  {
    const double* row = counts.ptr<double>(i);
    double total = 0.0;
    double logFactorials = 0.0;
    for (int d = 0; d < counts.cols; ++d)
    {
      total += row[d];
      logFactorials += gammln(row[d] + 1.0);
    }
    coefficients.at<double>(i) = gammln(total + 1.0) - logFactorials;
  }
  return coefficients;
}

// The expectation step with its work matrices kept from one call to the
// next: at tens of thousands of fibres and 200 components every N x K
// temporary is about a hundred megabytes, and allocating them afresh in every
// iteration costs more system time than the arithmetic costs user time. The
// arithmetic is that of the whole-matrix form (the same OpenCV calls on
// matrices of the same shapes, element-wise sums and differences done as
// loops), so the results are the same to the last bit.
class Expectation
{
public:
  // Responsibilities (N x K) and log-likelihood for a model given as Alp and
  // Pr; the weights are floored at 2^-52 in place so that their logarithm is
  // finite. The result stays valid until the next call.
  const cv::Mat& Run(const cv::Mat& counts, const cv::Mat& coefficients, const cv::Mat& alp, cv::Mat& pr,
                     double& logLikelihood)
  {
    const int rows = counts.rows;
    const int components = alp.rows;
    cv::transpose(alp, m_alpTransposed);
    cv::log(m_alpTransposed, m_logTheta);                       // D x K
    cv::gemm(counts, m_logTheta, 1.0, cv::noArray(), 0.0, m_q); // N x K
    for (int i = 0; i < rows; ++i)
    {
      double* row = m_q.ptr<double>(i);
      const double coefficient = coefficients.at<double>(i);
      for (int k = 0; k < components; ++k)
      {
        row[k] += coefficient;
      }
    }
    cv::transpose(m_q, m_u); // K x N
    Utils::threshTruncVal(pr, std::numeric_limits<double>::epsilon());
    cv::log(pr, m_logPi); // K x 1
    for (int k = 0; k < components; ++k)
    {
      double* row = m_u.ptr<double>(k);
      const double logPi = m_logPi.at<double>(k);
      for (int i = 0; i < rows; ++i)
      {
        row[i] += logPi;
      }
    }
    // Column-wise log-sum-exp m (1 x N), as MNM::logsum computes it.
    cv::reduce(m_u, m_maximum, 0, cv::REDUCE_MAX);
    SubtractFromRows(m_u, m_maximum, m_shifted);
    cv::exp(m_shifted, m_shifted);
    cv::reduce(m_shifted, m_sums, 0, cv::REDUCE_SUM, CV_64F);
    cv::log(m_sums, m_sums);
    cv::add(m_maximum, m_sums, m_logSum);
    SubtractFromRows(m_u, m_logSum, m_shifted);
    cv::exp(m_shifted, m_w); // K x N
    logLikelihood = cv::sum(m_logSum)[0];
    cv::transpose(m_w, m_responsibilities); // N x K
    return m_responsibilities;
  }

private:
  // out(k, i) = matrix(k, i) - row(i).
  static void SubtractFromRows(const cv::Mat& matrix, const cv::Mat& row, cv::Mat& out)
  {
    out.create(matrix.rows, matrix.cols, CV_64F);
    const double* subtrahend = row.ptr<double>(0);
    for (int k = 0; k < matrix.rows; ++k)
    {
      const double* in = matrix.ptr<double>(k);
      double* result = out.ptr<double>(k);
      for (int i = 0; i < matrix.cols; ++i)
      {
        result[i] = in[i] - subtrahend[i];
      }
    }
  }

  cv::Mat m_alpTransposed;
  cv::Mat m_logTheta;
  cv::Mat m_q;
  cv::Mat m_u;
  cv::Mat m_logPi;
  cv::Mat m_maximum;
  cv::Mat m_shifted;
  cv::Mat m_sums;
  cv::Mat m_logSum;
  cv::Mat m_w;
  cv::Mat m_responsibilities;
};

// theta_kd = A_kd / B_k for every column d.
cv::Mat DivideRows(const cv::Mat& a, const cv::Mat& b)
{
  cv::Mat theta;
  cv::divide(a, cv::repeat(b, 1, a.cols), theta);
  return theta;
}

// The first piece of line `number` (counted from 1) of a CSV that does not
// read as a number, as the CSV reader splits lines; empty when there is none.
std::string FirstNonNumberPiece(const std::string& path, size_t number)
{
  std::ifstream file(path);
  std::string line;
  for (size_t i = 0; i < number && std::getline(file, line); ++i)
  {
  }
  std::replace(line.begin(), line.end(), ',', ' ');
  std::istringstream pieces(line);
  std::string piece;
  while (pieces >> piece)
  {
    std::istringstream value(piece);
    value.imbue(std::locale::classic());
    double number = 0.0;
    if (!(value >> number))
    {
      return piece;
    }
  }
  return std::string();
}

bool AllRowsHaveLength(const std::vector<std::vector<double>>& rows, size_t length, const std::string& path)
{
  for (size_t i = 0; i < rows.size(); ++i)
  {
    // The reader ends a row at a piece that is not a number ("nan", "inf",
    // a header word): say so rather than count what came before it.
    if (rows[i].empty() || rows[i].size() != length)
    {
      const std::string piece = FirstNonNumberPiece(path, i + 1);
      if (!piece.empty())
      {
        Utils::logText("Error. Line " + std::to_string(i + 1) + " of " + path + " holds \"" + piece +
                       "\", which is not a finite number");
        return false;
      }
    }
    if (rows[i].empty())
    {
      Utils::logText("Error. Line " + std::to_string(i + 1) + " of " + path + " holds no number");
      return false;
    }
    if (rows[i].size() != length)
    {
      Utils::logText("Error. Line " + std::to_string(i + 1) + " of " + path + " holds " +
                     std::to_string(rows[i].size()) + " values; expected " + std::to_string(length));
      return false;
    }
  }
  return true;
}

bool NoNegativeValue(const cv::Mat& matrix, const std::string& path)
{
  double minimum = 0.0;
  cv::minMaxLoc(matrix, &minimum);
  if (minimum < 0.0)
  {
    Utils::logText("Error. Negative value in " + path);
    return false;
  }
  return true;
}
} // namespace

MNM::~MNM()
{
  Pr.release();
  Alp.release();
}

cv::Mat MNM::logsum(const cv::Mat& matrix)
{
  cv::Mat maximum;
  cv::reduce(matrix, maximum, 0, cv::REDUCE_MAX);
  cv::Mat shifted = matrix - cv::repeat(maximum, matrix.rows, 1);
  cv::exp(shifted, shifted);
  cv::Mat sums;
  cv::reduce(shifted, sums, 0, cv::REDUCE_SUM, CV_64F);
  cv::log(sums, sums);
  return maximum + sums;
}

cv::Mat MNM::evaluate(const cv::Mat& counts, double& logLikelihood)
{
  Expectation expectation;
  return expectation.Run(counts, MultinomialCoefficients(counts), Alp, Pr, logLikelihood).clone();
}

std::vector<int> MNM::fitMixture(cv::Mat counts, int components, int maxIterations, double tolerance,
                                 cv::Mat templateAlp, cv::Mat templatePr, bool usePrior)
{
  cv::Mat x;
  counts.convertTo(x, CV_64F);
  const double rows = static_cast<double>(x.rows);
  if (!templateAlp.empty())
  {
    templatePr.convertTo(Pr, CV_64F);
    templateAlp.convertTo(templateAlp, CV_64F);
    Alp = templateAlp + 2e-12;
    Utils::logText("Using prior knowledge");
  }
  else
  {
    Alp.create(components, x.cols, CV_64F);
    cv::randu(Alp, 0.0, 1.0);
    Pr = cv::Mat(components, 1, CV_64F, cv::Scalar(1.0 / components));
  }

  // The multinomial coefficients do not change during the fit: computed once.
  const cv::Mat coefficients = MultinomialCoefficients(x);
  double logLikelihood = 0.0;
  Expectation expectation;
  const cv::Mat* r = &expectation.Run(x, coefficients, Alp, Pr, logLikelihood);
  cv::Mat n;
  cv::reduce(x, n, 1, cv::REDUCE_SUM, CV_64F);
  cv::Mat pseudoCounts;
  cv::Mat pseudoTotals;
  if (usePrior && !templateAlp.empty())
  {
    pseudoCounts = 5000000.0 * templateAlp;
    cv::reduce(pseudoCounts, pseudoTotals, 1, cv::REDUCE_SUM, CV_64F);
  }

  int iteration = 0;
  double difference = 7.0;
  while (std::fabs(difference) > tolerance && iteration < maxIterations)
  {
    Utils::progressUpdate(static_cast<size_t>(iteration + 1), static_cast<size_t>(maxIterations), "Run Optimization");
    cv::Mat weights;
    cv::reduce(*r, weights, 0, cv::REDUCE_SUM, CV_64F); // 1 x K
    weights += 1e-12;
    weights *= rows / cv::sum(weights)[0];
    cv::Mat pi = weights * (1.0 / rows);
    Utils::threshTruncVal(pi, 1e-12);
    pi *= 1.0 / cv::sum(pi)[0];

    cv::Mat a;
    cv::Mat b;
    cv::gemm(*r, x, 1.0, cv::noArray(), 0.0, a, cv::GEMM_1_T); // K x D
    cv::gemm(*r, n, 1.0, cv::noArray(), 0.0, b, cv::GEMM_1_T); // K x 1
    b += 1e-12;
    if (!pseudoCounts.empty())
    {
      a += pseudoCounts;
      b += pseudoTotals;
    }
    Pr = pi.t();
    Alp = DivideRows(a, b) + 1e-12;

    double next = 0.0;
    r = &expectation.Run(x, coefficients, Alp, Pr, next);
    difference = next - logLikelihood;
    logLikelihood = next;
    ++iteration;
    Utils::logText("it:" + std::to_string(iteration) + " logL:" + IntegerPart(logLikelihood) +
                   " Diff:" + IntegerPart(std::fabs(difference)));
  }

  std::vector<int> labels(static_cast<size_t>(r->rows));
  for (int i = 0; i < r->rows; ++i)
  {
    cv::Point best;
    cv::minMaxLoc(r->row(i), nullptr, nullptr, nullptr, &best);
    labels[static_cast<size_t>(i)] = best.x;
  }
  if (usePrior)
  {
    // The saved model describes the data alone, without the template's pull.
    cv::Mat a;
    cv::Mat b;
    cv::gemm(*r, x, 1.0, cv::noArray(), 0.0, a, cv::GEMM_1_T);
    cv::gemm(*r, n, 1.0, cv::noArray(), 0.0, b, cv::GEMM_1_T);
    b += 1e-12;
    Alp = DivideRows(a, b) + 1e-12;
  }
  return labels;
}

cv::Mat MNM::prepareCounts(const cv::Mat& signatures)
{
  cv::Mat x;
  signatures.convertTo(x, CV_64F);
  const double rows = static_cast<double>(x.rows);
  // DF-IDF: an entry that few fibres reach weighs more.
  cv::Mat weights(x.cols, 1, CV_64F);
  for (int j = 0; j < x.cols; ++j)
  {
    const double documentFrequency = static_cast<double>(cv::countNonZero(x.col(j))) + 1.0;
    weights.at<double>(j) = std::log((rows + 1.0) / documentFrequency) + 1.0;
  }
  // The same values as the product with diag(weights), without a D x D matrix.
  for (int j = 0; j < x.cols; ++j)
  {
    x.col(j) *= weights.at<double>(j);
  }
  cv::Mat maximum;
  cv::reduce(x, maximum, 1, cv::REDUCE_MAX);
  for (int i = 0; i < x.rows; ++i)
  {
    x.row(i) *= 100.0 * (1.0 / maximum.at<double>(i));
  }
  // Through single precision: a value within half a float step of a whole
  // number (42.9999999) counts as that number.
  for (int i = 0; i < x.rows; ++i)
  {
    double* row = x.ptr<double>(i);
    for (int j = 0; j < x.cols; ++j)
    {
      row[j] = static_cast<double>(std::floor(static_cast<float>(row[j])));
    }
  }
  return x;
}

int MNM::genAdaptiveCluster(std::string signatureCsv, std::string templateFolder, std::string outputCsv, int components,
                            bool useTemplates, std::string saveFolder)
{
  Utils::resetClock();
  Utils::logText("Reading:" + signatureCsv);
  const std::vector<std::vector<double>> table = Utils::readCsv<double>(signatureCsv);
  if (table.empty())
  {
    Utils::logText("Error reading:" + signatureCsv);
    return 1;
  }
  // Every fibre needs a full signature: a short or empty line would shift
  // entries between images or leave a fibre without a value.
  const size_t columns = table.front().size();
  if (!AllRowsHaveLength(table, columns, signatureCsv))
  {
    return 1;
  }

  Utils::logText("Pruning fibers with a few possible connections");
  std::vector<size_t> keptRows;
  for (size_t i = 0; i < table.size(); ++i)
  {
    double largest = table[i].front();
    for (const double value : table[i])
    {
      if (value > largest)
      {
        largest = value;
      }
    }
    if (largest > 50.0)
    {
      keptRows.push_back(i);
    }
  }
  Utils::logText(Utils::toString(static_cast<int>(table.size() - keptRows.size())) + " fibers were removed out of" +
                 " " + Utils::toString(static_cast<int>(table.size())));

  std::vector<int> labels(table.size(), -1);
  if (!keptRows.empty())
  {
    std::vector<std::vector<double>> kept;
    kept.reserve(keptRows.size());
    for (const size_t i : keptRows)
    {
      kept.push_back(table[i]);
    }
    const cv::Mat signatures = Utils::toMat(kept);
    // Counts of a multinomial cannot be negative.
    if (!NoNegativeValue(signatures, signatureCsv))
    {
      return 1;
    }
    Utils::logText("Applying DfIdf Transform");
    const cv::Mat counts = prepareCounts(signatures);

    cv::Mat templateAlp;
    cv::Mat templatePr;
    if (useTemplates)
    {
      const std::string alpPath = templateFolder + "/template_Alp.csv";
      const std::string prPath = templateFolder + "/template_Pr.csv";
      const std::vector<std::vector<double>> alpRows = Utils::readCsv<double>(alpPath);
      const std::vector<std::vector<double>> prRows = Utils::readCsv<double>(prPath);
      if (prRows.empty())
      {
        Utils::logText("Error reading:" + prPath);
        return 1;
      }
      if (alpRows.size() != prRows.size())
      {
        Utils::logText("Error. " + alpPath + " holds " + std::to_string(alpRows.size()) + " components but " + prPath +
                       " holds " + std::to_string(prRows.size()));
        return 1;
      }
      if (!AllRowsHaveLength(prRows, 1, prPath) || !AllRowsHaveLength(alpRows, columns, alpPath))
      {
        return 1;
      }
      templateAlp = Utils::toMat(alpRows);
      templatePr = Utils::toMat(prRows);
      if (!NoNegativeValue(templateAlp, alpPath) || !NoNegativeValue(templatePr, prPath))
      {
        return 1;
      }
      components = templatePr.rows;
    }
    if (components < 1)
    {
      Utils::logText("Error. The number of clusters must be at least 1, not " + Utils::toString(components));
      return 1;
    }

    Utils::logText("Running Optimization");
    const std::vector<int> fitted = fitMixture(counts, components, 500, 0.001, templateAlp, templatePr, useTemplates);
    for (size_t j = 0; j < keptRows.size(); ++j)
    {
      labels[keptRows[j]] = fitted[j];
    }
  }
  else
  {
    Utils::logText("No fiber has a connection above 50; every fiber is set aside");
  }

  Utils::logText("Writing output:" + outputCsv);
  {
    std::ofstream output(outputCsv, std::ios::out | std::ios::trunc);
    if (!output)
    {
      Utils::logText("Error. Cannot create: " + outputCsv);
      return 1;
    }
    for (const int label : labels)
    {
      output << label << '\n';
    }
    output.flush();
    if (!output)
    {
      Utils::logText("Error. Cannot write: " + outputCsv);
      return 1;
    }
  }
  Utils::logText("Finished adaptive clustering");

  if (!saveFolder.empty())
  {
    if (Alp.empty())
    {
      Utils::logText("Error. No mixture was fitted; no templates saved in: " + saveFolder);
      return 1;
    }
    const std::string alpPath = saveFolder + "/template_Alp.csv";
    const std::string prPath = saveFolder + "/template_Pr.csv";
    if (!Utils::writeCsv(Utils::toVector(Alp), alpPath))
    {
      Utils::logText("Error. Cannot create: " + alpPath);
      return 1;
    }
    if (!Utils::writeCsv(Utils::toVector(Pr), prPath))
    {
      Utils::logText("Error. Cannot create: " + prPath);
      return 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// C interface. Every function checks its arguments, runs one operation to the
// end and turns any exception into a log line and a false result: nothing
// thrown may cross into a C caller.

namespace
{
bool ReportMissingArgument(const char* function)
{
  Utils::logText(std::string("Error. ") + function + ": a path argument is NULL");
  return false;
}

void ReportException(const char* function, const char* what)
{
  Utils::logText(std::string("Error. ") + function + " stopped: " + what);
}
} // namespace

extern "C" SPINDREL_EXPORT void registerCallback(SpindrelTextCallback callback)
{
  g_txtCallback = callback;
  Utils::g_listner = callback;
}

extern "C" SPINDREL_EXPORT bool genConnectivitySig(const char* imageListFile, const char* outputCsv,
                                                   const char* fibreFile)
{
  try
  {
    if (imageListFile == nullptr || outputCsv == nullptr || fibreFile == nullptr)
    {
      return ReportMissingArgument("genConnectivitySig");
    }
    return g_core.genConnectivitySig(imageListFile, outputCsv, fibreFile) == 0;
  }
  catch (const std::exception& error)
  {
    ReportException("genConnectivitySig", error.what());
  }
  catch (...)
  {
    ReportException("genConnectivitySig", "unknown error");
  }
  return false;
}

extern "C" SPINDREL_EXPORT bool genAdaptiveCluster(const char* signatureCsv, const char* templateFolder,
                                                   const char* outputCsv)
{
  try
  {
    Utils::g_listner = g_txtCallback;
    if (signatureCsv == nullptr || templateFolder == nullptr || outputCsv == nullptr)
    {
      return ReportMissingArgument("genAdaptiveCluster");
    }
    MNM model;
    // 200 components, no templates read and none saved.
    return model.genAdaptiveCluster(signatureCsv, templateFolder, outputCsv, 200, false, std::string()) == 0;
  }
  catch (const std::exception& error)
  {
    ReportException("genAdaptiveCluster", error.what());
  }
  catch (...)
  {
    ReportException("genAdaptiveCluster", "unknown error");
  }
  return false;
}

extern "C" SPINDREL_EXPORT bool extractTracts(const char* outputPrefix, const char* reservedPath,
                                              const char* clusterGroupsCsv, const char* groupNamesFile,
                                              const char* fibreLabelsCsv, const char* fibreFile)
{
  try
  {
    if (outputPrefix == nullptr || reservedPath == nullptr || clusterGroupsCsv == nullptr ||
        groupNamesFile == nullptr || fibreLabelsCsv == nullptr || fibreFile == nullptr)
    {
      return ReportMissingArgument("extractTracts");
    }
    return g_core.extractTract(outputPrefix, reservedPath, clusterGroupsCsv, groupNamesFile, fibreLabelsCsv,
                               fibreFile) == 0;
  }
  catch (const std::exception& error)
  {
    ReportException("extractTracts", error.what());
  }
  catch (...)
  {
    ReportException("extractTracts", "unknown error");
  }
  return false;
}
