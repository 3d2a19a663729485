#pragma once

#include "RoiEntry.h"

#include <cstddef>
#include <string>
#include <vector>

// One (entry, image) pair of a feature extraction run: the entry and the
// image it is computed on, and what the preparation step cuts for it (the
// family image, the entry's mask, its sample and grey range) for the family
// computations of the pair.
template <class TImage>
struct FeaturePair
{
  using ImagePointer = typename TImage::Pointer;
  using IndexType = typename TImage::IndexType;

  const RoiEntry<TImage>* entry = nullptr;
  std::size_t imageIndex = 0;
  // A lattice window of a lattice run (its results go to the lattice
  // statistics).
  bool latticePair = false;
  ImagePointer fullImage;

  // Filled by the preparation step.
  // The lattice window of the image, or the region's bounding box widened by
  // the run's margin: the families see every voxel they can reach from the
  // region.
  ImagePointer familyImage;
  // 1 on the entry's voxels, 0 elsewhere, on the grid of familyImage.
  ImagePointer entryMask;
  // 3-D whole regions when some family asks for them: the largest slice of
  // the entry's mask on each axis (X, Y, Z).
  std::vector<ImagePointer> sliceMasks;
  // familyImage's pixels over the whole image's: the local binary pattern is
  // a mean over the whole image, and outside the box every code is 0.
  double boxShare = 1.0;
  // The image's values on the entry's voxels, in the order of the voxels
  // (buffer order for a whole region); handed to the first-order features.
  std::vector<float> sample;
  // The range of the sample (of the whole region with the "Image" extent),
  // as the first-order features find it: the texture families' grey range.
  float quantizationMinimum = 0;
  float quantizationMaximum = 0;
  IndexType patchStart{};
  std::string latticeLabel;
};
