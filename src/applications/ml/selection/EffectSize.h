#pragma once

#include <itkVariableSizeMatrix.h>

#include <vector>

// Cohen's d between the samples labelled -1 and those labelled +1, for every
// feature column: (mean of the -1 group - mean of the +1 group) / pooled
// sample standard deviation, positive when the -1 samples have the larger mean.
// Rows whose label is neither -1 nor +1 take no part; only the first
// labels.size() rows are read. An undefined value (a group with fewer than two
// rows, a column without spread) is reported as 0.0001 so that rankings never
// see not-a-number; infinite values (spread 0, different means) pass through.
// This is the one implementation used by the feature selection and by the
// predictor trainers.
std::vector<double> ComputeEffectSizes(const itk::VariableSizeMatrix<double>& features,
                                       const std::vector<double>& labels);
