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
//   build/bench/tevra_training_bench [repetitions] [rounds] [table [setting]]
//
// Both sides read the tables from their files, scale, fit, predict and write
// their predictions, each run into a new folder. The peer is one Python
// process for the whole benchmark, which runs one repetition when asked, so
// the two sides take turns run by run (module, scikit-learn, module, ...;
// scikit-learn first in every other round) and both meet the same load. Per
// table, setting and task each round starts with one warm run of each side,
// then runs at least the given repetitions and more until each side has
// spent half a second in the round (a run of tens of milliseconds is at the
// scheduler's mercy on a loaded machine; many of them give a median that is
// not), the same count on both sides. Each side's figure is the median of
// all its runs; the ratios of the rounds' medians show how far the machine
// moved them. The module writes more besides (scaled tables, scaling files,
// the model, the fold tables). The module's CPU time over its wall time
// shows how many cores it kept busy; the context switches per run, voluntary
// (the process waited: for the disk, for a thread) and involuntary (the
// scheduler took its core), are each whole process's. Peak memory is each
// process's own maximum resident size. The predictions are compared in a
// first pass over the rows, before anything is timed: the module's fold
// shuffles follow one another through its process, so the folds compared are
// then the same in every run of the benchmark, whatever the timed rounds ran.
#include "TrainingModule.h"
#include "TrainingModuleParameters.h"

