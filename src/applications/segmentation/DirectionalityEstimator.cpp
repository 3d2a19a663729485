/*
 * Compares a region before (pre) and after (post) around given seed points, and reports the change
 * in volume per octant along with the far point found for each seed. Analyse drives the work: it
 * shifts pre onto the last TU point and labels growth, then for each TU point finds the far point,
 * marks its octant, tallies the octants and fills the ratio map from that tally. The helpers write
 * into images shared through Result, so their order decides which label remains. Both images are
 * read at the same indices, so their grids must match; GeometryMismatch tests this but Analyse
 * does not call it.
 */
#include "DirectionalityEstimator.h"

#include "ImageCreation.h"
#include "NumberText.h"

#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIterator.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <itkResampleImageFilter.h>
#include <itkTranslationTransform.h>

#include <cmath>

namespace directionality
{
namespace
{
std::string N(double value)
{
  return NumberText::Default(value);
}

std::string I(std::int64_t value)
{
  return std::to_string(value);
}

// Gives 0 to 7, with x weighing 4, y 2 and z 1. A voxel level with the seed on an axis counts to
// the lower side: for seed (5,5,5), voxel (6,5,9) gives 4 + 0 + 1 = 5, which is shown as octant 6.
int OctantOf(const ImageType::IndexType& v, const Index3& seed)
{
  return 4 * (v[0] > seed[0] ? 1 : 0) + 2 * (v[1] > seed[1] ? 1 : 0) + (v[2] > seed[2] ? 1 : 0);
}

ImageType::Pointer Blank(const ImageType::Pointer& reference)
{
  return CreateImageLike<ImageType>(reference, 0.0F);
}
} // namespace

// Returns the text for the first difference found, or an empty string when there is none. Values
// are compared exactly, and all three checks run on one axis before the next, so a differing x
// origin is reported ahead of a differing y size.
std::string GeometryMismatch(const ImageType::Pointer& pre, const ImageType::Pointer& post)
{
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    if (pre->GetLargestPossibleRegion().GetSize()[axis] != post->GetLargestPossibleRegion().GetSize()[axis])
      return "Dimensions of the 2 ROIs do not match";
    if (pre->GetOrigin()[axis] != post->GetOrigin()[axis])
      return "Origins of the 2 ROIs do not match";
    if (pre->GetSpacing()[axis] != post->GetSpacing()[axis])
      return "Spacings of the 2 ROIs do not match";
  }
  return {};
}

// The inverse, axis by axis, of index * spacing + origin, which Analyse uses to turn the far voxel
// back into world coordinates. Spacing must not be zero.
Point3 ContinuousIndex(const Point3& world, const Point3& origin, const Point3& spacing)
{
  Point3 index{};
  for (unsigned int axis = 0; axis < 3; ++axis)
    index[axis] = (world[axis] - origin[axis]) / spacing[axis];
  return index;
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. The cast cuts toward zero, so the
// half has to be added with the sign of the value. The result passes through 32 bits, so the input
// must fit that range.
Index3 RoundIndex(const Point3& continuousIndex)
{
  Index3 index{};
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    const double v = continuousIndex[axis];
    index[axis] = static_cast<std::int64_t>(static_cast<std::int32_t>(v >= 0.0 ? v + 0.5 : v - 0.5));
  }
  return index;
}

// The transform maps output positions to input positions, so content moves against the offset:
// with (3,0,0), output voxel 10 takes its value from input voxel 13.
ImageType::Pointer ShiftByIndexOffset(const ImageType::Pointer& image, const Point3& indexOffset)
{
  // Physical offset = direction * (spacing . indexOffset), in millimetres.
  itk::Vector<double, 3> scaled;
  for (unsigned int axis = 0; axis < 3; ++axis)
    scaled[axis] = indexOffset[axis] * image->GetSpacing()[axis];
  const itk::Vector<double, 3> physical = image->GetDirection() * scaled;

  using TransformType = itk::TranslationTransform<double, 3>;
  auto transform = TransformType::New();
  TransformType::OutputVectorType translation;
  for (unsigned int axis = 0; axis < 3; ++axis)
    translation[axis] = physical[axis];
  transform->Translate(translation);

  // The filter interpolates linearly by default, so a fractional offset leaves values between 0
  // and 1 at the rim of a binary region; a later test for > 0 counts those voxels as inside.
  auto resample = itk::ResampleImageFilter<ImageType, ImageType>::New();
  resample->SetInput(image);
  resample->SetTransform(transform);
  // Keeping the grid of the input lets MarkGrowth read the shifted image at the indices of post.
  resample->SetSize(image->GetLargestPossibleRegion().GetSize());
  resample->SetOutputStartIndex(image->GetLargestPossibleRegion().GetIndex());
  resample->SetOutputOrigin(image->GetOrigin());
  resample->SetOutputSpacing(image->GetSpacing());
  resample->SetOutputDirection(image->GetDirection());
  // Positions shifted in from beyond the image read as background.
  resample->SetDefaultPixelValue(0.0F);
  resample->Update();
  return resample->GetOutput();
}

