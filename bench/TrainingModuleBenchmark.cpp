// The training module's split training and five-fold cross-validation with
// the linear SVM (every feature) on four real tables that ship with
// scikit-learn (breast cancer 569 x 30, wine 178 x 13, iris 100 x 4, digits
// 1797 x 64, each made a two-class problem), in two settings: C fixed at 1,
// and C searched over the grid 2^-5 .. 2^0 by five balanced folds inside the
// training samples. Timed beside scikit-learn's SVC(kernel="linear") doing
// the same job on the same tables, folds and grid in one process on one core
// (bench/sklearn_linear_svc.py, Debian's python3-sklearn), with the
// predictions of both compared sample by sample.
//
//   build/bench/tevra_training_bench [repetitions]
//
// Both sides read the tables from their files, scale, fit, predict and write
// their predictions; both run one warm pass and report the median of the
// repetitions. The module writes more besides (scaled tables, scaling
// files, the model, the fold tables). The module's CPU time over its wall
// time shows how many cores it kept busy. Peak memory is each process's own
// maximum resident size.
#include "TrainingModule.h"
#include "TrainingModuleParameters.h"

#include "BenchmarkScratchFolder.h"
#include "QuietConsole.h"
#include "FileSystem.h"
#include "NumberText.h"
#include "Processes.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const char* const Tables[] = { "breast_cancer", "wine", "iris", "digits" };
// "fixed": C = 1; "grid": C searched over 2^-5 .. 2^0 (the module's grid
// from 2 to the power -5 up to, not including, 2 to the power 1).
const char* const Settings[] = { "fixed", "grid" };

TrainingModuleParameters LinearSvm(const std::string& table, const std::string& setting, int configuration,
                                   const std::string& output)
{
  TrainingModuleParameters parameters;
  parameters.classifierType = 1; // linear SVM
  parameters.optimizationType = setting == "fixed" ? 2 : 1;
  parameters.cMinimumPower = -5.0;
  parameters.cMaximumPower = 1.0;
  parameters.cPowerBase = 2.0;
  parameters.featureSelectionType = 1;
  parameters.numberOfFeatures = 1000; // every feature: the SVM alone is compared
  parameters.internalCrossValidationType = 1;
  parameters.configurationType = configuration;
  parameters.numberOfFolds = 5;
  parameters.inputFeaturesFile = table + "/features.csv";
  parameters.inputLabelsFile = table + "/labels.csv";
  parameters.outputDirectory = output;
  parameters.modelDirectory = table + "/split-" + setting;
  parameters.validatePredictions = configuration == 3;
  orvel::createDir(output);
  return parameters;
}

double CpuSeconds()
{
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The median wall seconds of the repetitions and the CPU seconds the process
// spent per wall second over all of them.
struct Timing
{
  double seconds = 0.0;
  double cores = 0.0;
};

double RunOnce(const TrainingModuleParameters& parameters)
{
  const auto start = std::chrono::steady_clock::now();
  TrainingModuleResult result;
  {
    const tevra_bench::QuietConsole quiet; // the module's progress lines
    TrainingModule module;
    result = module.Run(parameters);
  }
  const auto end = std::chrono::steady_clock::now();
  if (!result.success)
  {
    throw std::runtime_error(result.message);
  }
  return std::chrono::duration<double>(end - start).count();
}

// One warm pass into the given output folder (kept for the comparison), then
// the median seconds of the repetitions, each into a new folder as a user's
// run would write (rewriting the files just written costs the file system a
// flush that a user's run does not meet; the peer writes new files too).
Timing MedianSeconds(int repetitions, const TrainingModuleParameters& parameters)
{
  RunOnce(parameters);
  std::vector<double> seconds;
  const double cpuStart = CpuSeconds();
  for (int r = 0; r < repetitions; ++r)
  {
    TrainingModuleParameters repetition = parameters;
    repetition.outputDirectory = parameters.outputDirectory + "-" + std::to_string(r);
    orvel::createDir(repetition.outputDirectory);
    seconds.push_back(RunOnce(repetition));
  }
  const double cpu = CpuSeconds() - cpuStart;
  double wall = 0.0;
  for (const double value : seconds)
  {
    wall += value;
  }
  std::sort(seconds.begin(), seconds.end());
  return { seconds[seconds.size() / 2], cpu / wall };
}

std::map<std::string, std::string> ReadReport(const std::string& report)
{
  std::map<std::string, std::string> values;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line))
  {
    const std::size_t last = line.rfind(' ');
    if (last != std::string::npos)
    {
      values[line.substr(0, last)] = line.substr(last + 1);
    }
  }
  return values;
}

