// The loaded-subject pipeline's image operations on small phantoms: the N3
// bias-field correction, the affine registration and resampling, denoising
// within the pipeline, and masks grown or set from voxel index lists.
#include "ImageFixtures.h"
#include "N3BiasFieldCorrection.h"
#include "PreprocessingPipelineClass.h"

#include <gtest/gtest.h>

#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkMultiResolutionImageRegistrationMethod.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using imageio_testing::Float3;
using imageio_testing::MakeIndexImage;

// The value function is given physical coordinates, not indices. With the default spacing of 1 and
// origin of 0 the two are the same numbers, which the bias-field tests rely on when they use one
// function both to fill an image and to select its voxels by index.
Float3::Pointer MakeImage(unsigned int n, const std::function<double(double, double, double)>& value,
                          double spacing = 1.0, double origin = 0.0)
{
  auto image = Float3::New();
  image->SetRegions(Float3::SizeType{ { n, n, n } });
  Float3::SpacingType s;
  s.Fill(spacing);
  image->SetSpacing(s);
  Float3::PointType o;
  o.Fill(origin);
  image->SetOrigin(o);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<Float3> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    Float3::PointType p;
    image->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    it.Set(static_cast<float>(value(p[0], p[1], p[2])));
  }
  return image;
}

// Coefficient of variation of the voxels where inside(x, y, z) holds.
double Variation(const Float3::Pointer& image, const std::function<bool(double, double, double)>& inside)
{
  // The coordinates handed to inside are voxel indices here, whatever the image's spacing and
  // origin. At least one voxel has to be inside and the mean must not be 0, as both are divided
  // by.
  double sum = 0, sum2 = 0;
  int count = 0;
  itk::ImageRegionConstIteratorWithIndex<Float3> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    if (inside(i[0], i[1], i[2]))
    {
      sum += it.Get();
      // The value is widened before it is squared, so the product is not rounded to float; the
      // variance is a small difference of two large numbers and would suffer from that.
      sum2 += double(it.Get()) * it.Get();
      ++count;
    }
  }
  const double mean = sum / count;
  return std::sqrt(sum2 / count - mean * mean) / mean;
}

// Besides counting, this checks that the image is a mask of only 0 and 1. A voxel with another
// value is reported with its index and the count goes on.
int CountOnes(const Float3::Pointer& image)
{
  int count = 0;
  itk::ImageRegionConstIteratorWithIndex<Float3> it(image, image->GetBufferedRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    EXPECT_TRUE(it.Get() == 0.0f || it.Get() == 1.0f) << it.GetIndex();
    count += it.Get() == 1.0f;
  }
  return count;
}

// An asymmetric pattern of three Gaussian blobs (centres in millimetres).
double Blobs(double x, double y, double z, double dx = 0, double dy = 0, double dz = 0)
{
  // Taking the shift from the point moves the pattern the other way, by +d: with dx = 2 the blob
  // centred at x = -4 appears at x = -2.
  x -= dx;
  y -= dy;
  z -= dz;
  auto blob = [&](double cx, double cy, double cz, double s, double a)
  {
    const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz);
    return a * std::exp(-d2 / (2 * s * s));
  };
  return blob(-4, -3, 2, 5, 200) + blob(6, 4, -3, 4, 120) + blob(0, 7, 6, 3, 80);
}
} // namespace

