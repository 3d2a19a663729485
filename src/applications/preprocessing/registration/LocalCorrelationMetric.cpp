/*
 * Measures how well two images agree by the squared correlation of their values in small windows
 * around sampled points, averaged and negated so that a minimiser raises it. Initialize must run
 * first: it finds the windows, lays out buffers for only the voxels needed and fills their fixed
 * half. Each evaluation then refills the moving half through Resample, sums the windows one by one
 * or by running box sums, and joins the parts' sums into the value and derivative. The evaluations
 * are const but write these shared buffers, so one metric takes one evaluation at a time.
 */
#include "LocalCorrelationMetric.h"

#include "LinearInterpolationCell.h"

#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace
{
// Box sums of the whole box that holds the windows are taken when the
// windows one by one would read more than this many times its voxels.
constexpr double kBoxSumsShare = 16;

// The parts an evaluation's work is split into, each summed on its own and
// the parts then added in a fixed order, so that a run's sums do not depend
// on which thread finished first.
std::size_t Parts(const itk::MultiThreaderBase* threader, std::size_t items)
{
  // At least one part comes back even for no items, so the divisions by the number of parts below
  // hold and the single part just loops over nothing. Callers cut at items * part / parts: 10
  // items in 4 parts give 0-2, 2-5, 5-7 and 7-10 (ends excluded), without gaps or overlaps.
  return std::max<std::size_t>(1, std::min<std::size_t>(items, threader->GetNumberOfWorkUnits()));
}
} // namespace

LocalCorrelationMetric::LocalCorrelationMetric()
{
  // A radius of 2 makes windows of 5 voxels along each axis, 125 voxels where the domain's edge
  // does not clip them.
  m_Radius.Fill(2);
}

// The windows and buffers still follow the old radius until Initialize runs again; the radius is
// part of the set-up compared there, so a changed one rebuilds them.
void LocalCorrelationMetric::SetRadius(const RadiusType& radius)
{
  m_Radius = radius;
  this->Modified();
}

// Numbers the lines along x of the virtual region, y running fastest. With 4 voxels along y and a
// start of 0, y = 3 and z = 2 give row 11, and the loops over rows get them back as 11 % 4 = 3 and
// 11 / 4 = 2. y and z must lie within the region.
std::size_t LocalCorrelationMetric::Row(itk::IndexValueType y, itk::IndexValueType z) const
{
  const auto& size = m_Region.GetSize();
  const auto& start = m_Region.GetIndex();
  return static_cast<std::size_t>(z - start[2]) * size[1] + static_cast<std::size_t>(y - start[1]);
}

