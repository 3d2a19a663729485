/*
 * Builds the region list in two passes over a label mask. Update checks the inputs, plans the
 * lattice, gathers its points and settles which values to use; then NonLatticeComputation makes
 * one entry per selected value and LatticeComputation appends the window entries behind them.
 * Position k in m_roi, m_roiLabels and the front of m_output refers to the same region throughout,
 * so the three must stay aligned. The step in voxels is read from m_latticeStepVoxels, which has
 * to be filled before Update runs. The getters call Update themselves, so the first one used
 * triggers the work.
 */
#include "ROIConstruction.h"

#include "FeatureParameterError.h"
#include "FeatureThreads.h"

#include "itkImageRegionConstIteratorWithIndex.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace
{
// Stream formatting keeps the quoted value short: 0.5 reads "0.5", where std::to_string would give
// "0.500000".
std::string FloatText(float value)
{
  std::ostringstream text;
  text << value;
  return text.str();
}
} // namespace

template <class TImage>
ROIConstruction<TImage>::ROIConstruction()
{
  // An itk::Size does not clear itself on construction, so both are zeroed here.
  m_latticeRadius.Fill(0);
  m_latticeStepVoxels.Fill(0);
}

template <class TImage>
typename ROIConstruction<TImage>::SizeType ROIConstruction<TImage>::ComputeLatticeStepVoxels(const TImage* mask,
                                                                                             float step)
{
  SizeType voxels;
  const auto spacing = mask->GetSpacing();
  for (unsigned int i = 0; i < Dimension; ++i)
  {
    // A step of 5 over a spacing of 2 is 2.5 and becomes 3 voxels; a step of 1 over the same
    // spacing is 0.5 and is raised to 1.
    const double quotient = static_cast<double>(step) / spacing[i];
    voxels[i] = quotient < 1 ? 1 : static_cast<itk::SizeValueType>(std::llround(quotient));
  }
  return voxels;
}

template <class TImage>
void ROIConstruction<TImage>::Update()
{
  // The flag is set on the last line only, so a call that throws leaves it false and the next call
  // starts over. After a success, changed inputs have no effect.
  if (m_algorithmDone)
  {
    return;
  }
  if (m_mask.IsNull())
  {
    const std::string message = "The mask image is not defined or has not been read properly.";
    m_logger.WriteError(message);
    throw std::runtime_error(message);
  }
  // Labels given without any value pass this test; they are dropped further down, when the values
  // are taken from the mask.
  if (!m_roi.empty() && m_roi.size() != m_roiLabels.size())
  {
    // Every value needs its label; a shorter label list would be read past.
    const std::string message = "The selected roi and the provided roi labels doesn't match";
    m_logger.WriteError(message);
    throw std::invalid_argument(message + " (" + std::to_string(m_roi.size()) + " values, " +
                                std::to_string(m_roiLabels.size()) + " labels)");
  }
  // NaN needs its own test because NaN < 0 is false.
  if (m_latticeWindow < 0 || std::isnan(m_latticeWindow))
  {
    throw FeatureParameterError("Window", FloatText(m_latticeWindow), "The lattice window cannot be negative.",
                                "Lattice");
  }
  if (m_latticeStep < 0 || std::isnan(m_latticeStep))
  {
    throw FeatureParameterError("Step", FloatText(m_latticeStep), "The lattice step cannot be negative.", "Lattice");
  }
  {
    // The scan stops at the first voxel that is not 0, so it is short for masks whose labels start
    // early in the buffer.
    bool anyNonZero = false;
    itk::ImageRegionConstIteratorWithIndex<TImage> it(m_mask, m_mask->GetBufferedRegion());
    for (it.GoToBegin(); !it.IsAtEnd() && !anyNonZero; ++it)
    {
      anyNonZero = it.Get() != 0;
    }
    if (!anyNonZero)
    {
      // An empty mask has no region to compute; refusing it here keeps a run
      // from writing an output without any row.
      const std::string message = "Mask hasn't been initialized";
      m_logger.WriteError(message);
      throw std::runtime_error(message + ": every voxel of the mask is 0.");
    }
  }

  // Lattice problems are logged and not thrown: the run goes on with whole regions only.
  const LatticeSetUp setUp = PlanLattice(m_mask.GetPointer(), m_latticeWindow, m_latticeStep);
  m_latticeEnabled = setUp.enabled;
  m_latticeRadius = setUp.radius;
  for (const std::string& problem : setUp.problems)
  {
    m_logger.WriteError(problem);
  }

  // Stays empty when the lattice is off, which makes LatticeComputation return before it renames
  // any entry.
  std::vector<IndexType> latticePoints;
  if (m_latticeEnabled)
  {
    m_logger.Write("Found valid latticeStep and latticeWindowSize; lattice-based computation has been enabled");
    latticePoints = CollectLatticePoints();
  }

  if (m_roi.empty())
  {
    std::cout << "Either the selected ROI value or Label is empty, using whatever non-zero value(s) is/are present "
                 "in the mask for computation.\n";
    // Labels left over from the caller would shift the value and label pairs built below.
    m_roiLabels.clear();
    bool havePrevious = false;
    int previous = 0;
    for (const float value : GetUniqueValues<TImage>(m_mask, true))
    {
      // Converting NaN to int is undefined, so it is passed over before the cast.
      if (std::isnan(value))
      {
        continue;
      }
      const int truncated = static_cast<int>(value);
      // The values come sorted and truncation keeps their order, so equal whole numbers are
      // neighbours and a look at the previous one is enough to drop repeats.
      if (havePrevious && truncated == previous)
      {
        continue;
      }
      havePrevious = true;
      previous = truncated;
      if (truncated != 0)
      {
        m_roi.push_back(truncated);
        m_roiLabels.push_back(std::to_string(truncated));
      }
    }
  }

  if (m_roi.empty())
  {
    // A mask whose only labels are negative gives nothing to compute.
    const std::string message = "m_roi is empty in ROIConstruction::NonLatticeComputation";
    m_logger.WriteError(message);
    throw std::runtime_error("No region to compute: no ROI value was selected and the mask holds no value above 0.");
  }
  // The order matters: NonLatticeComputation assigns m_output afresh and would wipe lattice
  // entries made before it, while LatticeComputation relabels the entries it finds and appends its
  // own.
  NonLatticeComputation();
  LatticeComputation(latticePoints, m_latticeRadius);
  m_algorithmDone = true;
}

