#include "LBPMeasures.h"

#include "itkConstNeighborhoodIterator.h"
#include "itkMaskImageFilter.h"
#include "itkMultiThreaderBase.h"
#include "itkZeroFluxNeumannBoundaryCondition.h"

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>
#include <string>

template <class TImage>
void LBPMeasures<TImage>::Update()
{
  if (this->m_algorithmDone)
  {
    return;
  }
  this->CheckImageAndMask("LBP");
  this->m_features.clear();

  constexpr unsigned int D = TImage::ImageDimension;
  typename TImage::SizeType radius;
  const auto spacing = this->m_inputImage->GetSpacing();
  unsigned long long positions = 1;
  for (unsigned int a = 0; a < D; ++a)
  {
    long axisRadius = m_radius;
    if (m_radius == -1)
    {
      const double quotient = static_cast<double>(m_radiusWorld) / spacing[a];
      axisRadius = (quotient > 0 && quotient < 1) ? 1 : std::lround(quotient);
    }
    if (axisRadius < 0)
    {
      throw std::invalid_argument("LBP features need a radius of at least 0, not " + std::to_string(axisRadius) + ".");
    }
    if (axisRadius > 64)
    {
      throw std::invalid_argument("The LBP radius " + std::to_string(axisRadius) + " is too large.");
    }
    radius[a] = static_cast<itk::SizeValueType>(axisRadius);
    positions *= 2 * static_cast<unsigned long long>(axisRadius) + 1;
  }
  if (positions > MaximumBoxPositions)
  {
    throw std::invalid_argument("The LBP radius gives " + std::to_string(positions) + " box positions; at most " +
                                std::to_string(MaximumBoxPositions) + " fit a pattern code.");
  }

  using MaskFilterType = itk::MaskImageFilter<TImage, TImage, TImage>;
  auto masked = MaskFilterType::New();
  masked->SetInput(this->m_inputImage);
  masked->SetMaskImage(this->m_inputMask);
  masked->SetOutsideValue(0);
  masked->Update();
  const TImage* maskedImage = masked->GetOutput();

  using IteratorType = itk::ConstNeighborhoodIterator<TImage, itk::ZeroFluxNeumannBoundaryCondition<TImage>>;
  std::vector<double> powers;
  for (unsigned long long i = 0; i < positions; ++i)
  {
    powers.push_back(std::ldexp(1.0, static_cast<int>(i)));
  }
  // Each code is a whole number below 2^(box positions) kept at single
  // precision. While the image's pixels times that bound stay below 2^53,
  // every partial sum is exact and the pieces of the image can be summed on
  // several threads in any order; larger boxes are summed in buffer order on
  // one thread, so every value keeps its rounding.
  double sum = 0;
  double pixels = 0;
  std::mutex sumMutex;
  auto sumPiece = [&](const typename TImage::RegionType& piece)
    {
      IteratorType it(radius, maskedImage, piece);
      const std::size_t size = it.Size();
      double pieceSum = 0;
      double piecePixels = 0;
      for (it.GoToBegin(); !it.IsAtEnd(); ++it)
      {
        const float centre = it.GetCenterPixel();
        double code = 0;
        for (std::size_t i = 0; i < size; ++i)
        {
          if (it.GetPixel(i) > centre)
          {
            code += powers[i];
          }
        }
        // The code of each pixel is kept at single precision, as in a float
        // code image; the mean is taken in double precision.
        pieceSum += static_cast<double>(static_cast<float>(code));
        piecePixels += 1;
      }
      std::lock_guard<std::mutex> lock(sumMutex);
      sum += pieceSum;
      pixels += piecePixels;
    };
  const auto whole = maskedImage->GetLargestPossibleRegion();
  if (static_cast<double>(positions) + std::log2(static_cast<double>(whole.GetNumberOfPixels()) + 1) < 53)
  {
    auto threader = itk::MultiThreaderBase::New();
    threader->ParallelizeImageRegion<D>(whole, sumPiece, nullptr);
  }
  else
  {
    sumPiece(whole);
  }
  this->m_features["LBP"] = sum / pixels;
  this->m_algorithmDone = true;
}

template class LBPMeasures<itk::Image<float, 2>>;
template class LBPMeasures<itk::Image<float, 3>>;
