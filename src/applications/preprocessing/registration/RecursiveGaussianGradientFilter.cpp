#include "RecursiveGaussianGradientFilter.h"

#include "RecursiveGaussianLines.h"

#include <array>
#include <memory>

void RecursiveGaussianGradientFilter::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  if (auto* input = const_cast<InputImageType*>(this->GetInput()))
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}

void RecursiveGaussianGradientFilter::EnlargeOutputRequestedRegion(itk::DataObject* output)
{
  if (auto* image = dynamic_cast<OutputImageType*>(output))
  {
    image->SetRequestedRegionToLargestPossibleRegion();
  }
}

void RecursiveGaussianGradientFilter::GenerateData()
{
  const InputImageType* input = this->GetInput();
  itk::MultiThreaderBase* threader = this->GetMultiThreader();
  threader->SetNumberOfWorkUnits(this->GetNumberOfWorkUnits());
  const RecursiveGaussianLines lines(input, threader, this);
  OutputImageType* output = this->GetOutput();
  output->SetBufferedRegion(output->GetRequestedRegion());
  output->Allocate();

  const std::size_t voxels = lines.Voxels();
  const float* image = input->GetBufferPointer();
  const auto& spacing = input->GetSpacing();
  // One float buffer per component, each filled by its passes in place
  // (a pass reads its lines whole before it writes them).
  std::array<std::unique_ptr<float[]>, 3> components;
  for (unsigned int component = 0; component < 3; ++component)
  {
    components[component].reset(new float[voxels]);
    float* const values = components[component].get();
    // As ITK's filter: the derivative along the component's axis, then the
    // smoothing along the other axes in their order, each pass's result
    // rounded to float; the component is that divided by the spacing,
    // rounded to float once more.
    const unsigned int across = component == 0 ? 1 : 0;
    const unsigned int last = component == 2 ? 1 : 2;
    lines.FilterBuffer(component, lines.Along(component, m_Sigma, true), image, values);
    lines.FilterBuffer(across, lines.Along(across, m_Sigma, false), values, values);
    const double componentSpacing = spacing[component];
    lines.Filter(
      last, lines.Along(last, m_Sigma, false), [values](std::size_t at) { return static_cast<double>(values[at]); },
      [values, componentSpacing](std::size_t at, double value)
      { values[at] = static_cast<float>(static_cast<float>(value) / componentSpacing); });
  }
  // Onto the physical axes (ITK's TransformLocalVectorToPhysicalVector).
  const auto& direction = input->GetDirection();
  auto* gradient = output->GetBufferPointer();
  const std::size_t slab = voxels / input->GetBufferedRegion().GetSize(2);
  threader->ParallelizeArray(
    0, input->GetBufferedRegion().GetSize(2),
    [gradient, &direction, &components, slab](itk::SizeValueType slice)
    {
      for (std::size_t at = slice * slab; at < (slice + 1) * slab; ++at)
      {
        const double local[3] = { components[0][at], components[1][at], components[2][at] };
        for (unsigned int i = 0; i < 3; ++i)
        {
          double sum = 0.0;
          for (unsigned int j = 0; j < 3; ++j)
          {
            sum += direction[i][j] * local[j];
          }
          gradient[at][i] = sum;
        }
      }
    },
    this);
}
