#pragma once

#include "DiffusionTensorMaps.h"
#include "ParallelWork.h"

#include <itkImage.h>
#include <itkMath.h>
#include <itkNumericTraits.h>
#include <vnl/algo/vnl_svd.h>
#include <vnl/vnl_matrix.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace DiffusionTensorMaps
{
// The linear least-squares tensor fit of the log signals of every voxel of a
// 4-D diffusion series (one volume per direction; a direction of zero length
// is a baseline) inside a mask on its grid, and the maps FA, TR, RAD and AX of
// the fitted tensors (see ScalarMaps), on the grid of the series' first three
// axes.
//
// The arithmetic is that of the image toolkit's tensor reconstruction filter
// step for step, so the maps are the same to the last bit: the baseline is the
// mean of the baseline volumes in the pixel type's accumulation type, a voxel
// is fitted where that mean is not zero, not below the pixel type's least
// value and the mask is 1 or more; a signal of 0 adds 0, any other
// -ln(signal / baseline) / b; the normal equations are solved with the
// singular value decomposition of the 6 x 6 basis. What differs is the order
// of the work: the decomposition is made once instead of for every voxel, the
// signals are read straight from the series, and runs of voxels are fitted on
// the toolkit's threads.
//
// Throws std::invalid_argument when fewer than six volumes have a direction
// or none is a baseline.
template <class TPixel, class TMaskPixel>
std::vector<MapPointer> FitScalarMaps(const itk::Image<TPixel, 4>& series, const itk::Image<TMaskPixel, 3>& mask,
                                      const std::vector<Gradient>& directions, float bValue)
{
  using Accumulate = typename itk::NumericTraits<TPixel>::AccumulateType;
  std::vector<unsigned int> baselines, weighted;
  for (unsigned int k = 0; k < directions.size(); ++k)
  {
    (directions[k].one_norm() <= 0.0 ? baselines : weighted).push_back(k);
  }
  if (baselines.empty())
  {
    throw std::invalid_argument("No volume has a zero gradient direction, so the tensor fit has no baseline.");
  }
  const unsigned int count = static_cast<unsigned int>(weighted.size());
  if (count < 6)
  {
    throw std::invalid_argument("The tensor fit needs at least 6 volumes with a gradient direction; the series has " +
                                std::to_string(count) + ".");
  }

  // The design matrix (one row per direction: xx, 2xy, 2xz, yy, 2yz, zz), the
  // basis of the normal equations and its decomposition.
  vnl_matrix<double> design(count, 6);
  for (unsigned int m = 0; m < count; ++m)
  {
    const Gradient& g = directions[weighted[m]];
    design[m][0] = g[0] * g[0];
    design[m][1] = 2 * g[0] * g[1];
    design[m][2] = 2 * g[0] * g[2];
    design[m][3] = g[1] * g[1];
    design[m][4] = 2 * g[1] * g[2];
    design[m][5] = g[2] * g[2];
  }
  const vnl_matrix<double> basis = count > 6 ? vnl_matrix<double>(design.transpose() * design) : design;
  const vnl_matrix<double> projection = design.transpose(); // 6 x count
  const vnl_svd<double> svd(basis);
  const vnl_matrix<double>& u = svd.U();
  const vnl_matrix<double>& v = svd.V();
  double w[6];
  for (unsigned int i = 0; i < 6; ++i)
  {
    w[i] = svd.W()(i, i);
  }

  const auto region = series.GetLargestPossibleRegion();
  const auto size = region.GetSize();
  const std::size_t voxels = size[0] * size[1] * size[2];
  std::vector<MapPointer> maps;
  for (int i = 0; i < 4; ++i)
  {
    auto map = MapType::New();
    MapType::RegionType mapRegion;
    mapRegion.SetSize({ { size[0], size[1], size[2] } });
    MapType::SpacingType spacing;
    MapType::PointType origin;
    MapType::DirectionType direction;
    for (unsigned int a = 0; a < 3; ++a)
    {
      spacing[a] = series.GetSpacing()[a];
      origin[a] = series.GetOrigin()[a];
      for (unsigned int b = 0; b < 3; ++b)
      {
        direction[a][b] = series.GetDirection()[a][b];
      }
    }
    map->SetRegions(mapRegion);
    map->SetSpacing(spacing);
    map->SetOrigin(origin);
    map->SetDirection(direction);
    map->Allocate();
    maps.push_back(map);
  }
  float* fa = maps[0]->GetBufferPointer();
  float* tr = maps[1]->GetBufferPointer();
  float* rad = maps[2]->GetBufferPointer();
  float* ax = maps[3]->GetBufferPointer();

  const TPixel* signal = series.GetBufferPointer();
  const TMaskPixel* inside = mask.GetBufferPointer();
  const unsigned int baselineCount = static_cast<unsigned int>(baselines.size());
  const TPixel threshold = itk::NumericTraits<TPixel>::min();
  orvel::RunRanges(
    voxels, 1024,
    [&](std::size_t first, std::size_t last)
    {
      const std::size_t n = last - first;
      std::vector<Accumulate> b0(n, itk::NumericTraits<Accumulate>::ZeroValue());
      for (const unsigned int k : baselines)
      {
        const TPixel* values = signal + voxels * k + first;
        for (std::size_t i = 0; i < n; ++i)
        {
          b0[i] += values[i];
        }
      }
      std::vector<char> fitted(n);
      for (std::size_t i = 0; i < n; ++i)
      {
        b0[i] /= baselineCount;
        fitted[i] = itk::Math::NotAlmostEquals(b0[i], itk::NumericTraits<TPixel>::ZeroValue()) &&
                    inside[first + i] >= TMaskPixel(1) && b0[i] >= threshold;
      }
      // The right-hand side of the normal equations, summed over the
      // directions in order (with exactly six, the log signals themselves).
      std::vector<double> rhs(6 * n, 0.0);
      for (unsigned int j = 0; j < count; ++j)
      {
        const TPixel* values = signal + voxels * weighted[j] + first;
        for (std::size_t i = 0; i < n; ++i)
        {
          if (!fitted[i])
          {
            continue;
          }
          const double logSignal =
            itk::Math::AlmostEquals(values[i], itk::NumericTraits<TPixel>::ZeroValue())
              ? 0.0
              : -std::log(static_cast<double>(values[i]) / static_cast<double>(b0[i])) / bValue;
          if (count > 6)
          {
            for (unsigned int row = 0; row < 6; ++row)
            {
              rhs[row * n + i] += projection[row][j] * logSignal;
            }
          }
          else
          {
            rhs[j * n + i] = logSignal;
          }
        }
      }
      for (std::size_t i = 0; i < n; ++i)
      {
        itk::DiffusionTensor3D<float> tensor(0.0f);
        if (fitted[i])
        {
          double y[6], d[6];
          for (unsigned int row = 0; row < 6; ++row)
          {
            double sum = 0;
            for (unsigned int col = 0; col < 6; ++col)
            {
              sum += u[col][row] * rhs[col * n + i];
            }
            y[row] = w[row] != 0 ? sum / w[row] : 0;
          }
          for (unsigned int row = 0; row < 6; ++row)
          {
            double sum = 0;
            for (unsigned int col = 0; col < 6; ++col)
            {
              sum += v[row][col] * y[col];
            }
            d[row] = sum;
          }
          tensor(0, 0) = d[0];
          tensor(0, 1) = d[1];
          tensor(0, 2) = d[2];
          tensor(1, 1) = d[3];
          tensor(1, 2) = d[4];
          tensor(2, 2) = d[5];
        }
        itk::DiffusionTensor3D<float>::EigenValuesArrayType eigen;
        tensor.ComputeEigenValues(eigen); // ascending
        const std::size_t voxel = first + i;
        fa[voxel] = static_cast<float>(FractionalAnisotropy(tensor));
        tr[voxel] = eigen[0] + eigen[1] + eigen[2];
        rad[voxel] = (eigen[1] + eigen[0]) * 0.5f;
        ax[voxel] = eigen[2];
      }
    });
  NoteTraceMap(*maps[1]);
  return maps;
}
} // namespace DiffusionTensorMaps
