#pragma once

#include <cstdint>
#include <string>

// One task of the generic training module: which classifier and feature
// selection to use, the input and output files and folders, the kind of task
// and the search ranges of the classifiers. A plain value record, copied
// wherever it goes (into every strategy and every cross-validation fold).
class TrainingModuleParameters
{
public:
  // 1 SVM linear, 2 SVM RBF, 3 SVM polynomial, 4 SVM sigmoid, 5 SVM
  // chi-squared, 6 SVM histogram intersection, 7 random forest, 8 SGD SVM,
  // 9 boosted trees.
  int classifierType = 0;
  // 2 trains with fixed parameters; any other value searches them.
  int optimizationType = 0;
  std::string inputFeaturesFile;
  std::string inputLabelsFile;
  std::string outputDirectory;
  std::string modelDirectory;
  // 1 k-fold cross-validation, 2 split training, 3 split testing.
  int configurationType = 0;
  // 1 effect size, 2 forward, 3 backward (recursive elimination),
  // 4 random-forest importance, 5 RELIEF-F.
  int featureSelectionType = 0;
  // How feature selection scores a candidate set: 1 resubstitution, else five-fold.
  int internalCrossValidationType = 0;
  int numberOfFolds = 0;
  // 0: the strategy picks the best-performing number of features.
  int numberOfFeatures = 0;
  // The seed of the run's sample shuffles (the k-fold split and the feature
  // selection's five-fold scoring): the same seed on the same table gives
  // the same folds and the same figures. Fixed by default.
  std::uint32_t randomSeed = DefaultRandomSeed;
  static constexpr std::uint32_t DefaultRandomSeed = 42;
  // Split testing compares its predictions with the labels file.
  bool validatePredictions = false;
  // Lets a training or cross-validation whose feature selection is estimated
  // above TrainingModule::MaximumSelectionWork run (the user was asked).
  bool allowLargeSelectionWork = false;
  // SVM C grid: cPowerBase^cMinimumPower .. cPowerBase^cMaximumPower, step cPowerBase.
  double cMinimumPower = -5.0;
  double cPowerBase = 2.0;
  double cMaximumPower = 5.0;
  // SVM gamma grid, built like the C grid.
  double gammaMinimumPower = -5.0;
  double gammaPowerBase = 2.0;
  double gammaMaximumPower = 5.0;
  // SVM coef0 grid, used as given (not as exponents).
  double coefMinimum = 0.1;
  double coefLogStep = 14.0;
  double coefMaximum = 300.0;
  // A degree grid; carried with the record, not read by the classifiers.
  double degreeMinimum = 0.01;
  double degreeLogStep = 7.0;
  double degreeMaximum = 4.0;
  // Random forest: out-of-bag error at which growing stops, and most trees.
  double randomForestTerminationAccuracy = 0.1;
  int randomForestMaximumIterations = 50;
};
