#include "NormalizedMutualInformationObjective.h"

#include "LinearInterpolationCell.h"

#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
// -sum p log p over the counts, with their total.
double Entropy(const std::vector<double>& counts, double total)
{
  double h = 0;
  for (const double count : counts)
  {
    if (count > 0)
    {
      const double p = count / total;
      h -= p * std::log(p);
    }
  }
  return h;
}

// log(upper / lower) of two counts, 0 where either is empty (the two bins
// of a value at a bin's centre whose neighbour holds nothing: there the
// entropy's derivative has no finite value, and one point of a million
// leaves the sum alone).
double LogRatio(double upper, double lower)
{
  return upper > 0 && lower > 0 ? std::log(upper / lower) : 0.0;
}
} // namespace

NormalizedMutualInformationObjective::NormalizedMutualInformationObjective(const Image* fixed, const Image* moving,
                                                                           const Transform* transform,
                                                                           unsigned int bins,
                                                                           const double fixedRange[2],
                                                                           const double movingRange[2],
                                                                           const Points& points)
  : m_Moving(moving), m_Bins(std::max(1u, bins))
{
  if (transform->GetTransformCategory() != Transform::TransformCategoryEnum::Linear)
  {
    throw std::invalid_argument("the normalised mutual information is summed only under a linear transform");
  }
  // The highest value falls inside the last bin.
  const double fixedWidth =
    std::max((fixedRange[1] - fixedRange[0]) * (1 + 1e-3), std::numeric_limits<double>::min()) / m_Bins;
  m_MovingLowest = movingRange[0];
  // A value beyond the outer bins' centres counts in the outer bin alone, so
  // the moving axis needs no margin.
  m_MovingBinWidth = std::max(movingRange[1] - movingRange[0], std::numeric_limits<double>::min()) / m_Bins;
  const auto fixedBin = [&](double value)
  {
    const double bin = std::floor((value - fixedRange[0]) / fixedWidth);
    return static_cast<unsigned int>(std::clamp(bin, 0.0, static_cast<double>(m_Bins - 1)));
  };
  if (points.empty())
  {
    itk::ImageRegionConstIteratorWithIndex<Image> voxel(fixed, fixed->GetLargestPossibleRegion());
    for (; !voxel.IsAtEnd(); ++voxel)
    {
      itk::Point<double, 3> point;
      fixed->TransformIndexToPhysicalPoint(voxel.GetIndex(), point);
      m_Points.push_back(point);
      m_FixedBins.push_back(fixedBin(voxel.Get()));
    }
  }
  else
  {
    auto interpolator = itk::LinearInterpolateImageFunction<Image, double>::New();
    interpolator->SetInputImage(fixed);
    for (const auto& point : points)
    {
      if (interpolator->IsInsideBuffer(point))
      {
        m_Points.push_back(point);
        m_FixedBins.push_back(fixedBin(interpolator->Evaluate(point)));
      }
    }
  }
  if (m_Points.empty())
  {
    throw std::invalid_argument("no point of the histogram lies inside the fixed image");
  }
  m_Transform = transform->Clone();
}