// Labels voxels of post: 1 where the aligned pre region already covered them, 2 where it did not.
// Voxels outside post are left alone. GetPixel and SetPixel do no bounds check, so all three
// images must cover the same indices.
void MarkGrowth(const ImageType::Pointer& post, const ImageType::Pointer& alignedPre,
                const ImageType::Pointer& changeLabel)
{
  itk::ImageRegionConstIteratorWithIndex<ImageType> it(post, post->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    if (it.Get() > 0.0F)
      changeLabel->SetPixel(it.GetIndex(), alignedPre->GetPixel(it.GetIndex()) > 0.0F ? 1.0F : 2.0F);
  }
}

// Counts both regions per octant around the seed; a voxel in both regions counts in each. With 100
// voxels before and 150 after, totalChange is 150 (a percentage of the old volume), while an
// octant with these counts gets change 0.5 and ratio 1.5.
OctantTally TallyOctants(const ImageType::Pointer& pre, const ImageType::Pointer& post, const Index3& seed,
                         const ImageType::Pointer& octantImage)
{
  OctantTally tally;
  itk::ImageRegionConstIteratorWithIndex<ImageType> it(pre, pre->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    const auto v = it.GetIndex();
    const int k = OctantOf(v, seed);
    if (it.Get() > 0.0F)
    {
      tally.preCount[k] += 1.0F;
      tally.totalPre += 1.0F;
    }
    if (post->GetPixel(v) > 0.0F)
    {
      tally.postCount[k] += 1.0F;
      tally.totalPost += 1.0F;
      // Stored as 1 to 8 so that 0 remains the background.
      octantImage->SetPixel(v, static_cast<float>(k + 1));
    }
  }
  // An empty pre region has no change to tell: the total stays 0.
  if (tally.totalPre > 0.0F)
    tally.totalChange = tally.totalPost * 100.0F / tally.totalPre;
  for (int k = 0; k < 8; ++k)
  {
    // An octant without pre voxels is skipped, as its change would divide by zero.
    if (tally.preCount[k] > 0.0F)
    {
      tally.change[k] = (tally.postCount[k] - tally.preCount[k]) / tally.preCount[k];
      tally.ratio[k] = tally.postCount[k] / tally.preCount[k];
    }
  }
  return tally;
}

// Paints 3 over the pre voxels that lie in the same octant as the far point, replacing a 1 or 2
// from MarkGrowth, so it has to run after it. Sides are split with the same > test as in OctantOf.
void MarkFarOctant(const ImageType::Pointer& pre, const Index3& seed, const Index3& far,
                   const ImageType::Pointer& changeLabel)
{
  itk::ImageRegionConstIteratorWithIndex<ImageType> it(pre, pre->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    if (!(it.Get() > 0.0F))
      continue;
    const auto v = it.GetIndex();
    bool sameSide = true;
    for (unsigned int axis = 0; axis < 3; ++axis)
      sameSide = sameSide && ((v[axis] > seed[axis]) == (far[axis] > seed[axis]));
    if (sameSide)
      changeLabel->SetPixel(v, 3.0F);
  }
}