TEST(N3BiasFieldCorrection, FlattensASmoothMultiplicativeField)
{
  constexpr unsigned int n = 32;
  // The centre 15.5 lies between voxels 15 and 16, the middle of a 32-voxel axis, so the ball is
  // symmetric on the grid.
  const auto inBall = [](double x, double y, double z)
  { return (x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5) + (z - 15.5) * (z - 15.5) < 11 * 11; };
  // The ball would be a uniform 100 without the bias. With it the values run from about 76 at x =
  // 5 to about 131 at x = 26, over a background of 1.
  const auto input = MakeImage(n, [&](double x, double y, double z)
                               { return inBall(x, y, z) ? 100.0 * std::exp(0.4 * (x - 15.5) / 15.5) : 1.0; });
  N3BiasFieldCorrection correction;
  const auto corrected = correction.Correct(input);

  ASSERT_TRUE(corrected);
  EXPECT_EQ(corrected->GetLargestPossibleRegion(), input->GetLargestPossibleRegion());
  EXPECT_EQ(corrected->GetSpacing(), input->GetSpacing());
  EXPECT_EQ(corrected->GetOrigin(), input->GetOrigin());
  const double before = Variation(input, inBall);
  const double after = Variation(corrected, inBall);
  // The input has to vary clearly to begin with, or halving the variation below would prove
  // little.
  EXPECT_GT(before, 0.1);
  EXPECT_LT(after, 0.5 * before) << "before " << before << " after " << after;
  // The correction divides by exp(field): the field rises with x as the bias does.
  const auto field = correction.LogBiasField();
  ASSERT_TRUE(field);
  // Both voxels lie 8.5 from the centre along x, on opposite sides and inside the ball, where the
  // field is fitted to real signal.
  EXPECT_GT(field->GetPixel({ { 24, 16, 16 } }), field->GetPixel({ { 7, 16, 16 } }));
  EXPECT_EQ(input->GetPixel({ { 24, 16, 16 } }),
            static_cast<float>(100.0 * std::exp(0.4 * (24 - 15.5) / 15.5))); // input unchanged
  EXPECT_THROW(correction.Correct(nullptr), std::invalid_argument);
}

// Each number of the dialog's fit reaches the filter: changing any one of
// them alone changes the estimated field.
TEST(N3BiasFieldCorrection, EveryNumberOfTheFitChangesTheField)
{
  constexpr unsigned int n = 32;
  const auto input = MakeImage(n, [](double x, double y, double z)
                               {
                                 const double r2 = (x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5) +
                                                   (z - 15.5) * (z - 15.5);
                                 // A background rising to 60 puts the Otsu threshold
                                 // where the bins fall.
                                 return r2 < 121 ? 100.0 * std::exp(0.4 * (x - 15.5) / 15.5) + 10.0 * (z > 15)
                                                 : 1.0 + 2.0 * y;
                               });
  // Each call makes its own correction on the same unchanged input, so two fields can differ only
  // through the fit. The corrected image is dropped, as only the field is compared.
  auto fieldWith = [&input](const BiasCorrectionParameters& fit)
  {
    N3BiasFieldCorrection correction(fit);
    correction.Correct(input);
    return correction.LogBiasField();
  };
  const auto classic = fieldWith(N3BiasFieldCorrection::ClassicFit());
  ASSERT_TRUE(classic);
  const std::vector<std::pair<std::string, std::function<void(BiasCorrectionParameters&)>>> changes = {
    { "spline order 5 (a mesh of 6 control points)", [](BiasCorrectionParameters& f) { f.splineOrder = 5; } },
    { "3 Otsu bins", [](BiasCorrectionParameters& f) { f.otsuBins = 3; } },
    { "1 iteration", [](BiasCorrectionParameters& f) { f.maxIterations = 1; } },
    { "1 fitting level", [](BiasCorrectionParameters& f) { f.fittingLevels = 1; } },
    { "filter noise 0.5", [](BiasCorrectionParameters& f) { f.filterNoise = 0.5f; } },
    { "full width 1.0", [](BiasCorrectionParameters& f) { f.fwhm = 1.0f; } },
  };
  for (const auto& [name, change] : changes)
  {
    // Every case starts again from the classic fit, so the changes do not add up and a failure
    // points at one number.
    BiasCorrectionParameters fit = N3BiasFieldCorrection::ClassicFit();
    change(fit);
    const auto field = fieldWith(fit);
    ASSERT_TRUE(field) << name;
    double largest = 0;
    // The two buffers are compared position by position over the classic field's voxel count,
    // which requires both fields to lie on the same grid.
    for (std::size_t p = 0; p < classic->GetBufferedRegion().GetNumberOfPixels(); ++p)
    {
      largest = std::max(largest, std::fabs(double(field->GetBufferPointer()[p]) - classic->GetBufferPointer()[p]));
    }
    // The bound asks only that the field moved at all. It says nothing about how far or in which
    // direction a setting should move it.
    EXPECT_GT(largest, 1e-6) << name;
  }
}

