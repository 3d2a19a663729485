#include "GeodesicTrainingParser.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

#include <cmath>
#include <iostream>
#include <map>
#include <numeric>
#include <stdexcept>

namespace GeodesicTrainingSegmentation
{
namespace ParserGTS
{
template <unsigned int D>
std::shared_ptr<Result> Parse(const std::vector<typename itk::Image<float, D>::Pointer>& images,
                              const typename itk::Image<int, D>::Pointer& labels, bool testingRows)
{
  if (images.empty() || labels.IsNull())
  {
    throw std::invalid_argument("The classification needs feature images and a labels image.");
  }
  const std::size_t voxels = labels->GetLargestPossibleRegion().GetNumberOfPixels();
  for (const auto& image : images)
  {
    if (image->GetLargestPossibleRegion().GetSize() != labels->GetLargestPossibleRegion().GetSize())
    {
      throw std::invalid_argument("A feature image differs in size from the labels image.");
    }
  }
  auto result = std::make_shared<Result>();
  const int features = static_cast<int>(images.size());
  std::vector<const float*> buffers;
  for (const auto& image : images)
  {
    buffers.push_back(image->GetBufferPointer());
  }
  const int* labelValues = labels->GetBufferPointer();
  // Voxels whose first feature is exactly 0 (the empty background of a
  // skull-stripped image, the minimum after normalisation) are left out,
  // unless the user drew a label on such a voxel: then that region is one of
  // the classes asked for, and every voxel is trained on and predicted.
  bool drawnOnZero = false;
  for (std::size_t k = 0; k < voxels && !drawnOnZero; ++k)
  {
    drawnOnZero = labelValues[k] != 0 && buffers[0][k] == 0.0f;
  }
  const bool leaveOutZeros = !drawnOnZero;
  const auto leftOut = [&](std::size_t k) { return leaveOutZeros && buffers[0][k] == 0.0f; };
  int samples = 0;
  for (std::size_t k = 0; k < voxels; ++k)
  {
    if (labelValues[k] != 0 && !leftOut(k))
    {
      ++samples;
    }
  }
  result->trainingMat = cv::Mat::zeros(samples, features, CV_32F);
  result->labelsMat = cv::Mat::zeros(samples, 1, CV_32S);
  result->leftOutZeros = leaveOutZeros;
  if (testingRows)
  {
    result->testingMat = cv::Mat::zeros(static_cast<int>(voxels), features, CV_32F);
  }
  std::vector<float> buffer(static_cast<std::size_t>(features));
  std::map<int, int> perLabel;
  int s = 0;
  for (std::size_t k = 0; k < voxels; ++k)
  {
    if (leftOut(k) || (!testingRows && labelValues[k] == 0))
    {
      continue;
    }
    float* row = testingRows ? result->testingMat.ptr<float>(static_cast<int>(k)) : buffer.data();
    for (int f = 0; f < features; ++f)
    {
      row[f] = buffers[f][k];
    }
    if (labelValues[k] != 0)
    {
      result->labelsMat.at<int>(s, 0) = labelValues[k];
      result->labelSet.insert(labelValues[k]);
      std::copy(row, row + features, result->trainingMat.ptr<float>(s));
      ++s;
      ++perLabel[labelValues[k]];
    }
  }
  result->weightsMat = cv::Mat::zeros(static_cast<int>(result->labelSet.size()), 1, CV_32F);
  int r = 0;
  for (int label : result->labelSet)
  {
    result->weightsMat.at<float>(r++, 0) = static_cast<float>(samples - perLabel[label]) / static_cast<float>(samples);
  }
  // The testing step reads only the first column to recognise left-out rows:
  // 0 there, 1 on every row when nothing is left out.
  if (testingRows)
  {
    result->testingMatCopy = leaveOutZeros ? result->testingMat.col(0).clone()
                                           : cv::Mat(static_cast<int>(voxels), 1, CV_32F, cv::Scalar(1.0f));
  }
  return result;
}

template <unsigned int D>
void TestingRows(const std::vector<typename itk::Image<float, D>::Pointer>& images, bool leftOutZeros,
                 std::size_t first, std::size_t count, cv::Mat& rows, cv::Mat& marks)
{
  const int features = static_cast<int>(images.size());
  const std::size_t voxels = images.empty() ? 0 : images[0]->GetLargestPossibleRegion().GetNumberOfPixels();
  if (features == 0 || first + count > voxels)
  {
    throw std::invalid_argument("The testing rows asked for lie outside the feature images.");
  }
  rows.create(static_cast<int>(count), features, CV_32F);
  marks.create(static_cast<int>(count), 1, CV_32F);
  std::vector<const float*> buffers;
  for (const auto& image : images)
  {
    buffers.push_back(image->GetBufferPointer() + first);
  }
  for (std::size_t i = 0; i < count; ++i)
  {
    float* row = rows.ptr<float>(static_cast<int>(i));
    const bool leftOut = leftOutZeros && buffers[0][i] == 0.0f;
    for (int f = 0; f < features; ++f)
    {
      row[f] = leftOut ? 0.0f : buffers[f][i];
    }
    marks.at<float>(static_cast<int>(i), 0) = leftOutZeros ? row[0] : 1.0f;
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
  template void TestingRows<D>(const std::vector<itk::Image<float, D>::Pointer>&, bool, std::size_t, std::size_t,      \
                               cv::Mat&, cv::Mat&);                                                                    \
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