void NormalizedMutualInformationObjective::Count(std::size_t begin, std::size_t end, const double base[3],
                                                 const double columns[3][3], bool derivative, Sums& sums) const
{
  sums.joint.assign(static_cast<std::size_t>(m_Bins) * m_Bins, 0.0);
  if (derivative)
  {
    sums.motion.assign(static_cast<std::size_t>(m_Bins) * m_Bins * 12, 0.0);
  }
  sums.total = 0;
  const double last = m_Bins - 1;
  const auto& region = m_Moving->GetBufferedRegion();
  const auto& size = region.GetSize();
  const auto& start = region.GetIndex();
  const float* const buffer = m_Moving->GetBufferPointer();
  for (std::size_t k = begin; k < end; ++k)
  {
    const auto& p = m_Points[k];
    double index[3];
    bool inside = true;
    for (unsigned int a = 0; a < 3; ++a)
    {
      // Within half a voxel of the outer voxels' centres, as ITK's linear
      // interpolation's buffer test takes it.
      index[a] = base[a] + columns[0][a] * p[0] + columns[1][a] * p[1] + columns[2][a] * p[2] - start[a];
      inside = inside && index[a] >= -0.5 && index[a] < static_cast<double>(size[a]) - 0.5;
    }
    if (!inside)
    {
      continue;
    }
    // The value and its gradient by the index, linearly interpolated from
    // the eight voxels around the index.
    const LinearInterpolationCorner corner = LinearInterpolationCornerOf(index, size);
    const LinearInterpolationBlend blend =
      LinearInterpolationBlendOf(corner, [buffer](itk::OffsetValueType at) { return buffer[at]; });
    const double value = blend.value;

    // Position among the bins' centres: bin j's centre is at j.
    const double unclamped = (value - m_MovingLowest) / m_MovingBinWidth - 0.5;
    const double position = std::clamp(unclamped, 0.0, last);
    const double lower = std::min(std::floor(position), std::max(0.0, last - 1));
    const double share = position - lower;
    const std::size_t cell = static_cast<std::size_t>(m_FixedBins[k]) * m_Bins + static_cast<std::size_t>(lower);
    sums.joint[cell] += 1 - share;
    if (share > 0)
    {
      sums.joint[cell + 1] += share;
    }
    sums.total += 1;
    if (derivative && unclamped == position && m_Bins > 1)
    {
      const double fy = corner.fractions[1];
      const double fz = corner.fractions[2];
      const double gradient[3] = { (1 - fy) * (1 - fz) * blend.alongX[0] + fy * (1 - fz) * blend.alongX[1] +
                                     (1 - fy) * fz * blend.alongX[2] + fy * fz * blend.alongX[3],
                                   (1 - fz) * blend.alongY[0] + fz * blend.alongY[1], blend.alongZ };
      double* motion = sums.motion.data() + cell * 12;
      for (unsigned int a = 0; a < 3; ++a)
      {
        motion[4 * a] += gradient[a];
        motion[4 * a + 1] += gradient[a] * p[0];
        motion[4 * a + 2] += gradient[a] * p[1];
        motion[4 * a + 3] += gradient[a] * p[2];
      }
    }
  }
}

