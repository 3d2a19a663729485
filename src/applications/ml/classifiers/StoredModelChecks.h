#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The checks a stored model passes before it predicts anything: a damaged
// model folder (a value typed over, a file of another training) is refused,
// naming the file and the value, rather than giving labels that look right.
namespace StoredModelChecks
{
// The largest magnitude a stored model value may have. A training computes
// its deviations from sums of squares and its decision values from products
// of stored values and z-scores, all in double: a value whose square is not
// a double (beyond about 1.3e154) cannot come from one, and a decision value
// made with it is infinite or meaningless.
constexpr double kLargestValue = 1.0e150;

// Throws std::runtime_error naming the file, the entry and the value for the
// first number of an OpenCV model file (any of its kinds) that is not finite
// or beyond ±kLargestValue.
void RequirePlausibleModelFile(const std::string& path);

// The z-score statistics of a model: one mean and one deviation per feature
// column, none infinite or beyond ±kLargestValue, no deviation below 0; in
// the columns the model uses (those beyond the statistics are left to the
// caller's selection check) every mean and deviation a number. Throws
// std::runtime_error naming the file, the line and the value.
void RequireScalingValues(const std::vector<double>& means, const std::string& meanFile,
                          const std::vector<double>& deviations, const std::string& deviationFile,
                          const std::vector<std::size_t>& usedColumns);

// A deviation of 0 in a used column comes from a training in which the
// column held one value: its z-scores were all 0, so every support vector of
// the OpenCV SVM in svmFile holds 0 there (position k of usedColumns is the
// model's feature k). A support vector that holds another value there shows
// a deviation that was not 0 in training; std::runtime_error names the
// deviation file, the line and the model file.
void RequireDeviationsFitModel(const std::string& svmFile, const std::vector<double>& deviations,
                               const std::string& deviationFile, const std::vector<std::size_t>& usedColumns);

// Every decision value (distance) a model computed is finite and within
// ±kLargestValue; else std::runtime_error naming the model file, the sample
// (1-based) and the value.
void RequireFiniteDecisionValues(const std::vector<double>& values, const std::string& modelFile);
} // namespace StoredModelChecks
