/*
 * Checks the tensor fit and its scalar maps against synthetic diffusion series whose tensors are
 * known in advance. Helpers write an image, a mask and two text files into a scratch folder,
 * DiffusionDerivatives::Run reads them from disk, and the returned maps are compared with values
 * computed from the same eigenvalues. Image and text files agree because both are built from
 * VolumeDirections and bValue, so a change to either reaches both. Other tests hand b-value lists
 * straight to DiffusionTensorMaps, check the wording of refusals, and call RunDiffusionMeasures
 * with the registration program replaced by a lambda.
 */
#include "DiffusionDerivatives.h"

#include "DiffusionMeasuresRun.h"

#include "DiffusionTensorMaps.h"
#include "DiffusionTestData.h"
#include "ImageFixtures.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace diffusion_testing;

namespace
{
// Voxels are addressed below by their flat buffer index, which runs along x first: voxel 1 is (1,
// 0, 0), voxel 3 is (0, 1, 0) and voxel 6 is (0, 0, 1).
constexpr unsigned int sizeX = 3, sizeY = 2, sizeZ = 2, voxelCount = sizeX * sizeY * sizeZ;
// In s/mm2, which puts the eigenvalues in mm2/s: an eigenvalue of 1.7e-3 gives an exponent of 1.7.
constexpr double bValue = 1000;

// The three diffusivities of one tensor, listed from largest to smallest.
struct Eigenvalues
{
  double l1, l2, l3;
};

// Voxel 1 is isotropic; the others alternate between two anisotropic tensors.
Eigenvalues EigenvaluesOf(std::size_t voxel)
{
  if (voxel == 1)
  {
    return { 0.8e-3, 0.8e-3, 0.8e-3 };
  }
  // The even voxels have a trace of 2.3e-3, the odd ones 2.4e-3. Voxel 1 has 2.4e-3 as well, so
  // the trace alone would not reveal a mix-up of voxels 1 and 3; the anisotropy, radial and axial
  // maps do.
  return voxel % 2 == 0 ? Eigenvalues{ 1.7e-3, 0.4e-3, 0.2e-3 } : Eigenvalues{ 1.2e-3, 0.9e-3, 0.3e-3 };
}

// Volumes 0 and 4 are baselines; the others follow twelve directions.
std::vector<Direction> VolumeDirections()
{
  std::vector<Direction> directions = GradientDirections(12);
  // The order of the two insertions matters: this one moves the directions to positions 1 to 12,
  // so the next one, at position 4, lands after three weighted volumes. The result has 14 entries,
  // and the baseline in the middle catches code that expects baselines only at the front.
  directions.insert(directions.begin(), Direction(0.0, 0.0, 0.0));
  directions.insert(directions.begin() + 4, Direction(0.0, 0.0, 0.0));
  return directions;
}

// The pixel type cannot be deduced from a nested Pointer type, so callers have to name it, as in
// WriteImage<short>(image, file). A failed write leaves as an ITK exception and fails the calling
// test.
template <class TPixel>
void WriteImage(const typename itk::Image<TPixel, 4>::Pointer& image, const std::string& file)
{
  auto writer = itk::ImageFileWriter<itk::Image<TPixel, 4>>::New();
  writer->SetInput(image);
  writer->SetFileName(file);
  writer->Update();
}

// The diffusion-weighted image with baseline S0 = s0 + 10 * voxel.
template <class TPixel>
void WriteDwi(const std::string& file, double s0)
{
  const auto directions = VolumeDirections();
  auto dwi = itk::Image<TPixel, 4>::New();
  typename itk::Image<TPixel, 4>::RegionType region;
  // The fourth dimension is the volume, one for each direction, so the image has 3 x 2 x 2 x 14
  // pixels.
  region.SetSize({ { sizeX, sizeY, sizeZ, directions.size() } });
  dwi->SetRegions(region);
  dwi->Allocate();
  for (std::size_t k = 0; k < directions.size(); ++k)
  {
    for (std::size_t voxel = 0; voxel < voxelCount; ++voxel)
    {
      const Eigenvalues e = EigenvaluesOf(voxel);
      const double signal = Signal(s0 + 10.0 * voxel, bValue, RotatedTensor(e.l1, e.l2, e.l3), directions[k]);
      // Volumes lie one after another in the buffer: voxel 5 of volume 2 is at 5 + 12 * 2 = 29.
      // Integer types are rounded first because the cast alone would cut off the fraction and bias
      // the signals downwards by half a unit on average.
      dwi->GetBufferPointer()[voxel + voxelCount * k] =
        static_cast<TPixel>(std::is_integral<TPixel>::value ? std::round(signal) : signal);
    }
  }
  WriteImage<TPixel>(dwi, file);
}

// Every voxel inside but voxel 0 (value 0) and voxel 3 (the given value).
template <class TPixel>
void WriteMask(const std::string& file, TPixel voxel3 = 1)
{
  using Mask = itk::Image<TPixel, 3>;
  auto mask = imageio_testing::MakeIndexImage<Mask>({ sizeX, sizeY, sizeZ });
  // A fill value of 2 rather than 1 makes the tests show that a positive value other than 1 counts
  // as inside. With the default for voxel 3, the mask holds 0, 1 and 2 at once.
  mask->FillBuffer(2);
  mask->GetBufferPointer()[0] = 0;
  mask->GetBufferPointer()[3] = voxel3;
  auto writer = itk::ImageFileWriter<Mask>::New();
  writer->SetInput(mask);
  writer->SetFileName(file);
  writer->Update();
}

// The paths of one test's input. The image and the mask are only named here; each test writes them
// itself, in the pixel type it needs.
struct DiffusionFiles
{
  std::string folder, dwi, mask, bValues, bVectors;
};

// Writes the b-values and b-vectors but neither image. Both streams are closed when the function
// returns, so the texts are complete on disk before a caller reads them.
DiffusionFiles WriteTexts(const std::string& folder, bool bValuesOnOneLine = true)
{
  DiffusionFiles files{ folder, folder + "/dwi.nii.gz", folder + "/mask.nii.gz", folder + "/bvals", folder + "/bvecs" };
  const auto directions = VolumeDirections();
  std::ofstream bValues(files.bValues);
  for (const Direction& direction : directions)
  {
    // A zero direction marks a baseline, which gives the sequence 0 1000 1000 1000 0 1000 and so
    // on, in step with the volumes of WriteDwi.
    bValues << (direction.magnitude() == 0 ? 0 : bValue) << (bValuesOnOneLine ? " " : "\n");
  }
  std::ofstream bVectors(files.bVectors);
  // One line for each axis and one column for each volume: three lines of 14 numbers.
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    for (const Direction& direction : directions)
    {
      bVectors << direction[axis] << " ";
    }
    bVectors << "\n";
  }
  return files;
}

