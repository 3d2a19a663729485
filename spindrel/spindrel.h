#pragma once

// The fibre-tract side of libSpindrelCore: reading track-density images and
// fibre files, mapping fibre points to voxels, connectivity signatures and the
// extraction of named groups of fibres. The class holds no state; its one
// global instance g_core serves the C interface.

#include "spindrelApi.h"

#include <itkImage.h>
#include <opencv2/core.hpp>

#include <cstddef>
#include <string>
#include <vector>

class SPINDREL_EXPORT Spindrel
{
public:
  using ImageType = itk::Image<float, 3>;
  using ImagePointer = ImageType::Pointer;

  // Writes one signature line per fibre record of fibreFile against the images
  // listed in imageListFile. 0 when the CSV was written, 1 when it stopped.
  int genConnectivitySig(std::string imageListFile, std::string outputCsv, std::string fibreFile);

  // Reads the images named by the list file, in list order. affine and origin
  // come from the first image's header. An empty result means the list could
  // not be read as a whole (the reason is in the log); affine and origin are
  // then left as they were.
  std::vector<ImagePointer> readImages(const std::string& imageListFile, cv::Mat& affine, cv::Point3f& origin);

  // Reads one image header: affine = diag(-1/sx, -1/sy, 1/sz) (3x3, float),
  // origin = (-ox, -oy, oz). Returns the size of every dimension, or an empty
  // vector (affine and origin untouched) when the header cannot be read or has
  // fewer than three dimensions.
  std::vector<float> getAffine(const std::string& imageFile, cv::Mat& affine, cv::Point3f& origin);

  // Voxel index of every point (millimetres, first two axes flipped against
  // the image toolkit's), clamped to [0, maxIndex] per axis.
  std::vector<cv::Point3i> affineTransform(std::vector<cv::Point3f>& points, const cv::Mat& affine,
                                           const cv::Point3f& origin, const cv::Point3i& maxIndex);

  // Signature of one fibre: per image the bell-weighted sum of its smoothed
  // values along the fibre, rounded to whole numbers. count == 0 gives zeros.
  std::vector<float> connectivityCoreFast(const cv::Point3i* voxels, size_t count,
                                          const std::vector<ImagePointer>& images);

  // n weights, largest at the fibre's ends, summing to 1 (n >= 1).
  std::vector<float> createBellCurve(size_t count);

  // Multiplies row r of values (CV_32F) by weights[r] in place and returns the
  // column sums.
  std::vector<float> applyBellCurve(cv::Mat& values, const std::vector<float>& weights);

  // Copies the fibres of each group of clusters into outputPrefix + name +
  // ".Bfloat". 0 when the copies were written, 1 when it stopped.
  int extractTract(std::string outputPrefix, std::string reservedPath, std::string clusterGroupsCsv,
                   std::string groupNamesFile, std::string fibreLabelsCsv, std::string fibreFile);

  // The copying step of extractTract: fibre e goes to outputFiles[g] of the
  // first group g listing fibreLabels[e]. 0 when done, 1 when it stopped
  // (fibre file unreadable or damaged, an output not creatable).
  int extractTractCore(std::string fibreFile, std::vector<int> fibreLabels, std::vector<std::vector<int>> clusterGroups,
                       std::vector<std::string> outputFiles);
};

// The library's one instance; the C functions call it.
extern SPINDREL_EXPORT Spindrel g_core;
