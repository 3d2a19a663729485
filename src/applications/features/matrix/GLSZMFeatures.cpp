#include "GLSZMFeatures.h"

#include "ParallelWork.h"
#include "RecentResults.h"
#include "TextureRange.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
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

// Per row the number of zones of each size, small sizes counted in an array
// first.
void CountZoneSizes(const std::vector<std::uint32_t>& zoneRows, const std::vector<std::uint32_t>& zoneSizes,
                    std::vector<std::map<int, double>>& zones)
{
  constexpr std::uint32_t SmallSizes = 256;
  std::vector<std::uint64_t> small(zones.size() * SmallSizes, 0);
  for (std::size_t zone = 0; zone < zoneSizes.size(); ++zone)
  {
    if (zoneSizes[zone] < SmallSizes)
    {
      ++small[zoneRows[zone] * SmallSizes + zoneSizes[zone]];
    }
    else
    {
      zones[zoneRows[zone]][static_cast<int>(zoneSizes[zone])] += 1;
    }
  }
  for (std::size_t row = 0; row < zones.size(); ++row)
  {
    for (std::uint32_t zoneSize = 1; zoneSize < SmallSizes; ++zoneSize)
    {
      if (small[row * SmallSizes + zoneSize] > 0)
      {
        zones[row][static_cast<int>(zoneSize)] += static_cast<double>(small[row * SmallSizes + zoneSize]);
      }
    }
  }
}

// Joins the sets of neighbouring slabs, each slab's own sets joined
// already: in rounds of doubling width, slab k (a multiple of half but not of
// 2 half) meets the slabs before it through its first planes, while the
// slabs from k - half to k + half hold every set either reaches, so the
// seams of one round touch disjoint sets and run side by side.
// joinSeam(k) joins slab k's first planes with what lies before them;
// workPerSeam is its voxels, for the number of workers.
void JoinSlabSeams(std::size_t slabs, std::size_t workPerSeam, const std::function<void(std::size_t slab)>& joinSeam)
{
  for (std::size_t half = 1; half < slabs; half *= 2)
  {
    std::vector<std::size_t> seams;
    for (std::size_t k = half; k < slabs; k += 2 * half)
    {
      seams.push_back(k);
    }
    orvel::RunJobs(
      seams.size(), [&](std::size_t m) { joinSeam(seams[m]); }, orvel::WorkersForVoxels(seams.size() * workPerSeam));
  }
}

