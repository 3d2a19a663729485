#pragma once

#include <itkImage.h>

#include <cstdint>
#include <functional>

// Weights of the SUSAN filter: a neighbour at integer voxel offset d with value
// v contributes to a voxel of value c with the weight
//   exp(-|d|^2 / (2 sigma^2) - (v - c)^2 / intensityVariation^2).
struct SusanParameters
{
  float sigma = 0.5f;               // spatial scale, in voxel steps
  float intensityVariation = 80.0f; // intensity scale, in image intensity units
  std::uint64_t radius = 1;         // neighbourhood radius on every axis
};

// Edge-preserving smoothing (SUSAN). Returns a new image on the input's grid;
// the input is not changed.
//
// Every voxel becomes the weighted mean of its (2 radius + 1)^D - 1 neighbours
// (the centre is left out), rounded to the nearest integer, halves away from
// zero. The voxels are visited in raster order (first axis fastest) and the
// filter reads the image it writes: neighbours earlier in that order enter
// with their filtered values. Positions outside the image repeat the nearest
// edge voxel. When every weight is 0 (all neighbours far from the voxel's
// value) the voxel takes the median of its 3^D neighbourhood, centre included.
//
// The progress callback, when given, gets the share of the rows done (0 to 1)
// from the calling thread, about a hundred times over the run.
//
// Instances: float 2-D and 3-D.
template <class TImage>
typename TImage::Pointer SusanDenoising(const SusanParameters& parameters, const typename TImage::Pointer& input,
                                        const std::function<void(double)>& progress = {});

extern template itk::Image<float, 2>::Pointer SusanDenoising<itk::Image<float, 2>>(
  const SusanParameters&, const itk::Image<float, 2>::Pointer&, const std::function<void(double)>&);
extern template itk::Image<float, 3>::Pointer SusanDenoising<itk::Image<float, 3>>(
  const SusanParameters&, const itk::Image<float, 3>::Pointer&, const std::function<void(double)>&);
