// Geometry comparison of two files (through their headers) and of two images
// in memory, with the single-precision percentage rule and its messages.
#include "ImageGeometryComparison.h"
#include "ImageFixtures.h"
#include "ImageOrientation.h"
#include "ImageWriting.h"

#include "ScratchHome.h"

#include <gtest/gtest.h>
#include <itkImageFileReader.h>

using namespace imageio_testing;

namespace
{
struct Outcome
{
  bool same = false;
  std::string out;
  std::string err;
};

Outcome Compare(const std::function<bool()>& comparison)
{
  Outcome outcome;
  outcome.err = CaptureStderr([&] { outcome.out = CaptureStdout([&] { outcome.same = comparison(); }); });
  return outcome;
}

Float3::Pointer Grid(std::vector<double> spacing = { 1, 1, 1 }, std::vector<double> origin = { 0, 0, 0 },
                     const Direction3* direction = nullptr, std::vector<itk::SizeValueType> size = { 4, 3, 2 })
{
  return MakeIndexImage<Float3>(size, 0, spacing, origin, direction);
}
} // namespace

TEST(GeometryPercentage, SinglePrecisionRule)
{
  struct Case
  {
    double a;
    double b;
    float low;
    float high;
  };
  const std::vector<Case> cases = {
    { 1.0, 1.5, 50.0f, 50.0f },          // both non-zero: 100 |a - b|
    { 2.0, -2.0, 400.0f, 400.0f },       // not divided by either value
    { 1.0, 1.0000000001, 0.0f, 0.0f },   // equal in single precision
    { 1.0, 1.000001, 9.0e-5f, 1.0e-4f }, // just within 0.0001
    { 1.0, 1.000002, 1.5e-4f, 2.5e-4f }, // just beyond
    { 0.0, 0.00005, 0.0f, 0.0f },        // one zero, tiny difference
    { 0.001, 0.0, 100.0f, 100.0f },      // one zero, real difference
    { 0.0, 1e-300, 0.0f, 0.0f },         // both zero in single precision
  };
  for (const Case& c : cases)
  {
    const float p = GeometryPercentageDifference(c.a, c.b);
    EXPECT_GE(p, c.low) << c.a << " vs " << c.b;
    EXPECT_LE(p, c.high) << c.a << " vs " << c.b;
  }
}