// Expects the maps in the order fractional anisotropy, trace, radial diffusivity, axial
// diffusivity, b0. The tolerances are parameters because rounding to a coarse pixel type limits
// how well the tensor can be recovered.
void ExpectKnownScalars(const std::vector<DiffusionDerivatives::MapPointer>& maps, double faTolerance,
                        double diffusivityTolerance, double s0)
{
  // A failed assertion leaves only this helper, not the test that called it, but it keeps the
  // indexing below from reading past a short or empty result.
  ASSERT_EQ(maps.size(), 5u);
  // Starts at 1 because voxel 0 is outside the mask and is checked on its own at the end.
  for (std::size_t voxel = 1; voxel < voxelCount; ++voxel)
  {
    const Eigenvalues e = EigenvaluesOf(voxel);
    const Scalars expected = ExpectedScalars(e.l1, e.l2, e.l3);
    EXPECT_NEAR(maps[0]->GetBufferPointer()[voxel], expected.fa, faTolerance) << voxel;
    EXPECT_NEAR(maps[1]->GetBufferPointer()[voxel], expected.trace, diffusivityTolerance) << voxel;
    EXPECT_NEAR(maps[2]->GetBufferPointer()[voxel], expected.radial, diffusivityTolerance) << voxel;
    EXPECT_NEAR(maps[3]->GetBufferPointer()[voxel], expected.axial, diffusivityTolerance) << voxel;
    // The baseline grows by 10 from voxel to voxel, so with a tolerance of 0.5 a map with shifted
    // or swapped voxels fails.
    EXPECT_NEAR(maps[4]->GetBufferPointer()[voxel], s0 + 10.0 * voxel, 0.5) << voxel;
  }
  // Outside the mask: no tensor and no b0.
  for (std::size_t map = 0; map < 5; ++map)
  {
    EXPECT_EQ(maps[map]->GetBufferPointer()[0], 0.0f) << map;
  }
}
} // namespace

