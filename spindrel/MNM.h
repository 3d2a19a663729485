#pragma once

// Clustering of fibre connectivity signatures with a mixture of multinomial
// distributions fitted by expectation-maximisation. A fibre's label is its most
// probable mixture component.

#include <opencv2/core.hpp>

#include <string>
#include <vector>

class MNM
{
public:
  MNM() = default;
  ~MNM();
  MNM(const MNM&) = delete;
  MNM& operator=(const MNM&) = delete;

  // Signature CSV -> label file (one line per signature line, -1 for a fibre
  // set aside). With useTemplates the fit starts from, and is drawn towards,
  // templateFolder/"template_Alp.csv" and "template_Pr.csv" (K is then their
  // number of components); a non-empty saveFolder receives the fitted mixture
  // in the same two files. 0 when the labels were written, 1 when it stopped.
  int genAdaptiveCluster(std::string signatureCsv, std::string templateFolder, std::string outputCsv, int components,
                         bool useTemplates, std::string saveFolder);

  // Fits K components to the whole-number counts (N x D) and returns the most
  // probable component of every row. Stops when the log-likelihood changes by
  // at most tolerance or after maxIterations. A non-empty templateAlp (K x D)
  // with templatePr (K x 1) is the start; with usePrior it also adds
  // pseudo-counts in every maximisation step.
  std::vector<int> fitMixture(cv::Mat counts, int components, int maxIterations, double tolerance, cv::Mat templateAlp,
                              cv::Mat templatePr, bool usePrior);

  // Expectation step: the responsibilities (N x K) of the current model and
  // the log-likelihood of the counts. Floors non-positive weights in Pr.
  // Kept for tests: they check the expectation step against a reference
  // posterior on its own. The class is not exported, and fitMixture runs the
  // same step without this member.
  cv::Mat evaluate(const cv::Mat& counts, double& logLikelihood);

  // Column-wise log-sum-exp: 1 x C, element c = ln sum_r exp(M(r, c)).
  // Kept for tests: they check that it stays finite for very small
  // probabilities. The class is not exported, and fitMixture's expectation
  // step has a log-sum-exp of its own.
  cv::Mat logsum(const cv::Mat& matrix);

  // The counts of the kept signature rows (N x D): every column weighted by
  // ln((N + 1) / (nonzero entries + 1)) + 1, every row scaled to a largest
  // value of 100 and rounded down to whole numbers.
  static cv::Mat prepareCounts(const cv::Mat& signatures);

  // Mixing weights, K x 1.
  cv::Mat Pr;
  // Component parameters, K x D: probability of one count on each entry.
  cv::Mat Alp;
};
