#include "SkullStripping.h"
#include "HeadPhantom.h"
#include "itkStripTsImageFilter.h"

#include <gtest/gtest.h>

#include <itkImageRegionConstIterator.h>

#include <algorithm>
#include <set>
#include <vector>

using preprocessing_testing::Dice;
using preprocessing_testing::HeadPhantom;
using preprocessing_testing::Image;
using preprocessing_testing::QuickSkullStripping;

namespace
{
// The patient on a 1.25 mm grid; the atlas on a 1 mm grid of another size,
// shifted by (4, -3, 2) mm and scaled by 1.1, its mask holding 255 for brain.
struct Case
{
  HeadPhantom patient;
  HeadPhantom atlas;
  std::array<int, 3> size{ { 45, 52, 40 } };
  double spacing = 1.25;
  Image::Pointer input, truth, atlasImage, atlasMask;

  Case()
  {
    atlas.centre = { { 4.0, -3.0, 2.0 } };
    atlas.scale = 1.1;
    input = patient.Intensities(size, spacing);
    truth = patient.BrainMask(size, spacing);
    atlasImage = atlas.Intensities({ { 60, 68, 52 } }, 1.0);
    atlasMask = atlas.BrainMask({ { 60, 68, 52 } }, 1.0, 255.0F);
  }
};

bool SameGrid(const Image::Pointer& a, const Image::Pointer& b)
{
  return a->GetLargestPossibleRegion() == b->GetLargestPossibleRegion() && a->GetSpacing() == b->GetSpacing() &&
         a->GetOrigin() == b->GetOrigin() && a->GetDirection() == b->GetDirection();
}
} // namespace

// The mask filter on the phantom: the atlas registered (rigid, then affine),
// its mask eroded and grown by the level set gives the brain with Dice >= 0.9
// on the input's grid with only the values 0 and 1. The level observer is
// attached to the registrations: it announces each of the affine
// registration's two levels with an empty line.
TEST(SkullStripping, FilterFindsThePhantomBrainFromAShiftedScaledAtlas)
{
  Case c;
  const SkullStrippingSettings quick = QuickSkullStripping();
  auto strip = itk::StripTsImageFilter<Image>::New();
  strip->SetInput(c.input);
  strip->SetAtlasImage(c.atlasImage);
  strip->SetAtlasMask(c.atlasMask);
  strip->SetRigidIterations(quick.rigidIterations);
  strip->SetAffineIterations(quick.affineIterations);
  strip->SetCoarseLevelSetIterations(quick.coarseLevelSetIterations);
  strip->SetFineLevelSetIterations(quick.fineLevelSetIterations);
  strip->SetNumberOfSpatialSamples(quick.spatialSamples);
  testing::internal::CaptureStdout();
  strip->Update();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "\n\n");
  EXPECT_TRUE(strip->GetFailedSteps().empty());

  const Image::Pointer mask = strip->GetOutput();
  ASSERT_TRUE(SameGrid(mask, c.input));
  std::set<float> values;
  itk::ImageRegionConstIterator<Image> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
    values.insert(it.Get());
  EXPECT_EQ(values, (std::set<float>{ 0.0F, 1.0F }));
  EXPECT_GE(Dice(mask, c.truth), 0.9);
  for (const char* step :
       { "1 DownsampleImage", "3 RigidRegistration", "4 AffineRegistration", "6 LevelSet", "7 UpsampleLabels" })
  {
    EXPECT_NE(strip->GetTimeReport().find(step), std::string::npos) << step;
  }
  EXPECT_STREQ(strip->GetNameOfClass(), "StripTsImageFilter");
}

