#include "LinearSvmSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
double Dot(const double* first, const double* second, std::size_t count)
{
  double sum = 0.0;
  for (std::size_t k = 0; k < count; ++k)
  {
    sum += first[k] * second[k];
  }
  return sum;
}

// The curvature used for a pair whose two samples coincide.
constexpr double SmallestCurvature = 1e-12;
// The bound on pair steps of one solve, as OpenCV's training is bounded.
constexpr long long MaximumSteps = 10000000;
// Passes of the approximate start.
constexpr int StartingPasses = 30;
} // namespace

LinearSvmSolver::LinearSvmSolver(const double* samples, std::size_t rows, std::size_t columns, const double* labels,
                                 std::size_t cacheBytes)
  : m_samples(samples), m_rows(rows), m_columns(columns), m_index(rows), m_y(labels, labels + rows), m_a(rows, 0.0),
    m_g(rows, -1.0), m_d(rows), m_weights(columns, 0.0),
    m_cacheRows(std::max<std::size_t>(2, cacheBytes / (sizeof(double) * std::max<std::size_t>(rows, 1)))),
    m_cache(rows), m_cachePlace(rows)
{
  bool negative = false;
  bool positive = false;
  for (std::size_t i = 0; i < rows; ++i)
  {
    if (labels[i] != -1.0 && labels[i] != 1.0)
    {
      throw std::invalid_argument("Linear SVM: the labels must be -1 or 1.");
    }
    negative = negative || labels[i] < 0;
    positive = positive || labels[i] > 0;
    m_index[i] = i;
    m_d[i] = Dot(samples + i * columns, samples + i * columns, columns);
  }
  if (!negative || !positive)
  {
    throw std::invalid_argument("Linear SVM: the training samples hold one class only.");
  }
  // The samples column after column, for computing a row of Q in one sweep
  // per feature.
  m_transposed.resize(rows * columns);
  for (std::size_t i = 0; i < rows; ++i)
  {
    for (std::size_t k = 0; k < columns; ++k)
    {
      m_transposed[k * rows + i] = samples[i * columns + k];
    }
  }
  m_labels.assign(labels, labels + rows);
}

double LinearSvmSolver::Decision(const double* sample) const
{
  return Dot(m_weights.data(), sample, m_columns) + m_bias;
}

const double* LinearSvmSolver::Row(std::size_t i)
{
  std::vector<double>& row = m_cache[i];
  if (!row.empty())
  {
    m_cacheOrder.splice(m_cacheOrder.begin(), m_cacheOrder, m_cachePlace[i]);
    return row.data();
  }
  if (m_cacheOrder.size() >= m_cacheRows)
  {
    const std::size_t oldest = m_cacheOrder.back();
    m_cacheOrder.pop_back();
    std::vector<double>().swap(m_cache[oldest]);
  }
  row.assign(m_rows, 0.0);
  // x_i.x_k for every k, feature after feature, then the signs.
  const double* sample = m_samples + i * m_columns;
  for (std::size_t feature = 0; feature < m_columns; ++feature)
  {
    const double value = sample[feature];
    if (value != 0.0)
    {
      const double* column = m_transposed.data() + feature * m_rows;
      for (std::size_t k = 0; k < m_rows; ++k)
      {
        row[k] += value * column[k];
      }
    }
  }
  for (std::size_t k = 0; k < m_rows; ++k)
  {
    row[k] *= m_labels[i] * m_labels[k];
  }
  m_cacheOrder.push_front(i);
  m_cachePlace[i] = m_cacheOrder.begin();
  return row.data();
}

