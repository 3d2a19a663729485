// The lung fields among the supervoxels: CT and gradient statistics per
// supervoxel, k-means of the supervoxels, the group of lowest mean CT.
#include "SBRTLungField.h"

#include "ImageReadError.h"
#include "ImageReading.h"

#include <itkConnectedComponentImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkLabelStatisticsImageFilter.h>
#include <itkRelabelComponentImageFilter.h>
#include <opencv2/core.hpp>

#include <iostream>
#include <limits>

namespace
{
// The supervoxel medians are read from histograms with this many bins, so a median is only as fine
// as one bin: a value range of 3200 gives steps of 100.
constexpr int histogramBins = 32;
// Pieces of the lung group smaller than this share of the largest piece are
// dropped.
constexpr float smallestPieceShare = 0.25F;
// State of the k-means generator before every clustering, so that a run is
// repeatable.
constexpr std::uint64_t kmeansSeed = 0x5eed1u;

using ImageType = SBRTLungField::ImageType;
using LabelImageType = SBRTLungField::LabelImageType;

// Turns the reader's ImageReadError into this class's own error and keeps its text, so that
// callers get the file name and the cause in one message.
ImageType::Pointer ReadCt(const std::string& ctFile)
{
  try
  {
    return ReadImage<ImageType>(ctFile);
  }
  catch (const ImageReadError& error)
  {
    throw SBRTLungFieldError("The CT image '" + ctFile + "' could not be read. " + error.what());
  }
}

// Compares only the voxel counts along the axes, not spacing or origin. The filters and paired
// iterators that follow match voxels by position and need equal grids.
void RequireSameSize(const ImageType* image, const LabelImageType* labels, const std::string& file)
{
  if (image->GetLargestPossibleRegion().GetSize() != labels->GetLargestPossibleRegion().GetSize())
  {
    throw SBRTLungFieldError("The CT image '" + file + "' does not fit the supervoxel grid.");
  }
}
} // namespace

// Fills one row per supervoxel, label n in row n - 1: columns 0 to 4 describe the CT, 5 to 9 the
// gradient magnitude. It needs the connected labels of EnforceLabelConnectivity and must run
// before ClusterSupervoxels, which takes these rows as its samples.
void SBRTLungField::GetSupervoxelFeatures(const std::string& ctFile)
{
  std::cout << "Get super-voxel feature" << std::endl;
  if (!m_supervoxelLabels)
  {
    throw SBRTLungFieldError("The supervoxels must be made before their features.");
  }
  const ImageType::Pointer ct = ReadCt(ctFile);
  RequireSameSize(ct, m_supervoxelLabels, ctFile);

  // The ranges are taken over the whole images, not per supervoxel, so that every label's
  // histogram has the same bins and the medians are comparable.
  float ctMinimum = std::numeric_limits<float>::max();
  float ctMaximum = 0.0F;
  float gradientMinimum = std::numeric_limits<float>::max();
  float gradientMaximum = 0.0F;
  {
    itk::ImageRegionConstIterator<ImageType> c(ct, ct->GetLargestPossibleRegion());
    itk::ImageRegionConstIterator<ImageType> g(m_gradientMagnitude, m_gradientMagnitude->GetLargestPossibleRegion());
    // Only the CT iterator is tested for the end; the gradient image has to hold as many voxels.
    for (; !c.IsAtEnd(); ++c, ++g)
    {
      ctMinimum = std::min(ctMinimum, c.Get());
      ctMaximum = std::max(ctMaximum, c.Get());
      gradientMinimum = std::min(gradientMinimum, g.Get());
      gradientMaximum = std::max(gradientMaximum, g.Get());
    }
  }

  const auto count = static_cast<std::size_t>(m_numberOfSupervoxels);
  constexpr auto columns = static_cast<std::size_t>(SupervoxelFeatureCount);
  // A supervoxel for which the filter reports no statistics keeps a row of zeros.
  m_supervoxelFeatures.assign(count * columns, 0.0F);
  const auto fill = [&](const ImageType* intensity, float lower, float upper, std::size_t firstColumn)
  {
    auto statistics = itk::LabelStatisticsImageFilter<ImageType, LabelImageType>::New();
    statistics->SetInput(intensity);
    statistics->SetLabelInput(m_supervoxelLabels);
    statistics->UseHistogramsOn();
    statistics->SetHistogramParameters(histogramBins, lower, upper);
    statistics->Update();
    for (const int label : statistics->GetValidLabelValues())
    {
      // Voxels outside the valid region carry label -1, which the filter reports like any other
      // label; its row would lie before the start of the array.
      if (label < 1 || static_cast<std::size_t>(label) > count)
      {
        continue;
      }
      // With ten columns, label 3 and first column 5 give position 2 * 10 + 5 = 25.
      float* row = &m_supervoxelFeatures[static_cast<std::size_t>(label - 1) * columns + firstColumn];
      row[0] = static_cast<float>(statistics->GetMinimum(label));
      row[1] = static_cast<float>(statistics->GetMaximum(label));
      row[2] = static_cast<float>(statistics->GetMedian(label));
      row[3] = static_cast<float>(statistics->GetMean(label));
      row[4] = static_cast<float>(statistics->GetSigma(label));
    }
  };
  fill(ct, ctMinimum, ctMaximum, 0);
  fill(m_gradientMagnitude, gradientMinimum, gradientMaximum, 5);
  // Brings all columns to the same Euclidean length. Otherwise the columns with the largest
  // numbers would dominate the k-means distances.
  NormaliseColumns(m_supervoxelFeatures, columns);
}

