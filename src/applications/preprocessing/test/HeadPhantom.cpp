/*
 * Generates a simple head of nested ellipsoid shells, together with its exact brain mask, and
 * measures how well two masks overlap. Intensities and BrainMask both pass a function of position
 * to Make, which evaluates it at every voxel centre of a centred grid. Both decide by the same
 * Level, so on equal grids the mask covers exactly the voxels given the brain's intensity.
 */
#include "HeadPhantom.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <cmath>
#include <functional>

namespace preprocessing_testing
{
namespace
{
constexpr double brainRadii[3] = { 16.0, 19.0, 13.0 };

// Calls value once per voxel, before returning, so the callers' lambdas may capture this.
Image::Pointer Make(const std::array<int, 3>& size, double spacing,
                    const std::function<float(const Image::PointType&)>& value)
{
  auto image = Image::New();
  Image::RegionType region;
  Image::PointType origin;
  Image::SpacingType spacings;
  for (unsigned int a = 0; a < 3; ++a)
  {
    region.SetSize(a, static_cast<itk::SizeValueType>(size[a]));
    spacings[a] = spacing;
    origin[a] = -0.5 * (size[a] - 1) * spacing;
  }
  image->SetRegions(region);
  image->SetSpacing(spacings);
  image->SetOrigin(origin);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<Image> it(image, region);
  for (; !it.IsAtEnd(); ++it)
  {
    Image::PointType p;
    image->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    it.Set(value(p));
  }
  return image;
}

// 1 on the brain surface, below inside.
double Level(const HeadPhantom& head, const Image::PointType& p)
{
  double sum = 0;
  for (unsigned int a = 0; a < 3; ++a)
  {
    // Radii grow with the scale, which must not be 0: at 1.1 the x radius is 17.6 mm.
    const double d = (p[a] - head.centre[a]) / (brainRadii[a] * head.scale);
    sum += d * d;
  }
  return std::sqrt(sum);
}
} // namespace

Image::Pointer HeadPhantom::Intensities(const std::array<int, 3>& size, double spacing) const
{
  return Make(size, spacing,
              [this](const Image::PointType& p)
              {
                const double level = Level(*this, p);
                // The texture belongs to the head: it moves and scales with
                // it (a texture fixed in the scanner would make a moved head's
                // true mapping ambiguous, since an ellipsoid maps onto itself
                // under a family of shears and rotations).
                const double x = (p[0] - centre[0]) / scale;
                const double y = (p[1] - centre[1]) / scale;
                const auto texture = static_cast<float>(5.0 * std::sin(x * 0.7) * std::cos(y * 0.5));
                // Thresholds are tried from the inside out. Along x at scale 1 the brain ends at
                // 16 mm, the CSF at 18.9 and the skull at 22.7. The texture adds at most 5 either
                // way, so the layers' intensities stay apart.
                if (level <= 1.0)
                  return 150.0F + texture; // brain
                if (level <= 1.18)
                  return 15.0F; // CSF
                if (level <= 1.42)
                  return 90.0F + texture; // skull
                return 0.0F;
              });
}

Image::Pointer HeadPhantom::BrainMask(const std::array<int, 3>& size, double spacing, float brainValue) const
{
  return Make(size, spacing,
              [this, brainValue](const Image::PointType& p) { return Level(*this, p) <= 1.0 ? brainValue : 0.0F; });
}

// Voxels are paired by their order in the grid, not by physical position. With 3 and 5 non-zero
// voxels, 2 of them shared, the result is 2 * 2 / 8 = 0.5; two empty images give 0.
double Dice(const Image::Pointer& a, const Image::Pointer& b)
{
  double both = 0, sizes = 0;
  itk::ImageRegionConstIterator<Image> x(a, a->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<Image> y(b, b->GetLargestPossibleRegion());
  for (; !x.IsAtEnd() && !y.IsAtEnd(); ++x, ++y)
  {
    const bool p = x.Get() != 0.0F;
    const bool q = y.Get() != 0.0F;
    both += p && q;
    sizes += p + q;
  }
  return sizes == 0 ? 0 : 2.0 * both / sizes;
}

SkullStrippingSettings QuickSkullStripping()
{
  // Settings not assigned here keep their defaults.
  SkullStrippingSettings settings;
  settings.rigidIterations = 30;
  settings.affineIterations = 30;
  settings.coarseLevelSetIterations = 40;
  settings.fineLevelSetIterations = 40;
  settings.spatialSamples = 2000;
  return settings;
}
} // namespace preprocessing_testing
