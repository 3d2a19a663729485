/*
 * Trains SVM models on a full data set or on its first part and saves them as SVM_Model.xml.
 * TrainData2 scales the features, selects some with the requested method, searches the parameters
 * and trains on the scaled columns. TrainData and SplitTrainTest instead rank the unscaled
 * features by absolute effect size, cross-validate growing heads of that ranking, take the size
 * where the smoothed balanced accuracy peaks and then search C. SplitTrainTest does this on the
 * first trainingCount samples and measures the model on the rest. The column order found by the
 * selection must be kept up to prediction, because the SVM knows its inputs only by position.
 */
#include "TrainingModuleLegacyUtils.h"

#include "CsvWriters.h"
#include "FoldData.h"
#include "LegacyTrainingSupport.h"
#include "NumberText.h"
#include "OpenCVMatrixConversion.h"
#include "SvmTrainingHelpers.h"

#include <cmath>
#include <stdexcept>

using namespace LegacyTrainingSupport;

namespace
{
// The feature-count searches smooth over five sizes from the 18th on; with
// fewer features they have nothing to choose from.
constexpr unsigned int MinimumFeaturesForCountSearch = 18;

// Kept for the older training pipeline, which programs outside Tevra call.
void RequireCountSearchFeatures(unsigned int features, const std::string& who)
{
  // Both searches begin at the 18th feature and read that entry without a further check, so
  // smaller tables must be turned away here.
  if (features < MinimumFeaturesForCountSearch)
  {
    throw std::invalid_argument(who + " needs at least " + std::to_string(MinimumFeaturesForCountSearch) +
                                " features to choose their number; the data have " + std::to_string(features) + ".");
  }
}

// Lines "|effect size|,column" of the ranking positions 0 .. count-1.
// Kept for the older training pipeline, which programs outside Tevra call.
std::string RankingLines(const std::vector<double>& effects, const std::vector<std::size_t>& order, std::size_t count)
{
  std::string text;
  for (std::size_t j = 0; j < count && j < order.size(); ++j)
  {
    // The effects stay indexed by column while order lists columns by rank, hence the double
    // lookup. The callers have already made the effects absolute.
    text += NumberText::Fixed6(effects[order[j]]) + "," + std::to_string(order[j]) + "\n";
  }
  return text;
}

// Kept for the older training pipeline, which programs outside Tevra call.
std::vector<long long> Head(const std::vector<std::size_t>& order, std::size_t count)
{
  // The count must not exceed the length of the ranking, or the end iterator would lie outside the
  // vector. Callers pass at most the number of features.
  return std::vector<long long>(order.begin(), order.begin() + static_cast<long>(count));
}

// Signed distances |raw| x label and labels of every row of samples.
// Kept for the older training pipeline, which programs outside Tevra call.
void PredictAll(const cv::Ptr<cv::ml::SVM>& svm, const cv::Mat& samples, std::vector<double>& labels,
                std::vector<double>& distances)
{
  // Results are appended, so the callers hand in empty vectors to keep entry i in step with row i.
  for (int i = 0; i < samples.rows; ++i)
  {
    const double label = PredictLabel(svm, samples, i);
    labels.push_back(label);
    distances.push_back(std::abs(PredictRaw(svm, samples, i)) * label);
  }
}
} // namespace