TEST(FileGeometry, HeadersAreComparedDimensionByDimension)
{
  const std::string folder = tevra_testing::MakeScratchDir("files");
  auto file = [&](const std::string& name) { return folder + "/" + name; };
  Direction3 tilted;
  tilted.SetIdentity();
  tilted(0, 1) = 0.001;
  Direction3 nudged;
  nudged.SetIdentity();
  nudged(0, 1) = 0.00005;
  // NRRD keeps direction cosines as written, so the direction cases use it.
  ASSERT_TRUE(WriteImageFile<Float3>(Grid(), file("base.nii.gz")));
  ASSERT_TRUE(WriteImageFile<Float3>(Grid(), file("copy.nii.gz")));
  ASSERT_TRUE(WriteImageFile<Float3>(Grid(), file("base.nrrd")));
  ASSERT_TRUE(WriteImageFile<Float3>(Grid({ 1, 1.5, 1 }), file("spacing_half.nii.gz")));
  ASSERT_TRUE(WriteImageFile<Float3>(Grid({ 1.000001, 1, 1 }), file("spacing_tiny.nii.gz")));
  ASSERT_TRUE(WriteImageFile<Float3>(Grid({ 1.000002, 1, 1 }), file("spacing_small.nii.gz")));
  ASSERT_TRUE(WriteImageFile<Float3>(Grid({ 1, 1, 1 }, { 0.001, 0, 0 }), file("origin.nii.gz")));
  ASSERT_TRUE(WriteImageFile<Float3>(Grid({ 1, 1, 1 }, { 0, 0, 0 }, nullptr, { 4, 3, 3 }), file("size.nii.gz")));
  ASSERT_TRUE(WriteImageFile<Float3>(Grid({ 1, 1, 1 }, { 0, 0, 0 }, &tilted), file("tilted.nrrd")));
  ASSERT_TRUE(WriteImageFile<Float3>(Grid({ 1, 1, 1 }, { 0, 0, 0 }, &nudged), file("nudged.nrrd")));
  ASSERT_TRUE(WriteImageFile<Float4>(MakeIndexImage<Float4>({ 4, 3, 2, 7 }), file("series.nii.gz")));
  ASSERT_TRUE(WriteImageFile<Float2>(MakeIndexImage<Float2>({ 4, 3 }), file("plane.nii.gz")));

  struct Case
  {
    std::string second;
    bool threeOnly;
    bool same;
    std::string out; // expected in the standard output ("" = nothing at all)
    std::string err; // expected in the error stream ("" = nothing at all)
  };
  const std::string pair = ") doesn't match.\n";
  const std::vector<Case> cases = {
    { "copy.nii.gz", false, true, "", "" },
    { "spacing_half.nii.gz", false, false, "", "Spacing mismatch at dimension '1'\n" },
    { "spacing_tiny.nii.gz", false, true, "Ignoring spacing difference of '9.53674e-05%' in dimension '0'\n", "" },
    { "spacing_small.nii.gz", false, false, "", "Spacing mismatch at dimension '0'\n" },
    { "origin.nii.gz", false, false,
      "The origin in dimension[0] of the image_1 (" + file("base.nii.gz") + ") and image_2 (" + file("origin.nii.gz") +
        pair,
      "" },
    { "size.nii.gz", false, false,
      "The size in dimension[2] of the image_1 (" + file("base.nii.gz") + ") and image_2 (" + file("size.nii.gz") +
        pair,
      "" },
    { "series.nii.gz", false, false,
      "The dimensions of the image_1 (" + file("base.nii.gz") + ") and image_2 (" + file("series.nii.gz") + pair, "" },
    { "series.nii.gz", true, true, "", "" },
    { "plane.nii.gz", true, false,
      "The size in dimension[2] of the image_1 (" + file("base.nii.gz") + ") and image_2 (" + file("plane.nii.gz") +
        pair,
      "" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.second + (c.threeOnly ? " (3-D only)" : ""));
    const Outcome outcome =
      Compare([&] { return CompareImageGeometry(file("base.nii.gz"), file(c.second), c.threeOnly); });
    EXPECT_EQ(outcome.same, c.same);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }

  const Outcome tilt = Compare([&] { return CompareImageGeometry(file("base.nrrd"), file("tilted.nrrd")); });
  EXPECT_FALSE(tilt.same);
  EXPECT_EQ(tilt.err, "Direction mismatch at dimension '1'\n");
  const Outcome nudge = Compare([&] { return CompareImageGeometry(file("base.nrrd"), file("nudged.nrrd")); });
  EXPECT_TRUE(nudge.same);
  EXPECT_EQ(nudge.err, "");
  EXPECT_EQ(nudge.out.find("Ignoring direction difference"), std::string::npos) << nudge.out;

  tevra_testing::WriteTextFile(file("notes.txt"), "text\n");
  EXPECT_THROW(CompareImageGeometry(file("base.nii.gz"), file("notes.txt")), itk::ExceptionObject);
}

TEST(ImageGeometry, DirectionsComeFirstThenSizeOriginAndSpacingWithTolerances)
{
  const Direction3 oblique = ObliqueDirection();
  Direction3 slightly;
  slightly.SetIdentity();
  slightly(0, 0) = 0.9995; // p = 0.05

  struct Case
  {
    std::string label;
    Float3::Pointer second;
    float direction;
    float origin;
    float spacing;
    bool same;
    std::string out; // expected part of the standard output ("" = nothing at all)
    std::string err; // expected part of the error stream ("" = nothing at all)
  };
  const std::vector<Case> cases = {
    { "identical", Grid(), 0, 0, 0, true, "", "" },
    { "oblique", Grid({ 1, 1, 1 }, { 0, 0, 0 }, &oblique), 0, 0, 0, false, "Direction matrix for input 1:\n",
      "Direction mismatch > 0% at location '[0,0]' of direction matrix.\n" },
    { "direction within tolerance", Grid({ 1, 1, 1 }, { 0, 0, 0 }, &slightly), 0.1f, 0, 0, true,
      "Ignoring direction difference of '", "" },
    { "size", Grid({ 1, 1, 1 }, { 0, 0, 0 }, nullptr, { 4, 3, 3 }), 0, 0, 0, false, "",
      "Size mismatch at dimension '2'\n" },
    { "origin", Grid({ 1, 1, 1 }, { 0, 0.5, 0 }), 0, 0, 0, false,
      "Origin for input 1:\n[0, 0, 0]\nOrigin for input 2:\n[0, 0.5, 0]\n", "Origin mismatch > 100%' in axis '1'.\n" },
    { "origin beyond single precision", Grid({ 1, 1, 1 }, { 10 + 1e-12, 0, 0 }), 0, 0, 0, true,
      "Ignoring origin difference of '0%' in axis '0'.\n", "" },
    { "spacing within tolerance", Grid({ 1, 1.2, 1 }), 0, 0, 25, true,
      "Ignoring spacing difference of '20%' in dimension '1'\n", "" },
    { "spacing beyond tolerance", Grid({ 1, 1.2, 1 }), 0, 0, 10, false, "", "Spacing mismatch at dimension '1'\n" },
  };
  auto first = Grid();
  auto firstAtTen = Grid({ 1, 1, 1 }, { 10, 0, 0 });
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    const Float3::Pointer reference = c.label == "origin beyond single precision" ? firstAtTen : first;
    const Outcome outcome =
      Compare([&] { return CompareImageGeometry<Float3>(reference, c.second, c.direction, c.origin, c.spacing); });
    EXPECT_EQ(outcome.same, c.same);
    for (const auto& [expected, actual] : { std::make_pair(c.out, outcome.out), std::make_pair(c.err, outcome.err) })
    {
      if (expected.empty())
      {
        EXPECT_EQ(actual, "");
      }
      else
      {
        EXPECT_NE(actual.find(expected), std::string::npos) << actual;
      }
    }
  }

  // The direction report shows both matrices, one row per line.
  const Outcome tilt = Compare(
    [&] {
      return CompareImageGeometry<Float3>(first, Grid({ 1, 1, 1 }, { 0, 0, 0 }, &slightly));
    });
  EXPECT_EQ(tilt.out.rfind(
              "Direction matrix for input 1:\n1 0 0\n0 1 0\n0 0 1\n\nDirection matrix for input 2:\n0.9995 0 0\n", 0),
            0u)
    << tilt.out;
}

