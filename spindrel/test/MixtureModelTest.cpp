// The mixture of multinomials: expectation step, log-sum-exp and the EM
// iterations, against a small implementation of the same equations written
// with plain loops and the standard library's log-gamma.

#include "MNM.h"
#include "SpindrelTestFixtures.h"
#include "spindrelApi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <thread>

using namespace spindrel_testing;

namespace
{
using Matrix = std::vector<std::vector<double>>;

// State that the reference functions pass along: alp and pr go into an expectation step, which
// fills r and logLikelihood. N is the number of fibres, K of components and D of entries per
// fibre.
struct ReferenceModel
{
  Matrix alp;             // K x D
  std::vector<double> pr; // K
  Matrix r;               // N x K
  double logLikelihood = 0.0;
};

// Works in logarithms: for each fibre and component it adds the log multinomial coefficient, the
// log weight and the count-weighted log parameters, then normalizes over the components. The
// entries of alp must be above 0, since a count of 0 times log(0) would give NaN.
void ReferenceExpectation(const Matrix& x, ReferenceModel& model)
{
  const size_t n = x.size();
  const size_t k = model.pr.size();
  for (double& p : model.pr)
  {
    if (p <= 0.0)
    {
      // The floor is written back into the model, as the tested class does with Pr, and the
      // weights are not rescaled afterwards.
      p = std::pow(2.0, -52);
    }
  }
  model.r.assign(n, std::vector<double>(k));
  model.logLikelihood = 0.0;
  for (size_t i = 0; i < n; ++i)
  {
    double total = 0.0;
    double logFactorials = 0.0;
    for (const double v : x[i])
    {
      total += v;
      // lgamma(v + 1) is log(v!). For the counts 100, 20, 3, 0 the total is 123 and the
      // coefficient is log(123!) - log(100!) - log(20!) - log(3!) - log(0!).
      logFactorials += std::lgamma(v + 1.0);
    }
    std::vector<double> logP(k);
    double largest = -INFINITY;
    for (size_t c = 0; c < k; ++c)
    {
      double sum = std::lgamma(total + 1.0) - logFactorials + std::log(model.pr[c]);
      for (size_t d = 0; d < x[i].size(); ++d)
      {
        sum += x[i][d] * std::log(model.alp[c][d]);
      }
      logP[c] = sum;
      largest = std::max(largest, sum);
    }
    double expSum = 0.0;
    for (const double l : logP)
    {
      // Subtracting the largest term makes its exponential exactly 1, so the sum lies between 1
      // and k. Without the shift, terms near -1000 would all underflow to 0 and the logarithm
      // would be infinite.
      expSum += std::exp(l - largest);
    }
    const double logNorm = largest + std::log(expSum);
    for (size_t c = 0; c < k; ++c)
    {
      model.r[i][c] = std::exp(logP[c] - logNorm);
    }
    model.logLikelihood += logNorm;
  }
}

// Data-only estimate A / B of the parameters from the responsibilities,
// with the prior's pseudo-counts when given.
Matrix ReferenceParameters(const Matrix& x, const Matrix& r, const Matrix* pseudoCounts)
{
  // The sizes come from the first rows, so x and r must not be empty.
  const size_t k = r.front().size();
  const size_t dims = x.front().size();
  Matrix alp(k, std::vector<double>(dims));
  for (size_t c = 0; c < k; ++c)
  {
    // The small start value keeps the division defined for a component without any responsibility.
    // Its entries then become 0 / 1e-12 + 1e-12 = 1e-12, which still has a finite logarithm.
    double b = 1e-12;
    std::vector<double> a(dims, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
    {
      for (size_t d = 0; d < dims; ++d)
      {
        a[d] += r[i][c] * x[i][d];
        b += r[i][c] * x[i][d];
      }
    }
    if (pseudoCounts != nullptr)
    {
      for (size_t d = 0; d < dims; ++d)
      {
        a[d] += (*pseudoCounts)[c][d];
        b += (*pseudoCounts)[c][d];
      }
    }
    for (size_t d = 0; d < dims; ++d)
    {
      alp[c][d] = a[d] / b + 1e-12;
    }
  }
  return alp;
}

// Runs exactly the given number of iterations with no convergence test; 0 gives the labels of the
// starting model. If logLikelihoods is given, it receives one value per iteration, without that of
// the start.
std::vector<int> ReferenceFit(const Matrix& x, const Matrix& templateAlp, const std::vector<double>& templatePr,
                              int iterations, bool usePrior, ReferenceModel& model, std::vector<double>* logLikelihoods)
{
  model.pr = templatePr;
  model.alp = templateAlp;
  for (auto& row : model.alp)
    for (double& v : row)
      v += 2e-12;
  // Taken from the unshifted template. A row that sums to 1 weighs as much as 5,000,000 counts,
  // against 1448 counts in the whole of Counts, so the prior dominates the estimate: 0.6 becomes
  // 3,000,000.
  Matrix pseudoCounts = templateAlp;
  for (auto& row : pseudoCounts)
    for (double& v : row)
      v *= 5000000.0;
  // The loop begins with the update of the weights, which needs responsibilities, so one
  // expectation step has to come first.
  ReferenceExpectation(x, model);
  const double rows = static_cast<double>(x.size());
  const size_t k = templatePr.size();
  for (int t = 0; t < iterations; ++t)
  {
    std::vector<double> nk(k, 0.0);
    for (const auto& row : model.r)
      for (size_t c = 0; c < k; ++c)
        nk[c] += row[c];
    double s = 0.0;
    for (double& v : nk)
    {
      v += 1e-12;
      s += v;
    }
    double piSum = 0.0;
    std::vector<double> pi(k);
    for (size_t c = 0; c < k; ++c)
    {
      pi[c] = nk[c] * (rows / s) / rows;
      if (pi[c] <= 0.0)
        pi[c] = 1e-12;
      piSum += pi[c];
    }
    for (double& v : pi)
      v /= piSum;
    // Both the weights and the parameters come from the same responsibilities; the expectation
    // step below then replaces these.
    model.alp = ReferenceParameters(x, model.r, usePrior ? &pseudoCounts : nullptr);
    model.pr = pi;
    ReferenceExpectation(x, model);
    if (logLikelihoods != nullptr)
      logLikelihoods->push_back(model.logLikelihood);
  }
  std::vector<int> labels;
  // max_element returns the first of equal values, so a tie goes to the lower component index.
  for (const auto& row : model.r)
    labels.push_back(static_cast<int>(std::max_element(row.begin(), row.end()) - row.begin()));
  // This comes after the labels: they and the responsibilities still belong to the model with the
  // prior, while alp is replaced by the estimate from the data alone.
  if (usePrior)
    model.alp = ReferenceParameters(x, model.r, nullptr);
  return labels;
}

cv::Mat ToMat(const Matrix& m)
{
  cv::Mat out(static_cast<int>(m.size()), static_cast<int>(m.front().size()), CV_64F);
  for (int i = 0; i < out.rows; ++i)
    for (int j = 0; j < out.cols; ++j)
      out.at<double>(i, j) = m[static_cast<size_t>(i)][static_cast<size_t>(j)];
  return out;
}

cv::Mat Column(const std::vector<double>& v)
{
  // The flag copies the values, so the matrix does not point into a vector that may be a
  // temporary. The result has one column.
  return cv::Mat(v, true);
}

// The absolute 1e-15 leaves room for rounding where the expected value is 0 and the relative part
// vanishes. A size mismatch ends this function before any element is read, but the calling test
// goes on.
void ExpectClose(const cv::Mat& actual, const Matrix& expected, double relative, const std::string& what)
{
  ASSERT_EQ(actual.rows, static_cast<int>(expected.size())) << what;
  ASSERT_EQ(actual.cols, static_cast<int>(expected.front().size())) << what;
  for (int i = 0; i < actual.rows; ++i)
    for (int j = 0; j < actual.cols; ++j)
    {
      const double e = expected[static_cast<size_t>(i)][static_cast<size_t>(j)];
      EXPECT_NEAR(actual.at<double>(i, j), e, relative * std::fabs(e) + 1e-15) << what << " (" << i << ", " << j << ")";
    }
}

// Eight fibres over four entries: two clear groups and two in between.
const Matrix Counts = { { 100, 20, 3, 0 }, { 90, 35, 0, 1 },   { 100, 60, 10, 5 }, { 5, 10, 100, 40 },
                        { 0, 2, 100, 80 }, { 12, 0, 70, 100 }, { 60, 55, 50, 40 }, { 100, 100, 0, 100 } };
const Matrix TemplateAlp = { { 0.6, 0.3, 0.05, 0.05 }, { 0.05, 0.05, 0.5, 0.4 }, { 0.25, 0.25, 0.25, 0.25 } };
const std::vector<double> TemplatePr = { 0.4, 0.4, 0.2 };

// The callback is registered just around the fit, and the lines are returned as a copy, so a later
// fit can clear the recorder without changing them.
std::vector<std::string> FitWithLog(MNM& model, const cv::Mat& counts, int k, int limit, double tolerance,
                                    const cv::Mat& alp, const cv::Mat& pr, bool prior, std::vector<int>& labels)
{
  CallbackRecorder::Lines().clear();
  registerCallback(&CallbackRecorder::Record);
  labels = model.fitMixture(counts, k, limit, tolerance, alp, pr, prior);
  registerCallback(nullptr);
  return CallbackRecorder::Lines();
}

TEST(SpindrelMixture, LogSumExpStaysFiniteForVerySmallProbabilities)
{
  MNM model;
  // The sum runs down the columns. The middle one adds 1, 2 and practically 0 to give log(3); the
  // first would be log(0) if its terms were exponentiated directly.
  const cv::Mat values = (cv::Mat_<double>(3, 3) << -1000, 0, 5, -1001, std::log(2.0), 5, -2000, -800, 5);
  const cv::Mat result = model.logsum(values);
  ASSERT_EQ(result.size(), cv::Size(3, 1));
  EXPECT_NEAR(result.at<double>(0), -1000.0 + std::log(1.0 + std::exp(-1.0)), 1e-10);
  EXPECT_NEAR(result.at<double>(1), std::log(3.0), 1e-12);
  EXPECT_NEAR(result.at<double>(2), 5.0 + std::log(3.0), 1e-12);
}

TEST(SpindrelMixture, ExpectationMatchesTheMultinomialPosterior)
{
  MNM model;
  model.Alp = ToMat(TemplateAlp);
  // The middle weight is 0 on purpose, to exercise the floor.
  model.Pr = (cv::Mat_<double>(3, 1) << 0.5, 0.0, 0.5);
  double logLikelihood = 0.0;
  const cv::Mat r = model.evaluate(ToMat(Counts), logLikelihood);
  ReferenceModel reference{ TemplateAlp, { 0.5, 0.0, 0.5 }, {}, 0.0 };
  ReferenceExpectation(Counts, reference);
  ExpectClose(r, reference.r, 1e-9, "responsibilities");
  EXPECT_NEAR(logLikelihood, reference.logLikelihood, 1e-8 * std::fabs(reference.logLikelihood));
  // A weight of 0 is floored in place so that its logarithm is finite.
  EXPECT_EQ(model.Pr.at<double>(1), std::pow(2.0, -52));
}

TEST(SpindrelMixture, EmFromATemplateMatchesTheReference)
{
  for (const bool prior : { false, true })
  {
    SCOPED_TRACE(prior ? "with prior" : "without prior");
    MNM model;
    std::vector<int> labels;
    const std::vector<std::string> log =
      FitWithLog(model, ToMat(Counts), 3, 6, -1.0, ToMat(TemplateAlp), Column(TemplatePr), prior, labels);
    ReferenceModel reference;
    std::vector<double> logLikelihoods;
    const std::vector<int> expectedLabels =
      ReferenceFit(Counts, TemplateAlp, TemplatePr, 6, prior, reference, &logLikelihoods);
    EXPECT_EQ(labels, expectedLabels);
    ExpectClose(model.Alp, reference.alp, 1e-8, "Alp");
    ExpectClose(model.Pr, Matrix{ { reference.pr[0] }, { reference.pr[1] }, { reference.pr[2] } }, 1e-8, "Pr");

    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Using prior knowledge");
    // The log shows whole numbers. They are compared with a margin of 1, because a tiny numerical
    // difference can move a value across an integer and change its truncation.
    const std::regex iterationLine(R"(^it:(\d+) logL:(-?\d+) Diff:(\d+)$)");
    int iteration = 0;
    double previous = 0.0;
    for (const std::string& line : log)
    {
      std::smatch match;
      if (!std::regex_match(line, match, iterationLine))
        continue;
      ++iteration;
      EXPECT_EQ(std::stoi(match[1].str()), iteration);
      const double l = logLikelihoods[static_cast<size_t>(iteration - 1)];
      EXPECT_NEAR(std::stod(match[2].str()), std::trunc(l), 1.0) << line;
      // The first Diff is left out, because the reference list does not hold the likelihood of the
      // starting model.
      if (iteration > 1)
      {
        EXPECT_NEAR(std::stod(match[3].str()), std::trunc(std::fabs(l - previous)), 1.0) << line;
      }
      previous = l;
    }
    // Lines that do not match the pattern are skipped above, so without this count a changed log
    // format would pass unnoticed.
    EXPECT_EQ(iteration, 6);
  }
}

TEST(SpindrelMixture, WithThePriorTheFinalParametersDescribeTheDataAlone)
{
  MNM model;
  const std::vector<int> labels =
    model.fitMixture(ToMat(Counts), 3, 4, -1.0, ToMat(TemplateAlp), Column(TemplatePr), true);
  ReferenceModel reference;
  EXPECT_EQ(labels, ReferenceFit(Counts, TemplateAlp, TemplatePr, 4, true, reference, nullptr));
  const Matrix dataOnly = ReferenceParameters(Counts, reference.r, nullptr);
  ExpectClose(model.Alp, dataOnly, 1e-8, "Alp");
  // Each row of the estimate sums to 1 within the offsets.
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(cv::sum(model.Alp.row(k))[0], 1.0, 1e-9);
}

TEST(SpindrelMixture, NoIterationWhenToleranceIsSevenOrTheLimitIsNotPositive)
{
  struct Case
  {
    double tolerance;
    int limit;
  };
  // Two cases have a large tolerance and two a limit that is not positive. In all four the labels
  // must equal those of a single expectation step on the template, and no iteration or progress
  // line may appear.
  for (const Case& c : std::vector<Case>{ { 7.0, 500 }, { 100.0, 500 }, { 0.001, 0 }, { 0.001, -3 } })
  {
    SCOPED_TRACE(std::to_string(c.tolerance) + " / " + std::to_string(c.limit));
    MNM model;
    std::vector<int> labels;
    const std::vector<std::string> log =
      FitWithLog(model, ToMat(Counts), 3, c.limit, c.tolerance, ToMat(TemplateAlp), Column(TemplatePr), false, labels);
    EXPECT_EQ(log, std::vector<std::string>{ "Using prior knowledge" });
    ReferenceModel reference;
    EXPECT_EQ(labels, ReferenceFit(Counts, TemplateAlp, TemplatePr, 0, false, reference, nullptr));
  }
}

TEST(SpindrelMixture, ProgressLinesFollowTheIterationLimit)
{
  struct Case
  {
    int limit;
    std::vector<std::string> firstLines;
    size_t count;
    std::string last;
  };
  // Iterations count from 1, so the last line reaches 100%. A limit of 500 shows every fifth one,
  // starting with 5 / 500 = 1%; 250 shows every second, 125 lines in all; 7 shows each, starting
  // with 1 / 7 = 14.2857%.
  const std::vector<Case> cases = {
    { 500,
      { "Run Optimization:Progress= 1%", "Run Optimization:Progress= 2%" },
      100,
      "Run Optimization:Progress= 100%" },
    { 7,
      { "Run Optimization:Progress= 14.2857%", "Run Optimization:Progress= 28.5714%" },
      7,
      "Run Optimization:Progress= 100%" },
    { 250,
      { "Run Optimization:Progress= 0.8%", "Run Optimization:Progress= 1.6%" },
      125,
      "Run Optimization:Progress= 100%" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.limit);
    MNM model;
    std::vector<int> labels;
    const std::vector<std::string> log =
      FitWithLog(model, ToMat(Counts), 3, c.limit, -1.0, ToMat(TemplateAlp), Column(TemplatePr), false, labels);
    std::vector<std::string> progress;
    size_t iterations = 0;
    for (size_t i = 0; i < log.size(); ++i)
    {
      // rfind with position 0 can match at the start alone, which makes it a prefix test.
      if (log[i].rfind("Run Optimization:Progress= ", 0) == 0)
      {
        progress.push_back(log[i]);
        // The progress line comes before the iteration it counts.
        ASSERT_LT(i + 1, log.size());
        EXPECT_EQ(log[i + 1].rfind("it:" + std::to_string(iterations + 1) + " ", 0), 0u) << log[i + 1];
      }
      if (log[i].rfind("it:", 0) == 0)
        ++iterations;
    }
    EXPECT_EQ(iterations, static_cast<size_t>(c.limit));
    ASSERT_EQ(progress.size(), c.count);
    EXPECT_EQ(progress[0], c.firstLines[0]);
    EXPECT_EQ(progress[1], c.firstLines[1]);
    EXPECT_EQ(progress.back(), c.last);
  }
}

TEST(SpindrelMixture, TheLoopStopsOnceTheChangeIsWithinTheTolerance)
{
  MNM model;
  std::vector<int> labels;
  const std::vector<std::string> log =
    FitWithLog(model, ToMat(Counts), 3, 500, 0.001, ToMat(TemplateAlp), Column(TemplatePr), false, labels);
  ReferenceModel reference;
  std::vector<double> logLikelihoods;
  ReferenceFit(Counts, TemplateAlp, TemplatePr, 500, false, reference, &logLikelihoods);
  size_t expected = 0;
  double previous = 0.0;
  {
    // The first change is measured against the starting model, whose likelihood the list lacks, so
    // a fit with 0 iterations supplies it.
    ReferenceModel start;
    ReferenceFit(Counts, TemplateAlp, TemplatePr, 0, false, start, nullptr);
    previous = start.logLikelihood;
  }
  for (const double l : logLikelihoods)
  {
    // Counted before the test, because the iteration that meets the tolerance has already been run
    // and logged.
    ++expected;
    if (std::fabs(l - previous) <= 0.001)
      break;
    previous = l;
  }
  const size_t iterations = static_cast<size_t>(
    std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.rfind("it:", 0) == 0; }));
  // Shows that the tolerance ended the loop and not the limit of 500.
  EXPECT_LT(expected, 500u);
  EXPECT_EQ(iterations, expected);
}

