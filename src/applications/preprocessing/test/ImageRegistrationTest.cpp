#include "ImageRegistration.h"
#include "BiasFieldCorrection.h"
#include "BrainVolume.h"
#include "HeadPhantom.h"
#include "NormalizedMutualInformationObjective.h"
#include "RegistrationRun.h"
#include "SanitizerBuild.h"
#include "ScratchHome.h"
#include "TransformReading.h"

#include <gtest/gtest.h>

#include <itkAffineTransform.h>
#include <itkEuler3DTransform.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <cmath>
#include <random>
#include <set>
#include <tuple>
#include <string>

using preprocessing_testing::HeadPhantom;
using preprocessing_testing::Image;

namespace
{
const std::array<int, 3> kSize{ { 40, 46, 34 } };
constexpr double kSpacing = 1.25;

// Largest distance, over points of the head, between where the transform
// takes a fixed-image point and where it should go.
double WorstError(const itk::Transform<double, 3, 3>* transform,
                  const std::function<itk::Point<double, 3>(const itk::Point<double, 3>&)>& truth)
{
  double worst = 0;
  for (double x : { -12.0, 0.0, 12.0 })
    for (double y : { -14.0, 0.0, 14.0 })
      for (double z : { -9.0, 0.0, 9.0 })
      {
        itk::Point<double, 3> p;
        p[0] = x;
        p[1] = y;
        p[2] = z;
        worst = std::max(worst, transform->TransformPoint(p).EuclideanDistanceTo(truth(p)));
      }
  return worst;
}

double MeanAbsoluteDifference(const Image::Pointer& a, const Image::Pointer& b)
{
  double sum = 0;
  itk::ImageRegionConstIterator<Image> x(a, a->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<Image> y(b, b->GetLargestPossibleRegion());
  for (; !x.IsAtEnd(); ++x, ++y)
    sum += std::abs(x.Get() - y.Get());
  return sum / static_cast<double>(a->GetLargestPossibleRegion().GetNumberOfPixels());
}
} // namespace

// The head moved by (4, -3, 2) mm comes back with every metric (rigid), and
// the head moved and enlarged by 10 % comes back with an affine registration:
// the transform takes each fixed point to where the moved head has it (a
// point p of the fixed head lies at centre + scale * p in the moving one),
// and the registered image matches the fixed one far better than before.
// NCC also with a single step on the finest level, the one its probe's
// derivative gives before ITK's descent would start.
TEST(ImageRegistration, ShiftedAndScaledPhantomsComeBack)
{
  HeadPhantom still;
  const Image::Pointer fixed = still.Intensities(kSize, kSpacing);
  const struct
  {
    RegistrationMetric metric;
    RegistrationParameters::Mode mode;
    double scale;
    unsigned int finestSteps;
  } cases[] = {
    { RegistrationMetric::MI, RegistrationParameters::Mode::Rigid, 1.0, 20 },
    { RegistrationMetric::NMI, RegistrationParameters::Mode::Rigid, 1.0, 20 },
    { RegistrationMetric::SSD, RegistrationParameters::Mode::Rigid, 1.0, 20 },
    { RegistrationMetric::NCC, RegistrationParameters::Mode::Rigid, 1.0, 20 },
    { RegistrationMetric::NCC, RegistrationParameters::Mode::Rigid, 1.0, 1 },
    { RegistrationMetric::MI, RegistrationParameters::Mode::Affine, 1.1, 20 },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(RegistrationMetricName(c.metric)) +
                 (c.mode == RegistrationParameters::Mode::Rigid ? " rigid" : " affine") + ", " +
                 std::to_string(c.finestSteps) + " finest steps");
    HeadPhantom moved;
    moved.centre = { { 4.0, -3.0, 2.0 } };
    moved.scale = c.scale;
    const Image::Pointer moving = moved.Intensities(kSize, kSpacing);
    RegistrationParameters settings;
    settings.mode = c.mode;
    settings.metric = c.metric;
    settings.radii = { 2, 2, 2 };
    settings.iterations = { 100, 60, c.finestSteps };
    std::vector<double> shares;
    const RegistrationResult result =
      RegisterImages(fixed, moving, settings, [&](double share) { shares.push_back(share); });
    ASSERT_TRUE(result.transform);
    ASSERT_TRUE(result.registered);
    EXPECT_EQ(result.transform->GetNumberOfParameters(), c.mode == RegistrationParameters::Mode::Rigid ? 6u : 12u);
    const double error = WorstError(result.transform,
                                    [&](const itk::Point<double, 3>& p)
                                    {
                                      itk::Point<double, 3> q;
                                      for (unsigned int a = 0; a < 3; ++a)
                                        q[a] = moved.centre[a] + c.scale * p[a];
                                      return q;
                                    });
    EXPECT_LT(error, 1.0) << "mm";
    EXPECT_EQ(result.registered->GetLargestPossibleRegion(), fixed->GetLargestPossibleRegion());
    EXPECT_EQ(result.registered->GetSpacing(), fixed->GetSpacing());
    EXPECT_LT(MeanAbsoluteDifference(result.registered, fixed), 0.4 * MeanAbsoluteDifference(moving, fixed));
    ASSERT_FALSE(shares.empty());
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);
  }
}

