#pragma once

#include "RegistrationParameters.h"

#include <itkImage.h>
#include <itkTransform.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A registration that cannot be done: the text says which setting or image
// is at fault and why, in words a user can act on.
class RegistrationError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// The similarity a registration maximises, as the dialog's parameters name it.
using RegistrationMetric = RegistrationParameters::Metric;

// The motion an in-process registration of the parameters finds: Rigid, or
// Affine for an affine mode of 12 degrees of freedom (6 are a rigid one). Only
// the settings are read, not the image files. Throws RegistrationError naming
// the value that cannot be registered in-process (a deformable mode, radii of
// NCC other than three numbers from 0 to 100 or all 0, iterations other than one to six
// numbers from 1 to 100000, degrees of freedom other than 6 and 12).
RegistrationParameters::Mode InProcessRegistrationMode(const RegistrationParameters& settings);

// The moving image registered to the fixed image: the transform found maps
// points of the fixed image to the moving image (ITK's convention), and the
// image is the moving image resampled onto the fixed image's grid through it
// (the settings' interpolation, 0 outside). Of the settings, the images' file
// names are not read. The progress callback, when given, gets
// the share of the work done (0 to 1) from the calling thread.
struct RegistrationResult
{
  itk::Image<float, 3>::Pointer registered;
  itk::Transform<double, 3, 3>::Pointer transform;
};

// Multi-resolution registration on ITK's registration method, one level at
// a time (each level's images smoothed and the metric compared on a shrunk
// grid), by ITK's regular-step descent on whitened parameters: the
// transform's parameters seen through the directions of the moving image's
// edge motion (WhitenedTransform, EdgeMotion), so that a plain step in them
// is a step along the edge-preconditioned direction and a unit moves the
// fixed image's foreground about a millimetre. The levels are set in
// millimetres: level k of n (0 the coarsest) has voxels of 2^(n-1-k) times
// the fixed image's finest spacing, each axis shrunk by the whole factor
// nearest to that (a thick slice less or not at all), and smooths both
// images by a Gaussian of n-1-k times the finest spacing along every axis.
// Started from the images' centres aligned; an affine registration starts
// from a rigid one with the same schedule (MI and SSD: the coarsest level
// only, and both stages compare within the head). MI and SSD are ITK's v4
// metrics (on every voxel of the coarser levels and a fifth of the finest
// level's, at least 1.2 million); NCC is ITK's neighbourhood correlation
// summed in the image buffers (LocalCorrelationMetric) on windows over the
// head, on the finest level around every head voxel up to a million;
// NMI is the normalised mutual information over one point drawn within each
// voxel of the level's grid (every k-th voxel, to at most 1.2 million
// points; on the affine stage's finest level up to 4.8 million, several in
// each voxel of a clinical grid), its exact derivative summed with its value
// in one pass over the points. The transform found is ITK's plain Euler or affine transform.
// Throws RegistrationError for settings it cannot register
// (InProcessRegistrationMode), an image without pixels or with one value
// everywhere, or when the images stop overlapping.
RegistrationResult RegisterImages(const itk::Image<float, 3>::Pointer& fixed,
                                  const itk::Image<float, 3>::Pointer& moving, const RegistrationParameters& settings,
                                  const std::function<void(double)>& progress = {});

// The note the user sees when the metric run is not the one named; empty for
// every metric offered, since each runs as named (NMI included).
std::string RegistrationMetricNote(RegistrationMetric metric);

// Writes the transform with ITK's transform file writer (the format follows
// the file's extension: ".mat" is ITK's MATLAB form, ".txt" and ".tfm" its
// text form). Throws RegistrationError naming the file when it cannot be
// written.
void WriteTransformFile(const itk::Transform<double, 3, 3>* transform, const std::string& file);
