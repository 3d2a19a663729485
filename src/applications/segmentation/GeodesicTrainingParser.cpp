/*
 * Turns feature images and drawn labels into the matrices a classifier trains on and predicts
 * from, and writes its answers back into an image. TableOf gathers the features once, and Parse
 * reads that table to fill training rows, labels, weights and, if asked, the testing rows. For
 * large grids Parse can leave the testing rows out and TestingRows then makes them in blocks from
 * the same table. CreateBalancedSubsample may afterwards shrink the training rows, and MatToImage
 * relies on one result row per voxel in iteration order.
 */
#include "GeodesicTrainingParser.h"

#include "GeodesicTrainingProcessing.h"
#include "ZeroRegion.h"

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
                        const typename itk::Image<int, D>::Pointer& labels,
                        typename ZeroRegionMask<D>::ConstPointer zeroRegion)
{
  if (images.empty() || labels.IsNull())
  {
    throw std::invalid_argument("The classification needs feature images and a labels image.");
  }
  for (const auto& image : images)
  {
    // Only the voxel counts per axis are compared; spacing and origin may differ without an error
    // here.
    if (image.IsNull() || image->GetLargestPossibleRegion().GetSize() != labels->GetLargestPossibleRegion().GetSize())
    {
      throw std::invalid_argument("A feature image differs in size from the labels image.");
    }
  }
  if (zeroRegion.IsNull())
  {
    // The ConstPointer takes its own reference before the temporary smart pointer goes away, so
    // the new mask outlives this statement.
    zeroRegion = ZeroRegionOf<D>(*images[0]).GetPointer();
  }
  FeatureTable<D> table(FeatureTable<D>::RowsOf(*zeroRegion, *labels),
                        labels->GetLargestPossibleRegion().GetNumberOfPixels(), zeroRegion);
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
  // The table is built with the default zero region, the one taken from the first image.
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
  // The table and the labels are matched by linear voxel number alone, so their totals have to
  // agree before any label is read through a table row.
  if (voxels != table.GridVoxels())
  {
    throw std::invalid_argument("A feature image differs in size from the labels image.");
  }
  auto result = std::make_shared<Result>();
  const int features = static_cast<int>(table.NumberOfFeatures());
  const int* labelValues = labels->GetBufferPointer();
  const auto& rows = table.Voxels();
  // Every drawn voxel is a sample, also one on the zero region (the
  // classifier learns from all that was drawn).
  int samples = 0;
  for (std::size_t r = 0; r < rows.size(); ++r)
  {
    // Adds 1 for a drawn voxel and 0 otherwise.
    samples += labelValues[rows[r]] != 0;
  }
  // Compares the drawn voxels reached through the table with those in the whole label buffer. If
  // 500 are drawn and the table has rows for 480 of them, 20 samples would be lost silently, so
  // this throws instead.
  if (static_cast<std::size_t>(samples) != static_cast<std::size_t>(std::count_if(
                                               labelValues, labelValues + voxels, [](int l) { return l != 0; })))
  {
    throw std::invalid_argument("The feature table lacks drawn voxels of the labels image.");
  }
  result->zeroRegionLabels = ZeroRegionLabels<D>(table.ZeroRegion(), *labels);
  result->trainingMat = cv::Mat::zeros(samples, features, CV_32F);
  result->labelsMat = cv::Mat::zeros(samples, 1, CV_32S);
  if (testingRows)
  {
    // Sized for the full grid, not for the table's rows, so that row k belongs to voxel k. Rows
    // that are never filled stay zero with mark 0.
    result->testingMat = cv::Mat::zeros(static_cast<int>(voxels), features, CV_32F);
    result->testingMatCopy = cv::Mat::zeros(static_cast<int>(voxels), 1, CV_32F);
  }
  std::map<int, int> perLabel;
  int s = 0;
  for (std::size_t r = 0; r < rows.size(); ++r)
  {
    const std::size_t k = rows[r];
    // Two numberings run side by side: testing rows use the voxel number k, training rows the
    // running count s. If voxel 7 is the third drawn one, its features go to testing row 7 (when
    // predicted) and to training row 2.
    if (testingRows && table.Predicted(r))
    {
      table.Row(r, result->testingMat.ptr<float>(static_cast<int>(k)));
      result->testingMatCopy.at<float>(static_cast<int>(k), 0) = 1.0f;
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
    // The rarer a label, the larger its weight: of 100 samples with 30 of label 1 and 70 of label
    // 2, the weights are 0.7 and 0.3. The set iterates in ascending order, so row w belongs to the
    // w-th smallest label. Without samples the set is empty and nothing is divided.
    result->weightsMat.at<float>(w++, 0) = static_cast<float>(samples - perLabel[label]) / static_cast<float>(samples);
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
  // create() keeps the old memory when size and type already match, so a reused matrix would still
  // hold the previous block. Clearing both makes the skipped voxels come out as zero rows with
  // mark 0.
  rows.setTo(0.0f);
  marks.setTo(0.0f);
  const auto& voxels = table.Voxels();
  // The binary searches need the table's voxel numbers in ascending order. They narrow the loop to
  // rows whose voxel lies in this block, from first up to but not including first + count.
  const auto begin = std::lower_bound(voxels.begin(), voxels.end(), first);
  const auto end = std::lower_bound(begin, voxels.end(), first + count);
  for (auto it = begin; it != end; ++it)
  {
    const std::size_t r = static_cast<std::size_t>(it - voxels.begin());
    if (table.Predicted(r))
    {
      // Block rows count from first: with first = 100, voxel 120 goes to row 20.
      const int i = static_cast<int>(*it - first);
      table.Row(r, rows.ptr<float>(i));
      marks.at<float>(i, 0) = 1.0f;
    }
  }
}

template <class TImage>
void MatToImage(const typename TImage::Pointer& image, const cv::Mat& matrix)
{
  using Pixel = typename TImage::PixelType;
  const auto voxels = image->GetLargestPossibleRegion().GetNumberOfPixels();
  // OpenCV reports -1 rows for a matrix of more than two dimensions, which the cast to an unsigned
  // type would turn into a huge number, hence the separate test.
  if (matrix.rows < 0 || static_cast<std::size_t>(matrix.rows) != voxels || matrix.cols < 1)
  {
    throw std::invalid_argument("The result matrix does not have one row per voxel of the image.");
  }
  itk::ImageRegionIterator<TImage> it(image, image->GetLargestPossibleRegion());
  int row = 0;
  for (it.GoToBegin(); !it.IsAtEnd(); ++it, ++row)
  {
    // at<Pixel> reads the bytes without converting, so the matrix must already have the image's
    // pixel type: CV_32F for float, CV_32S for int.
    it.Set(matrix.at<Pixel>(row, 0));
  }
}

// Lists the 2D and 3D forms that can be linked against, as the template bodies are only in this
// source.
#define GTS_INSTANTIATE_PARSER(D)                                                                                      \
  template std::shared_ptr<Result> Parse<D>(const std::vector<itk::Image<float, D>::Pointer>&,                         \
                                            const itk::Image<int, D>::Pointer&, bool);                                 \
  template std::shared_ptr<Result> Parse<D>(const FeatureTable<D>&, const itk::Image<int, D>::Pointer&, bool);         \
  template FeatureTable<D> TableOf<D>(const std::vector<itk::Image<float, D>::Pointer>&,                               \
                                      const itk::Image<int, D>::Pointer&, ZeroRegionMask<D>::ConstPointer);            \
  template void TestingRows<D>(const FeatureTable<D>&, std::size_t, std::size_t, cv::Mat&, cv::Mat&);                  \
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
    // The map is a by-value copy, so operator[] can add a 0 for a missing label without touching
    // the caller's map. Such a label gets a share of 0 and is refused below when others have
    // counts.
    total += static_cast<double>(labelCounts[label]);
  }
  std::cout << "\n";
  for (int label : result->labelSet)
  {
    // With 900 and 100 drawn voxels and maxSamples 200, the shares are 180 and 20. With 990 and 10
    // they are 198 and 2, and the 2 causes the refusal. Rounding each share can move the total
    // slightly off maxSamples.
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
    // The matrix header wraps the vector's memory, so shuffling it reorders the vector itself. The
    // draw comes from OpenCV's default generator and thus depends on that generator's state.
    cv::Mat indices(rows, 1, CV_32S, order.data());
    cv::randShuffle(indices, 1.0);
  }
  cv::Mat subsample;
  cv::Mat subsampleLabels;
  std::map<int, int> taken;
  for (int row : order)
  {
    const int label = result->labelsMat.at<int>(row, 0);
    // A label stops being taken once its share is full; if it has fewer rows than its share, all
    // of them are kept.
    if (taken[label] < maxPerLabel[label])
    {
      ++taken[label];
      subsample.push_back(result->trainingMat.row(row));
      subsampleLabels.push_back(result->labelsMat.row(row));
    }
  }
  // Replaced only now, after the refusals, so a false return leaves the matrices as they were.
  // weightsMat keeps the values worked out from the full sample.
  result->trainingMat = subsample;
  result->labelsMat = subsampleLabels;
  return true;
}
} // namespace GeodesicTrainingSegmentation
