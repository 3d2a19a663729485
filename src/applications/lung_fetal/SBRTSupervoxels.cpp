// Supervoxels of the lung field segmentation: an adaptive three-dimensional
// simple linear iterative clustering of the valid voxels over their PET/CT
// neighbourhoods, then one connected piece per supervoxel.
#include "SBRTLungField.h"

#include <Eigen/Core>
#include <itkConstNeighborhoodIterator.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <numeric>

namespace
{
// Scale of the normalised feature columns.
constexpr float featureScale = 10.0F;
// Relative change of the total distance below which the iterations stop.
constexpr double convergence = 1e-6;
} // namespace

void SBRTLungField::NormaliseColumns(std::vector<float>& matrix, std::size_t columns)
{
  const float scale = featureScale;
  if (columns == 0)
  {
    return;
  }
  const std::size_t rows = matrix.size() / columns;
  std::vector<double> norms(columns, 0.0);
  for (std::size_t row = 0; row < rows; ++row)
  {
    for (std::size_t column = 0; column < columns; ++column)
    {
      const double value = matrix[row * columns + column];
      norms[column] += value * value;
    }
  }
  for (double& norm : norms)
  {
    norm = std::sqrt(norm);
  }
  // Rows are scaled independently, in runs of rows on the toolkit's threads.
  constexpr std::size_t rowsPerRun = 1 << 14;
  itk::MultiThreaderBase::New()->ParallelizeArray(
    0, static_cast<itk::SizeValueType>((rows + rowsPerRun - 1) / rowsPerRun),
    [&](itk::SizeValueType run)
    {
      const std::size_t end = std::min(rows, (static_cast<std::size_t>(run) + 1) * rowsPerRun);
      for (std::size_t row = static_cast<std::size_t>(run) * rowsPerRun; row < end; ++row)
      {
        for (std::size_t column = 0; column < columns; ++column)
        {
          float& value = matrix[row * columns + column];
          if (norms[column] > 0.0)
          {
            value = static_cast<float>(value / norms[column]);
          }
          value *= scale;
        }
      }
    },
    nullptr);
}

void SBRTLungField::SupervoxelSegmentation()
{
  if (!m_voxelIndex)
  {
    throw SBRTLungFieldError("The images must be read before the supervoxels are made.");
  }
  ExtractVoxelFeatures();
  m_seeds.resize(static_cast<std::size_t>(m_featureLength) + 3);
  GenerateSeeds();
  PerformSLIC(m_compactness);
  EnforceLabelConnectivity();
}

void SBRTLungField::ExtractVoxelFeatures()
{
  std::cout << "Feature extraction..." << std::endl;
  const int side = 2 * m_neighbourhoodRadius + 1;
  const std::size_t neighbours = static_cast<std::size_t>(side) * side * side;
  m_featureLength = static_cast<int>(2 * neighbours);
  const std::size_t length = static_cast<std::size_t>(m_featureLength);
  m_voxelFeatures.assign(static_cast<std::size_t>(m_numberOfValidVoxels) * length, 0.0F);

  // The neighbourhood iterator's default boundary is the zero-flux Neumann one.
  // Every valid voxel fills its own row: the image is shared out in pieces.
  InputImageType::SizeType radius;
  radius.Fill(static_cast<itk::SizeValueType>(m_neighbourhoodRadius));
  itk::MultiThreaderBase::New()->ParallelizeImageRegion<3>(
    m_inputImage->GetLargestPossibleRegion(),
    [&](const InputImageType::RegionType& piece)
    {
      itk::ConstNeighborhoodIterator<InputImageType> neighbourhood(radius, m_inputImage, piece);
      itk::ImageRegionConstIterator<IndexImageType> index(m_voxelIndex, piece);
      for (neighbourhood.GoToBegin(); !neighbourhood.IsAtEnd(); ++neighbourhood, ++index)
      {
        const std::int64_t number = index.Get();
        if (number <= 0)
        {
          continue;
        }
        float* row = &m_voxelFeatures[static_cast<std::size_t>(number - 1) * length];
        for (std::size_t i = 0; i < neighbours; ++i)
        {
          const auto value = neighbourhood.GetPixel(i);
          row[2 * i] = value[0];
          row[2 * i + 1] = value[1];
        }
      }
    },
    nullptr);
  NormaliseColumns(m_voxelFeatures, length);
}