// A brain-like head moved by a known rigid and a known affine motion comes
// back with the dialog's defaults (100x50x5 iterations, radii 5x5x5) for every
// metric: the mean distance over the brain voxels between the true and the
// recovered mapping is at most 0.05 mm for a rigid motion with either mutual
// information, at most 0.09 mm for a rigid motion with NCC on the clinical
// grid and at most 0.15 mm for every other metric and motion. Two
// grids: a 1 mm head smaller than a real one (0.4 of it, so that the table
// stays affordable; the residual lies in the finest level's steps, which do
// not depend on the head's size), and a real-sized head on a clinical grid of
// 2 x 2 x 3 mm voxels, each coarse voxel the mean of the 1 mm head's voxels it
// covers (the coarse voxel's own partial volume) with the coarse scan's own
// noise, where half a slice of the thick axis is 1.5 mm. One test per grid,
// metric and motion, so that none comes near the time limit in the several
// times slower sanitizer build, whatever the machine's load; there NCC, the
// slowest by far (it sums over a neighbourhood of every voxel), takes windows
// of radius 2.
struct HeadMotionCase
{
  RegistrationMetric metric;
  bool affine;
  bool clinicalGrid; // the real-sized head averaged onto 2 x 2 x 3 mm
};

class BrainLikeHead : public ::testing::TestWithParam<HeadMotionCase>
{
};

TEST_P(BrainLikeHead, ComesBackCloseToTheKnownMotion)
{
  using preprocessing_testing::BrainVolume;
  const HeadMotionCase c = GetParam();
  // The local windows of NCC cost the most under the sanitizers; there its
  // windows are smaller, on the same head.
  const bool smallWindows = tevra_testing::SanitizerBuild && c.metric == RegistrationMetric::NCC;
  BrainVolume head;
  head.scale = c.clinicalGrid ? 1.0 : 0.4;
  const std::array<int, 3> factors =
    c.clinicalGrid ? std::array<int, 3>{ { 2, 2, 3 } } : std::array<int, 3>{ { 1, 1, 1 } };
  const Image::Pointer fixed = head.Averaged(factors);
  if (c.clinicalGrid)
  {
    ASSERT_EQ(fixed->GetSpacing()[2], 3.0);
  }
  const Image::Pointer brain = head.BrainMask();
  const auto motion = preprocessing_testing::KnownHeadMotion(c.affine);
  BrainVolume moved = head;
  moved.noiseSeed = 7;
  const Image::Pointer moving = moved.Averaged(factors, motion);
  // The dialog's defaults but for the metric and the mode.
  RegistrationParameters parameters;
  parameters.metric = c.metric;
  parameters.mode = c.affine ? RegistrationParameters::Mode::Affine : RegistrationParameters::Mode::Rigid;
  if (smallWindows)
  {
    parameters.radii = { 2, 2, 2 };
  }
  const RegistrationResult ours = RegisterImages(fixed, moving, parameters);
  const double residual = preprocessing_testing::MeanDistanceOverMask(ours.transform, motion, brain);
  const bool rigidMutualInformation =
    !c.affine && (c.metric == RegistrationMetric::MI || c.metric == RegistrationMetric::NMI);
  // The local correlation on the thick slices, rigid: with windows of the
  // level's own voxels on the coarser levels (wider across the slices than
  // along them) and the finest level's first steps of 0.15 of a voxel it
  // ended 0.12 mm off this pair, with windows of the image's millimetres and
  // shorter first steps 0.05 mm.
  const bool rigidCorrelationOnThickSlices =
    !c.affine && c.clinicalGrid && c.metric == RegistrationMetric::NCC && !smallWindows;
  EXPECT_LT(residual, rigidMutualInformation ? 0.05 : rigidCorrelationOnThickSlices ? 0.09 : 0.15) << "mm";
}

