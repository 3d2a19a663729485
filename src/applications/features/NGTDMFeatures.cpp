/*
 * Compares each masked voxel's grey level with the mean level of its masked neighbours and derives
 * texture features from the differences, summed per bin. Update() settles the grey range, lays out
 * a histogram that serves GetBinIndex() as the bin lookup, and walks image and mask together. It
 * then turns the voxel counts per bin into shares and combines these with the difference sums over
 * pairs of bins. The histogram must be initialised before the first lookup.
 */
#include "NGTDMFeatures.h"

#include "TextureRange.h"

#include "itkConstNeighborhoodIterator.h"
#include "itkConstantBoundaryCondition.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

// Needs the histogram that Update() initialises. The result of GetIndex is not tested; the clamp
// keeps the answer within 0 to m_Bins - 1, so it can index the per-bin vectors directly.
template <class TImage>
unsigned int NGTDMFeatures<TImage>::GetBinIndex(double value) const
{
  typename TextureFeatureBase<TImage>::HistogramType::MeasurementVectorType measurement(1);
  measurement[0] = value;
  typename TextureFeatureBase<TImage>::HistogramType::IndexType index(1);
  this->m_histogram->GetIndex(measurement, index);
  // Done in double because m_Bins is unsigned, and a signed index compared with it could wrap.
  // With 10 bins an index of 10 becomes 9.
  const double bin = std::min(std::max(static_cast<double>(index[0]), 0.0), static_cast<double>(this->m_Bins) - 1);
  return static_cast<unsigned int>(bin);
}

