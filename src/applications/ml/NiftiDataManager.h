#pragma once

// Image utility of the predictors: reads three- and four-dimensional float
// images by name and collects the recurrence predictor's voxel samples from
// images in memory. It has no data; one object serves any number of calls.
//
// Stand-in: the class exists so that the main window and the predictors can
// hold it; its reading and sampling operations are not built yet.
class NiftiDataManager
{
public:
  NiftiDataManager() = default;
  ~NiftiDataManager() = default;
};
