/*
 * Builds synthetic diffusion series whose eigenvalues are chosen per slice, writes them as DICOM
 * folders and checks the maps, texts and metadata that DTIProcessingManager derives from them. Two
 * writers cover two layouts: one mosaic file per volume, and one file per slice. Both take their
 * pixels from VoxelSignal, and ExpectKnownScalars recomputes the expected values from the same
 * SliceEigenvalues, so writer and check cannot drift apart. Further tests feed in broken options,
 * renamed or cut files and masks of several pixel types. The listing of possible leftovers is
 * taken before the conversions and compared after them.
 */
#include "DTIProcessingManager.h"

#include "DiffusionDicomFixtures.h"
#include "DiffusionTestData.h"
#include "ImageFixtures.h"
#include "NumberText.h"
#include "Paths.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <itkImageFileWriter.h>
#include <itkMetaDataObject.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace diffusion_testing;

namespace
{
// Goes into both the signal formula and the Siemens b-value element. The GE writer and the
// expected texts spell out 1000 themselves, so a change here has to be made there too.
constexpr double bValue = 1000;
constexpr unsigned int tileSize = 4; // voxels along x and y of one slice
// The mask test writes its masks on a literal 4 x 4 x 6 grid, which has to stay equal to tileSize
// x tileSize x signalSlices.
constexpr unsigned int signalSlices = 6;

// Eigenvalues of slice z: anisotropic on even slices, isotropic on odd ones.
struct Eigenvalues
{
  double l1, l2, l3;
};
// Neighbouring slices differ, so a shift by one slice shows up in the maps: the trace is 2.3e-3 on
// even slices and 2.4e-3 on odd ones, far apart against the tolerance of 2e-6.
Eigenvalues SliceEigenvalues(unsigned int z)
{
  return z % 2 == 0 ? Eigenvalues{ 1.7e-3, 0.4e-3, 0.2e-3 } : Eigenvalues{ 0.8e-3, 0.8e-3, 0.8e-3 };
}

// The unweighted level differs from voxel to voxel while the tensor depends on z alone, so a
// volume whose voxels were misplaced would upset the ratio to the baseline. Rounding comes before
// the cast to short in the writers; the highest level, at z = 5 and x = y = 3, is 3533 and fits.
double VoxelSignal(unsigned int x, unsigned int y, unsigned int z, const Direction& direction)
{
  const Eigenvalues e = SliceEigenvalues(z);
  return std::round(Signal(3000.0 + 100 * z + 10 * x + y, bValue, RotatedTensor(e.l1, e.l2, e.l3), direction));
}

// The first volume is a baseline; then six directions.
std::vector<Direction> Directions()
{
  std::vector<Direction> directions = GradientDirections(6);
  // The baseline has to be at index 0, since both writers recognise it by v == 0. Six directions
  // are the least that determine the six distinct elements of a tensor.
  directions.insert(directions.begin(), Direction(0.0, 0.0, 0.0));
  return directions;
}

itk::Image<short, 2>::Pointer NewSlice(unsigned int columns, unsigned int rows)
{
  auto slice = itk::Image<short, 2>::New();
  itk::Image<short, 2>::RegionType region;
  region.SetSize({ { columns, rows } });
  slice->SetRegions(region);
  // The buffer is zeroed because the mosaic writer fills just six of the nine tiles and relies on
  // the others being blank.
  slice->Allocate(true);
  return slice;
}

std::string Triple(const Direction& d)
{
  return NumberText::Shortest(d[0]) + "\\" + NumberText::Shortest(d[1]) + "\\" + NumberText::Shortest(d[2]);
}

// The order matters: WriteGESeries overwrites the value at index 3, the slice spacing, so new
// elements belong at the end.
std::vector<DicomElement> CommonElements(const std::string& vendor)
{
  return { { 0x0008, 0x0070, "LO", vendor },
           { 0x0028, 0x0030, "DS", "2\\2" },
           { 0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0" },
           { 0x0018, 0x0088, "DS", "3" } };
}

// The defaults describe a readable series, with the mosaic text matching tileSize. An empty mosaic
// leaves that element out of the files. The faulty cases initialise this struct by position, so
// the order of the members must stay.
struct SiemensOptions
{
  std::string mosaic = "4p*4s";
  std::string vendor = "SIEMENS";
  bool secondShell = false;
};

// One mosaic of 3 x 3 tiles per volume; tiles 0 to 5 hold slices, 6 to 8 are blank.
void WriteSiemensSeries(const std::string& folder, const SiemensOptions& options = {})
{
  const auto directions = Directions();
  for (std::size_t v = 0; v < directions.size(); ++v)
  {
    auto mosaic = NewSlice(3 * tileSize, 3 * tileSize);
    for (unsigned int tile = 0; tile < signalSlices; ++tile)
    {
      for (unsigned int y = 0; y < tileSize; ++y)
      {
        for (unsigned int x = 0; x < tileSize; ++x)
        {
          // Tiles run row by row, three to a row: tile 4 has column 4 % 3 = 1 and row 4 / 3 = 1,
          // so its first voxel lies at pixel (4, 4).
          mosaic->SetPixel({ { (tile % 3) * tileSize + x, (tile / 3) * tileSize + y } },
                           static_cast<short>(VoxelSignal(x, y, tile, directions[v])));
        }
      }
    }
    std::vector<DicomElement> elements = CommonElements(options.vendor);
    elements.push_back({ 0x0020, 0x0032, "DS", "-100\\-100\\0" });
    elements.push_back({ 0x0020, 0x1041, "DS", "0" });
    // A private creator at element 0x0010 reserves elements 0x1000 to 0x10ff of its group, which
    // gives the private elements added below their meaning.
    elements.push_back({ 0x0019, 0x0010, "LO", "SIEMENS MR HEADER" });
    elements.push_back({ 0x0051, 0x0010, "LO", "SIEMENS MR HEADER" });
    if (!options.mosaic.empty())
    {
      elements.push_back({ 0x0051, 0x100b, "SH", options.mosaic });
    }
    if (v > 0) // the baseline carries neither b-value nor direction
    {
      // With a second shell just volume 3 changes, which leaves five volumes at 1000 and one at
      // 2000, the counts the refusal message is expected to give. The pixels are still computed
      // with bValue.
      const double b = options.secondShell && v == 3 ? 2000 : bValue;
      elements.push_back({ 0x0019, 0x100c, "IS", NumberText::Shortest(b) });
      elements.push_back({ 0x0019, 0x100e, "FD", Triple(directions[v]) });
    }
    WriteDicomFile(folder + "/volume" + std::to_string(v) + ".dcm", mosaic, static_cast<int>(v) + 1, elements);
  }
}

// Three slices per volume, one file each, volume after volume.
void WriteGESeries(const std::string& folder, double sliceSpacing = 3, double slicePositionStep = 3)
{
  const auto directions = Directions();
  // Counts on across the volumes, from 1 to 21, instead of restarting in each. In text order
  // slice10.dcm comes before slice2.dcm, so the order of the names is not that of the instances.
  int instance = 0;
  for (std::size_t v = 0; v < directions.size(); ++v)
  {
    for (unsigned int z = 0; z < 3; ++z)
    {
      auto slice = NewSlice(tileSize, tileSize);
      for (unsigned int y = 0; y < tileSize; ++y)
      {
        for (unsigned int x = 0; x < tileSize; ++x)
        {
          slice->SetPixel({ { x, y } }, static_cast<short>(VoxelSignal(x, y, z, directions[v])));
        }
      }
      std::vector<DicomElement> elements = CommonElements("GE MEDICAL SYSTEMS");
      // Spacing and position step are separate arguments, so a test can write a spacing of 0 with
      // sound positions, or a negative step with a positive spacing.
      elements[3].value = NumberText::Shortest(sliceSpacing);
      elements.push_back({ 0x0020, 0x0032, "DS", "-100\\-100\\" + NumberText::Shortest(slicePositionStep * z) });
      elements.push_back({ 0x0020, 0x1041, "DS", NumberText::Shortest(slicePositionStep * z) });
      elements.push_back({ 0x0019, 0x0010, "LO", "GEMS_ACQU_01" });
      elements.push_back({ 0x0043, 0x0010, "LO", "GEMS_PARM_01" });
      // The b-value leads a group of four numbers whose other three are the same in every volume.
      // The std::string makes the + join texts; two plain literals could not be added.
      elements.push_back({ 0x0043, 0x1039, "IS", (v == 0 ? "0" : "1000") + std::string("\\8\\0\\0") });
      elements.push_back({ 0x0019, 0x10bb, "DS", NumberText::Shortest(directions[v][0]) });
      elements.push_back({ 0x0019, 0x10bc, "DS", NumberText::Shortest(directions[v][1]) });
      elements.push_back({ 0x0019, 0x10bd, "DS", NumberText::Shortest(directions[v][2]) });
      ++instance;
      WriteDicomFile(folder + "/slice" + std::to_string(instance) + ".dcm", slice, instance, elements);
    }
  }
}

// A missing key, or one that holds another type, gives an empty text, so a comparison with the
// expected value fails instead of throwing.
std::string MetaText(const itk::MetaDataDictionary& dictionary, const std::string& key)
{
  std::string value;
  itk::ExposeMetaData<std::string>(dictionary, key, value);
  return value;
}

// The maps are expected in the order FA, trace, radial, axial. The tolerances leave room for
// signals rounded to whole numbers: at a signal near 548 (3000 times e^-1.7), half a unit moves
// the logarithm by about 0.0009 and, divided by b = 1000, the diffusivity by 9e-7. A failed ASSERT
// leaves just this function, and the calling test goes on.
void ExpectKnownScalars(const std::vector<orvel::DTIProcessingManager::MapPointer>& maps, unsigned int slices)
{
  ASSERT_EQ(maps.size(), 4u);
  ASSERT_EQ(maps[0]->GetLargestPossibleRegion().GetSize()[2], slices);
  for (unsigned int z = 0; z < slices; ++z)
  {
    const Eigenvalues e = SliceEigenvalues(z);
    const Scalars expected = ExpectedScalars(e.l1, e.l2, e.l3);
    for (unsigned int y = 0; y < tileSize; ++y)
    {
      for (unsigned int x = 0; x < tileSize; ++x)
      {
        const itk::Index<3> index = { { x, y, z } };
        EXPECT_NEAR(maps[0]->GetPixel(index), expected.fa, 2e-3) << x << " " << y << " " << z;
        EXPECT_NEAR(maps[1]->GetPixel(index), expected.trace, 2e-6);
        EXPECT_NEAR(maps[2]->GetPixel(index), expected.radial, 2e-6);
        EXPECT_NEAR(maps[3]->GetPixel(index), expected.axial, 2e-6);
      }
    }
  }
}
// What lies in the folders where a conversion could leave files behind: the
// per-user temporary base under HOME and the working folder.
std::vector<std::string> LeftOverCandidates()
{
  std::vector<std::string> names;
  const char* home = std::getenv("HOME");
  for (const std::string& folder : { std::string(home != nullptr ? home : "") + "/.orvelTemp", orvel::getCWD() })
  {
    // With an error code, a folder that does not exist yields an empty listing instead of an
    // exception, so the temporary base need not exist beforehand.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
      names.push_back(entry.path().string());
    }
  }
  // Directory iteration has no defined order; sorting makes two listings comparable with ==.
  std::sort(names.begin(), names.end());
  return names;
}

// Sorting ties an index to a file: for a Siemens folder, index 2 is volume2.dcm.
std::vector<std::filesystem::path> SortedFiles(const std::string& folder)
{
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}
} // namespace