INSTANTIATE_TEST_SUITE_P(EveryMetricMotionAndGrid, BrainLikeHead,
                         ::testing::ValuesIn(
                           []
                           {
                             std::vector<HeadMotionCase> cases;
                             for (const bool clinicalGrid : { false, true })
                               for (const bool affine : { false, true })
                                 for (const RegistrationMetric metric :
                                      { RegistrationMetric::MI, RegistrationMetric::NMI, RegistrationMetric::NCC,
                                        RegistrationMetric::SSD })
                                   cases.push_back({ metric, affine, clinicalGrid });
                             return cases;
                           }()),
                         [](const ::testing::TestParamInfo<HeadMotionCase>& info)
                         {
                           return std::string(RegistrationMetricName(info.param.metric)) +
                                  (info.param.affine ? "_affine" : "_rigid") +
                                  (info.param.clinicalGrid ? "_2x2x3mm" : "_1mm");
                         });

// NCC's finest level ends at the sampled correlation's optimum within the
// dialog's five steps: a real-sized head averaged onto 1 x 1 x 3 mm voxels and
// moved by the known rigid motion comes back with 100x50x5 iterations where
// it does with twenty steps on the finest level (100x50x20), to three
// thousandths of a millimetre on average over the brain. Regular steps of
// 0.1, 0.05, 0.025 ... of a voxel stopped up to a stride away from it (0.006
// mm from where twenty steps end, 0.0003 mm now); in the sanitizer build, where
// NCC takes windows of radius 2, the same holds for those windows (0.0023 mm).
TEST(ImageRegistration, CorrelationSettlesWithinTheFinestLevelsSteps)
{
  using preprocessing_testing::BrainVolume;
  BrainVolume head;
  const std::array<int, 3> factors{ { 1, 1, 3 } };
  const Image::Pointer fixed = head.Averaged(factors);
  const Image::Pointer brain = head.BrainMask();
  const auto motion = preprocessing_testing::KnownHeadMotion(false);
  BrainVolume moved = head;
  moved.noiseSeed = 7;
  const Image::Pointer moving = moved.Averaged(factors, motion);
  RegistrationParameters parameters;
  parameters.metric = RegistrationMetric::NCC;
  parameters.mode = RegistrationParameters::Mode::Rigid;
  if (tevra_testing::SanitizerBuild)
  {
    parameters.radii = { 2, 2, 2 };
  }
  const RegistrationResult five = RegisterImages(fixed, moving, parameters);
  parameters.iterations = { 100, 50, 20 };
  const RegistrationResult twenty = RegisterImages(fixed, moving, parameters);
  EXPECT_LT(preprocessing_testing::MeanDistanceOverMask(five.transform, twenty.transform, brain), 0.003) << "mm";
  EXPECT_LT(preprocessing_testing::MeanDistanceOverMask(five.transform, motion, brain), 0.15) << "mm";
}

