// The work checks of a feature extraction run's set-up, made before any
// work: a resampled grid that can be held in memory, bin counts and radii
// the run's samples can use, the estimate of the texture families' work
// against the bound a run does without asking, and the warnings about the
// 2-D filter families on the run's lattice.
#include "FeatureExtraction.h"

#include "FeatureParameterCheck.h"
#include "FeatureParameterError.h"
#include "FeatureParameterRange.h"
#include "FeatureResampling.h"
#include "FeatureWorkError.h"
#include "FilterWindowNeeds.h"
#include "NumberText.h"
#include "ParallelWork.h"
#include "Text.h"
#include "TextureQuantization.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The text a family's parameter holds in the parameter table, blanks around
// it aside; empty when the table holds none.
template <class FeatureTable>
std::string ParameterValueText(const FeatureTable& features, FeatureFamily family, FeatureParameter parameter)
{
  const auto found = features.find(family);
  if (found == features.end())
  {
    return std::string();
  }
  // The row counts as missing when it has no "Value" column, so the at() below cannot throw. Every
  // lookup uses find or count, which leaves the table unchanged.
  const auto row = found->second.params.find(FeatureParameterName(parameter));
  if (row == found->second.params.end() || row->second.count("Value") == 0)
  {
    return std::string();
  }
  return orvel::trimWhiteSpace(row->second.at("Value"));
}
} // namespace