TEST(DiffusionDerivatives, KnownTensorsComeBackForEveryImagePixelType)
{
  struct Case
  {
    const char* name;
    void (*write)(const std::string&, double);
    double s0;
  };
  // Each baseline is large enough for rounding to matter little and small enough for its type. For
  // short, voxel 11 reaches 20000 + 110 = 20110, below 32767, and a rounding error of 0.5 is about
  // 0.0025 % of the baseline.
  const Case cases[] = {
    { "float", WriteDwi<float>, 1000 },  { "double", WriteDwi<double>, 1000 },
    { "short", WriteDwi<short>, 20000 }, { "unsigned short", WriteDwi<unsigned short>, 20000 },
    { "int", WriteDwi<int>, 200000 },    { "unsigned int", WriteDwi<unsigned int>, 200000 },
    { "long", WriteDwi<long>, 200000 },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const DiffusionFiles files = WriteTexts(tevra_testing::MakeScratchDir());
    c.write(files.dwi, c.s0);
    WriteMask<unsigned char>(files.mask);
    DiffusionDerivatives derivatives;
    const auto maps = derivatives.Run(files.dwi, files.mask, files.bValues, files.bVectors, files.folder);
    EXPECT_TRUE(derivatives.m_ErrorMessage.empty()) << derivatives.m_ErrorMessage;
    ExpectKnownScalars(maps, 1e-4, 1e-7, c.s0);
  }
}

TEST(DiffusionDerivatives, SmallPixelTypesAreFittedToo)
{
  const DiffusionFiles files = WriteTexts(tevra_testing::MakeScratchDir());
  // The brightest baseline is 120 + 10 * 11 = 230, which still fits the 255 of an unsigned char; a
  // start value above 145 would overflow at voxel 11.
  WriteDwi<unsigned char>(files.dwi, 120);
  WriteMask<short>(files.mask);
  DiffusionDerivatives derivatives;
  const auto maps = derivatives.Run(files.dwi, files.mask, files.bValues, files.bVectors, files.folder);
  // Whole-number signals below 256 limit the precision.
  ExpectKnownScalars(maps, 0.05, 5e-5, 120);
}

TEST(DiffusionDerivatives, MaskTypes)
{
  const DiffusionFiles files = WriteTexts(tevra_testing::MakeScratchDir());
  WriteDwi<float>(files.dwi, 1000);

  // The mask is rewritten under the same name before each run while the image and texts stay as
  // they are, so a difference between the maps can only come from the mask.
  WriteMask<unsigned char>(files.mask);
  DiffusionDerivatives derivatives;
  const auto unsignedCharMaps = derivatives.Run(files.dwi, files.mask, files.bValues, files.bVectors, "");
  WriteMask<short>(files.mask);
  const auto shortMaps = derivatives.Run(files.dwi, files.mask, files.bValues, files.bVectors, "");
  ASSERT_EQ(unsignedCharMaps.size(), 5u);
  ASSERT_EQ(shortMaps.size(), 5u);
  for (std::size_t map = 0; map < 5; ++map)
  {
    for (std::size_t voxel = 0; voxel < voxelCount; ++voxel)
    {
      EXPECT_EQ(unsignedCharMaps[map]->GetBufferPointer()[voxel], shortMaps[map]->GetBufferPointer()[voxel]);
    }
  }

  // A negative mask value excludes the voxel from the fit but keeps its b0.
  WriteMask<short>(files.mask, -1);
  // Voxel 3 has a b0 of 1000 + 10 * 3 = 1030. The zero anisotropy and trace show that it was not
  // fitted, although its signals are as good as those of its neighbours.
  const auto signedMaps = derivatives.Run(files.dwi, files.mask, files.bValues, files.bVectors, "");
  ASSERT_EQ(signedMaps.size(), 5u);
  EXPECT_EQ(signedMaps[0]->GetBufferPointer()[3], 0.0f);
  EXPECT_EQ(signedMaps[1]->GetBufferPointer()[3], 0.0f);
  EXPECT_NEAR(signedMaps[4]->GetBufferPointer()[3], 1030.0, 1e-3);

  WriteMask<float>(files.mask);
  // A new object for each refusal, so that the message checked cannot be left over from an earlier
  // run.
  DiffusionDerivatives floatMask;
  EXPECT_TRUE(floatMask.Run(files.dwi, files.mask, files.bValues, files.bVectors, "").empty());
  EXPECT_EQ(floatMask.m_ErrorMessage, "Mask is expected to be either a unsigned char or a signed short Image. Please "
                                      "investigate the image type of your supplied mask.");

  // Plain text under an image's name: a mask that cannot be read as an image is refused with the
  // mask type message too, hence the search for its beginning.
  tevra_testing::WriteTextFile(files.mask, "not an image");
  DiffusionDerivatives unreadable;
  EXPECT_TRUE(unreadable.Run(files.dwi, files.mask, files.bValues, files.bVectors, "").empty());
  EXPECT_NE(unreadable.m_ErrorMessage.find("Mask is expected"), std::string::npos);
}