std::vector<int> SBRTLungField::GridPositions(std::uint64_t length, float step)
{
  const float size = static_cast<float>(length);
  auto count = static_cast<std::int64_t>(size / step + 0.5F);
  auto remainder = static_cast<std::int64_t>(size - static_cast<float>(count) * step);
  if (remainder < 0)
  {
    --count;
    remainder = static_cast<std::int64_t>(size - static_cast<float>(count) * step);
  }
  std::vector<int> positions;
  if (count < 1)
  {
    return positions;
  }
  const auto half = static_cast<std::int64_t>(0.5F * step);
  for (std::int64_t k = 0; k < count; ++k)
  {
    const auto shift =
      static_cast<std::int64_t>(static_cast<double>(k) * (static_cast<double>(remainder) / static_cast<double>(count)));
    const float position = static_cast<float>(shift) + static_cast<float>(k) * step + static_cast<float>(half);
    positions.push_back(static_cast<int>(position));
  }
  return positions;
}

void SBRTLungField::GenerateSeeds()
{
  std::cout << "Generate seeds ..." << std::endl;
  m_step = std::cbrt(m_supervoxelSize) + 0.5F;
  m_seeds.resize(static_cast<std::size_t>(m_featureLength) + 3);
  const std::vector<int> grid[3] = { GridPositions(m_size[0], m_step), GridPositions(m_size[1], m_step),
                                     GridPositions(m_size[2], m_step) };
  const std::size_t length = static_cast<std::size_t>(m_featureLength);
  for (const int cz : grid[2])
  {
    for (const int cy : grid[1])
    {
      for (const int cx : grid[0])
      {
        if (!IsValid(cx, cy, cz))
        {
          continue;
        }
        // The seed moves to the lowest gradient among the 2 x 2 x 2 voxels
        // that end at the grid point.
        std::int64_t seed[3] = { cx, cy, cz };
        float best = m_gradientMagnitude->GetPixel({ { cx, cy, cz } });
        for (int z = cz - 1; z <= cz; ++z)
        {
          for (int y = cy - 1; y <= cy; ++y)
          {
            for (int x = cx - 1; x <= cx; ++x)
            {
              if (IsValid(x, y, z))
              {
                const float gradient = m_gradientMagnitude->GetPixel({ { x, y, z } });
                if (gradient < best)
                {
                  best = gradient;
                  seed[0] = x;
                  seed[1] = y;
                  seed[2] = z;
                }
              }
            }
          }
        }
        const std::int64_t number = VoxelNumber(seed[0], seed[1], seed[2]);
        const float* row = &m_voxelFeatures[static_cast<std::size_t>(number - 1) * length];
        for (std::size_t j = 0; j < length; ++j)
        {
          m_seeds[j].push_back(row[j]);
        }
        for (int axis = 0; axis < 3; ++axis)
        {
          m_seeds[length + static_cast<std::size_t>(axis)].push_back(static_cast<float>(seed[axis]));
        }
      }
    }
  }
}