// Checks the settings, then builds all that stays the same while the moving transform changes: the
// windows, the choice between direct and box sums, the layout of the buffers and the fixed values.
// The steps build on each other in that order, since the layout needs to know which way each
// window is summed.
void LocalCorrelationMetric::Initialize()
{
  // A radius of 0 along one or two axes is allowed: 2, 2, 0 gives flat windows of 25 voxels within
  // a slice.
  if (m_Radius[0] == 0 && m_Radius[1] == 0 && m_Radius[2] == 0)
  {
    itkExceptionMacro(<< "the local correlation's windows need a radius above 0 along at least one axis: a window "
                         "of one voxel has no spread to correlate");
  }
  if (!this->GetUseSampledPointSet())
  {
    itkExceptionMacro(<< "the local correlation sums its windows around the sampled points: set them first");
  }
  // Resample decides which voxels have a moving value by the image's bounds alone, so a mask would
  // be ignored in the window sums.
  if (this->GetMovingImageMask() != nullptr)
  {
    itkExceptionMacro(<< "the local correlation does not read a moving image mask");
  }
  // Sets up the virtual domain and the sampled points mapped into it, both of which are read
  // below.
  Superclass::Initialize();
  // Two shortcuts rest on linearity: Resample takes voxel indices to the moving image by one
  // affine map, and Evaluate rebuilds the Jacobian at any point from its values at four points.
  if (this->GetMovingTransform()->GetTransformCategory() != MovingTransformType::TransformCategoryEnum::Linear)
  {
    itkExceptionMacro(<< "the local correlation is summed only under a linear transform");
  }

  // The windows and the fixed values depend on the fixed side and the
  // virtual domain alone: set up again only when one of them has changed
  // (a registration level initialises its metric twice, for its first step
  // and for ITK's method).
  const auto stamp = [](const itk::Object* object) -> std::pair<const void*, itk::ModifiedTimeType>
  { return { object, object != nullptr ? object->GetMTime() : 0 }; };
  const VirtualImageType* virtualImage = this->GetVirtualImage();
  const SetUp setUp{ stamp(this->GetFixedImage()),
                     stamp(this->GetFixedImageMask()),
                     stamp(this->GetFixedInterpolator()),
                     stamp(this->GetFixedTransform()),
                     stamp(this->GetFixedSampledPointSet()),
                     this->GetVirtualRegion(),
                     virtualImage->GetOrigin(),
                     virtualImage->GetSpacing(),
                     virtualImage->GetDirection(),
                     m_Radius };
  // A set-up that found no windows leaves the list empty, so it is tried again even when nothing
  // has changed. The moving image and transform need no stamp here, because each evaluation
  // resamples them anew.
  if (!m_Windows.empty() && m_SetUp == setUp)
  {
    return;
  }
  m_Windows.clear();
  m_SetUp = setUp;
  m_Region = this->GetVirtualRegion();
  const auto& size = m_Region.GetSize();
  const auto& start = m_Region.GetIndex();
  const std::size_t rows = static_cast<std::size_t>(size[1]) * size[2];
  // An untouched row keeps a low end above its high end, which makes loops from low to high run
  // zero times and marks the row as holding no voxels.
  m_RowLow.assign(rows, std::numeric_limits<itk::IndexValueType>::max());
  m_RowHigh.assign(rows, std::numeric_limits<itk::IndexValueType>::min());

  // The windows around the sampled points' nearest voxels that have a fixed
  // value at their centre and at least one voxel within the domain, in the
  // points' order (found in parts, joined in order).
  auto threader = itk::MultiThreaderBase::New();
  const auto* points = this->GetVirtualSampledPointSet()->GetPoints();
  const std::size_t pointCount = points->Size();
  const std::size_t pointParts = Parts(threader, pointCount);
  std::vector<std::vector<Window>> found(pointParts);
  threader->ParallelizeArray(
    0, pointParts,
    [&](itk::SizeValueType part)
    {
      for (std::size_t k = pointCount * part / pointParts; k < pointCount * (part + 1) / pointParts; ++k)
      {
        const VirtualIndexType centre = virtualImage->TransformPhysicalPointToIndex(points->ElementAt(k));
        Window window{};
        bool empty = false;
        for (unsigned int a = 0; a < 3; ++a)
        {
          const auto radius = static_cast<itk::IndexValueType>(m_Radius[a]);
          // The window is clipped to the domain. With a start of 0 and a radius of 2, a centre at
          // 1 gives 0 to 3, a centre at -1 still gives 0 to 1 and is kept, and a centre at -3
          // gives a high end of -1 and is dropped.
          window.low[a] = std::max(centre[a] - radius, start[a]);
          window.high[a] = std::min(centre[a] + radius, start[a] + static_cast<itk::IndexValueType>(size[a]) - 1);
          empty = empty || window.low[a] > window.high[a];
        }
        if (empty)
        {
          continue;
        }
        // From here on the centre is the voxel's own centre, not the sampled point. Points that
        // fall in the same voxel each add a window, so that place weighs more in the mean.
        this->TransformVirtualIndexToPhysicalPoint(centre, window.centre);
        FixedImagePointType mapped;
        FixedImagePixelType value;
        if (!this->TransformAndEvaluateFixedPoint(window.centre, mapped, value))
        {
          continue;
        }
        window.fixedCentre = value;
        window.index = centre;
        found[part].push_back(window);
      }
    },
    nullptr);
  for (const auto& part : found)
  {
    m_Windows.insert(m_Windows.end(), part.begin(), part.end());
  }
  if (m_Windows.empty())
  {
    itkExceptionMacro(<< "no window of the local correlation has a fixed value at its centre");
  }

  // The box that holds every window, and how many voxel reads the windows
  // take one by one: box sums of the whole box take about twenty operations
  // a voxel, a window's own sum four a voxel of it.
  double reads = 0;
  for (unsigned int a = 0; a < 3; ++a)
  {
    m_BoxLow[a] = std::numeric_limits<itk::IndexValueType>::max();
    m_BoxHigh[a] = std::numeric_limits<itk::IndexValueType>::min();
  }
  for (const Window& window : m_Windows)
  {
    double voxels = 1;
    for (unsigned int a = 0; a < 3; ++a)
    {
      m_BoxLow[a] = std::min(m_BoxLow[a], window.low[a]);
      m_BoxHigh[a] = std::max(m_BoxHigh[a], window.high[a]);
      voxels *= static_cast<double>(window.high[a] - window.low[a] + 1);
    }
    reads += voxels;
  }
  double boxVoxels = 1;
  for (unsigned int a = 0; a < 3; ++a)
  {
    boxVoxels *= static_cast<double>(m_BoxHigh[a] - m_BoxLow[a] + 1);
  }
  // Unclipped windows of 125 voxels in a box of 1,000,000 voxels switch to box sums once there are
  // more than 128,000 of them, since 16 * 1,000,000 / 125 = 128,000.
  m_BoxSums = reads > kBoxSumsShare * boxVoxels;
  // A window is summed directly unless box sums are taken and its centre
  // lies in the box (a centre outside the domain does not).
  m_Direct.clear();
  m_ByPlane.clear();
  // For a centre inside the box, clipping its radius to the box gives the same voxels as clipping
  // it to the domain, because the box holds the whole clipped window. That is why the box sums at
  // the centre's place equal the window's own sums.
  const auto inBox = [&](const Window& window)
  {
    bool inside = true;
    for (unsigned int a = 0; a < 3; ++a)
    {
      inside = inside && window.index[a] >= m_BoxLow[a] && window.index[a] <= m_BoxHigh[a];
    }
    return inside;
  };
  for (std::size_t w = 0; w < m_Windows.size(); ++w)
  {
    (m_BoxSums && inBox(m_Windows[w]) ? m_ByPlane : m_Direct).push_back(w);
  }
  const auto planes = static_cast<std::size_t>(m_BoxHigh[2] - m_BoxLow[2] + 1);
  // One entry more than there are planes, so that plane p's windows are those from entry p up to
  // entry p + 1, the last plane included.
  m_PlaneStart.assign(planes + 1, 0);
  if (m_BoxSums)
  {
    // By the centre's plane, in the order of the points within a plane.
    for (const std::size_t w : m_ByPlane)
    {
      // A counting sort: counts go one entry late so that the partial sums become start positions.
      // Planes with 2, 0 and 3 windows give 0, 2, 0, 3 and then 0, 2, 2, 5. The copy in next moves
      // on as windows are placed, while the starts stay as they are for SumByBoxes.
      m_PlaneStart[static_cast<std::size_t>(m_Windows[w].index[2] - m_BoxLow[2]) + 1] += 1;
    }
    std::partial_sum(m_PlaneStart.begin(), m_PlaneStart.end(), m_PlaneStart.begin());
    std::vector<std::size_t> next(m_PlaneStart.begin(), m_PlaneStart.end() - 1);
    std::vector<std::size_t> byPlane(m_ByPlane.size());
    for (const std::size_t w : m_ByPlane)
    {
      byPlane[next[static_cast<std::size_t>(m_Windows[w].index[2] - m_BoxLow[2])]++] = w;
    }
    m_ByPlane.swap(byPlane);
    for (itk::IndexValueType z = m_BoxLow[2]; z <= m_BoxHigh[2]; ++z)
    {
      for (itk::IndexValueType y = m_BoxLow[1]; y <= m_BoxHigh[1]; ++y)
      {
        // The running sums read every voxel of the box, also those that no window touches, so each
        // of its rows is covered from end to end.
        m_RowLow[Row(y, z)] = m_BoxLow[0];
        m_RowHigh[Row(y, z)] = m_BoxHigh[0];
      }
    }
  }
  for (const std::size_t w : m_Direct)
  {
    const Window& window = m_Windows[w];
    for (itk::IndexValueType z = window.low[2]; z <= window.high[2]; ++z)
    {
      for (itk::IndexValueType y = window.low[1]; y <= window.high[1]; ++y)
      {
        // A row covers one unbroken span from the lowest to the highest x that its windows need.
        // Gaps between windows are stored too, which lets a single offset per row find any voxel.
        const std::size_t row = Row(y, z);
        m_RowLow[row] = std::min(m_RowLow[row], window.low[0]);
        m_RowHigh[row] = std::max(m_RowHigh[row], window.high[0]);
      }
    }
  }
  m_RowOffset.assign(rows, 0);
  std::ptrdiff_t covered = 0;
  for (std::size_t row = 0; row < rows; ++row)
  {
    // The offset is chosen so that offset + x is the voxel's place in the buffers. If the first
    // row covers x = 10 to 14, its offset is -10 and it takes places 0 to 4; a next row covering 8
    // to 9 gets 5 - 8 = -3, so x = 8 lands at 5. Offsets can be negative, hence the signed type.
    m_RowOffset[row] = covered - m_RowLow[row];
    if (m_RowLow[row] <= m_RowHigh[row])
    {
      covered += m_RowHigh[row] - m_RowLow[row] + 1;
    }
  }
  // Voxels without a fixed value keep 0 here, so sums over a window can add every voxel and leave
  // it to the flags to count the valid ones.
  m_FixedValues.assign(static_cast<std::size_t>(covered), 0.0F);
  m_FixedValid.assign(static_cast<std::size_t>(covered), 0);
  m_MovingValues.assign(static_cast<std::size_t>(covered), 0.0F);
  m_BothValid.assign(static_cast<std::size_t>(covered), 0);

  // The fixed value of every covered voxel, then each window's fixed sums.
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
  // Only the directly summed windows keep fixed sums of their own. Those summed by boxes get
  // theirs anew with the moving sums on each evaluation.
  const std::size_t windowParts = Parts(threader, m_Direct.size());
  threader->ParallelizeArray(
    0, windowParts,
    [&](itk::SizeValueType part)
    {
      for (std::size_t k = m_Direct.size() * part / windowParts; k < m_Direct.size() * (part + 1) / windowParts; ++k)
      {
        Window& window = m_Windows[m_Direct[k]];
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

// Fills the moving half of the buffers for the current transform, on the virtual grid, so that
// windows sharing a voxel share one interpolation. It also leaves the index map in m_ToMoving,
// which MovingGradient reads later in the same evaluation.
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
  double (&base)[3] = m_ToMoving.base;
  double (&steps)[3][3] = m_ToMoving.steps;
  // The origin has to come first, since each unit step is measured against base. Under an identity
  // transform with equal origins and axes, a virtual spacing of 2 mm and a moving spacing of 1 mm
  // give a first step of (2, 0, 0), so x = 5 reads moving index 10.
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
        // The buffered region's start is taken off because the interpolation below counts voxels
        // from the buffer's first one.
        base[a] = mapped[a] - static_cast<double>(movingStart[a]);
      }
      else
      {
        steps[c - 1][a] = mapped[a] - static_cast<double>(movingStart[a]) - base[a];
      }
    }
  }
  const float* const buffer = moving->GetBufferPointer();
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
          // Cleared before any test, because the buffers still hold the values of the previous
          // transform and a voxel that has since left the moving image must not keep its old one.
          m_MovingValues[at] = 0.0F;
          m_BothValid[at] = 0;
          // Leaving out voxels without a fixed value makes the flags for both images a subset of
          // the fixed ones. SumDirectly relies on this when it compares the two counts.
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
          // In the outer half voxel the corner's step is 0 and the edge value is read. Along an
          // axis of 10 voxels an index of 9.3 passes the test above and takes voxel 9 without
          // reading past the buffer.
          const LinearInterpolationCorner corner = LinearInterpolationCornerOf(index, movingSize);
          // The moving pixel type's value, as ITK's metric takes the
          // interpolated value.
          m_MovingValues[at] = static_cast<float>(
            LinearInterpolationBlendOf(corner, [buffer](itk::OffsetValueType o) { return buffer[o]; }).value);
          m_BothValid[at] = 1;
        }
      }
    },
    nullptr);
}