TEST(DTIProcessingManager, SiemensMosaicsBecomeTextsVectorImageAndMaps)
{
  const std::string folder = tevra_testing::MakeScratchDir("siemens");
  WriteSiemensSeries(folder);
  const std::vector<std::string> before = LeftOverCandidates();
  orvel::DTIProcessingManager manager;
  const auto maps = manager.ConvertDWIToScalars(folder, "");
  // The six tiles with signal are the slices; the blank ones are dropped.
  ExpectKnownScalars(maps, signalSlices);

  // The texts stay in memory: no folder or file is left in the temporary base
  // or the working folder.
  EXPECT_EQ(LeftOverCandidates(), before);
  // One b-value per volume in acquisition order, each followed by a space, the last one included.
  EXPECT_EQ(manager.BValueText(), "0 1000 1000 1000 1000 1000 1000 ");
  const std::string bVectors = manager.BVectorText();
  EXPECT_EQ(bVectors.substr(0, 9), "0.000000 ");
  // Three lines, one per axis, with seven values each; every value is followed by a space, hence 3
  // * 7 = 21.
  EXPECT_EQ(std::count(bVectors.begin(), bVectors.end(), '\n'), 3);
  EXPECT_EQ(std::count(bVectors.begin(), bVectors.end(), ' '), 21);

  const auto vectorImage = manager.LastVectorImage();
  ASSERT_TRUE(vectorImage.IsNotNull());
  EXPECT_EQ(vectorImage->GetNumberOfComponentsPerPixel(), 7u);
  const auto& meta = vectorImage->GetMetaDataDictionary();
  EXPECT_EQ(MetaText(meta, "modality"), "DWMRI");
  EXPECT_EQ(MetaText(meta, "DWMRI_b-value"), "1000");
  EXPECT_EQ(MetaText(meta, "DWMRI_NEX_0000"), "1");
  EXPECT_EQ(MetaText(meta, "DWMRI_gradient_0000"), "0   0   0");
  // Index 6 is the last of the seven volumes, because the baseline counts as gradient 0; key 0007
  // must therefore be absent.
  EXPECT_EQ(MetaText(meta, "DWMRI_gradient_0006"), NumberText::Default(Directions()[6][0]) + "   " +
                                                     NumberText::Default(Directions()[6][1]) + "   " +
                                                     NumberText::Default(Directions()[6][2]));
  EXPECT_FALSE(meta.HasKey("DWMRI_gradient_0007"));
  EXPECT_DOUBLE_EQ(vectorImage->GetSpacing()[2], 3.0);
}