// "NMI" is the normalised mutual information (H(F) + H(M)) / H(F, M): on
// images whose values fall in the middle of known bins, the objective at the
// identity is minus the ratio of the entropies of a joint histogram counted
// here (every voxel counted, none dropped).
TEST(ImageRegistration, NormalisedMutualInformationIsTheEntropyRatio)
{
  const std::array<int, 3> size{ { 12, 10, 8 } };
  const auto makeImage = [&](const std::function<int(int, int, int)>& bin)
  {
    auto image = Image::New();
    Image::RegionType region;
    region.SetSize({ { static_cast<itk::SizeValueType>(size[0]), static_cast<itk::SizeValueType>(size[1]),
                       static_cast<itk::SizeValueType>(size[2]) } });
    image->SetRegions(region);
    image->Allocate();
    itk::ImageRegionIteratorWithIndex<Image> it(image, region);
    for (; !it.IsAtEnd(); ++it)
    {
      const auto& i = it.GetIndex();
      // Bins of width 10 over [0, 40): the value sits in the bin's middle.
      it.Set(static_cast<float>(10 * bin(i[0], i[1], i[2]) + 5));
    }
    return image;
  };
  // Two overlapping tissue patterns: the moving bins follow the fixed ones
  // only in part.
  const auto fixedBin = [](int x, int y, int z) { return (x / 3 + y / 4 + z) % 4; };
  const auto movingBin = [&](int x, int y, int z) { return (fixedBin(x, y, z) + ((x * y + z) % 5 == 0 ? 1 : 0)) % 4; };
  const Image::Pointer fixed = makeImage(fixedBin);
  const Image::Pointer moving = makeImage(movingBin);

  double joint[4][4] = {};
  double count = 0;
  for (int z = 0; z < size[2]; ++z)
    for (int y = 0; y < size[1]; ++y)
      for (int x = 0; x < size[0]; ++x)
      {
        joint[fixedBin(x, y, z)][movingBin(x, y, z)] += 1;
        count += 1;
      }
  const auto entropy = [&](const std::function<double(int, int)>& p, int rows, int cols)
  {
    double h = 0;
    for (int a = 0; a < rows; ++a)
      for (int b = 0; b < cols; ++b)
        if (p(a, b) > 0)
          h -= p(a, b) * std::log(p(a, b));
    return h;
  };
  const double hJoint = entropy([&](int a, int b) { return joint[a][b] / count; }, 4, 4);
  const double hFixed = entropy(
    [&](int a, int) { return (joint[a][0] + joint[a][1] + joint[a][2] + joint[a][3]) / count; }, 4, 1);
  const double hMoving = entropy(
    [&](int, int b) { return (joint[0][b] + joint[1][b] + joint[2][b] + joint[3][b]) / count; }, 1, 4);
  ASSERT_GT(hJoint, hFixed);
  ASSERT_GT(hJoint, hMoving);

  auto identity = itk::Euler3DTransform<double>::New();
  const double fixedRange[2] = { 0.0, 40.0 };
  const double movingRange[2] = { 0.0, 40.0 };
  const NormalizedMutualInformationObjective objective(fixed, moving, identity, 4, fixedRange, movingRange);
  vnl_vector<double> gradient;
  const double value = objective(identity->GetParameters(), &gradient);
  EXPECT_NEAR(-value, (hFixed + hMoving) / hJoint, 1e-9);
  EXPECT_NEAR(objective(identity->GetParameters(), nullptr), value, 1e-12);
  EXPECT_EQ(gradient.size(), 6u);
}

