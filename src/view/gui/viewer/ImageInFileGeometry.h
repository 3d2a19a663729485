#pragma once

#include <itkImage.h>

class SlicerManager;

// An image computed on a loaded image's display grid (voxels in RAI order,
// identity direction) put back on the grid of the file the loaded image was
// read from: the file's voxel order, direction and origin, so that a result
// written this way overlays its source file and loads beside it. A perfusion
// series is shown as stored, so its display grid already is its file grid.
// Throws std::runtime_error when the image cannot be reoriented.
itk::Image<float, 3>::Pointer ImageInFileGeometry(const itk::Image<float, 3>::Pointer& displayed,
                                                  const SlicerManager& source);
