#pragma once

#include "SvmDescription.h"

#include <string>

// The values an SVM of the suite can be trained with, checked before any
// training starts: a value outside them would fail inside OpenCV, train a
// model that means nothing (a not-a-number importance weighs every vote as
// nothing) or run for hours (a million folds, a grid of a million steps).
// Every refusal is std::invalid_argument with the text
// "<where>: the key '<key>' holds <value>; allowed: <range>.", where names
// the file and the SVM, or the SVM's place in the ensemble.
namespace SvmSuite
{
// The largest number of values one searched grid may hold, and the largest
// number of parameter combinations one SVM's search may try.
constexpr int MaximumGridValues = 100;
constexpr int MaximumGridCombinations = 10000;

// Checks every value of the description that does not depend on the
// training set: the six parameters (single values and grids), kfold (at
// least 2), the neighbourhood radius, the importance and the termination
// criteria, and the parameters the kernel and type need (a poly kernel's
// degree, the nu of the nu types).
void CheckSvmDescriptionValues(const SvmDescription& description, const std::string& where);

// Checks that kfold is at most the number of training samples.
void CheckSvmFolds(const SvmDescription& description, const std::string& where, int trainingSamples);

// The refusal text of a key.
std::string SvmKeyRefusal(const std::string& where, const std::string& key, const std::string& value,
                          const std::string& allowed);
} // namespace SvmSuite