TEST(PreprocessingPipeline, AffineRegistrationRecoversAShiftAndLowersTheMetric)
{
  // The moving image is the fixed pattern moved by (2, -1.5, 1) mm; mapping a
  // fixed point p to p + shift in the moving image brings them into register.
  const double shift[3] = { 2.0, -1.5, 1.0 };
  // With 40 voxels of 1 mm from -19.5 the grid is centred on 0, so the blobs, which are placed
  // around 0, lie well inside both images even after the shift.
  const auto fixed = MakeImage(
    40, [](double x, double y, double z) { return Blobs(x, y, z); }, 1.0, -19.5);
  const auto moving = MakeImage(
    40, [&](double x, double y, double z) { return Blobs(x, y, z, shift[0], shift[1], shift[2]); }, 1.0, -19.5);

  PreprocessingPipelineClass pipeline;
  PreprocessingPipelineClass::AffineRegistrationSettings settings;
  settings.levels = 2;
  settings.spatialSamples = 8000;
  const auto registration = pipeline.RegisterAffine<Float3>(fixed, moving, settings);

  const auto parameters = registration->GetLastTransformParameters();
  ASSERT_EQ(parameters.Size(), 12u);
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    // Of the 12 affine parameters, 0 to 8 are the matrix row by row and 9 to 11 the translation,
    // here in millimetres.
    EXPECT_NEAR(parameters[9 + axis], shift[axis], 0.3) << axis;
  }
  for (unsigned int k = 0; k < 9; ++k)
  {
    // Positions 0, 4 and 8 are the diagonal, so this expects the identity matrix: the images
    // differ by a shift alone, and none of it may leak into rotation, scale or shear.
    EXPECT_NEAR(parameters[k], k % 4 == 0 ? 1.0 : 0.0, 0.03) << k;
  }
  // The metric on the finest level: lower at the result than at the start.
  auto metric = registration->GetModifiableMetric();
  // This is a copy turned into the identity with no translation, so the result's parameters stay
  // as they are for the comparison.
  auto start = parameters;
  start.Fill(0.0);
  start[0] = start[4] = start[8] = 1.0;
  EXPECT_LT(metric->GetValue(parameters), metric->GetValue(start) - 0.05);

  // Resampled onto the fixed grid the moving image matches the fixed one.
  const auto resampled = pipeline.ResampleToFixed<Float3>(registration, fixed, moving);
  // Fixed and moving share one grid, so the same index can be read in each. The summed absolute
  // differences have to fall to less than a quarter.
  double before = 0, after = 0;
  itk::ImageRegionConstIteratorWithIndex<Float3> it(fixed, fixed->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    before += std::abs(it.Get() - moving->GetPixel(it.GetIndex()));
    after += std::abs(it.Get() - resampled->GetPixel(it.GetIndex()));
  }
  EXPECT_LT(after, 0.25 * before);
}

