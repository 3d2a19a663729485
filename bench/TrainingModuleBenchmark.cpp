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
//   build/bench/tevra_training_bench [repetitions] [rounds]
//
// Both sides read the tables from their files, scale, fit, predict and write
// their predictions; both run one warm pass and then the repetitions. The
// two sides take turns table by table and setting by setting, for the given
// rounds (default 2: module then scikit-learn, then scikit-learn then
// module), so that both meet the same load; each side's figure is the median
// of all its repetitions, and the ratios of the rounds show how far the
// machine moved them. The module writes more besides (scaled tables, scaling
// files, the model, the fold tables). The module's CPU time over its wall
// time shows how many cores it kept busy. Peak memory is each process's own
// maximum resident size (scikit-learn's: the largest of its runs).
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

// The wall seconds of each repetition and the CPU seconds the process spent
// per wall second over all of them.
struct Timing
{
  std::vector<double> seconds;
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
// the repetitions, each into a new folder as a user's run would write
// (rewriting the files just written costs the file system a flush that a
// user's run does not meet; the peer writes new files too).
Timing TimedRuns(int repetitions, int round, const TrainingModuleParameters& parameters)
{
  RunOnce(parameters);
  Timing timing;
  const double cpuStart = CpuSeconds();
  for (int r = 0; r < repetitions; ++r)
  {
    TrainingModuleParameters repetition = parameters;
    repetition.outputDirectory = parameters.outputDirectory + "-" + std::to_string(round) + "-" + std::to_string(r);
    orvel::createDir(repetition.outputDirectory);
    timing.seconds.push_back(RunOnce(repetition));
  }
  const double cpu = CpuSeconds() - cpuStart;
  double wall = 0.0;
  for (const double value : timing.seconds)
  {
    wall += value;
  }
  timing.cores = cpu / wall;
  return timing;
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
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

// The seconds of a peer's line "a,b,c".
std::vector<double> Seconds(const std::string& list)
{
  std::vector<double> values;
  std::istringstream items(list);
  std::string item;
  while (std::getline(items, item, ','))
  {
    values.push_back(NumberText::ToDouble(item));
  }
  return values;
}

// One task of one row over all rounds: each side's repetitions, the module's
// cores, and the ratio of the medians of each round.
struct Task
{
  std::vector<double> module;
  std::vector<double> peer;
  std::vector<double> roundRatios;
  double cores = 0.0;
  std::string agreement;

  void Add(const Timing& ours, const std::vector<double>& theirs, const std::string& same)
  {
    module.insert(module.end(), ours.seconds.begin(), ours.seconds.end());
    peer.insert(peer.end(), theirs.begin(), theirs.end());
    roundRatios.push_back(Median(ours.seconds) / Median(theirs));
    cores = std::max(cores, ours.cores);
    agreement = same;
  }
};
} // namespace

int main(int argc, char** argv)
{
  try
  {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const std::string folder = tevra_bench::ScratchFolder("training");
    Python({ TEVRA_SKLEARN_SCRIPT, "tables", folder });

    std::map<std::string, std::pair<Task, Task>> tasks;
    double peerPeakKib = 0.0;
    for (const char* name : Tables)
    {
      const std::string table = folder + "/" + name;
      for (const std::string setting : Settings)
      {
        const std::string key = std::string(name) + " " + setting;
        for (int round = 0; round < rounds; ++round)
        {
          std::map<std::string, std::string> peer;
          const auto runPeer = [&]
          {
            peer = ReadReport(
              Python({ TEVRA_SKLEARN_SCRIPT, "compare", folder, std::to_string(repetitions), name, setting }));
            peerPeakKib = std::max(peerPeakKib, NumberText::ToDouble(Value(peer, "peak_kib")));
          };
          // The peer compares its labels with the module's files of the
          // first round, so the module goes first there.
          if (round % 2 == 1)
          {
            runPeer();
          }
          const Timing split = TimedRuns(repetitions, round, LinearSvm(table, setting, 2, table + "/split-" + setting));
          if (round == 0)
          {
            // The trained model's labels of its own samples, for the comparison.
            RunOnce(LinearSvm(table, setting, 3, table + "/split-test-" + setting));
          }
          const Timing crossValidation =
            TimedRuns(repetitions, round, LinearSvm(table, setting, 1, table + "/cv-" + setting));
          if (round % 2 == 0)
          {
            runPeer();
          }
          tasks[key].first.Add(split, Seconds(Value(peer, key + " split_runs")), Value(peer, key + " split_agreement"));
          tasks[key].second.Add(crossValidation, Seconds(Value(peer, key + " cv_runs")),
                                Value(peer, key + " cv_agreement"));
        }
      }
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);

    std::cout << "Linear SVM, module against scikit-learn's SVC (one job), taking turns for " << rounds
              << " rounds, one warm pass and " << repetitions
              << " runs each, the median of all runs; C = 1 (fixed) or searched over 2^-5 .. 2^0 (grid)\n"
              << "table          setting task        module     sklearn   module/sklearn  per round      module cores  "
                 "same predictions\n";
    for (const char* name : Tables)
    {
      for (const std::string setting : Settings)
      {
        const std::string key = std::string(name) + " " + setting;
        const auto row = [&name, &setting](const char* task, const Task& figures)
        {
          const auto range = std::minmax_element(figures.roundRatios.begin(), figures.roundRatios.end());
          const std::string rounds =
            NumberText::Significant(*range.first, 3) + "-" + NumberText::Significant(*range.second, 3);
          std::cout << name << std::string(15 - std::string(name).size(), ' ') << setting
                    << std::string(8 - setting.size(), ' ') << task << "  " << Milliseconds(Median(figures.module))
                    << "  " << Milliseconds(Median(figures.peer)) << "   "
                    << NumberText::Significant(Median(figures.module) / Median(figures.peer), 3) << "\t\t" << rounds
                    << std::string(rounds.size() < 15 ? 15 - rounds.size() : 1, ' ')
                    << NumberText::Significant(figures.cores, 2) << "\t" << figures.agreement << "\n";
        };
        row("split ", tasks[key].first);
        row("5-fold", tasks[key].second);
      }
    }
    std::cout << "peak memory: module " << usage.ru_maxrss / 1024 << " MiB, scikit-learn " << peerPeakKib / 1024
              << " MiB (whole processes)\n";
    return 0;
  }
  catch (const std::exception& error)
  {
    std::cerr << "Benchmark failed: " << error.what() << "\n";
    return 1;
  }
}