template <class TImage>
typename ROIConstruction<TImage>::LatticeSetUp ROIConstruction<TImage>::PlanLattice(const TImage* grid, float window,
                                                                                    float step)
{
  LatticeSetUp setUp;
  setUp.radius.Fill(0);
  const auto region = grid->GetLargestPossibleRegion();
  const auto spacing = grid->GetSpacing();

  // World extent per axis, between the centres of the first and last voxels.
  IndexType firstIndex = region.GetIndex();
  IndexType lastIndex;
  for (unsigned int i = 0; i < Dimension; ++i)
  {
    lastIndex[i] = firstIndex[i] + static_cast<itk::IndexValueType>(region.GetSize(i)) - 1;
  }
  itk::Point<float, Dimension> firstPoint;
  itk::Point<float, Dimension> lastPoint;
  grid->TransformIndexToPhysicalPoint(firstIndex, firstPoint);
  grid->TransformIndexToPhysicalPoint(lastIndex, lastPoint);

  if (window != 0)
  {
    setUp.enabled = true;
    for (unsigned int i = 0; i < Dimension; ++i)
    {
      // Measured from centre to centre, 10 voxels of spacing 2 span 18 and not 20, so a window of
      // 18 already turns the lattice off. The absolute value covers axes whose direction runs
      // toward lower coordinates.
      const float extent = std::abs(lastPoint[i] - firstPoint[i]);
      const std::string axis = std::to_string(i);
      if (window >= extent)
      {
        setUp.problems.push_back("LatticeWindow is greater than or equal to the image size in world coordinates along "
                                 "the axis '" +
                                 axis + "', so lattice has been disabled");
        // The loop carries on after a failure, so one call reports the problems of all axes.
        setUp.enabled = false;
      }
      if (step >= extent)
      {
        setUp.problems.push_back("LatticeStep is greater than or equal to the image size in world coordinates along "
                                 "the axis '" +
                                 axis + "', so lattice has been disabled");
        setUp.enabled = false;
      }
      const double windowVoxels = static_cast<double>(window) / spacing[i];
      // A window thinner than a voxel still gets a radius of 1. Without this case a window of 0.5
      // voxels would round to a radius of 0 and disable the lattice.
      if (windowVoxels > 0 && windowVoxels < 1)
      {
        setUp.radius[i] = 1;
      }
      else
      {
        // Half the window, with halves rounded away from zero: 5 voxels give 2.5, so radius 3 and
        // a window 7 voxels wide.
        setUp.radius[i] = static_cast<itk::SizeValueType>(std::llround(windowVoxels * 0.5));
        if (setUp.radius[i] == 0)
        {
          setUp.problems.push_back("LatticeWindow in the image space along the axis '" + axis +
                                   "' has been computed to '0', so lattice has been disabled");
          setUp.enabled = false;
        }
      }
    }
  }
  else if (step > 0)
  {
    // Only a notice, since enabled is still false from its default.
    setUp.problems.push_back("LatticeStep has been initialized but not LatticeWindow, so lattice has been disabled");
  }
  return setUp;
}

