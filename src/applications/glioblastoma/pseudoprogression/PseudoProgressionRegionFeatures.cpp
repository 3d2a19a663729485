// Region sampling, difference images and the assembly of a subject's region blocks for the
// pseudo-progression estimator.
#include "PseudoProgressionEstimator.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIterator.h>

#include <cmath>

namespace
{
using ImageType = PseudoProgressionEstimator::ImageType;

// These lengths fix the column layout of the region row. AssembleRegionFeatureRow compares each
// block with them, so a change in a feature method must be matched here.
constexpr std::size_t kHistogramBins = 10;
constexpr std::size_t kIntensityValues = 7;
constexpr std::size_t kCooccurrenceValues = 8;
constexpr std::size_t kRunLengthValues = 10;
constexpr std::size_t kShapeValues = 5;
// 10 + 7 + 8 + 10 = 35 values per source image.
constexpr std::size_t kRegionBlockValues = kHistogramBins + kIntensityValues + kCooccurrenceValues + kRunLengthValues;
} // namespace

PseudoProgressionEstimator::ImageType::Pointer
PseudoProgressionEstimator::MakeDifferenceImage(ImageType::Pointer first, ImageType::Pointer second) const
{
  if (!first || !second)
    throw PseudoProgressionInputError("an image of the difference is missing");
  // The two images are walked in step; the second must have as many voxels per axis as the first.
  if (first->GetLargestPossibleRegion().GetSize() != second->GetLargestPossibleRegion().GetSize())
    throw PseudoProgressionInputError("the two images of the difference differ in size");

  auto difference = ImageType::New();
  // The result takes its geometry from the first image; the origin and spacing of the second are
  // not compared.
  difference->CopyInformation(first);
  difference->SetRequestedRegion(first->GetLargestPossibleRegion());
  difference->SetBufferedRegion(first->GetBufferedRegion());
  difference->Allocate();
  difference->FillBuffer(0.0f);
  if (first->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
    return difference;

  // The iterators span the largest possible regions, so both inputs must be fully buffered. Voxels
  // are paired by position in the walk, not by index, which allows the two regions to start at
  // different indices.
  itk::ImageRegionIterator<ImageType> out(difference, difference->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<ImageType> a(first, first->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<ImageType> b(second, second->GetLargestPossibleRegion());
  // Testing one iterator is enough because the sizes are equal. Differences keep their sign: 100 -
  // 130 is stored as -30.
  for (; !a.IsAtEnd(); ++a, ++b, ++out)
    out.Set(a.Get() - b.Get());
  return difference;
}

ModalityFeatures PseudoProgressionEstimator::GetModalityFeatures(ImageType::Pointer image,
                                                                 ImageType::Pointer labelImage) const
{
  // Needed before the loop: indices taken from the label image are used directly in the image, and
  // GetPixel does not check bounds.
  RequireSameGrid(image, labelImage);

  // The region: voxels labelled exactly 1, x fastest, then y, then z.
  std::vector<float> samples;
  itk::ImageRegionConstIteratorWithIndex<ImageType> label(labelImage, labelImage->GetLargestPossibleRegion());
  for (; !label.IsAtEnd(); ++label)
    if (label.Get() == 1.0f)
      samples.push_back(std::round(image->GetPixel(label.GetIndex()))); // halves away from zero
  // Statistics of no sample are undefined; the subject cannot be described.
  if (samples.empty())
    throw PseudoProgressionInputError("the label image has no voxel labelled 1");

  ModalityFeatures record;
  record.histogram = GetHistogramFeatures(samples, static_cast<int>(kHistogramBins));
  record.intensity = GetIntensityFeatures(samples);
  // The texture features see the unrounded image and select the region through the label image.
  record.cooccurrence = GetGLCMFeatures(image, labelImage);
  record.runLength = GetGLRLMFeatures(image, labelImage);
  // Kept in the record only; AssembleRegionFeatureRow does not put it into the region row.
  record.wholeHistogram = GetHistogramFeaturesWhole(samples);
  return record;
}

ModalityFeatureMap
PseudoProgressionEstimator::GetSubjectModalityFeatures(const std::string& subjectName,
                                                       const std::map<std::string, ImageType::Pointer>& sourceImages,
                                                       ImageType::Pointer labelImage) const
{
  ModalityFeatureMap records;
  for (const auto& key : PseudoProgressionSourceKeys())
  {
    const std::string context = "Subject '" + subjectName + "', image " + PseudoProgressionSourcePrefix(key) + ": ";
    const auto found = sourceImages.find(key);
    // Thrown outside the try block, so the subject and image context is added just once.
    if (found == sourceImages.end() || !found->second)
      throw PseudoProgressionInputError(context + "the image is missing");
    // Other failures, ITK's included, are rethrown as input errors that name the subject and
    // image. One failing image ends the whole call, so no partial map is returned.
    try
    {
      records[key] = GetModalityFeatures(found->second, labelImage);
    }
    catch (const std::exception& error)
    {
      throw PseudoProgressionInputError(context + error.what());
    }
  }
  return records;
}

std::vector<double> PseudoProgressionEstimator::AssembleRegionFeatureRow(const std::vector<double>& shapeFeatures,
                                                                         const ModalityFeatureMap& records) const
{
  // Only the length is checked: the NaN values GetShapeFeatures returns when no component is
  // measured pass through into the row.
  if (shapeFeatures.size() != kShapeValues)
    throw std::invalid_argument("The shape block holds " + std::to_string(shapeFeatures.size()) +
                                " values instead of 5");
  std::vector<double> row(shapeFeatures);
  row.reserve(kShapeValues + PseudoProgressionSourceKeys().size() * kRegionBlockValues);
  // The key list sets the order of the images, not the map, so the columns stay the same however
  // the records were filled.
  for (const auto& key : PseudoProgressionSourceKeys())
  {
    const auto found = records.find(key);
    if (found == records.end())
      throw std::invalid_argument("The features of image " + PseudoProgressionSourcePrefix(key) + " are missing");
    const ModalityFeatures& record = found->second;
    // Pointers avoid copying the vectors; they stay valid because records outlives the loop.
    const std::pair<const std::vector<double>*, std::size_t> blocks[] = { { &record.histogram, kHistogramBins },
                                                                          { &record.intensity, kIntensityValues },
                                                                          { &record.cooccurrence, kCooccurrenceValues },
                                                                          { &record.runLength, kRunLengthValues } };
    for (const auto& [block, length] : blocks)
    {
      // A block of the wrong length would shift all later columns. After the 5 shape values, the
      // second image starts at 5 + 35 = 40 and its run lengths at 40 + 10 + 7 + 8 = 65.
      if (block->size() != length)
        throw std::invalid_argument("A feature block of image " + PseudoProgressionSourcePrefix(key) + " holds " +
                                    std::to_string(block->size()) + " values instead of " + std::to_string(length));
      row.insert(row.end(), block->begin(), block->end());
    }
  }
  return row;
}