#include "BenchmarkFigures.h"
#include "BenchmarkScratchFolder.h"
#include "FileSystem.h"
#include "NumberText.h"
#include "Processes.h"
#include "QuietConsole.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace
{
const char* const Tables[] = { "breast_cancer", "wine", "iris", "digits" };
// "fixed": C = 1; "grid": C searched over 2^-5 .. 2^0 (the module's grid
// from 2 to the power -5 up to, not including, 2 to the power 1).
const char* const Settings[] = { "fixed", "grid" };
const char* const TaskNames[] = { "split", "cv" };

// The least time each side spends in the runs of one task in one round.
constexpr double SideSecondsPerRound = 0.5;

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

// The process's processor seconds and context switches so far.
struct Usage
{
  double cpu = 0.0;
  long voluntary = 0;
  long involuntary = 0;
};

Usage ProcessUsage()
{
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  Usage result;
  result.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  result.voluntary = usage.ru_nvcsw;
  result.involuntary = usage.ru_nivcsw;
  return result;
}

// One run of a side: its wall seconds and the context switches it made.
struct Run
{
  double seconds = 0.0;
  long voluntary = 0;
  long involuntary = 0;
  double cpu = 0.0; // the module's processor seconds (0 for the peer)
};

Run RunModule(const TrainingModuleParameters& parameters)
{
  const Usage before = ProcessUsage();
  const auto start = std::chrono::steady_clock::now();
  TrainingModuleResult result;
  {
    const tevra_bench::QuietConsole quiet; // the module's progress lines
    TrainingModule module;
    result = module.Run(parameters);
  }
  const auto end = std::chrono::steady_clock::now();
  const Usage after = ProcessUsage();
  if (!result.success)
  {
    throw std::runtime_error(result.message);
  }
  Run run;
  run.seconds = std::chrono::duration<double>(end - start).count();
  run.cpu = after.cpu - before.cpu;
  run.voluntary = after.voluntary - before.voluntary;
  run.involuntary = after.involuntary - before.involuntary;
  return run;
}

// scikit-learn's side: one Python process (the script's "serve" mode),
// started with an argument list, that answers one line per line asked.
class Peer
{
public:
  explicit Peer(const std::string& folder)
  {
    int toPeer[2];
    int fromPeer[2];
    if (::pipe(toPeer) != 0 || ::pipe(fromPeer) != 0)
    {
      throw std::runtime_error("cannot make the pipes to the scikit-learn side");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toPeer[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromPeer[1], STDOUT_FILENO);
    for (const int descriptor : { toPeer[0], toPeer[1], fromPeer[0], fromPeer[1] })
    {
      posix_spawn_file_actions_addclose(&actions, descriptor);
    }
    std::vector<std::string> words = { "/usr/bin/python3", TEVRA_SKLEARN_SCRIPT, "serve", folder };
    std::vector<char*> arguments;
    for (std::string& word : words)
    {
      arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    const int failed = ::posix_spawn(&m_process, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toPeer[0]);
    ::close(fromPeer[1]);
    m_in = toPeer[1];
    m_out = fromPeer[0];
    if (failed != 0)
    {
      m_process = -1;
      throw std::runtime_error("cannot start /usr/bin/python3 for the scikit-learn side");
    }
  }

  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  ~Peer()
  {
    ::close(m_in); // the script ends at the end of its input
    ::close(m_out);
    if (m_process > 0)
    {
      int status = 0;
      ::waitpid(m_process, &status, 0);
    }
  }

  std::string Ask(const std::string& line)
  {
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size())
    {
      const ssize_t count = ::write(m_in, text.data() + written, text.size() - written);
      if (count < 0 && errno == EINTR)
      {
        continue;
      }
      if (count <= 0)
      {
        throw std::runtime_error("the scikit-learn side stopped reading (is python3-sklearn installed?)");
      }
      written += static_cast<std::size_t>(count);
    }
    std::string reply;
    char character = 0;
    while (true)
    {
      const ssize_t count = ::read(m_out, &character, 1);
      if (count < 0 && errno == EINTR)
      {
        continue;
      }
      if (count <= 0)
      {
        throw std::runtime_error("the scikit-learn side ended while asked '" + line +
                                 "' (is python3-sklearn installed?)");
      }
      if (character == '\n')
      {
        return reply;
      }
      reply += character;
    }
  }

  Run RunOnce(const std::string& table, const std::string& setting, const std::string& task)
  {
    std::istringstream reply(Ask("run " + table + " " + setting + " " + task));
    Run run;
    std::string seconds;
    reply >> seconds >> run.voluntary >> run.involuntary;
    run.seconds = NumberText::ToDouble(seconds);
    return run;
  }

private:
  pid_t m_process = -1;
  int m_in = -1;
  int m_out = -1;
};

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

std::string Milliseconds(double seconds)
{
  const std::string text = NumberText::Fixed6(seconds * 1000.0);
  const std::string rounded = text.substr(0, text.find('.') + 2) + " ms";
  return std::string(rounded.size() < 10 ? 10 - rounded.size() : 0, ' ') + rounded;
}

std::string Padded(const std::string& text, std::size_t width)
{
  return text + std::string(text.size() < width ? width - text.size() : 1, ' ');
}

// One task of one row over all rounds: each side's runs and the ratio of
// the medians of each round.
struct Task
{
  std::vector<double> module;
  std::vector<double> peer;
  std::vector<double> roundRatios;
  double moduleCpu = 0.0;
  double moduleWall = 0.0;
  long moduleVoluntary = 0;
  long moduleInvoluntary = 0;
  long peerVoluntary = 0;
  long peerInvoluntary = 0;
  std::string agreement;
  double load = -1.0; // the machine's load when the row's rounds ended

  void AddRound(const std::vector<Run>& ours, const std::vector<Run>& theirs)
  {
    std::vector<double> ourSeconds;
    std::vector<double> theirSeconds;
    for (const Run& run : ours)
    {
      ourSeconds.push_back(run.seconds);
      moduleCpu += run.cpu;
      moduleWall += run.seconds;
      moduleVoluntary += run.voluntary;
      moduleInvoluntary += run.involuntary;
    }
    for (const Run& run : theirs)
    {
      theirSeconds.push_back(run.seconds);
      peerVoluntary += run.voluntary;
      peerInvoluntary += run.involuntary;
    }
    module.insert(module.end(), ourSeconds.begin(), ourSeconds.end());
    peer.insert(peer.end(), theirSeconds.begin(), theirSeconds.end());
    roundRatios.push_back(Median(ourSeconds) / Median(theirSeconds));
  }
};

// The runs of one task in one round, the sides taking turns.
void RunRound(Peer& peer, int repetitions, int round, const std::string& table, const std::string& name,
              const std::string& setting, const std::string& task, Task& figures)
{
  const int configuration = task == "split" ? 2 : 1;
  const std::string output = table + "/" + task + "-" + setting;
  // The warm runs; the module's first, whose fold files the peer's
  // five-fold validation reads.
  RunModule(LinearSvm(table, setting, configuration, output));
  peer.RunOnce(name, setting, task);

  std::vector<Run> ours;
  std::vector<Run> theirs;
  double ourSeconds = 0.0;
  double theirSeconds = 0.0;
  const auto runModule = [&]
  {
    const std::string folder =
      output + "-" + std::to_string(round) + "-" + std::to_string(ours.size()); // a new folder, as a user's run
    ours.push_back(RunModule(LinearSvm(table, setting, configuration, folder)));
    ourSeconds += ours.back().seconds;
  };
  const auto runPeer = [&]
  {
    theirs.push_back(peer.RunOnce(name, setting, task));
    theirSeconds += theirs.back().seconds;
  };
  while (static_cast<int>(ours.size()) < repetitions || ourSeconds < SideSecondsPerRound ||
         theirSeconds < SideSecondsPerRound)
  {
    if (round % 2 == 0)
    {
      runModule();
      runPeer();
    }
    else
    {
      runPeer();
      runModule();
    }
  }
  figures.AddRound(ours, theirs);
}
// Both sides' predictions of one table and setting, compared: the module's
// split training, its labels of its own samples and its five-fold
// validation, then the peer's split training and its validation on the
// module's folds. Run for every row before anything is timed, so that the
// folds (the module's shuffles follow one another through the process) are
// the same in every run of the benchmark, whatever the timed rounds do.
std::string Agreement(Peer& peer, const std::string& table, const std::string& name, const std::string& setting)
{
  RunModule(LinearSvm(table, setting, 2, table + "/split-" + setting));
  RunModule(LinearSvm(table, setting, 3, table + "/split-test-" + setting));
  RunModule(LinearSvm(table, setting, 1, table + "/cv-" + setting));
  peer.RunOnce(name, setting, "split");
  peer.RunOnce(name, setting, "cv");
  return peer.Ask("agree " + name + " " + setting);
}
} // namespace

int main(int argc, char** argv)
{
  try
  {
    ::signal(SIGPIPE, SIG_IGN); // a peer that ended is reported, not a signal
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const std::string onlyTable = argc > 3 ? argv[3] : "";
    const std::string onlySetting = argc > 4 ? argv[4] : "";
    const std::string folder = tevra_bench::ScratchFolder("training");
    int status = 0;
    const std::string tables =
      orvel::getStdoutFromCommand("/usr/bin/python3", { TEVRA_SKLEARN_SCRIPT, "tables", folder }, status);
    if (status != 0)
    {
      throw std::runtime_error("the scikit-learn side failed (is python3-sklearn installed?):\n" + tables);
    }

    Peer peer(folder);
    std::vector<std::pair<std::string, std::string>> rows;
    for (const std::string name : Tables)
    {
      for (const std::string setting : Settings)
      {
        if ((onlyTable.empty() || name == onlyTable) && (onlySetting.empty() || setting == onlySetting))
        {
          rows.emplace_back(name, setting);
        }
      }
    }
    if (rows.empty())
    {
      throw std::runtime_error("no table '" + onlyTable + "' with the setting '" + onlySetting +
                               "' (tables: breast_cancer, wine, iris, digits; settings: fixed, grid)");
    }
    std::map<std::string, Task> tasks;
    for (const auto& [name, setting] : rows)
    {
      std::istringstream agreement(Agreement(peer, folder + "/" + name, name, setting));
      agreement >> tasks[name + " " + setting + " split"].agreement >> tasks[name + " " + setting + " cv"].agreement;
    }
    std::vector<std::string> keys;
    for (const auto& [name, setting] : rows)
    {
      for (const std::string task : TaskNames)
      {
        const std::string key = name + " " + setting + " " + task;
        keys.push_back(key);
        for (int round = 0; round < rounds; ++round)
        {
          RunRound(peer, repetitions, round, folder + "/" + name, name, setting, task, tasks[key]);
        }
        tasks[key].load = tevra_bench::LoadAverage();
      }
    }
    const std::string peerPeak = peer.Ask("peak");
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);

    std::cout << "Linear SVM, module against scikit-learn's SVC (one job), taking turns run by run for " << rounds
              << " rounds, in each one warm run and at least " << repetitions
              << " runs a side (more until each side spent " << SideSecondsPerRound
              << " s), the median of all runs; C = 1 (fixed) or searched over 2^-5 .. 2^0 (grid)\n"
              << "table          setting task        module     sklearn   module/sklearn  per round      runs  "
                 "module cores  switches/run module (vol/invol) sklearn  same predictions  load\n";
    for (const std::string& key : keys)
    {
      const Task& figures = tasks[key];
      std::istringstream words(key);
      std::string name;
      std::string setting;
      std::string task;
      words >> name >> setting >> task;
      const auto range = std::minmax_element(figures.roundRatios.begin(), figures.roundRatios.end());
      const double runs = static_cast<double>(figures.module.size());
      const auto perRun = [runs](long count) { return NumberText::Significant(static_cast<double>(count) / runs, 2); };
      std::cout << Padded(name, 15) << Padded(setting, 8) << (task == "split" ? "split " : "5-fold") << "  "
                << Milliseconds(Median(figures.module)) << "  " << Milliseconds(Median(figures.peer)) << "   "
                << Padded(NumberText::Significant(Median(figures.module) / Median(figures.peer), 3), 16)
                << Padded(NumberText::Significant(*range.first, 3) + "-" + NumberText::Significant(*range.second, 3),
                          15)
                << Padded(std::to_string(figures.module.size()), 6)
                << Padded(NumberText::Significant(figures.moduleCpu / figures.moduleWall, 2), 14)
                << Padded(perRun(figures.moduleVoluntary) + "/" + perRun(figures.moduleInvoluntary), 20)
                << Padded(perRun(figures.peerVoluntary) + "/" + perRun(figures.peerInvoluntary), 17)
                << Padded(figures.agreement, 17) << NumberText::Significant(figures.load, 3) << "\n";
    }
    std::cout << "peak memory: module " << usage.ru_maxrss / 1024 << " MiB, scikit-learn "
              << NumberText::ToDouble(peerPeak) / 1024 << " MiB (whole processes)\n";
    return 0;
  }
  catch (const std::exception& error)
  {
    std::cerr << "Benchmark failed: " << error.what() << "\n";
    return 1;
  }
}