bool TrainingModuleLegacyUtils::TrainData2(Matrix features, Labels labels, const TrainingModuleParameters& parameters)
{
  RequireSamples(features, labels.Size(), "Training");
  const std::string& output = parameters.outputDirectory;
  PrintLine("Scaling started...");
  const ScaledFeatures scaling = ScaleForTraining(features);
  // A reference into the scaling object, which has to outlive the selection and the search below.
  const Matrix& scaled = scaling.features;
  WriteScaling(scaling, output);
  PrintLine("Scaling parameters written.");

  const std::vector<double> labelList = ToStd(labels);
  std::vector<double> accuracies;
  std::vector<int> selected;
  if (parameters.featureSelectionType == 1)
  {
    selected = EffectSizeBasedFeatureSelection(scaled, labelList, parameters, accuracies);
  }
  else if (parameters.featureSelectionType == 2)
  {
    selected = SVMFFSBasedFeatureSelection(scaled, labelList, parameters, accuracies);
  }
  else
  {
    // The scaling files have already been written at this point, but no selection or model file.
    // Run reports the false as a training without a model.
    PrintLine("The selected feature selection method is not avaialble inside Tevra. Please select another method...");
    return false;
  }
  // The file keeps the order of the selection, which is also the input order of the SVM. TestData
  // reads a file of this name from the model directory to rebuild that order.
  writeValuesCSV(selected, output + "/SelectedFeatures.csv");
  writeValuesCSV(ToItk(accuracies), output + "/CrossValidatedAccuracies.csv", false);
  if (selected.empty())
  {
    throw std::runtime_error("Training: the feature selection kept no feature.");
  }

  const Matrix reduced = SelectColumns(scaled, labelList.size(), selected);
  double bestScore = 0;
  double bestC = 1;
  // The starting gamma is 1 for a single feature and 0 otherwise. It is replaced only when
  // classifierType is 2 and a grid point scores above 0.
  double bestGamma = selected.size() == 1 ? 1 : 0;
  // Element 3 is the balanced accuracy. The strict comparison keeps the first of equally good
  // settings and rejects NaN, and the best score is updated last because the comparison needs its
  // old value.
  auto consider = [&](double C, double gamma)
  {
    const double score = InternalCrossValidation(reduced, labelList, C, gamma, parameters.classifierType)[3];
    if (score > bestScore)
    {
      bestC = C;
      bestGamma = parameters.classifierType == 2 ? gamma : bestGamma;
    }
    bestScore = score > bestScore ? score : bestScore;
  };
  if (parameters.classifierType == 1)
  {
    for (const double c : Exponents(parameters.cMinimumPower, parameters.cMaximumPower, 1.0))
    {
      // The gamma of 0.01 is the same for each C and is not copied into bestGamma.
      consider(std::pow(2.0, c), 0.01);
    }
  }
  else if (parameters.classifierType == 2)
  {
    for (const double c : Exponents(parameters.cMinimumPower, parameters.cMaximumPower, 1.0))
    {
      for (const double g : Exponents(parameters.gammaMinimumPower, parameters.gammaMaximumPower, 1.0))
      {
        // Each pair costs up to five SVM trainings: 10 powers of C with 10 of gamma mean up to
        // 500.
        consider(std::pow(2.0, c), std::pow(2.0, g));
      }
    }
  }
  else
  {
    // An unsupported classifierType is noticed only here, after the scaling and selection files
    // have been written.
    throw std::runtime_error("Classifier Not Implemented.");
  }
  PrintLine("Optimal C = " + NumberText::Default(bestC));
  PrintLine("Optimal Gamma = " + NumberText::Default(bestGamma));

  const cv::Mat samples = OpenCVMatrixConversion::ToSamples(reduced);
  const auto svm = MakeSvm(bestC, bestGamma, parameters.classifierType == 2);
  // The failure is returned rather than thrown, unlike in TrainData and SplitTrainTest.
  if (!TrainSvm(svm, samples, labelList))
  {
    // Nothing is predicted with an untrained model.
    return false;
  }
  SaveSvm(svm, output + "/SVM_Model.xml");

  std::vector<double> predicted;
  std::vector<double> distances;
  // These are predictions for the rows the model was trained on, so they show the fit and not the
  // performance on new samples.
  PredictAll(svm, samples, predicted, distances);
  writeValuesCSV(ToItk(predicted), output + "/predicted_labels_training.csv", false);
  writeValuesCSV(ToItk(distances), output + "/predicted_distances_training.csv", false);
  return true;
}

