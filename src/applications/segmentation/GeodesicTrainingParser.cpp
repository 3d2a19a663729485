#include "GeodesicTrainingParser.h"

#include "AdaptiveGeodesicDistance.h"
#include "GeodesicTrainingProcessing.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <numeric>
#include <stdexcept>

namespace GeodesicTrainingSegmentation
{
namespace ParserGTS
{
template <unsigned int D>
FeatureTable<D> TableOf(const std::vector<typename itk::Image<float, D>::Pointer>& images,
                        const typename itk::Image<int, D>::Pointer& labels)
{
  if (images.empty() || labels.IsNull())
  {
    throw std::invalid_argument("The classification needs feature images and a labels image.");
  }
  for (const auto& image : images)
  {
    if (image.IsNull() || image->GetLargestPossibleRegion().GetSize() != labels->GetLargestPossibleRegion().GetSize())
    {
      throw std::invalid_argument("A feature image differs in size from the labels image.");
    }
  }
  FeatureTable<D> table(FeatureTable<D>::RowsOf(*images[0], *labels),
                        labels->GetLargestPossibleRegion().GetNumberOfPixels());
  for (const auto& image : images)
  {
    table.AppendImage(*image);
  }
  return table;
}

template <unsigned int D>
std::shared_ptr<Result> Parse(const std::vector<typename itk::Image<float, D>::Pointer>& images,
                              const typename itk::Image<int, D>::Pointer& labels, bool testingRows)
{
  return Parse<D>(TableOf<D>(images, labels), labels, testingRows);
}

template <unsigned int D>
std::shared_ptr<Result> Parse(const FeatureTable<D>& table, const typename itk::Image<int, D>::Pointer& labels,
                              bool testingRows)
{
  if (table.NumberOfFeatures() == 0 || labels.IsNull())
  {
    throw std::invalid_argument("The classification needs feature images and a labels image.");
  }
  const std::size_t voxels = labels->GetLargestPossibleRegion().GetNumberOfPixels();
  if (voxels != table.GridVoxels())
  {
    throw std::invalid_argument("A feature image differs in size from the labels image.");
  }
  auto result = std::make_shared<Result>();
  const int features = static_cast<int>(table.NumberOfFeatures());
  const int* labelValues = labels->GetBufferPointer();
  const auto& rows = table.Voxels();
  // Every drawn voxel is a sample, also one whose first feature is 0 (the
  // classifier learns from all that was drawn); a label lies on the zero
  // region when most of its drawn voxels do. A NaN first feature is not 0.
  std::map<int, std::pair<std::size_t, std::size_t>> drawn; // all, on the zero region
  int samples = 0;
  for (std::size_t r = 0; r < rows.size(); ++r)
  {
    const int label = labelValues[rows[r]];
    if (label != 0)
    {
      auto& counts = drawn[label];
      ++counts.first;
      counts.second += table.Value(r, 0) == 0.0f;
      ++samples;
    }
  }
  if (static_cast<std::size_t>(samples) != static_cast<std::size_t>(std::count_if(
                                               labelValues, labelValues + voxels, [](int l) { return l != 0; })))
  {
    throw std::invalid_argument("The feature table lacks drawn voxels of the labels image.");
  }
  for (const auto& entry : drawn)
  {
    if (2 * entry.second.second > entry.second.first)
    {
      result->zeroRegionLabels.insert(entry.first);
    }
  }
  result->trainingMat = cv::Mat::zeros(samples, features, CV_32F);
  result->labelsMat = cv::Mat::zeros(samples, 1, CV_32S);
  if (testingRows)
  {
    result->testingMat = cv::Mat::zeros(static_cast<int>(voxels), features, CV_32F);
  }
  std::map<int, int> perLabel;
  int s = 0;
  for (std::size_t r = 0; r < rows.size(); ++r)
  {
    const std::size_t k = rows[r];
    if (testingRows && table.Value(r, 0) != 0.0f)
    {
      table.Row(r, result->testingMat.ptr<float>(static_cast<int>(k)));
    }
    if (labelValues[k] != 0)
    {
      result->labelsMat.at<int>(s, 0) = labelValues[k];
      result->labelSet.insert(labelValues[k]);
      table.Row(r, result->trainingMat.ptr<float>(s));
      ++s;
      ++perLabel[labelValues[k]];
    }
  }
  result->weightsMat = cv::Mat::zeros(static_cast<int>(result->labelSet.size()), 1, CV_32F);
  int w = 0;
  for (int label : result->labelSet)
  {
    result->weightsMat.at<float>(w++, 0) = static_cast<float>(samples - perLabel[label]) / static_cast<float>(samples);
  }
  // The testing step reads only the first column to recognise left-out rows.
  if (testingRows)
  {
    result->testingMatCopy = result->testingMat.col(0).clone();
  }
  return result;
}

template <unsigned int D>
void TestingRows(const FeatureTable<D>& table, std::size_t first, std::size_t count, cv::Mat& rows, cv::Mat& marks)
{
  const int features = static_cast<int>(table.NumberOfFeatures());
  if (features == 0 || first + count > table.GridVoxels())
  {
    throw std::invalid_argument("The testing rows asked for lie outside the feature images.");
  }
  rows.create(static_cast<int>(count), features, CV_32F);
  marks.create(static_cast<int>(count), 1, CV_32F);
  rows.setTo(0.0f);
  marks.setTo(0.0f);
  const auto& voxels = table.Voxels();
  const auto begin = std::lower_bound(voxels.begin(), voxels.end(), first);
  const auto end = std::lower_bound(begin, voxels.end(), first + count);
  for (auto it = begin; it != end; ++it)
  {
    const std::size_t r = static_cast<std::size_t>(it - voxels.begin());
    const float value = table.Value(r, 0);
    if (value != 0.0f)
    {
      const int i = static_cast<int>(*it - first);
      table.Row(r, rows.ptr<float>(i));
      marks.at<float>(i, 0) = value;
    }
  }
}

template <unsigned int D>
void LabelZeroRegion(const typename itk::Image<float, D>::Pointer& firstFeature,
                     const typename itk::Image<int, D>::Pointer& labels, const std::set<int>& zeroRegionLabels,
                     const typename itk::Image<int, D>::Pointer& result)
{
  using IntImage = itk::Image<int, D>;
  if (zeroRegionLabels.empty())
  {
    return;
  }
  const std::size_t voxels = result->GetLargestPossibleRegion().GetNumberOfPixels();
  const float* first = firstFeature->GetBufferPointer();
  int* out = result->GetBufferPointer();
  if (zeroRegionLabels.size() == 1)
  {
    const int label = *zeroRegionLabels.begin();
    for (std::size_t k = 0; k < voxels; ++k)
    {
      out[k] = first[k] == 0.0f ? label : out[k];
    }
    return;
  }
  // Several labels: the distance from each one's strokes on the region,
  // within the region (flat intensity there), and the nearest wins; the
  // smaller label on a tie.
  auto region = ZeroImageOnGridOf<IntImage>(result.GetPointer());
  auto seeds = ZeroImageOnGridOf<IntImage>(result.GetPointer());
  const auto flat = ZeroImageOnGridOf<IntImage>(result.GetPointer());
  const int* drawn = labels->GetBufferPointer();
  for (std::size_t k = 0; k < voxels; ++k)
  {
    if (first[k] == 0.0f)
    {
      region->GetBufferPointer()[k] = 1;
      seeds->GetBufferPointer()[k] = drawn[k];
    }
  }
  std::vector<int> best(voxels, std::numeric_limits<int>::max());
  for (const int label : zeroRegionLabels)
  {
    const auto distance = AdaptiveGeodesicDistance<D>(flat, region, seeds, label, false, false);
    const int* d = distance->GetBufferPointer();
    for (std::size_t k = 0; k < voxels; ++k)
    {
      if (first[k] == 0.0f && d[k] < best[k])
      {
        best[k] = d[k];
        out[k] = label;
      }
    }
  }
}

template <class TImage>
void MatToImage(const typename TImage::Pointer& image, const cv::Mat& matrix)
{
  using Pixel = typename TImage::PixelType;
  const auto voxels = image->GetLargestPossibleRegion().GetNumberOfPixels();
  if (matrix.rows < 0 || static_cast<std::size_t>(matrix.rows) != voxels || matrix.cols < 1)
  {
    throw std::invalid_argument("The result matrix does not have one row per voxel of the image.");
  }
  itk::ImageRegionIterator<TImage> it(image, image->GetLargestPossibleRegion());
  int row = 0;
  for (it.GoToBegin(); !it.IsAtEnd(); ++it, ++row)
  {
    it.Set(matrix.at<Pixel>(row, 0));
  }
}

#define GTS_INSTANTIATE_PARSER(D)                                                                                      \
  template std::shared_ptr<Result> Parse<D>(const std::vector<itk::Image<float, D>::Pointer>&,                         \
                                            const itk::Image<int, D>::Pointer&, bool);                                 \
  template std::shared_ptr<Result> Parse<D>(const FeatureTable<D>&, const itk::Image<int, D>::Pointer&, bool);         \
  template FeatureTable<D> TableOf<D>(const std::vector<itk::Image<float, D>::Pointer>&,                               \
                                      const itk::Image<int, D>::Pointer&);                                             \
  template void TestingRows<D>(const FeatureTable<D>&, std::size_t, std::size_t, cv::Mat&, cv::Mat&);                  \
  template void LabelZeroRegion<D>(const itk::Image<float, D>::Pointer&, const itk::Image<int, D>::Pointer&,           \
                                   const std::set<int>&, const itk::Image<int, D>::Pointer&);                          \
  template void MatToImage<itk::Image<float, D>>(const itk::Image<float, D>::Pointer&, const cv::Mat&);                \
  template void MatToImage<itk::Image<int, D>>(const itk::Image<int, D>::Pointer&, const cv::Mat&);
GTS_INSTANTIATE_PARSER(2)
GTS_INSTANTIATE_PARSER(3)
} // namespace ParserGTS

bool CreateBalancedSubsample(std::shared_ptr<ParserGTS::Result>& result, std::string& errorMessage,
                             std::unordered_map<int, int> labelCounts, int maxSamples)
{
  std::map<int, int> maxPerLabel;
  double total = 0;
  for (int label : result->labelSet)
  {
    maxPerLabel[label] = 0;
    total += static_cast<double>(labelCounts[label]);
  }
  std::cout << "\n";
  for (int label : result->labelSet)
  {
    const double share = static_cast<double>(labelCounts[label]) * static_cast<double>(maxSamples) / total;
    maxPerLabel[label] = static_cast<int>(std::round(share));
    std::cout << "MAX FOR " << label << ": " << maxPerLabel[label] << "\n";
    if (maxPerLabel[label] < 3)
    {
      errorMessage = "Cannot create a balanced subsample, because one (or more) labels is outweighted by the "
                     "others a lot. Draw more for the labels that you haven't drawn a lot for, or remove some "
                     "samples from the ones that are large.";
      return false;
    }
  }
  const int rows = result->trainingMat.rows;
  std::vector<int> order(static_cast<std::size_t>(rows));
  std::iota(order.begin(), order.end(), 0);
  if (rows > 1)
  {
    cv::Mat indices(rows, 1, CV_32S, order.data());
    cv::randShuffle(indices, 1.0);
  }
  cv::Mat subsample;
  cv::Mat subsampleLabels;
  std::map<int, int> taken;
  for (int row : order)
  {
    const int label = result->labelsMat.at<int>(row, 0);
    if (taken[label] < maxPerLabel[label])
    {
      ++taken[label];
      subsample.push_back(result->trainingMat.row(row));
      subsampleLabels.push_back(result->labelsMat.row(row));
    }
  }
  result->trainingMat = subsample;
  result->labelsMat = subsampleLabels;
  return true;
}
} // namespace GeodesicTrainingSegmentation
