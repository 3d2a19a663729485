#include "LocalCorrelationMetric.h"

#include "LinearInterpolationCell.h"

#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The parts an evaluation's work is split into, each summed on its own and
// the parts then added in a fixed order, so that a run's sums do not depend
// on which thread finished first.
std::size_t Parts(const itk::MultiThreaderBase* threader, std::size_t items)
{
  return std::max<std::size_t>(1, std::min<std::size_t>(items, threader->GetNumberOfWorkUnits()));
}
} // namespace

LocalCorrelationMetric::LocalCorrelationMetric()
{
  m_Radius.Fill(2);
}

void LocalCorrelationMetric::SetRadius(const RadiusType& radius)
{
  m_Radius = radius;
  this->Modified();
}

std::size_t LocalCorrelationMetric::Row(itk::IndexValueType y, itk::IndexValueType z) const
{
  const auto& size = m_Region.GetSize();
  const auto& start = m_Region.GetIndex();
  return static_cast<std::size_t>(z - start[2]) * size[1] + static_cast<std::size_t>(y - start[1]);
}

void LocalCorrelationMetric::Initialize()
{
  if (m_Radius[0] == 0 && m_Radius[1] == 0 && m_Radius[2] == 0)
  {
    itkExceptionMacro(<< "the local correlation's windows need a radius above 0 along at least one axis: a window "
                         "of one voxel has no spread to correlate");
  }
  if (!this->GetUseSampledPointSet())
  {
    itkExceptionMacro(<< "the local correlation sums its windows around the sampled points: set them first");
  }
  if (this->GetMovingImageMask() != nullptr)
  {
    itkExceptionMacro(<< "the local correlation does not read a moving image mask");
  }
  Superclass::Initialize();
  if (this->GetMovingTransform()->GetTransformCategory() != MovingTransformType::TransformCategoryEnum::Linear)
  {
    itkExceptionMacro(<< "the local correlation is summed only under a linear transform");
  }

  m_Region = this->GetVirtualRegion();
  const auto& size = m_Region.GetSize();
  const auto& start = m_Region.GetIndex();
  const VirtualImageType* virtualImage = this->GetVirtualImage();
  const std::size_t rows = static_cast<std::size_t>(size[1]) * size[2];
  m_RowLow.assign(rows, std::numeric_limits<itk::IndexValueType>::max());
  m_RowHigh.assign(rows, std::numeric_limits<itk::IndexValueType>::min());

  // The windows around the sampled points' nearest voxels that have a fixed
  // value at their centre and at least one voxel within the domain.
  m_Windows.clear();
  const auto* points = this->GetVirtualSampledPointSet()->GetPoints();
  m_Windows.reserve(points->Size());
  for (auto point = points->Begin(); point != points->End(); ++point)
  {
    const VirtualIndexType centre = virtualImage->TransformPhysicalPointToIndex(point.Value());
    Window window{};
    bool empty = false;
    for (unsigned int a = 0; a < 3; ++a)
    {
      const auto radius = static_cast<itk::IndexValueType>(m_Radius[a]);
      window.low[a] = std::max(centre[a] - radius, start[a]);
      window.high[a] = std::min(centre[a] + radius, start[a] + static_cast<itk::IndexValueType>(size[a]) - 1);
      empty = empty || window.low[a] > window.high[a];
    }
    if (empty)
    {
      continue;
    }
    this->TransformVirtualIndexToPhysicalPoint(centre, window.centre);
    FixedImagePointType mapped;
    FixedImagePixelType value;
    if (!this->TransformAndEvaluateFixedPoint(window.centre, mapped, value))
    {
      continue;
    }
    window.fixedCentre = value;
    for (itk::IndexValueType z = window.low[2]; z <= window.high[2]; ++z)
    {
      for (itk::IndexValueType y = window.low[1]; y <= window.high[1]; ++y)
      {
        const std::size_t row = Row(y, z);
        m_RowLow[row] = std::min(m_RowLow[row], window.low[0]);
        m_RowHigh[row] = std::max(m_RowHigh[row], window.high[0]);
      }
    }
    m_Windows.push_back(window);
  }
  if (m_Windows.empty())
  {
    itkExceptionMacro(<< "no window of the local correlation has a fixed value at its centre");
  }
  m_RowOffset.assign(rows, 0);
  std::ptrdiff_t covered = 0;
  for (std::size_t row = 0; row < rows; ++row)
  {
    m_RowOffset[row] = covered - m_RowLow[row];
    if (m_RowLow[row] <= m_RowHigh[row])
    {
      covered += m_RowHigh[row] - m_RowLow[row] + 1;
    }
  }
  m_FixedValues.assign(static_cast<std::size_t>(covered), 0.0F);
  m_FixedValid.assign(static_cast<std::size_t>(covered), 0);
  m_MovingValues.assign(static_cast<std::size_t>(covered), 0.0F);
  m_BothValid.assign(static_cast<std::size_t>(covered), 0);

  // The fixed value of every covered voxel, then each window's fixed sums.
  auto threader = itk::MultiThreaderBase::New();
  const std::size_t rowParts = Parts(threader, rows);
  threader->ParallelizeArray(
    0, rowParts,
    [&](itk::SizeValueType part)
    {
      for (std::size_t row = rows * part / rowParts; row < rows * (part + 1) / rowParts; ++row)
      {
        VirtualIndexType index;
        index[1] = start[1] + static_cast<itk::IndexValueType>(row % size[1]);
        index[2] = start[2] + static_cast<itk::IndexValueType>(row / size[1]);
        for (index[0] = m_RowLow[row]; index[0] <= m_RowHigh[row]; ++index[0])
        {
          VirtualPointType point;
          this->TransformVirtualIndexToPhysicalPoint(index, point);
          FixedImagePointType mapped;
          FixedImagePixelType value;
          const auto at = static_cast<std::size_t>(m_RowOffset[row] + index[0]);
          if (this->TransformAndEvaluateFixedPoint(point, mapped, value))
          {
            m_FixedValues[at] = value;
            m_FixedValid[at] = 1;
          }
        }
      }
    },
    nullptr);
  const std::size_t windowParts = Parts(threader, m_Windows.size());
  threader->ParallelizeArray(
    0, windowParts,
    [&](itk::SizeValueType part)
    {
      for (std::size_t w = m_Windows.size() * part / windowParts; w < m_Windows.size() * (part + 1) / windowParts;
           ++w)
      {
        Window& window = m_Windows[w];
        double sum = 0;
        double squares = 0;
        double count = 0;
        for (itk::IndexValueType z = window.low[2]; z <= window.high[2]; ++z)
        {
          for (itk::IndexValueType y = window.low[1]; y <= window.high[1]; ++y)
          {
            const std::ptrdiff_t offset = m_RowOffset[Row(y, z)];
            for (itk::IndexValueType x = window.low[0]; x <= window.high[0]; ++x)
            {
              const double f = m_FixedValues[static_cast<std::size_t>(offset + x)];
              sum += f;
              squares += f * f;
              count += m_FixedValid[static_cast<std::size_t>(offset + x)];
            }
          }
        }
        window.fixedSum = sum;
        window.fixedSquares = squares;
        window.fixedCount = count;
      }
    },
    nullptr);
}

