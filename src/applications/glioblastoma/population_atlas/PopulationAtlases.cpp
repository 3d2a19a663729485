/*
 * Counts, voxel by voxel, how many subjects of each group have tumour core there, and measures how
 * each subject's core is spread over the regions of an atlas. Both runs clear the last error, read
 * the region atlas first and then take the segmentations one after another, stopping at the first
 * that fails. Read and Fail turn a failure into a stored message plus an empty result or false, so
 * callers test the return value. GetRegionPercentageFeatures has no such handling and lets
 * exceptions through to its caller.
 */
#include "PopulationAtlases.h"

#include "ImageCreation.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "TumorRegionImages.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>

PopulationAtlases::PopulationAtlases() = default;

PopulationAtlases::~PopulationAtlases() = default;

void PopulationAtlases::Fail(const std::string& message)
{
  m_LastErrorMessage = message;
  std::cout << message << std::endl;
  m_Logger.WriteError(message);
}

PopulationAtlases::ImageType::Pointer PopulationAtlases::Read(const std::string& file, const std::string& kind)
{
  std::string reason;
  try
  {
    // The reader's reason (ImageReadError) names the file and what is wrong.
    return ReadImage<ImageType>(file);
  }
  catch (const std::exception& error)
  {
    reason = error.what();
  }
  // The message is stored by the time null is returned, so callers just return; a second Fail
  // there would overwrite the file's reason.
  Fail("Cannot read the " + kind + " file " + file + ".Error code : " + reason);
  return nullptr;
}

std::vector<PopulationAtlases::ImageType::Pointer>
PopulationAtlases::GeneratePopualtionAtlas(std::vector<std::string> segmentationFiles, std::vector<int> atlasNumbers,
                                           std::string regionAtlasFile, int atlasCount, std::string)
{
  m_LastErrorMessage.clear();
  // The loop below indexes atlasNumbers by segmentation position, so a shorter list would be read
  // past its end.
  if (atlasNumbers.size() != segmentationFiles.size())
  {
    Fail("There should be one atlas label for every segmentation (" + std::to_string(atlasNumbers.size()) +
         " labels for " + std::to_string(segmentationFiles.size()) + " segmentations).");
    return {};
  }
  const ImageType::Pointer regionAtlas = Read(regionAtlasFile, "atlas");
  if (regionAtlas.IsNull())
  {
    return {};
  }
  std::vector<ImageType::Pointer> maps;
  // A label in range matches exactly one pass of the atlas loop, so its segmentation is read once.
  // Labels 1, 3, 0, 1 with atlasCount 2 give 2 reads.
  const std::size_t reads = static_cast<std::size_t>(
    std::count_if(atlasNumbers.begin(), atlasNumbers.end(), [atlasCount](int n) { return n >= 1 && n <= atlasCount; }));
  std::size_t done = 0;
  try
  {
    for (int atlas = 1; atlas <= atlasCount; ++atlas)
    {
      std::cout << "Atlas # = " << atlas << std::endl;
      // Only the region atlas's grid is used here, not its values. A number without subjects still
      // yields an all-zero map, which keeps map i at position i - 1.
      ImageType::Pointer map = CreateImageLike<ImageType>(regionAtlas, 0.0f);
      int subject = 0;
      for (std::size_t j = 0; j < segmentationFiles.size(); ++j)
      {
        if (atlasNumbers[j] != atlas)
        {
          continue;
        }
        std::cout << "Subject # = " << ++subject << std::endl;
        const ImageType::Pointer segmentation = Read(segmentationFiles[j], "segmentation");
        if (segmentation.IsNull())
        {
          // Maps already finished for lower atlas numbers are dropped too, so a caller never gets
          // a partial set.
          return {};
        }
        // Must come before the iterators: they advance in step and only the input's end is tested.
        TumorRegionImages::RequireSameGrid(regionAtlas, "atlas file", segmentation,
                                           ("segmentation file " + segmentationFiles[j]).c_str());
        itk::ImageRegionConstIterator<ImageType> in(segmentation, segmentation->GetBufferedRegion());
        itk::ImageRegionIterator<ImageType> out(map, map->GetBufferedRegion());
        for (; !in.IsAtEnd(); ++in, ++out)
        {
          // Whole-number labels are exact in float, so equality is enough. A voxel labelled 1 in
          // one subject and 4 in another counts 2.
          if (in.Get() == 4.0f || in.Get() == 1.0f)
          {
            out.Set(out.Get() + 1.0f);
          }
        }
        if (m_SubjectObserver)
        {
          // The count runs on across atlases instead of restarting with each one.
          m_SubjectObserver(++done, reads);
        }
      }
      maps.push_back(map);
    }
  }
  catch (const std::exception& error)
  {
    Fail(std::string("Cannot calculate the population atlases: ") + error.what());
    return {};
  }
  return maps;
}