TEST(PreprocessingPipeline, ResamplingWithoutMotionCopiesAndZeroesOutside)
{
  // Moving 10^3 at origin 0; fixed 14^3 at origin -2: no iteration leaves the
  // identity, so the fixed grid sees the moving voxels where they are and 0
  // around them.
  const auto moving = MakeIndexImage<Float3>({ 10, 10, 10 }, 100.0);
  // Fixed voxel i lies at i - 2 mm along each axis, so it should read moving voxel i - 2.
  const auto fixed = MakeIndexImage<Float3>({ 14, 14, 14 }, 0.0, {}, { -2.0, -2.0, -2.0 });
  PreprocessingPipelineClass pipeline;
  PreprocessingPipelineClass::AffineRegistrationSettings settings;
  settings.levels = 1;
  settings.iterationsPerLevel = 0;
  const auto registration = pipeline.RegisterAffine<Float3>(fixed, moving, settings);
  const auto resampled = pipeline.ResampleToFixed<Float3>(registration, fixed, moving);

  EXPECT_EQ(resampled->GetLargestPossibleRegion().GetSize(), fixed->GetLargestPossibleRegion().GetSize());
  EXPECT_EQ(resampled->GetOrigin(), fixed->GetOrigin());
  EXPECT_FLOAT_EQ(resampled->GetPixel({ { 2, 2, 2 } }), moving->GetPixel({ { 0, 0, 0 } }));
  // Taking 2 from each index turns (7, 5, 11) into (5, 3, 9). The three unequal indices would also
  // show swapped axes.
  EXPECT_FLOAT_EQ(resampled->GetPixel({ { 7, 5, 11 } }), moving->GetPixel({ { 5, 3, 9 } }));
  // Index 0 lies at -2 mm and index 13 at 11 mm, both beyond the moving image's voxels at 0 to 9
  // mm. The comparison is exact because the value there is a fill, not an interpolation.
  EXPECT_EQ(resampled->GetPixel({ { 0, 5, 5 } }), 0.0f);
  EXPECT_EQ(resampled->GetPixel({ { 13, 13, 13 } }), 0.0f);
}

TEST(PreprocessingPipeline, DenoisingKeepsTheGridAndGivesWholeNumbers)
{
  // The ramp takes values such as 90.1 at x = -3, and no voxel holds a whole number, so an output
  // of whole numbers cannot be the input passed through.
  const auto input = MakeImage(
    8, [](double x, double y, double z) { return 100 + 3.3 * x + ((int(y + z) % 2) ? 7 : 0); }, 2.0, -3.0);
  PreprocessingPipelineClass pipeline;
  const auto output = pipeline.DenoiseWithSusan<Float3>(input);
  EXPECT_EQ(output->GetSpacing(), input->GetSpacing());
  EXPECT_EQ(output->GetOrigin(), input->GetOrigin());
  itk::ImageRegionConstIteratorWithIndex<Float3> it(output, output->GetLargestPossibleRegion());
  bool changed = false;
  for (; !it.IsAtEnd(); ++it)
  {
    EXPECT_EQ(it.Get(), std::round(it.Get()));
    changed = changed || it.Get() != input->GetPixel(it.GetIndex());
  }
  EXPECT_TRUE(changed);
}

TEST(PreprocessingPipeline, MaskFromIndicesMarksTruncatedVoxelsOnTheReferenceGrid)
{
  // Size, spacing and origin differ from axis to axis, so a mask that mixed up axes or kept a
  // default grid would be noticed.
  const auto reference = MakeIndexImage<Float3>({ 16, 8, 10 }, 0.0, { 0.5, 1.0, 2.0 }, { 3.0, -1.0, 7.0 });
  PreprocessingPipelineClass pipeline;

  // An empty list is valid input: the result is a mask of zeros on the full reference grid, not an
  // error or a null image.
  const auto empty = pipeline.CreateMaskFromIndices<Float3>(reference, {});
  EXPECT_EQ(empty->GetLargestPossibleRegion(), reference->GetLargestPossibleRegion());
  EXPECT_EQ(empty->GetSpacing(), reference->GetSpacing());
  EXPECT_EQ(empty->GetOrigin(), reference->GetOrigin());
  EXPECT_EQ(CountOnes(empty), 0);

  // The first entry is cut down to (12, 4, 7), the same voxel as the second, and of the third only
  // the first three numbers count. Three entries therefore mark two voxels. Rounding would have
  // put the first at x = 13 and given three.
  const auto mask =
    pipeline.CreateMaskFromIndices<Float3>(reference, { { 12.9, 4.2, 7.0 }, { 12, 4, 7 }, { 0, 0, 0, 99 } });
  EXPECT_EQ(CountOnes(mask), 2);
  EXPECT_EQ(mask->GetPixel({ { 12, 4, 7 } }), 1.0f);
  EXPECT_EQ(mask->GetPixel({ { 0, 0, 0 } }), 1.0f);
  EXPECT_EQ(reference->GetPixel({ { 12, 4, 7 } }), 12 + 40 + 700); // reference unchanged
}

