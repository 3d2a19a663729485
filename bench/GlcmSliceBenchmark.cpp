// Slice-wise co-occurrence features against scikit-image, on two cases a
// user meets: every axial slice of the whole brain of a 1 mm brain-like T1
// (181 x 217 x 181, about 1.8 million region voxels in 136 slices), and every
// slice of a small synthetic region of about 55,000 voxels. Each slice is
// quantised to 16 levels over the region's range and handed to both this
// program's GLCM family and scikit-image's graycomatrix/graycoprops
// (Debian's python3-skimage). Each side runs one warm-up pass and then
// GLCM_PASSES (default 15) timed passes over all slices on one thread (the
// family's slice path is single-threaded; the peer's numerical libraries are
// held to one thread); our side reads the values as the run's slice and
// lattice computations do (GetValues, names looked up once). The peer
// computes the same eight measures per direction (graycoprops's three and
// the other five with numpy from its matrices). Prints both medians, their
// ratio and the largest difference of the values per case (relative where a
// value exceeds 1); exits 1 when a value differs by more than 1e-9.
//
//   build/bench/tevra_glcm_slice_bench [path of glcm_skimage.py]
#include "BrainPhantom.h"
#include "FeatureOffsets.h"
#include "GLCMFeatures.h"

#include "FileSystem.h"
#include "Processes.h"

#include "itkImage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Image2D = itk::Image<float, 2>;
constexpr int Levels = 16;
constexpr int Width = 240, Height = 240, Depth = 155;

// A lumpy ellipsoid region of about 50,000 voxels with a textured inside.
bool Inside(int x, int y, int z)
{
  const double dx = (x - 120) / 34.0, dy = (y - 110) / 28.0, dz = (z - 77) / 14.0;
  return dx * dx + dy * dy + dz * dz < 1.0 + 0.15 * std::sin(0.3 * x + 0.2 * z);
}

float Value(int x, int y, int z)
{
  return static_cast<float>(100 + 40 * std::sin(0.21 * x) * std::cos(0.17 * y) + 3 * ((x * 7 + y * 13 + z * 5) % 11));
}

// The family's eight measures per direction, in the order the peer prints
// them.
constexpr const char* MeasureNames[] = { "Energy",       "Entropy",           "Homogeneity", "Contrast",
                                         "ClusterShade", "ClusterProminence", "Correlation", "AutoCorrelation" };

struct Slice
{
  int rows = 0, columns = 0;
  std::vector<std::uint8_t> levels; // 0 outside, 1..Levels inside
};

std::string ScriptPath(int argc, char** argv)
{
  if (argc > 1)
  {
    return argv[1];
  }
  return std::string(TEVRA_BENCH_SOURCE_DIR) + "/glcm_skimage.py";
}
} // namespace

