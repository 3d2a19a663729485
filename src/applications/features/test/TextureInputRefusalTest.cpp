/*
 * Hands five feature families masks, bin counts and selector texts that they must refuse, and
 * checks both that an exception comes and what it says. Families() wraps each family in a function
 * of one signature, so the tests can loop over them alike; every call builds a fresh family
 * object, and an exception passes through the wrapper to the test. The image and the default
 * Settings are acceptable by themselves, as the matching 6 x 6 mask shows, so a refusal comes from
 * the one input a case changes.
 */
#include "FeatureOffsets.h"
#include "FeatureParameterError.h"
#include "FeatureTestImages.h"
#include "GLCMFeatures.h"
#include "GLRLMFeatures.h"
#include "GLSZMFeatures.h"
#include "LBPMeasures.h"
#include "NGTDMFeatures.h"
#include "TextureQuantization.h"

#include <gtest/gtest.h>

#include <functional>

using feature_test::Image2D;
using feature_test::MakeImageFrom;
using feature_test::MakeOnes;

// Inputs every family that reads an image and a mask must refuse before it
// computes anything: a mask off the image's voxels, and bin counts the texture
// matrices cannot hold.
namespace
{
// What a family is given besides image and mask.
struct Settings
{
  // Both defaults are accepted values: a test changes one field and leaves the other alone. LBP
  // reads neither, and only GLRLM reads the selector.
  unsigned int bins = 4;
  std::string runLengthSelector = "Average";
};

// Runs one family on image and mask; the answer is the exception text, or
// the empty text when the family computed.
using Family =
  std::function<std::map<std::string, double>(const Image2D::Pointer&, const Image2D::Pointer&, const Settings&)>;

// A template because it needs only setters of the same names, not a common base class. It covers
// what the four matrix families share; selectors and distances are set by the callers.
template <class TFamily>
void ConfigureTexture(TFamily& family, const Settings& settings)
{
  family.SetNumBins(settings.bins);
  // The range is that of PositionImage(), 0 to 5 + 6 * 5 = 35. It has to follow if that image
  // changes.
  family.SetMinimum(0);
  family.SetMaximum(35);
  family.SetQuantizationType(QuantizationType::FixedBinNumber);
  family.SetOffsets(BuildNeighbourhoodOffsets<2>(1, 27));
}

// The names are compared with the families' own error texts, so they must be spelled as the
// families report themselves. The order counts too: the run-length test takes entry 1. The table
// is built on the first call and lives until the program ends, so references into it stay valid.
const std::vector<std::pair<std::string, Family>>& Families()
{
  static const std::vector<std::pair<std::string, Family>> families = {
    { "GLCM",
      [](const Image2D::Pointer& image, const Image2D::Pointer& mask, const Settings& settings)
      {
        GLCMFeatures<Image2D> family;
        family.SetInputImage(image);
        family.SetInputMask(mask);
        ConfigureTexture(family, settings);
        family.SetOffsetSelector(TextureOffsetSelector::Average);
        return family.GetOutput();
      } },
    { "GLRLM",
      [](const Image2D::Pointer& image, const Image2D::Pointer& mask, const Settings& settings)
      {
        GLRLMFeatures<Image2D> family;
        family.SetInputImage(image);
        family.SetInputMask(mask);
        ConfigureTexture(family, settings);
        // The text is converted before GetOutput() runs, so a text that names no mode throws from
        // the conversion, which does not know the family. An empty text gets past it and is
        // refused by GLRLM itself.
        family.SetOffsetSelector(TextureOffsetSelectorFromText(settings.runLengthSelector));
        family.SetMaxDistance(10);
        return family.GetOutput();
      } },
    { "GLSZM",
      [](const Image2D::Pointer& image, const Image2D::Pointer& mask, const Settings& settings)
      {
        GLSZMFeatures<Image2D> family;
        family.SetInputImage(image);
        family.SetInputMask(mask);
        ConfigureTexture(family, settings);
        return family.GetOutput();
      } },
    { "NGTDM",
      [](const Image2D::Pointer& image, const Image2D::Pointer& mask, const Settings& settings)
      {
        NGTDMFeatures<Image2D> family;
        family.SetInputImage(image);
        family.SetInputMask(mask);
        ConfigureTexture(family, settings);
        return family.GetOutput();
      } },
    { "LBP",
      [](const Image2D::Pointer& image, const Image2D::Pointer& mask, const Settings&)
      {
        LBPMeasures<Image2D> family;
        family.SetInputImage(image);
        family.SetInputMask(mask);
        family.SetRadius(1);
        family.SetNeighborhood(8);
        return family.GetOutput();
      } },
  };
  return families;
}

// A 6 x 6 image whose values encode the position (x + 6 y).
Image2D::Pointer PositionImage()
{
  // Voxel (2, 1) holds 2 + 6 * 1 = 8; no two voxels share a value.
  return MakeImageFrom<Image2D>({ 6, 6 }, [](const Image2D::IndexType& i) { return float(i[0] + 6 * i[1]); });
}

// A mask of ones whose region begins at start, not at zero. Origin, spacing and direction keep
// ITK's defaults, so only the region can set it apart from the image.
Image2D::Pointer MaskOn(const Image2D::IndexType& start, const Image2D::SizeType& size)
{
  auto mask = Image2D::New();
  mask->SetRegions(Image2D::RegionType(start, size));
  mask->Allocate();
  mask->FillBuffer(1.0f);
  return mask;
}

TEST(TextureInputRefusal, MaskOffTheImageVoxelsIsRefusedByEveryFamily)
{
  struct Case
  {
    std::string name;
    // A function instead of an image, so each family gets a newly made mask and nothing one family
    // does to it can reach the next.
    std::function<Image2D::Pointer()> mask;
    std::string message;
  };
  const std::vector<Case> cases = {
    { "a 3 x 3 mask inside the 6 x 6 image",
      [] {
        // Covers voxels 1 to 3 on both axes, wholly inside the image: lying inside is not enough,
        // the regions must be equal.
        return MaskOn(feature_test::Index<Image2D>({ 1, 1 }), { { 3, 3 } });
      },
      "on the image's region" },
    { "a mask at the image's start but smaller",
      [] {
        return MaskOn(feature_test::Index<Image2D>({ 0, 0 }), { { 6, 5 } });
      },
      "on the image's region" },
    { "a mask larger than the image",
      [] {
        return MakeOnes<Image2D>({ 7, 7 });
      },
      "on the image's region" },
    { "a mask moved by half a voxel",
      []
      {
        auto mask = MakeOnes<Image2D>({ 6, 6 });
        // The region still equals the image's, so the region check passes and the refusal has to
        // come from comparing origins.
        mask->SetOrigin(itk::Point<double, 2>(itk::FixedArray<double, 2>({ 0.5, 0 })));
        return mask;
      },
      "origin differs" },
    { "a mask on a finer grid",
      []
      {
        auto mask = MakeOnes<Image2D>({ 6, 6 });
        Image2D::SpacingType spacing;
        spacing.Fill(0.5);
        mask->SetSpacing(spacing);
        return mask;
      },
      "spacing differs" },
    { "a mask turned by a quarter",
      []
      {
        auto mask = MakeOnes<Image2D>({ 6, 6 });
        Image2D::DirectionType direction;
        // A rotation by 90 degrees that sends the x axis to the y axis. Its determinant is 1; ITK
        // itself rejects a direction matrix with determinant 0, and the family would then never
        // see the mask.
        direction(0, 0) = 0;
        direction(0, 1) = -1;
        direction(1, 0) = 1;
        direction(1, 1) = 0;
        mask->SetDirection(direction);
        return mask;
      },
      "direction differs" },
  };
  for (const auto& [familyName, family] : Families())
  {
    for (const Case& c : cases)
    {
      try
      {
        family(PositionImage(), c.mask(), Settings());
        // Reached only when the family did not throw. An exception of a type other than
        // std::invalid_argument is not caught here and fails the test as well.
        ADD_FAILURE() << familyName << " computed on " << c.name;
      }
      catch (const std::invalid_argument& error)
      {
        const std::string text = error.what();
        EXPECT_NE(text.find(familyName + " features need a mask"), std::string::npos) << familyName << ": " << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << familyName << ", " << c.name << ": " << text;
      }
    }
    // The same grid passes.
    EXPECT_FALSE(family(PositionImage(), MakeOnes<Image2D>({ 6, 6 }), Settings()).empty()) << familyName;
  }
}

TEST(TextureInputRefusal, BinCountsTheMatricesCannotHoldAreRefusedNamingBins)
{
  struct Case
  {
    unsigned int bins;
    std::string problem;
  };
  // The middle case is the first count above the limit, so it pins the boundary. Two billion stays
  // below 2^31 = 2147483648, so it does not turn negative even as a signed 32-bit int and must be
  // refused for its size.
  const std::vector<Case> cases = {
    { 0, "Bins need to be at least 1." },
    { MaximumTextureBins + 1, "fit the texture matrices in memory" },
    { 2000000000u, "fit the texture matrices in memory" },
  };
  for (const auto& [familyName, family] : Families())
  {
    if (familyName == "LBP")
    {
      continue; // no bins
    }
    for (const Case& c : cases)
    {
      Settings settings;
      settings.bins = c.bins;
      try
      {
        family(PositionImage(), MakeOnes<Image2D>({ 6, 6 }), settings);
        ADD_FAILURE() << familyName << " computed with " << c.bins << " bins";
      }
      catch (const FeatureParameterError& error)
      {
        EXPECT_EQ(error.parameter(), "Bins") << familyName;
        EXPECT_EQ(error.family(), familyName);
        // The error carries the count as the user gave it, in decimal text, not a clamped one.
        EXPECT_EQ(error.value(), std::to_string(c.bins)) << familyName;
        EXPECT_NE(error.problem().find(c.problem), std::string::npos) << familyName << ": " << error.what();
      }
    }
  }
}

TEST(TextureInputRefusal, RunLengthSelectorMustNameAMode)
{
  // Taken by position, so the assertion below stops the test if the table is reordered, before
  // another family is run with selectors it ignores.
  const auto& runLength = Families()[1];
  ASSERT_EQ(runLength.first, "GLRLM");
  // Near misses of real mode names: wrong case, a plural and a trailing space. The match has to be
  // exact, with no trimming or case folding.
  for (const std::string selector : { "", "individual", "Averages", "combined " })
  {
    Settings settings;
    settings.runLengthSelector = selector;
    try
    {
      runLength.second(PositionImage(), MakeOnes<Image2D>({ 6, 6 }), settings);
      ADD_FAILURE() << "computed with the selector '" << selector << "'";
    }
    catch (const FeatureParameterError& error)
    {
      EXPECT_EQ(error.parameter(), "Offset");
      // No selector is refused by the family, any other text where it is read.
      EXPECT_EQ(error.family(), selector.empty() ? "GLRLM" : "") << "'" << selector << "'";
      EXPECT_EQ(error.value(), selector);
    }
  }
}
} // namespace