// Sums the windows from begin to end of m_Direct voxel by voxel. The fixed sums come ready from
// Initialize, so the usual pass adds only the moving values, their squares and the products.
void LocalCorrelationMetric::SumDirectly(std::size_t begin, std::size_t end, bool derivative, Sums& result) const
{
  // Summed here and stored once: the parts' sums lie side by side.
  Sums sums;
  for (std::size_t k = begin; k < end; ++k)
  {
    const Window& window = m_Windows[m_Direct[k]];
    WindowSums windowSums{};
    unsigned int count = 0;
    for (itk::IndexValueType z = window.low[2]; z <= window.high[2]; ++z)
    {
      for (itk::IndexValueType y = window.low[1]; y <= window.high[1]; ++y)
      {
        // The row's first voxel of the window in the buffers.
        const auto first = static_cast<std::size_t>(m_RowOffset[Row(y, z)] + window.low[0]);
        const float* f = m_FixedValues.data() + first;
        const float* m = m_MovingValues.data() + first;
        const unsigned char* valid = m_BothValid.data() + first;
        const auto length = static_cast<std::size_t>(window.high[0] - window.low[0] + 1);
        for (std::size_t i = 0; i < length; ++i)
        {
          const double mi = m[i];
          windowSums.moving += mi;
          windowSums.movingSquares += mi * mi;
          // No test of the flag is needed: the moving value is 0 wherever either image has none,
          // so such a voxel adds nothing to these three sums.
          windowSums.products += static_cast<double>(f[i]) * mi;
          count += valid[i];
        }
      }
    }
    windowSums.count = count;
    windowSums.fixed = window.fixedSum;
    windowSums.fixedSquares = window.fixedSquares;
    // Equal counts mean that the same voxels are valid, so the stored fixed sums stand. With
    // fewer, both means must be taken over the same voxels: if 100 of 125 have a moving value, the
    // fixed sums are redone over those 100.
    if (count > 0 && windowSums.count < window.fixedCount)
    {
      // Some of the window's fixed voxels have no moving value: the fixed
      // sums over those that have.
      windowSums.fixed = 0;
      windowSums.fixedSquares = 0;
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
              windowSums.fixed += f;
              windowSums.fixedSquares += f * f;
            }
          }
        }
      }
    }
    // The centre's moving value where the transform takes it.
    MovingImagePointType mapped;
    MovingImagePixelType movingCentre;
    // A count of 0 is turned away before AddCorrelation divides by it. The centre is looked up
    // through the transform rather than in the buffers, because a window here may have its centre
    // outside the domain, where the buffers hold nothing.
    if (count == 0 || !this->TransformAndEvaluateMovingPoint(window.centre, mapped, movingCentre))
    {
      continue;
    }
    const double weight = AddCorrelation(window, windowSums, movingCentre, sums);
    // The gradient is the costly part, so it is fetched only when the derivative is wanted and the
    // window has a pull on it.
    if (derivative && weight != 0)
    {
      MovingImageGradientType gradient;
      this->ComputeMovingImageGradientAtPoint(mapped, gradient);
      const double g[3] = { gradient[0], gradient[1], gradient[2] };
      AddMotion(window, weight, g, sums);
    }
  }
  result = sums;
}

