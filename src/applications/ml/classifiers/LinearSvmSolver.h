#pragma once

#include <cstddef>
#include <list>
#include <vector>

// The soft-margin linear SVM of two classes, the problem OpenCV's C_SVC
// solves with a linear kernel,
//   minimise 1/2 |w|^2 + C sum_i max(0, 1 - y_i (w.x_i + b)),
// with the bias b free (not regularised), solved in double precision.
//
// The dual, min 1/2 a'Qa - sum_i a_i with 0 <= a_i <= C and sum_i y_i a_i = 0
// (Q_ik = y_i y_k x_i.x_k), is solved by sequential minimal optimisation:
// each step moves the pair of multipliers that second-order working-set
// selection finds most rewarding, until the largest violation of the
// optimality conditions is below the tolerance (1e-3, as the usual SVM
// solvers stop). The rows of Q are products of the samples, computed when a
// step first needs them and kept in a cache of bounded size; samples whose
// multiplier sits at a bound that the gradient keeps it at leave the working
// set (shrinking) until the end, when every sample is checked again. w is
// sum_i a_i y_i x_i and b comes from the multipliers strictly inside their
// bounds. Every step is deterministic, so the same input gives the same
// model on any thread.
class LinearSvmSolver
{
public:
  // samples: rows x columns values, row after row (the caller keeps them
  // alive); labels: one per row, -1 or 1, both present. cacheBytes bounds
  // the memory of the cached rows of Q.
  LinearSvmSolver(const double* samples, std::size_t rows, std::size_t columns, const double* labels,
                  std::size_t cacheBytes = std::size_t{ 32 } << 20);

  // Solves for C (above 0). A solver that solved for another C before starts
  // from that solution scaled to the new bounds (feasible as it stands):
  // walking a C grid reuses each solution and every cached row.
  void Solve(double c, double tolerance = 1e-3);

  const std::vector<double>& Weights() const { return m_weights; }
  double Bias() const { return m_bias; }
  // w.x + b: positive for the label 1.
  double Decision(const double* sample) const;

private:
  // An approximate solution, feasible, to start the pair steps from.
  void StartNearTheSolution();
  // Row i of Q (y_i y_k x_i.x_k for every k), from the cache or computed.
  const double* Row(std::size_t i);
  // Working-set selection; false when the largest violation is below the
  // tolerance on the active samples.
  bool SelectPair(double tolerance, std::size_t& first, std::size_t& second);
  void SwapPositions(std::size_t first, std::size_t second);
  void Shrink();
  void ReactivateAll();
  void Finish();

  const double* m_samples;
  std::size_t m_rows;
  std::size_t m_columns;
  std::vector<double> m_labels;     // by sample
  std::vector<double> m_transposed; // the samples feature after feature
  double m_c = 0.0;
  // By position: the working set is the first m_activeCount positions, and
  // shrinking swaps positions (m_index maps a position to its sample).
  std::vector<std::size_t> m_index;
  std::vector<double> m_y; // labels
  std::vector<double> m_a; // multipliers
  std::vector<double> m_g; // gradient Qa - 1
  std::vector<double> m_d; // Q_ii
  std::size_t m_activeCount = 0;
  std::vector<double> m_weights;
  double m_bias = 0.0;

  // The row cache: least recently used rows go first.
  std::size_t m_cacheRows;
  std::vector<std::vector<double>> m_cache;
  std::vector<std::list<std::size_t>::iterator> m_cachePlace;
  std::list<std::size_t> m_cacheOrder; // most recent first
};
