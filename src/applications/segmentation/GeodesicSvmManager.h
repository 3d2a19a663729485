#pragma once

#include "FeatureTable.h"
#include "GeodesicTrainingParser.h"
#include "SvmSuiteManager.h"

#include <itkImage.h>

#include <functional>
#include <memory>

namespace GeodesicTrainingSegmentation
{
// The SVM ensemble of a run: trains on the drawn voxels and labels every
// voxel (or gives the two class probabilities of a two-class run).
template <typename PixelType, unsigned int D>
class SvmManagerGTS : public SvmSuite::Manager
{
public:
  struct ResultSvmGTS
  {
    typename itk::Image<float, D>::Pointer pseudoProbability1;
    typename itk::Image<float, D>::Pointer pseudoProbability2;
    int pseudoLabel1 = 0;
    int pseudoLabel2 = 0;
    typename itk::Image<int, D>::Pointer labelsImage;
  };

  // Trains on the parsed training rows and labels every voxel of the
  // feature table (the voxels of its zero region get 0; the class
  // probabilities there are those of the label the drawing gives the region,
  // with certainty). progress gets the share of the work done (0 to 1): the
  // training's parts, then the predicted voxels; in order, from any thread.
  std::shared_ptr<ResultSvmGTS> TrainAndTest(std::shared_ptr<ParserGTS::Result> data,
                                             const FeatureTable<D>& features,
                                             const typename itk::Image<int, D>::Pointer& labels,
                                             bool pseudoProbabilities,
                                             const std::function<void(double)>& progress = {});
};
} // namespace GeodesicTrainingSegmentation
