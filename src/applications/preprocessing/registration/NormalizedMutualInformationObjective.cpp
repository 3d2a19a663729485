#include "NormalizedMutualInformationObjective.h"

#include <itkImageRegionConstIteratorWithIndex.h>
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
} // namespace

NormalizedMutualInformationObjective::NormalizedMutualInformationObjective(
  const Image* fixed, const Image* moving, const Transform* transform, unsigned int bins, const double fixedRange[2],
  const double movingRange[2], const std::vector<double>& differenceSteps, const Points& points)
  : m_Bins(std::max(1u, bins)), m_DifferenceSteps(differenceSteps)
{
  const unsigned int n = transform->GetNumberOfParameters();
  if (differenceSteps.size() != n)
  {
    throw std::invalid_argument("one difference step per parameter is needed");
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
    auto interpolator = Interpolator::New();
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
  m_Moving = Interpolator::New();
  m_Moving->SetInputImage(moving);
  for (unsigned int k = 0; k < 2 * n + 1; ++k)
  {
    m_Transforms.push_back(transform->Clone());
  }
}

bool NormalizedMutualInformationObjective::Value(Transform* transform,
                                                 const itk::OptimizerParameters<double>& parameters,
                                                 double& value) const
{
  transform->SetParameters(parameters);
  std::vector<double> joint(static_cast<std::size_t>(m_Bins) * m_Bins, 0.0);
  const double last = m_Bins - 1;
  // A linear transform and the moving image's grid together take a point to
  // its continuous index by one affine map, found from where they take the
  // origin and the three unit points; any other transform goes point by
  // point.
  const Image* moving = m_Moving->GetInputImage();
  const bool linear = transform->GetTransformCategory() == Transform::TransformCategoryEnum::Linear;
  itk::ContinuousIndex<double, 3> base;
  double columns[3][3] = {};
  if (linear)
  {
    itk::Point<double, 3> origin;
    origin.Fill(0.0);
    moving->TransformPhysicalPointToContinuousIndex(transform->TransformPoint(origin), base);
    for (unsigned int i = 0; i < 3; ++i)
    {
      itk::Point<double, 3> unit = origin;
      unit[i] = 1.0;
      itk::ContinuousIndex<double, 3> at;
      moving->TransformPhysicalPointToContinuousIndex(transform->TransformPoint(unit), at);
      for (unsigned int a = 0; a < 3; ++a)
      {
        columns[i][a] = at[a] - base[a];
      }
    }
  }
  double total = 0;
  for (std::size_t k = 0; k < m_Points.size(); ++k)
  {
    itk::ContinuousIndex<double, 3> index;
    const auto& p = m_Points[k];
    if (linear)
    {
      for (unsigned int a = 0; a < 3; ++a)
      {
        index[a] = base[a] + columns[0][a] * p[0] + columns[1][a] * p[1] + columns[2][a] * p[2];
      }
    }
    else
    {
      moving->TransformPhysicalPointToContinuousIndex(transform->TransformPoint(p), index);
    }
    if (!m_Moving->IsInsideBuffer(index))
    {
      continue;
    }
    // Position among the bins' centres: bin j's centre is at j.
    const double position =
      std::clamp((m_Moving->EvaluateAtContinuousIndex(index) - m_MovingLowest) / m_MovingBinWidth - 0.5, 0.0, last);
    const double lower = std::min(std::floor(position), std::max(0.0, last - 1));
    const double share = position - lower;
    double* row = joint.data() + static_cast<std::size_t>(m_FixedBins[k]) * m_Bins;
    const auto j = static_cast<std::size_t>(lower);
    row[j] += 1 - share;
    if (share > 0)
    {
      row[j + 1] += share;
    }
    total += 1;
  }
  if (!(total > 0))
  {
    return false;
  }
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
  const double jointEntropy = Entropy(joint, total);
  value = jointEntropy > 0 ? -(Entropy(fixedCounts, total) + Entropy(movingCounts, total)) / jointEntropy : -2.0;
  return true;
}

double NormalizedMutualInformationObjective::operator()(const itk::OptimizerParameters<double>& parameters,
                                                        vnl_vector<double>& gradient) const
{
  const unsigned int n = parameters.Size();
  std::vector<double> values(2 * n + 1, 0.0);
  std::vector<char> landed(2 * n + 1, 0);
  // Evaluation 0 is at the parameters, 2i + 1 and 2i + 2 a step up and down
  // parameter i.
  itk::MultiThreaderBase::New()->ParallelizeArray(
    0, 2 * n + 1,
    [&](itk::SizeValueType k)
    {
      itk::OptimizerParameters<double> at = parameters;
      if (k > 0)
      {
        const unsigned int i = static_cast<unsigned int>((k - 1) / 2);
        at[i] += (k % 2 == 1 ? 1.0 : -1.0) * m_DifferenceSteps[i];
      }
      landed[k] = Value(m_Transforms[k], at, values[k]) ? 1 : 0;
    },
    nullptr);
  if (std::find(landed.begin(), landed.end(), 0) != landed.end())
  {
    throw std::runtime_error("no voxel of the fixed image lands inside the moving image");
  }
  gradient.set_size(n);
  for (unsigned int i = 0; i < n; ++i)
  {
    gradient[i] = (values[2 * i + 1] - values[2 * i + 2]) / (2 * m_DifferenceSteps[i]);
  }
  return values[0];
}