TEST(DTIProcessingManager, GESlicesBecomeVolumesWithTheirOwnBValuesAndDirections)
{
  const std::string folder = tevra_testing::MakeScratchDir("ge");
  WriteGESeries(folder);
  orvel::DTIProcessingManager manager;
  const auto maps = manager.ConvertDWIToScalars(folder, "");
  ExpectKnownScalars(maps, 3);
  EXPECT_EQ(manager.BValueText(), "0 1000 1000 1000 1000 1000 1000 ");
  const auto& meta = manager.LastVectorImage()->GetMetaDataDictionary();
  EXPECT_EQ(MetaText(meta, "DWMRI_NEX_0000"), "1");
  EXPECT_EQ(manager.LastVectorImage()->GetNumberOfComponentsPerPixel(), 7u);
  EXPECT_EQ(manager.LastVectorImage()->GetDirection()[2][2], 1.0);

  // Slices stacked towards the feet: the normal turns round.
  const std::string reversed = tevra_testing::MakeScratchDir("ge");
  // The slices now lie at 0, -3 and -6 while the spacing element stays 3, so the direction can be
  // learned from the positions but not from the spacing.
  WriteGESeries(reversed, 3, -3);
  orvel::DTIProcessingManager second;
  ExpectKnownScalars(second.ConvertDWIToScalars(reversed, ""), 3);
  EXPECT_EQ(second.LastVectorImage()->GetDirection()[2][2], -1.0);
}