void SBRTLungField::PerformSLIC(float compactness)
{
  std::cout << "Perform SLIC..." << std::endl;
  m_movedVoxels.clear();
  if (m_maxIterations <= 0)
  {
    return;
  }
  const std::size_t length = static_cast<std::size_t>(m_featureLength);
  const std::size_t seedCount = m_seeds.empty() ? 0 : m_seeds[0].size();
  const std::size_t validCount = static_cast<std::size_t>(m_numberOfValidVoxels);
  const auto spatialWeight = static_cast<float>(static_cast<double>(compactness) / (m_step * m_step));
  const auto window = static_cast<std::int64_t>(m_step);
  constexpr float farthest = std::numeric_limits<float>::max();

  std::vector<float> normaliser(seedCount, featureScale);
  std::vector<float> newNormaliser(seedCount);
  std::vector<float> distance(validCount);
  // Counts and sums of the seed update: 64-bit and double, so that large
  // supervoxels keep exact counts and means.
  std::vector<std::int64_t> counts(seedCount);
  double previousTotal = 0.0;
  const IndexImageType::PixelType* numbers = m_voxelIndex->GetBufferPointer();
  int* labels = m_slicLabels->GetBufferPointer();
  const auto sizeX = static_cast<std::int64_t>(m_size[0]);
  const auto sizeY = static_cast<std::int64_t>(m_size[1]);
  const auto sizeZ = static_cast<std::int64_t>(m_size[2]);

  // Each seed's window: [low, high) along every axis.
  struct Window
  {
    std::int64_t low[3];
    std::int64_t high[3];
  };
  std::vector<Window> windows(seedCount);
  // Per slice, the seeds whose window reaches it, in ascending order.
  std::vector<std::vector<std::size_t>> seedsOfSlice(static_cast<std::size_t>(sizeZ));
  // The slices are shared out in runs of neighbouring slices; per run, the
  // largest feature distance of the voxels each seed took there.
  const auto threads = itk::MultiThreaderBase::New();
  const std::int64_t runCount = std::max<std::int64_t>(
    1, std::min<std::int64_t>(sizeZ, 4 * static_cast<std::int64_t>(threads->GetNumberOfWorkUnits())));
  std::vector<std::vector<float>> runNormaliser(static_cast<std::size_t>(runCount), std::vector<float>(seedCount));
  // The seeds' features, one row per seed.
  std::vector<float> seedRows(seedCount * length);
  for (std::size_t k = 0; k < seedCount; ++k)
  {
    for (std::size_t j = 0; j < length; ++j)
    {
      seedRows[k * length + j] = m_seeds[j][k];
    }
  }
  // The valid voxels of every seed, in offset order: first[k] .. first[k + 1].
  std::vector<std::size_t> first(seedCount + 1);
  std::vector<std::size_t> members(validCount);
  std::vector<std::int64_t> coordinateSums(3 * seedCount);
  const std::size_t runs = static_cast<std::size_t>(runCount);
  // Per run of slices: its members of every seed, their coordinate sums, and
  // where its next member of every seed goes in the list.
  std::vector<std::int64_t> runCounts(runs * seedCount);
  std::vector<std::int64_t> runCoordinateSums(runs * 3 * seedCount);
  std::vector<std::size_t> runNext(runs * seedCount);
  // Calls visit(offset, number, x, y, z) for the valid voxels of the slices
  // of run r, in offset order.
  const auto ForEachValidVoxelOfRun = [&](std::int64_t r, const auto& visit)
  {
    for (std::int64_t z = r * sizeZ / runCount; z < (r + 1) * sizeZ / runCount; ++z)
    {
      for (std::int64_t y = 0; y < sizeY; ++y)
      {
        std::size_t offset = static_cast<std::size_t>((z * sizeY + y) * sizeX);
        for (std::int64_t x = 0; x < sizeX; ++x, ++offset)
        {
          const std::int64_t number = numbers[offset];
          if (number > 0)
          {
            visit(offset, number, x, y, z);
          }
        }
      }
    }
  };
  std::vector<std::size_t> runFirstSeed(runs + 1);
  // The seed of every valid voxel after the previous iteration, and per run
  // the number of its voxels that moved to another seed in this one.
  std::vector<int> previousLabels(validCount, -1);
  std::vector<std::size_t> runMoved(runs);

  std::size_t fewestMoved = std::numeric_limits<std::size_t>::max();
  int stalled = 0;
  for (int iteration = 0; iteration < m_maxIterations; ++iteration)
  {
    for (auto& slice : seedsOfSlice)
    {
      slice.clear();
    }
    for (std::size_t k = 0; k < seedCount; ++k)
    {
      const float centre[3] = { m_seeds[length][k], m_seeds[length + 1][k], m_seeds[length + 2][k] };
      const std::int64_t size[3] = { sizeX, sizeY, sizeZ };
      for (int axis = 0; axis < 3; ++axis)
      {
        windows[k].low[axis] = std::max<std::int64_t>(0, static_cast<std::int64_t>(centre[axis] - window));
        windows[k].high[axis] = std::min<std::int64_t>(size[axis], static_cast<std::int64_t>(centre[axis] + window));
      }
      for (std::int64_t z = windows[k].low[2]; z < windows[k].high[2]; ++z)
      {
        seedsOfSlice[static_cast<std::size_t>(z)].push_back(k);
      }
    }

    // Assignment: every voxel meets the seeds whose window holds it in
    // ascending seed order, so a voxel's nearest seed, its distance and the
    // seeds' normalisers do not depend on how the slices are shared out.
    // Slices are independent: one voxel belongs to one slice.
    threads->ParallelizeArray(
      0, static_cast<itk::SizeValueType>(runCount),
      [&](itk::SizeValueType run)
      {
        std::vector<float>& largest = runNormaliser[run];
        std::fill(largest.begin(), largest.end(), 0.0F);
        const auto r = static_cast<std::int64_t>(run);
        // The run's voxels start unassigned: their numbers run on from the
        // first valid voxel of its first slice.
        ForEachValidVoxelOfRun(r, [&](std::size_t, std::int64_t number, std::int64_t, std::int64_t, std::int64_t)
                               { distance[static_cast<std::size_t>(number - 1)] = farthest; });
        for (std::int64_t z = r * sizeZ / runCount; z < (r + 1) * sizeZ / runCount; ++z)
        {
          const auto slice = static_cast<std::size_t>(z);
          for (std::int64_t y = 0; y < sizeY; ++y)
          {
            for (const std::size_t k : seedsOfSlice[slice])
            {
              const Window& w = windows[k];
              if (y < w.low[1] || y >= w.high[1])
              {
                continue;
              }
              const Eigen::Map<const Eigen::VectorXf> seedVector(&seedRows[k * length],
                                                                 static_cast<Eigen::Index>(length));
              const float sx = m_seeds[length][k];
              const float sy = m_seeds[length + 1][k];
              const float sz = m_seeds[length + 2][k];
              const float dy = static_cast<float>(y) - sy;
              const float dz = static_cast<float>(z) - sz;
              for (std::int64_t x = w.low[0]; x < w.high[0]; ++x)
              {
                const std::size_t offset = static_cast<std::size_t>((z * sizeY + y) * sizeX + x);
                const std::int64_t number = numbers[offset];
                if (number <= 0)
                {
                  continue;
                }
                float& best = distance[static_cast<std::size_t>(number - 1)];
                const float dx = static_cast<float>(x) - sx;
                const float spatialTerm = (dx * dx + dy * dy + dz * dz) * spatialWeight;
                // The feature term is never negative: a seed whose spatial term
                // alone reaches the best distance cannot take the voxel.
                if (!(spatialTerm < best))
                {
                  continue;
                }
                const float* row = &m_voxelFeatures[static_cast<std::size_t>(number - 1) * length];
                const float featureDistance =
                  (Eigen::Map<const Eigen::VectorXf>(row, static_cast<Eigen::Index>(length)) - seedVector)
                    .squaredNorm();
                const float total = featureDistance / normaliser[k] + spatialTerm;
                if (total < best)
                {
                  best = total;
                  labels[offset] = static_cast<int>(k);
                  if (featureDistance > largest[k])
                  {
                    largest[k] = featureDistance;
                  }
                }
              }
            }
          }
        }
        // The run's voxels that moved: its slices are its own.
        std::size_t moved = 0;
        ForEachValidVoxelOfRun(r,
                               [&](std::size_t offset, std::int64_t number, std::int64_t, std::int64_t, std::int64_t)
                               {
                                 int& previous = previousLabels[static_cast<std::size_t>(number - 1)];
                                 moved += labels[offset] != previous ? 1 : 0;
                                 previous = labels[offset];
                               });
        runMoved[run] = moved;
      },
      nullptr);
    std::fill(newNormaliser.begin(), newNormaliser.end(), 0.0F);
    for (const auto& largest : runNormaliser)
    {
      for (std::size_t k = 0; k < seedCount; ++k)
      {
        newNormaliser[k] = std::max(newNormaliser[k], largest[k]);
      }
    }
    normaliser = newNormaliser;

    double total = 0.0;
    for (const float value : distance)
    {
      if (value != farthest)
      {
        total += value;
      }
    }
    // The iterations end when the total distance stays put or the labels
    // stop settling: no voxel moved to another seed, or for
    // m_stallIterations iterations in a row no fewer voxels moved than the
    // fewest so far. The adaptive normalisers keep a share of the boundary
    // voxels trading seeds for ever (0.1 % to 2 % of a chest per iteration,
    // depending on its noise), so the moves fall to a floor, not to 0.
    const std::size_t moved = std::accumulate(runMoved.begin(), runMoved.end(), std::size_t{ 0 });
    m_movedVoxels.push_back(static_cast<std::int64_t>(moved));
    if (iteration > 0 && moved < fewestMoved)
    {
      fewestMoved = moved;
      stalled = 0;
    }
    else if (iteration > 0)
    {
      ++stalled;
    }
    if (iteration > 0 && (std::abs(previousTotal - total) < convergence * previousTotal || moved == 0 ||
                          (m_stallIterations > 0 && stalled >= m_stallIterations)))
    {
      break;
    }

    // Seed update: the members of every seed listed in offset order (a
    // counting sort), then each seed's feature means summed in that order.
    // Coordinate sums are whole numbers, exact in any order. Each run of
    // slices counts its own members; a seed's members of run r follow those
    // of the runs before it, so the list keeps the offset order.
    threads->ParallelizeArray(
      0, static_cast<itk::SizeValueType>(runs),
      [&](itk::SizeValueType run)
      {
        std::int64_t* count = runCounts.data() + run * seedCount;
        std::int64_t* sums = runCoordinateSums.data() + run * 3 * seedCount;
        std::fill(count, count + seedCount, 0);
        std::fill(sums, sums + 3 * seedCount, 0);
        ForEachValidVoxelOfRun(static_cast<std::int64_t>(run),
                               [&](std::size_t offset, std::int64_t, std::int64_t x, std::int64_t y, std::int64_t z)
                               {
                                 const int k = labels[offset];
                                 if (k >= 0)
                                 {
                                   ++count[k];
                                   std::int64_t* sum = &sums[3 * static_cast<std::size_t>(k)];
                                   sum[0] += x;
                                   sum[1] += y;
                                   sum[2] += z;
                                 }
                               });
      },
      nullptr);
    std::fill(counts.begin(), counts.end(), 0);
    std::fill(coordinateSums.begin(), coordinateSums.end(), 0);
    for (std::size_t run = 0; run < runs; ++run)
    {
      for (std::size_t k = 0; k < seedCount; ++k)
      {
        counts[k] += runCounts[run * seedCount + k];
      }
      for (std::size_t j = 0; j < 3 * seedCount; ++j)
      {
        coordinateSums[j] += runCoordinateSums[run * 3 * seedCount + j];
      }
    }
    first[0] = 0;
    for (std::size_t k = 0; k < seedCount; ++k)
    {
      first[k + 1] = first[k] + static_cast<std::size_t>(counts[k]);
      std::size_t start = first[k];
      for (std::size_t run = 0; run < runs; ++run)
      {
        runNext[run * seedCount + k] = start;
        start += static_cast<std::size_t>(runCounts[run * seedCount + k]);
      }
    }
    threads->ParallelizeArray(
      0, static_cast<itk::SizeValueType>(runs),
      [&](itk::SizeValueType run)
      {
        std::size_t* next = runNext.data() + run * seedCount;
        ForEachValidVoxelOfRun(static_cast<std::int64_t>(run),
                               [&](std::size_t offset, std::int64_t number, std::int64_t, std::int64_t, std::int64_t)
                               {
                                 if (labels[offset] >= 0)
                                 {
                                   members[next[labels[offset]]++] = static_cast<std::size_t>(number - 1);
                                 }
                               });
      },
      nullptr);
    // Runs of seeds with about the same number of members each.
    for (std::size_t run = 0; run <= runs; ++run)
    {
      runFirstSeed[run] = static_cast<std::size_t>(
        std::lower_bound(first.begin(), first.end() - 1, first[seedCount] * run / runs) - first.begin());
    }
    runFirstSeed[runs] = seedCount;
    threads->ParallelizeArray(
      0, static_cast<itk::SizeValueType>(runs),
      [&](itk::SizeValueType run)
      {
        for (std::size_t k = runFirstSeed[run]; k < runFirstSeed[run + 1]; ++k)
        {
          Eigen::VectorXd sum = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(length));
          for (std::size_t m = first[k]; m < first[k + 1]; ++m)
          {
            sum += Eigen::Map<const Eigen::VectorXf>(&m_voxelFeatures[members[m] * length],
                                                     static_cast<Eigen::Index>(length))
                     .cast<double>();
          }
          const double count = static_cast<double>(std::max<std::int64_t>(1, counts[k]));
          for (std::size_t j = 0; j < length; ++j)
          {
            m_seeds[j][k] = static_cast<float>(sum[static_cast<Eigen::Index>(j)] / count);
            seedRows[k * length + j] = m_seeds[j][k];
          }
          for (std::size_t axis = 0; axis < 3; ++axis)
          {
            m_seeds[length + axis][k] = static_cast<float>(static_cast<double>(coordinateSums[3 * k + axis]) / count);
          }
        }
      },
      nullptr);
    previousTotal = total;
    if (m_iterationObserver)
    {
      m_iterationObserver(iteration + 1, m_maxIterations);
    }
  }
}