// The brain-only image keeps the input's values inside the brain and 0
// outside, on the input's grid. The progress moves forward through the
// registrations' iterations (about a tenth of the run each) and the level
// set's passes (most of it), not only between the steps, and ends at 1.
TEST(SkullStripping, BrainOnlyImageOfThePhantom)
{
  Case c;
  std::vector<double> shares;
  const Image::Pointer brain = SkullStripImage<Image>(c.input, c.atlasImage, c.atlasMask, QuickSkullStripping(),
                                                      [&](double share) { shares.push_back(share); });
  ASSERT_FALSE(shares.empty());
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  EXPECT_EQ(shares.back(), 1.0);
  const auto distinctWithin = [&](double from, double to)
  { return std::set<double>(std::upper_bound(shares.begin(), shares.end(), from),
                            std::lower_bound(shares.begin(), shares.end(), to)).size(); };
  EXPECT_GE(distinctWithin(0.01, 0.2), 10u) << "registrations";
  EXPECT_GE(distinctWithin(0.3, 0.95), 10u) << "level set";
  ASSERT_TRUE(brain);
  ASSERT_TRUE(SameGrid(brain, c.input));
  EXPECT_GE(Dice(brain, c.truth), 0.9);
  int kept = 0, zeroed = 0;
  itk::ImageRegionConstIterator<Image> out(brain, brain->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<Image> in(c.input, c.input->GetLargestPossibleRegion());
  for (; !out.IsAtEnd(); ++out, ++in)
  {
    if (out.Get() != 0.0F)
    {
      ASSERT_EQ(out.Get(), in.Get());
      ++kept;
    }
    else if (in.Get() != 0.0F)
    {
      ++zeroed;
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(zeroed, 0) << "the skull is removed";
}

// A stripping that cannot be done throws and never hands back the unmasked
// input: an atlas without pixels, a flat atlas image (the registration's
// metric fails), an atlas mask without brain.
TEST(SkullStripping, FailuresThrowInsteadOfReturningTheInput)
{
  HeadPhantom head;
  const std::array<int, 3> size{ { 24, 28, 20 } };
  const Image::Pointer input = head.Intensities(size, 2.0);
  const Image::Pointer mask = head.BrainMask(size, 2.0);
  const Image::Pointer flat = HeadPhantom{ { { 0, 0, 0 } }, 0.0 }.BrainMask(size, 2.0);
  const struct
  {
    const char* name;
    Image::Pointer atlasImage, atlasMask;
    const char* reason;
  } cases[] = {
    { "no pixels", Image::New(), mask, "the atlas image has no pixels" },
    { "flat atlas image", flat, mask, "3 RigidRegistration: the registration found no transform" },
    { "no brain in the atlas mask", input, flat, "no brain voxel" },
  };
  for (const auto& f : cases)
  {
    SCOPED_TRACE(f.name);
    testing::internal::CaptureStderr();
    try
    {
      SkullStripImage<Image>(input, f.atlasImage, f.atlasMask, QuickSkullStripping());
      ADD_FAILURE() << "no failure reported";
    }
    catch (const SkullStrippingError& error)
    {
      EXPECT_NE(std::string(error.what()).find(f.reason), std::string::npos) << error.what();
    }
    testing::internal::GetCapturedStderr();
  }
}

// Inputs that cannot give a brain mask are refused before any step runs
// (nothing reaches the error stream), with the image and the fault named:
// a constant input on its own anisotropic grid and on a 1 mm grid, an atlas
// mask without brain, and an atlas mask on another grid than the atlas image.
TEST(SkullStripping, HopelessInputsAreRefusedBeforeAnyWork)
{
  Case c;
  const auto constant = [](const std::array<double, 3>& spacing, float value)
  {
    auto image = Image::New();
    Image::SizeType size = { { 64, 64, 40 } };
    image->SetRegions(size);
    Image::SpacingType imageSpacing;
    for (unsigned int axis = 0; axis < 3; ++axis)
      imageSpacing[axis] = spacing[axis];
    image->SetSpacing(imageSpacing);
    image->Allocate();
    image->FillBuffer(value);
    return image;
  };
  const auto moved = [&](double dx, double spacing)
  {
    auto mask = c.atlas.BrainMask({ { 60, 68, 52 } }, spacing, 255.0F);
    auto origin = mask->GetOrigin();
    origin[0] += dx;
    mask->SetOrigin(origin);
    return mask;
  };
  const Image::Pointer emptyMask = HeadPhantom{ { { 0, 0, 0 } }, 0.0 }.BrainMask({ { 60, 68, 52 } }, 1.0);
  const Image::Pointer smallerMask = c.atlas.BrainMask({ { 60, 68, 51 } }, 1.0, 255.0F);
  const struct
  {
    const char* name;
    Image::Pointer input, atlasImage, atlasMask;
    std::string reason;
  } cases[] = {
    { "constant on 2x2x3 mm", constant({ { 2.0, 2.0, 3.0 } }, 120.0F), c.atlasImage, c.atlasMask,
      "the input image holds the one value 120 in every voxel" },
    { "constant on 1 mm", constant({ { 1.0, 1.0, 1.0 } }, 0.5F), c.atlasImage, c.atlasMask,
      "the input image holds the one value 0.5 in every voxel" },
    { "empty atlas mask", c.input, c.atlasImage, emptyMask, "the atlas mask holds no brain voxel" },
    { "atlas mask of another size", c.input, c.atlasImage, smallerMask,
      "the atlas mask lies on another grid than the atlas image (size 60x68x51 against 60x68x52)" },
    { "atlas mask shifted", c.input, c.atlasImage, moved(2.5, 1.0),
      "the atlas mask lies on another grid than the atlas image (origin (" },
    { "atlas mask of another spacing", c.input, c.atlasImage, moved(0.0, 1.2),
      "the atlas mask lies on another grid than the atlas image (spacing (1.2, 1.2, 1.2) mm against (1, 1, 1) mm)" },
  };
  for (const auto& f : cases)
  {
    SCOPED_TRACE(f.name);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    try
    {
      SkullStripImage<Image>(f.input, f.atlasImage, f.atlasMask, QuickSkullStripping());
      ADD_FAILURE() << "not refused";
    }
    catch (const SkullStrippingError& error)
    {
      EXPECT_EQ(std::string(error.what()).rfind(f.reason, 0), 0u) << error.what();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a registration level started";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a step ran and failed";
  }
  // A shift of 0.00001 mm (single-precision rounding of a header) keeps the grid.
  EXPECT_NO_THROW(CheckSkullStrippingInputs<Image>(c.input, c.atlasImage, moved(1e-5, 1.0)));
}

TEST(SkullStripping, OutputFileNames)
{
  const std::pair<const char*, const char*> cases[] = {
    { "/out/brain.nii.gz", "/out/brain.nii.gz" },     { "/out/brain.nii", "/out/brain.nii" },
    { "/out/brain.img", "/out/brain.nii.gz" },        { "/out/brain", "/out/brain.nii.gz" },
    { "/out/brain.NII.GZ", "/out/brain.NII.nii.gz" }, // extensions are case-sensitive
  };
  for (const auto& [chosen, written] : cases)
  {
    EXPECT_EQ(SkullStrippingOutputFile(chosen), written) << chosen;
  }
}