template <class TImage>
std::vector<typename ROIConstruction<TImage>::IndexType> ROIConstruction<TImage>::CollectLatticePoints()
{
  const auto region = m_mask->GetLargestPossibleRegion();
  std::array<long long, Dimension> start;
  std::array<long long, Dimension> bound;
  std::array<long long, Dimension> step;
  for (unsigned int i = 0; i < Dimension; ++i)
  {
    // At least 1, because a step of 0 would leave the coordinate in place and the walk below would
    // never end.
    step[i] = std::max<long long>(1, static_cast<long long>(m_latticeStepVoxels[i]));
    const long long half = step[i] / 2;
    const long long radius = static_cast<long long>(m_latticeRadius[i]);
    if (half > 0)
    {
      // The radius is rounded up to a multiple of half a step, so the first window does not reach
      // below the image. With step 4 and radius 3, half is 2 and start is 4; with radius 1, start
      // is 2.
      start[i] = radius > half ? half * ((radius + half - 1) / half) : half;
    }
    else
    {
      // A one-voxel step: start at the radius so that the first window lies
      // inside the image, as it does for every coarser step.
      start[i] = std::max<long long>(1, radius);
    }
    // Mirrors the start at the far end and is itself excluded. For size 20 and start 4 the bound
    // is 15, so step 4 visits 4, 8 and 12, and a window of radius 4 or less stays inside.
    bound[i] = static_cast<long long>(region.GetSize(i)) - 1 - start[i];
  }

  std::vector<IndexType> points;
  std::array<long long, Dimension> coordinate = start;
  for (unsigned int i = 0; i < Dimension; ++i)
  {
    // The loop below uses a coordinate before testing it, so an axis without room for a single
    // point must be caught here.
    if (coordinate[i] >= bound[i])
    {
      return points;
    }
  }
  // First axis slowest, last axis fastest.
  while (true)
  {
    IndexType index;
    for (unsigned int i = 0; i < Dimension; ++i)
    {
      // Coordinates count from 0; the region's own first index is added because it need not be 0.
      index[i] = region.GetIndex(i) + coordinate[i];
    }
    // Background points go now; points on a label that was not selected are dropped later, in
    // LatticeComputation.
    if (m_mask->GetPixel(index) != 0)
    {
      points.push_back(index);
    }
    // Counts like an odometer: the last axis advances, and one that reaches its bound returns to
    // its start and carries to the axis before it. When the carry passes axis 0 (axis is -1), the
    // grid is exhausted.
    int axis = static_cast<int>(Dimension) - 1;
    for (; axis >= 0; --axis)
    {
      coordinate[axis] += step[axis];
      if (coordinate[axis] < bound[axis])
      {
        break;
      }
      coordinate[axis] = start[axis];
    }
    if (axis < 0)
    {
      return points;
    }
  }
}