// Gives, for each voxel of one plane of the box, the sums over the in-plane part of its window,
// first along x into rows and then along y into plane. Each pass adds and drops one voxel per
// step, so the cost does not grow with the radius. The caller owns both vectors and passes them
// again to save allocations.
void LocalCorrelationMetric::PlaneBoxSums(itk::IndexValueType z, std::vector<WindowSums>& rows,
                                          std::vector<WindowSums>& plane) const
{
  const itk::IndexValueType x0 = m_BoxLow[0];
  const itk::IndexValueType x1 = m_BoxHigh[0];
  const itk::IndexValueType y0 = m_BoxLow[1];
  const itk::IndexValueType y1 = m_BoxHigh[1];
  const auto width = static_cast<std::size_t>(x1 - x0 + 1);
  const auto height = static_cast<std::size_t>(y1 - y0 + 1);
  rows.resize(width * height);
  plane.resize(width * height);
  const auto rx = static_cast<itk::IndexValueType>(m_Radius[0]);
  const auto ry = static_cast<itk::IndexValueType>(m_Radius[1]);
  const auto add = [](WindowSums& to, const WindowSums& from, double sign) { to.Add(from, sign); };
  // Along each row: the sums over [x - rx, x + rx] within the box (voxels
  // beyond the box count nothing), as a running sum.
  std::vector<WindowSums> voxels(width);
  for (itk::IndexValueType y = y0; y <= y1; ++y)
  {
    const std::ptrdiff_t offset = m_RowOffset[Row(y, z)];
    for (std::size_t i = 0; i < width; ++i)
    {
      const auto at = static_cast<std::size_t>(offset + x0 + static_cast<itk::IndexValueType>(i));
      const double v = m_BothValid[at];
      // Multiplying by the flag drops fixed values that have no moving partner, so the fixed sums
      // cover just the counted voxels and need no second pass as in SumDirectly.
      const double f = v * m_FixedValues[at];
      const double m = m_MovingValues[at];
      voxels[i] = { v, f, f * f, m, m * m, f * m };
    }
    WindowSums* out = rows.data() + static_cast<std::size_t>(y - y0) * width;
    WindowSums running{};
    const auto w = static_cast<itk::IndexValueType>(width);
    // The sum starts with the right half of the first window. For a radius of 1 and voxels a, b,
    // c, d it starts as a + b, and the loop below then writes a + b, a + b + c, b + c + d and c +
    // d.
    for (itk::IndexValueType i = 0; i <= std::min(rx, w - 1); ++i)
    {
      add(running, voxels[static_cast<std::size_t>(i)], 1.0);
    }
    for (itk::IndexValueType i = 0; i < w; ++i)
    {
      out[i] = running;
      if (i + rx + 1 < w)
      {
        add(running, voxels[static_cast<std::size_t>(i + rx + 1)], 1.0);
      }
      if (i - rx >= 0)
      {
        add(running, voxels[static_cast<std::size_t>(i - rx)], -1.0);
      }
    }
  }
  // Then across the rows, over [y - ry, y + ry] within the box.
  const auto h = static_cast<itk::IndexValueType>(height);
  // The results go to a second buffer because the running sum still has to take off rows already
  // passed, which writing in place would have replaced.
  for (std::size_t i = 0; i < width; ++i)
  {
    WindowSums running{};
    for (itk::IndexValueType j = 0; j <= std::min(ry, h - 1); ++j)
    {
      add(running, rows[static_cast<std::size_t>(j) * width + i], 1.0);
    }
    for (itk::IndexValueType j = 0; j < h; ++j)
    {
      plane[static_cast<std::size_t>(j) * width + i] = running;
      if (j + ry + 1 < h)
      {
        add(running, rows[static_cast<std::size_t>(j + ry + 1) * width + i], 1.0);
      }
      if (j - ry >= 0)
      {
        add(running, rows[static_cast<std::size_t>(j - ry) * width + i], -1.0);
      }
    }
  }
}