// The display grid against ITK's own reorientation of a real image: the grid
// computed from a header alone must be the grid the viewer gets.
TEST(DisplayGrid, MatchesTheReorientedImageForEveryStorageOrder)
{
  for (const std::string name : { "RAI", "LPS", "RAS", "LPI", "ASL", "PIR", "SLP", "oblique" })
  {
    SCOPED_TRACE(name);
    const Direction3 direction = name == "oblique" ? ObliqueDirection() : DirectionOf(name);
    const auto stored = Grid({ 0.5, 0.75, 2.0 }, { -12.5, 30.25, 7.0 }, &direction, { 6, 5, 4 });
    const auto shown = OrientImageToRAI<Float3>(stored);
    const ImageGeometry expected = ImageGeometryOfImage(*shown);
    const ImageGeometry computed = DisplayGridOf(ImageGeometryOfImage(*stored));
    EXPECT_EQ(computed.size, expected.size);
    for (std::size_t axis = 0; axis < 3; ++axis)
    {
      EXPECT_DOUBLE_EQ(computed.spacing[axis], expected.spacing[axis]) << axis;
      EXPECT_NEAR(computed.origin[axis], expected.origin[axis], 1e-9) << axis;
      for (std::size_t component = 0; component < 3; ++component)
      {
        EXPECT_NEAR(computed.directions[axis][component], expected.directions[axis][component], 1e-12);
      }
    }
  }
}

// One physical grid written in two voxel orders (RAS as a NIfTI file from one
// tool, LPS from another) fits once both are shown; a grid one voxel off or
// with another spacing does not, nor does the same grid of another size.
TEST(DisplayGrid, SamePhysicalGridInAnotherVoxelOrderFits)
{
  const std::string folder = tevra_testing::MakeScratchDir("displaygrid");
  // Stored RAS (as NIfTI tools call it): voxels run towards right and
  // anterior, against the toolkit's axes; its first voxel is the last one
  // along x and y of the file stored LPS (the identity direction).
  Direction3 ras;
  ras.SetIdentity();
  ras(0, 0) = -1;
  ras(1, 1) = -1;
  Direction3 lps;
  lps.SetIdentity();
  const auto t1 = Grid({ 0.9, 1.1, 3.0 }, { 90.3, 126.7, -72.1 }, &ras, { 20, 16, 12 });
  const auto flair = Grid({ 0.9, 1.1, 3.0 }, { 90.3 - 19 * 0.9, 126.7 - 15 * 1.1, -72.1 }, &lps, { 20, 16, 12 });
  const auto shifted = Grid({ 0.9, 1.1, 3.0 }, { 90.3 - 18 * 0.9, 126.7 - 15 * 1.1, -72.1 }, &lps, { 20, 16, 12 });
  const auto spaced = Grid({ 0.9, 1.0, 3.0 }, { 90.3 - 19 * 0.9, 126.7 - 15 * 1.0, -72.1 }, &lps, { 20, 16, 12 });
  const auto smaller = Grid({ 0.9, 1.1, 3.0 }, { 90.3 - 19 * 0.9, 126.7 - 15 * 1.1, -72.1 }, &lps, { 20, 16, 11 });
  for (const auto& [image, name] : { std::pair{ t1, "t1" }, std::pair{ flair, "flair" }, std::pair{ shifted, "shifted" },
                                     std::pair{ spaced, "spaced" }, std::pair{ smaller, "smaller" } })
  {
    ASSERT_TRUE(WriteImageFile<Float3>(image, folder + "/" + name + ".nii.gz"));
  }
  const ImageGeometry reference = ImageGeometryOfFile(folder + "/t1.nii.gz");
  const auto fits = [&](const std::string& name)
  {
    return Compare([&]
                   { return CompareDisplayedGeometry(reference, "t1", ImageGeometryOfFile(folder + "/" + name), name); })
      .same;
  };
  EXPECT_TRUE(fits("t1.nii.gz"));
  EXPECT_TRUE(fits("flair.nii.gz"));
  EXPECT_FALSE(fits("shifted.nii.gz"));
  EXPECT_FALSE(fits("spaced.nii.gz"));
  EXPECT_FALSE(fits("smaller.nii.gz"));
  // The file axes themselves differ, as the plain comparison says.
  EXPECT_FALSE(Compare([&] { return CompareImageGeometry(folder + "/t1.nii.gz", folder + "/flair.nii.gz"); }).same);
}