template <class TImage>
void ROIConstruction<TImage>::NonLatticeComputation()
{
  // Update throws before it gets here with an empty m_roi, so this serves direct calls.
  if (m_roi.empty())
  {
    m_logger.WriteError("m_roi is empty in ROIConstruction::NonLatticeComputation");
    return;
  }
  // One entry per selected value, even for a value without voxels, so that positions match m_roi.
  // Such an entry keeps the default value 0 and an empty label from this step.
  m_output.assign(m_roi.size(), Entry());
  // Plane by plane on several threads (x fastest within a plane): the
  // voxels of each entry per plane are counted first, then every plane
  // writes its voxels' indices at its place in the entries' lists, so the
  // lists hold the voxels in buffer order, as one sweep would find them; a
  // brain-sized region holds millions of voxels.
  const auto region = m_mask->GetBufferedRegion();
  const float* values = m_mask->GetBufferPointer();
  const std::size_t pixels = region.GetNumberOfPixels();
  const std::size_t rois = m_roi.size();
  // The last axis is the slowest in the buffer, so a plane is one contiguous run of pixels; in 2-D
  // it is a single row. The minimum of 1 protects the division below.
  const std::size_t planes = std::max<std::size_t>(1, region.GetSize()[Dimension - 1]);
  const std::size_t planePixels = pixels / planes;
  std::vector<float> roiValues(rois);
  for (std::size_t k = 0; k < rois; ++k)
  {
    roiValues[k] = static_cast<float>(m_roi[k]);
  }
  // counts[plane * rois + k]: entry k's voxels in the plane, then where they
  // go in its list.
  std::vector<std::size_t> counts(planes * rois, 0);
  // Each call writes only its own plane's slice of counts, so threads need no lock. The value > 0
  // condition skips background, negative and NaN voxels without comparing them to any region.
  ForEachItem(planes, pixels,
              [&](std::size_t plane)
              {
                const float* planeValues = values + plane * planePixels;
                std::size_t* planeCounts = counts.data() + plane * rois;
                for (std::size_t p = 0; p < planePixels; ++p)
                {
                  const float value = planeValues[p];
                  for (std::size_t k = 0; k < rois && value > 0; ++k)
                  {
                    planeCounts[k] += value == roiValues[k];
                  }
                }
              });
  for (std::size_t k = 0; k < rois; ++k)
  {
    std::size_t total = 0;
    for (std::size_t plane = 0; plane < planes; ++plane)
    {
      const std::size_t here = counts[plane * rois + k];
      // Turns counts into starting places: planes holding 3, 0 and 5 voxels of a region become 0,
      // 3 and 3, and the total is 8.
      counts[plane * rois + k] = total;
      total += here;
    }
    if (total > 0)
    {
      Entry& entry = m_output[k];
      entry.value = m_roi[k];
      entry.label = m_roiLabels[k];
      if (m_listRegionVoxels)
      {
        // The list gets its full size before the threads start, because they write by position and
        // a list growing under them would move its memory.
        entry.indices.resize(total);
      }
    }
  }
  if (!m_listRegionVoxels)
  {
    return;
  }
  ForEachItem(planes, pixels,
              [&](std::size_t plane)
              {
                const float* planeValues = values + plane * planePixels;
                // A private copy of the plane's starting places, advanced as voxels are found. It
                // ends where the next plane's range begins, so no two planes write the same
                // element.
                std::vector<std::size_t> next(counts.begin() + static_cast<long>(plane * rois),
                                              counts.begin() + static_cast<long>((plane + 1) * rois));
                IndexType index = region.GetIndex();
                index[Dimension - 1] += static_cast<itk::IndexValueType>(plane);
                for (std::size_t p = 0; p < planePixels; ++p)
                {
                  const float value = planeValues[p];
                  for (std::size_t k = 0; k < rois && value > 0; ++k)
                  {
                    if (value == roiValues[k])
                    {
                      m_output[k].indices[next[k]++] = index;
                    }
                  }
                  // Steps the index in buffer order, carrying from x to the next axis. The last
                  // axis is left out because it is fixed for the plane.
                  for (unsigned int a = 0; a + 1 < Dimension; ++a)
                  {
                    if (++index[a] < region.GetIndex()[a] + static_cast<long>(region.GetSize()[a]))
                    {
                      break;
                    }
                    index[a] = region.GetIndex()[a];
                  }
                }
              });
}