// Sums the windows whose centres lie in the planes from begin up to, but not including, end. Each
// call builds its own running sum, so neighbouring slabs both read the planes near their border
// and need nothing from each other.
void LocalCorrelationMetric::SumByBoxes(itk::IndexValueType begin, itk::IndexValueType end, bool derivative,
                                        Sums& result) const
{
  Sums sums;
  const auto rz = static_cast<itk::IndexValueType>(m_Radius[2]);
  const auto width = static_cast<std::size_t>(m_BoxHigh[0] - m_BoxLow[0] + 1);
  std::vector<WindowSums> rows;
  std::vector<WindowSums> plane;
  // The sums over the planes [z - rz, z + rz] within the box, kept as a
  // running sum from plane to plane.
  std::vector<WindowSums> running;
  const auto addPlane = [&](itk::IndexValueType z, double sign)
  {
    if (z < m_BoxLow[2] || z > m_BoxHigh[2])
    {
      return;
    }
    PlaneBoxSums(z, rows, plane);
    // Only the first plane sets the size and the zeros; later planes have the same size and leave
    // the sums as they are.
    running.resize(plane.size(), WindowSums{});
    for (std::size_t i = 0; i < plane.size(); ++i)
    {
      running[i].Add(plane[i], sign);
    }
  };
  // Fills the sum for the first plane's windows. Planes beyond the box are passed over by
  // addPlane, which clips the windows along z.
  for (itk::IndexValueType z = begin - rz; z <= begin + rz; ++z)
  {
    addPlane(z, 1.0);
  }
  for (itk::IndexValueType z = begin; z < end; ++z)
  {
    const auto planeIndex = static_cast<std::size_t>(z - m_BoxLow[2]);
    for (std::size_t k = m_PlaneStart[planeIndex]; k < m_PlaneStart[planeIndex + 1]; ++k)
    {
      const Window& window = m_Windows[m_ByPlane[k]];
      WindowSums windowSums =
        running[static_cast<std::size_t>(window.index[1] - m_BoxLow[1]) * width +
                static_cast<std::size_t>(window.index[0] - m_BoxLow[0])];
      // The count is a whole number; the running sums' rounding is not.
      windowSums.count = std::round(windowSums.count);
      // The centre's moving value, as the transform takes it, is its voxel's
      // in the resampled buffer.
      const auto at =
        static_cast<std::size_t>(m_RowOffset[Row(window.index[1], window.index[2])] + window.index[0]);
      if (!(windowSums.count > 0) || m_BothValid[at] == 0)
      {
        continue;
      }
      const double weight = AddCorrelation(window, windowSums, m_MovingValues[at], sums);
      if (derivative && weight != 0)
      {
        double gradient[3];
        MovingGradient(window, gradient);
        AddMotion(window, weight, gradient, sums);
      }
    }
    // Slides the sum to the next plane: with a radius of 2, going from z = 10 to 11 adds plane 13
    // and takes off plane 8. The leaving plane is worked out again instead of being kept, which
    // trades time for memory. After the last plane no slide is needed.
    if (z + 1 < end)
    {
      addPlane(z + rz + 1, 1.0);
      addPlane(z - rz, -1.0);
    }
  }
  result = sums;
}