// The result is delivered through files; the returned vector is empty on success.
std::vector<double> TrainingModuleLegacyUtils::TrainData(Matrix features, Labels labels,
                                                         const TrainingModuleParameters& parameters)
{
  RequireSamples(features, labels.Size(), "Training");
  RequireCountSearchFeatures(features.Cols(), "Training");
  const std::string& output = parameters.outputDirectory;
  PrintLine("Scaling started");
  const ScaledFeatures scaling = ScaleForTraining(features);
  const Matrix& scaled = scaling.features;
  const Labels& mean = scaling.mean;
  const Labels& deviation = scaling.deviation;
  PrintLine("Starting writing scaled parameters.");
  std::string scaledText;
  for (unsigned int r = 0; r < scaled.Rows(); ++r)
  {
    std::vector<double> row(scaled.Cols());
    for (unsigned int c = 0; c < scaled.Cols(); ++c)
    {
      row[c] = scaled(r, c);
    }
    scaledText += FixedLine(row);
  }
  WriteTextIfPossible(output + "/scaled_feature_set.csv", scaledText);
  std::string meanText;
  std::string deviationText;
  for (unsigned int c = 0; c < mean.Size(); ++c)
  {
    meanText += NumberText::Fixed6(mean[c]) + "\n";
    deviationText += NumberText::Fixed6(deviation[c]) + "\n";
  }
  WriteTextIfPossible(output + "/zscore_mean.csv", meanText);
  WriteTextIfPossible(output + "/zscore_std.csv", deviationText);
  PrintLine("Scaling parameters written.");

  // From here on the unscaled features: the scaled ones are only written.
  const std::vector<double> labelList = ToStd(labels);
  // The effect sizes carry a sign. Taking the absolute value below ranks a feature with -1.2 ahead
  // of one with 0.9.
  std::vector<double> effects = EffectSizeFeatureSelection(features, labelList);
  for (auto& effect : effects)
  {
    effect = std::abs(effect);
  }
  const std::vector<std::size_t> order = sortIndexesDescending(effects);
  WriteTextIfPossible(output + "/effctsizes.csv", RankingLines(effects, order, order.size()));

  const std::size_t n = order.size();
  std::vector<double> accuracy(n);
  for (std::size_t k = 0; k < n; ++k)
  {
    // Entry k is the balanced accuracy with the k + 1 best-ranked features, with C and gamma held
    // fixed so that only the number of features varies.
    accuracy[k] =
      InternalCrossValidation(SelectColumns(features, labelList.size(), Head(order, k + 1)), labelList, 1, 0.01, 1)[3];
  }
  PrintLine("Feature Selection Done!!!");
  std::vector<double> smoothed(n, 0.0);
  // The window reaches from k - 2 to k + 2, so k + 2 must be a valid index. With n = 20 only k =
  // 17 qualifies and averages entries 15 to 19; the entries outside the loop's range stay 0.
  for (std::size_t k = 17; n >= 20 && k + 3 <= n; ++k)
  {
    smoothed[k] = (accuracy[k - 2] + accuracy[k - 1] + accuracy[k] + accuracy[k + 1] + accuracy[k + 2]) / 5;
  }
  // A later size wins a tie; NaN never wins.
  double maximum = 0;
  std::size_t chosen = 17;
  for (std::size_t k = 17; k < n; ++k)
  {
    // With 18 or 19 features nothing was smoothed and each entry is 0, so the ties run to the last
    // index and all features are kept. With 20 features, a positive mean at index 17 beats the
    // zeros behind it and 18 are kept.
    if (smoothed[k] >= maximum)
    {
      maximum = smoothed[k];
      chosen = k;
    }
  }
  // Turns the index into a count: index 17 stands for the first 18 features.
  const std::size_t kept = chosen + 1;
  WriteTextIfPossible(output + "/selectedfeatures.csv", RankingLines(effects, order, kept));

  const Matrix finalFeatures = SelectColumns(features, labelList.size(), Head(order, kept));
  double bestC = 1;
  double bestScore = 0;
  for (const double c : Exponents(parameters.cMinimumPower, parameters.cMaximumPower, 2.0))
  {
    // This search compares plain accuracy, element 0, whereas the search for the number of
    // features used balanced accuracy, element 3. Among equal scores the first C stays.
    const double score =
      InternalCrossValidation(finalFeatures, labelList, std::pow(2.0, c), 0.01, parameters.classifierType)[0];
    if (score > bestScore)
    {
      bestScore = score;
      bestC = std::pow(2.0, c);
    }
  }
  const auto svm = MakeSvm(bestC, 0, false);
  if (!TrainSvm(svm, OpenCVMatrixConversion::ToSamples(finalFeatures), labelList))
  {
    throw std::runtime_error("Training: the final SVM could not be trained.");
  }
  SaveSvm(svm, output + "/SVM_Model.xml");
  return {};
}