// Needs the tally made from the same pre and seed: then each voxel written here lies in an octant
// with a count above 0, so its ratio has been computed. An octant that post has left entirely gets
// 0, the same as the background.
void FillRatioMap(const ImageType::Pointer& pre, const Index3& seed, const OctantTally& tally,
                  const ImageType::Pointer& ratioMap)
{
  itk::ImageRegionConstIteratorWithIndex<ImageType> it(pre, pre->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    if (it.Get() > 0.0F)
      ratioMap->SetPixel(it.GetIndex(), tally.ratio[OctantOf(it.GetIndex(), seed)]);
  }
}

// The lowest value is taken over the whole map, background included. With background 0 and ratios
// 0.5 and 2, the results are 0.25 and 1. A map of one positive value has no range to divide by and
// becomes 1.
ImageType::Pointer RescaledRatioMap(const ImageType::Pointer& ratioMap)
{
  auto range = itk::MinimumMaximumImageCalculator<ImageType>::New();
  range->SetImage(ratioMap);
  range->Compute();
  const float lowest = range->GetMinimum();
  const float highest = range->GetMaximum();
  auto rescaled = Blank(ratioMap);
  itk::ImageRegionConstIteratorWithIndex<ImageType> it(ratioMap, ratioMap->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    if (it.Get() > 0.0F)
      rescaled->SetPixel(it.GetIndex(), highest > lowest ? (it.Get() - lowest) / (highest - lowest) : 1.0F);
  }
  return rescaled;
}

std::string BoxBlock(const OctantTally& tally)
{
  std::string text = "Total volumetric change (post/pre): " + N(tally.totalChange) + "%\n\n";
  text += "Volumetric change per 3D octant (post/pre):\n\n";
  for (int k = 0; k < 8; ++k)
  {
    // Turns the relative change back into post as a percentage of pre: 0.5 becomes 150. An octant
    // with no pre voxels prints 0 instead.
    const float percent = tally.change[k] * 100.0F + 100.0F;
    text += "Octant[" + I(k + 1) + "]: Change = " + (tally.preCount[k] > 0.0F ? N(percent) : std::string("0")) + "%\n";
  }
  text += "\n\nFurther details and detailed visualization results can be found in the output folder";
  return text;
}

std::string CoordinateBlocks(const std::array<float, 3>& tumourWorld, const Index3& seed,
                             const std::map<std::string, IndexDistance>& panelPoints,
                             const std::array<float, 3>& farWorld)
{
  const double tx = tumourWorld[0], ty = tumourWorld[1], tz = tumourWorld[2];
  const double fx = farWorld[0], fy = farWorld[1], fz = farWorld[2];
  // Each panel point shares one coordinate with the seed, so that axis drops out of its distance.
  // For differences of 3, 4 and 12 the full distance is 13, the center panel gives 5, the right
  // about 12.65 and the left about 12.37.
  const double dx = tx - fx, dy = ty - fy, dz = tz - fz;
  // x and y change sign only in the printed text; the distances come from the unflipped values.
  const auto world = [](double x, double y, double z)
  { return "Coordinate = [" + N(-x) + "," + N(-y) + "," + N(z) + "];\t Distance = "; };
  std::string text = ":::Real World Coordinates:::\n\nSeedPoint: [" + N(-tx) + "," + N(-ty) + "," + N(tz) + "]\n";
  text += "Actual Output {RTN}:\n" + world(fx, fy, fz) + N(std::sqrt(dx * dx + dy * dy + dz * dz)) + "\n";
  text += " Center_panel {CSF}:\n" + world(fx, fy, tz) + N(std::sqrt(dx * dx + dy * dy)) + "\n";
  text += " Right_panel  {CSF}:\n" + world(tx, fy, fz) + N(std::sqrt(dy * dy + dz * dz)) + "\n";
  text += " Left_panel   {CSF}:\n" + world(fx, ty, fz) + N(std::sqrt(dx * dx + dz * dz)) + "\n\n";

  const auto index = [&panelPoints](const std::string& key)
  {
    // The map must hold ALL, XY, YZ and XZ; at() throws std::out_of_range for a missing key.
    const auto& entry = panelPoints.at(key);
    return "Coordinate = [" + I(entry.index[0]) + "," + I(entry.index[1]) + "," + I(entry.index[2]) +
           "];\t Distance = " + N(entry.distance);
  };
  text += ":::Image Indeces [Rounded]:::\n\nSeedPoint: [" + I(seed[0]) + "," + I(seed[1]) + "," + I(seed[2]) + "]\n";
  text += "Actual Output {RTN}:\n" + index("ALL") + "\n";
  text += " Center_panel {CSF}:\n" + index("XY") + "\n";
  text += " Right_panel  {CSF}:\n" + index("YZ") + "\n";
  text += " Left_panel   {CSF}:\n" + index("XZ") + "\n\n\n";
  return text;
}