// Adds one window's squared correlation to sums and returns its derivative by the moving value at
// the centre voxel alone. The count must be above 0, which both callers check first.
double LocalCorrelationMetric::AddCorrelation(const Window& window, const WindowSums& windowSums,
                                              double movingCentre, Sums& sums) const
{
  constexpr double epsilon = std::numeric_limits<double>::epsilon();
  const double n = windowSums.count;
  const double fixedMean = windowSums.fixed / n;
  const double movingMean = windowSums.moving / n;
  // Spreads about the mean, from plain sums. Fixed values 1, 2, 3 and moving values 2, 4, 6 give
  // sFF = 14 - 2 * 6 = 2, sMM = 56 - 4 * 12 = 8 and sFM = 28 - 2 * 12 = 4, hence 16 / 16 = 1.
  // Moving values 6, 4, 2 give sFM = -4 and again 1, so reversed contrast scores the same.
  const double sFF = windowSums.fixedSquares - fixedMean * windowSums.fixed;
  const double sMM = windowSums.movingSquares - movingMean * windowSums.moving;
  const double sFM = windowSums.products - fixedMean * windowSums.moving;
  const double sFFsMM = sFF * sMM;
  // A window with next to no spread in one of the images would divide by about 0; it enters the
  // mean as 1 instead.
  sums.correlation += std::abs(sFFsMM) > epsilon ? sFM * sFM / sFFsMM : 1.0;
  sums.windows += 1;
  // Such a flat window still counts in the mean but returns no weight, so it does not push the
  // transform.
  if (!(sFF > epsilon && sMM > epsilon))
  {
    return 0;
  }
  // The quotient rule on sFM * sFM / (sFF * sMM). When the moving values are an exact linear
  // function of the fixed ones the bracket is 0: with the numbers above and a centre of 3 and 6,
  // it is (3 - 2) - 4 / 8 * (6 - 4) = 0.
  return 2.0 * sFM / sFFsMM * ((window.fixedCentre - fixedMean) - sFM / sMM * (movingCentre - movingMean));
}

