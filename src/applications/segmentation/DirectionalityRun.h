#pragma once

#include "DirectionalityEstimator.h"
#include "DirectionalityParameters.h"

#include <functional>
#include <stdexcept>
#include <string>

// The directionality estimator's file side: reading and checking the two
// regions, and writing the report and the visualisation images.
namespace directionality
{
// The earlier region holds no voxel: the user is pointed at the help page.
class RegionMissing : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// Both regions read; throws std::runtime_error with the user's sentence when
// one cannot be read or the two do not share a grid, RegionMissing when the
// earlier one is empty.
Inputs ReadRegions(const DirectionalityParameters& parameters);

// The geometry of the file the results overlay.
struct FileGeometry
{
  ImageType::PointType origin;
  ImageType::DirectionType direction;
};

// The files written into the output folder.
struct WrittenFiles
{
  std::string report;
  std::string probability;
  std::string ratio;
};

// Writes the report and the increase (the drawing), octant, ratio and
// probability images with the file's geometry; throws naming a file that
// could not be written.
WrittenFiles WriteResults(const DirectionalityParameters& parameters, const Result& result,
                          const ImageType::Pointer& drawing, const FileGeometry& geometry,
                          const std::function<void(double, const std::string&)>& progress = {});
} // namespace directionality
