#pragma once

#include "Logging.h"

#include <itkImage.h>
#include <itkVariableSizeMatrix.h>

#include <functional>
#include <string>
#include <vector>

// Population atlases of tumour location: for each group of subjects a map
// that counts at every voxel how many of them have tumour core there, and for
// every subject the shares of its tumour core in the regions of a region
// atlas. The segmentations must already lie in the region atlas's space. One
// object lives in the main window for the whole run.
class PopulationAtlases
{
public:
  using ImageType = itk::Image<float, 3>;

  PopulationAtlases();
  ~PopulationAtlases();
  PopulationAtlases(const PopulationAtlases&) = delete;
  PopulationAtlases& operator=(const PopulationAtlases&) = delete;

  // One map per atlas number 1 .. atlasCount (the map of number i at position
  // i - 1), each on the region atlas's grid, counting the subjects of that
  // number with label 1 or 4 at a voxel. Subjects whose number lies outside
  // 1 .. atlasCount are in no map. Empty on failure (m_LastErrorMessage says
  // why): an unreadable region atlas or segmentation, a segmentation on another
  // grid, or not one atlas number per segmentation. The output folder is not
  // used; the caller writes the maps.
  std::vector<ImageType::Pointer> GeneratePopualtionAtlas(std::vector<std::string> segmentationFiles,
                                                          std::vector<int> atlasNumbers, std::string regionAtlasFile,
                                                          int atlasCount, std::string outputFolder);

  // One row per segmentation with its GetRegionPercentageFeatures. False on
  // failure (m_LastErrorMessage says why); rows computed before stay.
  bool CalculateSpatialLocationFeatures(std::vector<std::string> segmentationFiles, std::string regionAtlasFile,
                                        int regionCount, itk::VariableSizeMatrix<double>& locationFeatures,
                                        std::string outputFolder);

  // Shares (percent) of the cleaned tumour core (pieces of at most 100 voxels
  // removed) in the regions 1 .. regionCount; NaN everywhere when no core voxel
  // lies in a region. The counts are printed on the standard output.
  std::vector<double> GetRegionPercentageFeatures(const ImageType::Pointer& segmentation,
                                                  const ImageType::Pointer& regionAtlas, int regionCount);

  // [core, enhancing, non-enhancing] masks without core pieces of at most
  // sizeLimit voxels (see TumorRegionImages).
  std::vector<ImageType::Pointer> GetTumorRegionMasks(const ImageType::Pointer& labels, int sizeLimit);

  // Core pieces of at most this many voxels are left out of the location
  // features (they still count in the maps).
  static constexpr int LocationSizeLimit = 100;

  // Called after each segmentation read, by both operations above, with the
  // reads done so far and the number the operation makes: for a progress
  // display of a run over many subjects. Unset, nothing is called.
  std::function<void(std::size_t done, std::size_t total)> m_SubjectObserver;
  // Messages go to the console (the log writer stays in console mode).
  orvel::Logging m_Logger;
  // Empty after a run that succeeded; the reason of the failure otherwise.
  std::string m_LastErrorMessage;

private:
  // Stores, prints and logs the message.
  void Fail(const std::string& message);
  // The image, or null after Fail with the kind of file in the message.
  ImageType::Pointer Read(const std::string& file, const std::string& kind);
};