void SBRTLungField::EnforceLabelConnectivity()
{
  std::cout << "Enforce label connectivity..." << std::endl;
  m_supervoxelLabels = LabelImageType::New();
  m_supervoxelLabels->SetRegions(m_slicLabels->GetLargestPossibleRegion());
  m_supervoxelLabels->SetSpacing(m_slicLabels->GetSpacing());
  m_supervoxelLabels->SetOrigin(m_slicLabels->GetOrigin());
  m_supervoxelLabels->SetDirection(m_slicLabels->GetDirection());
  m_supervoxelLabels->Allocate();
  m_supervoxelLabels->FillBuffer(-1);

  // The eight neighbours in the slice, then the two along z.
  constexpr int offsets[10][3] = { { -1, 0, 0 }, { 0, -1, 0 }, { 1, 0, 0 },  { 0, 1, 0 },  { -1, -1, 0 },
                                   { 1, -1, 0 }, { 1, 1, 0 },  { -1, 1, 0 }, { 0, 0, -1 }, { 0, 0, 1 } };
  const auto sizeX = static_cast<std::int64_t>(m_size[0]);
  const auto sizeY = static_cast<std::int64_t>(m_size[1]);
  const auto sizeZ = static_cast<std::int64_t>(m_size[2]);
  const IndexImageType::PixelType* numbers = m_voxelIndex->GetBufferPointer();
  const int* slic = m_slicLabels->GetBufferPointer();
  int* labels = m_supervoxelLabels->GetBufferPointer();
  const auto offsetOf = [sizeX, sizeY](std::int64_t x, std::int64_t y, std::int64_t z)
  { return static_cast<std::size_t>((z * sizeY + y) * sizeX + x); };
  const auto inside = [sizeX, sizeY, sizeZ](std::int64_t x, std::int64_t y, std::int64_t z)
  { return x >= 0 && y >= 0 && z >= 0 && x < sizeX && y < sizeY && z < sizeZ; };

  int nextLabel = 1;
  int adjacentLabel = 1;
  std::vector<std::array<std::int64_t, 3>> piece;
  for (std::int64_t z = 0; z < sizeZ; ++z)
  {
    for (std::int64_t y = 0; y < sizeY; ++y)
    {
      for (std::int64_t x = 0; x < sizeX; ++x)
      {
        const std::size_t start = offsetOf(x, y, z);
        if (numbers[start] <= 0 || labels[start] >= 0)
        {
          continue;
        }
        labels[start] = nextLabel;
        for (const auto& o : offsets)
        {
          const std::int64_t nx = x + o[0], ny = y + o[1], nz = z + o[2];
          if (inside(nx, ny, nz))
          {
            const std::size_t n = offsetOf(nx, ny, nz);
            if (numbers[n] > 0 && labels[n] >= 0 && n != start)
            {
              adjacentLabel = labels[n];
            }
          }
        }
        piece.clear();
        piece.push_back({ x, y, z });
        for (std::size_t i = 0; i < piece.size(); ++i)
        {
          const auto voxel = piece[i];
          for (const auto& o : offsets)
          {
            const std::int64_t nx = voxel[0] + o[0], ny = voxel[1] + o[1], nz = voxel[2] + o[2];
            if (!inside(nx, ny, nz))
            {
              continue;
            }
            const std::size_t n = offsetOf(nx, ny, nz);
            if (numbers[n] > 0 && labels[n] < 0 && slic[n] == slic[start])
            {
              labels[n] = nextLabel;
              piece.push_back({ nx, ny, nz });
            }
          }
        }
        if (static_cast<double>(piece.size()) <= static_cast<double>(m_maximumMergedSize))
        {
          for (const auto& voxel : piece)
          {
            labels[offsetOf(voxel[0], voxel[1], voxel[2])] = adjacentLabel;
          }
        }
        else
        {
          ++nextLabel;
        }
      }
    }
  }
  m_numberOfSupervoxels = nextLabel - 1;
}