// The normalised mutual information's derivative, summed with its value in
// one pass, is the slope of the value: central differences of the value
// (steps moving the head by about 0.01 mm) give the same gradient for a
// rigid and an affine transform away from the identity, on a head averaged
// onto 2 x 2 x 3 mm voxels (partial volume, noise) at points jittered within
// the voxels as the registration draws them, with the moving grid turned
// by 0.4 rad and shifted against the fixed one (its index is not the fixed
// one's).
// The head is 0.6 of a real one: on a smaller one the value's central
// differences scatter by more than 5 % of the largest slope.
TEST(ImageRegistration, NormalisedMutualInformationDerivativeIsTheValuesSlope)
{
  preprocessing_testing::BrainVolume head;
  head.scale = 0.6;
  const Image::Pointer fixed = head.Averaged({ { 2, 2, 3 } });
  preprocessing_testing::BrainVolume moved = head;
  moved.noiseSeed = 3;
  const Image::Pointer moving = moved.Averaged({ { 2, 2, 3 } });
  // The moving grid turned by 0.4 rad about its centre and shifted.
  itk::Point<double, 3> middle;
  {
    itk::ContinuousIndex<double, 3> index;
    for (unsigned int a = 0; a < 3; ++a)
      index[a] = 0.5 * (moving->GetLargestPossibleRegion().GetSize()[a] - 1);
    moving->TransformContinuousIndexToPhysicalPoint(index, middle);
  }
  auto turn = itk::Euler3DTransform<double>::New();
  turn->SetCenter(middle);
  turn->SetRotation(0.0, 0.0, 0.4);
  itk::Vector<double, 3> shift;
  shift[0] = 1.3;
  shift[1] = 0.0;
  shift[2] = -0.7;
  turn->SetTranslation(shift);
  moving->SetOrigin(turn->TransformPoint(moving->GetOrigin()));
  moving->SetDirection(turn->GetMatrix() * moving->GetDirection());
  double fixedRange[2] = { 0, 0 };
  double movingRange[2] = { 0, 0 };
  using Extent = std::pair<Image*, double*>;
  for (const auto& [image, range] : { Extent{ fixed, fixedRange }, Extent{ moving, movingRange } })
  {
    itk::ImageRegionConstIterator<Image> it(image, image->GetLargestPossibleRegion());
    for (range[0] = range[1] = it.Get(); !it.IsAtEnd(); ++it)
    {
      range[0] = std::min<double>(range[0], it.Get());
      range[1] = std::max<double>(range[1], it.Get());
    }
  }
  std::mt19937 random(5);
  std::uniform_real_distribution<double> within(-0.5, 0.5);
  NormalizedMutualInformationObjective::Points points;
  itk::ImageRegionConstIteratorWithIndex<Image> voxel(fixed, fixed->GetLargestPossibleRegion());
  for (; !voxel.IsAtEnd(); ++voxel)
  {
    itk::ContinuousIndex<double, 3> index(voxel.GetIndex());
    for (unsigned int a = 0; a < 3; ++a)
      index[a] += within(random);
    itk::Point<double, 3> point;
    fixed->TransformContinuousIndexToPhysicalPoint(index, point);
    points.push_back(point);
  }
  const auto centre = [&]
  {
    itk::ContinuousIndex<double, 3> middle;
    for (unsigned int a = 0; a < 3; ++a)
      middle[a] = 0.5 * (fixed->GetLargestPossibleRegion().GetSize()[a] - 1);
    itk::Point<double, 3> point;
    fixed->TransformContinuousIndexToPhysicalPoint(middle, point);
    return point;
  }();

  auto rigid = itk::Euler3DTransform<double>::New();
  rigid->SetCenter(centre);
  itk::OptimizerParameters<double> rigidAt(6);
  rigidAt[0] = 0.03;
  rigidAt[1] = -0.02;
  rigidAt[2] = 0.04;
  rigidAt[3] = 1.1;
  rigidAt[4] = -0.6;
  rigidAt[5] = 0.8;
  auto affine = itk::AffineTransform<double, 3>::New();
  affine->SetCenter(centre);
  itk::OptimizerParameters<double> affineAt(12);
  const double matrix[9] = { 1.04, 0.03, -0.02, -0.01, 0.97, 0.05, 0.02, -0.04, 1.02 };
  for (unsigned int i = 0; i < 9; ++i)
    affineAt[i] = matrix[i];
  affineAt[9] = 0.9;
  affineAt[10] = -1.2;
  affineAt[11] = 0.5;
  // Steps that move the head's points about 0.01 mm: an angle or a matrix
  // entry 1.4e-4 at some 70 mm from the centre, a shift 0.01 mm.
  const std::vector<std::tuple<const char*, itk::Transform<double, 3, 3>*, itk::OptimizerParameters<double>,
                               std::vector<double>>>
    cases = { { "rigid", rigid, rigidAt, { 1.4e-4, 1.4e-4, 1.4e-4, 0.01, 0.01, 0.01 } },
              { "affine", affine, affineAt,
                { 1.4e-4, 1.4e-4, 1.4e-4, 1.4e-4, 1.4e-4, 1.4e-4, 1.4e-4, 1.4e-4, 1.4e-4, 0.01, 0.01, 0.01 } } };
  for (const auto& [name, transform, at, steps] : cases)
  {
    SCOPED_TRACE(name);
    // Only points that land two voxels or more inside the moving image's
    // border, so that none enters or leaves it at the parameters tried: the
    // points counted are taken as fixed in the derivative.
    transform->SetParameters(at);
    NormalizedMutualInformationObjective::Points inside;
    for (const auto& point : points)
    {
      itk::ContinuousIndex<double, 3> index;
      moving->TransformPhysicalPointToContinuousIndex(transform->TransformPoint(point), index);
      bool kept = true;
      for (unsigned int a = 0; a < 3; ++a)
        kept = kept && index[a] > 2 && index[a] < moving->GetLargestPossibleRegion().GetSize()[a] - 3.0;
      if (kept)
        inside.push_back(point);
    }
    const NormalizedMutualInformationObjective objective(fixed, moving, transform, 32, fixedRange, movingRange,
                                                         inside);
    vnl_vector<double> gradient;
    objective(at, &gradient);
    ASSERT_EQ(gradient.size(), at.Size());
    // Each parameter's slope as the change of the value over a move of the
    // head's points by about 0.01 mm, so that they compare alike.
    double largest = 0;
    std::vector<double> slopes(at.Size());
    for (unsigned int i = 0; i < at.Size(); ++i)
    {
      itk::OptimizerParameters<double> up = at;
      itk::OptimizerParameters<double> down = at;
      up[i] += steps[i];
      down[i] -= steps[i];
      slopes[i] = (objective(up, nullptr) - objective(down, nullptr)) / (2 * steps[i]);
      largest = std::max(largest, std::abs(slopes[i] * steps[i]));
    }
    ASSERT_GT(largest, 0.0);
    for (unsigned int i = 0; i < at.Size(); ++i)
    {
      EXPECT_NEAR(gradient[i] * steps[i], slopes[i] * steps[i], 0.05 * largest) << "parameter " << i;
    }
  }
}

