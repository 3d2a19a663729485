#pragma once

#include "itkImage.h"

#include <opencv2/core.hpp>

#include <vector>

// Copies between 2-D ITK images and OpenCV matrices (Debian's ITK has no
// OpenCV bridge): row y of the matrix is the image's line at y, column x its
// pixel at x, counted from the buffered region's start.

// The image as a single-channel 64-bit float matrix (values widened).
cv::Mat ImageToDoubleMat(const itk::Image<float, 2>* image);

// A table of doubles T[y][x] for the direct sums of the filter families.
using PixelTable = std::vector<std::vector<double>>;
PixelTable ImageToTable(const itk::Image<float, 2>* image);

// Statistics of a response: mean, variance (divisor n - 1), maximum and sum,
// all accumulated in double.
struct ResponseStatistics
{
  double mean = 0;
  double variance = 0;
  double maximum = 0;
  double sum = 0;
  double count = 0;
};
ResponseStatistics ComputeResponseStatistics(const std::vector<float>& values);