template <class TImage>
void ROIConstruction<TImage>::LatticeComputation(const std::vector<IndexType>& latticePoints, const SizeType& radius)
{
  if (latticePoints.empty() || m_roi.empty())
  {
    return;
  }
  // The whole-region entries are at the front of m_output, since no lattice entry has been
  // appended yet.
  for (std::size_t i = 0; i < m_roi.size() && i < m_output.size(); ++i)
  {
    m_output[i].label = m_roiLabels[i] + "_Full";
  }

  const auto region = m_mask->GetBufferedRegion();
  std::array<long long, Dimension> width;
  long long windowSize = 1;
  for (unsigned int i = 0; i < Dimension; ++i)
  {
    // The centre plus the radius on both sides: radii 2, 2 and 1 give 5 x 5 x 3 = 75 positions.
    width[i] = 2 * static_cast<long long>(radius[i]) + 1;
    windowSize *= width[i];
  }

  for (const IndexType& point : latticePoints)
  {
    const float centre = m_mask->GetPixel(point);
    std::size_t k = 0;
    // Takes the first selected value equal to the centre; a point whose label was not selected
    // yields no entry.
    while (k < m_roi.size() && static_cast<float>(m_roi[k]) != centre)
    {
      ++k;
    }
    if (k == m_roi.size())
    {
      continue;
    }
    Entry entry;
    entry.value = m_roi[k];
    entry.label = m_roiLabels[k] + "_Lattice";
    entry.index = point;
    entry.isLatticePoint = true;
    // Windows that keep all their voxels are always weighted; those cut down to the region only on
    // request.
    m_computeWeight = m_patchOnRoi ? m_patchWeighted : true;

    long long count = 0;
    // Window positions with the first axis fastest.
    for (long long position = 0; position < windowSize; ++position)
    {
      IndexType q;
      long long rest = position;
      for (unsigned int i = 0; i < Dimension; ++i)
      {
        // Reads the position as digits in base width, one per axis. In 2-D with radius 1, position
        // 5 gives 5 % 3 = 2 and then 1, so the offset is (1, 0).
        q[i] = point[i] + (rest % width[i]) - static_cast<long long>(radius[i]);
        rest /= width[i];
      }
      // A skipped position still counts in windowSize, so a window reaching past the buffer weighs
      // less.
      if (!region.IsInside(q))
      {
        continue;
      }
      const bool inRoi = static_cast<int>(m_mask->GetPixel(q)) == m_roi[k];
      if (m_patchOnRoi)
      {
        if (inRoi)
        {
          entry.indices.push_back(q);
          ++count;
        }
      }
      else
      {
        entry.indices.push_back(q);
        if (inRoi)
        {
          ++count;
        }
      }
    }
    // With 30 region voxels among 75 positions the weight is 0.4.
    entry.weight =
      m_computeWeight ? static_cast<float>(static_cast<double>(count) / static_cast<double>(windowSize)) : 1.0f;
    m_output.push_back(std::move(entry));
  }
}

template <class TImage>
std::vector<typename ROIConstruction<TImage>::Entry> ROIConstruction<TImage>::GetOutput()
{
  Update();
  return m_output;
}

template <class TImage>
bool ROIConstruction<TImage>::GetLatticeEnabled()
{
  Update();
  return m_latticeEnabled;
}

template <class TImage>
typename ROIConstruction<TImage>::SizeType ROIConstruction<TImage>::GetLatticeRadius()
{
  Update();
  return m_latticeRadius;
}

template <class TImage>
typename ROIConstruction<TImage>::SizeType ROIConstruction<TImage>::GetLatticeStepVoxels()
{
  // Update reads this field without changing it, so the result is what was stored before the call.
  Update();
  return m_latticeStepVoxels;
}

template <class TImage>
std::vector<typename TImage::PixelType> GetUniqueValues(const TImage* image, bool sort)
{
  using PixelType = typename TImage::PixelType;
  std::vector<PixelType> values;
  std::set<PixelType> seen;
  // NaN is kept out of the set: it compares as equivalent to every number there, so once stored it
  // would make later values look like duplicates.
  bool seenNaN = false;
  itk::ImageRegionConstIteratorWithIndex<TImage> it(image, image->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    const PixelType value = it.Get();
    if (std::isnan(value))
    {
      if (!seenNaN)
      {
        seenNaN = true;
        values.push_back(value);
      }
      continue;
    }
    if (seen.insert(value).second)
    {
      values.push_back(value);
    }
  }
  if (sort)
  {
    // Puts NaN last. A plain a < b is not a valid ordering when NaN is present, and std::sort
    // needs one.
    std::sort(values.begin(), values.end(),
              [](PixelType a, PixelType b) { return !std::isnan(a) && (std::isnan(b) || a < b); });
  }
  return values;
}

// The template bodies are visible only here, so another image type needs a line here and its
// extern counterpart in the header.
template class ROIConstruction<itk::Image<float, 2>>;
template class ROIConstruction<itk::Image<float, 3>>;
template std::vector<float> GetUniqueValues<itk::Image<float, 2>>(const itk::Image<float, 2>*, bool);
template std::vector<float> GetUniqueValues<itk::Image<float, 3>>(const itk::Image<float, 3>*, bool);