TEST(DTIProcessingManager, MaskPixelTypesOnlyChooseTheWorker)
{
  const std::string folder = tevra_testing::MakeScratchDir("siemens");
  WriteSiemensSeries(folder);
  // The maps are held by smart pointers and so outlive the temporary manager that made them.
  const auto reference = orvel::DTIProcessingManager().ConvertDWIToScalars(folder, "");
  const std::string maskFolder = tevra_testing::MakeScratchDir("masks");
  // The argument serves to pick the pixel type; its value is not used.
  auto writeMask = [&maskFolder](auto pixel, const std::string& name)
  {
    using Mask = itk::Image<decltype(pixel), 3>;
    auto mask = imageio_testing::MakeIndexImage<Mask>({ 4, 4, 6 });
    const std::string file = maskFolder + "/" + name + ".nii.gz";
    auto writer = itk::ImageFileWriter<Mask>::New();
    writer->SetInput(mask);
    writer->SetFileName(file);
    writer->Update();
    return file;
  };
  for (const std::string& mask : { writeMask(static_cast<unsigned char>(0), "uchar"), writeMask(short{ 0 }, "short"),
                                   writeMask(0.0f, "float"), writeMask(0.0, "double"), writeMask(0u, "uint") })
  {
    SCOPED_TRACE(mask);
    const auto maps = orvel::DTIProcessingManager().ConvertDWIToScalars(folder, mask);
    ASSERT_EQ(maps.size(), 4u);
    // Compared exactly, not within a tolerance: inside the mask, neither the mask nor its pixel
    // type may change a result.
    EXPECT_EQ(maps[0]->GetPixel({ { 1, 2, 0 } }), reference[0]->GetPixel({ { 1, 2, 0 } }));
  }
  tevra_testing::WriteTextFile(maskFolder + "/broken.nii.gz", "no image");
  EXPECT_THROW(orvel::DTIProcessingManager().ConvertDWIToScalars(folder, maskFolder + "/broken.nii.gz"),
               std::runtime_error);
}

