#include "GLSZMFeatures.h"

#include "FeatureThreads.h"
#include "TextureRange.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace
{
// Matrix row of a grey value: NaN and infinite quotients (also every value
// when the bin width is 0) fall in row 0; values beyond the range fall in the
// nearest row, so the maximum itself belongs to the top bin and joins its
// zones, as in the co-occurrence family.
int BinOf(float value, double lowerBound, double binWidth, int binCount)
{
  const double bin = std::floor((static_cast<double>(value) - lowerBound) / binWidth);
  if (!std::isfinite(bin))
  {
    return 0;
  }
  return static_cast<int>(std::max(0.0, std::min(static_cast<double>(binCount - 1), bin)));
}
} // namespace

template <class TImage>
void GLSZMFeatures<TImage>::Update()
{
  if (this->m_algorithmDone)
  {
    return;
  }
  this->CheckImageAndMask("GLSZM");
  this->CheckBins("GLSZM");
  if (this->m_offsets.IsNull())
  {
    throw std::invalid_argument("GLSZM features need the neighbourhood offsets.");
  }
  this->m_features.clear();

  SettleMaskedRange<TImage>(this->m_inputImage, this->m_inputMask, this->m_minimum, this->m_maximum);

  SizeZoneMatrixHolder counting;
  counting.lowerBound = this->m_minimum;
  counting.upperBound = this->m_maximum;
  counting.binCount = static_cast<int>(this->m_Bins);
  counting.binWidth = (counting.upperBound - counting.lowerBound) / counting.binCount;
  // The zones are grown once; the matrix would be as wide as the largest
  // zone, and only its cells that hold zones are summed.
  const auto zones = CountZones(counting);
  int largest = 0;
  for (const auto& sizes : zones)
  {
    if (!sizes.empty())
    {
      largest = std::max(largest, sizes.rbegin()->first);
    }
  }
  ComputeFeaturesFromZones(zones, largest);
  this->m_algorithmDone = true;
}

template <class TImage>
int GLSZMFeatures<TImage>::BuildSizeZoneMatrix(bool estimateOnly, SizeZoneMatrixHolder& holder)
{
  int largest = 0;
  const auto zones = CountZones(holder);
  for (std::size_t bin = 0; bin < zones.size(); ++bin)
  {
    for (const auto& [size, count] : zones[bin])
    {
      largest = std::max(largest, size);
      if (!estimateOnly)
      {
        holder.matrix(static_cast<Eigen::Index>(bin), std::min(size, holder.maximumZoneSize) - 1) += count;
      }
    }
  }
  return largest;
}