bool PopulationAtlases::CalculateSpatialLocationFeatures(std::vector<std::string> segmentationFiles,
                                                         std::string regionAtlasFile, int regionCount,
                                                         itk::VariableSizeMatrix<double>& locationFeatures, std::string)
{
  m_LastErrorMessage.clear();
  const ImageType::Pointer regionAtlas = Read(regionAtlasFile, "atlas");
  if (regionAtlas.IsNull())
  {
    return false;
  }
  // Checked before the cast to unsigned, which would turn -1 into 4294967295 columns.
  if (regionCount < 0)
  {
    Fail("The number of atlas regions must not be negative (it is " + std::to_string(regionCount) + ").");
    return false;
  }
  locationFeatures.SetSize(static_cast<unsigned int>(segmentationFiles.size()), static_cast<unsigned int>(regionCount));
  // After a failure the rows not reached stay 0, which looks like a measured share; only the
  // return value tells them apart.
  locationFeatures.Fill(0);
  for (std::size_t j = 0; j < segmentationFiles.size(); ++j)
  {
    const ImageType::Pointer segmentation = Read(segmentationFiles[j], "segmentation");
    if (segmentation.IsNull())
    {
      return false;
    }
    std::cout << "Calculating location features for image: " << segmentationFiles[j] << std::endl;
    try
    {
      // GetRegionPercentageFeatures checks the grid again, but only this call can name the file.
      TumorRegionImages::RequireSameGrid(regionAtlas, "atlas file", segmentation,
                                         ("segmentation file " + segmentationFiles[j]).c_str());
      const auto shares = GetRegionPercentageFeatures(segmentation, regionAtlas, regionCount);
      for (std::size_t r = 0; r < shares.size(); ++r)
      {
        // Column r holds region r + 1.
        locationFeatures(static_cast<unsigned int>(j), static_cast<unsigned int>(r)) = shares[r];
      }
      if (m_SubjectObserver)
      {
        m_SubjectObserver(j + 1, segmentationFiles.size());
      }
    }
    catch (const std::exception& error)
    {
      Fail("Cannot calculate the location features of the segmentation file " + segmentationFiles[j] + ": " +
           error.what());
      return false;
    }
  }
  return true;
}

std::vector<double> PopulationAtlases::GetRegionPercentageFeatures(const ImageType::Pointer& segmentation,
                                                                   const ImageType::Pointer& regionAtlas,
                                                                   int regionCount)
{
  TumorRegionImages::RequireSameGrid(regionAtlas, "atlas", segmentation, "segmentation");
  const auto core = GetTumorRegionMasks(segmentation, LocationSizeLimit)[0];
  // This total is only printed. The percentages come from the region counts alone, so core outside
  // every region does not lower them: counts of 30 and 90 give 25 and 75, even with 200 core
  // voxels.
  std::size_t coreVoxels = 0;
  for (itk::ImageRegionConstIterator<ImageType> it(core, core->GetBufferedRegion()); !it.IsAtEnd(); ++it)
  {
    coreVoxels += it.Get() > 0 ? 1 : 0;
  }
  std::cout << "Number of tumor voxels=" << coreVoxels << std::endl;
  const auto counts = TumorRegionImages::RegionVoxelCounts(core, regionAtlas, regionCount);
  for (std::size_t r = 0; r < counts.size(); ++r)
  {
    std::cout << "Raw voxels in region # " << r + 1 << " = " << counts[r] << std::endl;
  }
  return TumorRegionImages::Percentages(counts);
}

std::vector<PopulationAtlases::ImageType::Pointer>
PopulationAtlases::GetTumorRegionMasks(const ImageType::Pointer& labels, int sizeLimit)
{
  return TumorRegionImages::TumorRegionMasks(labels, sizeLimit);
}