void LocalCorrelationMetric::Resample() const
{
  // The linear transform, the virtual domain's grid and the moving image's
  // grid together take a virtual index to the moving image's continuous
  // index by one affine map, found from where they take the origin's index
  // and the three unit steps.
  const Image* moving = this->GetMovingImage();
  const auto& movingRegion = moving->GetBufferedRegion();
  const auto& movingSize = movingRegion.GetSize();
  const auto& movingStart = movingRegion.GetIndex();
  double base[3];
  double steps[3][3];
  for (unsigned int c = 0; c < 4; ++c)
  {
    itk::ContinuousIndex<double, 3> index;
    for (unsigned int a = 0; a < 3; ++a)
    {
      index[a] = c == a + 1 ? 1.0 : 0.0;
    }
    VirtualPointType point;
    this->GetVirtualImage()->TransformContinuousIndexToPhysicalPoint(index, point);
    itk::ContinuousIndex<double, 3> mapped;
    moving->TransformPhysicalPointToContinuousIndex(this->GetMovingTransform()->TransformPoint(point), mapped);
    for (unsigned int a = 0; a < 3; ++a)
    {
      if (c == 0)
      {
        base[a] = mapped[a] - static_cast<double>(movingStart[a]);
      }
      else
      {
        steps[c - 1][a] = mapped[a] - static_cast<double>(movingStart[a]) - base[a];
      }
    }
  }
  const float* const buffer = moving->GetBufferPointer();
  const itk::OffsetValueType strides[3] = { 1, static_cast<itk::OffsetValueType>(movingSize[0]),
                                            static_cast<itk::OffsetValueType>(movingSize[0] * movingSize[1]) };
  const auto& size = m_Region.GetSize();
  const auto& start = m_Region.GetIndex();
  const std::size_t rows = m_RowLow.size();
  auto threader = itk::MultiThreaderBase::New();
  const std::size_t parts = Parts(threader, rows);
  threader->ParallelizeArray(
    0, parts,
    [&](itk::SizeValueType part)
    {
      for (std::size_t row = rows * part / parts; row < rows * (part + 1) / parts; ++row)
      {
        if (m_RowLow[row] > m_RowHigh[row])
        {
          continue;
        }
        const double y = static_cast<double>(start[1] + static_cast<itk::IndexValueType>(row % size[1]));
        const double z = static_cast<double>(start[2] + static_cast<itk::IndexValueType>(row / size[1]));
        for (itk::IndexValueType x = m_RowLow[row]; x <= m_RowHigh[row]; ++x)
        {
          const auto at = static_cast<std::size_t>(m_RowOffset[row] + x);
          m_MovingValues[at] = 0.0F;
          m_BothValid[at] = 0;
          if (m_FixedValid[at] == 0)
          {
            continue;
          }
          double index[3];
          bool inside = true;
          for (unsigned int a = 0; a < 3; ++a)
          {
            // Within half a voxel of the outer voxels' centres, as ITK's
            // linear interpolation's buffer test takes it.
            index[a] = base[a] + steps[0][a] * static_cast<double>(x) + steps[1][a] * y + steps[2][a] * z;
            inside = inside && index[a] >= -0.5 && index[a] < static_cast<double>(movingSize[a]) - 0.5;
          }
          if (!inside)
          {
            continue;
          }
          const LinearInterpolationCell cx = LinearInterpolationCellOf(index[0], movingSize[0]);
          const LinearInterpolationCell cy = LinearInterpolationCellOf(index[1], movingSize[1]);
          const LinearInterpolationCell cz = LinearInterpolationCellOf(index[2], movingSize[2]);
          const float* v = buffer + cx.voxel + cy.voxel * strides[1] + cz.voxel * strides[2];
          const itk::OffsetValueType dx = cx.inner ? 1 : 0;
          const itk::OffsetValueType dy = cy.inner ? strides[1] : 0;
          const itk::OffsetValueType dz = cz.inner ? strides[2] : 0;
          const double c00 = v[0] + cx.fraction * (static_cast<double>(v[dx]) - v[0]);
          const double c10 = v[dy] + cx.fraction * (static_cast<double>(v[dx + dy]) - v[dy]);
          const double c01 = v[dz] + cx.fraction * (static_cast<double>(v[dx + dz]) - v[dz]);
          const double c11 = v[dy + dz] + cx.fraction * (static_cast<double>(v[dx + dy + dz]) - v[dy + dz]);
          const double c0 = c00 + cy.fraction * (c10 - c00);
          const double c1 = c01 + cy.fraction * (c11 - c01);
          // The moving pixel type's value, as ITK's metric takes the
          // interpolated value.
          m_MovingValues[at] = static_cast<float>(c0 + cz.fraction * (c1 - c0));
          m_BothValid[at] = 1;
        }
      }
    },
    nullptr);
}

