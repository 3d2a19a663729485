#pragma once

#include <itkImage.h>

#include <vector>

// Image operations that describe where a subject's tumour lies and how it is
// shaped, shared by the subject-based predictors and the population atlases.
//
// Label images hold whole-number labels as floats: 1 non-enhancing tumour,
// 2 edema, 4 enhancing tumour, 0 background; the tumour core is 1 and 4
// (exact comparisons). Masks hold 1 inside and 0 outside. Every image one call
// receives must lie on one voxel grid (size, spacing, origin, direction);
// otherwise the call throws std::invalid_argument naming the two images before
// anything is computed or changed.
namespace TumorRegionImages
{
using ImageType = itk::Image<float, 3>;
using ImagePointer = ImageType::Pointer;

// Throws std::invalid_argument when an image is null or the two grids differ
// (sizes exactly; spacing, origin and direction up to rounding).
void RequireSameGrid(const ImagePointer& first, const char* firstName, const ImagePointer& second,
                     const char* secondName);

// [core, enhancing, non-enhancing] masks. Connected pieces of the core
// (26-connectivity: face, edge or corner contact) of at most sizeLimit voxels
// are removed, and the enhancing and non-enhancing masks keep only voxels of
// the remaining core.
std::vector<ImagePointer> TumorRegionMasks(const ImagePointer& labels, int sizeLimit);

// Signed Euclidean distance in physical units (millimetres for millimetre
// spacing) to the voxels of the mask (values truncated to unsigned 8-bit, any
// non-zero value inside): negative inside, positive outside.
ImagePointer DistanceMapOfMask(const ImagePointer& mask);
// The same for the voxels whose label equals the given one.
ImagePointer DistanceMapOfLabel(const ImagePointer& labels, int label);

// How close two structures (distance maps a and b) come to a third (map c):
// [mean of the 100 smallest a + c, mean of the 100 smallest b + c], each sum
// formed in single precision, the means added in ascending order. With
// clampNegative the three maps first lose their negative values, in place
// (the caller's maps change), and the result comes in the order [b, a]. On an
// image of fewer than 100 voxels the mean is taken over all voxels.
std::vector<double> DistanceFeatures(const ImagePointer& a, const ImagePointer& b, const ImagePointer& c,
                                     bool clampNegative);

// Compares two atlases over the raw tumour core (labels 1 and 4): each atlas is
// first scaled in place to a maximum of 100, then
// [meanP - meanQ, maxP - maxQ, meanP / meanQ, maxP / maxQ] over the core (means
// and maxima 0 for an empty core). The four values are also printed on one
// line of the standard output.
std::vector<double> AtlasComparisonFeatures(const ImagePointer& labels, const ImagePointer& atlasP,
                                            const ImagePointer& atlasQ);

// Voxel counts of a core mask (1 inside) in regions 1 .. regionCount of a
// region template (whole-number region values).
std::vector<double> RegionVoxelCounts(const ImagePointer& core, const ImagePointer& regions, int regionCount);

// counts × 100 / their sum: the share of the core's part inside the regions;
// NaN everywhere when the sum is 0.
std::vector<double> Percentages(const std::vector<double>& counts);

// Shares of the cleaned core in the regions 1 .. regionCount.
std::vector<double> RegionPercentageFeatures(const ImagePointer& labels, const ImagePointer& regions, int regionCount,
                                             int sizeLimit);

// Shares of the core mask (the first of masks) in the eight groups of regions
// of an atlas label image, through the fixed label-to-region and
// region-to-group tables; nine values, the ninth always 0 (the models were
// built on nine). Atlas labels the tables do not list are not counted.
std::vector<double> AtlasRegionPercentageFeatures(const std::vector<ImagePointer>& masks,
                                                  const ImagePointer& atlasLabels);

// The group (1 .. 8) of an atlas label, 0 for a label the tables do not list.
int AtlasLabelGroup(int atlasLabel);
} // namespace TumorRegionImages
