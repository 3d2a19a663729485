#pragma once

#include "FeatureTable.h"
#include "ZeroRegion.h"

#include <itkImage.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GeodesicTrainingSegmentation
{
// The distance-map step of a run: for an image and a label, the adaptive
// geodesic distance from the label's strokes to every voxel, rescaled onto
// [0, 255]. A voxel of working intensity 0 is reached only outside the run's
// zero region (ZeroRegion.h): a zero inside the body gets its distance like
// any other voxel, while the empty outside keeps the start value 255 and no
// path crosses it. Where an image holds more than the first outside the
// brain (a scanned head's scalp), the paths run there as well.

// One map to make: the distance from the strokes of label over image,
// written under name when save is set.
template <unsigned int D>
struct DistanceMapJob
{
  std::string name;
  typename itk::Image<float, D>::Pointer image;
  int label = 0;
  bool save = false;
};

// A distance map as a feature (rescaled onto [0, 255] as a float image, then
// inverted): the map's value at every row of the features as a code, and the
// float of each code.
template <unsigned int D>
struct DistanceFeature
{
  std::shared_ptr<const typename FeatureTable<D>::Codes> codes;
  typename FeatureTable<D>::CodeValues values{};
};

template <unsigned int D>
struct DistanceMapSettings
{
  // The strokes, the seeds of every job.
  typename itk::Image<int, D>::Pointer labels;
  // On the grid of the labels (DistanceDomain).
  typename ZeroRegionMask<D>::ConstPointer zeroRegion;
  // Jobs running at once (0 is taken as 1).
  std::size_t threads = 1;
  // When set, each job turns its map into a feature on these rows and keeps
  // no map of the whole grid.
  std::shared_ptr<const typename FeatureTable<D>::Rows> featureRows;
  // Also the held-out training map of every map (DistanceMaps).
  bool heldOut = false;
  // Writes the map of a job that saves, under its file stem; called from the
  // jobs' threads, a few at a time. Empty: nothing is written.
  std::function<void(const typename itk::Image<int, D>::Pointer&, const std::string&)> write;
  // The percent of the jobs done (below 100), rising, one call at a time.
  std::function<void(int)> progress;
};

template <unsigned int D>
struct DistanceMaps
{
  // The maps in job order: none for label 0, none when turned into features.
  std::vector<typename itk::Image<int, D>::Pointer> maps;
  // With heldOut, for every map in the same order, the map the training rows
  // read: a copy in which every drawn voxel of one half of the label's
  // strokes (StrokeHalves) reads the distance from the other half, on the
  // full map's scale. Each training row then sees every label's strokes from
  // a distance, without its own stroke and those near it, as an undrawn
  // voxel does.
  std::vector<typename itk::Image<int, D>::Pointer> trainingMaps;
  // With featureRows: the feature of every map, in job order.
  std::vector<DistanceFeature<D>> features;

  // Appends the maps of another call after these.
  void Append(DistanceMaps&& other);
};

// The maps of the jobs, on at most settings.threads threads (the jobs' own,
// not the toolkit's pool, whose filters they run). The first error of a job
// is thrown after every thread has been joined.
template <unsigned int D>
DistanceMaps<D> ComputeDistanceMaps(const std::vector<DistanceMapJob<D>>& jobs, const DistanceMapSettings<D>& settings);

// The voxels a map over these working intensities is computed on: 1 outside
// the zero region and where the intensity is not 0, 0 elsewhere (the zero
// region's zeros). Throws std::invalid_argument when the two differ in size.
template <unsigned int D>
typename itk::Image<int, D>::Pointer DistanceDomain(const ZeroRegionMask<D>& zeroRegion,
                                                    const itk::Image<int, D>& working);

// The intensities a distance runs on: the image's range mapped onto
// [0, 255], cast toward zero and rescaled onto [0, 255].
template <unsigned int D>
typename itk::Image<int, D>::Pointer WorkingIntensities(const typename itk::Image<float, D>::Pointer& image);

// One label's distance map over the working intensities on the domain,
// rescaled onto [0, 255]. With trainingMap given, also its held-out map
// (halves from StrokeHalves).
template <unsigned int D>
typename itk::Image<int, D>::Pointer
DistanceMapOf(const typename itk::Image<int, D>::Pointer& working, const typename itk::Image<int, D>::Pointer& domain,
              const typename itk::Image<int, D>::Pointer& labels, int label,
              const typename itk::Image<int, D>::Pointer& halves = nullptr,
              typename itk::Image<int, D>::Pointer* trainingMap = nullptr);

// Every drawn voxel marked 1 or 2: each label's strokes cut into a
// checkerboard of cubes from the corner of their bounding box, alternate
// cubes in the two halves, the cube edge the largest (the image's largest
// side / 4, halved as needed) that gives the label voxels in both halves;
// 0 for undrawn voxels and for the voxels of a label that cannot be split
// (a single voxel).
template <unsigned int D>
typename itk::Image<int, D>::Pointer StrokeHalves(const itk::Image<int, D>& labels);

// A map (on [0, 255]) as a feature on the rows.
template <unsigned int D>
DistanceFeature<D> DistanceFeatureOf(const itk::Image<int, D>& map, const typename FeatureTable<D>::Rows& rows);

// The training values of the distance features: they replace the features
// from firstFeature on, one column per map (on the table's rows).
struct HeldOutFeatures
{
  std::size_t firstFeature = 0;
  std::vector<std::vector<float>> columns;
};

// Appends every map as a feature (inverted on [0, 255]), letting each go once
// converted, then the features the jobs made. With training maps, also their
// features by the very transform of each map's own.
template <unsigned int D>
HeldOutFeatures AppendDistanceFeatures(FeatureTable<D>& table, DistanceMaps<D> maps);
} // namespace GeodesicTrainingSegmentation
