// Radiomic feature extraction on brain-sized data: every family of the
// default preset on a synthetic 240 x 240 x 155 volume with a three-label
// region of about 50,000 voxels (whole regions, 3-D), and a 2-D lattice run
// of one slice with the five filter families, and a 3-D lattice run with the
// filter families on each window's axial plane. Prints the seconds of each
// family (a run of that family with the first-order features, which every
// run computes), of the whole preset on one thread and on all cores, and the
// peak memory.
//
//   build/bench/tevra_feature_bench
#include "FeatureExtraction.h"

#include "FileSystem.h"
#include "QuietConsole.h"

#include "itkImageRegionIteratorWithIndex.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Image3D = itk::Image<float, 3>;
using Image2D = itk::Image<float, 2>;
using Row = std::map<std::string, std::string>;
using Table = std::map<std::string, std::vector<Row>>;
using Family = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;

// Builds an image of the given size whose first voxel has index zero, and fills it by calling
// value with each voxel's index. value is a plain function pointer, so a lambda passed here must
// not capture anything.
template <class TImage>
typename TImage::Pointer Make(const typename TImage::SizeType& size, float (*value)(const typename TImage::IndexType&))
{
  auto image = TImage::New();
  image->SetRegions(size);
  // Allocate leaves the pixels uninitialised; the loop below is what gives every one of them a
  // value.
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<TImage> it(image, image->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    it.Set(value(it.GetIndex()));
  }
  return image;
}

// Smooth waves plus a fine pattern that repeats modulo 11, the same on each run so that timings
// compare. For coordinates of zero and up the values stay between 115 and 355 (200 - 60 - 25 to
// 200 + 60 + 25 + 70). At (1, 0, 0) the terms are 200 + 13.7 + 2.5 + 7 * 7, about 265.
float Texture(double x, double y, double z)
{
  return static_cast<float>(200 + 60 * std::sin(0.23 * x) * std::cos(0.19 * y) + 25 * std::sin(0.31 * z + 0.1 * x) +
                            7 *
                              ((static_cast<long>(x) * 7 + static_cast<long>(y) * 13 + static_cast<long>(z) * 5) % 11));
}

// Edema (2) around enhancing tumour (4) around necrosis (1): about 50,000
// voxels in all.
float Labels3D(const Image3D::IndexType& i)
{
  // Distances from the centre (118, 126, 80) in units of the semi-axes, 30, 26 and 17 voxels, so
  // that r = 1 is the outer surface of an ellipsoid.
  const double dx = (i[0] - 118) / 30.0, dy = (i[1] - 126) / 26.0, dz = (i[2] - 80) / 17.0;
  // The sine stretches or shrinks r by up to 8 %, which makes the borders between the labels wavy
  // instead of perfectly smooth.
  const double r = std::sqrt(dx * dx + dy * dy + dz * dz) * (1 + 0.08 * std::sin(0.4 * i[0] + 0.3 * i[2]));
  // Tested from the inside out, so the first limit that r falls below decides. Voxel (133, 126,
  // 80) has dx = 0.5 and r of about 0.54, which gives label 4.
  return r < 0.45 ? 1.0f : r < 0.7 ? 4.0f : r < 1.0 ? 2.0f : 0.0f;
}

// One label in an ellipse with semi-axes of 42 and 36 pixels, about 4,750 pixels in all.
float Labels2D(const Image2D::IndexType& i)
{
  const double dx = (i[0] - 118) / 42.0, dy = (i[1] - 126) / 36.0;
  return dx * dx + dy * dy < 1 ? 1.0f : 0.0f;
}

// Turns the list of families into the parameter table that Run takes, with one row for each
// parameter. The table is a map, so the order of the list is not kept.
Table MakeTable(const std::vector<Family>& families)
{
  Table table;
  for (const auto& [family, rows] : families)
  {
    // This row also creates the family's entry. Without it a family with no parameters, such as
    // Volumetric, would be missing from the table, and Run would not enable it.
    table[family].push_back(Row{ { "ParamName", "Weight" }, { "Value", "1" } });
    for (const auto& [name, value] : rows)
    {
      table[family].push_back(Row{ { "ParamName", name }, { "Value", value } });
    }
  }
  return table;
}

