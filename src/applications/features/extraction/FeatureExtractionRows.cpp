// The family step of a feature extraction run: the first-order features and
// every other family of one prepared (entry, image) pair, as the rows they
// give with their family labels and parameter texts.
#include "FeatureExtraction.h"

#include "FilterWindowNeeds.h"
#include "ImageCreation.h"
#include "ImageRegionCopy.h"
#include "NumberText.h"

#include "itkImageRegionConstIteratorWithIndex.h"

namespace
{
// Must hold before BinsRadiusSuffix is called, as front() on an empty vector is undefined.
bool HasSuffixBinsRadius(const FeatureParameters& parameters)
{
  return !parameters.m_Bins.empty() && !parameters.m_Radius.empty();
}

// Names only the first value of each list: bins {20, 40} with radii {1, 3} give
// "_Bins-20_Radius-1".
std::string BinsRadiusSuffix(const FeatureParameters& parameters)
{
  return "_Bins-" + std::to_string(parameters.m_Bins.front()) + "_Radius-" +
         std::to_string(parameters.m_Radius.front());
}

// Indexed like the pair's slice masks; the offset set that belongs to name a is number a + 1,
// because set 0 serves the whole entry.
const char* const AxisNames[3] = { "X", "Y", "Z" };

using Plane = itk::Image<float, 2>;
using PlaneRun = FeatureExtraction<Plane>;

// The rows of one 2-D filter family on one window.
struct PlaneRows
{
  // Family label of the rows, with the radius in it where a family runs once per radius, so that
  // the runs stay apart.
  std::string label;
  std::map<std::string, double> features;
  std::string parameters;
};

// Runs one filter family on a 2-D window and returns one element per computation: one per radius
// for Gabor and edge enhancement, a single one for the others. The context is taken by value
// because its radius is changed on the way. The result is empty when every Gabor radius is skipped
// or the family is none of those listed.
std::vector<PlaneRows> ComputePlaneFamily(FeatureFamily family, const Plane::Pointer& window,
                                          PlaneRun::FamilyContext context)
{
  const FeatureParameters& parameters = context.parameters;
  std::vector<PlaneRows> out;
  // Appends an element and returns the address of its feature map for the calculation to fill. The
  // next push_back may move the elements, so the pointer must be used up before this is called
  // again, as each case below does.
  auto one = [&](const std::string& label, const std::string& text)
  {
    out.push_back({ label, {}, text });
    return &out.back().features;
  };
  switch (family)
  {
    case FeatureFamily::FractalDimension:
      PlaneRun::CalculateFractalBoxCount(window, context, *one(FeatureFamilyName(family), ""));
      break;
    case FeatureFamily::GaborWavelets:
      for (const int radius : parameters.m_Radius)
      {
        // A window smaller than radius + 2 a side is skipped (the run says so
        // once before it starts, see GaborWindowNeed).
        if (!WindowFits(window->GetBufferedRegion().GetSize(), GaborWindowNeed(radius)))
        {
          continue;
        }
        context.radius = radius;
        PlaneRun::CalculateGaborWavelets(
          window, context,
          *one("GaborWavelets_Radius-" + std::to_string(radius),
               "Radius=" + std::to_string(radius) + ";FMax=" + NumberText::Fixed6(parameters.m_FMax) + ";Gamma=" +
                 NumberText::Fixed6(parameters.m_Gamma) + ";Directions=" + std::to_string(parameters.m_Directions) +
                 ";Level=" + std::to_string(parameters.m_Level)));
      }
      break;
    case FeatureFamily::Laws:
      PlaneRun::CalculateLawsMeasures(window, context, *one(FeatureFamilyName(family), ""));
      break;
    case FeatureFamily::EdgeEnhancement:
      for (const int radius : parameters.m_Radius)
      {
        context.radius = radius;
        PlaneRun::CalculateEdgeEnhancement(window, context,
                                           *one("EdgeEnhancement_Radius-" + std::to_string(radius),
                                                "ETA=" + NumberText::Fixed6(parameters.m_ETA) +
                                                  ";Epsilon=" + NumberText::Fixed6(parameters.m_Epsilon) +
                                                  ";Radius=" + std::to_string(radius)));
      }
      break;
    case FeatureFamily::PowerSpectrum:
      PlaneRun::CalculatePowerSpectrum(window, context, *one(FeatureFamilyName(family), ""));
      break;
    default:
      break;
  }
  return out;
}
} // namespace

