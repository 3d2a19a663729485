#include "AdaptiveGeodesicDistance.h"

#include <itkCastImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkRescaleIntensityImageFilter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace GeodesicTrainingSegmentation
{
namespace
{
struct Step
{
  std::array<int, 3> offset;
  double k; // number of axes the step moves along
};

// The neighbours a sweep takes its candidates from. In 3-D the forward set is
// the nine neighbours one step back along x together with (0,-1,-1),
// (0,0,-1), (0,+1,-1) and (0,-1,0); the backward set mirrors it.
template <unsigned int D>
std::vector<Step> ForwardSteps()
{
  std::vector<std::array<int, 3>> offsets;
  if (D == 3)
  {
    for (int dz = -1; dz <= 1; ++dz)
    {
      for (int dy = -1; dy <= 1; ++dy)
      {
        offsets.push_back({ -1, dy, dz });
      }
    }
    offsets.push_back({ 0, -1, -1 });
    offsets.push_back({ 0, 0, -1 });
    offsets.push_back({ 0, 1, -1 });
    offsets.push_back({ 0, -1, 0 });
  }
  else
  {
    offsets = { { -1, -1, 0 }, { 0, -1, 0 }, { 1, -1, 0 }, { -1, 0, 0 } };
  }
  std::vector<Step> steps;
  for (const auto& offset : offsets)
  {
    const double k = (offset[0] != 0) + (offset[1] != 0) + (offset[2] != 0);
    steps.push_back({ offset, k });
  }
  return steps;
}

// The whole part of a step's length sqrt(k + d^2) (k = 1 to 3 axes, d a whole
// intensity difference): |d|, at least 1, but 2 for a corner step across a
// difference of 1 (sqrt 4). sqrt(k + d^2) lies between |d| and |d| + 1 for
// |d| >= 2, and is 1 point something for |d| <= 1 otherwise.
inline int WholeStepLength(int difference, bool corner)
{
  const int d = difference < 0 ? -difference : difference;
  return (d > 1 ? d : 1) + (corner && d == 1 ? 1 : 0);
}

// One off-row step of a sweep: the voxel offset and whether it is a corner.
struct RowStep
{
  long offset;
  bool corner;
};

// The capped sweeps in whole numbers. Every distance is a whole number, and
// an update takes the truncated minimum of D(n) + sqrt(k + d^2): truncating
// commutes with the minimum and with adding a whole number, and the sum never
// rounds up to the next whole number (a square root that is not whole lies at
// least 1 / (2 * 65536 + 1) from it, and a distance stays below 256, where a
// double resolves 10^-11). So each update is min(D(c), D(n) + whole length),
// the same distances as the double-precision sweeps. Away from the border,
// the candidates from the rows before and after are taken for a whole row at
// once (those rows do not change while the row is swept), then the row is
// swept along its own axis.
template <unsigned int D>
void CappedSweeps(int* dist, const int* image, const int* maskValues, long nx, long ny, long nz,
                  const std::vector<Step>& forward, bool verbose)
{
  const bool flatZ = D != 3;
  std::vector<int> rowBest(static_cast<std::size_t>(nx));
  for (int pass = 0; pass < 2; ++pass)
  {
    if (verbose)
    {
      std::cout << (pass == 0 ? "AdaptiveGeodesicDistance: \tForward pass\n" : "AdaptiveGeodesicDistance: \tBackward pass\n");
    }
    const int sign = pass == 0 ? 1 : -1;
    std::vector<Step> steps;
    for (const auto& step : forward)
    {
      steps.push_back({ { sign * step.offset[0], sign * step.offset[1], sign * step.offset[2] }, step.k });
    }
    std::vector<RowStep> offRow;
    for (const auto& step : steps)
    {
      if (step.offset[1] != 0 || step.offset[2] != 0)
      {
        offRow.push_back({ step.offset[0] + nx * (step.offset[1] + ny * step.offset[2]), step.k == 3 });
      }
    }
    // A voxel at the border: outside positions take the nearest voxel inside.
    const auto updateAtBorder = [&](long x, long y, long z)
    {
      const long centre = x + nx * (y + ny * z);
      if (maskValues[centre] == 0)
      {
        return;
      }
      int best = dist[centre];
      for (const auto& step : steps)
      {
        const long px = std::clamp(x + step.offset[0], 0L, nx - 1);
        const long py = std::clamp(y + step.offset[1], 0L, ny - 1);
        const long pz = std::clamp(z + step.offset[2], 0L, nz - 1);
        const long neighbour = px + nx * (py + ny * pz);
        best = std::min(best, dist[neighbour] + WholeStepLength(image[centre] - image[neighbour], step.k == 3));
      }
      dist[centre] = best;
    };
    const auto sweepRow = [&](long y, long z)
    {
      const bool interior = nx > 2 && y > 0 && y < ny - 1 && (flatZ || (z > 0 && z < nz - 1));
      if (!interior)
      {
        for (long i = 0; i < nx; ++i)
        {
          updateAtBorder(pass == 0 ? i : nx - 1 - i, y, z);
        }
        return;
      }
      const long row = nx * (y + ny * z);
      // The first voxel of the row in sweep order, at the border.
      updateAtBorder(pass == 0 ? 0 : nx - 1, y, z);
      const long first = row + 1;
      const long count = nx - 2;
      int* best = rowBest.data();
      const int* centreValues = image + first;
      std::copy_n(dist + first, count, best);
      for (const auto& step : offRow)
      {
        const int* neighbourDist = dist + first + step.offset;
        const int* neighbourValues = image + first + step.offset;
        if (step.corner)
        {
          for (long i = 0; i < count; ++i)
          {
            best[i] = std::min(best[i], neighbourDist[i] + WholeStepLength(centreValues[i] - neighbourValues[i], true));
          }
        }
        else
        {
          for (long i = 0; i < count; ++i)
          {
            best[i] =
              std::min(best[i], neighbourDist[i] + WholeStepLength(centreValues[i] - neighbourValues[i], false));
          }
        }
      }
      // Along the row: the voxel before in sweep order, as just updated.
      for (long j = 0; j < count; ++j)
      {
        const long i = pass == 0 ? j : count - 1 - j;
        const long centre = first + i;
        if (maskValues[centre] != 0)
        {
          const long previous = centre - sign;
          dist[centre] = std::min(best[i], dist[previous] + WholeStepLength(image[centre] - image[previous], false));
        }
      }
      updateAtBorder(pass == 0 ? nx - 1 : 0, y, z);
    };
    for (long zz = 0; zz < nz; ++zz)
    {
      const long z = pass == 0 ? zz : nz - 1 - zz;
      for (long yy = 0; yy < ny; ++yy)
      {
        sweepRow(pass == 0 ? yy : ny - 1 - yy, z);
      }
    }
  }
}
} // namespace

template <unsigned int D>
typename itk::Image<int, D>::Pointer AdaptiveGeodesicDistance(const typename itk::Image<int, D>::Pointer& intensity,
                                                              const typename itk::Image<int, D>::Pointer& mask,
                                                              const typename itk::Image<int, D>::Pointer& seeds,
                                                              int label, bool verbose, bool capAt255)
{
  using IntImage = itk::Image<int, D>;
  const auto region = intensity->GetLargestPossibleRegion();
  if (mask->GetLargestPossibleRegion().GetSize() != region.GetSize() ||
      seeds->GetLargestPossibleRegion().GetSize() != region.GetSize())
  {
    throw std::invalid_argument("The labels image and the image of a distance map differ in size.");
  }
  auto distance = IntImage::New();
  distance->SetRegions(region);
  distance->SetSpacing(intensity->GetSpacing());
  distance->SetOrigin(intensity->GetOrigin());
  distance->SetDirection(intensity->GetDirection());
  distance->Allocate();
  distance->FillBuffer(capAt255 ? 255 : 2147483646);

  const std::size_t voxels = region.GetNumberOfPixels();
  int* dist = distance->GetBufferPointer();
  const int* seedValues = seeds->GetBufferPointer();
  for (std::size_t i = 0; i < voxels; ++i)
  {
    if (seedValues[i] == label)
    {
      dist[i] = 0;
    }
  }
  const int* image = intensity->GetBufferPointer();
  const int* maskValues = mask->GetBufferPointer();

  const long nx = static_cast<long>(region.GetSize()[0]);
  const long ny = static_cast<long>(region.GetSize()[1]);
  const long nz = D == 3 ? static_cast<long>(region.GetSize()[D - 1]) : 1;
  const std::vector<Step> forward = ForwardSteps<D>();
  std::vector<Step> backward;
  for (const auto& step : forward)
  {
    backward.push_back({ { -step.offset[0], -step.offset[1], -step.offset[2] }, step.k });
  }

  // The step lengths sqrt(k + d^2) for every intensity difference d the
  // image can hold (its range), computed once by the same expression; a
  // range too wide for a table computes them on the spot.
  const auto range = std::minmax_element(image, image + voxels);
  const double span = voxels == 0 ? 0.0 : static_cast<double>(*range.second) - static_cast<double>(*range.first);
  constexpr double largestTabledSpan = 65535.0;
  const long tableSpan = span <= largestTabledSpan ? static_cast<long>(span) : -1;
  std::vector<double> lengths;
  if (tableSpan >= 0)
  {
    lengths.resize(3 * static_cast<std::size_t>(2 * tableSpan + 1));
    for (int k = 1; k <= 3; ++k)
    {
      for (long d = -tableSpan; d <= tableSpan; ++d)
      {
        const double difference = static_cast<double>(d);
        lengths[static_cast<std::size_t>((k - 1) * (2 * tableSpan + 1) + (d + tableSpan))] =
          std::sqrt(static_cast<double>(k) + difference * difference);
      }
    }
  }
  const auto stepLength = [&](double k, int difference)
  {
    if (tableSpan >= 0)
    {
      return lengths[static_cast<std::size_t>((static_cast<long>(k) - 1) * (2 * tableSpan + 1) +
                                              (static_cast<long>(difference) + tableSpan))];
    }
    const double d = static_cast<double>(difference);
    return std::sqrt(k + d * d);
  };

  if (capAt255 && tableSpan >= 0)
  {
    CappedSweeps<D>(dist, image, maskValues, nx, ny, nz, forward, verbose);
    return distance;
  }
  // Away from the border no step leaves the image: the neighbour is the
  // centre plus a fixed offset, in the same step order.
  std::vector<long> forwardOffsets, backwardOffsets;
  for (const auto& step : forward)
  {
    forwardOffsets.push_back(step.offset[0] + nx * (step.offset[1] + ny * step.offset[2]));
    backwardOffsets.push_back(-forwardOffsets.back());
  }
  const bool flatZ = D != 3;
  auto update = [&](long x, long y, long z, const std::vector<Step>& steps)
  {
    const long centre = x + nx * (y + ny * z);
    if (maskValues[centre] == 0)
    {
      return;
    }
    const int value = image[centre];
    double best = static_cast<double>(dist[centre]);
    if (x > 0 && x < nx - 1 && y > 0 && y < ny - 1 && (flatZ || (z > 0 && z < nz - 1)))
    {
      const std::vector<long>& offsets = &steps == &forward ? forwardOffsets : backwardOffsets;
      for (std::size_t i = 0; i < steps.size(); ++i)
      {
        const long neighbour = centre + offsets[i];
        const double candidate =
          static_cast<double>(dist[neighbour]) + stepLength(steps[i].k, value - image[neighbour]);
        best = std::min(best, candidate);
      }
      dist[centre] = static_cast<int>(best);
      return;
    }
    for (const auto& step : steps)
    {
      // Outside positions take the nearest voxel inside.
      const long px = std::clamp(x + step.offset[0], 0L, nx - 1);
      const long py = std::clamp(y + step.offset[1], 0L, ny - 1);
      const long pz = std::clamp(z + step.offset[2], 0L, nz - 1);
      const long neighbour = px + nx * (py + ny * pz);
      const double candidate = static_cast<double>(dist[neighbour]) + stepLength(step.k, value - image[neighbour]);
      best = std::min(best, candidate);
    }
    dist[centre] = static_cast<int>(best);
  };

  if (verbose)
  {
    std::cout << "AdaptiveGeodesicDistance: \tForward pass\n";
  }
  for (long z = 0; z < nz; ++z)
  {
    for (long y = 0; y < ny; ++y)
    {
      for (long x = 0; x < nx; ++x)
      {
        update(x, y, z, forward);
      }
    }
  }
  if (verbose)
  {
    std::cout << "AdaptiveGeodesicDistance: \tBackward pass\n";
  }
  for (long z = nz - 1; z >= 0; --z)
  {
    for (long y = ny - 1; y >= 0; --y)
    {
      for (long x = nx - 1; x >= 0; --x)
      {
        update(x, y, z, backward);
      }
    }
  }
  return distance;
}

template <unsigned int D>
typename itk::Image<int, D>::Pointer CastAndRescale(const typename itk::Image<float, D>::Pointer& image)
{
  using IntImage = itk::Image<int, D>;
  auto cast = itk::CastImageFilter<itk::Image<float, D>, IntImage>::New();
  cast->SetInput(image);
  auto rescale = itk::RescaleIntensityImageFilter<IntImage, IntImage>::New();
  rescale->SetInput(cast->GetOutput());
  rescale->SetOutputMinimum(0);
  rescale->SetOutputMaximum(255);
  rescale->Update();
  typename IntImage::Pointer output = rescale->GetOutput();
  output->DisconnectPipeline();
  return output;
}

template <unsigned int D>
std::unordered_map<int, int> CountsOfEachLabel(const typename itk::Image<int, D>::Pointer& labels)
{
  std::unordered_map<int, int> counts;
  itk::ImageRegionConstIterator<itk::Image<int, D>> it(labels, labels->GetRequestedRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    if (it.Get() != 0)
    {
      ++counts[it.Get()];
    }
  }
  return counts;
}

#define GTS_INSTANTIATE_AGD(D)                                                                                         \
  template itk::Image<int, D>::Pointer AdaptiveGeodesicDistance<D>(                                                    \
    const itk::Image<int, D>::Pointer&, const itk::Image<int, D>::Pointer&, const itk::Image<int, D>::Pointer&, int,   \
    bool, bool);                                                                                                       \
  template itk::Image<int, D>::Pointer CastAndRescale<D>(const itk::Image<float, D>::Pointer&);                        \
  template std::unordered_map<int, int> CountsOfEachLabel<D>(const itk::Image<int, D>::Pointer&);

GTS_INSTANTIATE_AGD(2)
GTS_INSTANTIATE_AGD(3)
} // namespace GeodesicTrainingSegmentation