const Family Generic = { "Generic",
                         { { "Quantization_Extent", "ROI" },
                           { "Quantization_Type", "FixedBinNumber" },
                           { "Resampling", "0" },
                           { "ResamplingInterpolator_Image", "Linear" },
                           { "ResamplingInterpolator_Mask", "Nearest" } } };
// Has no parameters of its own; main puts it in every table, so its cost is part of each printed
// time.
const Family Intensity = { "Intensity", {} };

// The feature families of the default preset.
std::vector<Family> DefaultFamilies()
{
  const std::vector<std::pair<std::string, std::string>> texture = {
    { "Bins", "16" }, { "Radius", "1" }, { "Offset", "Combined" }, { "Directions", "13" }
  };
  return { { "Histogram", { { "Bins", "16" } } },
           { "Volumetric", {} },
           { "Morphologic", { { "Feret", "0" } } },
           { "GLCM", texture },
           { "GLRLM", texture },
           { "GLSZM", texture },
           { "NGTDM", { { "Bins", "16" }, { "Radius", "1" }, { "Range", "1" } } },
           { "NGLDM", texture },
           { "LBP", { { "Radius", "1" }, { "Neighborhood", "8" } } } };
}

// Used by both lattice runs in main; the 3-D one leaves out FractalDimension.
std::vector<Family> LatticeFamilies()
{
  return { { "FractalDimension", {} },
           { "GaborWavelets", { { "Radius", "3" }, { "Directions", "8" }, { "Level", "4" } } },
           { "Laws", {} },
           { "EdgeEnhancement", { { "Radius", "1" } } },
           { "PowerSpectrum", {} } };
}

// Runs one extraction with the given table and returns its wall time in seconds. The callers pass
// 1 as threads for a single thread and 0 for all cores.
template <class TImage>
double Run(const typename TImage::Pointer& image, const typename TImage::Pointer& mask, const Table& table,
           const std::string& rois, const std::string& folder, unsigned int threads)
{
  std::map<FeatureFamily, bool> enabled;
  for (const auto& entry : table)
  {
    FeatureFamily family = FeatureFamily::FeatureMax;
    // A table name that is not recognised as a family is not enabled, but its rows still reach the
    // run through the table.
    if (FeatureFamilyNamed(entry.first, family))
    {
      enabled[family] = true;
    }
  }
  static int count = 0;
  // The clock covers the setup of the run as well as Update, but not the loop above or the
  // destruction of the run object.
  const auto start = std::chrono::steady_clock::now();
  FeatureExtraction<TImage> run;
  run.SetSubjectID("bench");
  run.SetInputImages({ image }, { "T1" });
  run.m_mask = mask;
  run.m_verticallyConcatenated = true;
  run.m_threads = threads;
  run.SetRequestedFeatures(table, enabled);
  run.SetSelectedRois(rois, "");
  run.SetOutputFilename(folder + "/run" + std::to_string(++count) + ".csv");
  run.Update();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double PeakMegabytes()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in kilobytes. It is the highest value since the process started, so it
  // never falls between runs.
  return usage.ru_maxrss / 1024.0;
}
} // namespace