template <class TImage>
std::vector<std::map<int, double>> GLSZMFeatures<TImage>::CountZones(const SizeZoneMatrixHolder& holder) const
{
  constexpr unsigned int D = TImage::ImageDimension;
  std::vector<std::map<int, double>> zones(static_cast<std::size_t>(std::max(0, holder.binCount)));
  const TImage* mask = this->m_inputMask;
  const TImage* image = this->m_inputImage;
  // The mask's region (largest = buffered for every mask a run hands over);
  // only the box of its voxels above 0 holds zones.
  const auto bounds = mask->GetBufferedRegion();
  const auto& offsets = *this->m_offsets;
  std::array<long, D> low{}, size{}, reach{};
  for (unsigned int a = 0; a < D; ++a)
  {
    low[a] = std::max(this->m_maskLow[a], bounds.GetIndex()[a]);
    const long high =
      std::min(this->m_maskHigh[a], bounds.GetIndex()[a] + static_cast<long>(bounds.GetSize()[a]) - 1);
    if (high < low[a])
    {
      return zones;
    }
    size[a] = high - low[a] + 1;
    for (const auto& offset : offsets)
    {
      reach[a] = std::max(reach[a], std::abs(static_cast<long>(offset[a])));
    }
  }
  // The box widened by the offsets' reach on every side, the margin marked
  // as outside: a neighbour is then always a position of the array and needs
  // no bounds test.
  std::array<long, D> padded{}, stride{};
  std::size_t positions = 1;
  for (unsigned int a = 0; a < D; ++a)
  {
    padded[a] = size[a] + 2 * reach[a];
    stride[a] = a == 0 ? 1 : stride[a - 1] * padded[a - 1];
    positions *= static_cast<std::size_t>(padded[a]);
  }
  std::vector<long> steps;
  for (const auto& offset : offsets)
  {
    long step = 0;
    for (unsigned int a = 0; a < D; ++a)
    {
      step += offset[a] * stride[a];
    }
    steps.push_back(step);
    steps.push_back(-step);
  }

  // Row of every region voxel (mask above 0), -1 elsewhere, and the region's
  // positions sorted by row.
  constexpr std::int32_t Outside = -1;
  std::vector<std::int32_t> rows(positions, Outside);
  std::array<long, D> bufferStride{};
  bufferStride[0] = 1;
  for (unsigned int a = 1; a < D; ++a)
  {
    bufferStride[a] = bufferStride[a - 1] * static_cast<long>(bounds.GetSize()[a - 1]);
  }
  const float* values = image->GetBufferPointer();
  const float* maskValues = mask->GetBufferPointer();
  std::vector<std::size_t> perRow(zones.size() + 1, 0);
  std::array<long, D> at{};
  const std::size_t lines = positions / static_cast<std::size_t>(padded[0]);
  for (std::size_t line = 0; line < lines; ++line)
  {
    bool inBox = true;
    long buffer = 0;
    for (unsigned int a = 1; a < D; ++a)
    {
      const long inside = at[a] - reach[a];
      inBox = inBox && inside >= 0 && inside < size[a];
      buffer += (inside + low[a] - bounds.GetIndex()[a]) * bufferStride[a];
    }
    if (inBox)
    {
      buffer += low[0] - bounds.GetIndex()[0];
      std::int32_t* lineRows = rows.data() + line * static_cast<std::size_t>(padded[0]) + reach[0];
      for (long x = 0; x < size[0]; ++x)
      {
        if (maskValues[buffer + x] > 0)
        {
          const int bin = BinOf(values[buffer + x], holder.lowerBound, holder.binWidth, holder.binCount);
          lineRows[x] = bin;
          ++perRow[static_cast<std::size_t>(bin) + 1];
        }
      }
    }
    for (unsigned int a = 1; a < D; ++a)
    {
      if (++at[a] < padded[a])
      {
        break;
      }
      at[a] = 0;
    }
  }
  for (std::size_t bin = 1; bin < perRow.size(); ++bin)
  {
    perRow[bin] += perRow[bin - 1];
  }
  std::vector<std::size_t> byRow(perRow.back());
  {
    std::vector<std::size_t> next(perRow.begin(), perRow.end() - 1);
    for (std::size_t position = 0; position < positions; ++position)
    {
      if (rows[position] != Outside)
      {
        byRow[next[static_cast<std::size_t>(rows[position])]++] = position;
      }
    }
  }

  // Zones of different rows never touch one another, so each row is grown
  // on its own thread; a voxel is marked by the thread of its row alone.
  std::vector<std::uint8_t> visited(positions, 0);
  ForEachItem(
    zones.size(), byRow.size(),
    [&](std::size_t bin)
    {
      std::vector<std::size_t> stack;
      const std::int32_t row = static_cast<std::int32_t>(bin);
      for (std::size_t k = perRow[bin]; k < perRow[bin + 1]; ++k)
      {
        const std::size_t seed = byRow[k];
        if (visited[seed] != 0)
        {
          continue;
        }
        visited[seed] = 1;
        stack.assign(1, seed);
        int count = 0;
        while (!stack.empty())
        {
          const std::size_t q = stack.back();
          stack.pop_back();
          ++count;
          for (const long step : steps)
          {
            const std::size_t n = static_cast<std::size_t>(static_cast<long>(q) + step);
            if (rows[n] == row && visited[n] == 0)
            {
              visited[n] = 1;
              stack.push_back(n);
            }
          }
        }
        zones[bin][count] += 1;
      }
    });
  return zones;
}

template <class TImage>
void GLSZMFeatures<TImage>::ComputeSizeZoneFeatures(const SizeZoneMatrixHolder& holder)
{
  const Eigen::MatrixXd& m = holder.matrix;
  std::vector<std::map<int, double>> cells(static_cast<std::size_t>(m.rows()));
  for (Eigen::Index i = 0; i < m.rows(); ++i)
  {
    for (Eigen::Index j = 0; j < m.cols(); ++j)
    {
      if (m(i, j) != 0)
      {
        cells[static_cast<std::size_t>(i)][static_cast<int>(j) + 1] = m(i, j);
      }
    }
  }
  ComputeFeaturesFromZones(cells, static_cast<int>(m.cols()));
}

