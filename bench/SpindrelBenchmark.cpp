// The fibre-tract library on a synthetic tractography of 60,000 fibres
// against 20 noisy track-density images: time (wall, user and system) of each
// step, and of each clustering iteration. A small timed program rather than a
// Google Benchmark: one pass of each step is long enough to measure, and the
// labels' checksum and the log-likelihood trace it prints show whether a
// change of the code changed the results.
//
//   build/bench/tevra_spindrel_bench [fibres] [clustering iterations]
//
// Defaults: 60000 fibres, 20 iterations of the mixture fit.
#include "MNM.h"
#include "spindrel.h"
#include "spindrelApi.h"

#include <itkImage.h>
#include <itkImageFileWriter.h>
#include <itkMetaImageIO.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
using ImageType = itk::Image<float, 3>;

constexpr int kImages = 20;
constexpr int kSize[3] = { 64, 64, 48 };
constexpr float kSpacing[3] = { 2.0f, 2.0f, 2.0f };
constexpr int kPointsPerFibre = 60;

// Wall, user and system seconds since construction.
class StepTimer
{
public:
  StepTimer() : m_wall(std::chrono::steady_clock::now()), m_usage(Usage()) {}
  // Prints the differences between the clock and usage readings taken now and those kept at
  // construction. RUSAGE_SELF sums over all threads of the process, so user time can exceed wall
  // time when a step runs in parallel.
  void Report(const std::string& step) const
  {
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count();
    const rusage now = Usage();
    std::printf("%-34s wall %8.3f s   user %8.3f s   system %8.3f s\n", step.c_str(), wall,
                Seconds(now.ru_utime) - Seconds(m_usage.ru_utime), Seconds(now.ru_stime) - Seconds(m_usage.ru_stime));
    std::fflush(stdout);
  }

private:
  static rusage Usage()
  {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage;
  }
  static double Seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6; }
  std::chrono::steady_clock::time_point m_wall;
  rusage m_usage;
};

std::string MakeScratchFolder()
{
  // mkdtemp overwrites the X characters in place, so the pattern must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/tmp/tevra-spindrel-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr)
  {
    throw std::runtime_error("cannot make a scratch folder for the benchmark");
  }
  return pattern;
}

// Image k: a bright blob (peak 1000, about 8 voxels wide) at its own place,
// on uniform noise of 0 ... 20. The blobs lie on a ring, so a fibre between
// two of them passes near few others.
std::vector<std::array<float, 3>> BlobCentres()
{
  // Centres are in voxels. For example k = 0 gives (54, 32, 12), and k = 5, a quarter turn on,
  // gives (32, 54, 20); z cycles through 12, 20, 28 and 36, inside the 48 slices.
  std::vector<std::array<float, 3>> centres;
  for (int k = 0; k < kImages; ++k)
  {
    const double angle = 2.0 * M_PI * k / kImages;
    centres.push_back({ static_cast<float>(32.0 + 22.0 * std::cos(angle)),
                        static_cast<float>(32.0 + 22.0 * std::sin(angle)), static_cast<float>(12 + (k % 4) * 8) });
  }
  return centres;
}

// Writes the images and, beside them, a list of their bare file names without the folder. It draws
// one random number per voxel from the generator that WriteFibres uses next, so changing the image
// count or size also changes the fibres.
void WriteImages(const std::string& folder, std::mt19937& random)
{
  const auto centres = BlobCentres();
  std::uniform_real_distribution<float> noise(0.0f, 20.0f);
  std::ofstream list(folder + "/images.txt");
  for (int k = 0; k < kImages; ++k)
  {
    auto image = ImageType::New();
    image->SetRegions(
      ImageType::SizeType{ { static_cast<itk::SizeValueType>(kSize[0]), static_cast<itk::SizeValueType>(kSize[1]),
                             static_cast<itk::SizeValueType>(kSize[2]) } });
    const double spacing[3] = { kSpacing[0], kSpacing[1], kSpacing[2] };
    image->SetSpacing(spacing);
    image->Allocate();
    float* voxel = image->GetBufferPointer();
    // x runs fastest and z slowest, which is the order of the ITK buffer; the pointer simply
    // advances, so the loops must stay nested this way.
    for (int z = 0; z < kSize[2]; ++z)
    {
      for (int y = 0; y < kSize[1]; ++y)
      {
        for (int x = 0; x < kSize[0]; ++x)
        {
          // The divisor 32 is 2 * 4 * 4, a Gaussian with a standard deviation of 4 voxels: at 4
          // voxels from the centre the blob has fallen to about 607 of its 1000.
          const float dx = x - centres[k][0], dy = y - centres[k][1], dz = z - centres[k][2];
          *voxel++ = 1000.0f * std::exp(-(dx * dx + dy * dy + dz * dz) / 32.0f) + noise(random);
        }
      }
    }
    const std::string name = "tdi_" + std::to_string(k) + ".mha";
    auto writer = itk::ImageFileWriter<ImageType>::New();
    writer->SetImageIO(itk::MetaImageIO::New());
    writer->SetFileName(folder + "/" + name);
    writer->SetInput(image);
    writer->Update();
    list << name << "\n";
  }
}

