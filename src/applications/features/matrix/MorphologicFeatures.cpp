#include "MorphologicFeatures.h"

#include "itkConnectedComponentImageFilter.h"
#include "itkLabelImageToShapeLabelMapFilter.h"
#include "itkLabelMap.h"
#include "itkShapeLabelObject.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

template <class TImage, class TMask>
void MorphologicFeatures<TImage, TMask>::Update()
{
  if (this->m_algorithmDone)
  {
    return;
  }
  if (m_componentMask.IsNull())
  {
    throw std::invalid_argument("Morphologic features need a component mask.");
  }
  this->m_features.clear();

  constexpr unsigned int D = TMask::ImageDimension;
  // Face-connected components of the pixels other than 0, numbered from 1 in
  // the order their first pixels come in the buffer (x fastest), on several
  // threads.
  using LabelImageType = itk::Image<unsigned int, D>;
  using ComponentFilterType = itk::ConnectedComponentImageFilter<TMask, LabelImageType>;
  using LabelObjectType = itk::ShapeLabelObject<unsigned int, D>;
  using LabelMapType = itk::LabelMap<LabelObjectType>;
  using ShapeFilterType = itk::LabelImageToShapeLabelMapFilter<LabelImageType, LabelMapType>;

  auto components = ComponentFilterType::New();
  components->SetInput(m_componentMask);
  components->SetFullyConnected(false);
  components->Update();
  // The components are measured on a grid whose first index is 0 with the
  // mask's origin, as they always have been: the reported measures do not
  // depend on where the grid starts, and their last digits stay those of
  // earlier runs.
  typename LabelImageType::Pointer labels = components->GetOutput();
  labels->DisconnectPipeline();
  {
    typename LabelImageType::RegionType fromZero(labels->GetBufferedRegion().GetSize());
    labels->SetRegions(fromZero);
  }
  unsigned int* labelValues = labels->GetBufferPointer();
  const std::size_t pixels = labels->GetBufferedRegion().GetNumberOfPixels();
  if (m_range == 0 && components->GetObjectCount() > 1)
  {
    // Only the largest component is reported: the others are left out of
    // the measuring (a speckled mask holds thousands). Strictly larger wins,
    // so among equal sizes the lowest label is kept.
    std::vector<std::size_t> sizes(static_cast<std::size_t>(components->GetObjectCount()) + 1, 0);
    for (std::size_t p = 0; p < pixels; ++p)
    {
      ++sizes[labelValues[p]];
    }
    std::size_t chosen = 1;
    for (std::size_t label = 2; label < sizes.size(); ++label)
    {
      chosen = sizes[label] > sizes[chosen] ? label : chosen;
    }
    for (std::size_t p = 0; p < pixels; ++p)
    {
      labelValues[p] = labelValues[p] == chosen ? labelValues[p] : 0;
    }
  }

  auto shapes = ShapeFilterType::New();
  shapes->SetInput(labels);
  // Pixels outside every component are no object: nothing is measured on
  // them.
  shapes->SetBackgroundValue(0);
  shapes->SetComputePerimeter(true);
  shapes->SetComputeOrientedBoundingBox(true);
  shapes->SetComputeFeretDiameter(m_computeFeret);
  shapes->Update();
  LabelMapType* labelMap = shapes->GetOutput();

  std::vector<const LabelObjectType*> componentObjects;
  for (unsigned int position = 0; position < labelMap->GetNumberOfLabelObjects(); ++position)
  {
    componentObjects.push_back(labelMap->GetNthLabelObject(position));
  }

  auto write = [this](const LabelObjectType* object, const std::string& suffix)
  {
    const auto diameters = object->GetEquivalentEllipsoidDiameter();
    double eccentricity;
    if (D == 2)
    {
      eccentricity = std::sqrt(1 - diameters[0] * diameters[0] / (diameters[1] * diameters[1]));
    }
    else
    {
      eccentricity = std::sqrt(1 - diameters[0] * diameters[1] / (diameters[D - 1] * diameters[D - 1]));
    }
    auto& features = this->m_features;
    features["Eccentricity" + suffix] = eccentricity;
    const auto boxSize = object->GetOrientedBoundingBoxSize();
    for (unsigned int i = 0; i < D; ++i)
    {
      features["EllipseDiameter" + suffix + "_Axis-" + std::to_string(i)] = diameters[i];
      features["OrientedBoundingBoxSize" + suffix + "_Axis-" + std::to_string(i)] = boxSize[i];
    }
    if (m_computeFeret)
    {
      features["FeretDiameter" + suffix] = object->GetFeretDiameter();
    }
    features["PerimeterOnBorder" + suffix] = object->GetPerimeterOnBorder();
    features["Perimeter" + suffix] = object->GetPerimeter();
    features["PixelsOnBorder" + suffix] = static_cast<double>(object->GetNumberOfPixelsOnBorder());
    features["PhysicalSize" + suffix] = object->GetPhysicalSize();
    features["NumberOfPixels" + suffix] = static_cast<double>(object->GetNumberOfPixels());
    features["EquivalentSphericalRadius" + suffix] = object->GetEquivalentSphericalRadius();
    features["EquivalentSphericalPerimeter" + suffix] = object->GetEquivalentSphericalPerimeter();
    features["PerimeterOnBorderRatio" + suffix] = object->GetPerimeterOnBorderRatio();
    features["Roundness" + suffix] = object->GetRoundness();
    features["Flatness" + suffix] = object->GetFlatness();
    features["Elongation" + suffix] = object->GetElongation();
  };

  if (m_range != 0)
  {
    // Size floor: whole millions of the range times the mask's size along
    // the axes after the first (0 for every range below 1,000,000).
    const auto maskSize = this->m_inputMask.IsNotNull() ? this->m_inputMask->GetBufferedRegion().GetSize()
                                                        : m_componentMask->GetBufferedRegion().GetSize();
    double floor = std::trunc(std::abs(static_cast<double>(m_range)) * 0.000001);
    for (unsigned int i = 1; i < D; ++i)
    {
      floor *= static_cast<double>(maskSize[i]);
    }
    const bool single = componentObjects.size() == 1;
    for (std::size_t k = 0; k < componentObjects.size(); ++k)
    {
      if (static_cast<double>(componentObjects[k]->GetNumberOfPixels()) > floor)
      {
        write(componentObjects[k], single ? std::string() : "-Label-" + std::to_string(k + 1));
      }
    }
  }
  else if (!componentObjects.empty())
  {
    // Strictly larger wins, so among equal sizes the lowest label is kept.
    const LabelObjectType* chosen = componentObjects.front();
    itk::SizeValueType largest = 0;
    for (const LabelObjectType* object : componentObjects)
    {
      if (object->GetNumberOfPixels() > largest)
      {
        largest = object->GetNumberOfPixels();
        chosen = object;
      }
    }
    this->m_features["LargestComponentSize"] = static_cast<double>(largest);
    write(chosen, std::string());
  }
  this->m_algorithmDone = true;
}

template class MorphologicFeatures<itk::Image<float, 2>, itk::Image<float, 2>>;
template class MorphologicFeatures<itk::Image<float, 3>, itk::Image<float, 3>>;