// Works in four stages: count the voxels and the index box of each selected region on the mask,
// scale both to the run's grid, take the largest sample and the longest side among regions and
// lattice windows, then test each enabled family's Bins and Radius against them. The first value
// that fails ends the run with a FeatureParameterError. When all pass, the totals go on to
// CheckWorkEstimate. Precondition: `families` has an entry for each enabled family tested here,
// since at() throws for a missing one.
template <class TImage>
void FeatureExtraction<TImage>::CheckWorkBounds(const FeatureParameters& general,
                                                const std::map<FeatureFamily, FeatureParameters>& families)
{
  // Reset before the early returns, so a run that stops there does not keep the estimate or the
  // notice of an earlier call.
  m_estimatedMatrixVoxels = 0;
  m_largeWorkNotice.clear();
  if (m_mask.IsNull() || m_mask->GetBufferedRegion().GetNumberOfPixels() == 0)
  {
    return;
  }
  auto enabled = [this](FeatureFamily family)
  {
    const auto found = m_Features.find(family);
    return found != m_Features.end() && found->second.enabled;
  };
  // The selected regions' voxels and boxes on the mask's grid (only values
  // above 0 belong to a region, as the region construction counts them).
  struct Extent
  {
    // A count of 0 means that low and high hold no valid index yet. The scan and the merge both
    // test the count before they compare the ends.
    std::size_t voxels = 0;
    IndexType low, high;
  };
  std::map<int, Extent> regions;
  {
    // Plane by plane on several threads (x fastest within a plane), each
    // plane's extents merged afterwards.
    const auto buffered = m_mask->GetBufferedRegion();
    const float* values = m_mask->GetBufferPointer();
    // Planes are cut along the slowest axis, so each one is a contiguous stretch of the buffer. In
    // 2-D a plane is a single row and planeRows below comes to 1.
    const std::size_t planes = buffered.GetSize()[Dimension - 1];
    const std::size_t planePixels = buffered.GetNumberOfPixels() / std::max<std::size_t>(1, planes);
    // One map per plane, sized before the jobs start: each job writes to its own element alone, so
    // the scan needs no lock.
    std::vector<std::map<int, Extent>> planeRegions(planes);
    orvel::RunJobs(
      planes,
      [&](std::size_t plane)
      {
        std::map<int, Extent>& found = planeRegions[plane];
        // The last label and its extent are remembered across voxels and rows, which spares a
        // region search and a map lookup for each voxel of a run with one label. The pointer stays
        // valid while other labels are added, because std::map does not move its elements.
        int lastLabel = 0;
        Extent* extent = nullptr;
        const float* planeValues = values + plane * planePixels;
        const long width = static_cast<long>(buffered.GetSize()[0]);
        const std::size_t planeRows = planePixels / static_cast<std::size_t>(std::max(1L, width));
        for (std::size_t row = 0; row < planeRows; ++row)
        {
          // The row's index; along it only x changes, so the other axes'
          // ends are taken once for each run of one region's voxels.
          IndexType index = buffered.GetIndex();
          index[Dimension - 1] += static_cast<itk::IndexValueType>(plane);
          std::size_t rest = row;
          // Splits the row number into the indices of the axes between x and the plane axis. In
          // 3-D that is axis 1 alone, and in 2-D the loop does not run because the plane already
          // fixes the row.
          for (unsigned int a = 1; a + 1 < Dimension; ++a)
          {
            index[a] += static_cast<itk::IndexValueType>(rest % buffered.GetSize()[a]);
            rest /= buffered.GetSize()[a];
          }
          const float* line = planeValues + row * static_cast<std::size_t>(width);
          const Extent* rowExtent = nullptr;
          for (long x = 0; x < width; ++x)
          {
            // Written as a negated comparison so that a NaN is skipped as well, before the cast to
            // int below, which has no defined result for it.
            if (!(line[x] > 0))
            {
              continue;
            }
            const int label = static_cast<int>(line[x]);
            if (extent == nullptr || label != lastLabel)
            {
              // An empty m_roi selects every label. An unselected label leaves the pointer null,
              // so its voxels are neither counted nor given an entry in the map.
              const bool selected = m_roi.empty() || std::find(m_roi.begin(), m_roi.end(), label) != m_roi.end();
              extent = selected ? &found[label] : nullptr;
              lastLabel = label;
            }
            if (extent == nullptr)
            {
              continue;
            }
            index[0] = buffered.GetIndex()[0] + x;
            // The region's first voxel in this plane sets both ends of the box, since there is
            // nothing valid to compare with before it. The minimum and maximum below then leave
            // that voxel's values as they are.
            if (extent->voxels++ == 0)
            {
              extent->low = index;
              extent->high = index;
            }
            extent->low[0] = std::min(extent->low[0], index[0]);
            extent->high[0] = std::max(extent->high[0], index[0]);
            // rowExtent starts as null on each row, so the first voxel of a region on a new row
            // always updates the other axes. If a row goes from region 1 to 2 and back to 1,
            // region 1 is updated again with the same values, which changes nothing.
            if (extent != rowExtent)
            {
              for (unsigned int a = 1; a < Dimension; ++a)
              {
                extent->low[a] = std::min(extent->low[a], index[a]);
                extent->high[a] = std::max(extent->high[a], index[a]);
              }
              rowExtent = extent;
            }
          }
        }
      },
      orvel::WorkersForVoxels(buffered.GetNumberOfPixels()));
    // Merging starts after RunJobs has finished the planes. Sums, minima and maxima do not depend
    // on which plane ran first, so the result is the same for any number of threads.
    for (const auto& found : planeRegions)
    {
      for (const auto& [label, extent] : found)
      {
        Extent& whole = regions[label];
        // The lookup has just created the entry if the label is new, with a count of 0. It then
        // takes the plane's extent whole, because its own low and high cannot be compared yet.
        if (whole.voxels == 0)
        {
          whole = extent;
          continue;
        }
        whole.voxels += extent.voxels;
        for (unsigned int a = 0; a < Dimension; ++a)
        {
          whole.low[a] = std::min(whole.low[a], extent.low[a]);
          whole.high[a] = std::max(whole.high[a], extent.high[a]);
        }
      }
    }
  }
  // On the run's grid: resampling scales the voxel counts by the ratio of
  // the voxel volumes and the sides by the ratio of the spacings.
  const ImagePointer grid = RunGrid(general.m_Resampling);
  double volumeRatio = 1;
  std::vector<double> sideRatio(Dimension, 1.0);
  for (unsigned int a = 0; a < Dimension; ++a)
  {
    // For a mask spacing of 2 mm and a run spacing of 1 mm the side ratio is 2, and in 3-D the
    // volume ratio is 8: a region of 100 mask voxels counts as 800. Without resampling RunGrid
    // keeps the mask's spacing and each ratio is 1.
    sideRatio[a] = m_mask->GetSpacing()[a] / grid->GetSpacing()[a];
    volumeRatio *= sideRatio[a];
  }
  const auto lattice = ROIConstruction<TImage>::PlanLattice(grid.GetPointer(), general.m_Window, general.m_Step);
  const bool latticeOn = enabled(FeatureFamily::Lattice) && lattice.enabled;
  // The samples on the run's grid, counted once for the bounds below and the
  // estimate: every selected region's voxels, the largest region's, and a
  // lattice window's.
  double regionVoxels = 0, largestRegion = 0, windowVoxels = 1;
  for (const auto& entry : regions)
  {
    // Rounded down for each region before summing, so a tiny region can vanish on a coarser grid:
    // 5 voxels at a volume ratio of 0.125 give 0.625, which counts as 0.
    const double voxels = std::floor(static_cast<double>(entry.second.voxels) * volumeRatio);
    regionVoxels += voxels;
    largestRegion = std::max(largestRegion, voxels);
  }
  double largestSample = 0, largestSide = 0;
  std::string sampleWords;
  if (latticeOn)
  {
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      // A window reaches `radius` voxels to both sides of its centre voxel. A radius of 2 on each
      // axis gives a side of 5 and, in 3-D, 125 voxels.
      windowVoxels *= 2.0 * lattice.radius[a] + 1;
      largestSide = std::max(largestSide, 2.0 * lattice.radius[a] + 1);
    }
    largestSample = windowVoxels;
    sampleWords = "a lattice window holds " + std::to_string(std::llround(windowVoxels)) + " voxels";
  }
  // Whole regions count as samples when no lattice is laid, or when the full image is asked for
  // beside it. On a run with the lattice alone, a large region therefore does not raise the limits
  // above those of a window.
  if (!latticeOn || general.m_FullImage)
  {
    if (largestRegion > largestSample)
    {
      largestSample = largestRegion;
      sampleWords = "the largest region holds " + std::to_string(std::llround(largestRegion)) + " voxels";
    }
    for (const auto& [label, extent] : regions)
    {
      for (unsigned int a = 0; a < Dimension; ++a)
      {
        // The box ends are both inside the region, hence the + 1. The scaled side is rounded up,
        // so 7 voxels at a ratio of 0.5 give 3.5 and count as 4.
        largestSide =
          std::max(largestSide, std::ceil(static_cast<double>(extent.high[a] - extent.low[a] + 1) * sideRatio[a]));
      }
    }
  }
  // With no sample there is nothing to measure the values against. The work estimate is skipped
  // too and stays at 0.
  if (largestSample < 1)
  {
    return;
  }
  // Does not return: the error is reported first and then thrown, so the loops below stop at the
  // first value that fails. The value quoted is the text in the parameter table, which can be a
  // whole range, while `problem` names the single number at fault.
  auto refuse =
    [&](FeatureFamily family, FeatureParameter parameter, const std::string& problem, const std::string& allowed)
  {
    const std::string value = ParameterValueText(m_Features, family, parameter);
    const FeatureParameterError error(FeatureParameterName(parameter), value, problem + " Allowed: " + allowed + ".",
                                      FeatureFamilyName(family), m_parameterSource,
                                      ParameterLine(FeatureFamilyName(family), FeatureParameterName(parameter)));
    ReportSetUpError(error.what(), error.what(), true);
    throw error;
  };
  for (const FeatureFamily family : { FeatureFamily::Histogram, FeatureFamily::GLCM, FeatureFamily::GLRLM,
                                      FeatureFamily::GLSZM, FeatureFamily::NGTDM })
  {
    if (!enabled(family))
    {
      continue;
    }
    // The on/off state and the quoted text come from m_Features, while the numbers tested come
    // from `families`. The two must describe the same set-up for the message to match the check.
    const FeatureParameters& parameters = families.at(family);
    // With FixedBinSize the Bins value is a bin width, not a count.
    // Up to AlwaysAllowedBins the matrices stay small whatever the sample, so
    // a preset's bin count also runs on a region of a few voxels.
    if (parameters.m_Quantization_Type != QuantizationType::FixedBinSize)
    {
      // The inner max raises the limit to AlwaysAllowedBins for a small sample, and the outer min
      // holds it to MaximumTextureBins for a large one. Between the two, the limit is the voxel
      // count of the largest sample.
      const double most = std::min<double>(std::max<double>(largestSample, AlwaysAllowedBins), MaximumTextureBins);
      for (const int bins : parameters.m_Bins)
      {
        if (bins > most)
        {
          refuse(family, FeatureParameter::Bins,
                 "A bin count of " + std::to_string(bins) + " is more than the voxels of any sample of this run (" +
                   sampleWords + "): the bins beyond them stay empty, and up to " + std::to_string(AlwaysAllowedBins) +
                   " bins are always allowed.",
                 "a whole number from 1 to " + std::to_string(std::llround(most)));
        }
      }
    }
    // The Histogram family is tested for its bins alone; the radius check below is for the texture
    // families.
    if (family == FeatureFamily::Histogram)
    {
      continue;
    }
    // Two voxels on a side of 5 lie at most 4 apart, so 4 is the largest radius that can pair any.
    // The limit does not fall below 1, so a radius of 1 passes even when the longest side is one
    // voxel.
    const long sides = std::max(1L, static_cast<long>(largestSide) - 1);
    for (const int radius : parameters.m_Radius)
    {
      if (radius > sides)
      {
        refuse(family, FeatureParameter::Radius,
               "A radius of " + std::to_string(radius) + " voxels reaches past every sample of this run (the " +
                 "longest side is " + std::to_string(static_cast<long>(largestSide)) +
                 " voxels), so it pairs no "
                 "voxels.",
               "a whole number of voxels from " +
                 std::string(family == FeatureFamily::GLCM || family == FeatureFamily::GLRLM ? "1" : "0") + " to " +
                 std::to_string(sides));
      }
    }
  }
  // windowVoxels starts at 1 for the product above, so it cannot itself say that the lattice is
  // off. The 0 passed here does, and CheckWorkEstimate tests for it.
  CheckWorkEstimate(general, families, grid, regionVoxels, latticeOn ? windowVoxels : 0);
}