void LocalCorrelationMetric::SumWindows(std::size_t begin, std::size_t end, bool derivative, Sums& sums) const
{
  constexpr double epsilon = std::numeric_limits<double>::epsilon();
  for (std::size_t w = begin; w < end; ++w)
  {
    const Window& window = m_Windows[w];
    double movingSum = 0;
    double movingSquares = 0;
    double products = 0;
    unsigned int count = 0;
    for (itk::IndexValueType z = window.low[2]; z <= window.high[2]; ++z)
    {
      for (itk::IndexValueType y = window.low[1]; y <= window.high[1]; ++y)
      {
        const std::ptrdiff_t offset = m_RowOffset[Row(y, z)];
        const float* f = m_FixedValues.data() + offset;
        const float* m = m_MovingValues.data() + offset;
        const unsigned char* valid = m_BothValid.data() + offset;
        for (itk::IndexValueType x = window.low[0]; x <= window.high[0]; ++x)
        {
          const double mx = m[x];
          movingSum += mx;
          movingSquares += mx * mx;
          products += static_cast<double>(f[x]) * mx;
          count += valid[x];
        }
      }
    }
    if (count == 0)
    {
      continue;
    }
    double fixedSum = window.fixedSum;
    double fixedSquares = window.fixedSquares;
    if (static_cast<double>(count) < window.fixedCount)
    {
      // Some of the window's fixed voxels have no moving value: the fixed
      // sums over those that have.
      fixedSum = 0;
      fixedSquares = 0;
      for (itk::IndexValueType z = window.low[2]; z <= window.high[2]; ++z)
      {
        for (itk::IndexValueType y = window.low[1]; y <= window.high[1]; ++y)
        {
          const std::ptrdiff_t offset = m_RowOffset[Row(y, z)];
          for (itk::IndexValueType x = window.low[0]; x <= window.high[0]; ++x)
          {
            if (m_BothValid[static_cast<std::size_t>(offset + x)] != 0)
            {
              const double f = m_FixedValues[static_cast<std::size_t>(offset + x)];
              fixedSum += f;
              fixedSquares += f * f;
            }
          }
        }
      }
    }
    // The centre's moving value where the transform takes it.
    MovingImagePointType mapped;
    MovingImagePixelType movingCentre;
    if (!this->TransformAndEvaluateMovingPoint(window.centre, mapped, movingCentre))
    {
      continue;
    }
    const double n = count;
    const double fixedMean = fixedSum / n;
    const double movingMean = movingSum / n;
    const double sFF = fixedSquares - fixedMean * fixedSum;
    const double sMM = movingSquares - movingMean * movingSum;
    const double sFM = products - fixedMean * movingSum;
    const double sFFsMM = sFF * sMM;
    sums.correlation += std::abs(sFFsMM) > epsilon ? sFM * sFM / sFFsMM : 1.0;
    sums.windows += 1;
    if (!derivative || !(sFF > epsilon && sMM > epsilon))
    {
      continue;
    }
    MovingImageGradientType gradient;
    this->ComputeMovingImageGradientAtPoint(mapped, gradient);
    const double weight =
      2.0 * sFM / sFFsMM * ((window.fixedCentre - fixedMean) - sFM / sMM * (movingCentre - movingMean));
    for (unsigned int a = 0; a < 3; ++a)
    {
      const double d = weight * gradient[a];
      sums.motion[a][0] += d;
      sums.motion[a][1] += d * window.centre[0];
      sums.motion[a][2] += d * window.centre[1];
      sums.motion[a][3] += d * window.centre[2];
    }
  }
}