bool LinearSvmSolver::SelectPair(double tolerance, std::size_t& first, std::size_t& second)
{
  // first: the position that can move up along y with the steepest descent;
  // second: the partner whose pair step lowers the objective most (second
  // order), among those that can move down. Positions, not samples: the
  // working set is the first m_activeCount positions.
  const double infinity = std::numeric_limits<double>::infinity();
  const double* labels = m_y.data();
  const double* alpha = m_a.data();
  const double* gradient = m_g.data();
  double largest = -infinity;
  bool found = false;
  for (std::size_t t = 0; t < m_activeCount; ++t)
  {
    const bool positive = labels[t] > 0;
    const double violation = positive ? -gradient[t] : gradient[t];
    const bool canMoveUp = positive ? alpha[t] < m_c : alpha[t] > 0.0;
    if (canMoveUp && violation >= largest)
    {
      largest = violation;
      first = t;
      found = true;
    }
  }
  const double* row = found ? Row(m_index[first]) : nullptr;
  const double firstLabel = found ? labels[first] : 0.0;
  const double firstDiagonal = found ? m_d[first] : 0.0;
  double largestOther = -infinity;
  double bestGain = infinity;
  bool paired = false;
  for (std::size_t t = 0; t < m_activeCount; ++t)
  {
    const bool positive = labels[t] > 0;
    const bool canMoveDown = positive ? alpha[t] > 0.0 : alpha[t] < m_c;
    if (!canMoveDown)
    {
      continue;
    }
    const double violation = positive ? gradient[t] : -gradient[t];
    largestOther = std::max(largestOther, violation);
    const double difference = largest + violation;
    if (found && difference > 0.0)
    {
      // |x_first - x_t|^2; the row holds y_first y_t x_first.x_t.
      double curvature = firstDiagonal + m_d[t] - 2.0 * firstLabel * labels[t] * row[m_index[t]];
      curvature = curvature > 0.0 ? curvature : SmallestCurvature;
      const double gain = -(difference * difference) / curvature;
      if (gain <= bestGain)
      {
        bestGain = gain;
        second = t;
        paired = true;
      }
    }
  }
  return found && paired && largest + largestOther >= tolerance;
}

void LinearSvmSolver::SwapPositions(std::size_t first, std::size_t second)
{
  std::swap(m_index[first], m_index[second]);
  std::swap(m_y[first], m_y[second]);
  std::swap(m_a[first], m_a[second]);
  std::swap(m_g[first], m_g[second]);
  std::swap(m_d[first], m_d[second]);
}

void LinearSvmSolver::Shrink()
{
  const double infinity = std::numeric_limits<double>::infinity();
  double upMost = -infinity;   // largest violation of a position that can move up
  double downMost = -infinity; // largest violation of a position that can move down
  for (std::size_t t = 0; t < m_activeCount; ++t)
  {
    const bool positive = m_y[t] > 0;
    const double upViolation = positive ? -m_g[t] : m_g[t];
    if (positive ? m_a[t] < m_c : m_a[t] > 0.0)
    {
      upMost = std::max(upMost, upViolation);
    }
    if (positive ? m_a[t] > 0.0 : m_a[t] < m_c)
    {
      downMost = std::max(downMost, -upViolation);
    }
  }
  // A multiplier at a bound whose gradient pushes it beyond every violation
  // still open stays there: it leaves the working set.
  for (std::size_t t = 0; t < m_activeCount;)
  {
    const bool positive = m_y[t] > 0;
    bool leaves = false;
    if (m_a[t] >= m_c)
    {
      leaves = positive ? -m_g[t] > upMost : -m_g[t] > downMost;
    }
    else if (m_a[t] <= 0.0)
    {
      leaves = positive ? m_g[t] > downMost : m_g[t] > upMost;
    }
    if (leaves)
    {
      SwapPositions(t, --m_activeCount);
    }
    else
    {
      ++t;
    }
  }
}