void SBRTLungField::ClusterSupervoxels(int numberOfGroups, const std::string& ctFile)
{
  std::cout << "Kmeans ..." << std::endl;
  if (numberOfGroups < 1)
  {
    throw SBRTLungFieldError("The clustering needs at least one group; " + std::to_string(numberOfGroups) +
                             " were asked for.");
  }
  // K-means needs at least one sample per group. The size test also stops a call made before the
  // features exist or after the number of supervoxels has changed.
  if (m_numberOfSupervoxels < numberOfGroups ||
      m_supervoxelFeatures.size() != static_cast<std::size_t>(m_numberOfSupervoxels) * SupervoxelFeatureCount)
  {
    throw SBRTLungFieldError("The region of interest gave " + std::to_string(m_numberOfSupervoxels) +
                             " supervoxels, fewer than the " + std::to_string(numberOfGroups) +
                             " groups of the clustering: the region (or its part with PET above 0) is too small.");
  }
  // The matrix uses the feature vector's memory without a copy, so the vector must not be resized
  // while the matrix is in use.
  cv::Mat data(static_cast<int>(m_numberOfSupervoxels), SupervoxelFeatureCount, CV_32F, m_supervoxelFeatures.data());
  cv::Mat groups;
  // K-means draws its starting centres from OpenCV's default generator, so this has to come
  // directly before the call.
  cv::theRNG() = cv::RNG(kmeansSeed);
  // Runs five attempts from different starting centres and keeps the most compact result; each
  // ends after 1000 iterations or once the centres move by no more than 1e-4.
  cv::kmeans(data, numberOfGroups, groups,
             cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 1000, 1e-4), 5, cv::KMEANS_PP_CENTERS);

  m_clusterLabels = LabelImageType::New();
  m_clusterLabels->SetRegions(m_slicLabels->GetLargestPossibleRegion());
  m_clusterLabels->SetSpacing(m_slicLabels->GetSpacing());
  m_clusterLabels->SetOrigin(m_slicLabels->GetOrigin());
  m_clusterLabels->SetDirection(m_slicLabels->GetDirection());
  m_clusterLabels->Allocate();
  {
    itk::ImageRegionConstIterator<LabelImageType> supervoxel(m_supervoxelLabels,
                                                             m_supervoxelLabels->GetLargestPossibleRegion());
    itk::ImageRegionIterator<LabelImageType> cluster(m_clusterLabels, m_clusterLabels->GetLargestPossibleRegion());
    for (; !cluster.IsAtEnd(); ++supervoxel, ++cluster)
    {
      const int label = supervoxel.Get();
      // K-means counts groups from 0, while 0 here means no supervoxel, hence the + 1: supervoxel
      // 7 reads row 6, and group 2 there becomes 3.
      cluster.Set(label < 1 || label > m_numberOfSupervoxels ? 0 : groups.at<int>(label - 1) + 1);
    }
  }

  // The groups are compared by their mean in the original CT values, since the feature columns
  // have been rescaled.
  const ImageType::Pointer ct = ReadCt(ctFile);
  RequireSameSize(ct, m_clusterLabels, ctFile);
  auto statistics = itk::LabelStatisticsImageFilter<ImageType, LabelImageType>::New();
  statistics->SetInput(ct);
  statistics->SetLabelInput(m_clusterLabels);
  statistics->Update();
  // A group without voxels can never be the lung group.
  std::vector<double> means(static_cast<std::size_t>(numberOfGroups), std::numeric_limits<double>::infinity());
  for (int group = 1; group <= numberOfGroups; ++group)
  {
    if (statistics->HasLabel(group))
    {
      means[static_cast<std::size_t>(group - 1)] = statistics->GetMean(group);
    }
  }
  // Means of 40, -700 and infinity give position 1, so group 2. On a tie the lower group number
  // wins.
  const int lungGroup = static_cast<int>(std::min_element(means.begin(), means.end()) - means.begin()) + 1;
  for (itk::ImageRegionIterator<LabelImageType> it(m_clusterLabels, m_clusterLabels->GetLargestPossibleRegion());
       !it.IsAtEnd(); ++it)
  {
    // From here on the image is a mask, and the group numbers are gone.
    it.Set(it.Get() == lungGroup ? 1 : 0);
  }

  auto pieces = itk::ConnectedComponentImageFilter<LabelImageType, LabelImageType>::New();
  pieces->SetInput(m_clusterLabels);
  // Voxels that touch only at an edge or a corner belong to separate pieces.
  pieces->SetFullyConnected(false);
  // Renumbers the pieces by falling size, so label 1 is the largest and label n has its size at
  // sizes[n - 1].
  auto bySize = itk::RelabelComponentImageFilter<LabelImageType, LabelImageType>::New();
  bySize->SetInput(pieces->GetOutput());
  bySize->Update();
  const auto& sizes = bySize->GetSizeOfObjectsInPixels();
  if (sizes.size() < 2)
  {
    return;
  }
  const auto largest = static_cast<float>(sizes[0]);
  itk::ImageRegionConstIterator<LabelImageType> piece(bySize->GetOutput(),
                                                      bySize->GetOutput()->GetLargestPossibleRegion());
  itk::ImageRegionIterator<LabelImageType> cluster(m_clusterLabels, m_clusterLabels->GetLargestPossibleRegion());
  for (; !cluster.IsAtEnd(); ++piece, ++cluster)
  {
    const int label = piece.Get();
    // With pieces of 1000, 300 and 240 voxels the shares are 1, 0.3 and 0.24, so only the last is
    // cleared; a share of exactly 0.25 stays.
    if (label > 0 && static_cast<float>(sizes[static_cast<std::size_t>(label - 1)]) / largest < smallestPieceShare)
    {
      cluster.Set(0);
    }
  }
}
