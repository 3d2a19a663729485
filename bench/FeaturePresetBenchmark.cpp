// The shipped default feature preset as a user runs it, timed as whole
// processes against reading the same image and mask.
//
// A deterministic brain-like T1 of 128 x 128 x 62 voxels of 2 x 2 x 3 mm
// (skull, grey and white matter, ventricles, smooth bias and noise) with a
// brain mask is written to a private folder. Then this program starts copies
// of itself, in turn:
//   read     reads the image and the mask (the peer: the time a user waits
//            for the files anyway);
//   native   reads both and runs data/features/1_params_default.csv with
//            Resampling 0 (the image's own grid);
//   shipped  reads both and runs the preset as it stands (Resampling 1 mm:
//            twelve times the voxels).
// Each is run a few times (after one warm-up run each), interleaved, and the
// medians of wall time and peak memory (the process's own maximum resident
// size) are printed with the ratios to the read time.
//
//   build/bench/tevra_feature_preset_bench [runs]
//
// The child modes can be run by hand too:
//   tevra_feature_preset_bench make <folder>
//   tevra_feature_preset_bench read <image> <mask>
//   tevra_feature_preset_bench extract <image> <mask> <preset.csv> <resampling> <output folder>
#include "BenchmarkScratchFolder.h"

#include "FeatureExtraction.h"
#include "ParamFileReader.h"
#include "ImageReading.h"
#include "ImageWriting.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace
{
using Image = itk::Image<float, 3>;

// A repeatable pseudo-random number in [-1, 1) for a voxel.
double Noise(long x, long y, long z)
{
  std::uint64_t h = static_cast<std::uint64_t>(x * 73856093L ^ y * 19349663L ^ z * 83492791L) + 0x9e3779b97f4a7c15ULL;
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return static_cast<double>(h >> 11) / static_cast<double>(1ULL << 52) - 1.0;
}

void MakeVolumes(const std::string& folder)
{
  const Image::SizeType size = { { 128, 128, 62 } };
  auto t1 = Image::New();
  auto mask = Image::New();
  for (const auto& image : { t1, mask })
  {
    image->SetRegions(size);
    Image::SpacingType spacing;
    spacing[0] = 2.0;
    spacing[1] = 2.0;
    spacing[2] = 3.0;
    image->SetSpacing(spacing);
    image->Allocate();
  }
  for (long z = 0; z < 62; ++z)
    for (long y = 0; y < 128; ++y)
      for (long x = 0; x < 128; ++x)
      {
        // Millimetres from the head's centre.
        const double px = (x - 63.5) * 2, py = (y - 66) * 2, pz = (z - 30) * 3;
        const double head = std::sqrt(px * px / (86.0 * 86) + py * py / (108.0 * 108) + pz * pz / (84.0 * 84));
        const double brain = std::sqrt(px * px / (70.0 * 70) + py * py / (92.0 * 92) + pz * pz / (68.0 * 68)) *
                             (1 + 0.03 * std::sin(0.15 * px) * std::cos(0.11 * pz));
        const double ventricle = std::sqrt((std::fabs(px) - 9) * (std::fabs(px) - 9) / (7.0 * 7) +
                                           (py + 5) * (py + 5) / (30.0 * 30) + (pz - 8) * (pz - 8) / (12.0 * 12));
        // Folded cortex: grey matter in an outer shell whose depth varies.
        const double folds = 0.78 + 0.06 * std::sin(0.21 * px + 0.5) * std::sin(0.17 * py) * std::cos(0.19 * pz);
        double value = 0;
        if (brain < 1)
        {
          value = ventricle < 1 ? 250 : brain > folds ? 560 : 800;
        }
        else if (head < 0.93)
        {
          value = 120; // cerebrospinal fluid and meninges
        }
        else if (head < 1)
        {
          value = 950; // scalp fat
        }
        const double bias = 1 + 0.08 * std::sin(px / 60.0) + 0.05 * std::cos(pz / 50.0);
        const std::size_t at = static_cast<std::size_t>(x + 128 * (y + 128 * z));
        t1->GetBufferPointer()[at] = value == 0 ? static_cast<float>(8 * std::fabs(Noise(x, y, z)))
                                                : static_cast<float>(value * bias + 28 * Noise(x, y, z));
        mask->GetBufferPointer()[at] = brain < 1 ? 1.0f : 0.0f;
      }
  if (!WriteImageFile<Image>(t1, folder + "/t1.nii.gz") || !WriteImageFile<Image>(mask, folder + "/mask.nii.gz"))
  {
    throw std::runtime_error("cannot write the benchmark volumes to " + folder);
  }
}

// The preset file read the way the feature panel reads it, with the
// resampling value replaced when one is given.
FeatureExtraction<Image>::ParameterTable ReadPreset(const std::string& path, const std::string& resampling)
{
  FeatureExtraction<Image>::ParameterTable table = ParamFileReader(path).table();
  if (table.empty())
  {
    throw std::runtime_error("cannot read the preset " + path);
  }
  for (auto& family : table)
  {
    for (auto& row : family.second)
    {
      if (row["ParamName"] == "Resampling" && !resampling.empty())
      {
        row["Value"] = resampling;
      }
    }
  }
  return table;
}

int Read(const std::string& imageFile, const std::string& maskFile)
{
  const auto image = ReadImage<Image>(imageFile);
  const auto mask = ReadImage<Image>(maskFile);
  double sum = 0;
  const std::size_t pixels = mask->GetBufferedRegion().GetNumberOfPixels();
  for (std::size_t p = 0; p < pixels; ++p)
  {
    sum += mask->GetBufferPointer()[p] * image->GetBufferPointer()[p];
  }
  return std::isfinite(sum) ? 0 : 1;
}

int Extract(const std::string& imageFile, const std::string& maskFile, const std::string& preset,
            const std::string& resampling, const std::string& output)
{
  const auto table = ReadPreset(preset, resampling);
  std::map<std::string, bool> enabled;
  for (const auto& entry : table)
  {
    enabled[entry.first] = true;
  }
  // The run's progress lines are not part of the figures.
  std::ostringstream quiet;
  std::streambuf* console = std::cout.rdbuf(quiet.rdbuf());
  FeatureExtraction<Image> run;
  run.SetSubjectID("bench");
  run.SetInputImages({ ReadImage<Image>(imageFile) }, { "T1" });
  run.m_mask = ReadImage<Image>(maskFile);
  run.m_verticallyConcatenated = true;
  run.SetRequestedFeatures(table, enabled);
  run.SetSelectedRois("1", "Brain");
  run.SetOutputFilename(output + "/features_" + std::to_string(::getpid()) + ".csv");
  run.Update();
  std::cout.rdbuf(console);
  return 0;
}

struct Figures
{
  double seconds = 0;
  double megabytes = 0;
  int status = 0;
};

Figures RunChild(const std::vector<std::string>& arguments)
{
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
  {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
  {
    throw std::runtime_error("cannot start " + arguments.front());
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child)
  {
    throw std::runtime_error("lost the child process");
  }
  Figures figures;
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.megabytes = usage.ru_maxrss / 1024.0;
  figures.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return figures;
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

std::string SelfPath()
{
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0)
  {
    throw std::runtime_error("cannot find this program's path");
  }
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

int Compare(int runs)
{
  const std::string folder = tevra_bench::ScratchFolder("feature-preset");
  MakeVolumes(folder);
  const std::string self = SelfPath();
  const std::string preset = std::string(TEVRA_BENCH_DATA_DIR) + "/features/1_params_default.csv";
  const std::string image = folder + "/t1.nii.gz", mask = folder + "/mask.nii.gz";
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
    { "read image and mask", { self, "read", image, mask } },
    { "default preset, native grid", { self, "extract", image, mask, preset, "0", folder } },
    { "default preset as shipped (1 mm)", { self, "extract", image, mask, preset, "", folder } },
  };
  std::vector<std::vector<Figures>> figures(commands.size());
  for (int run = -1; run < runs; ++run)
  {
    for (std::size_t c = 0; c < commands.size(); ++c)
    {
      const Figures one = RunChild(commands[c].second);
      if (one.status != 0)
      {
        std::cerr << commands[c].first << " failed (status " << one.status << ")\n";
        return 1;
      }
      if (run >= 0)
      {
        figures[c].push_back(one);
      }
    }
  }
  std::cout << "Whole processes, 128 x 128 x 62 T1 of 2 x 2 x 3 mm with a brain mask, median of " << runs
            << " runs each (interleaved, after a warm-up run)\n";
  double readSeconds = 0;
  for (std::size_t c = 0; c < commands.size(); ++c)
  {
    std::vector<double> seconds, megabytes;
    for (const Figures& one : figures[c])
    {
      seconds.push_back(one.seconds);
      megabytes.push_back(one.megabytes);
    }
    const double wall = Median(seconds);
    if (c == 0)
    {
      readSeconds = wall;
    }
    std::cout << std::fixed << std::setprecision(3) << "  " << std::left << std::setw(34) << commands[c].first
              << std::right << std::setw(8) << wall << " s" << std::setprecision(2) << std::setw(8)
              << wall / readSeconds << "x the read time" << std::setprecision(0) << std::setw(8) << Median(megabytes)
              << " MB peak\n";
  }
  std::cout << "Goals: native grid at most 2x the read time; as shipped at most 6x and under 400 MB.\n";
  return 0;
}
} // namespace

int main(int argc, char** argv)
{
  try
  {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 3)
    {
      MakeVolumes(argv[2]);
      return 0;
    }
    if (mode == "read" && argc == 4)
    {
      return Read(argv[2], argv[3]);
    }
    if (mode == "extract" && argc == 7)
    {
      return Extract(argv[2], argv[3], argv[4], argv[5], argv[6]);
    }
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    return Compare(std::max(1, runs));
  }
  catch (const std::exception& error)
  {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
