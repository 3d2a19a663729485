// Connectivity signatures: the weight curve, the smoothing along the fibre,
// the weighted sums and the signature CSV, each against values this test
// computes on its own.

#include "SpindrelTestFixtures.h"
#include "spindrel.h"

#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

using namespace spindrel_testing;
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::WriteTextFile;

namespace
{
// U-shaped weights: t in [0, 1] along the fibre, the ends pulled in to 0.01
// and 0.99, w = 1 / sqrt(t (1 - t)) + 0.01, normalised to a sum of 1.
std::vector<double> ReferenceWeights(size_t n)
{
  // The weights are computed in double and serve as the yardstick for the library's float curve.
  // The callers pass n of at least 1; for n = 0 the loop never runs and the result is an empty
  // vector.
  std::vector<double> w(n);
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i)
  {
    // A single point would make this 0 / 0, so n = 1 is handled apart. Both end rules below then
    // apply and the later one leaves t = 0.99, which does not matter because normalising a lone
    // weight gives 1.
    double t = n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1);
    // At t = 0 or t = 1 the square root is 0 and the weight infinite, and dividing by an infinite
    // sum would turn the end weights into NaN. At 0.01 and 0.99 the raw weight is about 10.06,
    // against 2.01 in the middle of the fibre.
    if (i == 0)
    {
      t = 0.01;
    }
    if (i == n - 1)
    {
      t = 0.99;
    }
    w[i] = 1.0 / std::sqrt(t * (1.0 - t)) + 0.01;
    sum += w[i];
  }
  for (double& v : w)
  {
    v /= sum;
  }
  return w;
}

// Mirror an index about the ends without repeating the end value, as often
// as needed for short sequences.
int Mirror(int i, int n)
{
  // With one value the period below would be 0, and the remainder by zero is undefined.
  if (n == 1)
  {
    return 0;
  }
  const int period = 2 * (n - 1);
  // In C++ the remainder takes the sign of the dividend, so the period is added and the remainder
  // taken again to land in [0, period). For n = 4 the period is 6, and index -1 becomes -1, then
  // 5.
  i = ((i % period) + period) % period;
  // The second half of a period runs backwards. For n = 4, position 5 maps to 1 and position 4
  // maps to 2, so the sequence reads 0 1 2 3 2 1 and then starts over, with neither end doubled.
  return i < n ? i : period - i;
}

// Gaussian smoothing (41 taps, sigma 5, normalised) of each column, then the
// weighted column sums; not rounded.
std::vector<double> ReferenceSignature(const std::vector<std::vector<double>>& values)
{
  // Rows are positions along the fibre and columns are images. There must be at least one row,
  // since the first one supplies the column count.
  const int n = static_cast<int>(values.size());
  const size_t k = values.front().size();
  std::vector<double> kernel(41);
  double kernelSum = 0.0;
  for (int t = 0; t < 41; ++t)
  {
    // Tap 20 is the centre, so the kernel reaches 20 rows to either side, or four sigma; 2.0 *
    // 25.0 is twice sigma squared. The outermost taps still weigh exp(-8), about 0.0003 of the
    // centre.
    kernel[static_cast<size_t>(t)] = std::exp(-static_cast<double>((t - 20) * (t - 20)) / (2.0 * 25.0));
    kernelSum += kernel[static_cast<size_t>(t)];
  }
  const std::vector<double> weights = ReferenceWeights(static_cast<size_t>(n));
  std::vector<double> signature(k, 0.0);
  for (size_t c = 0; c < k; ++c)
  {
    for (int r = 0; r < n; ++r)
    {
      double smoothed = 0.0;
      for (int t = 0; t < 41; ++t)
      {
        // Mirroring gives every tap a row to read, so the kernel needs no separate normalisation
        // near the ends. Dividing by kernelSum means a constant column passes through unchanged.
        smoothed += kernel[static_cast<size_t>(t)] / kernelSum * values[static_cast<size_t>(Mirror(r + t - 20, n))][c];
      }
      // The weights also sum to 1, so the signature is a weighted mean of the smoothed column and
      // stays on the scale of the image values.
      signature[c] += weights[static_cast<size_t>(r)] * smoothed;
    }
  }
  return signature;
}