// The estimate is matrices x sample voxels x images. For example, one family with 4 bin counts and
// 3 radii asks for 12 matrices; over 1,000 region voxels and 2 images without a lattice that is
// 24,000 matrix voxels. A result up to and including MaximumMatrixVoxels passes without a notice.
template <class TImage>
void FeatureExtraction<TImage>::CheckWorkEstimate(const FeatureParameters& general,
                                                  const std::map<FeatureFamily, FeatureParameters>& families,
                                                  const ImagePointer& grid, double regionVoxels, double windowVoxels)
{
  auto enabled = [this](FeatureFamily family)
  {
    const auto found = m_Features.find(family);
    return found != m_Features.end() && found->second.enabled;
  };
  // The voxels the texture matrices of one family value visit: every region
  // voxel once, and on a lattice every window voxel of every point (the
  // points lie a step apart inside the regions).
  const bool latticeOn = windowVoxels > 0;
  double sampleVoxels = 0;
  std::string sampleWords;
  if (latticeOn)
  {
    const auto step = ROIConstruction<TImage>::ComputeLatticeStepVoxels(grid.GetPointer(), general.m_Step);
    double stepVoxels = 1;
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      stepVoxels *= static_cast<double>(step[a]);
    }
    // The number of points is estimated from volumes, not by laying the lattice. 1,000 region
    // voxels with a step of 2 on each of three axes give 1,000 / 8 = 125 points, and windows of
    // 125 voxels then make 15,625 sample voxels. At least one point is assumed.
    const double points = std::max(1.0, std::ceil(regionVoxels / stepVoxels));
    sampleVoxels += points * windowVoxels;
    sampleWords = "about " + NumberText::CountInWords(points) + " lattice windows of " +
                  NumberText::CountInWords(windowVoxels) + " voxels";
  }
  if (!latticeOn || general.m_FullImage)
  {
    // Added to the lattice's share, not put in its place: with the full image asked for, the
    // regions are worked on besides the windows.
    sampleVoxels += regionVoxels;
    sampleWords += (sampleWords.empty() ? "" : " and ") + NumberText::CountInWords(regionVoxels) + " region voxels";
  }
  // An empty image list counts as one image, since a factor of 0 would make any request look free
  // of work.
  const double images = static_cast<double>(std::max<std::size_t>(1, m_inputImages.size()));
  double matrices = 0;
  std::string product;
  for (const FeatureFamily family :
       { FeatureFamily::GLCM, FeatureFamily::GLRLM, FeatureFamily::GLSZM, FeatureFamily::NGTDM })
  {
    if (!enabled(family))
    {
      continue;
    }
    const FeatureParameters& parameters = families.at(family);
    // Each bin count is combined with each radius, so the lists multiply within a family while the
    // families add up. An empty list contributes no matrix.
    const double count = static_cast<double>(parameters.m_Bins.size() * parameters.m_Radius.size());
    matrices += count;
    // A family with a single matrix is counted but not listed, because the message is there to
    // show which ranges multiply. If no family has more than one, the message says "one per
    // family" instead.
    if (count > 1)
    {
      auto valueOf = [&](FeatureParameter parameter, std::size_t values)
      {
        return std::string(FeatureParameterName(parameter)) + " '" +
               ParameterValueText(m_Features, family, parameter) + "' (" + std::to_string(values) +
               (values == 1 ? " value)" : " values)");
      };
      product += std::string(product.empty() ? "" : "; ") + FeatureFamilyName(family) + " " +
                 valueOf(FeatureParameter::Bins, parameters.m_Bins.size()) + " x " +
                 valueOf(FeatureParameter::Radius, parameters.m_Radius.size()) + " = " +
                 std::to_string(std::llround(count)) + " matrices";
    }
  }
  m_estimatedMatrixVoxels = matrices * sampleVoxels * images;
  if (m_estimatedMatrixVoxels <= MaximumMatrixVoxels)
  {
    return;
  }
  m_largeWorkNotice =
    "The parameter" + (m_parameterSource.empty() ? std::string("s") : " file '" + m_parameterSource + "'") + " ask" +
    (m_parameterSource.empty() ? "" : "s") + " for " + NumberText::CountInWords(matrices) +
    " texture matrices per image (" + (product.empty() ? "one per family" : product) + "), each built over the " +
    sampleWords + " of this run, for " + NumberText::CountInWords(images) + (images == 1 ? " image" : " images") +
    ": an estimated " + NumberText::CountInWords(m_estimatedMatrixVoxels) + " matrix voxels, above the " +
    NumberText::CountInWords(MaximumMatrixVoxels) +
    " a run does without asking (the work grows with the product of the value counts). Give fewer values to "
    "the Bins or Radius ranges named, or a smaller region.";
  // The notice is stored before this test, so a run with large work allowed goes on with
  // m_largeWorkNotice filled in. Otherwise the same text is reported and thrown, together with the
  // estimate and the bound.
  if (!m_largeWorkAllowed)
  {
    ReportSetUpError(m_largeWorkNotice, m_largeWorkNotice, true);
    throw FeatureWorkError(m_largeWorkNotice, m_estimatedMatrixVoxels, MaximumMatrixVoxels);
  }
}