TEST(PreprocessingPipeline, IndicesOutsideTheReferenceAreRefused)
{
  const auto reference = MakeIndexImage<Float3>({ 6, 6, 6 });
  PreprocessingPipelineClass pipeline;
  // The last valid index is 5. The first list shows that one bad entry refuses the whole list even
  // after a good one, the second covers negative indices, and in the third 6.5 is cut down to 6,
  // still one past the end.
  const std::vector<PreprocessingPipelineClass::IndexList> lists = { { { 1, 1, 1 }, { 6, 0, 0 } },
                                                                     { { -1, 0, 0 } },
                                                                     { { 2, 2, 6.5 } } };
  for (const auto& list : lists)
  {
    EXPECT_THROW(pipeline.CreateMaskFromIndices<Float3>(reference, list), std::out_of_range);
    EXPECT_THROW(pipeline.CreateDilatedRegionFromIndices<Float3>(reference, list), std::out_of_range);
  }
  try
  {
    // The message has to name the offending index, so that a user can find it in a long list.
    pipeline.CreateMaskFromIndices<Float3>(reference, { { 6, 0, 0 } });
    FAIL();
  }
  catch (const std::out_of_range& error)
  {
    EXPECT_NE(std::string(error.what()).find("(6, 0, 0)"), std::string::npos) << error.what();
  }
  // An entry with fewer than three numbers is a malformed index, not one outside the image, and
  // has its own exception type.
  EXPECT_THROW(pipeline.CreateMaskFromIndices<Float3>(reference, { { 1, 2 } }), std::invalid_argument);
}

TEST(PreprocessingPipeline, DilatedRegionGrowsInsideTheWindowAndDilatesByFiveVoxels)
{
  // 1000 everywhere, a 3^3 cube of 400 at 10..12 and a voxel of 500 at the
  // corner (0, 0, 0); the window is 300 to 500.
  auto reference = MakeImage(30, [](double, double, double) { return 1000.0; });
  for (int z = 10; z <= 12; ++z)
    for (int y = 10; y <= 12; ++y)
      for (int x = 10; x <= 12; ++x)
        reference->SetPixel({ { x, y, z } }, 400);
  // The value 500 sits exactly on the window's upper end. The corner seed further down grows from
  // it, so the end belongs to the window.
  reference->SetPixel({ { 0, 0, 0 } }, 500);
  PreprocessingPipelineClass pipeline;

  // A seed outside the window adds nothing.
  EXPECT_EQ(CountOnes(pipeline.CreateDilatedRegionFromIndices<Float3>(reference, { { 20, 20, 20 } })), 0);
  EXPECT_EQ(CountOnes(pipeline.CreateDilatedRegionFromIndices<Float3>(reference, {})), 0);

  // The first seed is cut down to (11, 11, 11), the middle of the cube, and grows over it. The
  // second lies on the 1000 background, so it adds nothing but does not spoil the first.
  const auto region = pipeline.CreateDilatedRegionFromIndices<Float3>(reference, { { 11.7, 11, 11 }, { 20, 20, 20 } });
  EXPECT_EQ(region->GetPixel({ { 17, 11, 11 } }), 1.0f); // 5 voxels past the cube
  EXPECT_EQ(region->GetPixel({ { 18, 11, 11 } }), 0.0f);
  // On the low side the cube begins at 10, so 5 is the last marked voxel and 4 is clear, matching
  // 17 and 18 on the high side.
  EXPECT_EQ(region->GetPixel({ { 11, 5, 11 } }), 1.0f);
  EXPECT_EQ(region->GetPixel({ { 11, 4, 11 } }), 0.0f);
  EXPECT_EQ(region->GetPixel({ { 20, 20, 20 } }), 0.0f);
  EXPECT_EQ(region->GetPixel({ { 0, 0, 0 } }), 0.0f); // not connected to a seed

  // A seed at the border: the dilation stays within the image.
  const auto corner = pipeline.CreateDilatedRegionFromIndices<Float3>(reference, { { 0, 0, 0 } });
  EXPECT_EQ(corner->GetLargestPossibleRegion(), reference->GetLargestPossibleRegion());
  // The seed's region is the single corner voxel, so the ball reaches from 0 to 5 along the axis.
  EXPECT_EQ(corner->GetPixel({ { 5, 0, 0 } }), 1.0f);
  EXPECT_EQ(corner->GetPixel({ { 6, 0, 0 } }), 0.0f);
  // The distance from the corner is the root of 48, about 6.9, which is more than 5. A cube-shaped
  // dilation would have marked this voxel.
  EXPECT_EQ(corner->GetPixel({ { 4, 4, 4 } }), 0.0f); // outside the ball
}

