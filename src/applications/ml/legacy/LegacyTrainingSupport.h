#pragma once

#include <itkVariableLengthVector.h>
#include <itkVariableSizeMatrix.h>
#include <opencv2/ml.hpp>

#include <cstddef>
#include <string>
#include <vector>

// Pieces the operations of the older training pipeline share: the C-SVC as
// they set it up, prediction one sample at a time, column selection, list
// conversions, progress lines and the exponent grids.
namespace LegacyTrainingSupport
{
// A C-SVC with cost C; the RBF kernel with gamma when rbf is set, otherwise
// linear (gamma not set). Every other setting keeps the library's default.
// Kept for the older training pipeline, which programs outside Tevra call.
cv::Ptr<cv::ml::SVM> MakeSvm(double C, double gamma, bool rbf);

// Trains on one sample per row, the labels rounded to integer classes. False
// when the library refuses (its error text is dropped) or reports failure.
// Kept for the older training pipeline, which programs outside Tevra call.
bool TrainSvm(const cv::Ptr<cv::ml::SVM>& svm, const cv::Mat& samples, const std::vector<double>& labels);

// Saves the model; std::runtime_error naming the file when it is not written.
// Kept for the older training pipeline, which programs outside Tevra call.
void SaveSvm(const cv::Ptr<cv::ml::SVM>& svm, const std::string& fileName);

// Predicted class label and raw decision value of row `row` of samples.
// Kept for the older training pipeline, which programs outside Tevra call.
double PredictLabel(const cv::Ptr<cv::ml::SVM>& svm, const cv::Mat& samples, int row);
// Kept for the older training pipeline, which programs outside Tevra call.
double PredictRaw(const cv::Ptr<cv::ml::SVM>& svm, const cv::Mat& samples, int row);

// The first `rows` rows of the given columns, in the given order. Throws
// std::out_of_range for a column outside the matrix and std::invalid_argument
// for more rows than the matrix has.
template <class TIndex>
itk::VariableSizeMatrix<double> SelectColumns(const itk::VariableSizeMatrix<double>& features, std::size_t rows,
                                              const std::vector<TIndex>& columns);

// Kept for the older training pipeline, which programs outside Tevra call.
std::vector<double> ToStd(const itk::VariableLengthVector<double>& values);
// Kept for the older training pipeline, which programs outside Tevra call.
itk::VariableLengthVector<double> ToItk(const std::vector<double>& values);

// The line, a line end and a flush on the standard output.
// Kept for the older training pipeline, which programs outside Tevra call.
void PrintLine(const std::string& line);

// minimum, minimum + step, ... while <= maximum (doubles, as the exponents of
// the base-2 grids advance); empty when maximum < minimum.
// Kept for the older training pipeline, which programs outside Tevra call.
std::vector<double> Exponents(double minimum, double maximum, double step);

// Index of the first greatest value: only a strictly greater value replaces
// the current best, so NaN never wins after the first position.
// Kept for the older training pipeline, which programs outside Tevra call.
std::size_t FirstMaximum(const std::vector<double>& values);

// Four NaN measures: the estimate of a model that could not be trained.
// Kept for the older training pipeline, which programs outside Tevra call.
std::vector<double> UndefinedMeasures();

// Throws std::invalid_argument unless there is one label per row, at least
// one sample and one feature.
// Kept for the older training pipeline, which programs outside Tevra call.
void RequireSamples(const itk::VariableSizeMatrix<double>& features, std::size_t labels, const std::string& who);
} // namespace LegacyTrainingSupport

namespace LegacyTrainingSupport
{
// Values in fixed notation with six decimals, joined by ",", ended by "\n".
// Kept for the older training pipeline, which programs outside Tevra call.
std::string FixedLine(const std::vector<double>& values);

// Writes the text when the file can be opened; otherwise nothing happens (the
// callers' results do not depend on these files).
// Kept for the older training pipeline, which programs outside Tevra call.
void WriteTextIfPossible(const std::string& fileName, const std::string& text);

// Every column z-scored, with its means and deviations; NaN values (the
// undefined z-score of a constant column) become 0 in all three.
struct ScaledFeatures
{
  itk::VariableSizeMatrix<double> features;
  itk::VariableLengthVector<double> mean;
  itk::VariableLengthVector<double> deviation;
};
// Kept for the older training pipeline, which programs outside Tevra call.
ScaledFeatures ScaleForTraining(const itk::VariableSizeMatrix<double>& features);

// "/scaled_feature_set.csv" (one line per sample), "/zscore_mean.csv" and
// "/zscore_std.csv" (one line each, every value followed by ",") in the folder.
// Kept for the older training pipeline, which programs outside Tevra call.
void WriteScaling(const ScaledFeatures& scaled, const std::string& folder);

// 0, 1, ..., count-1.
// Kept for the older training pipeline, which programs outside Tevra call.
std::vector<std::size_t> AllPositions(std::size_t count);
} // namespace LegacyTrainingSupport