void LinearSvmSolver::ReactivateAll()
{
  // The gradient of every sample again, from w (those out of the working set
  // were not kept up to date): Qa - 1 is y_i w.x_i - 1.
  std::fill(m_weights.begin(), m_weights.end(), 0.0);
  for (std::size_t p = 0; p < m_rows; ++p)
  {
    const double step = m_a[p] * m_y[p];
    if (step != 0.0)
    {
      const double* sample = m_samples + m_index[p] * m_columns;
      for (std::size_t k = 0; k < m_columns; ++k)
      {
        m_weights[k] += step * sample[k];
      }
    }
  }
  for (std::size_t p = 0; p < m_rows; ++p)
  {
    m_g[p] = m_y[p] * Dot(m_weights.data(), m_samples + m_index[p] * m_columns, m_columns) - 1.0;
  }
  m_activeCount = m_rows;
}

void LinearSvmSolver::Finish()
{
  ReactivateAll();
  // The bias: the mean over the multipliers strictly inside their bounds of
  // -y_i G_i (they lie on the margin), or the middle of the interval the
  // bounded ones leave.
  const double infinity = std::numeric_limits<double>::infinity();
  double upper = infinity;
  double lower = -infinity;
  double sum = 0.0;
  std::size_t free = 0;
  for (std::size_t p = 0; p < m_rows; ++p)
  {
    const double value = m_y[p] * m_g[p];
    const bool atUpper = m_a[p] >= m_c;
    if (atUpper || m_a[p] <= 0.0)
    {
      // At C a negative sample bounds rho from above, a positive one from
      // below; at 0 the other way round.
      if (atUpper == (m_y[p] < 0))
      {
        upper = std::min(upper, value);
      }
      else
      {
        lower = std::max(lower, value);
      }
    }
    else
    {
      ++free;
      sum += value;
    }
  }
  const double rho = free > 0 ? sum / static_cast<double>(free) : 0.5 * (upper + lower);
  m_bias = -rho;
}

void LinearSvmSolver::StartNearTheSolution()
{
  // A few passes of coordinate descent on the problem whose bias is one more
  // feature of constant 1 (so regularised, without the equality constraint):
  // each pass costs one dot product per sample, and after a few most
  // multipliers that end at a bound sit there already, which pair steps would
  // reach two at a time.
  std::vector<double> weights(m_columns, 0.0);
  double bias = 0.0;
  unsigned long long state = 88172645463325252ULL;
  std::vector<std::size_t> order(m_rows);
  for (std::size_t p = 0; p < m_rows; ++p)
  {
    order[p] = p;
  }
  for (int pass = 0; pass < StartingPasses; ++pass)
  {
    // A fixed-sequence shuffle (xorshift): the same start on every run.
    for (std::size_t position = 0; position + 1 < m_rows; ++position)
    {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::swap(order[position], order[position + state % (m_rows - position)]);
    }
    double largestChange = 0.0;
    for (const std::size_t p : order)
    {
      const double* sample = m_samples + m_index[p] * m_columns;
      const double gradient = m_y[p] * (Dot(weights.data(), sample, m_columns) + bias) - 1.0;
      const double old = m_a[p];
      m_a[p] = std::min(std::max(old - gradient / (m_d[p] + 1.0), 0.0), m_c);
      const double step = (m_a[p] - old) * m_y[p];
      if (step != 0.0)
      {
        for (std::size_t k = 0; k < m_columns; ++k)
        {
          weights[k] += step * sample[k];
        }
        bias += step;
        largestChange = std::max(largestChange, std::fabs(m_a[p] - old));
      }
    }
    if (largestChange <= 1e-3 * m_c)
    {
      break;
    }
  }
  // Feasible for the equality: the multipliers of the class with the larger
  // sum are scaled down to the other class's sum.
  double positive = 0.0;
  double negative = 0.0;
  for (std::size_t p = 0; p < m_rows; ++p)
  {
    (m_y[p] > 0 ? positive : negative) += m_a[p];
  }
  const double target = std::min(positive, negative);
  for (std::size_t p = 0; p < m_rows; ++p)
  {
    const double sum = m_y[p] > 0 ? positive : negative;
    m_a[p] = sum > 0.0 ? m_a[p] * (target / sum) : 0.0;
  }
}