// Appends the four bytes of the float, highest first. Shifting the word rather than copying its
// memory gives the same bytes on any host: 60.0f is stored as 42 70 00 00.
void PutBigEndian(float value, std::string& bytes)
{
  std::uint32_t word;
  std::memcpy(&word, &value, 4);
  for (int shift = 24; shift >= 0; shift -= 8)
  {
    bytes.push_back(static_cast<char>((word >> shift) & 0xffu));
  }
}

// Fibres between two blob centres with a sideways wobble, as millimetres of
// the fibre convention (first two axes flipped against the image toolkit's).
void WriteFibres(const std::string& path, int fibres, std::mt19937& random)
{
  const auto centres = BlobCentres();
  std::uniform_int_distribution<int> pick(0, kImages - 1);
  std::normal_distribution<float> jitter(0.0f, 1.5f);
  std::string bytes;
  // Each fibre takes 8 header bytes and 12 per point, 728 in all with 60 points. The reading loop
  // in main relies on this fixed record length.
  bytes.reserve(static_cast<size_t>(fibres) * (8 + 12 * kPointsPerFibre));
  for (int f = 0; f < fibres; ++f)
  {
    // Both ends are drawn independently, so they can be the same blob; such a fibre bulges out
    // from its centre and returns to it.
    const auto& from = centres[static_cast<size_t>(pick(random))];
    const auto& to = centres[static_cast<size_t>(pick(random))];
    const float offset[3] = { jitter(random), jitter(random), jitter(random) };
    PutBigEndian(static_cast<float>(kPointsPerFibre), bytes);
    PutBigEndian(0.0f, bytes);
    for (int p = 0; p < kPointsPerFibre; ++p)
    {
      const float t = static_cast<float>(p) / (kPointsPerFibre - 1);
      // The bend is 0 at both ends and reaches 1 at t = 0.5, so the sideways offset moves the
      // middle of the fibre and leaves its ends at the blobs, apart from the small jitter of each
      // point.
      const float bend = 4.0f * t * (1.0f - t);
      float voxel[3];
      for (int a = 0; a < 3; ++a)
      {
        voxel[a] = from[a] + t * (to[a] - from[a]) + bend * offset[a] + 0.3f * jitter(random);
      }
      // Voxel (54, 32, 12) becomes (-108, -64, 24) mm: each index is scaled by the 2 mm spacing,
      // and x and y change sign.
      PutBigEndian(-voxel[0] * kSpacing[0], bytes);
      PutBigEndian(-voxel[1] * kSpacing[1], bytes);
      PutBigEndian(voxel[2] * kSpacing[2], bytes);
    }
  }
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Times of the clustering's iteration lines, as the callback receives them.
std::vector<std::chrono::steady_clock::time_point> g_iterationTimes;
std::vector<std::string> g_iterationLines;

// Keeps only the lines that begin with "it:", storing the arrival time and a copy of the text
// together, so both vectors keep the same length and order.
void RecordClusteringLine(const char* text)
{
  if (std::strncmp(text, "it:", 3) == 0)
  {
    g_iterationTimes.push_back(std::chrono::steady_clock::now());
    g_iterationLines.emplace_back(text);
  }
}

// Turns commas into blanks so that stream extraction can split the numbers. A blank line still
// adds an empty row, which keeps the row index equal to the line index; main uses that index as
// the fibre number.
std::vector<std::vector<double>> ReadSignatures(const std::string& path)
{
  std::vector<std::vector<double>> rows;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line))
  {
    for (char& c : line)
    {
      c = c == ',' ? ' ' : c;
    }
    std::istringstream values(line);
    std::vector<double> row;
    double value;
    while (values >> value)
    {
      row.push_back(value);
    }
    rows.push_back(row);
  }
  return rows;
}
} // namespace

