/*
 * Copies ITK pixels into tables of doubles and summarises filter responses. ImageToTable goes
 * through ImageToDoubleMat, so both share one row and column order, and the filters index the
 * result as T[y][x].
 */
#include "ImageTable.h"

#include "itkImageRegionConstIteratorWithIndex.h"

#include <limits>

cv::Mat ImageToDoubleMat(const itk::Image<float, 2>* image)
{
  const auto region = image->GetBufferedRegion();
  const int width = static_cast<int>(region.GetSize()[0]);
  const int height = static_cast<int>(region.GetSize()[1]);
  cv::Mat table(height, width, CV_64F);
  const float* pixels = image->GetBufferPointer();
  for (int y = 0; y < height; ++y)
  {
    double* row = table.ptr<double>(y);
    for (int x = 0; x < width; ++x)
    {
      // The buffer holds x fastest; the index is widened first so that y * width cannot overflow
      // an int.
      row[x] = pixels[static_cast<std::size_t>(y) * width + x];
    }
  }
  return table;
}

PixelTable ImageToTable(const itk::Image<float, 2>* image)
{
  const cv::Mat table = ImageToDoubleMat(image);
  PixelTable rows(table.rows, std::vector<double>(table.cols));
  for (int y = 0; y < table.rows; ++y)
  {
    const double* row = table.ptr<double>(y);
    std::copy(row, row + table.cols, rows[y].begin());
  }
  return rows;
}

ResponseStatistics ComputeResponseStatistics(const std::vector<float>& values)
{
  ResponseStatistics statistics;
  statistics.count = static_cast<double>(values.size());
  // Starting at minus infinity lets an all-negative response report its true maximum.
  statistics.maximum = values.empty() ? 0.0 : -std::numeric_limits<double>::infinity();
  double sumOfSquares = 0;
  for (const float value : values)
  {
    statistics.sum += value;
    sumOfSquares += static_cast<double>(value) * value;
    statistics.maximum = std::max(statistics.maximum, static_cast<double>(value));
  }
  statistics.mean = statistics.sum / statistics.count;
  // For 1, 2, 3 this is (14 - 36 / 3) / 2 = 1. A single value gives 0 / 0, so NaN.
  statistics.variance = (sumOfSquares - statistics.sum * statistics.sum / statistics.count) / (statistics.count - 1);
  return statistics;
}