// Moves the sample out of the pair when no whole-region statistics apply, so it may run only once
// per pair after PreparePair. Other families of the same pair can be running at the same time,
// which works because ComputeFamily never reads the sample.
template <class TImage>
std::vector<typename FeatureExtraction<TImage>::FeatureRows>
FeatureExtraction<TImage>::ComputeIntensity(Pair& pair, const Plan& plan) const
{
  // First-order features: always, for every pair, of the entry's sample or,
  // with the "Image" extent, of the whole region.
  const FeatureParameters& intensityParameters = plan.Family(FeatureFamily::Intensity);
  DescriptiveStatistics<float> chosen;
  // Null means that the entry's own sample is to be used.
  const DescriptiveStatistics<float>* region = WholeRegionStatistics(pair, plan);
  if (region != nullptr)
  {
    // Copied, because the plan's statistics are shared by other pairs while the object chosen here
    // is given away below.
    chosen = *region;
  }
  else
  {
    // The sample is handed on, not copied (millions of values).
    chosen.SetInput(std::move(pair.sample));
  }
  FeatureRows rows;
  rows.modality = m_modality[pair.imageIndex];
  rows.roiLabel = pair.entry->label;
  rows.familyLabel = "Intensity";
  if (HasSuffixBinsRadius(intensityParameters))
  {
    rows.familyLabel += BinsRadiusSuffix(intensityParameters);
  }
  // CalculateIntensity takes these two as arguments, but the rows use neither.
  float minimum = 0, maximum = 0;
  CalculateIntensity(std::move(chosen), rows.results, minimum, maximum);
  rows.parameters = "N.A.";
  rows.weight = pair.entry->weight;
  rows.isLatticePoint = pair.latticePair;
  std::vector<FeatureRows> out;
  out.push_back(std::move(rows));
  return out;
}

// Builds the parameter text of a texture row. A 2-D run names the Axis and Dimension parameters
// and ignores the axis argument; in 3-D an empty axis means the whole volume and a name means
// slices along it. Axis "X" with 20 bins, 13 directions and radius 1 gives
// "Axis=X;Dimension=2D;Bins=20;Directions=13;Radius=1".
template <class TImage>
std::string FeatureExtraction<TImage>::TextureParameterText(const FeatureParameters& parameters, int bins, int radius,
                                                            const std::string& axis) const
{
  std::string text;
  if (Dimension == 2)
  {
    text = std::string("Axis=") + FeaturePlaneAxisName(parameters.m_Axis) +
           ";Dimension=" + std::to_string(parameters.m_Dimension);
  }
  else if (axis.empty())
  {
    text = "Axis=3D;Dimension=3D";
  }
  else
  {
    text = "Axis=" + axis + ";Dimension=2D";
  }
  return text + ";Bins=" + std::to_string(bins) + ";Directions=" + std::to_string(parameters.m_Directions) +
         ";Radius=" + std::to_string(radius);
}

