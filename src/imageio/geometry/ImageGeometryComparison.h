#pragma once

#include <itkImage.h>

#include <string>
#include <vector>

// Whether two images occupy the same voxel grid: number of dimensions, size,
// spacing, origin and direction. Each difference found is reported (standard
// output, or the error stream for a mismatch that is not tolerated) and the
// first one not tolerated ends the comparison with false.
//
// Spacing, origin and direction elements that are not exactly equal are
// compared as a percentage p computed in single precision (see
// GeometryPercentageDifference).

// The percentage by which two values differ, in single precision: 100 |a - b|
// when both are non-zero (the absolute difference scaled by 100, not divided by
// either value); when exactly one is zero, 0 for a difference up to 0.0001 and
// otherwise 100 |a - b| / |other| (that is, 100); 0 when both are zero.
float GeometryPercentageDifference(double first, double second);

// The voxel grid of an image as the comparisons below see it.
struct ImageGeometry
{
  std::size_t dimensions = 0;
  std::vector<itk::SizeValueType> size;
  std::vector<double> spacing;
  std::vector<double> origin;
  // One direction vector (a column of the direction matrix) per dimension.
  std::vector<std::vector<double>> directions;
};

// The grid the slice viewer shows an image on: the first three axes brought
// into RAI voxel order the way OrientImageToRAI does it (each file axis goes
// to the display axis its direction points along most, reversed when it
// points the other way; the origin moves to the voxel that becomes the
// first), so that two files holding the same physical grid in different
// voxel orders give the same grid. Further axes (time) are kept; their
// direction components beyond the first three too. A grid whose axes do not
// point along three different display axes is returned unchanged.
ImageGeometry DisplayGridOf(const ImageGeometry& stored);

// CompareImageGeometry of the two display grids: whether two images, once
// shown, cover the same voxels whatever order their files store them in.
bool CompareDisplayedGeometry(const ImageGeometry& first, const std::string& firstName, const ImageGeometry& second,
                              const std::string& secondName, bool firstThreeDimensionsOnly = false);

// Whether an image of three or more dimensions holds one slice along its
// third axis.
bool SingleSliceAlongThirdAxis(const ImageGeometry& geometry);

// Puts a single-slice image's slice where a single-slice reference has its
// own (origin moved along the slice normal, the reference's slice spacing),
// when both slices face the same way; otherwise leaves the image as it is.
// A two-dimensional file stores no slice position of its own.
void PlaceSingleSliceOn(itk::Image<float, 3>& image, const ImageGeometry& reference);

// The grid of a file from its header (no voxels are read). Throws the
// exception of orvel::ImageInfo for a file that no image IO can read.
ImageGeometry ImageGeometryOfFile(const std::string& file);

// The grid of a three-dimensional image in memory.
ImageGeometry ImageGeometryOfImage(const itk::Image<float, 3>& image);

// Compares two grids with the rules of the file comparison below; the names
// only appear in the reports.
// Kept for programs outside Tevra that link this library.
bool CompareImageGeometry(const ImageGeometry& first, const std::string& firstName, const ImageGeometry& second,
                          const std::string& secondName, bool firstThreeDimensionsOnly = false);

// Compares two files through their headers (no voxels are read). Dimension
// counts must agree unless firstThreeDimensionsOnly is set, in which case the
// first three dimensions alone (and the first three elements of their
// direction vectors) are compared; a file with fewer than three dimensions then
// fails as a size mismatch. Spacings may differ by p <= 0.0001, origins not at
// all, direction elements by p <= 0.0001. Throws the exception of
// orvel::ImageInfo for a file that no image IO can read.
bool CompareImageGeometry(const std::string& firstFile, const std::string& secondFile,
                          bool firstThreeDimensionsOnly = false);

// Compares two images in memory: the direction matrix first, then per axis
// size, origin and spacing, each with its own tolerance in percent (p above
// the tolerance fails).
template <class TImage>
bool CompareImageGeometry(const itk::SmartPointer<TImage>& first, const itk::SmartPointer<TImage>& second,
                          float directionTolerance = 0, float originTolerance = 0, float spacingTolerance = 0);

extern template bool CompareImageGeometry<itk::Image<float, 3>>(const itk::SmartPointer<itk::Image<float, 3>>&,
                                                                const itk::SmartPointer<itk::Image<float, 3>>&, float,
                                                                float, float);
extern template bool CompareImageGeometry<itk::Image<float, 2>>(const itk::SmartPointer<itk::Image<float, 2>>&,
                                                                const itk::SmartPointer<itk::Image<float, 2>>&, float,
                                                                float, float);