std::string Value(const std::map<std::string, std::string>& report, const std::string& key)
{
  const auto found = report.find(key);
  if (found == report.end())
  {
    throw std::runtime_error("the comparison script gave no '" + key + "'");
  }
  return found->second;
}

std::string Python(const std::vector<std::string>& arguments)
{
  int status = 0;
  const std::string report = orvel::getStdoutFromCommand("/usr/bin/python3", arguments, status);
  if (status != 0)
  {
    throw std::runtime_error("the scikit-learn side failed (is python3-sklearn installed?):\n" + report);
  }
  return report;
}

std::string Milliseconds(double seconds)
{
  const std::string text = NumberText::Fixed6(seconds * 1000.0);
  const std::string rounded = text.substr(0, text.find('.') + 2) + " ms";
  return std::string(rounded.size() < 10 ? 10 - rounded.size() : 0, ' ') + rounded;
}
} // namespace

int main(int argc, char** argv)
{
  try
  {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string folder = tevra_bench::ScratchFolder("training");
    Python({ TEVRA_SKLEARN_SCRIPT, "tables", folder });

    std::map<std::string, std::pair<Timing, Timing>> module;
    for (const char* name : Tables)
    {
      const std::string table = folder + "/" + name;
      for (const std::string setting : Settings)
      {
        const Timing split = MedianSeconds(repetitions, LinearSvm(table, setting, 2, table + "/split-" + setting));
        // The trained model's labels of its own samples, for the comparison.
        RunOnce(LinearSvm(table, setting, 3, table + "/split-test-" + setting));
        const Timing crossValidation =
          MedianSeconds(repetitions, LinearSvm(table, setting, 1, table + "/cv-" + setting));
        module[std::string(name) + " " + setting] = { split, crossValidation };
      }
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto peer = ReadReport(Python({ TEVRA_SKLEARN_SCRIPT, "compare", folder, std::to_string(repetitions) }));

    std::cout << "Linear SVM, module against scikit-learn's SVC (one job), one warm pass and the median of "
              << repetitions << " runs each; C = 1 (fixed) or searched over 2^-5 .. 2^0 (grid)\n"
              << "table          setting task        module     sklearn   module/sklearn  module cores  same "
                 "predictions\n";
    for (const char* name : Tables)
    {
      for (const std::string setting : Settings)
      {
        const std::string key = std::string(name) + " " + setting;
        const auto row =
          [&key, &name, &setting](const char* task, const Timing& ours, double theirs, const std::string& agreement)
        {
          std::cout << name << std::string(15 - std::string(name).size(), ' ') << setting
                    << std::string(8 - setting.size(), ' ') << task << "  " << Milliseconds(ours.seconds) << "  "
                    << Milliseconds(theirs) << "   " << NumberText::Significant(ours.seconds / theirs, 3) << "\t\t"
                    << NumberText::Significant(ours.cores, 2) << "\t" << agreement << "\n";
        };
        row("split ", module[key].first, NumberText::ToDouble(Value(peer, key + " split_seconds")),
            Value(peer, key + " split_agreement"));
        row("5-fold", module[key].second, NumberText::ToDouble(Value(peer, key + " cv_seconds")),
            Value(peer, key + " cv_agreement"));
      }
    }
    std::cout << "peak memory: module " << usage.ru_maxrss / 1024 << " MiB, scikit-learn "
              << NumberText::ToDouble(Value(peer, "peak_kib")) / 1024 << " MiB (whole processes)\n";
    return 0;
  }
  catch (const std::exception& error)
  {
    std::cerr << "Benchmark failed: " << error.what() << "\n";
    return 1;
  }
}