// Builds geometry alone: origin, direction, region and spacing. No pixel buffer is allocated, so
// callers may ask the grid for sizes and spacings but must not read pixels from it. A rate above 0
// gives the same spacing on every axis; otherwise the mask's own grid is taken over. Without a
// mask the region is empty, which AddFilterFamilyWarnings tests for.
template <class TImage>
typename FeatureExtraction<TImage>::ImagePointer FeatureExtraction<TImage>::RunGrid(float rate) const
{
  auto grid = TImage::New();
  if (m_mask.IsNull())
  {
    return grid;
  }
  grid->SetOrigin(m_mask->GetOrigin());
  grid->SetDirection(m_mask->GetDirection());
  if (rate > 0)
  {
    grid->SetRegions(ResampledGridRegion<TImage>(m_mask.GetPointer(), rate));
    typename TImage::SpacingType spacing;
    spacing.Fill(rate);
    grid->SetSpacing(spacing);
  }
  else
  {
    grid->SetRegions(m_mask->GetLargestPossibleRegion());
    grid->SetSpacing(m_mask->GetSpacing());
  }
  return grid;
}

// Adds warnings and refuses nothing. A run without a lattice, or with one that does not fit, gets
// a single warning for all the requested families and returns. Otherwise the window laid by the
// lattice is measured against the needs of the families one at a time. FractalDimension takes part
// in the first two cases only, as no window size is tested for it here.
template <class TImage>
void FeatureExtraction<TImage>::AddFilterFamilyWarnings(const FeatureParameters& general,
                                                        const std::map<FeatureFamily, FeatureParameters>& families)
{
  auto enabled = [this](FeatureFamily family)
  {
    const auto found = m_Features.find(family);
    return found != m_Features.end() && found->second.enabled;
  };
  std::string requested;
  int count = 0;
  for (const FeatureFamily family :
       { FeatureFamily::FractalDimension, FeatureFamily::GaborWavelets, FeatureFamily::Laws,
         FeatureFamily::EdgeEnhancement, FeatureFamily::PowerSpectrum })
  {
    if (enabled(family))
    {
      requested += (requested.empty() ? "" : ", ") + std::string(FeatureFamilyName(family));
      ++count;
    }
  }
  if (count == 0)
  {
    return;
  }
  const std::string these =
    count > 1 ? "The families " + requested + " compute" : "The family " + requested + " computes";
  if (!enabled(FeatureFamily::Lattice) || general.m_Window == 0)
  {
    AddWarning(these + " on lattice windows only, and this run lays no lattice, so " +
                 (count > 1 ? "none of their" : "none of its") + " features are written. To compute " +
                 (count > 1 ? "them" : "it") +
                 ", tick 'Lattice Computation' and give the Lattice family a Window and a Step in mm "
                 "(Customization -> Advanced ...).",
               "Filter families requested without a lattice: " + requested + ".");
    return;
  }
  const ImagePointer grid = RunGrid(general.m_Resampling);
  // Without a grid no window size can be worked out, so nothing is said about the families.
  if (grid->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
  {
    return;
  }
  const auto setUp = ROIConstruction<TImage>::PlanLattice(grid.GetPointer(), general.m_Window, general.m_Step);
  if (!setUp.enabled)
  {
    double shortest = std::numeric_limits<double>::max();
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      // Measured between the centres of the first and last voxel, hence one voxel less: 10 voxels
      // of 2 mm give 18 mm. The 1.0 makes the subtraction floating-point, so it cannot wrap in the
      // unsigned size type.
      shortest = std::min(shortest, grid->GetSpacing()[a] * (grid->GetLargestPossibleRegion().GetSize()[a] - 1.0));
    }
    AddWarning(these + " on lattice windows only, and the lattice does not fit this image (" +
                 (setUp.problems.empty() ? std::string("no window") : setUp.problems.front()) + "), so " +
                 (count > 1 ? "none of their" : "none of its") +
                 " features are written. Make the Lattice Window and Step smaller than the image's shortest side (" +
                 NumberText::Shortest(shortest) + " mm).",
               "Filter families requested, but the lattice does not fit the image: " + requested + ".");
    return;
  }
  // A family's 2-D window in pixels (in 3-D the plane normal to its Axis),
  // the spacing of its two axes, and the least Window (mm) whose windows
  // hold `need` pixels a side: a window of W mm has 2 round(W / (2 s)) + 1
  // pixels on an axis of spacing s.
  struct Plane
  {
    itk::Size<2> window;
    double spacing[2] = { 0, 0 };
    std::string size;
    double LeastWindow(long need) const
    {
      // Inverts the rounding of the window size. For need 5 and a spacing of 1 mm, need / 2 is 2
      // and the result is 3.0003 mm; half of that rounds to 2, which gives 2 x 2 + 1 = 5 pixels.
      // The factor 1.0001 keeps the value just above the rounding boundary at 1.5. The coarser of
      // the two spacings is used because that axis gets the fewest pixels.
      return (2.0 * static_cast<double>(need / 2) - 1.0) * std::max(spacing[0], spacing[1]) * 1.0001;
    }
  };
  auto planeOf = [&](FeatureFamily family)
  {
    Plane plane;
    // In 2-D the normal is set to 2, an axis that does not exist, so the loop keeps both image
    // axes. In 3-D it leaves out the normal axis and keeps the other two in ascending order.
    const unsigned int normal = Dimension == 2 ? 2u : NormalAxis(families.at(family).m_Axis);
    for (unsigned int a = 0, p = 0; a < Dimension && p < 2; ++a)
    {
      if (a != normal)
      {
        plane.window[p] = 2 * setUp.radius[a] + 1;
        plane.spacing[p] = grid->GetSpacing()[a];
        ++p;
      }
    }
    plane.size = std::to_string(plane.window[0]) + " x " + std::to_string(plane.window[1]);
    return plane;
  };
  if (enabled(FeatureFamily::GaborWavelets))
  {
    const Plane plane = planeOf(FeatureFamily::GaborWavelets);
    // Each radius is judged alone, so a list of radii can bring several warnings.
    for (const int radius : families.at(FeatureFamily::GaborWavelets).m_Radius)
    {
      const long need = GaborWindowNeed(radius);
      if (!WindowFits(plane.window, need))
      {
        // Turns the need of radius plus 2 around for the shorter side: windows of 7 x 5 pixels
        // allow a radius up to 3. Taking the minimum as a signed long lets a side of 1 give -1
        // instead of wrapping, and the advice about the radius is then left out.
        const long largest = std::min<long>(plane.window[0], plane.window[1]) - 2;
        AddWarning("GaborWavelets is skipped for radius " + std::to_string(radius) + ": the lattice windows are " +
                     plane.size + " pixels, and it needs at least " + std::to_string(need) + " x " +
                     std::to_string(need) + " pixels (the radius plus 2 a side). Make the Lattice Window at least " +
                     NumberText::Significant(plane.LeastWindow(need), 3) + " mm" +
                     (largest >= 1 ? ", or the GaborWavelets Radius at most " + std::to_string(largest) : "") + ".",
                   "GaborWavelets radius " + std::to_string(radius) + " skipped: windows of " + plane.size +
                     " pixels.");
      }
    }
  }
  if (enabled(FeatureFamily::Laws))
  {
    const Plane plane = planeOf(FeatureFamily::Laws);
    if (!WindowFits(plane.window, LawsWindowNeed))
    {
      AddWarning("Laws is skipped: the lattice windows are " + plane.size +
                   " pixels, and its 5 x 5 kernels need at least " + std::to_string(LawsWindowNeed) + " x " +
                   std::to_string(LawsWindowNeed) + " pixels. Make the Lattice Window at least " +
                   NumberText::Significant(plane.LeastWindow(LawsWindowNeed), 3) + " mm.",
                 "Laws skipped: windows of " + plane.size + " pixels.");
    }
    else if (LawsResponseValues(plane.window) < LawsLeastResponseValues)
    {
      const long values = LawsResponseValues(plane.window);
      AddWarning("Laws computes on windows of " + plane.size + " pixels, which leave " + std::to_string(values) +
                   (values == 1 ? " response value" : " response values") +
                   " per kernel, and its kurtosis needs at least " + std::to_string(LawsLeastResponseValues) +
                   (values == 3 ? " (the kurtosis of 3 values is the constant -7/3 whatever they are)"
                                : " (1 value has no spread)") +
                   ", so every window's Laws statistics but the mean say little. Windows of at least " +
                   std::to_string(LawsLeastSquareWindow) + " x " + std::to_string(LawsLeastSquareWindow) +
                   " pixels leave enough: make the Lattice Window at least " +
                   NumberText::Significant(plane.LeastWindow(LawsLeastSquareWindow), 3) + " mm.",
                 "Laws: windows of " + plane.size + " pixels leave " + std::to_string(values) + " response values.");
    }
  }
  if (enabled(FeatureFamily::PowerSpectrum))
  {
    const Plane plane = planeOf(FeatureFamily::PowerSpectrum);
    // The family is not skipped here, but its slope cannot be fitted. The ring count is half the
    // shorter side, rounded down: a side of 3 gives 1 ring and a side of 1 gives none.
    if (!WindowFits(plane.window, PowerSpectrumWindowNeed))
    {
      AddWarning("PowerSpectrum computes on windows of " + plane.size + " pixels, whose shorter side gives " +
                   (std::min(plane.window[0], plane.window[1]) / 2 == 1 ? "1 ring" : "no ring") +
                   " of frequencies to fit, and its slope Beta needs at least 2, so every window's Beta is not a "
                   "number. Windows of at least " +
                   std::to_string(PowerSpectrumWindowNeed + 1) + " x " + std::to_string(PowerSpectrumWindowNeed + 1) +
                   " pixels (the lattice's sides are odd) give 2: make the Lattice Window at least " +
                   NumberText::Significant(plane.LeastWindow(PowerSpectrumWindowNeed + 1), 3) + " mm.",
                 "PowerSpectrum: windows of " + plane.size + " pixels give no slope.");
    }
  }
  if (enabled(FeatureFamily::EdgeEnhancement))
  {
    const Plane plane = planeOf(FeatureFamily::EdgeEnhancement);
    // The sides can differ when the spacings do, so the product is tested and not one side: a 3 x
    // 1 window holds 3 values.
    const long pixels = static_cast<long>(plane.window[0] * plane.window[1]);
    if (pixels < EdgeEnhancementLeastPixels)
    {
      AddWarning("EdgeEnhancement computes on windows of " + plane.size + " pixels, " + std::to_string(pixels) +
                   " values, and its kurtosis needs at least " + std::to_string(EdgeEnhancementLeastPixels) +
                   ", so its skewness and kurtosis say little. Make the Lattice Window at least " +
                   NumberText::Significant(plane.LeastWindow(3), 3) + " mm (3 x 3 pixels).",
                 "EdgeEnhancement: windows of " + plane.size + " pixels hold " + std::to_string(pixels) + " values.");
    }
  }
}