TEST(DisplayGrid, ASliceBesideASliceIsComparedInItsPlaneAndPlacedOnIt)
{
  const std::string folder = tevra_testing::MakeScratchDir("slicegrid");
  // A one-slice volume and the same slice written as a two-dimensional file,
  // which keeps neither the slice position (5 mm) nor its thickness (1.5 mm).
  const auto slice = Grid({ 1.0, 1.0, 1.5 }, { -10, -8, 5 }, nullptr, { 12, 10, 1 });
  ASSERT_TRUE(WriteImageFile<Float3>(slice, folder + "/slice.nii.gz"));
  auto flat = MakeIndexImage<Float2>({ 12, 10 }, 0, { 1.0, 1.0 }, { -10, -8 });
  ASSERT_TRUE(WriteImageFile<Float2>(flat, folder + "/flat.nii.gz"));
  auto shifted = MakeIndexImage<Float2>({ 12, 10 }, 0, { 1.0, 1.0 }, { -9, -8 });
  ASSERT_TRUE(WriteImageFile<Float2>(shifted, folder + "/shifted.nii.gz"));
  const auto volume = Grid({ 1.0, 1.0, 1.5 }, { -10, -8, 5 }, nullptr, { 12, 10, 2 });
  ASSERT_TRUE(WriteImageFile<Float3>(volume, folder + "/volume.nii.gz"));

  const ImageGeometry reference = ImageGeometryOfFile(folder + "/slice.nii.gz");
  const ImageGeometry flatGeometry = ImageGeometryOfFile(folder + "/flat.nii.gz");
  ASSERT_EQ(flatGeometry.size.size(), 3u);
  ASSERT_NE(flatGeometry.origin[2], 5.0) << "the fixture must lose the slice position";
  const auto fits = [&](const ImageGeometry& first, const std::string& name)
  { return Compare([&] { return CompareDisplayedGeometry(first, "first", ImageGeometryOfFile(folder + "/" + name), name); }).same; };
  EXPECT_TRUE(fits(reference, "flat.nii.gz"));
  EXPECT_FALSE(fits(reference, "shifted.nii.gz")) << "the in-plane grid still counts";
  EXPECT_FALSE(fits(reference, "volume.nii.gz")) << "a slice does not fit a volume";
  EXPECT_FALSE(fits(ImageGeometryOfFile(folder + "/volume.nii.gz"), "flat.nii.gz"));

  // Placed on the reference's slice: same origin and spacing as the volume's
  // slice, voxels untouched.
  auto read = itk::ImageFileReader<Float3>::New();
  read->SetFileName(folder + "/flat.nii.gz");
  read->Update();
  Float3::Pointer placed = read->GetOutput();
  const float firstVoxel = placed->GetBufferPointer()[7];
  PlaceSingleSliceOn(*placed, reference);
  EXPECT_DOUBLE_EQ(placed->GetOrigin()[0], -10.0);
  EXPECT_DOUBLE_EQ(placed->GetOrigin()[1], -8.0);
  EXPECT_DOUBLE_EQ(placed->GetOrigin()[2], 5.0);
  EXPECT_DOUBLE_EQ(placed->GetSpacing()[2], 1.5);
  EXPECT_EQ(placed->GetBufferPointer()[7], firstVoxel);
  // A volume reference moves nothing.
  auto again = itk::ImageFileReader<Float3>::New();
  again->SetFileName(folder + "/flat.nii.gz");
  again->Update();
  Float3::Pointer untouched = again->GetOutput();
  const double before = untouched->GetOrigin()[2];
  PlaceSingleSliceOn(*untouched, ImageGeometryOfFile(folder + "/volume.nii.gz"));
  EXPECT_EQ(untouched->GetOrigin()[2], before);
}