void LinearSvmSolver::Solve(double c, double tolerance)
{
  if (!(c > 0.0) || !std::isfinite(c))
  {
    throw std::invalid_argument("Linear SVM: C must be a finite number above 0.");
  }
  if (m_c > 0.0)
  {
    // Scaled, the previous multipliers keep sum_i y_i a_i = 0 within the new box.
    for (double& alpha : m_a)
    {
      alpha = std::min(alpha * (c / m_c), c);
    }
    m_c = c;
  }
  else
  {
    m_c = c;
    StartNearTheSolution();
  }
  ReactivateAll();

  const std::size_t shrinkingInterval = std::min<std::size_t>(m_rows, 1000);
  std::size_t untilShrinking = shrinkingInterval;
  for (long long step = 0; step < MaximumSteps; ++step)
  {
    if (--untilShrinking == 0)
    {
      untilShrinking = shrinkingInterval;
      Shrink();
    }
    std::size_t i = 0;
    std::size_t j = 0;
    if (!SelectPair(tolerance, i, j))
    {
      if (m_activeCount == m_rows)
      {
        break;
      }
      // Optimal on the working set: check every sample again.
      ReactivateAll();
      untilShrinking = shrinkingInterval;
      if (!SelectPair(tolerance, i, j))
      {
        break;
      }
    }
    // Rows are kept by sample; the solver's arrays by position.
    const double* rowI = Row(m_index[i]);
    const double* rowJ = Row(m_index[j]);
    const double qij = rowI[m_index[j]];
    const double oldI = m_a[i];
    const double oldJ = m_a[j];
    double& alphaI = m_a[i];
    double& alphaJ = m_a[j];
    if (m_y[i] != m_y[j])
    {
      double curvature = m_d[i] + m_d[j] + 2.0 * qij;
      curvature = curvature > 0.0 ? curvature : SmallestCurvature;
      const double delta = (-m_g[i] - m_g[j]) / curvature;
      const double difference = oldI - oldJ;
      alphaI += delta;
      alphaJ += delta;
      if (difference > 0.0)
      {
        if (alphaJ < 0.0)
        {
          alphaJ = 0.0;
          alphaI = difference;
        }
        if (alphaI > m_c)
        {
          alphaI = m_c;
          alphaJ = m_c - difference;
        }
      }
      else
      {
        if (alphaI < 0.0)
        {
          alphaI = 0.0;
          alphaJ = -difference;
        }
        if (alphaJ > m_c)
        {
          alphaJ = m_c;
          alphaI = m_c + difference;
        }
      }
    }
    else
    {
      double curvature = m_d[i] + m_d[j] - 2.0 * qij;
      curvature = curvature > 0.0 ? curvature : SmallestCurvature;
      const double delta = (m_g[i] - m_g[j]) / curvature;
      const double sum = oldI + oldJ;
      alphaI -= delta;
      alphaJ += delta;
      if (sum > m_c)
      {
        if (alphaI > m_c)
        {
          alphaI = m_c;
          alphaJ = sum - m_c;
        }
        if (alphaJ > m_c)
        {
          alphaJ = m_c;
          alphaI = sum - m_c;
        }
      }
      else
      {
        if (alphaJ < 0.0)
        {
          alphaJ = 0.0;
          alphaI = sum;
        }
        if (alphaI < 0.0)
        {
          alphaI = 0.0;
          alphaJ = sum;
        }
      }
    }
    const double changeI = alphaI - oldI;
    const double changeJ = alphaJ - oldJ;
    for (std::size_t t = 0; t < m_activeCount; ++t)
    {
      const std::size_t sample = m_index[t];
      m_g[t] += rowI[sample] * changeI + rowJ[sample] * changeJ;
    }
  }
  Finish();
}
