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

double NormalizedMutualInformationObjective::Count(const Transform* transform, std::size_t begin, std::size_t end,
                                                   std::vector<double>& joint) const
{
  joint.assign(static_cast<std::size_t>(m_Bins) * m_Bins, 0.0);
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
  for (std::size_t k = begin; k < end; ++k)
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
  return total;
}

bool NormalizedMutualInformationObjective::Value(const std::vector<double>& joint, double total, double& value) const
{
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
  const unsigned int evaluations = 2 * n + 1;
  // Evaluation 0 is at the parameters, 2i + 1 and 2i + 2 a step up and down
  // parameter i.
  for (unsigned int k = 0; k < evaluations; ++k)
  {
    itk::OptimizerParameters<double> at = parameters;
    if (k > 0)
    {
      const unsigned int i = (k - 1) / 2;
      at[i] += (k % 2 == 1 ? 1.0 : -1.0) * m_DifferenceSteps[i];
    }
    m_Transforms[k]->SetParameters(at);
  }
  // Each evaluation's points are counted in as many parts as there are
  // threads, every part into a histogram of its own, so that the threads
  // share the work evenly (13 or 25 whole evaluations leave some of them
  // idle for the last round), the parts then added in a fixed order.
  auto threader = itk::MultiThreaderBase::New();
  const std::size_t parts = std::max<std::size_t>(1, threader->GetNumberOfWorkUnits());
  const std::size_t points = m_Points.size();
  std::vector<std::vector<double>> joints(static_cast<std::size_t>(evaluations) * parts);
  std::vector<double> totals(joints.size(), 0.0);
  threader->ParallelizeArray(
    0, joints.size(),
    [&](itk::SizeValueType item)
    {
      const std::size_t k = item / parts;
      const std::size_t part = item % parts;
      totals[item] = Count(m_Transforms[k], points * part / parts, points * (part + 1) / parts, joints[item]);
    },
    nullptr);
  std::vector<double> values(evaluations, 0.0);
  std::vector<char> landed(evaluations, 0);
  for (unsigned int k = 0; k < evaluations; ++k)
  {
    std::vector<double>& joint = joints[k * parts];
    double total = totals[k * parts];
    for (std::size_t part = 1; part < parts; ++part)
    {
      const std::vector<double>& more = joints[k * parts + part];
      for (std::size_t b = 0; b < joint.size(); ++b)
      {
        joint[b] += more[b];
      }
      total += totals[k * parts + part];
    }
    landed[k] = Value(joint, total, values[k]) ? 1 : 0;
  }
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