int main(int argc, char** argv)
{
  const int fibres = argc > 1 ? std::atoi(argv[1]) : 60000;
  const int iterations = argc > 2 ? std::atoi(argv[2]) : 20;
  const std::string folder = MakeScratchFolder();
  // The fixed seed gives the same images and fibres on each run, so checksums can be compared. The
  // standard distributions may draw differently in another standard library, so compare only runs
  // built with the same one.
  std::mt19937 random(20240611u);
  WriteImages(folder, random);
  WriteFibres(folder + "/fibres.Bfloat", fibres, random);
  std::printf("%d fibres of %d points, %d images of %d x %d x %d voxels, %d clustering iterations\n", fibres,
              kPointsPerFibre, kImages, kSize[0], kSize[1], kSize[2], iterations);

  // The library's log lines go to standard output; they are not wanted here.
  std::ofstream quiet("/dev/null");
  // Only std::cout is redirected; the timers print with printf and stay visible. The old buffer
  // must be put back before quiet is destroyed.
  std::streambuf* const console = std::cout.rdbuf(quiet.rdbuf());

  {
    const StepTimer timer;
    g_core.genConnectivitySig(folder + "/images.txt", folder + "/signatures.csv", folder + "/fibres.Bfloat");
    timer.Report("signatures (whole step)");
  }
  // Its two parts on their own: points to voxels, and the signatures.
  {
    cv::Mat affine;
    cv::Point3f origin;
    const std::vector<Spindrel::ImagePointer> images = g_core.readImages(folder + "/images.txt", affine, origin);
    std::vector<cv::Point3f> points;
    {
      std::ifstream file(folder + "/fibres.Bfloat", std::ios::binary);
      std::vector<unsigned char> record(8 + 12 * kPointsPerFibre);
      // A read succeeds only for a whole record, so the loop ends at the end of the file. The
      // header's point count is skipped, since WriteFibres gives every fibre the same number of
      // points.
      while (file.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(record.size())))
      {
        for (int p = 0; p < kPointsPerFibre; ++p)
        {
          float xyz[3];
          for (int a = 0; a < 3; ++a)
          {
            // The coordinate's offset in the record: point 1, axis 2 starts at byte 8 + 12 + 8 =
            // 28. The bytes are widened to 32 bits before shifting, so a high first byte cannot
            // overflow a signed int.
            const unsigned char* b = &record[static_cast<size_t>(8 + 12 * p + 4 * a)];
            const std::uint32_t word = (std::uint32_t{ b[0] } << 24) | (std::uint32_t{ b[1] } << 16) |
                                       (std::uint32_t{ b[2] } << 8) | std::uint32_t{ b[3] };
            std::memcpy(&xyz[a], &word, 4);
          }
          points.emplace_back(xyz[0], xyz[1], xyz[2]);
        }
      }
    }
    // One below the last index on each axis: (62, 62, 46) for this grid.
    const cv::Point3i maxIndex(kSize[0] - 2, kSize[1] - 2, kSize[2] - 2);
    std::vector<cv::Point3i> voxels;
    {
      const StepTimer timer;
      voxels = g_core.affineTransform(points, affine, origin, maxIndex);
      timer.Report("  points to voxels");
    }
    {
      const StepTimer timer;
      // Steps through the voxels one fibre at a time, which relies on their being in the order of
      // the points. The results are dropped, as only the time is wanted here.
      for (size_t f = 0; f + kPointsPerFibre <= voxels.size(); f += kPointsPerFibre)
      {
        g_core.connectivityCoreFast(voxels.data() + f, kPointsPerFibre, images);
      }
      timer.Report("  signatures of the fibres");
    }
  }
  std::cout.rdbuf(console);

  // Clustering: the exported step's preparation and fit, with a bounded
  // number of iterations (the exported step allows up to 500).
  std::vector<int> labels;
  // The fibre number of each clustered row, in step with labels: labels[j] belongs to fibre
  // keptRows[j].
  std::vector<size_t> keptRows;
  {
    registerCallback(&RecordClusteringLine);
    const std::vector<std::vector<double>> rows = ReadSignatures(folder + "/signatures.csv");
    std::vector<std::vector<double>> kept;
    for (size_t i = 0; i < rows.size(); ++i)
    {
      // Keeps fibres whose largest signature value exceeds 50. The empty test must come first,
      // because max_element of an empty row returns an end iterator that may not be dereferenced.
      if (!rows[i].empty() && *std::max_element(rows[i].begin(), rows[i].end()) > 50.0)
      {
        kept.push_back(rows[i]);
        keptRows.push_back(i);
      }
    }
    cv::Mat signatures(static_cast<int>(kept.size()), kImages, CV_64F);
    for (int r = 0; r < signatures.rows; ++r)
    {
      for (int c = 0; c < kImages; ++c)
      {
        signatures.at<double>(r, c) = kept[static_cast<size_t>(r)][static_cast<size_t>(c)];
      }
    }
    std::printf("%d of %zu fibres kept for clustering\n", signatures.rows, rows.size());
    MNM model;
    const StepTimer timer;
    const auto start = std::chrono::steady_clock::now();
    const cv::Mat counts = MNM::prepareCounts(signatures);
    timer.Report("clustering: DF-IDF counts");
    const StepTimer fitTimer;
    // The 200 matches the 4 x 50 cluster numbers that the extraction step below writes into its
    // groups.
    labels = model.fitMixture(counts, 200, iterations, 0.001, cv::Mat(), cv::Mat(), false);
    fitTimer.Report("clustering: mixture fit");
    registerCallback(nullptr);
    // This is zero, so the first interval runs from start and includes preparing the counts. With
    // lines at 2.0, 2.5 and 3.1 s the longest is 2.0 s, while the mean, taken between the first
    // and last line, is 1.1 / 2 = 0.55 s.
    double previous = std::chrono::duration<double>(start - start).count();
    double longest = 0.0;
    for (const auto& time : g_iterationTimes)
    {
      const double at = std::chrono::duration<double>(time - start).count();
      longest = std::max(longest, at - previous);
      previous = at;
    }
    if (!g_iterationTimes.empty())
    {
      const double total = std::chrono::duration<double>(g_iterationTimes.back() - g_iterationTimes.front()).count();
      std::printf("%-34s mean %8.3f s   longest %8.3f s   (%zu iterations)\n", "clustering: one iteration",
                  g_iterationTimes.size() > 1 ? total / static_cast<double>(g_iterationTimes.size() - 1) : 0.0, longest,
                  g_iterationTimes.size());
      std::printf("last iteration: %s\n", g_iterationLines.back().c_str());
      // Each character is mixed in by an exclusive or and a multiplication that wraps modulo 2^64,
      // so the result depends on the order of the characters as well as their values.
      std::uint64_t trace = 1469598103934665603ull;
      for (const std::string& line : g_iterationLines)
      {
        for (const char c : line)
        {
          trace = (trace ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
      }
      std::printf("log-likelihood trace checksum %016llx\n", static_cast<unsigned long long>(trace));
    }
  }
  std::uint64_t checksum = 1469598103934665603ull;
  for (const int label : labels)
  {
    // Adding 1 maps a label of -1 to 0 before widening. Renumbering the same clusters changes the
    // checksum.
    checksum = (checksum ^ static_cast<std::uint64_t>(label + 1)) * 1099511628211ull;
  }
  std::printf("labels: %zu, checksum %016llx\n", labels.size(), static_cast<unsigned long long>(checksum));

  // Extraction: the fibres of 4 groups of 50 clusters into 4 files.
  {
    // The three files are closed at the end of this block, which flushes them before extractTract
    // opens them.
    std::ofstream labelFile(folder + "/labels.csv");
    // Spreads the labels back over all fibres, one line each. Fibres left out of the clustering
    // keep -1, a number that appears in no group.
    std::vector<int> fibreLabels(static_cast<size_t>(fibres), -1);
    for (size_t j = 0; j < keptRows.size(); ++j)
    {
      fibreLabels[keptRows[j]] = labels[j];
    }
    for (const int label : fibreLabels)
    {
      labelFile << label << "\n";
    }
    std::ofstream groups(folder + "/groups.csv");
    std::ofstream names(folder + "/names.txt");
    for (int g = 0; g < 4; ++g)
    {
      for (int c = 0; c < 50; ++c)
      {
        // Group 0 lists clusters 0 to 49 and group 3 lists 150 to 199, so the groups do not
        // overlap.
        groups << (c > 0 ? ", " : "") << 50 * g + c;
      }
      groups << "\n";
      names << "tract" << g << "\n";
    }
  }
  {
    std::cout.rdbuf(quiet.rdbuf());
    const StepTimer timer;
    g_core.extractTract(folder + "/out_", "", folder + "/groups.csv", folder + "/names.txt", folder + "/labels.csv",
                        folder + "/fibres.Bfloat");
    std::cout.rdbuf(console);
    timer.Report("extraction");
  }

  std::filesystem::remove_all(folder);
  return 0;
}
