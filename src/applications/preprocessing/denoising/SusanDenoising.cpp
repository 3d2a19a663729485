/*
 * Smooths a copy of the input in a single raster pass, writing each result back into the copy it
 * reads from. The neighbourhood iterator and the median fallback both look at that copy, so
 * results depend on the visiting order and the loop cannot be split among threads without changing
 * them. The distance part of the weights is prepared once before the pass, and the intensity part
 * is computed per neighbour. The template is defined here and instantiated at the end for the
 * supported image types.
 */
#include "SusanDenoising.h"

#include <itkImageDuplicator.h>
#include <itkMedianImageFunction.h>
#include <itkNeighborhoodIterator.h>
#include <itkZeroFluxNeumannBoundaryCondition.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

template <class TImage>
typename TImage::Pointer SusanDenoising(const SusanParameters& parameters, const typename TImage::Pointer& input,
                                        const std::function<void(double)>& progress)
{
  if (input.IsNull())
  {
    throw std::invalid_argument("SUSAN denoising needs an image.");
  }
  constexpr unsigned int D = TImage::ImageDimension;

  // The copy has its own pixel buffer, which is what leaves the caller's image unchanged while the
  // pass overwrites voxels.
  auto duplicator = itk::ImageDuplicator<TImage>::New();
  duplicator->SetInputImage(input);
  duplicator->Update();
  typename TImage::Pointer output = duplicator->GetOutput();

  // The fallback of a voxel without weight: the median of its radius-1
  // neighbourhood (centre included) as the output holds it at that moment.
  auto median = itk::MedianImageFunction<TImage>::New();
  median->SetInputImage(output);
  median->SetNeighborhoodRadius(1);

  // With the default sigma of 0.5 this is 0.5, so a direct neighbour of equal value weighs exp(-1
  // / 0.5), about 0.135. With the default intensity variation of 80 the other divisor is 6400, and
  // a difference of 80 multiplies the weight by exp(-1).
  const double spatialDivisor = 2.0 * static_cast<double>(parameters.sigma) * static_cast<double>(parameters.sigma);
  const double intensityDivisor =
    static_cast<double>(parameters.intensityVariation) * static_cast<double>(parameters.intensityVariation);

  typename itk::NeighborhoodIterator<TImage>::RadiusType radius;
  radius.Fill(static_cast<itk::SizeValueType>(parameters.radius));
  using Iterator = itk::NeighborhoodIterator<TImage, itk::ZeroFluxNeumannBoundaryCondition<TImage>>;
  // The boundary condition lets the loop read past the edges without a test of its own. A radius
  // of 1 gives 27 positions in 3-D, of which 26 are used.
  Iterator it(radius, output, output->GetLargestPossibleRegion());

  // Squared lengths of the neighbourhood offsets, centre excluded.
  const itk::SizeValueType positions = it.Size();
  const itk::SizeValueType centre = it.GetCenterNeighborhoodIndex();
  // Lengths are in voxel steps and the image spacing does not enter, so a step along a thick slice
  // axis counts the same as one in the plane. The offsets are the same for every voxel, so one
  // table serves the whole pass.
  std::vector<double> squaredLength(positions, 0.0);
  for (itk::SizeValueType n = 0; n < positions; ++n)
  {
    const auto offset = it.GetOffset(n);
    for (unsigned int d = 0; d < D; ++d)
    {
      squaredLength[n] += static_cast<double>(offset[d]) * static_cast<double>(offset[d]);
    }
  }

  // Rows of the first axis; the progress is reported every hundredth of them.
  const auto rowLength = static_cast<std::uint64_t>(output->GetLargestPossibleRegion().GetSize()[0]);
  const std::uint64_t voxels = output->GetLargestPossibleRegion().GetNumberOfPixels();
  const std::uint64_t rows = voxels / std::max<std::uint64_t>(rowLength, 1);
  // A 100 x 100 x 50 image has 5000 rows and reports every 50 rows, that is every 5000 voxels: 99
  // calls in the loop and a last one after it. With fewer than 200 rows it reports after each row.
  // An empty image gives 0 here, but the loop that divides by it does not run.
  const std::uint64_t reportEvery = std::max<std::uint64_t>(1, rows / 100) * rowLength;
  std::uint64_t visited = 0;
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    if (progress && visited % reportEvery == 0 && visited > 0)
    {
      progress(static_cast<double>(visited) / static_cast<double>(voxels));
    }
    ++visited;
    // Read before this voxel is overwritten, so the differences are taken from its unfiltered
    // value.
    const float c = it.GetCenterPixel();
    double sum = 0.0;
    double weightSum = 0.0;
    for (itk::SizeValueType n = 0; n < positions; ++n)
    {
      if (n == centre)
      {
        continue;
      }
      const float v = it.GetPixel(n);
      const double difference = static_cast<double>(v - c);
      const double weight = std::exp(-squaredLength[n] / spatialDivisor - difference * difference / intensityDivisor);
      sum += static_cast<double>(v) * weight;
      weightSum += weight;
    }
    // The exponential underflows to exactly 0 for exponents below about -745. With the defaults,
    // neighbours that all differ by 2200 give at least 2200 * 2200 / 6400 = 756 and end in the
    // fallback, which avoids 0 / 0.
    if (weightSum != 0.0)
    {
      // Stores whole numbers, so intensities need a scale on which steps of 1 are fine enough. The
      // median below is stored unrounded.
      it.SetCenterPixel(static_cast<float>(std::round(sum / weightSum)));
    }
    else
    {
      it.SetCenterPixel(static_cast<float>(median->EvaluateAtIndex(it.GetIndex())));
    }
  }
  if (progress)
  {
    progress(1.0);
  }
  return output;
}

// The template's body is visible only here, so another image type needs an instantiation here and
// a matching extern declaration in the header.
template itk::Image<float, 2>::Pointer SusanDenoising<itk::Image<float, 2>>(const SusanParameters&,
                                                                            const itk::Image<float, 2>::Pointer&,
                                                                            const std::function<void(double)>&);
template itk::Image<float, 3>::Pointer SusanDenoising<itk::Image<float, 3>>(const SusanParameters&,
                                                                            const itk::Image<float, 3>::Pointer&,
                                                                            const std::function<void(double)>&);
