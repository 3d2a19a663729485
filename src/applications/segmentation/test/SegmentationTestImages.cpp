/*
 * Builds synthetic images with known answers: each phantom holds intensity images, a truth label
 * image and a sparse stroke image in which 0 means unmarked. A geometric function of the voxel
 * index decides the label, and the same function drives both truth and intensities, so they agree
 * voxel by voxel. MakeImage turns such a function into an ITK image, and Values flattens an image
 * back into a vector. Noise comes from one seeded generator per phantom, so the order in which
 * images are built and voxels visited is part of the result.
 */
#include "SegmentationTestImages.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace segmentation_testing
{
// Calls value once for each pixel, with index 0 varying fastest. Callers may pass functions with
// state, such as a noise generator, so changing the visiting order would change their images. The
// one spacing applies to every axis.
template <class TImage>
typename TImage::Pointer
MakeImage(const std::array<itk::SizeValueType, TImage::ImageDimension>& size,
          const std::function<typename TImage::PixelType(const typename TImage::IndexType&)>& value, double spacing)
{
  auto image = TImage::New();
  typename TImage::SizeType imageSize;
  for (unsigned int d = 0; d < TImage::ImageDimension; ++d)
  {
    imageSize[d] = size[d];
  }
  image->SetRegions(imageSize);
  image->SetSpacing(spacing);
  // Allocate leaves the pixels uninitialised; the loop below covers the whole region, so none
  // stays that way.
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<TImage> it(image, image->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    it.Set(value(it.GetIndex()));
  }
  return image;
}

// Copies pixels in the same order as MakeImage fills them: for a 24 x 24 x 14 image, index (x, y,
// z) lands at x + 24 * (y + 24 * z).
template <class TImage>
std::vector<typename TImage::PixelType> Values(const typename TImage::Pointer& image)
{
  std::vector<typename TImage::PixelType> values;
  itk::ImageRegionConstIterator<TImage> it(image, image->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    values.push_back(it.Get());
  }
  return values;
}

// Makes a ball (label 2) in background (label 1) with two differently contrasted channels. The
// layout tables cover only D of 2 and 3.
template <unsigned int D>
Phantom<D> MakePhantom(unsigned int seed)
{
  using Float = itk::Image<float, D>;
  using Int = itk::Image<int, D>;
  std::array<itk::SizeValueType, D> size{};
  std::array<double, D> centre{};
  const itk::SizeValueType sizes3[3] = { 24, 24, 14 };
  const double centres3[3] = { 11.5, 12.0, 7.0 };
  const itk::SizeValueType sizes2[2] = { 40, 40 };
  const double centres2[2] = { 19.5, 21.0 };
  for (unsigned int d = 0; d < D; ++d)
  {
    // The conditional evaluates just the chosen table, so the two-element arrays are never read at
    // d = 2.
    size[d] = D == 3 ? sizes3[d] : sizes2[d];
    centre[d] = D == 3 ? centres3[d] : centres2[d];
  }
  const double radius = D == 3 ? 5.0 : 9.0;
  auto inside = [&](const typename Int::IndexType& index)
  {
    double r2 = 0;
    for (unsigned int d = 0; d < D; ++d)
    {
      r2 += (index[d] - centre[d]) * (index[d] - centre[d]);
    }
    // Compares squared distances, boundary included. In 3D, along the x line through y = 12 and z
    // = 7, x = 16 is inside (4.5 squared is 20.25, limit 25) and x = 17 is outside (30.25).
    return r2 <= radius * radius;
  };
  Phantom<D> phantom;
  std::mt19937 generator(seed);
  std::normal_distribution<float> noise(0.0f, 6.0f);
  phantom.images.push_back(MakeImage<Float>(size, [&](const typename Float::IndexType& index)
                                            { return (inside(index) ? 160.0f : 60.0f) + noise(generator); }));
  // Contrast is reversed here, with the ball darker than its surroundings, and a ramp adds 0.5 per
  // step in x, up to 11.5 in 3D and 19.5 in 2D. The noise continues the stream left by the first
  // image, so swapping the two calls changes both.
  phantom.images.push_back(
    MakeImage<Float>(size, [&](const typename Float::IndexType& index)
                     { return (inside(index) ? 40.0f : 110.0f) + 0.5f * index[0] + noise(generator); }));
  phantom.truth = MakeImage<Int>(size, [&](const typename Int::IndexType& index) { return inside(index) ? 2 : 1; });
  phantom.strokes = MakeImage<Int>(size,
                                   [&](const typename Int::IndexType& index)
                                   {
                                     // A cross through the centre of the ball along the first two axes, and
                                     // two lines along the background near opposite edges.
                                     const long cx = static_cast<long>(centre[0]);
                                     const long cy = static_cast<long>(centre[1]);
                                     // In 3D only slice z = 7 gets strokes; in 2D the whole image
                                     // counts as the middle.
                                     const bool middle = D == 2 || index[D - 1] == static_cast<long>(centre[D - 1]);
                                     // Truncation moves the cross to x = 11 in 3D, half a voxel
                                     // off centre. Arms of 3 voxels still stay well within the
                                     // radius, so these marks match the truth.
                                     if (middle && ((index[1] == cy && std::abs(index[0] - cx) <= 3) ||
                                                    (index[0] == cx && std::abs(index[1] - cy) <= 3)))
                                     {
                                       return 2;
                                     }
                                     // In 3D the lines lie at y = 2 and y = 21, for x from 2 to
                                     // 21. Both are farther from the centre than the radius, so
                                     // label 1 is correct there.
                                     if (middle && (index[1] == 2 || index[1] == static_cast<long>(size[1]) - 3) &&
                                         index[0] >= 2 && index[0] < static_cast<long>(size[0]) - 2)
                                     {
                                       return 1;
                                     }
                                     return 0;
                                   });
  return phantom;
}

// Makes a layered ellipsoid with labels 1 to 4 and one intensity image. Strokes are read off the
// finished truth image, so truth has to be built first. A strokeLength of zero or less marks whole
// runs.
Phantom<3> MakeBrainPhantom(const std::array<itk::SizeValueType, 3>& size, unsigned int seed, long strokeLength)
{
  using Float = itk::Image<float, 3>;
  using Int = itk::Image<int, 3>;
  const double centre[3] = { (size[0] - 1) / 2.0, (size[1] - 1) / 2.0, (size[2] - 1) / 2.0 };
  const double semiAxis[3] = { 0.42 * size[0], 0.47 * size[1], 0.40 * size[2] };
  const double pi = std::acos(-1.0);
  auto tissue = [&](const Int::IndexType& index)
  {
    double u[3];
    for (int d = 0; d < 3; ++d)
    {
      // Dividing by the semi-axes maps the ellipsoid to a unit sphere, so the thresholds below are
      // fractions of its size and hold for any image size.
      u[d] = (index[d] - centre[d]) / semiAxis[d];
    }
    const double r = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (r > 1.0)
    {
      return 1;
    }
    if (r > 0.9)
    {
      return 2;
    }
    const double theta = std::atan2(u[1], u[0]);
    // An odd size on all axes puts a voxel exactly at the centre, where r is 0 and the division
    // must be avoided.
    const double phi = r > 0 ? std::acos(u[2] / r) : 0.0;
    // The inner edge of label 3 ripples between r = 0.60 and 0.76. Whole-number multiples of the
    // angles keep the surface continuous where theta wraps and at the poles.
    if (r > 0.68 + 0.08 * std::sin(7 * theta) * std::sin(5 * phi))
    {
      return 3;
    }
    // Two separate pockets reuse label 2, so that label is not one connected region. They reach at
    // most 0.18 in u[0] and 0.25 in u[1], well inside the rippled edge, so the earlier tests never
    // clip them.
    for (const double side : { -0.12, 0.12 })
    {
      const double vx = (u[0] - side) / 0.06, vy = u[1] / 0.25, vz = u[2] / 0.15;
      if (vx * vx + vy * vy + vz * vz <= 1.0)
      {
        return 2;
      }
    }
    return 4;
  };
  Phantom<3> phantom;
  phantom.truth = MakeImage<Int>(size, tissue);
  std::mt19937 generator(seed);
  std::normal_distribution<float> noise(0.0f, 5.0f);
  // Indexed by label. Entry 0 is a filler because tissue returns no 0, and label 1 returns before
  // the lookup.
  const float intensity[5] = { 0.0f, 0.0f, 35.0f, 75.0f, 110.0f };
  phantom.images.push_back(MakeImage<Float>(size,
                                            [&](const Float::IndexType& index)
                                            {
                                              const int t = tissue(index);
                                              // Background stays exactly 0 and draws no noise, so
                                              // the noise each later voxel receives depends on the
                                              // shape too.
                                              if (t == 1)
                                              {
                                                return 0.0f;
                                              }
                                              // A smooth gain, the same in all slices: about 0.85
                                              // at low x and 1.15 at high x on the middle row, so
                                              // a nominal 110 would span roughly 93 to 127. It
                                              // weakens towards the y edges.
                                              const double bias =
                                                1.0 + 0.15 * std::sin(pi * (index[0] / double(size[0]) - 0.5)) *
                                                        std::cos(0.5 * pi * (index[1] / double(size[1]) - 0.5));
                                              return static_cast<float>(intensity[t] * bias) + noise(generator);
                                            }));
  // Strokes: along the middle row and column of three axial slices, the
  // middle (at most strokeLength voxels) of every run of one tissue.
  phantom.strokes = MakeImage<Int>(size, [](const Int::IndexType&) { return 0; });
  const long middle = static_cast<long>(size[2] / 2);
  // A quarter of the semi-axis, or a tenth of the depth: 100 slices give z = 40, 50 and 60. With
  // very few slices the step rounds to 0 and the same slice is simply rewritten.
  const long step = static_cast<long>(std::lround(0.25 * semiAxis[2]));
  for (const long z : { middle - step, middle, middle + step })
  {
    for (int axis = 0; axis < 2; ++axis)
    {
      const long length = static_cast<long>(size[axis]);
      Int::IndexType index;
      index[2] = z;
      index[1 - axis] = static_cast<long>(std::lround(centre[1 - axis]));
      long start = 0;
      // Position i is compared with i - 1, and a run [start, i) closes when the label changes.
      // Going on to i == length closes the last run, which has no following voxel.
      for (long i = 1; i <= length; ++i)
      {
        index[axis] = i - 1;
        const int previous = phantom.truth->GetPixel(index);
        // The clamp keeps the index within the image on that final pass.
        index[axis] = std::min(i, length - 1);
        if (i < length && phantom.truth->GetPixel(index) == previous)
        {
          continue;
        }
        const long run = i - start;
        const long keep = strokeLength > 0 ? std::min<long>(run, strokeLength) : run;
        // Centres the kept part: a run of 10 starting at 20 with strokeLength 3 marks 23, 24 and
        // 25. Runs shorter than the limit are marked completely.
        for (long j = start + (run - keep) / 2; j < start + (run - keep) / 2 + keep; ++j)
        {
          index[axis] = j;
          phantom.strokes->SetPixel(index, previous);
        }
        start = i;
      }
    }
  }
  return phantom;
}

// The template bodies live in this source file, so other sources can link only against the
// combinations instantiated here. A new pixel type or dimension needs its own line.
template itk::Image<float, 2>::Pointer
MakeImage<itk::Image<float, 2>>(const std::array<itk::SizeValueType, 2>&,
                                const std::function<float(const itk::Image<float, 2>::IndexType&)>&, double);
template itk::Image<float, 3>::Pointer
MakeImage<itk::Image<float, 3>>(const std::array<itk::SizeValueType, 3>&,
                                const std::function<float(const itk::Image<float, 3>::IndexType&)>&, double);
template itk::Image<int, 2>::Pointer
MakeImage<itk::Image<int, 2>>(const std::array<itk::SizeValueType, 2>&,
                              const std::function<int(const itk::Image<int, 2>::IndexType&)>&, double);
template itk::Image<int, 3>::Pointer
MakeImage<itk::Image<int, 3>>(const std::array<itk::SizeValueType, 3>&,
                              const std::function<int(const itk::Image<int, 3>::IndexType&)>&, double);
template itk::Image<short, 3>::Pointer
MakeImage<itk::Image<short, 3>>(const std::array<itk::SizeValueType, 3>&,
                                const std::function<short(const itk::Image<short, 3>::IndexType&)>&, double);
template std::vector<short> Values<itk::Image<short, 3>>(const itk::Image<short, 3>::Pointer&);
template std::vector<float> Values<itk::Image<float, 2>>(const itk::Image<float, 2>::Pointer&);
template std::vector<float> Values<itk::Image<float, 3>>(const itk::Image<float, 3>::Pointer&);
template std::vector<int> Values<itk::Image<int, 2>>(const itk::Image<int, 2>::Pointer&);
template std::vector<int> Values<itk::Image<int, 3>>(const itk::Image<int, 3>::Pointer&);
template std::vector<unsigned char> Values<itk::Image<unsigned char, 2>>(const itk::Image<unsigned char, 2>::Pointer&);
template std::vector<unsigned char> Values<itk::Image<unsigned char, 3>>(const itk::Image<unsigned char, 3>::Pointer&);
template Phantom<2> MakePhantom<2>(unsigned int);
template Phantom<3> MakePhantom<3>(unsigned int);
} // namespace segmentation_testing
