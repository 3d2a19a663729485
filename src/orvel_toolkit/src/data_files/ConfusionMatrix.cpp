/*
 * Compares two label lists position by position and derives classifier figures from the tallies.
 * ROC_Values takes its six counts from ConfusionMatrix and stores them as floats in the result
 * map. The ratios are then added to that map, and some read entries stored just before, so their
 * order matters.
 */
#include "ConfusionMatrix.h"

#include <iostream>

namespace orvel
{
namespace
{
constexpr const char* kSizeMismatch = "The sizes of the real and predicted labels do not match; exiting.\n";
}

std::map<std::string, std::uint64_t> ConfusionMatrix(const std::vector<float>& realLabels,
                                                     const std::vector<float>& predictedLabels)
{
  if (realLabels.size() != predictedLabels.size())
  {
    std::cerr << kSizeMismatch;
    return {};
  }
  std::uint64_t truePositives = 0, trueNegatives = 0, falsePositives = 0, falseNegatives = 0;
  std::uint64_t realPositives = 0, predictedPositives = 0;
  for (std::size_t i = 0; i < realLabels.size(); ++i)
  {
    const float real = realLabels[i];
    const float predicted = predictedLabels[i];
    const bool realIsPositive = real == 1.0f;
    // Equality decides right or wrong, the real label decides the class. Real 0 with predicted 2
    // is a false positive yet leaves PP alone, so PP equals TP + FP for labels of 0 and 1 but not
    // in general.
    if (real != predicted)
    {
      (realIsPositive ? falseNegatives : falsePositives) += 1;
    }
    else
    {
      (realIsPositive ? truePositives : trueNegatives) += 1;
    }
    realPositives += realIsPositive ? 1 : 0;
    predictedPositives += predicted == 1.0f ? 1 : 0;
  }
  return { { "TP", truePositives },  { "TN", trueNegatives }, { "FN", falseNegatives },
           { "FP", falsePositives }, { "RP", realPositives }, { "PP", predictedPositives } };
}

std::map<std::string, float> ROC_Values(const std::vector<float>& realLabels, const std::vector<float>& predictedLabels)
{
  // Tested before counting, because counts[key] would turn an empty map into six zeros and figures
  // would be built from them.
  if (realLabels.size() != predictedLabels.size())
  {
    std::cerr << kSizeMismatch;
    return {};
  }
  std::map<std::string, std::uint64_t> counts = ConfusionMatrix(realLabels, predictedLabels);
  std::map<std::string, float> r;
  for (const char* key : { "TP", "FP", "TN", "FN", "RP", "PP" })
  {
    r[key] = static_cast<float>(counts[key]);
  }
  const float TP = r["TP"], FP = r["FP"], TN = r["TN"], FN = r["FN"], RP = r["RP"], PP = r["PP"];
  const float N = static_cast<float>(realLabels.size());

  // Every figure in float from the values already stored; no denominator is
  // tested, so empty classes show as infinity or NaN.
  r["Accuracy"] = (TP + TN) / (TP + TN + FP + FN);
  r["PPV"] = TP / (TP + FP);
  r["Precision"] = r["PPV"];
  r["FDR"] = FP / PP;
  r["FOR"] = FN / (N - PP);
  r["NPV"] = TN / (N - PP);
  r["Prevalence"] = RP / N;
  r["TPR"] = TP / (TP + FN);
  r["Sensitivity"] = r["TPR"];
  r["Recall"] = r["TPR"];
  r["POD"] = r["TPR"];
  r["FPR"] = FP / (N - RP);
  r["Fall-Out"] = r["FPR"];
  r["FNR"] = FN / RP;
  r["MR"] = r["FNR"];
  r["TNR"] = TN / (TN + FP);
  r["Specificity"] = r["TNR"];
  // With TP 3, FN 1, FP 1 and TN 5, TPR is 0.75 and FPR 1/6, so LR+ is 4.5; LR- is 0.25 / (5/6) =
  // 0.3 and DOR 15.
  r["LR+"] = r["TPR"] / r["FPR"];
  r["LR-"] = r["FNR"] / r["TNR"];
  r["DOR"] = r["LR+"] / r["LR-"];
  r["Dice"] = (TP + TP) / (TP + TP + FP + FN);
  r["JR"] = TP / (TP + FP + FN);
  return r;
}
} // namespace orvel