TEST(SpindrelMixture, EqualComponentsGiveTheLowerIndex)
{
  MNM model;
  const cv::Mat same =
    (cv::Mat_<double>(3, 4) << 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25);
  // With identical parameter rows the weights alone decide, and the limit of 0 keeps them as
  // given. The second call ties components 1 and 2 at 0.45, so the label must be 1.
  const std::vector<int> labels =
    model.fitMixture(ToMat(Counts), 3, 0, 0.001, same, (cv::Mat_<double>(3, 1) << 0.25, 0.25, 0.5), false);
  // Component 2 has the largest weight; 0 and 1 tie below it.
  EXPECT_EQ(labels, std::vector<int>(Counts.size(), 2));
  const std::vector<int> tied =
    model.fitMixture(ToMat(Counts), 3, 0, 0.001, same, (cv::Mat_<double>(3, 1) << 0.1, 0.45, 0.45), false);
  EXPECT_EQ(tied, std::vector<int>(Counts.size(), 1));
}

// The random start draws from the calling thread's generator, which starts
// from the same state in every new thread.
TEST(SpindrelMixture, RandomStartRepeatsInANewThreadAndContinuesWithinOne)
{
  // Runs two fits one after the other in a fresh thread. Empty matrices stand for no template, and
  // with a limit of 0 Alp still holds the random start.
  auto startIn = [](cv::Mat& first, cv::Mat& second)
  {
    std::thread worker(
      [&]
      {
        MNM model;
        model.fitMixture(ToMat(Counts), 5, 0, 0.001, cv::Mat(), cv::Mat(), false);
        // Assigning a cv::Mat shares its data, so a clone keeps the first start apart from
        // whatever the second fit does to the model.
        first = model.Alp.clone();
        EXPECT_EQ(model.Pr.rows, 5);
        EXPECT_EQ(model.Pr.at<double>(4), 0.2);
        model.fitMixture(ToMat(Counts), 5, 0, 0.001, cv::Mat(), cv::Mat(), false);
        second = model.Alp.clone();
      });
    // The thread writes to the caller's matrices by reference, so it must end before they are
    // read.
    worker.join();
  };
  cv::Mat a1, a2, b1, b2;
  startIn(a1, a2);
  startIn(b1, b2);
  ASSERT_EQ(a1.size(), cv::Size(4, 5));
  // The comparison is exact, since the same generator state must repeat the same values bit for
  // bit. The later check that a1 and a2 differ shows that a second fit does not restart the
  // generator.
  EXPECT_EQ(cv::norm(a1, b1, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(a2, b2, cv::NORM_INF), 0.0);
  EXPECT_GT(cv::norm(a1, a2, cv::NORM_INF), 0.0);
  double low = 0, high = 0;
  cv::minMaxLoc(a1, &low, &high);
  EXPECT_GE(low, 0.0);
  EXPECT_LT(high, 1.0);
}
} // namespace
