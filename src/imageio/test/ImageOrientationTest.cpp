// Orientation names and codes, reorientation to RAI and back, the viewer's
// direction reset and reading masks in RAI order. Fixtures are NIfTI volumes
// stored in several orientations (identity, RAS, LPS, sagittal ASL, PIR and an
// oblique direction) whose voxels encode their index.
#include "ImageOrientation.h"
#include "ImageFixtures.h"
#include "ImageReading.h"
#include "ImageWriting.h"

#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <itkImageDuplicator.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkSpatialOrientationAdapter.h>

using namespace imageio_testing;

namespace
{
// Every voxel of the source is found, with its value, at the same physical
// point of the other image.
::testing::AssertionResult SameVoxelsAtSamePoints(const Float3::Pointer& source, const Float3::Pointer& other)
{
  if (!other)
  {
    return ::testing::AssertionFailure() << "null image";
  }
  // The loop below visits only the voxels of the source, so additional voxels in the other image
  // would go unnoticed without this count.
  if (other->GetLargestPossibleRegion().GetNumberOfPixels() != source->GetLargestPossibleRegion().GetNumberOfPixels())
  {
    return ::testing::AssertionFailure() << "voxel counts differ";
  }
  itk::ImageRegionConstIteratorWithIndex<Float3> it(source, source->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    Float3::PointType point;
    source->TransformIndexToPhysicalPoint(it.GetIndex(), point);
    Float3::IndexType there;
    // The point is rounded to the nearest index, and the call returns false when that index falls
    // outside the image.
    if (!other->TransformPhysicalPointToIndex(point, there))
    {
      return ::testing::AssertionFailure() << "voxel " << it.GetIndex() << " at " << point << " lies outside";
    }
    Float3::PointType thereAt;
    other->TransformIndexToPhysicalPoint(there, thereAt);
    // Rounding alone would hide a shift of less than half a voxel. With a spacing of 0.5, a grid
    // moved by 0.2 still finds the same index, but mapping that index back leaves a distance of
    // 0.2, far above the limit.
    if (thereAt.EuclideanDistanceTo(point) > 1e-3)
    {
      return ::testing::AssertionFailure() << "voxel " << it.GetIndex() << " moved to " << thereAt;
    }
    if (other->GetPixel(there) != it.Get())
    {
      return ::testing::AssertionFailure()
             << "voxel " << it.GetIndex() << " holds " << other->GetPixel(there) << " instead of " << it.Get();
    }
  }
  return ::testing::AssertionSuccess();
}

// Same grid (size, spacing, origin, direction) and the same value at each index.
::testing::AssertionResult SameImage(const Float3::Pointer& expected, const Float3::Pointer& actual)
{
  if (!actual)
  {
    return ::testing::AssertionFailure() << "null image";
  }
  // Only the size is compared here, not the start index. The voxel loop below uses the expected
  // image's indices on both images, so callers must pass regions that start at the same index.
  if (actual->GetLargestPossibleRegion().GetSize() != expected->GetLargestPossibleRegion().GetSize())
  {
    return ::testing::AssertionFailure() << "size " << actual->GetLargestPossibleRegion().GetSize() << " instead of "
                                         << expected->GetLargestPossibleRegion().GetSize();
  }
  for (unsigned int i = 0; i < 3; ++i)
  {
    // The tolerances leave room for images that have been through a NIfTI header, which stores its
    // geometry in single precision; voxel values are compared exactly.
    if (std::abs(actual->GetSpacing()[i] - expected->GetSpacing()[i]) > 1e-5 ||
        std::abs(actual->GetOrigin()[i] - expected->GetOrigin()[i]) > 1e-4)
    {
      return ::testing::AssertionFailure() << "spacing or origin differ on axis " << i << ": " << actual->GetOrigin()
                                           << " vs " << expected->GetOrigin();
    }
    for (unsigned int j = 0; j < 3; ++j)
    {
      if (std::abs(actual->GetDirection()(i, j) - expected->GetDirection()(i, j)) > 1e-5)
      {
        return ::testing::AssertionFailure() << "direction differs:\n"
                                             << actual->GetDirection() << "vs\n"
                                             << expected->GetDirection();
      }
    }
  }
  itk::ImageRegionConstIteratorWithIndex<Float3> it(expected, expected->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    if (actual->GetPixel(it.GetIndex()) != it.Get())
    {
      return ::testing::AssertionFailure() << "voxel " << it.GetIndex() << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

// One row of the orientation table: how the voxels are stored and the name that must be reported
// for it, which is also the name used to turn the image back.
struct StoredOrientation
{
  std::string label;
  Direction3 direction;
  std::string expectedName; // what ReorientImage reports as the file's orientation
};

// Two expected names differ from their label: ASL is reported as "Sagittal", and the oblique
// direction as "RAI", the axis-aligned orientation nearest to it.
std::vector<StoredOrientation> StoredOrientations()
{
  return {
    { "identity", DirectionOf("RAI"), "RAI" },   { "RAS-stored", DirectionOf("RAS"), "RAS" },
    { "LPS-stored", DirectionOf("LPS"), "LPS" }, { "sagittal", DirectionOf("ASL"), "Sagittal" },
    { "PIR-stored", DirectionOf("PIR"), "PIR" }, { "oblique", ObliqueDirection(), "RAI" },
  };
}

// Returns a value, so GoogleTest's ASSERT macros cannot be used here; a failed write is recorded
// and the read is still tried. Callers have to check the result for null.
Float3::Pointer WriteAndRead(const Float3::Pointer& image, const std::string& file)
{
  EXPECT_TRUE(WriteImageFile<Float3>(image, file));
  return ReadImage<Float3>(file);
}
} // namespace

// ITK builds a code from one value per letter, the second shifted by 8 bits and the third by 16.
// For RAI that is 2 + 5 * 256 + 8 * 65536 = 525570. The plain numbers are tested beside ITK's
// constants so that a change in either shows.
TEST(OrientationNames, CodesFollowItksLettersAndNamesComeBackFromTheTable)
{
  EXPECT_EQ(OrientationCodeOfName("RAI"), 525570);
  EXPECT_EQ(OrientationCodeOfName("RAI"), itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_RAI);
  EXPECT_EQ(OrientationCodeOfName("LPS"), itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_LPS);
  EXPECT_EQ(OrientationCodeOfName("PIR"), itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_PIR);
  EXPECT_EQ(OrientationCodeOfName("SLA"), itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_SLA);
  for (const std::string name : { "rai", "Rai", "rAI", "axial", "AXIAL", "Axial" })
  {
    EXPECT_EQ(OrientationCodeOfName(name), 525570) << name;
  }
  EXPECT_EQ(OrientationCodeOfName("coronal"), 329986);
  EXPECT_EQ(OrientationCodeOfName("SAGITTAL"), 198917);
  EXPECT_EQ(OrientationCodeOfName("Unknown"), 0);
  // Three letters must name three different axes; a repeated axis gives 0, the same code as an
  // unknown name.
  EXPECT_EQ(OrientationCodeOfName("RRR"), 0);

  EXPECT_EQ(OrientationNameOfCode(525570), "RAI");
  // Names and codes are not exact inverses: "coronal" leads to this code, but the code leads back
  // to the three letters, while the code of "sagittal" returns a word.
  EXPECT_EQ(OrientationNameOfCode(329986), "RSA");
  EXPECT_EQ(OrientationNameOfCode(198917), "Sagittal");
  EXPECT_EQ(OrientationNameOfCode(0), "Unknown");

  // All 48 three-letter names are valid ITK orientations and name themselves
  // (ASL excepted, which is "Sagittal").
  int named = 0;
  // Of the 6 * 6 * 6 = 216 combinations, those using each axis once remain: 6 axis orders times 2
  // * 2 * 2 senses make 48. The others give code 0 and are skipped.
  for (const char* first : { "R", "L", "A", "P", "I", "S" })
    for (const char* second : { "R", "L", "A", "P", "I", "S" })
      for (const char* third : { "R", "L", "A", "P", "I", "S" })
      {
        const std::string name = std::string(first) + second + third;
        const int code = OrientationCodeOfName(name);
        if (code == 0)
        {
          continue;
        }
        ++named;
        const auto flags = static_cast<itk::SpatialOrientation::ValidCoordinateOrientationFlags>(code);
        // Going from code to direction matrix and back through ITK proves that the number is a
        // real orientation, not merely one that the name table accepts.
        EXPECT_EQ(itk::SpatialOrientationAdapter().FromDirectionCosines(
                    itk::SpatialOrientationAdapter().ToDirectionCosines(flags)),
                  flags)
          << name;
        EXPECT_EQ(OrientationNameOfCode(code), name == "ASL" ? "Sagittal" : name);
      }
  // Without this count the test would pass even if every lookup returned 0 and the loop checked
  // nothing.
  EXPECT_EQ(named, 48);
}

// The viewer's road: read, reorient to RAI, keep the name, reorient back,
// write. Each voxel must stay at its physical point at every step, and the
// written file must equal the stored one, for every stored orientation.
TEST(Reorientation, RoundTripKeepsEveryVoxelAtItsPhysicalPoint)
{
  const std::string folder = tevra_testing::MakeScratchDir("roundtrip");
  for (const StoredOrientation& stored : StoredOrientations())
  {
    SCOPED_TRACE(stored.label);
    // The file as read back is the reference, not the image in memory, so header rounding is
    // already in it. Lengths and spacings differ on each axis, which makes swapped axes visible.
    auto source =
      WriteAndRead(MakeIndexImage<Float3>({ 5, 4, 3 }, 0, { 0.5, 1.5, 2.5 }, { 10, -20, 30 }, &stored.direction),
                   folder + "/" + stored.label + ".nii.gz");
    ASSERT_TRUE(source);

    // The returned name describes the order before the change, so it is what the way back needs;
    // the image is in the requested order.
    const auto [name, rai] = ReorientImage<Float3>(source, "RAI");
    EXPECT_EQ(name, stored.expectedName);
    EXPECT_TRUE(SameVoxelsAtSamePoints(source, rai));
    EXPECT_NE(rai.GetPointer(), source.GetPointer());
    // Reorientation only permutes and reverses axes. An oblique image keeps its tilt and cannot
    // reach the identity direction.
    if (stored.label != "oblique")
    {
      Float3::DirectionType identity;
      identity.SetIdentity();
      EXPECT_TRUE(rai->GetDirection().GetVnlMatrix().is_equal(identity.GetVnlMatrix(), 1e-6));
    }

    // The second call reports "RAI" because that is what it was given, and restores the stored
    // order from the kept name.
    const auto [raiName, back] = ReorientImage<Float3>(rai, name);
    EXPECT_EQ(raiName, "RAI");
    EXPECT_TRUE(SameImage(source, back));

    auto written = WriteAndRead(back, folder + "/" + stored.label + "_back.nii.gz");
    EXPECT_TRUE(SameImage(source, written));
    EXPECT_TRUE(SameVoxelsAtSamePoints(source, written));
  }
}

// What the viewer actually holds: the RAI image with its direction reset.
// For files aligned with the patient axes the reset changes nothing, so the
// saved image equals the loaded one.
TEST(Reorientation, AxisAlignedFilesSurviveTheViewersDirectionReset)
{
  for (const StoredOrientation& stored : StoredOrientations())
  {
    // Resetting an oblique direction does move voxels, so this equality cannot hold for it; a
    // later test covers that case.
    if (stored.label == "oblique")
    {
      continue;
    }
    SCOPED_TRACE(stored.label);
    auto source = MakeIndexImage<Float3>({ 4, 3, 5 }, 0, { 0.5, 1.5, 2.5 }, { 10, -20, 30 }, &stored.direction);
    const auto [name, rai] = ReorientImage<Float3>(source, "RAI");
    auto shown = ResetImageDirection<Float3>(rai);
    EXPECT_TRUE(SameImage(rai, shown));
    EXPECT_TRUE(SameImage(source, ReorientImage<Float3>(shown, name).second));
  }
}

TEST(Reorientation, NamesRequestTheSameOrderInAnyLetterCase)
{
  // LPS differs from all three requested orders, so every spelling has to cause a real
  // reorientation and an ignored name would be noticed.
  const Direction3 direction = DirectionOf("LPS");
  auto source = MakeIndexImage<Float3>({ 4, 3, 2 }, 0, {}, {}, &direction);
  const std::vector<std::pair<std::string, std::string>> same = {
    { "rai", "RAI" },     { "Rai", "RAI" },     { "axial", "RAI" },    { "AXIAL", "RAI" },
    { "coronal", "RSA" }, { "Coronal", "RSA" }, { "sagittal", "ASL" }, { "SAGITTAL", "ASL" },
  };
  for (const auto& [spelling, canonical] : same)
  {
    SCOPED_TRACE(spelling);
    const auto [name, image] = ReorientImage<Float3>(source, spelling);
    EXPECT_EQ(name, "LPS");
    EXPECT_TRUE(SameImage(ReorientImage<Float3>(source, canonical).second, image));
    // The comparison above only shows that two spellings agree. Reading the orientation from the
    // result's own direction also shows that it is the one asked for.
    EXPECT_EQ(itk::SpatialOrientationAdapter().FromDirectionCosines(image->GetDirection()),
              OrientationCodeOfName(canonical));
  }
}

// The in-place road must give what ITK's filter gives (voxels, grid, the
// orientation's name) for every stored orientation, reusing the buffer when
// axes only run the other way. Odd and even lengths and a region that does
// not start at index 0 are in the table.
TEST(Reorientation, InPlaceGivesWhatTheFilterGivesAndKeepsTheBufferWhenOnlyReversing)
{
  struct Grid
  {
    std::vector<itk::SizeValueType> size;
    Float3::IndexType start;
  };
  const std::vector<Grid> grids = { { { 5, 4, 3 }, { { 0, 0, 0 } } }, { { 4, 7, 6 }, { { 2, -3, 1 } } } };
  // Counts the cases in which the buffer had to survive a real reversal, so that the check at the
  // end can tell that they were reached.
  int reversedInPlace = 0;
  for (const Grid& grid : grids)
  {
    for (const char* first : { "R", "L", "A", "P", "I", "S" })
      for (const char* second : { "R", "L", "A", "P", "I", "S" })
        for (const char* third : { "R", "L", "A", "P", "I", "S" })
        {
          const std::string stored = std::string(first) + second + third;
          if (OrientationCodeOfName(stored) == 0)
          {
            continue;
          }
          SCOPED_TRACE(stored + " start " + std::to_string(grid.start[0]));
          const Direction3 direction = itk::SpatialOrientationAdapter().ToDirectionCosines(
            static_cast<itk::SpatialOrientation::ValidCoordinateOrientationFlags>(OrientationCodeOfName(stored)));
          auto source = MakeIndexImage<Float3>(grid.size, 0, { 0.5, 1.5, 2.5 }, { 10, -20, 30 }, &direction);
          Float3::RegionType region = source->GetLargestPossibleRegion();
          region.SetIndex(grid.start);
          // Moves the start index after the voxels are filled. The number of voxels stays the
          // same, so the buffer remains valid and only its indices change.
          source->SetRegions(region);
          const auto [expectedName, expected] = ReorientImage<Float3>(source, "RAI");

          // The in-place call changes its argument, so it works on a deep copy; the source is
          // still needed for the physical comparison below.
          auto duplicator = itk::ImageDuplicator<Float3>::New();
          duplicator->SetInputImage(source);
          duplicator->Update();
          Float3::Pointer image = duplicator->GetOutput();
          // Remembered before the call, because afterwards only the address can tell reversal
          // within the buffer from a copy.
          const float* buffer = image->GetBufferPointer();
          const std::string name = ReorientImageInPlace<Float3>(image, "RAI");
          EXPECT_EQ(name, expectedName);
          EXPECT_TRUE(SameImage(expected, image));
          // Compares the start index as well, which SameImage leaves out.
          EXPECT_EQ(image->GetLargestPossibleRegion(), expected->GetLargestPossibleRegion());
          if (grid.start == Float3::IndexType{ { 0, 0, 0 } })
          {
            // (ITK's filter keeps the region's index when it reverses an
            // axis, which moves a region not starting at 0: there only the
            // agreement with the filter is asked for.)
            EXPECT_TRUE(SameVoxelsAtSamePoints(source, image));
          }
          const bool axesInOrder = stored[0] != 'A' && stored[0] != 'P' && stored[0] != 'I' && stored[0] != 'S' &&
                                   stored[1] != 'I' && stored[1] != 'S';
          if (axesInOrder)
          {
            EXPECT_EQ(image->GetBufferPointer(), buffer) << "copied although only reversing was needed";
            // The comparison adds 1, or 0 for RAI itself, where nothing is reversed.
            reversedInPlace += stored != "RAI";
          }
        }
  }
  // Two senses on each of three axes give 8 names in axis order; without RAI there are 7, and each
  // is met once per grid.
  EXPECT_EQ(reversedInPlace, 2 * 7);
}

TEST(Reorientation, InPlaceLeavesAnImageInTheOrientationOrOfAnUnknownNameAsItIs)
{
  const Direction3 direction = DirectionOf("ASL");
  auto image = MakeIndexImage<Float3>({ 4, 3, 2 }, 0, { 1, 2, 3 }, { 1, 2, 3 }, &direction);
  // Taken as a separate image before the in-place calls, so that a later change to the voxels or
  // the grid can be detected.
  auto original = ReorientImage<Float3>(image, "Sagittal").second;
  const float* buffer = image->GetBufferPointer();
  const itk::ModifiedTimeType stamp = image->GetMTime();

  EXPECT_EQ(ReorientImageInPlace<Float3>(image, "sagittal"), "Sagittal");
  EXPECT_EQ(image->GetBufferPointer(), buffer);
  // An unchanged modification time shows that the image was not marked as modified, so ITK filters
  // fed by it have no reason to run again.
  EXPECT_EQ(image->GetMTime(), stamp);

  std::string name;
  const std::string report = CaptureStderr([&] { name = ReorientImageInPlace<Float3>(image, "Unknown"); });
  // The returned name is the orientation the image has, not the unknown one that was requested.
  EXPECT_EQ(name, "Sagittal");
  EXPECT_EQ(image->GetBufferPointer(), buffer);
  EXPECT_TRUE(SameImage(original, image));
  EXPECT_EQ(report, "") << "an unknown name keeps the voxel order, which is no failure to print";

  // A null image is accepted: the name comes back as "Unknown" and the pointer stays null.
  Float3::Pointer none;
  EXPECT_EQ(ReorientImageInPlace<Float3>(none, "RAI"), "Unknown");
  EXPECT_FALSE(none);
}

TEST(Reorientation, ImageAlreadyInTheOrientationAndUnknownNamesKeepTheVoxelOrder)
{
  const Direction3 direction = DirectionOf("ASL");
  auto source = MakeIndexImage<Float3>({ 4, 3, 2 }, 0, { 1, 2, 3 }, { 1, 2, 3 }, &direction);

  const auto [name, same] = ReorientImage<Float3>(source, "Sagittal");
  EXPECT_EQ(name, "Sagittal");
  // Unlike the in-place form, this one hands back a separate image object even when there is
  // nothing to reorder.
  EXPECT_NE(same.GetPointer(), source.GetPointer());
  EXPECT_TRUE(SameImage(source, same));

  std::pair<std::string, Float3::Pointer> unknown;
  const std::string report = CaptureStderr([&] { unknown = ReorientImage<Float3>(source, "Unknown"); });
  EXPECT_EQ(unknown.first, "Sagittal");
  EXPECT_TRUE(SameImage(source, unknown.second));
  EXPECT_EQ(report, "") << "an unknown name keeps the voxel order, which is no failure to print";

  // Null goes in and null comes out of all three functions, without an exception, so callers can
  // test the result alone.
  EXPECT_FALSE(ReorientImage<Float3>(Float3::Pointer(), "RAI").second);
  EXPECT_FALSE(OrientImageToRAI<Float3>(Float3::Pointer()));
  EXPECT_FALSE(ResetImageDirection<Float3>(Float3::Pointer()));
}

TEST(Reorientation, DirectionResetKeepsVoxelsAndGridButMovesAnObliqueImage)
{
  const Direction3 oblique = ObliqueDirection();
  auto source = MakeIndexImage<Float3>({ 4, 3, 2 }, 0, { 0.5, 1, 2 }, { 5, 6, 7 }, &oblique);
  auto reset = ResetImageDirection<Float3>(source);
  ASSERT_TRUE(reset);
  Float3::DirectionType identity;
  identity.SetIdentity();
  EXPECT_EQ(reset->GetDirection(), identity);
  EXPECT_EQ(reset->GetSpacing(), source->GetSpacing());
  EXPECT_EQ(reset->GetOrigin(), source->GetOrigin());
  EXPECT_EQ(reset->GetLargestPossibleRegion(), source->GetLargestPossibleRegion());
  EXPECT_EQ(reset->GetBufferPointer(), source->GetBufferPointer()); // voxels shared, not copied
  EXPECT_EQ(source->GetDirection(), oblique);                       // input untouched

  // The last voxel of the 4 x 3 x 2 grid. Index 0 lies at the origin whatever the direction, so
  // only a voxel away from it can show the movement; with the identity it is offset by (1.5, 2,
  // 2).
  Float3::IndexType corner = { { 3, 2, 1 } };
  Float3::PointType before;
  Float3::PointType after;
  source->TransformIndexToPhysicalPoint(corner, before);
  reset->TransformIndexToPhysicalPoint(corner, after);
  EXPECT_GT(before.EuclideanDistanceTo(after), 0.1);
}

TEST(ReadImageAsRAI, MasksAndVolumesArriveInRaiOrder)
{
  const std::string folder = tevra_testing::MakeScratchDir("asrai");
  const Direction3 lps = DirectionOf("LPS");
  auto source = MakeIndexImage<Float3>({ 5, 4, 3 }, 0, { 1, 2, 3 }, { -1, -2, -3 }, &lps);
  ASSERT_TRUE(WriteImageFile<Float3>(source, folder + "/lps.nii.gz"));

  auto volume = ReadImageAsRAI<Float3>(folder + "/lps.nii.gz");
  // Reading in RAI order must equal reorienting the image that was written, so the file and its
  // header add no change of their own.
  EXPECT_TRUE(SameImage(OrientImageToRAI<Float3>(source), volume));
  EXPECT_TRUE(SameVoxelsAtSamePoints(source, volume));

  // The same float file is read with another pixel type, as a mask would be, and must land on the
  // same grid with the same values.
  auto mask = ReadImageAsRAI<UInt3>(folder + "/lps.nii.gz");
  ASSERT_TRUE(mask);
  // The loop below uses the mask's indices on the volume, so both regions have to agree.
  EXPECT_EQ(mask->GetLargestPossibleRegion(), volume->GetLargestPossibleRegion());
  itk::ImageRegionConstIteratorWithIndex<UInt3> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    ASSERT_EQ(static_cast<float>(it.Get()), volume->GetPixel(it.GetIndex()));
  }

  // A missing file: the check's own message on the error stream, the file
  // named in a sentence for the caller.
  std::string report;
  // The nested captures keep two texts apart: the inner one is the failure meant for the caller,
  // the outer one what was printed on the error stream.
  const std::string printed =
    CaptureStderr([&] { report = ReadFailure([&] { ReadImageAsRAI<Float3>(folder + "/absent.nii.gz"); }); });
  EXPECT_EQ(report, "The file '" + folder + "/absent.nii.gz' does not exist or cannot be read.");
  EXPECT_EQ(printed, "[getFilenameExtension()] Supplied file name'" + folder + "/absent.nii.gz'wasn't found.\n");
  ASSERT_TRUE(WriteImageFile<Float2>(MakeIndexImage<Float2>({ 3, 3 }), folder + "/plane.mha"));
  // A two-dimensional file is refused with a message when a volume is requested; it is not turned
  // into a volume of one slice.
  report = ReadFailure([&] { ReadImageAsRAI<Float3>(folder + "/plane.mha"); });
  EXPECT_NE(report.find("Image Dimension mismatch"), std::string::npos);
}