// Keeps the weighted gradient summed plainly and multiplied by each coordinate of the centre.
// These twelve numbers are all the derivative needs under a linear transform, so no Jacobian is
// worked out per window.
void LocalCorrelationMetric::AddMotion(const Window& window, double weight, const double gradient[3],
                                       Sums& sums) const
{
  for (unsigned int a = 0; a < 3; ++a)
  {
    const double d = weight * gradient[a];
    sums.motion[a][0] += d;
    sums.motion[a][1] += d * window.centre[0];
    sums.motion[a][2] += d * window.centre[1];
    sums.motion[a][3] += d * window.centre[2];
  }
}

// Gives the moving image's gradient at a window's centre for the box sums. The index map must come
// from Resample under the current transform, and the centre must have a moving value, which
// SumByBoxes checks before it calls.
void LocalCorrelationMetric::MovingGradient(const Window& window, double gradient[3]) const
{
  const GradientImageType* gradients = this->m_MovingImageGradientImage;
  // The short way needs a gradient image with the moving image's own buffered region, since
  // m_ToMoving counts from that region's start. Otherwise the superclass works the gradient out at
  // the mapped point.
  if (!this->GetUseMovingImageGradientFilter() || gradients == nullptr ||
      gradients->GetBufferedRegion() != this->GetMovingImage()->GetBufferedRegion())
  {
    MovingImageGradientType atPoint;
    this->ComputeMovingImageGradientAtPoint(this->GetMovingTransform()->TransformPoint(window.centre), atPoint);
    for (unsigned int a = 0; a < 3; ++a)
    {
      gradient[a] = atPoint[a];
    }
    return;
  }
  // The gradient image lies on the moving image's grid: linearly
  // interpolated at the centre's moving index, as ITK's interpolator of the
  // gradient image takes it.
  const auto& size = gradients->GetBufferedRegion().GetSize();
  double index[3];
  for (unsigned int a = 0; a < 3; ++a)
  {
    index[a] = m_ToMoving.base[a] + m_ToMoving.steps[0][a] * static_cast<double>(window.index[0]) +
               m_ToMoving.steps[1][a] * static_cast<double>(window.index[1]) +
               m_ToMoving.steps[2][a] * static_cast<double>(window.index[2]);
  }
  const LinearInterpolationCorner corner = LinearInterpolationCornerOf(index, size);
  const auto* v = gradients->GetBufferPointer();
  for (unsigned int a = 0; a < 3; ++a)
  {
    gradient[a] = LinearInterpolationBlendOf(corner, [v, a](itk::OffsetValueType o) { return v[o][a]; }).value;
  }
}