int main()
{
  // A writable array, because mkdtemp replaces the X characters in place with the name of the
  // folder it makes.
  char pattern[] = "/tmp/tevra-feature-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr)
  {
    std::cerr << "Cannot make a scratch folder.\n";
    return 1;
  }
  const std::string folder = pattern;
  // The runs' own progress lines are not part of the figures.
  auto quiet = std::make_unique<tevra_bench::QuietConsole>();
  // Prints through the quiet console, so it must not be called once quiet has been reset at the
  // end.
  auto say = [&](const std::string& text) { quiet->Say(text); };

  // hardware_concurrency may return 0 when the count is unknown. The number is only printed; the
  // runs do not use it.
  const unsigned int cores = std::max(1u, std::thread::hardware_concurrency());
  auto volume =
    Make<Image3D>({ { 240, 240, 155 } }, [](const Image3D::IndexType& i) { return Texture(i[0], i[1], i[2]); });
  auto labels = Make<Image3D>({ { 240, 240, 155 } }, Labels3D);
  long voxels = 0;
  // The end of the buffer is worked out from the literal size, which must match the size given to
  // Make.
  for (const float* v = labels->GetBufferPointer(); v != labels->GetBufferPointer() + 240 * 240 * 155; ++v)
  {
    voxels += *v > 0;
  }
  std::ostringstream header;
  header << std::fixed << std::setprecision(3) << "3-D, whole regions: 240 x 240 x 155 volume, labels 1, 2, 4 ("
         << voxels << " voxels), " << cores << " cores\n";
  say(header.str());
  auto line = [&](const std::string& name, double seconds)
  {
    std::ostringstream text;
    text << std::fixed << std::setprecision(3) << "  " << std::left << std::setw(28) << name << seconds << " s\n";
    say(text.str());
  };
  line("Intensity (every run)", Run<Image3D>(volume, labels, MakeTable({ Generic, Intensity }), "1|2|4", folder, 0));
  std::vector<Family> preset = { Generic, Intensity };
  for (const Family& family : DefaultFamilies())
  {
    // Each family is timed with only Generic and Intensity beside it, so the Intensity line above
    // is the baseline to compare with. The same loop collects the families for the whole preset.
    line(family.first, Run<Image3D>(volume, labels, MakeTable({ Generic, Intensity, family }), "1|2|4", folder, 0));
    preset.push_back(family);
  }
  line("whole preset, 1 thread", Run<Image3D>(volume, labels, MakeTable(preset), "1|2|4", folder, 1));
  line("whole preset, all cores", Run<Image3D>(volume, labels, MakeTable(preset), "1|2|4", folder, 0));

  // z is fixed at 80, the central slice of the 3-D region.
  auto slice = Make<Image2D>({ { 240, 240 } }, [](const Image2D::IndexType& i) { return Texture(i[0], i[1], 80); });
  auto sliceLabels = Make<Image2D>({ { 240, 240 } }, Labels2D);
  const Family lattice = { "Lattice", { { "Window", "16" }, { "Step", "8" } } };
  say("2-D lattice run: 240 x 240 slice, window 16, step 8\n");
  line("Intensity (every run)",
       Run<Image2D>(slice, sliceLabels, MakeTable({ Generic, lattice, Intensity }), "1", folder, 0));
  std::vector<Family> latticePreset = { Generic, lattice, Intensity };
  for (const Family& family : LatticeFamilies())
  {
    line(family.first,
         Run<Image2D>(slice, sliceLabels, MakeTable({ Generic, lattice, Intensity, family }), "1", folder, 0));
    latticePreset.push_back(family);
  }
  // The families of the default preset join only the two combined runs below; they get no lattice
  // line of their own.
  for (const Family& family : DefaultFamilies())
  {
    latticePreset.push_back(family);
  }
  line("every family, 1 thread", Run<Image2D>(slice, sliceLabels, MakeTable(latticePreset), "1", folder, 1));
  line("every family, all cores", Run<Image2D>(slice, sliceLabels, MakeTable(latticePreset), "1", folder, 0));

  // The filter families on a 3-D lattice: each window's axial plane.
  std::vector<Family> planePreset = { Generic, { "Lattice", { { "Window", "10" }, { "Step", "5" } } }, Intensity };
  for (const Family& family : LatticeFamilies())
  {
    if (family.first != "FractalDimension")
    {
      planePreset.push_back(family);
    }
  }
  say("3-D lattice run, filter families on each window's axial plane: window 10, step 5, labels 1, 2, 4\n");
  line("1 thread", Run<Image3D>(volume, labels, MakeTable(planePreset), "1|2|4", folder, 1));
  line("all cores", Run<Image3D>(volume, labels, MakeTable(planePreset), "1|2|4", folder, 0));
  std::ostringstream memory;
  // Read after the last run, so the figure is the peak over all the runs and the volumes held
  // here, not that of one family.
  memory << std::fixed << std::setprecision(1) << "Peak memory: " << PeakMegabytes() << " MB\n";
  say(memory.str());
  quiet.reset();
  orvel::removeDirectoryRecursively(folder);
  return 0;
}