// A fit the N4 filter stops (here on fitting levels the caller left at 0) is
// thrown with the toolkit's reason in words, not written on the error stream
// and followed by a field the filter never finished.
TEST(N3BiasFieldCorrection, AFitTheFilterStopsIsThrownWithItsReason)
{
  constexpr unsigned int n = 32;
  const auto input = MakeImage(n, [](double x, double y, double z)
                               {
                                 const double r2 = (x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5) +
                                                   (z - 15.5) * (z - 15.5);
                                 return r2 < 121 ? 100.0 * std::exp(0.4 * (x - 15.5) / 15.5) : 1.0;
                               });
  BiasCorrectionParameters fit = N3BiasFieldCorrection::ClassicFit();
  fit.fittingLevels = 0;
  N3BiasFieldCorrection correction(fit);
  // The capture has to be running before the fit and is ended by reading it back below, so
  // anything the toolkit prints in between is seen.
  testing::internal::CaptureStderr();
  std::string reason;
  try
  {
    correction.Correct(input);
  }
  catch (const std::runtime_error& error)
  {
    // The text is copied because the exception is gone after the handler. If nothing is thrown,
    // the reason stays empty and the comparison below fails.
    reason = error.what();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(reason, "The bias field fit stopped in the image toolkit with \"Number of iteration levels is not equal "
                    "to the max number of levels\"");
  // After a failed fit no field is left to read, so a caller cannot take a half-finished one for a
  // result.
  EXPECT_FALSE(correction.LogBiasField());

  // Eight voxels along the thinnest axis are enough to fit the field.
  auto stack = Float3::New();
  // The third axis has exactly the minimum number of voxels, so this tests the limit itself from
  // the accepted side.
  stack->SetRegions(Float3::SizeType{ { 64, 64, N3BiasFieldCorrection::MinimumVoxelsPerAxis } });
  stack->Allocate();
  itk::ImageRegionIteratorWithIndex<Float3> it(stack, stack->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto index = it.GetIndex();
    // The signal is a slab 23 voxels wide, x from 21 to 43, rising from 100 to 163 along y. It
    // runs through all slices over a background of 1, so there is something to fit on each of
    // them.
    it.Set(index[0] > 20 && index[0] < 44 ? 100.0f + static_cast<float>(index[1]) : 1.0f);
  }
  N3BiasFieldCorrection classic;
  EXPECT_TRUE(classic.Correct(stack));
}
