// The shipped default feature preset as a user runs it, timed as whole
// processes against a plain ITK read of the same image and mask.
//
// Two deterministic brain-like T1 heads (skull-less scalp, grey and white
// matter, ventricles, smooth bias and noise; exact zeros in the air) are
// written as int16 NIfTI files, as scanners store them, with their brain
// masks, to a private folder:
//   clinical  128 x 128 x 62 voxels of 2 x 2 x 3 mm;
//   1 mm      181 x 217 x 181 voxels of 1 mm, a whole-brain mask of about
//             1.8 million voxels.
// Then this program starts copies of itself, in turn:
//   read     reads the image and the mask with itk::ImageFileReader into
//            float images (the peer: the time a user waits for the files
//            anyway);
//   native   reads both and runs data/features/1_params_default.csv with
//            Resampling 0 (the image's own grid);
//   shipped  reads both and runs the preset as it stands (Resampling 1 mm:
//            twelve times the clinical case's voxels).
// Each is run a few times (after one warm-up run each), interleaved, and the
// medians of wall time, of the processes' CPU time and of their peak memory
// (the process's own maximum resident size) are printed with the ratios to
// the read time.
//
//   build/bench/tevra_feature_preset_bench [runs]
//
// The child modes can be run by hand too:
//   tevra_feature_preset_bench make <folder>
//   tevra_feature_preset_bench read <image> <mask>
//   tevra_feature_preset_bench extract <image> <mask> <preset.csv> <resampling> <output folder>
#include "BenchmarkFigures.h"
#include "BenchmarkProcesses.h"
#include "BenchmarkScratchFolder.h"
#include "QuietConsole.h"
#include "BrainPhantom.h"

#include "FeatureExtraction.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "ParamFileReader.h"

#include "itkCastImageFilter.h"
#include "itkImageFileReader.h"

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

using Short = itk::Image<short, 3>;

// The head and its brain mask as int16 files <name>_t1.nii.gz and
// <name>_mask.nii.gz.
void WriteCase(const std::string& folder, const std::string& name, const Image::SizeType& size,
               const Image::SpacingType& spacing)
{
  const auto [t1, mask] = feature_test::MakeBrainPhantom(size, spacing);
  for (const auto& [image, suffix] : { std::make_pair(t1, "_t1"), std::make_pair(mask, "_mask") })
  {
    using Cast = itk::CastImageFilter<Image, Short>;
    auto cast = Cast::New();
    cast->SetInput(image);
    cast->Update();
    if (!WriteImageFile<Short>(cast->GetOutput(), folder + "/" + name + suffix + ".nii.gz"))
    {
      throw std::runtime_error("cannot write the benchmark volumes to " + folder);
    }
  }
}

void MakeVolumes(const std::string& folder)
{
  Image::SpacingType clinical;
  clinical[0] = 2.0;
  clinical[1] = 2.0;
  clinical[2] = 3.0;
  WriteCase(folder, "clinical", { { 128, 128, 62 } }, clinical);
  Image::SpacingType millimetre;
  millimetre.Fill(1.0);
  WriteCase(folder, "brain1mm", { { 181, 217, 181 } }, millimetre);
}

// A plain ITK read into float, as every ITK program starts.
Image::Pointer PlainRead(const std::string& file)
{
  auto reader = itk::ImageFileReader<Image>::New();
  reader->SetFileName(file);
  reader->Update();
  return reader->GetOutput();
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
  const auto image = PlainRead(imageFile);
  const auto mask = PlainRead(maskFile);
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
  std::map<FeatureFamily, bool> enabled;
  for (const auto& entry : table)
  {
    FeatureFamily family = FeatureFamily::FeatureMax;
    if (FeatureFamilyNamed(entry.first, family))
    {
      enabled[family] = true;
    }
  }
  // The run's progress lines are not part of the figures.
  const tevra_bench::QuietConsole quiet;
  FeatureExtraction<Image> run;
  run.SetSubjectID("bench");
  run.SetInputImages({ ReadImage<Image>(imageFile) }, { "T1" });
  run.m_mask = ReadImage<Image>(maskFile);
  run.m_verticallyConcatenated = true;
  run.SetRequestedFeatures(table, enabled);
  run.SetSelectedRois("1", "Brain");
  run.SetOutputFilename(output + "/features_" + std::to_string(::getpid()) + ".csv");
  run.Update();
  return 0;
}

using Figures = tevra_bench::ProcessRun;

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

int Compare(int runs)
{
  const std::string folder = tevra_bench::ScratchFolder("feature-preset");
  MakeVolumes(folder);
  const std::string self = tevra_bench::SelfPath();
  const std::string preset = std::string(TEVRA_BENCH_DATA_DIR) + "/features/1_params_default.csv";
  struct Case
  {
    std::string title;
    std::string name;
    bool shipped; // also the preset as shipped (1 mm)
  };
  const std::vector<Case> cases = {
    { "128 x 128 x 62 int16 T1 of 2 x 2 x 3 mm with its brain mask", "clinical", true },
    { "181 x 217 x 181 int16 T1 of 1 mm with its whole-brain mask", "brain1mm", false },
  };
  for (const Case& c : cases)
  {
    const std::string image = folder + "/" + c.name + "_t1.nii.gz", mask = folder + "/" + c.name + "_mask.nii.gz";
    std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      { "plain ITK read of image and mask", { self, "read", image, mask } },
      { "default preset, native grid", { self, "extract", image, mask, preset, "0", folder } },
    };
    if (c.shipped)
    {
      commands.push_back({ "default preset as shipped (1 mm)", { self, "extract", image, mask, preset, "", folder } });
    }
    std::vector<std::vector<Figures>> figures(commands.size());
    const double loadBefore = tevra_bench::LoadAverage();
    for (int run = -1; run < runs; ++run)
    {
      for (std::size_t k = 0; k < commands.size(); ++k)
      {
        const Figures one = tevra_bench::RunProcess(commands[k].second);
        if (one.status != 0)
        {
          std::cerr << commands[k].first << " failed (status " << one.status << ")\n";
          return 1;
        }
        if (run >= 0)
        {
          figures[k].push_back(one);
        }
      }
    }
    std::cout << "Whole processes, " << c.title << ", median of " << runs
              << " runs each (interleaved, after a warm-up run; load " << std::fixed << std::setprecision(1) << loadBefore << "-"
              << tevra_bench::LoadAverage()
              << ")\n";
    double readSeconds = 0;
    for (std::size_t k = 0; k < commands.size(); ++k)
    {
      std::vector<double> seconds, cpu, megabytes;
      for (const Figures& one : figures[k])
      {
        seconds.push_back(one.seconds);
        cpu.push_back(one.cpuSeconds);
        megabytes.push_back(one.megabytes);
      }
      const double wall = Median(seconds);
      if (k == 0)
      {
        readSeconds = wall;
      }
      std::cout << std::fixed << std::setprecision(3) << "  " << std::left << std::setw(34) << commands[k].first
                << std::right << std::setw(8) << wall << " s" << std::setprecision(2) << std::setw(8)
                << wall / readSeconds << "x the read time" << std::setprecision(1) << std::setw(7) << Median(cpu) / wall
                << " cores" << std::setprecision(0) << std::setw(8) << Median(megabytes) << " MB peak\n";
    }
  }
  std::cout << "Goals: as shipped (clinical case) at most 6x the read time and under 400 MB; native grid at most 2x "
               "on both cases.\n";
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
