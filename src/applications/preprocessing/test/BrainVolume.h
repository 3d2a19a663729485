#pragma once

#include <itkAffineTransform.h>
#include <itkImage.h>

#include <array>
#include <cstdint>

namespace preprocessing_testing
{
// A brain-like T1-weighted head on a 1 mm grid: scalp, skull, cerebrospinal
// fluid, folded grey matter over white matter, ventricles and deep grey
// nuclei, under a smooth bias field, with partial volume at every edge (each
// voxel averages 8 sub-samples) and Rician-like noise that is the
// acquisition's own (it depends on the voxel, not on where the head lies).
// Scale 1 is a real-sized head on 181 x 217 x 181 voxels; a smaller scale
// shrinks the head and the grid alike, keeping the voxels. A larger spacing
// samples the same head on coarser voxels (2 mm: 91 x 109 x 91 voxels).
struct BrainVolume
{
  double scale = 1.0;
  double spacing = 1.0; // voxel size in millimetres, the same along every axis
  std::uint64_t noiseSeed = 1;
  double noise = 12.0; // standard deviation, in intensity units (white matter is about 700)

  // The grid: (181, 217, 181) times the scale over the spacing voxels of the
  // spacing, centred on the physical origin, identity direction.
  std::array<int, 3> Size() const;

  // The head as the scanner sees it when the head has been moved by the
  // transform: a point p of the still head lies at headMotion(p). With no
  // transform, the head still.
  itk::Image<float, 3>::Pointer Intensities(const itk::AffineTransform<double, 3>* headMotion = nullptr) const;

  // The still head's brain (grey and white matter, ventricles): 1 inside, 0
  // elsewhere.
  itk::Image<float, 3>::Pointer BrainMask() const;

  // The head (moved by the transform, when given) as a scanner with coarser,
  // possibly anisotropic voxels sees it: the head is made on this volume's
  // grid without noise, each coarse voxel is the mean of the blocks of
  // factors[0] x factors[1] x factors[2] fine voxels it covers (so partial
  // volume is that of the coarse voxel), and the coarse scan has Rician-like
  // noise of its own (the noise and seed of this volume). The coarse grid is
  // centred on the fine one, identity direction.
  itk::Image<float, 3>::Pointer Averaged(const std::array<int, 3>& factors,
                                         const itk::AffineTransform<double, 3>* headMotion = nullptr) const;
};

// Mean distance, over the voxel centres of the brain mask, between where two
// transforms take each point.
double MeanDistanceOverMask(const itk::Transform<double, 3, 3>* found, const itk::Transform<double, 3, 3>* truth,
                            const itk::Image<float, 3>::Pointer& mask);

// A rigid head motion of a few degrees about every axis and a few millimetres
// of shift, about the physical origin; with affine, also 6 % anisotropic
// scaling and a shear.
itk::AffineTransform<double, 3>::Pointer KnownHeadMotion(bool affine);
} // namespace preprocessing_testing
