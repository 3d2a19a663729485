#pragma once

// How a perfusion series is resampled onto a new grid (ResampleImageToGrid):
// - Linear: linear in space and time, as the alignment runs;
// - BSpline: a cubic B-spline;
// - Nearest: nearest neighbour;
// - NearestLabel: a label series, each voxel first voted among its
//   neighbours' labels (VoteLabels), then taken by nearest neighbour.
enum class PerfusionInterpolator
{
  Linear,
  BSpline,
  Nearest,
  NearestLabel
};
