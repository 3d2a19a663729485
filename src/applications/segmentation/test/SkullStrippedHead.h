#pragma once

#include <itkImage.h>

#include <array>
#include <vector>

namespace segmentation_testing
{
// A skull-stripped T1-weighted head as a user loads it, made deterministically
// (1 mm voxels unless given): everything outside the brain exactly 0; inside, a
// bumpy outer CSF layer, a folded grey-matter ribbon cut by CSF-filled sulci,
// white matter with two CSF ventricles and two deep grey nuclei. Each image
// gives CSF, GM and WM their intensities (T1: 30, 75, 105) under a slow
// +-12 % bias field, blurred by a point spread of 0.7 voxel (partial volume at
// every border, the brain's edge too), with Rician noise of 10 inside the
// brain (never below 0, drawn anew for each image): the grey and white matter
// ranges overlap, as in real scans. Inside the brain, as in an integer MR
// with dark spots, some voxels are exactly 0 in every image: small balls and
// single voxels, none of them touching the outside (zerosInside).
// truth: 1 outside the brain, 2 CSF, 3 GM, 4 WM.
// strokes: what a user draws on five axial slices with a brush three voxels
// wide: a short stroke in the middle of every run of one tissue along a few
// rows, columns and diagonals (the brush spills into the next tissue, and
// CSF strokes at the brain's edge onto a few outside voxels), and, with
// drawBackground, label 1 on lines in the empty corners of the same slices.
struct SkullStrippedHead
{
  std::vector<itk::Image<float, 3>::Pointer> images;
  itk::Image<int, 3>::Pointer truth;
  itk::Image<int, 3>::Pointer strokes;
  // 1 on the brain's voxels that are 0 in every image, else 0.
  itk::Image<unsigned char, 3>::Pointer zerosInside;
};

struct HeadOptions
{
  // Of every image, the truth and the strokes (mm).
  std::array<double, 3> spacing{ { 1.0, 1.0, 1.0 } };
  // The images after the first as scanned, not skull-stripped: a dark skull
  // and a bright scalp around the brain and a background of noise alone
  // (never exactly 0), so their distance maps differ from voxel to voxel
  // outside the brain. The first image stays skull-stripped.
  bool scannedLaterImages = false;
};

using TissueIntensities = std::array<float, 3>; // CSF, GM, WM
constexpr TissueIntensities T1Weighted{ 30.0f, 75.0f, 105.0f };
constexpr TissueIntensities T2Weighted{ 200.0f, 110.0f, 80.0f };
constexpr TissueIntensities FlairWeighted{ 25.0f, 95.0f, 70.0f };
constexpr TissueIntensities ProtonDensityWeighted{ 120.0f, 100.0f, 85.0f };

SkullStrippedHead MakeSkullStrippedHead(const std::array<itk::SizeValueType, 3>& size, bool drawBackground,
                                        const std::vector<TissueIntensities>& contrasts = { T1Weighted },
                                        unsigned int seed = 1, const HeadOptions& options = {});
} // namespace segmentation_testing