TEST(DTIProcessingManager, FaultySeriesAreRefusedWithoutEndingTheProcess)
{
  struct Case
  {
    const char* name;
    SiemensOptions options;
    std::string message;
  };
  // Each case departs from the default options in one respect, so the expected message can be
  // traced to that one fault. The mosaics are 12 pixels wide, which is why tiles of 40 cannot fit.
  const Case cases[] = {
    { "mosaic size missing", { "", "SIEMENS", false }, "mosaic size" },
    { "mosaic size zero", { "0p*0s", "SIEMENS", false }, "mosaic size" },
    { "mosaic larger than the image", { "40p*40s", "SIEMENS", false }, "does not fit" },
    { "unknown vendor", { "4p*4s", "ACME", false }, "Unrecognized vendor" },
    { "two shells", { "4p*4s", "SIEMENS", true }, "The b-values form 2 shells: b = 1000 (5 volumes), b = 2000 (1 volume)." },
  };
  const std::vector<std::string> before = LeftOverCandidates();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string folder = tevra_testing::MakeScratchDir("faulty");
    WriteSiemensSeries(folder, c.options);
    orvel::DTIProcessingManager manager;
    try
    {
      manager.ConvertDWIToScalars(folder, "");
      // Reached when the conversion did not throw; it records the failure and lets the remaining
      // cases run.
      ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& error)
    {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }

  const std::string ge = tevra_testing::MakeScratchDir("ge");
  // The spacing element is 0 although the slice positions still step by 3; the series must be
  // refused all the same.
  WriteGESeries(ge, 0);
  EXPECT_THROW(orvel::DTIProcessingManager().ConvertDWIToScalars(ge, ""), std::runtime_error);
  EXPECT_THROW(orvel::DTIProcessingManager().ConvertDWIToScalars(ge + "/missing", ""), std::runtime_error);
  EXPECT_THROW(orvel::DTIProcessingManager().ConvertDWIToScalars(tevra_testing::MakeScratchDir("empty"), ""),
               std::runtime_error);
  // A refused series (the two-shell one fails after its texts were made)
  // leaves nothing behind either.
  EXPECT_EQ(LeftOverCandidates(), before);
}

TEST(DTIProcessingManager, FoldersAsScannersWriteThemAreReadAndADamagedVolumeRefusesTheSeries)
{
  // Files without an extension, as scanners and archives name them.
  const std::string plain = tevra_testing::MakeScratchDir("scanner-names");
  WriteSiemensSeries(plain);
  // The listing is complete before the first rename, so the loop does not change a folder that is
  // still being iterated.
  const std::vector<std::filesystem::path> files = SortedFiles(plain);
  ASSERT_GE(files.size(), 3u);
  for (std::size_t i = 0; i < files.size(); ++i)
  {
    // Starting at 1000 gives all names the same number of digits, which keeps their text order
    // equal to the volume order.
    std::filesystem::rename(files[i], plain + "/IM" + std::to_string(1000 + i));
  }
  ExpectKnownScalars(orvel::DTIProcessingManager().ConvertDWIToScalars(plain, ""), signalSlices);

  // One volume's file cut inside its pixel data: the series is refused with
  // the file named, not read with a gap or with garbage where the file ends.
  const std::string cut = tevra_testing::MakeScratchDir("cut-volume");
  WriteSiemensSeries(cut);
  // The third file, volume2.dcm, is a weighted volume in the middle of the series; its name is
  // what the error text must contain.
  const std::filesystem::path damaged = SortedFiles(cut).at(2);
  std::filesystem::resize_file(damaged, std::filesystem::file_size(damaged) - 300);
  try
  {
    orvel::DTIProcessingManager().ConvertDWIToScalars(cut, "");
    ADD_FAILURE() << "a series with a cut file was read";
  }
  catch (const std::runtime_error& error)
  {
    EXPECT_NE(std::string(error.what()).find(damaged.filename().string()), std::string::npos) << error.what();
  }
}

TEST(DTIProcessingManager, SlicesWithSignalAreCounted)
{
  auto stack = orvel::DTIProcessingManager::SliceStackType::New();
  orvel::DTIProcessingManager::SliceStackType::RegionType region;
  region.SetSize({ { 2, 2, 6 } });
  stack->SetRegions(region);
  // Zeroed, so the two pixels set below are the only ones that differ from 0.
  stack->Allocate(true);
  stack->SetPixel({ { 1, 1, 2 } }, 5);
  stack->SetPixel({ { 0, 0, 4 } }, -5); // not above 0
  orvel::DTIProcessingManager manager;
  // Slice 2, which holds the 5, is the one that counts; slice 4 has nothing above 0. In the next
  // call, with 1 and 2, slice 2 is no longer counted.
  EXPECT_EQ(manager.GetNumberOfVolumes(stack, 2, 3), 1);
  EXPECT_EQ(manager.GetNumberOfVolumes(stack, 1, 2), 0);
  EXPECT_EQ(manager.GetNumberOfVolumes(stack, 1, 0), 0);
  // A negative last argument comes back unchanged rather than being raised to 0.
  EXPECT_EQ(manager.GetNumberOfVolumes(stack, 1, -2), -2);
}
