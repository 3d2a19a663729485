/*
 * Collects the indices of the mask voxels above 0 and lets a feature family refuse unusable input
 * before it computes. Setting a mask, even a null one, marks the results as not done.
 */
#include "FeatureBase.h"

#include "itkImageRegionConstIteratorWithIndex.h"

#include <stdexcept>
#include <string>

template <class TImage>
void FeatureBase<TImage>::SetInputMask(const ImagePointer& mask)
{
  m_inputMask = mask;
  if (mask.IsNotNull())
  {
    itk::ImageRegionConstIteratorWithIndex<TImage> it(mask, mask->GetBufferedRegion());
    for (it.GoToBegin(); !it.IsAtEnd(); ++it)
    {
      if (it.Get() > 0)
      {
        m_maskIndices.push_back(it.GetIndex());
      }
    }
  }
  m_algorithmDone = false;
}

template <class TImage>
void FeatureBase<TImage>::CheckImageAndMask(const char* family) const
{
  if (m_inputImage.IsNull() || m_inputMask.IsNull())
  {
    throw std::invalid_argument(std::string(family) + " features need an image and a mask.");
  }
  // One-way test: a mask smaller than the image passes, one reaching a voxel beyond it throws.
  if (!m_inputImage->GetBufferedRegion().IsInside(m_inputMask->GetBufferedRegion()))
  {
    throw std::invalid_argument(std::string(family) + " features need a mask that lies inside the image.");
  }
}

// The template bodies are visible only here, so another image type needs its own line.
template class FeatureBase<itk::Image<float, 2>>;
template class FeatureBase<itk::Image<float, 3>>;