// Refuses a resampling spacing that would leave an axis without a voxel or give a grid above
// MaximumResampledVoxels. It works from sizes and spacings alone, so nothing is allocated to find
// out. A spacing that is 0, negative or NaN returns at once, as does a missing first image or
// mask.
template <class TImage>
void FeatureExtraction<TImage>::CheckResampledGrid(float spacing)
{
  if (!(spacing > 0) || m_inputImages.empty() || m_inputImages.front().IsNull() || m_mask.IsNull())
  {
    return;
  }
  std::string value = NumberText::Shortest(spacing);
  // The message quotes the spacing as the table has it, looking in the Generic family first and
  // then in Lattice. The number's own text stands when neither holds a value.
  for (const FeatureFamily family : { FeatureFamily::Generic, FeatureFamily::Lattice })
  {
    const auto found = m_Features.find(family);
    if (found != m_Features.end())
    {
      const auto row = found->second.params.find(FeatureParameterName(FeatureParameter::Resampling));
      if (row != found->second.params.end() && row->second.count("Value") != 0)
      {
        value = orvel::trimWhiteSpace(row->second.at("Value"));
        break;
      }
    }
  }
  for (const ImagePointer& image : { m_inputImages.front(), m_mask })
  {
    const auto size = image->GetLargestPossibleRegion().GetSize();
    double voxels = 1;
    double volume = 1;
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      const double extent = image->GetSpacing()[a] * static_cast<double>(size[a]);
      // The count is rounded to the nearest whole number: an axis of 3 mm at a spacing of 4 mm
      // gives 0.75 and keeps one voxel, while 1.5 mm gives 0.375 and is refused. Counts and their
      // product are doubles, so a very fine spacing cannot overflow an integer before the
      // comparison below.
      const double count = std::round(extent / spacing);
      volume *= extent;
      voxels *= count;
      if (count < 1)
      {
        const FeatureParameterError error(
          FeatureParameterName(FeatureParameter::Resampling), value,
          "A spacing of " + value + " mm leaves no voxel along axis " + std::to_string(a) + " of the image, which is " +
            NumberText::Shortest(extent) + " mm long. Allowed: 0 (keep the image's grid) or a spacing up to " +
            NumberText::Shortest(extent) + " mm.",
          FeatureFamilyName(FeatureFamily::Generic), m_parameterSource,
          ParameterLine(FeatureFamilyName(FeatureFamily::Generic), FeatureParameterName(FeatureParameter::Resampling)));
        ReportSetUpError(error.what(), error.what(), true);
        throw error;
      }
    }
    if (voxels > static_cast<double>(MaximumResampledVoxels))
    {
      // The volume per allowed voxel, taken to the root of the dimension, is the edge of the
      // finest cubic voxel that fits. If 1,000 voxels were allowed, 8,000 mm³ would give 8 mm³
      // each and an edge of 2 mm. The message quotes a value slightly above that edge.
      const double finest = std::pow(volume / static_cast<double>(MaximumResampledVoxels), 1.0 / Dimension);
      const FeatureParameterError error(
        FeatureParameterName(FeatureParameter::Resampling), value,
        "A spacing of " + value + " mm gives a grid of " + std::to_string(std::llround(voxels)) + " voxels; at most " +
          std::to_string(MaximumResampledVoxels) + " fit in memory. Allowed: 0 (keep the image's grid) or a spacing " +
          "of at least " + NumberText::Significant(finest * 1.001, 3) + " mm.",
        FeatureFamilyName(FeatureFamily::Generic), m_parameterSource,
          ParameterLine(FeatureFamilyName(FeatureFamily::Generic), FeatureParameterName(FeatureParameter::Resampling)));
      ReportSetUpError(error.what(), error.what(), true);
      throw error;
    }
  }
}

// The template bodies are in this .cpp file, so other source files can link against these members
// for the image types instantiated here. Another pixel type or dimension needs its own line.
template class FeatureExtraction<itk::Image<float, 2>>;
template class FeatureExtraction<itk::Image<float, 3>>;
