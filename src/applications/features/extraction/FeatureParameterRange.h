#pragma once

#include <string>
#include <vector>

// The value grammar of the list parameters Bins and Radius: one value, or a
// range "Min:Step:Max" that expands to Min, Min+Step, ... up to Max (Min and
// Max may be given in either order). Malformed values raise a
// FeatureParameterError that names the parameter.

// Most values one range may expand to; a longer list is refused. Each value
// is a whole computation of its family on every region and window (Bins
// 1:1:2000 ran for thirteen minutes), and 64 cover every comparison of bin
// counts or radii in use (8:8:512, 1:1:64).
constexpr long long MaximumRangeValues = 64;

// Bin counts: whole numbers (decimal digits only) from 1 to
// MaximumTextureBins.
std::vector<int> ParseBinsValue(const std::string& value);

// Neighbourhood radii in voxels. A value with a decimal point is a length in
// the units of the spacing (millimetres) and becomes voxels on the given grid
// (see MillimetresToVoxels); the spacing may be empty when no value needs it.
// Every piece is the whole text of a number (no "2x", no "1e300"); a radius
// in voxels is a whole number from 0 to MaximumRadiusVoxels, and so is every
// radius a length in millimetres becomes.
std::vector<int> ParseRadiusValue(const std::string& value, const std::vector<double>& spacing);

// A length in world units as a radius in voxels: per axis the length over the
// spacing, 1 below one voxel, else rounded (halves away from zero); the
// largest over the axes.
int MillimetresToVoxels(float millimetres, const std::vector<double>& spacing);

// The C library's reading of a leading integer (blanks skipped, the longest
// valid prefix, 0 when there is none): "7x" reads 7, "abc" reads 0. Leading
// real numbers are read with orvel::leadingDouble, in the C notation.
long long LeadingInteger(const std::string& text);