Result Analyse(const Inputs& inputs, const std::function<void(double)>& progress)
{
  // The callback is optional, and calling an empty std::function would throw.
  const auto report = [&progress](double share)
  {
    if (progress)
      progress(share);
  };
  Result result;
  const auto& pre = inputs.pre;
  const auto& post = inputs.post;
  result.changeLabel = Blank(pre);
  result.octantImage = Blank(pre);
  result.ratioMap = Blank(pre);

  Point3 spacing{};
  for (unsigned int axis = 0; axis < 3; ++axis)
    spacing[axis] = post->GetSpacing()[axis];
  const auto continuous = [&](const std::array<float, 3>& p) {
    return ContinuousIndex({ { p[0], p[1], p[2] } }, inputs.origin, spacing);
  };

  // Each NCR point moves pre so that its content lands on the last TU point.
  ImageType::Pointer alignedPre = pre;
  // back() on an empty list is undefined, so without TU points the target is index zero.
  const Point3 lastTu = inputs.tuPoints.empty() ? Point3{} : continuous(inputs.tuPoints.back());
  for (const auto& ncr : inputs.ncrPoints)
  {
    // Each shift resamples the result of the one before, so the offsets of several NCR points add
    // up. Only MarkGrowth uses the aligned image; the octant work below reads the original pre.
    const Point3 c6 = continuous(ncr);
    alignedPre = ShiftByIndexOffset(alignedPre, { { c6[0] - lastTu[0], c6[1] - lastTu[1], c6[2] - lastTu[2] } });
  }
  MarkGrowth(post, alignedPre, result.changeLabel);
  // Each TU point passes over the whole grid a few times; the alignment
  // counts as one point.
  const double steps = static_cast<double>(inputs.tuPoints.size() + 1);
  // With two TU points there are three steps, reported as 1/3, 2/3 and 1. The report in the loop
  // follows the push of the tally, so its size already includes the current point.
  report(1.0 / steps);

  for (const auto& tu : inputs.tuPoints)
  {
    const Index3 seed = RoundIndex(continuous(tu));
    DirectionalityFarthestPoint farthest(post, seed);
    const auto panelPoints = farthest.GetPanelPoints();
    const Index3 far = panelPoints.at("ALL").index;
    std::array<float, 3> farWorld{};
    for (unsigned int axis = 0; axis < 3; ++axis)
      farWorld[axis] = static_cast<float>(static_cast<double>(far[axis]) * spacing[axis] + inputs.origin[axis]);

    // Marks of 3 from earlier TU points stay, since nothing resets them. The octant image and
    // ratio map are instead rewritten over the same voxels for each point, so they end up showing
    // the last one.
    MarkFarOctant(pre, seed, far, result.changeLabel);
    const OctantTally tally = TallyOctants(pre, post, seed, result.octantImage);
    result.boxText += BoxBlock(tally);
    FillRatioMap(pre, seed, tally, result.ratioMap);
    result.tallies.push_back(tally);

    // The far point itself, then its three projections in the order of the text: center with z
    // from the seed, right with x, left with y.
    result.newPoints.push_back({ farWorld, kRtnTissue });
    result.newPoints.push_back({ { { farWorld[0], farWorld[1], tu[2] } }, kCsfTissue });
    result.newPoints.push_back({ { { tu[0], farWorld[1], farWorld[2] } }, kCsfTissue });
    result.newPoints.push_back({ { { farWorld[0], tu[1], farWorld[2] } }, kCsfTissue });

    result.fileText += CoordinateBlocks(tu, seed, panelPoints, farWorld);
    result.fileText += result.boxText;
    result.fileText += "---------------------------------------\n";
    report(static_cast<double>(result.tallies.size() + 1) / steps);
  }
  return result;
}
} // namespace directionality