// Does the work of all three public calls; a null derivative asks for the value alone and saves
// the gradients. Resample has to come first, since both ways of summing read the buffers it fills.
LocalCorrelationMetric::MeasureType LocalCorrelationMetric::Evaluate(DerivativeType* derivative) const
{
  Resample();
  auto threader = itk::MultiThreaderBase::New();
  // The windows summed directly in parts of their own, then the box's planes
  // in as many slabs.
  const std::size_t directParts = m_Direct.empty() ? 0 : Parts(threader, m_Direct.size());
  const auto planes = static_cast<std::size_t>(m_BoxSums ? m_BoxHigh[2] - m_BoxLow[2] + 1 : 0);
  // There are never more slabs than planes, so each slab has at least one plane to start its
  // running sum from.
  const std::size_t slabs = planes == 0 ? 0 : Parts(threader, planes);
  std::vector<Sums> sums(directParts + slabs);
  threader->ParallelizeArray(
    0, sums.size(),
    [&](itk::SizeValueType part)
    {
      if (part < directParts)
      {
        SumDirectly(m_Direct.size() * part / directParts, m_Direct.size() * (part + 1) / directParts,
                    derivative != nullptr, sums[part]);
      }
      else
      {
        const std::size_t slab = part - directParts;
        SumByBoxes(m_BoxLow[2] + static_cast<itk::IndexValueType>(planes * slab / slabs),
                   m_BoxLow[2] + static_cast<itk::IndexValueType>(planes * (slab + 1) / slabs),
                   derivative != nullptr, sums[part]);
      }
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
  // Stored before the check, so the number of valid points reads 0 after the exception below,
  // while the last value stays as it was.
  this->m_NumberOfValidPoints = static_cast<itk::SizeValueType>(all.windows);
  if (!(all.windows > 0))
  {
    itkExceptionMacro(<< "no window of the local correlation has a value in both images at its centre");
  }
  const MeasureType value = -all.correlation / all.windows;
  this->m_Value = value;
  // The derivative is that of the mean correlation, without the minus sign of the value: it points
  // to where the value falls, as ITK's v4 optimisers expect when they add it to the parameters.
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
          // For c = 0 this is the Jacobian at the origin, otherwise its change per unit along one
          // axis. A translation's Jacobian is the same everywhere, so only the plain sum
          // motion[a][0] reaches it. A matrix entry that multiplies y gets its share from
          // motion[a][2].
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

// Works out the value as well and stores it in m_Value. Asking for value and derivative in
// separate calls resamples the moving image twice, which GetValueAndDerivative avoids.
void LocalCorrelationMetric::GetDerivative(DerivativeType& derivative) const
{
  Evaluate(&derivative);
}

void LocalCorrelationMetric::GetValueAndDerivative(MeasureType& value, DerivativeType& derivative) const
{
  value = Evaluate(&derivative);
}