TEST(DiffusionDerivatives, BValuesOnOneLineOrManyGiveTheSameMaps)
{
  const DiffusionFiles oneLine = WriteTexts(tevra_testing::MakeScratchDir(), true);
  // The two folders have to differ, since both b-value files have the same name within their
  // folder.
  const DiffusionFiles manyLines = WriteTexts(tevra_testing::MakeScratchDir(), false);
  WriteDwi<float>(oneLine.dwi, 1000);
  WriteMask<unsigned char>(oneLine.mask);
  DiffusionDerivatives derivatives;
  const auto first = derivatives.Run(oneLine.dwi, oneLine.mask, oneLine.bValues, oneLine.bVectors, "");
  // Takes the image and the mask of the first set again, so only the layout of the b-value text
  // differs between the runs.
  const auto second = derivatives.Run(oneLine.dwi, oneLine.mask, manyLines.bValues, manyLines.bVectors, "");
  ASSERT_EQ(first.size(), 5u);
  ASSERT_EQ(second.size(), 5u);
  // Voxel 5 is inside the mask and anisotropic, so this compares two fitted values rather than two
  // zeros.
  EXPECT_EQ(first[0]->GetBufferPointer()[5], second[0]->GetBufferPointer()[5]);
  EXPECT_EQ(DiffusionTensorMaps::ReadBValues(oneLine.bValues), DiffusionTensorMaps::ReadBValues(manyLines.bValues));
}

