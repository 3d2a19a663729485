#pragma once

#include <itkImage.h>
#include <itkIndex.h>

#include <string>
#include <vector>

// Image utility of the predictors: reads three- and four-dimensional float
// images by name and collects the recurrence predictor's voxel samples from
// images in memory. It has no data; one object serves any number of calls.
//
// Sample rows (one per voxel, appended to the caller's lists, never cleared):
// - perfusion row: one value per time point (or per perfusion volume);
// - intensity row: T1, T1Gd, T2, FLAIR when the conventional group is chosen,
//   then DTI_FA, DTI_RAD, DTI_TR, DTI_AX when the diffusion group is chosen;
// - distance to the tumour.
// Image values are rounded to the nearest integer (halves away from zero)
// unless said otherwise. Voxels are visited in raster order (x fastest).
// Images of a group that is not chosen are never read and may be null; every
// image that is read must lie on the grid of the masks, otherwise the loaders
// throw std::invalid_argument before appending anything.
class NiftiDataManager
{
public:
  using ImageType = itk::Image<float, 3>;
  using Image4DType = itk::Image<float, 4>;
  using ImagePointer = itk::SmartPointer<ImageType>;
  using Image4DPointer = itk::SmartPointer<Image4DType>;
  using Rows = std::vector<std::vector<double>>;

  NiftiDataManager() = default;
  ~NiftiDataManager() = default;

  // Null when no registered image IO accepts the file (missing file, unknown
  // format); a damaged header throws the image toolkit's exception, pixels
  // that cannot be read and a file of another dimension ImageReadError with
  // the reason, so a non-null result carries voxels.
  ImagePointer ReadNiftiImage(std::string fileName) const;
  Image4DPointer Read4DNiftiImage(std::string fileName) const;

  // Signed Euclidean distance in millimetres to the mask's non-zero voxels
  // (values truncated to unsigned 8-bit first): positive outside, negative
  // inside. Same grid as the mask.
  ImagePointer GetDistanceMap(ImagePointer tumorMask) const;

  // Near and far samples of one training subject. A voxel belongs to a region
  // when its mask value is not 0; distances come from GetDistanceMap.
  void LoadTrainingData(ImagePointer tumorMask, ImagePointer nearMask, ImagePointer farMask, ImagePointer t1ce,
                        ImagePointer flair, ImagePointer t1, ImagePointer t2, Image4DPointer perfusion,
                        ImagePointer axial, ImagePointer fractional, ImagePointer radial, ImagePointer trace,
                        Rows& nearPerfusion, Rows& farPerfusion, Rows& nearIntensities, Rows& farIntensities,
                        std::vector<double>& nearDistances, std::vector<double>& farDistances, int unused,
                        bool useConventionalData, bool useDTIData, bool usePerfData, bool useDistData) const;

  // The same from voxel coordinates (x, y, z in the first three values of each
  // entry, truncated toward zero), perfusion volumes in time order and
  // diffusion volumes in the order DTI_FA, DTI_RAD, DTI_TR, DTI_AX.
  void LoadTrainingData(ImagePointer tumorMask, Rows nearCoordinates, Rows farCoordinates, ImagePointer t1ce,
                        ImagePointer flair, ImagePointer t1, ImagePointer t2, std::vector<ImagePointer> perfusion,
                        std::vector<ImagePointer> diffusion, Rows& nearPerfusion, Rows& farPerfusion,
                        Rows& nearIntensities, Rows& farIntensities, std::vector<double>& nearDistances,
                        std::vector<double>& farDistances, int unused, bool useConventionalData, bool useDTIData,
                        bool usePerfData, bool useDistData) const;

  // Edema samples (label 2 of the label map) of one subject; returns their
  // indices, entry k of every filled list belonging to entry k. Intensity rows
  // are appended only when not empty. Distances are in voxel steps (spacing
  // not applied) to the nearest tumour voxel (label 1 or 4), 0 without tumour.
  // The image after the label map is not read.
  std::vector<itk::Index<3>> LoadTestData(ImagePointer t1ce, ImagePointer flair, ImagePointer t1, ImagePointer t2,
                                          Image4DPointer perfusion, ImagePointer axial, ImagePointer fractional,
                                          ImagePointer radial, ImagePointer trace, ImagePointer labelMap,
                                          ImagePointer notRead, Rows& perfusionRows, Rows& intensityRows,
                                          std::vector<double>& distances, int unused, bool useConventionalData,
                                          bool useDTIData, bool usePerfData, bool useDistData) const;

  // Edema samples from an edema mask (value exactly 1); perfusion values are
  // not rounded; distances come from GetDistanceMap of the tumour mask.
  std::vector<itk::Index<3>> LoadTestData(ImagePointer t1ce, ImagePointer flair, ImagePointer t1, ImagePointer t2,
                                          std::vector<ImagePointer> perfusion, std::vector<ImagePointer> diffusion,
                                          ImagePointer tumorMask, ImagePointer edemaMask, Rows& perfusionRows,
                                          Rows& intensityRows, std::vector<double>& distances, int unused,
                                          bool useConventionalData, bool useDTIData, bool usePerfData,
                                          bool useDistData) const;
};