// The matrix of a brain-sized region is as wide as its largest zone (a
// million columns and more) and nearly empty, so the sums run over the
// cells that hold zones, row by row and size by size: the order of the
// full matrix's loops. An empty cell adds exactly 0 to every sum, so each
// value is the one the full loops give.
template <class TImage>
void GLSZMFeatures<TImage>::ComputeFeaturesFromZones(const std::vector<std::map<int, double>>& zonesPerRow,
                                                     int columns)
{
  const std::size_t rows = zonesPerRow.size();
  // Zone counts are whole numbers: their sums are exact in any order.
  double zones = 0;
  std::vector<double> perGreyLevel(rows, 0.0);
  std::map<int, double> perZoneSize;
  for (std::size_t i = 0; i < rows; ++i)
  {
    for (const auto& [size, count] : zonesPerRow[i])
    {
      perGreyLevel[i] += count;
      perZoneSize[size] += count;
      zones += count;
    }
  }
  auto probability = [zones](double count)
  {
    const double p = count / zones;
    return std::isnan(p) ? 0.0 : p;
  };

  double smallZone = 0, largeZone = 0, lowGrey = 0, highGrey = 0;
  double smallLow = 0, smallHigh = 0, largeLow = 0, largeHigh = 0;
  double greyNonUniformity = 0, sizeNonUniformity = 0, voxels = 0;
  double greyMean = 0, sizeMean = 0, entropy = 0;
  for (std::size_t i = 0; i < rows; ++i)
  {
    const double g = static_cast<double>(i) + 1;
    for (const auto& [size, count] : zonesPerRow[i])
    {
      const double s = static_cast<double>(size);
      const double p = probability(count);
      smallLow += count / (g * g) / (s * s);
      smallHigh += count * (g * g) / (s * s);
      largeLow += count * (s * s) / (g * g);
      largeHigh += count * (g * g) * (s * s);
      voxels += count * s;
      greyMean += g * p;
      sizeMean += s * p;
      if (p > 0)
      {
        entropy += p * std::log(p) / (-0.6931471805599453);
      }
    }
  }
  for (std::size_t i = 0; i < rows; ++i)
  {
    const double g = static_cast<double>(i) + 1;
    lowGrey += perGreyLevel[i] / (g * g);
    highGrey += perGreyLevel[i] * (g * g);
    greyNonUniformity += perGreyLevel[i] * perGreyLevel[i];
  }
  for (const auto& [size, count] : perZoneSize)
  {
    if (size > columns)
    {
      continue;
    }
    const double s = static_cast<double>(size);
    smallZone += count / (s * s);
    largeZone += count * (s * s);
    sizeNonUniformity += count * count;
  }
  double greyVariance = 0, sizeVariance = 0;
  for (std::size_t i = 0; i < rows; ++i)
  {
    for (const auto& [size, count] : zonesPerRow[i])
    {
      const double g = static_cast<double>(i) + 1 - greyMean;
      const double s = static_cast<double>(size) - sizeMean;
      const double p = probability(count);
      greyVariance += g * g * p;
      sizeVariance += s * s * p;
    }
  }

  auto& features = this->m_features;
  features["SmallZoneEmphasis"] = smallZone / zones;
  features["LargeZoneEmphasis"] = largeZone / zones;
  features["LowGreyLevelEmphasis"] = lowGrey / zones;
  features["HighGreyLevelEmphasis"] = highGrey / zones;
  features["SmallZoneLowGreyLevelEmphasis"] = smallLow / zones;
  features["SmallZoneHighGreyLevelEmphasis"] = smallHigh / zones;
  features["LargeZoneLowGreyLevelEmphasis"] = largeLow / zones;
  features["LargeZoneHighGreyLevelEmphasis"] = largeHigh / zones;
  features["GreyLevelNonUniformity"] = greyNonUniformity / zones;
  features["GreyLevelNonUniformityNormalized"] = greyNonUniformity / (zones * zones);
  features["ZoneSizeNonUniformity"] = sizeNonUniformity / zones;
  features["ZoneSizeNoneUniformityNormalized"] = sizeNonUniformity / (zones * zones);
  features["ZonePercentage"] = zones / voxels;
  features["GreyLevelMean"] = greyMean;
  features["GreyLevelVariance"] = greyVariance;
  features["ZoneSizeMean"] = sizeMean;
  features["ZoneSizeVariance"] = sizeVariance;
  features["ZoneSizeEntropy"] = entropy;
}

template class GLSZMFeatures<itk::Image<float, 2>>;
template class GLSZMFeatures<itk::Image<float, 3>>;