// The slices of a region given by inside(x, y, z) and value(x, y, z),
// quantised over the region's range; counts the region's voxels.
template <class Inside, class ValueOf>
std::vector<Slice> RegionSlices(int width, int height, int depth, Inside inside, ValueOf value, long& voxels)
{
  float low = 1e30f, high = -1e30f;
  for (int z = 0; z < depth; ++z)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (inside(x, y, z))
        {
          low = std::min(low, value(x, y, z));
          high = std::max(high, value(x, y, z));
        }
  std::vector<Slice> slices;
  voxels = 0;
  for (int z = 0; z < depth; ++z)
  {
    int x0 = width, x1 = -1, y0 = height, y1 = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (inside(x, y, z))
        {
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    if (x1 < 0)
    {
      continue;
    }
    Slice slice;
    slice.rows = y1 - y0 + 1;
    slice.columns = x1 - x0 + 1;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
      {
        int level = 0;
        if (inside(x, y, z))
        {
          level = 1 + std::min(Levels - 1, static_cast<int>((value(x, y, z) - low) / (high - low) * Levels));
          ++voxels;
        }
        slice.levels.push_back(static_cast<std::uint8_t>(level));
      }
    slices.push_back(std::move(slice));
  }
  return slices;
}

// Both sides on the slices; prints the figures, returns false when a value
// differs or the peer failed.
bool CompareSlices(const std::string& title, const std::vector<Slice>& slices, long voxels, const std::string& script,
                   int passes)
{
  // The images and masks are made before the clock starts, as scikit-image
  // gets its arrays ready-made.
  std::vector<Image2D::Pointer> images, masks;
  for (const Slice& slice : slices)
  {
    auto image = Image2D::New();
    auto mask = Image2D::New();
    Image2D::SizeType size = { { static_cast<itk::SizeValueType>(slice.columns),
                                 static_cast<itk::SizeValueType>(slice.rows) } };
    image->SetRegions(size);
    image->Allocate();
    mask->SetRegions(size);
    mask->Allocate();
    for (std::size_t i = 0; i < slice.levels.size(); ++i)
    {
      image->GetBufferPointer()[i] = slice.levels[i];
      mask->GetBufferPointer()[i] = slice.levels[i] > 0 ? 1.0f : 0.0f;
    }
    images.push_back(image);
    masks.push_back(mask);
  }
  // skimage's angles 0, 45, 90 and 135 degrees at distance 1 (x, y).
  auto offsets = OffsetVector<2>::New();
  for (const auto& [x, y] : std::vector<std::pair<long, long>>{ { 1, 0 }, { 1, 1 }, { 0, 1 }, { -1, 1 } })
  {
    itk::Offset<2> offset;
    offset[0] = x;
    offset[1] = y;
    offsets->push_back(offset);
  }

  // Both sides alike: one warm-up pass over the slices, then the passes
  // asked for (GLCM_PASSES, default 15), each timed on its own; the medians
  // are compared. One thread here, as scikit-image's loop runs on one.
  // The values as the run's slice and lattice computations read them: in
  // the family's own order, names looked up once (the same for every slice).
  std::vector<std::vector<double>> ours(slices.size());
  std::map<std::string, std::size_t> valuePositions;
  auto onePass = [&]()
  {
    for (std::size_t s = 0; s < slices.size(); ++s)
    {
      GLCMFeatures<Image2D> glcm;
      glcm.SetInputImage(images[s]);
      glcm.SetInputMask(masks[s]);
      glcm.SetNumBins(Levels);
      glcm.SetMinimum(1);
      glcm.SetMaximum(Levels);
      glcm.SetOffsets(offsets);
      glcm.SetOffsetSelector(TextureOffsetSelector::Individual);
      ours[s] = glcm.GetValues();
      if (valuePositions.empty())
      {
        for (std::size_t k = 0; k < ours[s].size(); ++k)
        {
          valuePositions[glcm.ValueName(k)] = k;
        }
      }
    }
  };
  onePass();
  std::vector<double> times;
  for (int pass = 0; pass < passes; ++pass)
  {
    const auto start = std::chrono::steady_clock::now();
    onePass();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  const double ourSeconds = passes % 2 ? times[passes / 2] : 0.5 * (times[passes / 2 - 1] + times[passes / 2]);

  // The same slices for scikit-image, in a private folder.
  char pattern[] = "/tmp/tevra-glcm-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr)
  {
    std::cerr << "Cannot make a scratch folder.\n";
    return false;
  }
  const std::string folder = pattern;
  {
    std::ofstream shapes(folder + "/slices.txt");
    std::ofstream raw(folder + "/slices.raw", std::ios::binary);
    for (const Slice& slice : slices)
    {
      shapes << slice.rows << " " << slice.columns << "\n";
      raw.write(reinterpret_cast<const char*>(slice.levels.data()), static_cast<std::streamsize>(slice.levels.size()));
    }
  }
  int status = -1;
  const std::string output = orvel::getStdoutFromCommand(
    "/usr/bin/python3", { script, folder, std::to_string(Levels), std::to_string(passes) }, status);
  orvel::removeDirectoryRecursively(folder);
  if (status != 0)
  {
    std::cerr << "scikit-image run failed (status " << status << "):\n" << output;
    return false;
  }
  double theirSeconds = 0, largest = 0;
  std::size_t compared = 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
  {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first == "seconds")
    {
      fields >> theirSeconds;
      continue;
    }
    const std::size_t s = std::stoul(first);
    int angle = 0;
    fields >> angle;
    const std::string suffix = "_Offset_" + std::to_string(angle);
    for (const char* name : MeasureNames)
    {
      double value = 0;
      fields >> value;
      // Relative to the value where it exceeds 1 (cluster prominence runs
      // into the thousands).
      const double difference =
        std::fabs(ours.at(s).at(valuePositions.at(name + suffix)) - value) / std::max(1.0, std::fabs(value));
      largest = std::max(largest, std::isnan(difference) || !fields ? 1.0 : difference);
      ++compared;
    }
  }
  std::cout << title << ": GLCM of " << slices.size() << " slices (" << voxels << " region voxels, " << Levels
            << " levels, 4 directions)\n"
            << "  median of " << passes << " warm passes each, one thread\n"
            << "  this program:  " << ourSeconds << " s\n"
            << "  scikit-image:  " << theirSeconds << " s\n"
            << "  speed-up:      " << theirSeconds / ourSeconds << "x (goal: at least 5x)\n"
            << "  values compared (8 measures x 4 directions per slice): " << compared
            << ", largest difference " << largest << "\n";
  return compared > 0 && largest <= 1e-9;
}

int main(int argc, char** argv)
{
  const char* passText = std::getenv("GLCM_PASSES");
  const int passes = std::max(1, passText != nullptr ? std::atoi(passText) : 15);
  const std::string script = ScriptPath(argc, argv);

  // Whole-brain axial slices of a 1 mm T1, quantised over the brain's range.
  itk::Image<float, 3>::SpacingType millimetre;
  millimetre.Fill(1.0);
  const auto [t1, brain] = feature_test::MakeBrainPhantom({ { 181, 217, 181 } }, millimetre);
  const float* values = t1->GetBufferPointer();
  const float* mask = brain->GetBufferPointer();
  auto at = [](int x, int y, int z) { return static_cast<std::size_t>(x + 181 * (y + 217 * z)); };
  long brainVoxels = 0;
  const std::vector<Slice> brainSlices = RegionSlices(
    181, 217, 181, [&](int x, int y, int z) { return mask[at(x, y, z)] > 0; },
    [&](int x, int y, int z) { return values[at(x, y, z)]; }, brainVoxels);
  const bool brainAgrees = CompareSlices("Whole-brain slices, 1 mm brain", brainSlices, brainVoxels, script, passes);

  long smallVoxels = 0;
  const std::vector<Slice> smallSlices = RegionSlices(Width, Height, Depth, Inside, Value, smallVoxels);
  const bool smallAgrees = CompareSlices("Small region", smallSlices, smallVoxels, script, passes);
  return brainAgrees && smallAgrees ? 0 : 1;
}