// The zones of a region whose neighbours include the voxels one step along
// x, grown from stretches: a stretch is a maximal run of a line's region
// voxels (mask above 0) of one row, all in one zone. Two stretches of one
// row meet when a voxel of one has a voxel of the other at a neighbour
// offset; for the offsets between one line and another (dy, dz) with steps
// dx from a to b along x, the stretch [first, end) of the one meets the
// stretch [f, e) of the other when [first + a, end - 1 + b] and [f, e - 1]
// share a voxel. The zones are the connected sets of a union-find over the
// stretches, numbered in buffer order (each set's root its first stretch,
// so parent[k] <= k), joined in slabs of planes on several threads and then
// across the slabs' first planes in rounds, every round on disjoint groups
// of slabs: the sets of the voxel-by-voxel union-find, with a step per
// stretch instead of per voxel.
template <class TImage, class Offsets>
void CountZonesOfStretches(const TImage* image, const TImage* mask, double lowerBound, double binWidth, int binCount,
                           const std::array<long, TImage::ImageDimension>& low,
                           const std::array<long, TImage::ImageDimension>& size, const Offsets& offsets,
                           std::vector<std::map<int, double>>& zones)
{
  constexpr unsigned int D = TImage::ImageDimension;
  struct Stretch
  {
    std::int32_t first;
    std::int32_t end;
    std::uint32_t row;
  };
  // The lines of the box (x fastest), by the coordinates of axes 1 .. D - 1;
  // a plane is the lines of one coordinate along the last axis.
  std::array<long, D> lineStride{};
  std::size_t lines = 1;
  for (unsigned int a = 1; a < D; ++a)
  {
    lineStride[a] = static_cast<long>(lines);
    lines *= static_cast<std::size_t>(size[a]);
  }
  const std::size_t planes = static_cast<std::size_t>(size[D - 1]);
  const std::size_t linesPerPlane = lines / planes;
  const auto bounds = mask->GetBufferedRegion();
  std::array<long, D> bufferStride{};
  bufferStride[0] = 1;
  for (unsigned int a = 1; a < D; ++a)
  {
    bufferStride[a] = bufferStride[a - 1] * static_cast<long>(bounds.GetSize()[a - 1]);
  }
  auto lineCoordinates = [&](std::size_t line)
  {
    std::array<long, D> at{};
    for (unsigned int a = 1; a < D; ++a)
    {
      at[a] = static_cast<long>(line % static_cast<std::size_t>(size[a]));
      line /= static_cast<std::size_t>(size[a]);
    }
    return at;
  };

  // Each plane's stretches, line by line, on several threads; then all of
  // them in buffer order, line l's from lineStart[l] to lineStart[l + 1].
  const float* values = image->GetBufferPointer();
  const float* maskValues = mask->GetBufferPointer();
  std::vector<std::vector<Stretch>> planeStretches(planes);
  std::vector<std::uint32_t> lineStart(lines + 1, 0);
  orvel::RunJobs(
    planes,
    [&](std::size_t plane)
    {
      std::vector<Stretch>& found = planeStretches[plane];
      // The row of each voxel of a line (Outside off the region), a row
      // being a function of the value alone.
      constexpr std::uint32_t Outside = 0xffffffff;
      std::vector<std::uint32_t> lineRows(static_cast<std::size_t>(size[0]), Outside);
      RecentResults<float, std::uint32_t> recent;
      auto rowOf = [&](float value)
      { return static_cast<std::uint32_t>(BinOf(value, lowerBound, binWidth, binCount)); };
      for (std::size_t line = plane * linesPerPlane; line < (plane + 1) * linesPerPlane; ++line)
      {
        const std::array<long, D> at = lineCoordinates(line);
        long buffer = low[0] - bounds.GetIndex()[0];
        for (unsigned int a = 1; a < D; ++a)
        {
          buffer += (at[a] + low[a] - bounds.GetIndex()[a]) * bufferStride[a];
        }
        bool any = false;
        for (long x = 0; x < size[0]; ++x)
        {
          const bool inside = maskValues[buffer + x] > 0;
          lineRows[static_cast<std::size_t>(x)] = inside ? recent.Get(values[buffer + x], rowOf) : Outside;
          any = any || inside;
        }
        if (!any)
        {
          continue;
        }
        const std::size_t before = found.size();
        for (long x = 0; x < size[0];)
        {
          const std::uint32_t row = lineRows[static_cast<std::size_t>(x)];
          long end = x + 1;
          while (end < size[0] && lineRows[static_cast<std::size_t>(end)] == row)
          {
            ++end;
          }
          if (row != Outside)
          {
            found.push_back({ static_cast<std::int32_t>(x), static_cast<std::int32_t>(end), row });
          }
          x = end;
        }
        lineStart[line + 1] = static_cast<std::uint32_t>(found.size() - before);
      }
    },
    orvel::WorkersForVoxels(lines * static_cast<std::size_t>(size[0])));
  std::vector<std::size_t> planeFirst(planes + 1, 0);
  for (std::size_t plane = 0; plane < planes; ++plane)
  {
    planeFirst[plane + 1] = planeFirst[plane] + planeStretches[plane].size();
  }
  const std::size_t count = planeFirst[planes];
  if (count > std::numeric_limits<std::uint32_t>::max())
  {
    throw std::invalid_argument("The size zones of a region of " + std::to_string(count) +
                                " stretches cannot be counted: at most " +
                                std::to_string(std::numeric_limits<std::uint32_t>::max()) + " fit.");
  }
  for (std::size_t line = 0; line < lines; ++line)
  {
    lineStart[line + 1] += lineStart[line];
  }
  std::vector<Stretch> stretches(count);
  orvel::RunJobs(
    planes,
    [&](std::size_t plane)
    {
      std::copy(planeStretches[plane].begin(), planeStretches[plane].end(),
                stretches.begin() + static_cast<std::ptrdiff_t>(planeFirst[plane]));
      std::vector<Stretch>().swap(planeStretches[plane]);
    },
    orvel::WorkersForVoxels(count));

  // The neighbour lines one step back (earlier in buffer order), each with
  // its steps along x as intervals [a, b]; the offsets and their opposites
  // give every pair of neighbours once as a step back.
  struct LineStep
  {
    std::array<long, D> towards{}; // along axes 1 .. D - 1
    std::vector<std::pair<long, long>> spans;
  };
  std::vector<LineStep> lineSteps;
  long reachBack = 0; // planes
  {
    std::vector<std::pair<std::array<long, D>, std::vector<long>>> groups;
    for (const auto& offset : offsets)
    {
      for (const long sign : { 1L, -1L })
      {
        std::array<long, D> step{};
        for (unsigned int a = 0; a < D; ++a)
        {
          step[a] = sign * static_cast<long>(offset[a]);
        }
        // Back: the last non-zero component negative.
        int last = -1;
        for (unsigned int a = 0; a < D; ++a)
        {
          if (step[a] != 0)
          {
            last = static_cast<int>(a);
          }
        }
        if (last < 0 || step[static_cast<unsigned int>(last)] > 0)
        {
          continue;
        }
        std::array<long, D> towards = step;
        towards[0] = 0;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == towards; });
        if (group == groups.end())
        {
          groups.push_back({ towards, {} });
          group = groups.end() - 1;
        }
        group->second.push_back(step[0]);
        reachBack = std::max(reachBack, -step[D - 1]);
      }
    }
    for (auto& [towards, steps] : groups)
    {
      std::sort(steps.begin(), steps.end());
      steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
      LineStep lineStep;
      lineStep.towards = towards;
      for (const long step : steps)
      {
        if (!lineStep.spans.empty() && lineStep.spans.back().second + 1 == step)
        {
          lineStep.spans.back().second = step;
        }
        else
        {
          lineStep.spans.push_back({ step, step });
        }
      }
      lineSteps.push_back(std::move(lineStep));
    }
  }

  std::unique_ptr<std::uint32_t[]> parent(new std::uint32_t[count]);
  std::uint32_t* const up = parent.get();
  for (std::size_t k = 0; k < count; ++k)
  {
    up[k] = static_cast<std::uint32_t>(k);
  }
  auto find = [up](std::uint32_t q)
  {
    while (up[q] != q)
    {
      up[q] = up[up[q]];
      q = up[q];
    }
    return q;
  };
  // Joins the stretches of a line with those of its neighbour lines whose
  // plane is at least fromPlane and below belowPlane: for each neighbour
  // line and span of steps along x (a lane), both lines' stretches in one
  // sweep.
  struct Lane
  {
    std::uint32_t next; // the neighbour line's first stretch
    std::uint32_t end;
    long a, b;
  };
  auto joinLine = [&](std::size_t line, std::size_t fromPlane, std::size_t belowPlane, std::vector<Lane>& lanes)
  {
    const std::uint32_t begin = lineStart[line], end = lineStart[line + 1];
    if (begin == end)
    {
      return;
    }
    const std::array<long, D> at = lineCoordinates(line);
    lanes.clear();
    for (const LineStep& lineStep : lineSteps)
    {
      long other = static_cast<long>(line);
      bool inBox = true;
      for (unsigned int a = 1; a < D; ++a)
      {
        const long c = at[a] + lineStep.towards[a];
        inBox = inBox && c >= 0 && c < size[a];
        other += lineStep.towards[a] * lineStride[a];
      }
      if (!inBox)
      {
        continue;
      }
      const std::size_t otherPlane = static_cast<std::size_t>(other) / linesPerPlane;
      if (otherPlane < fromPlane || otherPlane >= belowPlane)
      {
        continue;
      }
      const std::uint32_t otherBegin = lineStart[static_cast<std::size_t>(other)];
      const std::uint32_t otherEnd = lineStart[static_cast<std::size_t>(other) + 1];
      if (otherBegin == otherEnd)
      {
        continue;
      }
      for (const auto& [a, b] : lineStep.spans)
      {
        lanes.push_back({ otherBegin, otherEnd, a, b });
      }
    }
    for (const Lane& lane : lanes)
    {
      // The stretches' reaches [first + a, end - 1 + b] grow with the
      // stretch, so the first other stretch that can meet one only moves on.
      std::uint32_t next = lane.next;
      const std::uint32_t otherEnd = lane.end;
      const long a = lane.a, b = lane.b;
      for (std::uint32_t k = begin; k < end; ++k)
      {
        const Stretch s = stretches[k];
        const long from = s.first + a, to = s.end - 1 + b;
        while (next < otherEnd && stretches[next].end <= from)
        {
          ++next;
        }
        for (std::uint32_t m = next; m < otherEnd && stretches[m].first <= to; ++m)
        {
          if (stretches[m].row == s.row)
          {
            const std::uint32_t root = find(k), other = find(m);
            if (other < root)
            {
              up[root] = other;
            }
            else if (other > root)
            {
              up[other] = root;
            }
          }
        }
      }
    }
  };

  const std::size_t thinnest = static_cast<std::size_t>(reachBack) + 1;
  const std::size_t slabs =
    count < (std::size_t{ 1 } << 14) ? 1 : std::max<std::size_t>(1, std::min<std::size_t>(64, planes / thinnest));
  std::vector<std::size_t> slabStart(slabs + 1);
  for (std::size_t k = 0; k <= slabs; ++k)
  {
    slabStart[k] = planes * k / slabs;
  }
  orvel::RunJobs(
    slabs,
    [&](std::size_t k)
    {
      std::vector<Lane> lanes;
      for (std::size_t line = slabStart[k] * linesPerPlane; line < slabStart[k + 1] * linesPerPlane; ++line)
      {
        joinLine(line, slabStart[k], slabStart[k + 1], lanes);
      }
    },
    orvel::WorkersForVoxels(lines * static_cast<std::size_t>(size[0])));
  JoinSlabSeams(slabs, linesPerPlane * static_cast<std::size_t>(size[0] * reachBack),
                [&](std::size_t k)
                {
                  const std::size_t first = slabStart[k];
                  const std::size_t last = std::min(slabStart[k + 1], first + static_cast<std::size_t>(reachBack));
                  std::vector<Lane> lanes;
                  for (std::size_t line = first * linesPerPlane; line < last * linesPerPlane; ++line)
                  {
                    joinLine(line, 0, first, lanes);
                  }
                });

  // Zone numbers in buffer order of the roots, and each zone's row and
  // size: a stretch's parent comes earlier, so its zone is known by then.
  std::vector<std::uint32_t> zoneRows, zoneSizes;
  for (std::size_t k = 0; k < count; ++k)
  {
    const std::uint32_t above = up[k];
    std::uint32_t zone = 0;
    if (above == k)
    {
      zone = static_cast<std::uint32_t>(zoneSizes.size());
      zoneRows.push_back(stretches[k].row);
      zoneSizes.push_back(0);
    }
    else
    {
      zone = up[above];
    }
    up[k] = zone;
    zoneSizes[zone] += static_cast<std::uint32_t>(stretches[k].end - stretches[k].first);
  }
  CountZoneSizes(zoneRows, zoneSizes, zones);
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
    low[a] = std::max(this->MaskLow()[a], bounds.GetIndex()[a]);
    const long high = std::min(this->MaskHigh()[a], bounds.GetIndex()[a] + static_cast<long>(bounds.GetSize()[a]) - 1);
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
  if (positions > std::numeric_limits<std::uint32_t>::max())
  {
    throw std::invalid_argument("The size zones of a region whose box holds " + std::to_string(positions) +
                                " voxels cannot be counted: at most " +
                                std::to_string(std::numeric_limits<std::uint32_t>::max()) + " fit.");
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
  // Rows fit 16 bits (CheckBins allows at most MaximumTextureBins).
  constexpr std::uint16_t Outside = 0xffff;

  // With the step along x among the neighbours, every stretch of a line's
  // region voxels of one row lies in one zone: the zones are grown from
  // those stretches.
  for (const long step : steps)
  {
    if (step == -1)
    {
      CountZonesOfStretches<TImage>(image, mask, holder.lowerBound, holder.binWidth, holder.binCount, low, size,
                                    offsets, zones);
      return zones;
    }
  }

  // Row of every region voxel (mask above 0), Outside elsewhere (the margin
  // too), filled plane by plane on several threads.
  std::vector<std::uint16_t> rows(positions, Outside);
  std::array<long, D> bufferStride{};
  bufferStride[0] = 1;
  for (unsigned int a = 1; a < D; ++a)
  {
    bufferStride[a] = bufferStride[a - 1] * static_cast<long>(bounds.GetSize()[a - 1]);
  }
  const float* values = image->GetBufferPointer();
  const float* maskValues = mask->GetBufferPointer();
  const std::size_t lines = positions / static_cast<std::size_t>(padded[0]);
  const std::size_t linesPerPlane = D > 1 ? static_cast<std::size_t>(padded[1]) : 1;
  orvel::RunJobs(
    lines / linesPerPlane,
    [&](std::size_t plane)
    {
      for (std::size_t line = plane * linesPerPlane; line < (plane + 1) * linesPerPlane; ++line)
      {
        bool inBox = true;
        long buffer = low[0] - bounds.GetIndex()[0];
        std::size_t rest = line;
        for (unsigned int a = 1; a < D; ++a)
        {
          const long inside = static_cast<long>(rest % static_cast<std::size_t>(padded[a])) - reach[a];
          rest /= static_cast<std::size_t>(padded[a]);
          inBox = inBox && inside >= 0 && inside < size[a];
          buffer += (inside + low[a] - bounds.GetIndex()[a]) * bufferStride[a];
        }
        if (!inBox)
        {
          continue;
        }
        std::uint16_t* lineRows = rows.data() + line * static_cast<std::size_t>(padded[0]) + reach[0];
        for (long x = 0; x < size[0]; ++x)
        {
          if (maskValues[buffer + x] > 0)
          {
            lineRows[x] = static_cast<std::uint16_t>(
              BinOf(values[buffer + x], holder.lowerBound, holder.binWidth, holder.binCount));
          }
        }
      }
    },
    orvel::WorkersForVoxels(positions));

  // The zones are the connected sets of a union-find over the positions:
  // each region voxel is joined to its neighbours of the same row one step
  // back (earlier in buffer order; every pair of neighbours is one such
  // step), a set's root being its first position, so parent[q] <= q.
  // Slabs of planes are joined on several threads, then the neighbours
  // across each slab's first planes in rounds, every round on disjoint
  // groups of slabs.
  std::vector<long> backSteps;
  long farthestBack = 0;
  for (const long step : steps)
  {
    // An offset and its opposite give the same step back: each step once.
    if (step < 0 && std::find(backSteps.begin(), backSteps.end(), step) == backSteps.end())
    {
      backSteps.push_back(step);
      farthestBack = std::max(farthestBack, -step);
    }
  }
  const std::size_t planes = static_cast<std::size_t>(padded[D - 1]);
  const std::size_t planePositions = positions / planes;
  // A slab is at least reach + 1 planes thick, so a neighbour one step back
  // lies in the slab or the one before it.
  const std::size_t thinnest = static_cast<std::size_t>(reach[D - 1]) + 1;
  const std::size_t slabs =
    positions < (std::size_t{ 1 } << 16) ? 1 : std::max<std::size_t>(1, std::min<std::size_t>(64, planes / thinnest));
  std::vector<std::size_t> slabStart(slabs + 1);
  for (std::size_t k = 0; k <= slabs; ++k)
  {
    slabStart[k] = (planes * k / slabs) * planePositions;
  }
  std::unique_ptr<std::uint32_t[]> parent(new std::uint32_t[positions]);
  std::uint32_t* const up = parent.get();
  auto find = [up](std::uint32_t q)
  {
    while (up[q] != q)
    {
      up[q] = up[up[q]];
      q = up[q];
    }
    return q;
  };
  auto join = [up, &find](std::uint32_t a, std::uint32_t b)
  {
    a = find(a);
    b = find(b);
    if (a != b)
    {
      up[std::max(a, b)] = std::min(a, b);
    }
  };
  // When a voxel's neighbour one step back along x (q - 1) has its row, the
  // two are joined first, and a step back s whose neighbour q + s is also a
  // neighbour of q - 1 one step back (s + 1 a step back) needs no look:
  // that neighbour was joined to q - 1 when q - 1 was visited, if its row is
  // theirs. Only the other steps are looked at then (4 of the 13 of the
  // 26 neighbours). The sets, and so the zones, are the same.
  const bool alongX = std::find(backSteps.begin(), backSteps.end(), -1L) != backSteps.end();
  std::vector<long> uncovered;
  for (const long step : backSteps)
  {
    if (step != -1 && std::find(backSteps.begin(), backSteps.end(), step + 1) == backSteps.end())
    {
      uncovered.push_back(step);
    }
  }
  orvel::RunJobs(
    slabs,
    [&](std::size_t k)
    {
      const std::size_t first = slabStart[k];
      for (std::size_t q = first; q < slabStart[k + 1]; ++q)
      {
        const std::uint16_t row = rows[q];
        if (row == Outside)
        {
          continue;
        }
        up[q] = static_cast<std::uint32_t>(q);
        const bool sameAsBack = alongX && q > first && rows[q - 1] == row;
        if (sameAsBack)
        {
          // Both of this slab: the neighbour's set is whole so far for the
          // steps it covers.
          up[q] = find(static_cast<std::uint32_t>(q - 1));
        }
        for (const long step : sameAsBack ? uncovered : backSteps)
        {
          const std::size_t n = static_cast<std::size_t>(static_cast<long>(q) + step);
          if (n >= first && rows[n] == row)
          {
            join(static_cast<std::uint32_t>(q), static_cast<std::uint32_t>(n));
          }
        }
      }
    },
    orvel::WorkersForVoxels(positions));
  JoinSlabSeams(slabs, planePositions * static_cast<std::size_t>(thinnest),
                [&](std::size_t k)
                {
                  const std::size_t first = slabStart[k];
                  const std::size_t end = std::min(slabStart[k + 1], first + static_cast<std::size_t>(farthestBack));
                  for (std::size_t q = first; q < end; ++q)
                  {
                    const std::uint16_t row = rows[q];
                    if (row == Outside)
                    {
                      continue;
                    }
                    // As within a slab: a voxel of the same row one step back along x
                    // (visited just before, in the same set) has joined the neighbours
                    // the two share.
                    const bool sameAsBack = alongX && q > first && rows[q - 1] == row;
                    for (const long step : sameAsBack ? uncovered : backSteps)
                    {
                      const std::size_t n = static_cast<std::size_t>(static_cast<long>(q) + step);
                      if (n < first && rows[n] == row)
                      {
                        join(static_cast<std::uint32_t>(q), static_cast<std::uint32_t>(n));
                      }
                    }
                  }
                });

  // Zone numbers in buffer order of the roots, and each zone's row and size:
  // a position's parent comes earlier, so its zone is known by then.
  std::vector<std::uint32_t> zoneRows, zoneSizes;
  for (std::size_t q = 0; q < positions; ++q)
  {
    const std::uint16_t row = rows[q];
    if (row == Outside)
    {
      continue;
    }
    const std::uint32_t above = up[q];
    std::uint32_t zone = 0;
    if (above == q)
    {
      zone = static_cast<std::uint32_t>(zoneSizes.size());
      zoneRows.push_back(row);
      zoneSizes.push_back(0);
    }
    else
    {
      zone = up[above];
    }
    up[q] = zone;
    ++zoneSizes[zone];
  }
  CountZoneSizes(zoneRows, zoneSizes, zones);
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
void GLSZMFeatures<TImage>::ComputeFeaturesFromZones(const std::vector<std::map<int, double>>& zonesPerRow, int columns)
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