// Computes one family for one prepared pair and returns its rows instead of writing them, since
// ComputePairs runs these calls in parallel and writes the results afterwards in job order. Within
// a family the output order is the order of the add calls. The pair is shared with the other jobs
// and must stay unchanged here.
template <class TImage>
std::vector<typename FeatureExtraction<TImage>::FeatureRows>
FeatureExtraction<TImage>::ComputeFamily(FeatureFamily family, const Pair& pair, const Plan& plan)
{
  const Entry& entry = *pair.entry;
  const FeatureParameters& parameters = plan.Family(family);
  const std::string familyName = FeatureFamilyName(family);
  std::vector<FeatureRows> out;

  FamilyContext context;
  // The context is this call's own copy; the cases below set its bins and radius anew before each
  // calculation, while the plan stays as it is.
  context.parameters = parameters;
  context.quantizationMinimum = pair.quantizationMinimum;
  context.quantizationMaximum = pair.quantizationMaximum;
  context.isLatticePoint = entry.isLatticePoint;
  context.patchStart = pair.patchStart;
  context.latticeLabel = pair.latticeLabel;
  context.latticeWindowSize = plan.latticeWindowSize;
  context.radiusWorld = plan.radiusWorld;

  // Weight and lattice flag are arguments rather than taken from the entry, because some cases
  // pass other values. The results are moved into the row, so the caller's map must not be used
  // afterwards.
  auto add = [&](const std::string& label, std::map<std::string, double>&& results, const std::string& text,
                 float weight, bool lattice)
  {
    FeatureRows rows;
    rows.modality = m_modality[pair.imageIndex];
    rows.roiLabel = entry.label;
    rows.familyLabel = label;
    rows.results = std::move(results);
    rows.parameters = text;
    rows.weight = weight;
    rows.isLatticePoint = lattice;
    out.push_back(std::move(rows));
  };
  // Rows per axis need a volume, the family's slice setting, an entry that is not a lattice
  // window, and all three slice masks, since the loops below index masks 0 to 2.
  const bool perAxis =
    Dimension == 3 && parameters.m_SliceComputation && !pair.latticePair && pair.sliceMasks.size() == 3;

  switch (family)
  {
    case FeatureFamily::Histogram:
    {
      // With no bins there is nothing to compute, and front() below would be undefined.
      if (parameters.m_Bins.empty())
      {
        break;
      }
      // The base carries the first bins value and each row then appends its own. Bins {20, 40}
      // with radius 1 give "Histogram_Bins-20_Radius-1_Bins-20" and
      // "Histogram_Bins-20_Radius-1_Bins-40".
      std::string base = "Histogram_Bins-" + std::to_string(parameters.m_Bins.front());
      if (!parameters.m_Radius.empty())
      {
        base += "_Radius-" + std::to_string(parameters.m_Radius.front());
      }
      for (const int bins : parameters.m_Bins)
      {
        context.bins = bins;
        std::map<std::string, double> features;
        CalculateHistogram(pair.familyImage, pair.entryMask, context, features);
        add(base + "_Bins-" + std::to_string(bins), std::move(features), "Bins=" + std::to_string(bins), entry.weight,
            pair.latticePair);
      }
      break;
    }
    // ComputePairs creates these jobs for the first image only, so an entry's shape is reported
    // once however many images there are.
    case FeatureFamily::Volumetric:
    case FeatureFamily::Morphologic:
    {
      std::string label = familyName;
      if (Dimension == 3 && HasSuffixBinsRadius(parameters))
      {
        label += BinsRadiusSuffix(parameters);
      }
      const std::string text = Dimension == 2 ? "Axis=2D;Dimension=2D" : "Axis=3D;Dimension=3D";
      // The argument is the mask to be measured, either the whole entry or one axis's slices. The
      // morphologic calculation also gets the entry mask each time, even when it measures slices.
      auto compute = [&](const ImagePointer& labelImage)
      {
        std::map<std::string, double> features;
        if (family == FeatureFamily::Volumetric)
        {
          CalculateVolumetric(labelImage, features);
        }
        else
        {
          CalculateMorphologic(pair.familyImage, labelImage, pair.entryMask, context, features);
        }
        return features;
      };
      add(label, compute(pair.entryMask), text, entry.weight, pair.latticePair);
      if (perAxis)
      {
        for (unsigned int a = 0; a < 3; ++a)
        {
          add(label + "_" + AxisNames[a], compute(pair.sliceMasks[a]),
              std::string("Axis=") + AxisNames[a] + ";Dimension=2D", entry.weight, false);
        }
      }
      break;
    }
    case FeatureFamily::GLCM:
    case FeatureFamily::GLRLM:
    case FeatureFamily::GLSZM:
    case FeatureFamily::NGTDM:
    {
      for (const int radius : parameters.m_Radius)
      {
        // PlanFamilies filled this for every radius of the enabled texture families; at() throws
        // for a key that was not planned.
        const auto& sets = plan.offsets.at({ family, radius });
        context.radius = radius;
        for (const int bins : parameters.m_Bins)
        {
          context.bins = bins;
          const std::string label = familyName + "_Bins-" + std::to_string(bins) + "_Radius-" + std::to_string(radius);
          // Pairs a mask with the offset set of the same number: 0 goes with the whole entry, 1 to
          // 3 with the X, Y and Z slice masks. NGTDM takes no offsets and works from the radius in
          // the context, yet the set must still exist because sets.at is called first.
          auto compute = [&](const ImagePointer& mask, std::size_t set)
          {
            std::map<std::string, double> features;
            const auto& offsets = sets.at(set);
            if (family == FeatureFamily::GLCM)
            {
              CalculateGLCM(pair.familyImage, mask, offsets, context, features);
            }
            else if (family == FeatureFamily::GLRLM)
            {
              CalculateGLRLM(pair.familyImage, mask, offsets, context, features);
            }
            else if (family == FeatureFamily::GLSZM)
            {
              CalculateGLSZM(pair.familyImage, mask, offsets, context, features);
            }
            else
            {
              CalculateNGTDM(pair.familyImage, mask, context, features);
            }
            return features;
          };
          const std::string offsetType = ";OffsetType=" + std::string(TextureOffsetSelectorName(parameters.m_Offset));
          // In 2-D these rows carry weight 1 instead of the entry's weight.
          add(label, compute(pair.entryMask, 0), TextureParameterText(parameters, bins, radius, "") + offsetType,
              Dimension == 2 ? 1.0f : entry.weight, pair.latticePair);
          // The loop reads sets 1 to 3, so four sets are needed; with fewer, only the whole-entry
          // row is given.
          if (perAxis && sets.size() >= 4)
          {
            for (unsigned int a = 0; a < 3; ++a)
            {
              add(label + "_" + AxisNames[a], compute(pair.sliceMasks[a], a + 1),
                  TextureParameterText(parameters, bins, radius, AxisNames[a]) + offsetType, entry.weight, false);
            }
          }
        }
      }
      break;
    }
    case FeatureFamily::LBP:
    {
      for (const int radius : parameters.m_Radius)
      {
        context.radius = radius;
        std::string label = "LBP_Radius-" + std::to_string(radius);
        if (!parameters.m_Bins.empty())
        {
          label += "_Bins-" + std::to_string(parameters.m_Bins.front());
        }
        std::map<std::string, double> features;
        CalculateLBP(pair.familyImage, pair.entryMask, context, features);
        // Only the feature named "LBP" is scaled by the pair's boxShare: a value of 8 with a share
        // of 0.5 becomes 4. Using find keeps a missing feature from being added as zero.
        const auto mean = features.find("LBP");
        if (mean != features.end())
        {
          mean->second *= pair.boxShare;
        }
        add(label, std::move(features),
            "Neighborhood=" + std::to_string(parameters.m_Neighborhood) + ";Radius=" + std::to_string(radius) +
              ";Style=" + std::to_string(parameters.m_LBPStyle),
            entry.weight, pair.latticePair);
      }
      break;
    }
    case FeatureFamily::Collage:
    {
      // The tool sees the whole image with the entry's mask on its grid.
      auto wholeMask = [&](const ImagePointer& boxMask)
      {
        // Starts from zeros and copies the nonzero pixels by index, not by position in the buffer.
        // This relies on the box mask keeping the full image's indices: a pixel at (40, 52, 7) in
        // the box must mean the same pixel there. SetPixel does not check bounds, so the box must
        // lie inside the image.
        ImagePointer mask = CreateImageLike<TImage>(pair.fullImage, 0.0f);
        itk::ImageRegionConstIteratorWithIndex<TImage> it(boxMask, boxMask->GetLargestPossibleRegion());
        for (it.GoToBegin(); !it.IsAtEnd(); ++it)
        {
          if (it.Get() != 0)
          {
            mask->SetPixel(it.GetIndex(), it.Get());
          }
        }
        return mask;
      };
      // The full-size masks depend on neither radius nor bins, so they are built once ahead of
      // both loops.
      const ImagePointer mask = wholeMask(pair.entryMask);
      std::vector<ImagePointer> axisMasks;
      if (perAxis)
      {
        for (const ImagePointer& sliceMask : pair.sliceMasks)
        {
          axisMasks.push_back(wholeMask(sliceMask));
        }
      }
      for (const int radius : parameters.m_Radius)
      {
        context.radius = radius;
        for (const int bins : parameters.m_Bins)
        {
          context.bins = bins;
          const std::string label = "Collage_Bins-" + std::to_string(bins) + "_Radius-" + std::to_string(radius);
          std::map<std::string, double> features;
          CalculateCollage(pair.fullImage, mask, context, features);
          // The lattice flag is plainly false because ComputePairs creates no Collage job for
          // lattice points.
          add(label, std::move(features), TextureParameterText(parameters, bins, radius, ""),
              Dimension == 2 ? 1.0f : entry.weight, false);
          // Without rows per axis the list is empty and this loop does nothing.
          for (std::size_t a = 0; a < axisMasks.size(); ++a)
          {
            std::map<std::string, double> axisFeatures;
            CalculateCollage(pair.fullImage, axisMasks[a], context, axisFeatures);
            add(label + "_" + AxisNames[a], std::move(axisFeatures),
                TextureParameterText(parameters, bins, radius, AxisNames[a]), entry.weight, false);
          }
        }
      }
      break;
    }
    case FeatureFamily::FractalDimension:
    case FeatureFamily::GaborWavelets:
    case FeatureFamily::Laws:
    case FeatureFamily::EdgeEnhancement:
    case FeatureFamily::PowerSpectrum:
    {
      // The 2-D window: a 2-D run's lattice window, or the plane of a 3-D
      // lattice window through its centre, normal to the Axis parameter.
      PlaneRun::FamilyContext planeContext;
      Plane::Pointer window;
      // Chosen at compile time, since the 2-D window and context can be assigned directly only
      // when this class is itself the 2-D run; in 3-D the types differ.
      if constexpr (Dimension == 2)
      {
        window = pair.familyImage;
        planeContext = context;
      }
      else
      {
        const unsigned int normal = NormalAxis(parameters.m_Axis);
        typename TImage::RegionType region = pair.familyImage->GetBufferedRegion();
        // Narrows the window to the one slice through the entry's index. With normal 2, an entry
        // at (10, 12, 7) and a 5 x 5 x 5 window, the region becomes 5 x 5 x 1 at slice 7.
        region.SetIndex(normal, entry.index[normal]);
        region.SetSize(normal, 1);
        window = CopyImagePlane(pair.familyImage.GetPointer(), normal, region);
        planeContext.parameters = parameters;
        planeContext.quantizationMinimum = context.quantizationMinimum;
        planeContext.quantizationMaximum = context.quantizationMaximum;
        planeContext.isLatticePoint = context.isLatticePoint;
        // Start and window size are taken from the copied plane, because the volume's values have
        // three components and the 2-D calculations need two.
        planeContext.patchStart = window->GetBufferedRegion().GetIndex();
        planeContext.latticeLabel = context.latticeLabel;
        planeContext.latticeWindowSize = window->GetBufferedRegion().GetSize();
        planeContext.radiusWorld = context.radiusWorld;
      }
      // The rows belong to the returned temporary, so their feature maps can be moved on. An empty
      // result adds no row.
      for (PlaneRows& rows : ComputePlaneFamily(family, window, planeContext))
      {
        add(rows.label, std::move(rows.features), rows.parameters, entry.weight, pair.latticePair);
      }
      break;
    }
    default:
      // NGLDM defines no features; its offsets were checked before the loop.
      break;
  }
  return out;
}


// The members are defined in this source file, so only the image types instantiated here can be
// linked. The 3-D run also calls the 2-D class for its plane filters and thus needs both.
template class FeatureExtraction<itk::Image<float, 2>>;
template class FeatureExtraction<itk::Image<float, 3>>;
