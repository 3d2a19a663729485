// The training module's split training and five-fold cross-validation with
// the linear SVM on a 569 x 30 two-class table, timed beside scikit-learn's
// linear SVC on the same samples and folds (Debian's python3-sklearn), with
// the predictions of both compared sample by sample.
//
//   build/bench/tevra_training_bench [repetitions]
//
// The table is synthetic and seeded (212 and 357 samples of the two classes,
// correlated features of mixed scales and overlapping classes), so every run
// measures the same problem. Times are medians over the repetitions.
#include "TrainingModule.h"
#include "TrainingModuleParameters.h"

#include "FileSystem.h"
#include "NumberText.h"
#include "Processes.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr int Samples = 569;
constexpr int Features = 30;
constexpr int PositiveSamples = 212;

std::string MakeScratchFolder()
{
  char pattern[] = "/tmp/tevra-training-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr)
  {
    throw std::runtime_error("cannot make a scratch folder for the benchmark");
  }
  return pattern;
}

void WriteTable(const std::string& folder)
{
  std::mt19937 random(569030);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<int> labels(Samples, -1);
  std::fill(labels.begin(), labels.begin() + PositiveSamples, 1);
  std::shuffle(labels.begin(), labels.end(), random);
  std::ostringstream features;
  std::ostringstream labelText;
  for (int s = 0; s < Samples; ++s)
  {
    // Three latent factors, one of them shifted by the class, mixed into the
    // 30 columns with different scales and offsets.
    const double shift = labels[s] > 0 ? 2.0 : -1.4;
    const double a = normal(random) + shift, b = normal(random), c = normal(random) + 0.5 * shift;
    for (int f = 0; f < Features; ++f)
    {
      const double scale = 1.0 + 40.0 * (f % 7);
      const double value =
        scale * (0.6 * a * ((f % 3) == 0) + 0.3 * b * (1 + f % 2) + 0.4 * c * ((f % 5) == 1) + normal(random)) +
        10.0 * f;
      features << (f > 0 ? "," : "") << NumberText::Shortest(value);
    }
    features << "\n";
    labelText << labels[s] << "\n";
  }
  std::ofstream(folder + "/features.csv") << features.str();
  std::ofstream(folder + "/labels.csv") << labelText.str();
}

TrainingModuleParameters LinearSvm(const std::string& folder, int configuration, const std::string& output)
{
  TrainingModuleParameters parameters;
  parameters.classifierType = 1;   // linear SVM
  parameters.optimizationType = 2; // fixed C = 1
  parameters.featureSelectionType = 1;
  parameters.numberOfFeatures = Features; // every feature: the SVM alone is compared
  parameters.configurationType = configuration;
  parameters.numberOfFolds = 5;
  parameters.inputFeaturesFile = folder + "/features.csv";
  parameters.inputLabelsFile = folder + "/labels.csv";
  parameters.outputDirectory = output;
  parameters.modelDirectory = output;
  orvel::createDir(output);
  return parameters;
}

// Median seconds of the runs; the module's console lines are silenced.
double TimeRuns(int repetitions, const TrainingModuleParameters& parameters)
{
  std::vector<double> seconds;
  for (int r = 0; r < repetitions; ++r)
  {
    std::ostringstream sink;
    auto* previous = std::cout.rdbuf(sink.rdbuf());
    const auto start = std::chrono::steady_clock::now();
    TrainingModule module;
    const TrainingModuleResult result = module.Run(parameters);
    const auto end = std::chrono::steady_clock::now();
    std::cout.rdbuf(previous);
    if (!result.success)
    {
      throw std::runtime_error("the training module failed: " + result.message);
    }
    seconds.push_back(std::chrono::duration<double>(end - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

std::string Value(const std::string& report, const std::string& key)
{
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line))
  {
    if (line.rfind(key + " ", 0) == 0)
    {
      return line.substr(key.size() + 1);
    }
  }
  throw std::runtime_error("the comparison script gave no '" + key + "':\n" + report);
}
} // namespace

int main(int argc, char** argv)
{
  try
  {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string folder = MakeScratchFolder();
    WriteTable(folder);

    const double split = TimeRuns(repetitions, LinearSvm(folder, 2, folder + "/split"));
    // Predictions of the trained model on its training samples, for the comparison.
    TimeRuns(1, LinearSvm(folder, 3, folder + "/split"));
    const double crossValidation = TimeRuns(repetitions, LinearSvm(folder, 1, folder + "/cv"));

    int status = 0;
    const std::string report = orvel::getStdoutFromCommand(
      "/usr/bin/python3", { TEVRA_SKLEARN_SCRIPT, folder, std::to_string(repetitions) }, status);
    if (status != 0)
    {
      throw std::runtime_error("the scikit-learn comparison failed (is python3-sklearn installed?):\n" + report);
    }
    const double sklearnSplit = NumberText::ToDouble(Value(report, "split_seconds"));
    const double sklearnCrossValidation = NumberText::ToDouble(Value(report, "cv_seconds"));

    std::cout << "Linear SVM, " << Samples << " x " << Features << ", median of " << repetitions << " runs\n"
              << "                        module      scikit-learn  module/sklearn\n";
    auto row = [](const char* name, double module, double sklearn)
    {
      std::cout << name << "  " << NumberText::Fixed6(module) << " s  " << NumberText::Fixed6(sklearn) << " s  "
                << NumberText::Default(module / sklearn) << "\n";
    };
    row("split training        ", split, sklearnSplit);
    row("five-fold validation  ", crossValidation, sklearnCrossValidation);
    std::cout << "same predictions: split " << Value(report, "split_agreement") << ", five-fold "
              << Value(report, "cv_agreement") << "\n"
              << "(scikit-learn times cover scaling, fitting and predicting of data already in memory; the "
                 "module's cover its whole run with its files)\n";
    orvel::removeDirectoryRecursively(folder);
    return 0;
  }
  catch (const std::exception& error)
  {
    std::cerr << "Benchmark failed: " << error.what() << "\n";
    return 1;
  }
}