// A constant image has nothing to align; a transform file holds what was
// written, in ITK's MATLAB form for ".mat" and its text form for ".txt".
// A mask on a coarser grid than its image (1.25 mm against 0.625 mm, the
// brain labelled 7) registered onto the image: by the nearest voxel every
// output voxel holds 0 or 7 and the brain lands where the image has it; the
// same run with linear interpolation blends the labels at the brain's edge.
TEST(ImageRegistration, LabelImageKeepsItsLabelsWithNearestNeighbourInterpolation)
{
  HeadPhantom head;
  const Image::Pointer fixed = head.Intensities({ { 64, 72, 56 } }, 0.625);
  HeadPhantom moved;
  moved.centre = { { 2.0, -1.5, 1.0 } };
  const Image::Pointer moving = moved.BrainMask({ { 32, 36, 28 } }, 1.25, 7.0F);
  const Image::Pointer truth = head.BrainMask({ { 64, 72, 56 } }, 0.625, 7.0F);
  RegistrationParameters settings;
  settings.mode = RegistrationParameters::Mode::Rigid;
  settings.metric = RegistrationMetric::MI;
  settings.iterations = { 100, 60, 20 };
  for (const auto interpolation :
       { RegistrationParameters::Interpolation::NearestNeighbour, RegistrationParameters::Interpolation::Linear })
  {
    const bool nearest = interpolation == RegistrationParameters::Interpolation::NearestNeighbour;
    SCOPED_TRACE(nearest ? "nearest neighbour" : "linear");
    settings.interpolation = interpolation;
    const RegistrationResult result = RegisterImages(fixed, moving, settings);
    ASSERT_TRUE(result.registered);
    EXPECT_EQ(result.registered->GetLargestPossibleRegion(), fixed->GetLargestPossibleRegion());
    std::set<float> values;
    itk::ImageRegionConstIterator<Image> it(result.registered, result.registered->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      values.insert(it.Get());
    }
    if (nearest)
    {
      EXPECT_EQ(values, (std::set<float>{ 0.0F, 7.0F }));
      EXPECT_GT(preprocessing_testing::Dice(result.registered, truth), 0.9);
    }
    else
    {
      EXPECT_GT(values.size(), 10u) << "the fixture shows what linear interpolation does to labels";
    }
  }
}

// A moving image that covers only a sliver of the fixed head (a few voxels
// at its centre) is refused with the reason in words, for every metric:
// the registration's error, not ITK's, reaches the caller.
TEST(ImageRegistration, MovingImageOutsideTheFixedHeadIsRefused)
{
  HeadPhantom head;
  const Image::Pointer fixed = head.Intensities(kSize, kSpacing);
  const Image::Pointer sliver = head.Intensities({ { 3, 3, 3 } }, kSpacing);
  for (const RegistrationMetric metric :
       { RegistrationMetric::MI, RegistrationMetric::NMI, RegistrationMetric::SSD, RegistrationMetric::NCC })
  {
    SCOPED_TRACE(RegistrationMetricName(metric));
    RegistrationParameters settings;
    settings.metric = metric;
    settings.radii = { 1, 1, 1 };
    settings.iterations = { 20, 10, 5 };
    try
    {
      RegisterImages(fixed, sliver, settings);
      ADD_FAILURE() << "no error";
    }
    catch (const RegistrationError& error)
    {
      EXPECT_NE(std::string(error.what()).find("do not overlap"), std::string::npos) << error.what();
    }
  }
}