TEST(DiffusionDerivatives, FaultyTextFilesAreRefusedBeforeAnyFit)
{
  const DiffusionFiles files = WriteTexts(tevra_testing::MakeScratchDir());
  WriteDwi<float>(files.dwi, 1000);
  WriteMask<unsigned char>(files.mask);
  // Kept before the loop overwrites the file. Rows that test the b-values write this valid text
  // back, so each of them has a single fault.
  const std::string bVectors = tevra_testing::ReadTextFile(files.bVectors);
  struct Case
  {
    const char* name;
    std::string bValues;
    std::string bVectors;
    std::string message;
  };
  // The image has 14 volumes, 12 of them weighted, hence 11 + 1 in the shell messages. A b-value
  // of 5 does not count as a baseline; only 0 does. The row that is one short has 13 values, and
  // the unequal b-vector lines have 14, 3 and 14 numbers.
  const Case cases[] = {
    { "second shell", "0 1000 1000 1000 0 1000 2000 1000 1000 1000 1000 1000 1000 1000", bVectors,
      "The b-values form 2 shells: b = 1000 (11 volumes), b = 2000 (1 volume)." },
    { "b-value of 5 beside 1000", "0 1000 1000 1000 0 5 1000 1000 1000 1000 1000 1000 1000 1000", bVectors,
      "The b-values form 2 shells: b = 5 (1 volume), b = 1000 (11 volumes)." },
    { "no baseline", "1000 1000 1000 1000 1000 1000 1000 1000 1000 1000 1000 1000 1000 1000", bVectors,
      "The b-value file holds no 0, so there is no baseline volume." },
    { "one b-value short", "0 1000 1000 1000 0 1000 1000 1000 1000 1000 1000 1000 1000", bVectors, "14 volumes" },
    { "unequal b-vector lines", "0 1000 1000 1000 0 1000 1000 1000 1000 1000 1000 1000 1000 1000",
      "0 1 0 0 0 1 0 0 1 0 1 0 1 1\n0 0 1\n1 0 0 0 0 0 0 0 0 0 0 0 0 0\n", "differ in length" },
    { "no b-vector file", "0 1000 1000 1000 0 1000 1000 1000 1000 1000 1000 1000 1000 1000", "", "cannot be opened" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    tevra_testing::WriteTextFile(files.bValues, c.bValues);
    std::string bVectorFile = files.bVectors;
    // An empty text stands for the row without a b-vector file: Run then gets a path that was
    // never written. Writing an empty file instead would test a file that opens but holds nothing.
    if (c.bVectors.empty())
    {
      bVectorFile = files.folder + "/none";
    }
    else
    {
      tevra_testing::WriteTextFile(files.bVectors, c.bVectors);
    }
    DiffusionDerivatives derivatives;
    EXPECT_TRUE(derivatives.Run(files.dwi, files.mask, files.bValues, bVectorFile, "").empty());
    // Searches for a part of the message, since several rows give only the words that identify the
    // fault.
    EXPECT_NE(derivatives.m_ErrorMessage.find(c.message), std::string::npos) << derivatives.m_ErrorMessage;
  }
}

TEST(DiffusionDerivatives, AnImageWithoutAHeaderIsRefused)
{
  const DiffusionFiles files = WriteTexts(tevra_testing::MakeScratchDir());
  // Mask and text files are valid here, which leaves the image path as the only reason for a
  // refusal.
  WriteMask<unsigned char>(files.mask);
  DiffusionDerivatives missing;
  EXPECT_TRUE(missing.Run(files.folder + "/none.nii.gz", files.mask, files.bValues, files.bVectors, "").empty());
  EXPECT_EQ(missing.m_ErrorMessage, "Could not read the input image information from " + files.folder + "/none.nii.gz");
}

TEST(DiffusionTensorMaps, EqualEigenvaluesGiveNoAnisotropy)
{
  DiffusionTensorMaps::TensorImage::Pointer tensors = DiffusionTensorMaps::TensorImage::New();
  DiffusionTensorMaps::TensorImage::RegionType region;
  region.SetSize({ { 1, 1, 1 } });
  tensors->SetRegions(region);
  tensors->Allocate();
  itk::DiffusionTensor3D<float> tensor;
  tensor.Fill(0);
  // Three equal diagonal terms of 0.7e-3 make the trace 3 * 0.7e-3 = 2.1e-3. With no spread
  // between the eigenvalues, the anisotropy must be exactly 0 and the radial and axial values must
  // agree.
  tensor(0, 0) = tensor(1, 1) = tensor(2, 2) = 0.7e-3f;
  tensors->FillBuffer(tensor);
  const auto maps = DiffusionTensorMaps::ScalarMaps(*tensors);
  EXPECT_EQ(maps[0]->GetBufferPointer()[0], 0.0f);
  EXPECT_FLOAT_EQ(maps[1]->GetBufferPointer()[0], 2.1e-3f);
  EXPECT_FLOAT_EQ(maps[2]->GetBufferPointer()[0], maps[3]->GetBufferPointer()[0]);
}

namespace
{
// Effective b-values scatter around the nominal one; they are one shell, fitted
// with their mean. Signals made with b = 1000 and b-values whose mean is exactly
// 1000 give the maps of the nominal file, for a scatter of 1.3 % and of 6 %
// either side.
TEST(DiffusionDerivatives, EffectiveBValuesOfOneShellAreFittedWithTheirMean)
{
  const DiffusionFiles files = WriteTexts(tevra_testing::MakeScratchDir());
  WriteDwi<float>(files.dwi, 1000);
  WriteMask<unsigned char>(files.mask);
  DiffusionDerivatives nominal;
  // The reference is computed before the loop replaces the b-value file. The image is not written
  // again, so each later run fits the very same signals.
  const auto reference = nominal.Run(files.dwi, files.mask, files.bValues, files.bVectors, "");
  ASSERT_EQ(reference.size(), 5u) << nominal.m_ErrorMessage;

  // Twelve weighted volumes each, in pairs that add up to 2000.
  const char* const effectiveValues[] = {
    "0 987 1013 991 0 1009 995 1005 1003 997 1000 1000 999 1001",
    "0 940 1060 950 0 1050 960 1040 1030 970 1020 980 990 1010",
  };
  for (const char* values : effectiveValues)
  {
    SCOPED_TRACE(values);
    tevra_testing::WriteTextFile(files.bValues, values);
    DiffusionDerivatives effective;
    const auto maps = effective.Run(files.dwi, files.mask, files.bValues, files.bVectors, "");
    ASSERT_EQ(maps.size(), 5u) << effective.m_ErrorMessage;
    for (std::size_t m = 0; m < maps.size(); ++m)
    {
      for (std::size_t voxel = 0; voxel < voxelCount; ++voxel)
      {
        // Equality within a few float steps is possible because the mean is exactly 1000. For the
        // wider row, fitting each volume with its own b-value of 940 to 1060 would move the maps
        // far beyond that.
        EXPECT_FLOAT_EQ(maps[m]->GetBufferPointer()[voxel], reference[m]->GetBufferPointer()[voxel])
          << "map " << m << " voxel " << voxel;
      }
    }
  }
}

// One rule splits the shells and decides whether there is one: sorted, a value
// more than 10 % above the one before starts a shell.
TEST(DiffusionTensorMaps, ShellsSplitWhereSortedValuesJumpByMoreThanTenPercent)
{
  // 64 effective values from 943.76 to 1064.24 (1004 +- 6 %), evenly spaced.
  std::vector<double> spread{ 0 };
  for (int i = 0; i < 64; ++i)
  {
    // Dividing by 63 makes the last of the 64 values reach the upper end: 1004 * 0.94 = 943.76 and
    // 1004 * 1.06 = 1064.24. A step is about 1.9, far below 10 %, and by symmetry the mean stays
    // 1004.
    spread.push_back(1004.0 * (0.94 + 0.12 * i / 63.0));
  }
  // The expected shell leaves out the leading 0, because baselines belong to no shell. The values
  // already rise, as the sorted result requires.
  std::vector<double> spreadShell(spread.begin() + 1, spread.end());
  struct Case
  {
    const char* name;
    std::vector<double> values;
    std::vector<std::vector<double>> shells;
  };
  // The expected shells are in rising order, and so are the values within each, whatever the order
  // of the input. The rows with 1099 and 1101 bracket the limit after 1000, which is 1100.
  const Case cases[] = {
    { "one shell spread 6 % either side", spread, { spreadShell } },
    { "nominal single shell", { 0, 1000, 1000, 0, 1000 }, { { 1000, 1000, 1000 } } },
    { "two shells", { 0, 1000, 2000 }, { { 1000 }, { 2000 } } },
    { "close values join, far ones split", { 0, 1000, 1005, 2000 }, { { 1000, 1005 }, { 2000 } } },
    { "unsorted, baselines anywhere", { 2010, 0, 1000, 2000, 0, 990 }, { { 990, 1000 }, { 2000, 2010 } } },
    { "9.9 % step joins", { 0, 1000, 1099 }, { { 1000, 1099 } } },
    { "10.1 % step splits", { 0, 1000, 1101 }, { { 1000 }, { 1101 } } },
    { "a low b-value beside 1000", { 0, 5, 1000, 1000 }, { { 5 }, { 1000, 1000 } } },
    { "three shells with scatter", { 0, 1000, 2000, 3000, 1010, 2010, 2990 },
      { { 1000, 1010 }, { 2000, 2010 }, { 2990, 3000 } } },
    { "baselines only", { 0, 0 }, {} },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DiffusionTensorMaps::BValueShells(c.values), c.shells);
    // Only lists that form one shell have a single b-value; the next test shows that others raise
    // an exception. For { 0, 1000, 1099 } the mean is 1049.5, without the baseline.
    if (c.shells.size() == 1)
    {
      const std::vector<double>& shell = c.shells.front();
      double sum = 0;
      for (const double b : shell)
      {
        sum += b;
      }
      EXPECT_NEAR(DiffusionTensorMaps::SingleShellBValue(c.values), sum / static_cast<double>(shell.size()), 1e-9);
    }
  }
  EXPECT_NEAR(DiffusionTensorMaps::SingleShellBValue(spread), 1004.0, 1e-9);
}

TEST(DiffusionTensorMaps, AnythingButOneShellIsRefusedNamingTheShells)
{
  struct Case
  {
    std::vector<double> values;
    std::string message;
  };
  // A shell is named by its mean, so 1000 and 1010 appear as 1005. From 880 to 1000 is a jump of
  // 13.6 %, hence two shells. The row from 1100 to 2000 has no such jump but spans 82 %. Negative
  // and NaN values are refused as well.
  const Case refused[] = {
    { { 0, 880, 1000, 1000 }, "The b-values form 2 shells: b = 880 (1 volume), b = 1000 (2 volumes)." },
    { { 0, 1000, 2000, 3000, 1010, 2010, 2990 },
      "The b-values form 3 shells: b = 1005 (2 volumes), b = 2005 (2 volumes), b = 2995 (2 volumes)." },
    // Steps of 9.1 % down to 4.8 % from 1100 on: no gap, but a ramp, not a shell.
    { { 0, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900, 2000 },
      "The non-zero b-values run from 1100 to 2000 in steps of at most 10%" },
    { { 0, 0 }, "There is no diffusion-weighted volume (no non-zero b-value)." },
    { { 0, -1000, 1000 }, "The b-value -1000 is not a number of s/mm2 at or above 0." },
    { { 0, std::nan(""), 1000 }, "The b-value nan is not a number of s/mm2 at or above 0." },
  };
  // A DSI-like set: a shell at 1000 (scatter of a few percent), then, past a
  // gap, 61 values climbing evenly from 2420 to 4065, each step about 1 %.
  // The climb passes the gap rule but spans 68 %: a ramp, named by its ends.
  std::vector<double> shellAndRamp{ 0, 0 };
  for (int i = 0; i < 30; ++i)
  {
    // The values 985 to 1014 have a mean of 999.5, which the message shows as 1000.
    shellAndRamp.push_back(985 + i);
  }
  for (int i = 0; i <= 60; ++i)
  {
    shellAndRamp.push_back(2420 + std::round(i * (4065.0 - 2420.0) / 60.0));
  }
  std::vector<double> twoRamps{ 0 };
  for (int i = 0; i < 10; ++i)
  {
    // The two ramps are interleaved, so they only separate once the values are sorted. The first
    // climbs from 100 to 145 and the second from 2000 to 2900; both span 45 % in steps of at most
    // 5 %.
    twoRamps.push_back(100 + 5 * i);
    twoRamps.push_back(2000 + 100 * i);
  }
  const Case grouped[] = {
    { shellAndRamp, "The b-values form 1 shell and 1 ramp: b = 1000 (30 volumes), a ramp of b = 2420 to 4065 "
                    "(61 volumes). A ramp steps up by at most 10% but spans more than 20% above its lowest value" },
    { twoRamps, "The b-values form 2 ramps: a ramp of b = 100 to 145 (10 volumes), a ramp of b = 2000 to 2900 "
                "(10 volumes)." },
  };
  for (const Case& c : grouped)
  {
    try
    {
      DiffusionTensorMaps::SingleShellBValue(c.values);
      // Reached only if nothing was thrown. Without it, a list that is wrongly accepted would pass
      // the test unnoticed.
      ADD_FAILURE() << "accepted: " << c.message;
    }
    catch (const std::invalid_argument& error)
    {
      // Searching backwards from position 0 can match only at the start, so this asks whether the
      // message begins with the expected text and leaves its ending open.
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
    }
  }
  for (const Case& c : refused)
  {
    try
    {
      DiffusionTensorMaps::SingleShellBValue(c.values);
      ADD_FAILURE() << "accepted: " << c.message;
    }
    catch (const std::invalid_argument& error)
    {
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
      // Guards the singular form: a count of one has to read "1 shell".
      EXPECT_EQ(std::string(error.what()).find(" 1 shells"), std::string::npos) << error.what();
    }
  }
}

// A mask on another grid is refused before the fit, naming what differs.
TEST(DiffusionDerivatives, AMaskOnAnotherGridIsRefusedBeforeTheFitSayingWhatDiffers)
{
  const DiffusionFiles files = WriteTexts(tevra_testing::MakeScratchDir());
  WriteDwi<float>(files.dwi, 1000);
  using Mask = itk::Image<unsigned char, 3>;
  struct Case
  {
    const char* name;
    std::function<void(Mask&)> change;
    std::string difference;
  };
  // Each row changes one property on one axis and keeps the size of 3 x 2 x 2. The values 2.5 and
  // 2 are exact in binary, so they come back from the file unchanged and print as written here.
  const Case cases[] = {
    { "origin", [](Mask& mask)
      {
        Mask::PointType origin;
        origin[0] = 0.0;
        origin[1] = 2.5;
        origin[2] = 0.0;
        mask.SetOrigin(origin);
      },
      "the mask's origin is (0 x 2.5 x 0) mm, the series' (0 x 0 x 0) mm" },
    { "spacing", [](Mask& mask)
      {
        Mask::SpacingType spacing;
        spacing[0] = 1.0;
        spacing[1] = 1.0;
        spacing[2] = 2.0;
        mask.SetSpacing(spacing);
      },
      "the mask's voxels are 1 x 1 x 2 mm, the series' 1 x 1 x 1 mm" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    auto mask = imageio_testing::MakeIndexImage<Mask>({ sizeX, sizeY, sizeZ });
    mask->FillBuffer(1);
    // The change has to come before the write, because Run sees only the geometry stored in the
    // file.
    c.change(*mask);
    auto writer = itk::ImageFileWriter<Mask>::New();
    writer->SetInput(mask);
    writer->SetFileName(files.mask);
    writer->Update();
    DiffusionDerivatives derivatives;
    EXPECT_TRUE(derivatives.Run(files.dwi, files.mask, files.bValues, files.bVectors, "").empty());
    EXPECT_EQ(derivatives.m_ErrorMessage, "The mask '" + files.mask + "' is not on the grid of the diffusion image '" +
                                            files.dwi + "': " + c.difference +
                                            ". Give a mask drawn or resampled on the diffusion image.");
  }
}
} // namespace

namespace
{
// The description of a NIfTI-1 file (80 bytes at offset 148), read with zlib
// alone.
std::string NiftiDescription(const std::string& file)
{
  char header[348] = {};
  gzFile opened = gzopen(file.c_str(), "rb");
  if (opened == nullptr)
  {
    return "(cannot be opened)";
  }
  const int read = gzread(opened, header, sizeof header);
  gzclose(opened);
  // The field need not end in a zero byte when all 80 are used, so the length is bounded. Failures
  // return a text in brackets, which then shows up in the message of the failing expectation.
  return read == static_cast<int>(sizeof header) ? std::string(header + 148, strnlen(header + 148, 80))
                                                 : "(cut short)";
}
} // namespace

// The registered trace map is a file the registration program writes anew;
// it still says in its description that it holds the trace, as the
// unregistered map does, and it holds the registered voxels.
TEST(DiffusionMeasuresRun, TheRegisteredTraceMapStillSaysItHoldsTheTrace)
{
  const DiffusionFiles files = WriteTexts(tevra_testing::MakeScratchDir());
  WriteDwi<float>(files.dwi, 1000);
  WriteMask<unsigned char>(files.mask);
  DiffusionMeasuresParameters parameters;
  parameters.inputImage = files.dwi;
  parameters.maskImage = files.mask;
  parameters.bValueFile = files.bValues;
  parameters.bVectorFile = files.bVectors;
  parameters.trace = true;
  parameters.fractionalAnisotropy = true;
  parameters.outputFolder = files.folder + "/maps";
  parameters.registration = true;
  // The mask file doubles as the fixed image, which puts the registered maps on the same grid and
  // lets voxel indices be compared directly.
  parameters.registrationFixedImage = files.mask;
  // The registration program as it behaves: a transform file, then a map on
  // the fixed image's grid written without the program's notes (here the
  // unregistered map's voxels plus 1, so the test sees which file it reads).
  launchers::ToolProgram registration;
  registration.path = files.folder + "/rundle";
  // This script only makes the path an existing, executable file. The work is done by the lambda
  // set as run below; if the script itself were started, it would fail with exit code 1.
  tevra_testing::WriteTextFile(registration.path, "#!/bin/sh\nexit 1\n");
  std::filesystem::permissions(registration.path, std::filesystem::perms::owner_all);
  registration.run = [](const std::string&, const std::vector<std::string>& arguments)
  {
    // Calls without "-rm" compute the transform, calls with it resample a map. In both the last
    // argument is the file to write; when resampling, the one before it is the map to read.
    if (std::find(arguments.begin(), arguments.end(), "-rm") == arguments.end())
    {
      tevra_testing::WriteTextFile(arguments.back(), "transform");
      return 0;
    }
    using Map = DiffusionDerivatives::MapType;
    auto reader = itk::ImageFileReader<Map>::New();
    reader->SetFileName(arguments[arguments.size() - 2]);
    reader->Update();
    Map::Pointer map = reader->GetOutput();
    // The reader keeps the file's description in this dictionary, and the writer would copy it
    // into the new file. Emptying it means that a description found later was put there by the
    // code under test.
    map->SetMetaDataDictionary(itk::MetaDataDictionary());
    for (std::size_t voxel = 0; voxel < voxelCount; ++voxel)
    {
      map->GetBufferPointer()[voxel] += 1.0f;
    }
    auto writer = itk::ImageFileWriter<Map>::New();
    writer->SetInput(map);
    writer->SetFileName(arguments.back());
    writer->Update();
    return 0;
  };
  RunDiffusionMeasures(parameters, registration);
  const std::string folder = parameters.outputFolder;
  for (const std::string name : { "unregistered_ApparentDiffusionCoefficient.nii.gz", "ApparentDiffusionCoefficient.nii.gz" })
  {
    const std::string description = NiftiDescription(folder + "/" + name);
    EXPECT_NE(description.find("3 x mean diffusivity"), std::string::npos) << name << ": " << description;
  }
  EXPECT_EQ(NiftiDescription(folder + "/FractionalAnisotropy.nii.gz"), "");
  auto registered = itk::ImageFileReader<DiffusionDerivatives::MapType>::New();
  registered->SetFileName(folder + "/ApparentDiffusionCoefficient.nii.gz");
  registered->Update();
  const Eigenvalues e = EigenvaluesOf(2);
  // The trace of voxel 2 is 2.3e-3, so 1.0023 is expected. The added 1 proves that the registered
  // file was read, and the tolerance of 1e-4 is small enough that the trace itself must also have
  // survived.
  EXPECT_NEAR(registered->GetOutput()->GetBufferPointer()[2], ExpectedScalars(e.l1, e.l2, e.l3).trace + 1.0, 1e-4);
}
