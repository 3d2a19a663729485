#pragma once

#include <itkImage.h>

#include <vector>

// Pixel operation of an itk::NaryFunctorImageFilter that fuses per-label
// channels into one label image: every voxel takes the label of the channel
// with the largest value. Channel i of the filter belongs to m_Labels[i].
// Ties keep the lowest channel; a NaN never wins. With a single label every
// voxel gets that label.
//
// Instances used: float channels to short labels in 2, 3 and 4 dimensions.
template <class TInputImage, class TOutputImage>
class NaryLabelVotingFunctor
{
public:
  using InputPixelType = typename TInputImage::PixelType;
  using OutputPixelType = typename TOutputImage::PixelType;

  NaryLabelVotingFunctor() = default;
  explicit NaryLabelVotingFunctor(std::vector<OutputPixelType> labels)
    : m_Labels(std::move(labels)), m_LabelCount(static_cast<int>(m_Labels.size()))
  {
  }

  void SetLabels(std::vector<OutputPixelType> labels)
  {
    m_Labels = std::move(labels);
    m_LabelCount = static_cast<int>(m_Labels.size());
  }
  const std::vector<OutputPixelType>& GetLabels() const { return m_Labels; }

  bool operator==(const NaryLabelVotingFunctor& other) const { return m_Labels == other.m_Labels; }
  bool operator!=(const NaryLabelVotingFunctor& other) const { return !(*this == other); }

  OutputPixelType operator()(const std::vector<InputPixelType>& values) const
  {
    if (m_LabelCount <= 1)
    {
      return m_Labels.empty() ? OutputPixelType() : m_Labels[0];
    }
    int index = 0;
    InputPixelType maximum = values[0];
    for (int i = 1; i < m_LabelCount; ++i)
    {
      // A NaN maximum (from channel 0) loses to any number.
      if (values[i] > maximum || (maximum != maximum && values[i] == values[i]))
      {
        index = i;
        maximum = values[i];
      }
    }
    return m_Labels[index];
  }

private:
  std::vector<OutputPixelType> m_Labels;
  int m_LabelCount = 0;
};