TEST(ImageRegistration, ConstantImagesAreRefusedAndTransformFilesReadBack)
{
  HeadPhantom head;
  const Image::Pointer image = head.Intensities({ { 20, 20, 20 } }, 2.0);
  Image::Pointer flat = head.Intensities({ { 20, 20, 20 } }, 2.0);
  flat->FillBuffer(3.0F);
  EXPECT_THROW(RegisterImages(flat, image, RegistrationParameters()), RegistrationError);
  EXPECT_THROW(RegisterImages(image, flat, RegistrationParameters()), RegistrationError);

  auto transform = itk::AffineTransform<double, 3>::New();
  itk::AffineTransform<double, 3>::MatrixType matrix;
  matrix.Fill(0.0);
  matrix[0][1] = 1.1;
  matrix[1][0] = -0.9;
  matrix[2][2] = 1.05;
  transform->SetMatrix(matrix);
  itk::AffineTransform<double, 3>::OutputVectorType translation;
  translation[0] = 4.5;
  translation[1] = -3.0;
  translation[2] = 2.25;
  transform->SetTranslation(translation);
  const std::string folder = tevra_testing::MakeScratchDir("transforms");
  for (const char* name : { "/moving_reg_to_fixed.mat", "/moving.txt" })
  {
    const std::string file = folder + name;
    WriteTransformFile(transform, file);
    const auto read = preprocessing_testing::ReadTransform(file);
    ASSERT_TRUE(read) << name;
    // (1, 2, 3) goes to (1.1*2 + 4.5, -0.9*1 - 3, 1.05*3 + 2.25).
    itk::Point<double, 3> p;
    p[0] = 1;
    p[1] = 2;
    p[2] = 3;
    const auto q = read->TransformPoint(p);
    EXPECT_NEAR(q[0], 6.7, 1e-9) << name;
    EXPECT_NEAR(q[1], -3.9, 1e-9) << name;
    EXPECT_NEAR(q[2], 5.4, 1e-9) << name;
  }
  EXPECT_THROW(WriteTransformFile(transform, folder + "/no/such/folder/m.mat"), RegistrationError);
}