// Values that change strongly and unevenly along x, y and z, so a wrong
// border, kernel or axis shows.
float ImageValue(int image, int x, int y, int z)
{
  // The square terms matter: on a purely linear profile a symmetric kernel would change nothing
  // away from the ends. The factor and the 500 keep the images apart, so swapped columns show up.
  // At voxel (6, 2, 3) image 0 gives 222 + 108 + 44 + 300 = 674 and image 1 gives 660 + 44 + 300 +
  // 500 = 1504.
  return static_cast<float>((image + 1) * (37 * x + 3 * x * x) + 11 * y * y + 100 * z + (image == 1 ? 500 : 0));
}

// Builds the images in memory, so the signature core can be tested without the file readers. Image
// k holds ImageValue(k, x, y, z), and its position in the vector is the column it feeds in the
// signature.
std::vector<Spindrel::ImagePointer> MakeImages(const cv::Point3i& size, int count)
{
  std::vector<Spindrel::ImagePointer> images;
  for (int k = 0; k < count; ++k)
  {
    Spindrel::ImagePointer image = Spindrel::ImageType::New();
    Spindrel::ImageType::RegionType region;
    region.SetSize({ { static_cast<itk::SizeValueType>(size.x), static_cast<itk::SizeValueType>(size.y),
                       static_cast<itk::SizeValueType>(size.z) } });
    image->SetRegions(region);
    // Allocate does not clear the pixels by default; the loops below set every voxel of the
    // region.
    image->Allocate();
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
          image->SetPixel({ { x, y, z } }, ImageValue(k, x, y, z));
    images.push_back(image);
  }
  return images;
}

TEST(SpindrelSignature, WeightsAreUShapedAndMatchAnIndependentCurve)
{
  for (const size_t n : { 1u, 2u, 3u, 4u, 5u, 17u, 64u, 1000u })
  {
    const std::vector<float> weights = g_core.createBellCurve(n);
    const std::vector<double> reference = ReferenceWeights(n);
    ASSERT_EQ(weights.size(), n);
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
      // The tolerance scales with the weight, because the end weights are several times larger
      // than the middle ones and a fixed margin would be too loose for the small ones.
      EXPECT_NEAR(weights[i], reference[i], 2e-6 * reference[i] + 1e-9) << "n " << n << " i " << i;
      sum += weights[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-5) << n;
  }
  const std::vector<float> five = g_core.createBellCurve(5);
  // For n = 5, t is 0.01, 0.25, 0.5, 0.75 and 0.99, the raw weights are 10.060, 2.319, 2.010,
  // 2.319 and 10.060, and their sum is 26.770. Dividing gives these values, which also guards
  // against an error shared by the reference function.
  const std::vector<float> expected = { 0.3758f, 0.0866f, 0.0751f, 0.0866f, 0.3758f };
  for (size_t i = 0; i < 5; ++i)
  {
    EXPECT_NEAR(five[i], expected[i], 5e-5) << i;
  }
  EXPECT_EQ(g_core.createBellCurve(1), std::vector<float>{ 1.0f });
  const std::vector<float> two = g_core.createBellCurve(2);
  ASSERT_EQ(two.size(), 2u);
  // Half each, up to the float step between 0.01 and 1 - 0.99.
  EXPECT_NEAR(two[0], 0.5f, 1e-6);
  EXPECT_NEAR(two[1], 0.5f, 1e-6);
  EXPECT_THROW(g_core.createBellCurve(0), std::invalid_argument);
}

TEST(SpindrelSignature, BellCurveWeighsRowsInPlaceAndSumsColumns)
{
  cv::Mat values = (cv::Mat_<float>(3, 2) << 1, 10, 2, 20, 4, -40);
  // Column 0 gives 0.5 + 0.5 + 1 = 2 and column 1 gives 5 + 5 - 10 = 0. All the factors are powers
  // of two, so the float results are exact and can be compared for equality.
  const std::vector<float> sums = g_core.applyBellCurve(values, { 0.5f, 0.25f, 0.25f });
  EXPECT_EQ(sums, (std::vector<float>{ 2.0f, 0.0f }));
  // The caller's matrix itself ends up holding the weighted rows, so code that still needs the
  // unweighted values must copy them first.
  const cv::Mat weighted = (cv::Mat_<float>(3, 2) << 0.5f, 5, 0.5f, 5, 1, -10);
  EXPECT_EQ(cv::norm(values, weighted, cv::NORM_INF), 0.0);
}

