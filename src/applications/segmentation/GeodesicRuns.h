#pragma once

#include <itkImage.h>

#include <array>
#include <string>
#include <vector>

// The steps of the interactive segmentations that the window starts: the
// geodesic distance map from label-1 strokes, and the inputs of a
// geodesic-training run.

// The geodesic distance from the seeds (voxel indices x, y, z) over the image,
// mapped onto 0..255. The intensities are mapped onto 0..255 before they
// become 16-bit integers: a cast first would flatten a normalised image
// (values within a few units) to a handful of levels and wrap values beyond
// the 16-bit range.
itk::Image<short, 3>::Pointer GeodesicDistanceMap(const itk::Image<float, 3>::Pointer& image,
                                                  const std::vector<std::vector<double>>& seeds);

// The mask of a geodesic distance map cut at the threshold: 1 where the
// distance is below it, else 0, written into the mask's voxels (x fastest,
// then y, then z, of the given size, on the map's grid from its first
// voxel); map voxels beyond the mask's size are left out.
void ThresholdGeodesicMap(const itk::Image<short, 3>* map, double threshold, float* mask,
                          const std::array<int, 3>& maskSize);

// What a geodesic-training run trains on: the images and the drawn labels,
// both reduced to their first slice for a single-slice image.
struct GeodesicTrainingInputs
{
  bool twoDimensional = false;
  std::vector<itk::Image<float, 2>::Pointer> slices;
  itk::Image<int, 2>::Pointer labels2D;
  std::vector<itk::Image<float, 3>::Pointer> images;
  itk::Image<int, 3>::Pointer labels3D;
};

// The inputs of a run on the images with the drawn labels, written as
// outputFolder + "/mask.nii.gz". A repeated run on the same first image
// trains on the previous input with the user's corrections of the shown
// result (the voxels whose current label differs from the previous result's),
// when the previous files in outputFolder fit the drawing.
GeodesicTrainingInputs PrepareGeodesicTrainingInputs(const std::vector<itk::Image<float, 3>::Pointer>& images,
                                                     const itk::Image<int, 3>::Pointer& labels,
                                                     bool repeatOnSameImage, const std::string& outputFolder);
