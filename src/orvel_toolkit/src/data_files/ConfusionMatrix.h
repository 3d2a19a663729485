#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// How well a two-class classifier's predictions match the true labels of the
// same samples. A label is positive when it equals 1.0 exactly; any other
// value, NaN included, is negative.
namespace orvel
{
// Counts "TP", "TN", "FN", "FP" (every sample in exactly one of them, decided
// by the real label and by whether the two labels are equal), "RP" (real
// label 1) and "PP" (predicted label 1). Sequences of different lengths give
// an empty map after a message on the error stream.
// Kept for scripts and programs outside Tevra that link the toolkit.
std::map<std::string, std::uint64_t> ConfusionMatrix(const std::vector<float>& realLabels,
                                                     const std::vector<float>& predictedLabels);

// The six counts as floats and 22 figures derived from them in 32-bit float
// arithmetic: "Accuracy", "PPV", "Precision", "FDR", "FOR", "NPV",
// "Prevalence", "TPR", "Sensitivity", "Recall", "POD", "FPR", "Fall-Out",
// "FNR", "MR", "TNR", "Specificity", "LR+", "LR-", "DOR", "Dice" and "JR"
// (Jaccard). Zero denominators give the IEEE result (infinity or NaN).
// Sequences of different lengths give an empty map after a message.
// Kept for scripts and programs outside Tevra that link the toolkit.
std::map<std::string, float> ROC_Values(const std::vector<float>& realLabels,
                                        const std::vector<float>& predictedLabels);
} // namespace orvel