namespace
{
// The head under a smooth multiplicative field that doubles the brightness
// from one side of the head to the other.
Image::Pointer Biased(const Image::Pointer& image)
{
  auto biased = Image::New();
  biased->CopyInformation(image);
  biased->SetRegions(image->GetLargestPossibleRegion());
  biased->Allocate();
  itk::ImageRegionIteratorWithIndex<Image> out(biased, biased->GetLargestPossibleRegion());
  for (; !out.IsAtEnd(); ++out)
  {
    Image::PointType p;
    biased->TransformIndexToPhysicalPoint(out.GetIndex(), p);
    out.Set(image->GetPixel(out.GetIndex()) * static_cast<float>(std::exp2((p[0] + p[1] * 0.5) / 40.0)));
  }
  return biased;
}

// Coefficient of variation of the image over the brain.
double BrainVariation(const Image::Pointer& image, const Image::Pointer& brain)
{
  double sum = 0, squares = 0, n = 0;
  itk::ImageRegionConstIterator<Image> v(image, image->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<Image> m(brain, brain->GetLargestPossibleRegion());
  for (; !v.IsAtEnd(); ++v, ++m)
  {
    if (m.Get() != 0.0F)
    {
      sum += v.Get();
      squares += v.Get() * v.Get();
      ++n;
    }
  }
  const double mean = sum / n;
  return std::sqrt(squares / n - mean * mean) / mean;
}
} // namespace

// A head under a known bias field comes out flatter with both methods, and
// the progress moves in many steps while it runs: the
// brain's coefficient of variation falls to well under half of the biased
// one (the phantom's own texture keeps it above 0). Settings out of range and
// images without contrast are refused by name.
TEST(BiasFieldCorrection, BiasedPhantomComesOutFlatter)
{
  HeadPhantom head;
  const std::array<int, 3> size{ { 48, 56, 40 } };
  const Image::Pointer clean = head.Intensities(size, 1.0);
  const Image::Pointer brain = head.BrainMask(size, 1.0);
  const Image::Pointer biased = Biased(clean);
  const double before = BrainVariation(biased, brain);
  const double texture = BrainVariation(clean, brain);
  ASSERT_GT(before, 4 * texture);
  for (const BiasCorrectionParameters::Method method :
       { BiasCorrectionParameters::Method::N3, BiasCorrectionParameters::Method::N4 })
  {
    SCOPED_TRACE(BiasCorrectionMethodName(method));
    BiasCorrectionParameters settings;
    settings.method = method;
    settings.maxIterations = 50;
    settings.fittingLevels = 3;
    settings.otsuBins = 200;
    std::vector<double> shares;
    const Image::Pointer corrected = CorrectBiasField(biased, settings, [&](double share) { shares.push_back(share); });
    ASSERT_TRUE(corrected);
    EXPECT_EQ(corrected->GetLargestPossibleRegion(), biased->GetLargestPossibleRegion());
    EXPECT_LT(BrainVariation(corrected, brain), 0.4 * before);
    // The bar moves with the iterations of every fitting level, not only at
    // the start and the end of the run.
    ASSERT_FALSE(shares.empty());
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_GE(std::set<double>(shares.begin(), shares.end()).size(), 20u);
  }

  Image::Pointer flat = head.Intensities({ { 16, 16, 16 } }, 2.0);
  flat->FillBuffer(100.0F);
  // A single slice and a thin stack through the head: the field is fitted on
  // the image shrunk by 4 per axis, which leaves them one voxel deep.
  const Image::Pointer slice = head.Intensities({ { 256, 256, 1 } }, 1.0);
  const Image::Pointer stack = head.Intensities({ { 48, 56, 7 } }, 1.0);
  const std::string tooThin = " voxels: the bias field is fitted on the image shrunk by 4 per axis, which needs at "
                              "least 8 voxels along every axis, so a single slice or a thin stack cannot be corrected";
  const std::string sliceMessage = "the bias field could not be estimated: The image has 256 x 256 x 1" + tooThin;
  const std::string stackMessage = "the bias field could not be estimated: The image has 48 x 56 x 7" + tooThin;
  const struct
  {
    std::function<void(BiasCorrectionParameters&)> change;
    Image::Pointer image;
    const char* message;
  } refused[] = {
    { [](BiasCorrectionParameters& s) { s.method = static_cast<BiasCorrectionParameters::Method>(2); }, biased,
      "the method 2 is neither N3 nor N4" },
    { [](BiasCorrectionParameters& s) { s.splineOrder = 0; }, biased, "the spline order 0 is outside 1 to 5" },
    { [](BiasCorrectionParameters& s) { s.fittingLevels = 40; }, biased,
      "the number of fitting levels 40 is outside 1 to 10" },
    { [](BiasCorrectionParameters& s) { s.filterNoise = std::nan(""); }, biased,
      "the filter noise nan is outside 1e-06 to 1" },
    { [](BiasCorrectionParameters&) {}, flat,
      "the image holds one value in every voxel, so it has no bias field to estimate" },
    { [](BiasCorrectionParameters&) {}, slice, sliceMessage.c_str() },
    { [](BiasCorrectionParameters&) {}, stack, stackMessage.c_str() },
  };
  for (const auto& r : refused)
  {
    BiasCorrectionParameters settings;
    r.change(settings);
    try
    {
      CorrectBiasField(r.image, settings);
      ADD_FAILURE() << r.message;
    }
    catch (const BiasCorrectionError& error)
    {
      EXPECT_EQ(std::string(error.what()), r.message);
    }
  }

  // Ten fitting levels of a first-order spline: the finest mesh has
  // (4 - 1) x 2^9 + 1 = 1537 control points per axis, some 2.5 TB for ITK's
  // fit. Refused before the fit takes any of it, with what to do.
  BiasCorrectionParameters huge;
  huge.splineOrder = 1;
  huge.fittingLevels = 10;
  try
  {
    CorrectBiasField(biased, huge);
    ADD_FAILURE() << "ten levels of a first-order spline were fitted";
  }
  catch (const BiasCorrectionError& error)
  {
    const std::string message = error.what();
    EXPECT_EQ(message.rfind("the fit on 10 fitting levels with spline order 1 places 1537 x 1537 x 1537 control "
                            "points, which needs about 2541.7 GB of memory, and this computer has ",
                            0),
              0u)
      << message;
    EXPECT_EQ(message.substr(message.size() - 60), "GB free: choose fewer fitting levels (4 is the usual number)")
      << message;
  }
}