std::vector<double> TrainingModuleLegacyUtils::SplitTrainTest(Matrix features, Labels labels,
                                                              const TrainingModuleParameters& parameters,
                                                              int trainingCount)
{
  const std::size_t total = labels.Size();
  RequireSamples(features, total, "Split training and testing");
  // The sign is tested before the cast, because a negative int would become a huge unsigned value.
  // A count equal to the total is accepted and leaves the testing part empty.
  if (trainingCount <= 0 || static_cast<std::size_t>(trainingCount) > total)
  {
    throw std::invalid_argument("Split training and testing: the training part must hold 1 to " +
                                std::to_string(total) + " samples, not " + std::to_string(trainingCount) + ".");
  }
  RequireCountSearchFeatures(features.Cols(), "Split training and testing");
  const std::string& output = parameters.outputDirectory;
  const auto n = static_cast<std::size_t>(trainingCount);
  const unsigned int F = features.Cols();

  std::vector<double> trainingIndices, trainingLabels, testingIndices, testingLabels;
  Matrix trainingFeatures(static_cast<unsigned int>(n), F);
  Matrix testingFeatures(static_cast<unsigned int>(total - n), F);
  for (std::size_t i = 0; i < total; ++i)
  {
    // The split follows the input order without shuffling. With 10 samples and n = 7, samples 0 to
    // 6 train, and sample 8 becomes row 1 of the testing part.
    const bool training = i < n;
    (training ? trainingIndices : testingIndices).push_back(static_cast<double>(i));
    (training ? trainingLabels : testingLabels).push_back(labels[static_cast<unsigned int>(i)]);
    Matrix& target = training ? trainingFeatures : testingFeatures;
    const auto row = static_cast<unsigned int>(training ? i : i - n);
    for (unsigned int c = 0; c < F; ++c)
    {
      target(row, c) = features(static_cast<unsigned int>(i), c);
    }
  }
  FoldingMap folds;
  folds.emplace(0, FoldData(trainingIndices, trainingLabels, trainingFeatures, testingIndices, testingLabels,
                            testingFeatures, std::vector<double>(total - n, -1.0), {}));
  PrintLine("Folding map populated");
  // The fold is read-only from here on; predictions go into local vectors and not into the
  // placeholders of the FoldData.
  const FoldData& fold = folds.at(0);

  // The ranking, the number of features and C are all derived from the training part, so the
  // testing samples cannot influence the model they are used to measure.
  std::vector<double> effects = EffectSizeFeatureSelection(fold.m_TrainingFeatures, fold.m_TrainingLabels);
  for (auto& effect : effects)
  {
    effect = std::abs(effect);
  }
  const std::vector<std::size_t> order = sortIndexesDescending(effects);
  WriteTextIfPossible(output + "/effctsizes.csv", RankingLines(effects, order, order.size()));

  // B[s] and S[s] for s selected features (index 0 unused).
  std::vector<double> balanced(F + 1, 0.0);
  // The first smoothed size is 18, and its window reaches down to 16. That is why the evaluation
  // starts at k = 15, which fills balanced[16]; smaller heads would cost trainings without being
  // read.
  for (std::size_t k = 15; k < F; ++k)
  {
    balanced[k + 1] = InternalCrossValidation(SelectColumns(fold.m_TrainingFeatures, n, Head(order, k + 1)),
                                              fold.m_TrainingLabels, 1.0, 0.01, 1)[3];
  }
  PrintLine("Feature Selection Done!!!");
  std::vector<double> smoothed(F + 1, 0.0);
  // Indexed by size here, not by position as in TrainData, so s + 2 may equal F. With F = 20 only
  // s = 18 is smoothed, from balanced[16] to balanced[20].
  for (std::size_t s = 18; F >= 20 && s + 2 <= F; ++s)
  {
    smoothed[s] = (balanced[s - 2] + balanced[s - 1] + balanced[s] + balanced[s + 1] + balanced[s + 2]) / 5;
  }
  double best = 0;
  std::size_t size = F;
  for (std::size_t s = 18; s <= F; ++s)
  {
    // A later size wins a tie. With 18 or 19 features the smoothed values are all 0, so the size
    // ends at F and each feature is kept.
    if (smoothed[s] >= best)
    {
      best = smoothed[s];
      size = s;
    }
  }
  WriteTextIfPossible(output + "/selectedfeatures.csv", RankingLines(effects, order, size));

  const Matrix selectedTraining = SelectColumns(fold.m_TrainingFeatures, n, Head(order, size));
  double bestC = 1.0;
  double bestRounded = 0;
  for (const double c : Exponents(parameters.cMinimumPower, parameters.cMaximumPower, 2.0))
  {
    const double accuracy = InternalCrossValidation(selectedTraining, fold.m_TrainingLabels, std::pow(2.0, c), 0.01,
                                                    parameters.classifierType)[0];
    // Accuracies are compared in tenths, rounded half up.
    const double rounded = std::trunc(accuracy * 10 + 0.5) / 10;
    // Accuracies of 0.86 and 0.93 both become 0.9, so the one met first keeps its C. One below
    // 0.05 becomes 0 and cannot replace the default C of 1.
    if (rounded > bestRounded)
    {
      bestRounded = rounded;
      bestC = std::pow(2.0, c);
    }
  }

  const auto svm = MakeSvm(bestC, 0, false);
  if (!TrainSvm(svm, OpenCVMatrixConversion::ToSamples(selectedTraining), fold.m_TrainingLabels))
  {
    throw std::runtime_error("Split training and testing: the final SVM could not be trained.");
  }
  SaveSvm(svm, output + "/SVM_Model.xml");

  // The testing rows use the same head of the ranking as the training rows, which gives the model
  // its inputs in the trained order.
  const cv::Mat testing = OpenCVMatrixConversion::ToSamples(
    SelectColumns(fold.m_TestingFeatures, fold.m_TestingLabels.size(), Head(order, size)));
  std::vector<double> predicted;
  std::vector<double> distances;
  PredictAll(svm, testing, predicted, distances);
  const std::vector<double> measures = CalculatePerformanceMeasures(predicted, fold.m_TestingLabels);
  std::string distanceText;
  for (std::size_t i = 0; i < distances.size(); ++i)
  {
    // Each line pairs the signed distance with the true label, so the file can be evaluated
    // without the label table.
    distanceText += NumberText::Fixed6(distances[i]) + "," + NumberText::Fixed6(fold.m_TestingLabels[i]) + "\n";
  }
  WriteTextIfPossible(output + "/predicted_distances.csv", distanceText);
  return measures;
}