template <class TImage>
void NGTDMFeatures<TImage>::Update()
{
  if (this->m_algorithmDone)
  {
    return;
  }
  this->CheckImageAndMask("NGTDM");
  this->CheckBins("NGTDM");
  this->m_features.clear();

  SettleMaskedRange<TImage>(this->m_inputImage, this->m_inputMask, this->m_minimum, this->m_maximum);

  // The bin layout of the region histogram: m_Bins equal-width bins from the
  // minimum to the maximum. Only the layout is used, never the counts.
  using HistogramType = typename TextureFeatureBase<TImage>::HistogramType;
  this->m_histogram = HistogramType::New();
  this->m_histogram->SetMeasurementVectorSize(1);
  typename HistogramType::SizeType histogramSize(1);
  typename HistogramType::MeasurementVectorType lower(1);
  typename HistogramType::MeasurementVectorType upper(1);
  histogramSize[0] = this->m_Bins;
  lower[0] = static_cast<double>(this->m_minimum);
  upper[0] = static_cast<double>(this->m_maximum);
  this->m_histogram->Initialize(histogramSize, lower, upper);

  // The window reaches m_range voxels to each side, so it is 2 * m_range + 1 wide on every axis.
  m_radius.Fill(m_range);

  if (this->m_debugMode)
  {
    std::cout << "\n[DEBUG] NGTDMFeatures - Update() : m_minimum = " << this->m_minimum << "\n" << std::flush;
    std::cout << "\n[DEBUG] NGTDMFeatures - Update() : m_maximum = " << this->m_maximum << "\n" << std::flush;
    std::cout
      << "\n[DEBUG] NGTDMFeatures - Update() : itk::LabelStatisticsImageFilter->SetHistogramParameters: (m_Bins="
      << this->m_Bins << " | m_minimum=" << this->m_minimum << " | m_maximum=" << this->m_maximum << ")\n"
      << std::flush;
    std::cout << "\n[DEBUG] NGTDMFeatures - Update() : m_range = " << m_range << "\n" << std::flush;
  }

  // Positions outside the image read 0 (the boundary condition's constant).
  using IteratorType = itk::ConstNeighborhoodIterator<TImage, itk::ConstantBoundaryCondition<TImage>>;
  // Both iterators advance in step and only the image's end is tested, so the two buffered regions
  // must match in size.
  IteratorType imageIt(m_radius, this->m_inputImage, this->m_inputImage->GetBufferedRegion());
  IteratorType maskIt(m_radius, this->m_inputMask, this->m_inputMask->GetBufferedRegion());

  // Fresh sums for every computation.
  m_probabilities.assign(this->m_Bins, 0.0);
  m_differenceSums.assign(this->m_Bins, 0.0);

  const std::size_t positions = imageIt.Size();
  // The window has an odd number of positions, so the half is its middle: 9 positions in 2D at
  // range 1 put the centre at 4.
  const std::size_t centre = positions / 2;
  int voxels = 0;
  for (imageIt.GoToBegin(), maskIt.GoToBegin(); !imageIt.IsAtEnd(); ++imageIt, ++maskIt)
  {
    if (!(maskIt.GetCenterPixel() > 0))
    {
      continue;
    }
    const unsigned int bin = GetBinIndex(imageIt.GetCenterPixel());
    double count = 0;
    double sum = 0;
    for (std::size_t k = 0; k < positions; ++k)
    {
      // Positions beyond the image read 0 in the mask as well, so they drop out here and do not
      // pull the mean down.
      if (k == centre || !(maskIt.GetPixel(k) > 0))
      {
        continue;
      }
      count += 1;
      sum += GetBinIndex(imageIt.GetPixel(k)) + 1;
    }
    // A voxel without a neighbour in the region has no neighbourhood to
    // differ from and takes no part (nor in the voxel count).
    if (count == 0)
    {
      continue;
    }
    const double mean = sum / count;
    m_probabilities[bin] += 1;
    // Levels count from 1, as in the neighbour sum. A centre in bin 2 with neighbours in bins 2
    // and 5 has level 3 against a mean of 4.5, which adds 1.5 to the sum of bin 2.
    m_differenceSums[bin] += std::abs(static_cast<double>(bin) + 1 - mean);
    ++voxels;
  }

  const double n = static_cast<double>(voxels);
  double presentBins = 0;
  for (double& p : m_probabilities)
  {
    // Must be tested before the division below, while p is still a whole count: 1 voxel among 100
    // would become 0.01 and no longer pass.
    if (p > 0.1)
    {
      presentBins += 1;
    }
    p /= n;
  }
  const std::vector<double>& p = m_probabilities;
  const std::vector<double>& s = m_differenceSums;
  const std::size_t bins = p.size();
  double weighted = 0;
  double differenceTotal = 0;
  for (std::size_t i = 0; i < bins; ++i)
  {
    weighted += p[i] * s[i];
    differenceTotal += s[i];
  }

  double contrastSum = 0;
  double busynessSum = 0;
  double complexitySum = 0;
  double strengthSum = 0;
  // Visits ordered pairs, so each pair of different bins enters the sums twice.
  for (std::size_t i = 0; i < bins; ++i)
  {
    if (!(p[i] > 0))
    {
      continue;
    }
    for (std::size_t k = 0; k < bins; ++k)
    {
      const double difference = static_cast<double>(i) - static_cast<double>(k);
      contrastSum += p[i] * p[k] * difference * difference;
      // With both shares above 0, the division by p[i] + p[k] is defined.
      if (!(p[k] > 0))
      {
        continue;
      }
      busynessSum += std::abs((static_cast<double>(i) + 1) * p[i] - (static_cast<double>(k) + 1) * p[k]);
      complexitySum += std::abs(difference) * (p[i] * s[i] + p[k] * s[k]) / (p[i] + p[k]);
      strengthSum += (p[i] + p[k]) * difference * difference;
    }
  }

  // If no voxel differs from its neighbourhood, weighted is 0 and the quotient infinite; the cap
  // then reports 1000000.
  const double coarseness = 1.0 / weighted;
  this->m_features["Coarsness"] = coarseness > 1000000 ? 1000000 : coarseness;
  // A single present bin would make presentBins - 1 zero, so the contrast is set to 0 instead.
  this->m_features["Contrast"] =
    presentBins <= 1 ? 0.0 : contrastSum / presentBins / (presentBins - 1) / n * differenceTotal;
  this->m_features["Busyness"] = presentBins <= 1 ? 0.0 : weighted / busynessSum;
  this->m_features["Complexity"] = complexitySum / n;
  this->m_features["Strength"] = differenceTotal > 0 ? strengthSum / differenceTotal : 0.0;
  this->m_algorithmDone = true;
}

template class NGTDMFeatures<itk::Image<float, 2>>;
template class NGTDMFeatures<itk::Image<float, 3>>;
