// The planning step of a feature extraction run: every family's parameters
// read once from the table, the texture offsets, how far the families read
// beyond a region, and the whole-region statistics of the "Image"
// quantisation extent. Everything later steps read comes from the plan.
#include "FeatureExtraction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// SetFeatureParam works on the member m_parameters, so the general values are laid down first, the
// family's own values are read over them, and the result is copied out. A value the family leaves
// unset therefore keeps its general setting. The member changes during the call, so no other
// thread may use m_parameters meanwhile.
template <class TImage>
FeatureParameters FeatureExtraction<TImage>::ReadFamilyParameters(FeatureFamily family,
                                                                  const FeatureParameters& general)
{
  m_parameters = general;
  SetFeatureParam(family);
  FeatureParameters values = m_parameters;
  // Without this the next family would start from this family's values instead of the general
  // ones.
  m_parameters = general;
  return values;
}

// Gives the largest distance in pixels, plus one, that an enabled family reads from a pixel. It
// starts at 1, so a run with no further family still gets 1. A radius of 2 gives 3, and an m_Range
// of 2.5 is rounded up to 3 and gives 4.
template <class TImage>
long FeatureExtraction<TImage>::FamilyReach(const FeatureParameters& general,
                                            const itk::Vector<double, TImage::ImageDimension>& spacing)
{
  long reach = 1;
  for (int f = 1; f < static_cast<int>(FeatureFamily::FeatureMax); ++f)
  {
    const auto family = static_cast<FeatureFamily>(f);
    const auto found = m_Features.find(family);
    if (found == m_Features.end() || !found->second.enabled)
    {
      continue;
    }
    const FeatureParameters parameters = ReadFamilyParameters(family, general);
    for (const int radius : parameters.m_Radius)
    {
      reach = std::max<long>(reach, std::abs(radius) + 1);
      bool matched = true;
      // The offsets are measured as well as the radius, because they also depend on m_Radius_Float
      // and the spacing and so need not stop at the pixel radius.
      for (const auto& set :
           BuildOffsets<Dimension>(radius, 27, parameters.m_Directions_List, m_Radius_Float, spacing, matched))
      {
        for (const auto& offset : *set)
        {
          for (unsigned int a = 0; a < Dimension; ++a)
          {
            reach = std::max<long>(reach, std::abs(offset[a]) + 1);
          }
        }
      }
    }
    reach = std::max<long>(reach, static_cast<long>(std::ceil(std::fabs(parameters.m_Range))) + 1);
  }
  return reach;
}

template <class TImage>
typename FeatureExtraction<TImage>::Plan FeatureExtraction<TImage>::PlanFamilies(const std::vector<Entry>& entries,
                                                                                 std::size_t wholeGridPixels)
{
  auto enabled = [this](FeatureFamily family)
  {
    const auto found = m_Features.find(family);
    return found != m_Features.end() && found->second.enabled;
  };
  Plan plan;
  // Taken after Update has read the Lattice and Generic families into m_parameters, so every
  // family below starts from those values.
  plan.general = m_parameters;
  plan.wholeGridPixels = wholeGridPixels;
  plan.lattice = m_LatticeComputation;
  plan.latticeWindowSize = m_latticeWindowSize;
  plan.radiusWorld = m_Radius_Float;
  for (int f = 1; f < static_cast<int>(FeatureFamily::FeatureMax); ++f)
  {
    const auto family = static_cast<FeatureFamily>(f);
    // Stored before the enabled test, since Intensity is looked up further down and computed for
    // every pair whether or not it is ticked.
    const FeatureParameters& parameters = plan.families[family] = ReadFamilyParameters(family, plan.general);
    if (!enabled(family))
    {
      continue;
    }
    for (const int radius : parameters.m_Radius)
    {
      plan.margin = std::max<long>(plan.margin, std::abs(radius) + 1);
    }
    plan.margin = std::max<long>(plan.margin, static_cast<long>(std::fabs(parameters.m_Range)) + 1);
    plan.sliceMasksWanted = plan.sliceMasksWanted || parameters.m_SliceComputation;
    if (family == FeatureFamily::GLCM || family == FeatureFamily::GLRLM || family == FeatureFamily::GLSZM ||
        family == FeatureFamily::NGTDM || family == FeatureFamily::NGLDM)
    {
      for (const int radius : parameters.m_Radius)
      {
        // ComputeFamily fetches these sets with the same family and radius as key, so both must go
        // through the same m_Radius list.
        const auto& sets = plan.offsets[{ family, radius }] = GetOffsets(radius, 27, parameters);
        for (const auto& set : sets)
        {
          for (const auto& offset : *set)
          {
            for (unsigned int a = 0; a < Dimension; ++a)
            {
              plan.margin = std::max<long>(plan.margin, std::abs(offset[a]) + 1);
            }
          }
        }
      }
    }
  }

  // Whole-region statistics per image, for the "Image" quantisation extent.
  plan.regionStatistics.assign(m_inputImages.size(), {});
  if (plan.Family(FeatureFamily::Intensity).m_Quantization_Extent == QuantizationExtent::Image)
  {
    for (std::size_t i = 0; i < m_inputImages.size(); ++i)
    {
      for (const Entry& entry : entries)
      {
        // Several entries may carry the same region value; the count test gathers that region's
        // sample once per image. Lattice points are passed over because only whole regions count
        // here.
        if (!entry.isLatticePoint && plan.regionStatistics[i].count(entry.value) == 0)
        {
          plan.regionStatistics[i][entry.value].SetInput(RegionSample(m_inputImages[i], entry.value));
        }
      }
    }
  }
  return plan;
}

template class FeatureExtraction<itk::Image<float, 2>>;
template class FeatureExtraction<itk::Image<float, 3>>;
