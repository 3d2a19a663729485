#pragma once

#include <itkImage.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

// Small synthetic label maps, masks and series for the predictor tests.
namespace glioblastoma_testing
{
using Image3 = itk::Image<float, 3>;
using Image4 = itk::Image<float, 4>;
using Index3 = std::array<long, 3>;

// A zero-filled image of the size, with the spacing (1 mm when empty) and
// origin 0.
Image3::Pointer MakeImage(const Index3& size, const std::vector<double>& spacing = {});

// An image of the size (1 mm spacing, origin 0) whose voxels hold value(index).
Image3::Pointer ImageOf(const Index3& size, const std::function<float(const Index3&)>& value);

// Euclidean distance between two voxels in voxel steps.
double Distance(const Index3& a, const Index3& b);

// Writes a perfusion series of the spatial size and number of time points, whose voxel at (index,
// time point) holds value(index, time point), as folder/"perfusion.nii.gz"; returns the path.
std::string WritePerfusionSeries(const std::string& folder, const Index3& size, int timePoints,
                                 const std::function<float(const Index3&, long)>& value);

// Sets the value at every voxel for which the test holds.
void Fill(const Image3::Pointer& image, float value, const std::function<bool(const Index3&)>& where);

// Test for the voxels within the radius (in voxel steps) of the centre.
std::function<bool(const Index3&)> Sphere(const Index3& centre, double radius);

float At(const Image3::Pointer& image, const Index3& index);
void Set(const Image3::Pointer& image, const Index3& index, float value);

// Number of voxels whose value is not 0.
std::size_t CountNonZero(const Image3::Pointer& image);

// Writes the image as NIfTI into the folder; returns the path.
std::string WriteNifti(const Image3::Pointer& image, const std::string& folder, const std::string& name);
} // namespace glioblastoma_testing