// Fibres of 1 to 60 distinct voxels, including paths shorter than the kernel
// (mirrored repeatedly) and longer ones.
TEST(SpindrelSignature, SmoothedWeightedSumsMatchAnIndependentComputation)
{
  const cv::Point3i size(64, 6, 5);
  const std::vector<Spindrel::ImagePointer> images = MakeImages(size, 3);
  // The lengths 20, 21 and 22 surround the point where one reflection is enough. From row 0 the
  // kernel reaches index -20: with 21 rows that mirrors to the last row, 20, while with 20 rows it
  // overshoots and folds again to 18.
  for (const int length : { 1, 2, 3, 7, 20, 21, 22, 41, 60 })
  {
    std::vector<cv::Point3i> voxels;
    std::vector<std::vector<double>> values;
    for (int i = 0; i < length; ++i)
    {
      // x equals i, so no two neighbouring points share a voxel and none is dropped as a repeat.
      // The longest fibre ends at x = 59, inside the width of 64.
      const cv::Point3i v(i, (i * 7) % size.y, (i / 3) % size.z);
      voxels.push_back(v);
      values.push_back({ ImageValue(0, v.x, v.y, v.z), ImageValue(1, v.x, v.y, v.z), ImageValue(2, v.x, v.y, v.z) });
    }
    const std::vector<float> signature = g_core.connectivityCoreFast(voxels.data(), voxels.size(), images);
    const std::vector<double> reference = ReferenceSignature(values);
    ASSERT_EQ(signature.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
    {
      // The core returns whole numbers, so the comparison below has to allow 0.5 for rounding; the
      // relative part covers float arithmetic on large sums.
      EXPECT_EQ(signature[k], std::round(signature[k]));
      EXPECT_NEAR(signature[k], reference[k], 0.5 + 1e-5 * std::fabs(reference[k]))
        << "length " << length << " image " << k;
    }
  }
}

TEST(SpindrelSignature, OnlyImmediateRepeatsOfAVoxelAreDropped)
{
  const std::vector<Spindrel::ImagePointer> images = MakeImages({ 10, 4, 4 }, 2);
  const cv::Point3i a(1, 1, 1), b(6, 2, 3);
  const std::vector<cv::Point3i> withRepeats = { a, a, a, b, b, a };
  // The last a stays because b lies between it and the first run of a. Removing all duplicates
  // instead would leave two rows and change both the weights and the smoothing.
  const std::vector<cv::Point3i> distinct = { a, b, a };
  const std::vector<float> signature = g_core.connectivityCoreFast(withRepeats.data(), withRepeats.size(), images);
  EXPECT_EQ(signature, g_core.connectivityCoreFast(distinct.data(), distinct.size(), images));
  const std::vector<double> reference = ReferenceSignature({ { ImageValue(0, 1, 1, 1), ImageValue(1, 1, 1, 1) },
                                                             { ImageValue(0, 6, 2, 3), ImageValue(1, 6, 2, 3) },
                                                             { ImageValue(0, 1, 1, 1), ImageValue(1, 1, 1, 1) } });
  EXPECT_NEAR(signature[0], reference[0], 0.5 + 1e-5 * reference[0]);
  EXPECT_NEAR(signature[1], reference[1], 0.5 + 1e-5 * reference[1]);

  // One voxel however often: weight 1, no smoothing, the rounded values.
  const std::vector<cv::Point3i> one = { b, b, b, b };
  EXPECT_EQ(g_core.connectivityCoreFast(one.data(), one.size(), images),
            (std::vector<float>{ ImageValue(0, 6, 2, 3), ImageValue(1, 6, 2, 3) }));
  // A fibre without points still yields one zero per image, which keeps the number of columns
  // constant.
  EXPECT_EQ(g_core.connectivityCoreFast(nullptr, 0, images), (std::vector<float>{ 0.0f, 0.0f }));
  // Valid x indices are 0 to 9, so this is the first voxel past the edge. The core throws here and
  // does not clamp; in a full run the clamping happens earlier, when points are mapped to voxels.
  const cv::Point3i outside(10, 0, 0);
  EXPECT_THROW(g_core.connectivityCoreFast(&outside, 1, images), std::out_of_range);
}

// Runs the whole path from image list and fibre file to CSV. Image a encodes the voxel position in
// its value, so a signature of 152 can be read back as voxel (2, 5, 1).
class SpindrelSignatureRun : public ::testing::Test
{
protected:
  void SetUp() override
  {
    folder = MakeScratchDir("sig");
    // Unit voxels, toolkit origin 0: v = (-px, -py, pz), and a non-integral
    // v falls in voxel ceil(v).
    WriteMetaImage(folder + "/a.mha", { 8, 8, 8 }, { 1, 1, 1 }, { 0, 0, 0 },
                   [](int x, int y, int z) { return static_cast<float>(x + 10 * y + 100 * z); });
    // One small negative voxel among large values exercises the number format of the CSV: -0.3
    // rounds to negative zero, and 1234567 has more digits than a stream prints by default.
    WriteMetaImage(folder + "/b.mha", { 8, 8, 8 }, { 1, 1, 1 }, { 0, 0, 0 },
                   [](int x, int y, int z) { return x == 3 && y == 3 && z == 3 ? -0.3f : 1234567.0f; });
    WriteTextFile(folder + "/list.txt", folder + "/a.mha, " + folder + "/b.mha\n");
  }

  int Run(const std::string& list, const std::string& fibres, std::vector<std::string>* log = nullptr)
  {
    // The expected results are 0 and 1, so -1 cannot be mistaken for either of them if the call
    // never assigns a status.
    int status = -1;
    const std::vector<std::string> lines =
      CaptureStdoutLines([&] { status = g_core.genConnectivitySig(list, folder + "/sig.csv", fibres); });
    if (log != nullptr)
    {
      *log = lines;
    }
    return status;
  }

  // Scratch folder without a trailing slash; it holds the inputs and the sig.csv that Run writes.
  std::string folder;
};

TEST_F(SpindrelSignatureRun, WritesOneLinePerRecordInFileOrder)
{
  // Record 0 stays in voxel (3, 3, 3); record 1 has no points; record 2 sits
  // in voxel (2, 5, 1); record 3 runs far outside and is clamped to (6, 6, 6).
  WriteBinaryFile(folder + "/fibres.Bfloat",
                  FibreFileBytes({ Fibre({ { -2.3f, -2.3f, 2.3f }, { -2.2f, -2.4f, 2.1f } }, 5), Fibre({}, 6),
                                   Fibre({ { -1.5f, -4.5f, 0.5f } }, 7), Fibre({ { -500, -500, 500 } }, 8) }));
  std::vector<std::string> log;
  ASSERT_EQ(Run(folder + "/list.txt", folder + "/fibres.Bfloat", &log), 0);
  // Each fibre here stays in one voxel, so its line is the plain rounded image value: 3 + 30 + 300
  // = 333, 2 + 50 + 100 = 152 and 6 + 60 + 600 = 666. The record without points keeps its line, so
  // line numbers still match record numbers.
  EXPECT_EQ(ReadTextFile(folder + "/sig.csv"), "333, -0\n0, 0\n152, 1.23457e+06\n666, 1.23457e+06\n");
  const std::vector<std::string> expectedOrder = { "Image Loading : ",
                                                   "Reading TDI files (2) ...",
                                                   "Fiber Loading: ",
                                                   "Affine Transform..",
                                                   "Generating Connectivity..",
                                                   "Saving output file ",
                                                   "Finished Connectivity Signature generation!" };
  // Counts the expected prefixes met so far. It advances only on the one due next, so other log
  // lines may come between them but a swapped order leaves the count short.
  size_t next = 0;
  for (const std::string& line : log)
  {
    if (next < expectedOrder.size() && line.rfind(expectedOrder[next], 0) == 0)
    {
      ++next;
    }
  }
  EXPECT_EQ(next, expectedOrder.size());
}

TEST_F(SpindrelSignatureRun, OneImageGivesOneValuePerLine)
{
  WriteTextFile(folder + "/one.txt", folder + "/a.mha");
  // v = 1.5 and 4.5 end on a half after the shift (2.0, 5.0); 3.2 and 5.2 go up.
  WriteBinaryFile(folder + "/fibres.Bfloat",
                  FibreFileBytes({ Fibre({ { -1.5f, -4.5f, 0.5f } }), Fibre({ { -3.2f, -3.2f, 5.2f } }) }));
  ASSERT_EQ(Run(folder + "/one.txt", folder + "/fibres.Bfloat"), 0);
  // The second fibre lies in voxel (4, 4, 6), which gives 4 + 40 + 600 = 644. With a single image
  // the line carries no separator.
  EXPECT_EQ(ReadTextFile(folder + "/sig.csv"), "152\n644\n");
}

TEST_F(SpindrelSignatureRun, ImagesOfDifferentSizesStopTheRun)
{
  WriteMetaImage(folder + "/small.mha", { 7, 8, 8 }, { 1, 1, 1 }, { 0, 0, 0 }, [](int, int, int) { return 1.0f; });
  WriteTextFile(folder + "/mixed.txt", folder + "/a.mha\n" + folder + "/b.mha\n" + folder + "/small.mha\n");
  // The fibre file is valid, so the differing image size is what has to stop the run.
  WriteBinaryFile(folder + "/fibres.Bfloat", FibreFileBytes({ Fibre({ { -1, -1, 1 } }) }));
  std::vector<std::string> log;
  EXPECT_EQ(Run(folder + "/mixed.txt", folder + "/fibres.Bfloat", &log), 1);
  // The sizes are printed as highest indices, 7 for 8 voxels and 6 for 7, and the image number
  // counts from 0, so Image2 is the third in the list.
  EXPECT_TRUE(AnyLineContains(log, "Error.Exiting as images size does not match:[7, 7, 7] vs[6, 7, 7]At Image2"));
  EXPECT_FALSE(FileExists(folder + "/sig.csv"));
}

// Damaged records stop the read with a log line; nothing is written.
TEST_F(SpindrelSignatureRun, DamagedOrEmptyFibreFilesAreRefused)
{
  // An intact record of 32 bytes: count and seed take 4 bytes each and the two points 12 bytes
  // each. Placed first, it makes the damaged record number 1 and shows that a good start does not
  // save the file.
  const std::string good = FibreRecordBytes(Fibre({ { -1, -1, 1 }, { -2, -2, 2 } }));
  struct Case
  {
    std::string name;
    std::string bytes;
    std::string expectedLine; // "@" stands for the fibre file's path
  };
  // The 36 zero bytes after a damaged header have room for three points, so a count of 4, needing
  // 48 bytes, runs past the end. The counts 2.5 and 0.5 must be rejected as they stand, since
  // truncating them would give the plausible counts 2 and 0.
  const std::vector<Case> cases = {
    { "negative count", good + BigEndianBytes(-3) + BigEndianBytes(0) + std::string(36, '\0'),
      "Error. Fiber record 1 has an invalid point count (-3) in: @" },
    { "count beyond the end", good + BigEndianBytes(4) + BigEndianBytes(0) + std::string(36, '\0'),
      "Error. Fiber record 1 claims 4 points, more than the rest of the file holds: @" },
    { "huge count", BigEndianBytes(3e9f) + BigEndianBytes(0),
      "Error. Fiber record 0 has an invalid point count (3e+09) in: @" },
    { "fractional count", good + BigEndianBytes(2.5f) + BigEndianBytes(0) + std::string(36, '\0'),
      "Error. Fiber record 1 has an invalid point count (2.5) in: @" },
    { "half a point", BigEndianBytes(0.5f) + BigEndianBytes(0) + good,
      "Error. Fiber record 0 has an invalid point count (0.5) in: @" },
    { "not a number", BigEndianBytes(std::nanf("")) + BigEndianBytes(0),
      "Error. Fiber record 0 has an invalid point count (nan) in: @" },
    { "cut header", good + std::string(5, '\0'), "Error. Fiber record 1 is cut short in: @" },
    { "cut points", good.substr(0, good.size() - 1),
      "Error. Fiber record 0 claims 2 points, more than the rest of the file holds: @" },
    { "point not a number", good + FibreRecordBytes(Fibre({ { -1, std::nanf(""), 1 } })),
      "Error. @: fiber record 1, point 0 lies at (-1, nan, 1) mm, which is not a position in a scan" },
    { "point at infinity", FibreRecordBytes(Fibre({ { -1, -1, 1 }, { -INFINITY, -1, 1 } })),
      "Error. @: fiber record 0, point 1 lies at (-inf, -1, 1) mm, which is not a position in a scan" },
    { "point a light year away", FibreRecordBytes(Fibre({ { 1e30f, -1, 1 } })),
      "Error. @: fiber record 0, point 0 lies at (1e+30, -1, 1) mm, which is not a position in a scan" },
    { "empty file", "", "Error. Cannot read:@" },
    { "records without points", FibreFileBytes({ Fibre({}), Fibre({}) }), "Error. Cannot read:@" },
  };
  for (const Case& c : cases)
  {
    const std::string path = folder + "/" + c.name + ".Bfloat";
    WriteBinaryFile(path, c.bytes);
    std::string expected = c.expectedLine;
    expected.replace(expected.find('@'), 1, path);
    std::vector<std::string> log;
    EXPECT_EQ(Run(folder + "/list.txt", path, &log), 1) << c.name;
    // Including the text that follows the message pins its end as well, so extra words after the
    // expected line would fail the test.
    EXPECT_TRUE(AnyLineContains(log, expected + " Time: ")) << expected;
    // Every run in this test is expected to fail, so the file can be checked for without removing
    // it between cases.
    EXPECT_FALSE(FileExists(folder + "/sig.csv")) << c.name;
  }
  std::vector<std::string> log;
  EXPECT_EQ(Run(folder + "/list.txt", folder + "/absent.Bfloat", &log), 1);
  EXPECT_TRUE(AnyLineContains(log, "Error. Cannot read:" + folder + "/absent.Bfloat"));
  EXPECT_EQ(Run(folder + "/absent-list.txt", folder + "/absent.Bfloat", &log), 1);
  EXPECT_TRUE(AnyLineContains(log, "Error. Cannot read images from:" + folder + "/absent-list.txt"));
}

// Images whose voxels cannot be trusted stop the run before anything is
// written, with a line naming the image: a value that is not a finite number
// would end as "nan" in the signatures, and a cut compressed file would read
// as zeros. (The NIfTI reader itself turns such values into 0.)
TEST_F(SpindrelSignatureRun, ImagesWithNonFiniteOrMissingVoxelsAreRefusedNamingTheImage)
{
  const auto positionCode = [](int x, int y, int z) { return static_cast<float>(x + 10 * y + 100 * z); };
  // Builds a voxel function that returns the position code everywhere except at (2, 5, 1). The
  // inner lambda captures by copy because it outlives the call that made it.
  const auto withValueAt = [positionCode](float value)
  {
    return [positionCode, value](int x, int y, int z)
    { return x == 2 && y == 5 && z == 1 ? value : positionCode(x, y, z); };
  };
  // The bytes of a whole NIfTI file of the fixture grid.
  WriteNifti(folder + "/whole.nii", { 8, 8, 8 }, { 1, 1, 1 }, { 0, 0, 0 }, positionCode);
  const std::string nifti = ReadBinaryFile(folder + "/whole.nii");
  struct Case
  {
    std::string name;
    // Creates the damaged image at the given path, so each case chooses its own format and way of
    // breaking the file.
    std::function<void(const std::string&)> write;
    std::string expectedLine; // "@" stands for the image's path
  };
  // The two compressed cases break different layers: cut.nii.gz is a complete gzip stream around
  // shortened image bytes, while cut-stream.nii.gz is a shortened stream around complete ones. For
  // the plain cut.nii only the path is required in the log, not the wording.
  const std::vector<Case> cases = {
    { "nan.mha",
      [&](const std::string& path) {
        WriteMetaImage(path, { 8, 8, 8 }, { 1, 1, 1 }, { 0, 0, 0 }, withValueAt(std::nanf("")));
      },
      "Error. @ holds a value that is not a finite number (nan) at voxel (2, 5, 1)" },
    { "infinite.mha",
      [&](const std::string& path) {
        WriteMetaImage(path, { 8, 8, 8 }, { 1, 1, 1 }, { 0, 0, 0 },
                       withValueAt(-std::numeric_limits<float>::infinity()));
      },
      "Error. @ holds a value that is not a finite number (-inf) at voxel (2, 5, 1)" },
    { "cut.nii.gz", [&](const std::string& path) { WriteGzipFile(path, nifti.substr(0, nifti.size() - 700)); },
      "Error. @ is cut short" },
    { "cut-stream.nii.gz",
      [&](const std::string& path)
      {
        WriteGzipFile(path, nifti);
        const std::string whole = ReadBinaryFile(path);
        WriteBinaryFile(path, whole.substr(0, whole.size() * 2 / 3));
      },
      "Error. @ is cut short" },
    { "cut.nii", [&](const std::string& path) { WriteBinaryFile(path, nifti.substr(0, nifti.size() - 700)); }, "@" },
  };
  WriteBinaryFile(folder + "/fibres.Bfloat",
                  FibreFileBytes({ Fibre({ { -1, -1, 1 } }), Fibre({ { -2.5f, -5.5f, 1.5f } }) }));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/" + c.name;
    c.write(path);
    // The bad image first (its header gives the geometry) and second.
    for (const std::string& list : { path + "\n" + folder + "/a.mha\n", folder + "/a.mha\n" + path + "\n" })
    {
      WriteTextFile(folder + "/bad-list.txt", list);
      std::string expected = c.expectedLine;
      expected.replace(expected.find('@'), 1, path);
      // Clears any output left from before, so the check below speaks for this run alone.
      std::remove((folder + "/sig.csv").c_str());
      std::vector<std::string> log;
      EXPECT_EQ(Run(folder + "/bad-list.txt", folder + "/fibres.Bfloat", &log), 1);
      EXPECT_TRUE(AnyLineContains(log, expected)) << expected;
      EXPECT_TRUE(AnyLineContains(log, "Error. Cannot read images from:" + folder + "/bad-list.txt"));
      EXPECT_FALSE(FileExists(folder + "/sig.csv"));
    }
  }
  // The whole compressed file is read as the plain one is.
  WriteGzipFile(folder + "/whole.nii.gz", nifti);
  WriteTextFile(folder + "/good-list.txt", folder + "/whole.nii.gz\n" + folder + "/whole.nii\n");
  ASSERT_EQ(Run(folder + "/good-list.txt", folder + "/fibres.Bfloat"), 0);
  // The index is v + 0.5 rounded half to even. The first point has v = (1, 1, 1), and 1.5 goes to
  // 2, giving 222. The second has v = (2.5, 5.5, 1.5), which lands in voxel (3, 6, 2) and gives 3
  // + 60 + 200 = 263.
  EXPECT_EQ(ReadTextFile(folder + "/sig.csv"), "222, 222\n263, 263\n");
}

TEST_F(SpindrelSignatureRun, AnOutputThatCannotBeCreatedIsAFailure)
{
  WriteBinaryFile(folder + "/fibres.Bfloat", FibreFileBytes({ Fibre({ { -1, -1, 1 } }) }));
  // Calls the library directly because Run always writes to sig.csv in the scratch folder. The
  // inputs are valid, so the failure comes from the output path, whose parent folders were not
  // created.
  std::vector<std::string> log = CaptureStdoutLines(
    [&]
    {
      EXPECT_EQ(g_core.genConnectivitySig(folder + "/list.txt", folder + "/no/such/sig.csv", folder + "/fibres.Bfloat"),
                1);
    });
  EXPECT_TRUE(AnyLineContains(log, "Error. Cannot create: " + folder + "/no/such/sig.csv"));
  // The closing success line must be absent too, since a user reading only the log would otherwise
  // take the run as finished.
  EXPECT_FALSE(AnyLineContains(log, "Finished Connectivity Signature generation!"));
}
} // namespace