double NormalizedMutualInformationObjective::operator()(const itk::OptimizerParameters<double>& parameters,
                                                        vnl_vector<double>* gradient) const
{
  m_Transform->SetParameters(parameters);
  // The linear transform and the moving image's grid together take a point
  // to its continuous index by one affine map, found from where they take
  // the origin and the three unit points; the index's derivative by the
  // parameters is affine in the point too, from the transform's Jacobian at
  // the same four points.
  double toIndex[3][3];
  for (unsigned int a = 0; a < 3; ++a)
  {
    for (unsigned int d = 0; d < 3; ++d)
    {
      toIndex[a][d] = m_Moving->GetInverseDirection()[a][d] / m_Moving->GetSpacing()[a];
    }
  }
  const auto& movingOrigin = m_Moving->GetOrigin();
  const unsigned int n = m_Transform->GetNumberOfParameters();
  double base[3];
  double columns[3][3];
  // indexMotion[a][c][i]: the derivative of index a by parameter i is the
  // sum over c of indexMotion[a][c][i] times (1, x, y, z)[c].
  std::vector<double> indexMotion(static_cast<std::size_t>(12) * n, 0.0);
  Transform::JacobianType jacobian[4];
  for (unsigned int c = 0; c < 4; ++c)
  {
    itk::Point<double, 3> point;
    point.Fill(0.0);
    if (c > 0)
    {
      point[c - 1] = 1.0;
    }
    const itk::Vector<double, 3> fromOrigin = m_Transform->TransformPoint(point) - movingOrigin;
    for (unsigned int a = 0; a < 3; ++a)
    {
      double at = 0;
      for (unsigned int d = 0; d < 3; ++d)
      {
        at += toIndex[a][d] * fromOrigin[d];
      }
      if (c == 0)
      {
        base[a] = at;
      }
      else
      {
        columns[c - 1][a] = at - base[a];
      }
    }
    if (gradient != nullptr)
    {
      m_Transform->ComputeJacobianWithRespectToParameters(point, jacobian[c]);
      for (unsigned int a = 0; a < 3; ++a)
      {
        for (unsigned int i = 0; i < n; ++i)
        {
          double at = 0;
          for (unsigned int d = 0; d < 3; ++d)
          {
            at += toIndex[a][d] * (jacobian[c](d, i) - (c > 0 ? jacobian[0](d, i) : 0.0));
          }
          indexMotion[(static_cast<std::size_t>(a) * 4 + c) * n + i] = at;
        }
      }
    }
  }

  // The points are counted in as many parts as there are threads, each part
  // into sums of its own, the parts then added in a fixed order, so that a
  // run's sums do not depend on which thread finished first.
  auto threader = itk::MultiThreaderBase::New();
  const std::size_t parts = std::max<std::size_t>(1, threader->GetNumberOfWorkUnits());
  const std::size_t points = m_Points.size();
  std::vector<Sums> sums(parts);
  threader->ParallelizeArray(
    0, parts,
    [&](itk::SizeValueType part)
    { Count(points * part / parts, points * (part + 1) / parts, base, columns, gradient != nullptr, sums[part]); },
    nullptr);
  Sums& all = sums[0];
  for (std::size_t part = 1; part < parts; ++part)
  {
    for (std::size_t b = 0; b < all.joint.size(); ++b)
    {
      all.joint[b] += sums[part].joint[b];
    }
    for (std::size_t b = 0; b < all.motion.size(); ++b)
    {
      all.motion[b] += sums[part].motion[b];
    }
    all.total += sums[part].total;
  }
  if (!(all.total > 0))
  {
    throw std::runtime_error("no voxel of the fixed image lands inside the moving image");
  }
  const std::vector<double>& joint = all.joint;
  std::vector<double> fixedCounts(m_Bins, 0.0);
  std::vector<double> movingCounts(m_Bins, 0.0);
  for (unsigned int a = 0; a < m_Bins; ++a)
  {
    for (unsigned int b = 0; b < m_Bins; ++b)
    {
      fixedCounts[a] += joint[static_cast<std::size_t>(a) * m_Bins + b];
      movingCounts[b] += joint[static_cast<std::size_t>(a) * m_Bins + b];
    }
  }
  const double jointEntropy = Entropy(joint, all.total);
  const double marginalEntropies = Entropy(fixedCounts, all.total) + Entropy(movingCounts, all.total);
  if (gradient != nullptr)
  {
    gradient->set_size(n);
    gradient->fill(0.0);
  }
  if (!(jointEntropy > 0))
  {
    return -2.0;
  }
  if (gradient != nullptr && m_Bins > 1)
  {
    // value = -(H(F) + H(M)) / H(F, M); H(F) does not move. A point whose
    // lower bin is j moves its share from bin j to j + 1 at the rate dM / w
    // (w the bin width), so with H = -sum p log p, dH = -sum dp log p:
    // d value = sum over (f, j) of [log(p(j+1) / p(j)) of the moving marginal
    // / H(F, M) - (H(F) + H(M)) log(p(f, j+1) / p(f, j)) / H(F, M)^2] times
    // the points' summed dM / (N w).
    const double scale = 1.0 / (all.total * m_MovingBinWidth);
    std::array<double, 12> motion{};
    for (unsigned int f = 0; f < m_Bins; ++f)
    {
      const double* row = joint.data() + static_cast<std::size_t>(f) * m_Bins;
      for (unsigned int j = 0; j + 1 < m_Bins; ++j)
      {
        const double weight = (LogRatio(movingCounts[j + 1], movingCounts[j]) / jointEntropy -
                               marginalEntropies * LogRatio(row[j + 1], row[j]) / (jointEntropy * jointEntropy)) *
                              scale;
        const double* cell = all.motion.data() + (static_cast<std::size_t>(f) * m_Bins + j) * 12;
        for (unsigned int e = 0; e < 12; ++e)
        {
          motion[e] += weight * cell[e];
        }
      }
    }
    for (unsigned int e = 0; e < 12; ++e)
    {
      for (unsigned int i = 0; i < n; ++i)
      {
        (*gradient)[i] += motion[e] * indexMotion[e * n + i];
      }
    }
  }
  return -marginalEntropies / jointEntropy;
}