LocalCorrelationMetric::MeasureType LocalCorrelationMetric::Evaluate(DerivativeType* derivative) const
{
  Resample();
  auto threader = itk::MultiThreaderBase::New();
  const std::size_t parts = Parts(threader, m_Windows.size());
  std::vector<Sums> sums(parts);
  threader->ParallelizeArray(
    0, parts,
    [&](itk::SizeValueType part)
    {
      SumWindows(m_Windows.size() * part / parts, m_Windows.size() * (part + 1) / parts, derivative != nullptr,
                 sums[part]);
    },
    nullptr);
  Sums all;
  for (const Sums& part : sums)
  {
    all.correlation += part.correlation;
    all.windows += part.windows;
    for (unsigned int a = 0; a < 3; ++a)
    {
      for (unsigned int c = 0; c < 4; ++c)
      {
        all.motion[a][c] += part.motion[a][c];
      }
    }
  }
  this->m_NumberOfValidPoints = static_cast<itk::SizeValueType>(all.windows);
  if (!(all.windows > 0))
  {
    itkExceptionMacro(<< "no window of the local correlation has a value in both images at its centre");
  }
  const MeasureType value = -all.correlation / all.windows;
  this->m_Value = value;
  if (derivative != nullptr)
  {
    // The transform's Jacobian is affine in the point (the transform is
    // linear): J(p) = J(0) + sum over c of p[c] (J(e_c) - J(0)).
    const auto* transform = this->GetMovingTransform();
    const unsigned int n = transform->GetNumberOfParameters();
    derivative->SetSize(n);
    derivative->Fill(0.0);
    MovingTransformType::JacobianType origin;
    MovingTransformType::JacobianType unit;
    VirtualPointType point;
    point.Fill(0.0);
    transform->ComputeJacobianWithRespectToParameters(point, origin);
    for (unsigned int c = 0; c < 4; ++c)
    {
      const MovingTransformType::JacobianType* jacobian = &origin;
      if (c > 0)
      {
        point.Fill(0.0);
        point[c - 1] = 1.0;
        transform->ComputeJacobianWithRespectToParameters(point, unit);
        jacobian = &unit;
      }
      for (unsigned int a = 0; a < 3; ++a)
      {
        for (unsigned int i = 0; i < n; ++i)
        {
          const double column = (*jacobian)(a, i) - (c > 0 ? origin(a, i) : 0.0);
          (*derivative)[i] += all.motion[a][c] * column;
        }
      }
    }
    *derivative /= all.windows;
  }
  return value;
}

LocalCorrelationMetric::MeasureType LocalCorrelationMetric::GetValue() const
{
  return Evaluate(nullptr);
}

void LocalCorrelationMetric::GetDerivative(DerivativeType& derivative) const
{
  Evaluate(&derivative);
}

void LocalCorrelationMetric::GetValueAndDerivative(MeasureType& value, DerivativeType& derivative) const
{
  value = Evaluate(&derivative);
}
