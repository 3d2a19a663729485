/*
 * Times CSV reading, path handling and log writing with Google Benchmark. Each function prepares
 * its input outside the state loop, so only the library calls inside it are measured. The reading
 * and logging cases use scratch files and remove them afterwards.
 */
#include "CsvReading.h"
#include "Logging.h"
#include "Paths.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
// The process id keeps benchmark processes running at the same time from sharing a file.
std::string ScratchFile(const char* name)
{
  return std::string("/tmp/tevra-bench-") + std::to_string(::getpid()) + "-" + name;
}

// A feature table as the training module reads it: rows of numbers.
void ReadFeatureTable(benchmark::State& state)
{
  const std::string file = ScratchFile("table.csv");
  {
    // The inner block closes the table, so it is fully written before the first read.
    std::ofstream out(file);
    for (int row = 0; row < state.range(0); ++row)
    {
      for (int column = 0; column < 200; ++column)
      {
        out << (column ? "," : "") << row * 0.5 + column;
      }
      out << "\n";
    }
  }
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(orvel::readCSVDataFile(file));
  }
  // Counts rows as items, so the reported rate is rows per second and both table sizes can be
  // compared.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::remove(file.c_str());
}
BENCHMARK(ReadFeatureTable)->Arg(100)->Arg(2000);

void SplitAndNormalisePaths(benchmark::State& state)
{
  std::string folder, base, extension;
  for (auto _ : state)
  {
    orvel::splitFileName("/data/study/subject_017/./T1Gd/../T1Gd/scan.nii.gz", folder, base, extension);
    benchmark::DoNotOptimize(orvel::normPath(folder + "../x/./y//z"));
  }
}
BENCHMARK(SplitAndNormalisePaths);

// Every log line opens, appends and closes the daily log.
void WriteLogLines(benchmark::State& state)
{
  const std::string file = ScratchFile("log.txt");
  orvel::Logging log;
  log.UseNewFile(file);
  for (auto _ : state)
  {
    log.Write("Opening /data/study/subject_017/T1Gd/scan.nii.gz");
  }
  std::remove(file.c_str());
}
BENCHMARK(WriteLogLines);
} // namespace

BENCHMARK_MAIN();
