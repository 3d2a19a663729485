#pragma once

#include "ImageGeometryComparison.h"

#include <string>

// What tells two images' display grids apart (DisplayGridOf), in words a user
// reads beside the files: each property that differs with both values, the
// second image's first, e.g. "size 91 x 109 x 91 vs 181 x 217 x 181 voxels;
// spacing 2 x 2 x 2 vs 1 x 1 x 1 mm". Properties follow the order number of
// dimensions, size, spacing, origin, axis directions, with the tolerances of
// CompareDisplayedGeometry (spacings and direction elements within p of
// 0.0001, origins within their single-precision rounding). For files stored
// in one voxel order the origins are given as the files store them (as the
// information strip shows them), not those of the display grid, whose first
// voxel may be another corner; for files stored in different voxel orders,
// those of the display grids. Empty when no property differs. Numbers are written in the C locale. With
// firstThreeDimensionsOnly, as in the comparison, a series over time is
// described by its three spatial axes alone.
std::string DescribeDisplayedGridDifference(const ImageGeometry& second, const ImageGeometry& first,
                                            bool firstThreeDimensionsOnly = false);
