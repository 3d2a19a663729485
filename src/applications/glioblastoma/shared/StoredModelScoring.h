#pragma once

#include <itkVariableLengthVector.h>
#include <itkVariableSizeMatrix.h>

#include <string>
#include <vector>

// Scores a scaled feature matrix (one row per subject or voxel, the model's
// features in the model's order) against a stored two-class support-vector
// model, as an OpenCV SVM file or as a CSV file of support vectors.
//
// Raw magnitude of the decision value carrying the sign of the predicted label
// (|raw| × label), one value per row. Throws std::runtime_error naming the file
// when it cannot be opened, holds no trained SVM or a number no training
// gives, or gives a decision value that is not a usable number (see
// StoredModelChecks), and std::invalid_argument
// when the matrix has another number of columns than the model has features;
// no row is scored then. A matrix without rows gives an empty result once the
// model has loaded.
std::vector<double> predictOpenCVSVM(const itk::VariableSizeMatrix<double>& features, const std::string& modelFile);

namespace StoredModelScoring
{
// A support-vector CSV: one row per support vector, its feature values, then
// its coefficient, then (in the form with parameters) the bias in row 1 and
// the RBF kernel width in row 2.
struct SupportVectors
{
  itk::VariableSizeMatrix<double> vectors; // one row per support vector
  std::vector<double> coefficients;
  double rho = 0;
  double gamma = 0;
};

enum class CsvLayout
{
  // Feature values, coefficient.
  Plain,
  // Feature values, coefficient, bias (row 1).
  WithBias,
  // Feature values, coefficient, bias (row 1) and kernel width (row 2).
  WithBiasAndGamma
};

// Reads the file strictly (finite numbers, equal rows, see NumberTableReading);
// throws std::runtime_error naming the file for anything else, for an empty
// file, for too few columns or rows for the layout and for a value beyond
// ±StoredModelChecks::kLargestValue (naming its row and column).
SupportVectors ReadSupportVectors(const std::string& fileName, CsvLayout layout);

// Σ_j c_j exp(-γ ‖s_j - x‖²) - ρ per row x, over the support vectors' feature
// columns (further columns of the matrix are ignored). Throws
// std::invalid_argument when the matrix has fewer columns than that.
itk::VariableLengthVector<double> RbfDecisionValues(const itk::VariableSizeMatrix<double>& features,
                                                    const SupportVectors& model, double rho, double gamma);

// (Σ_j c_j s_j) · x - ρ per row x, likewise.
itk::VariableLengthVector<double> LinearDecisionValues(const itk::VariableSizeMatrix<double>& features,
                                                       const SupportVectors& model);

// The listed columns (0-based, truncated toward zero) in list order. Throws
// std::invalid_argument for a column number that is not finite or outside the
// matrix.
itk::VariableSizeMatrix<double> SelectColumns(const itk::VariableSizeMatrix<double>& features,
                                              const std::vector<double>& columns);

// The composite survival estimate g(a) + g(b) per subject, in single
// precision: g(x) = (x when |x| < 2, else 0) + (1 when x > 1) - (1 when x < -1).
// Throws std::invalid_argument when the lists differ in length.
std::vector<double> CombineSurvivalEstimates(const std::vector<double>& sixMonths,
                                             const std::vector<double>& eighteenMonths);

// Per subject the number (1 .. 4) of the list whose value is strictly greater
// than the three others; 4 when no value is. Throws std::invalid_argument when
// the lists differ in length.
std::vector<double> CombineSubtypeEstimates(const std::vector<double>& first, const std::vector<double>& second,
                                            const std::vector<double>& third, const std::vector<double>& fourth);

std::vector<double> ToStdVector(const itk::VariableLengthVector<double>& values);
} // namespace StoredModelScoring
