#include "RecursiveGaussianGradientFilter.h"

#include <itkMultiThreaderBase.h>
#include <itkRecursiveGaussianImageFilter.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace
{
using Image = itk::Image<float, 3>;
using GradientImage = itk::Image<itk::CovariantVector<double, 3>, 3>;

// The recursion's coefficients along one axis (the members of ITK's
// RecursiveSeparableImageFilter, with the same names).
struct LineCoefficients
{
  double n0, n1, n2, n3; // causal, on the input
  double d1, d2, d3, d4; // both directions, on the output
  double m1, m2, m3, m4; // anti-causal, on the input
  double bn1, bn2, bn3, bn4; // causal border (the first value extended)
  double bm1, bm2, bm3, bm4; // anti-causal border (the last value extended)
};

// ITK's recursive Gaussian, only to work out its coefficients for a sigma,
// an order and a spacing as its own filtering does.
class CoefficientSource : public itk::RecursiveGaussianImageFilter<Image, Image>
{
public:
  using Self = CoefficientSource;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);

  LineCoefficients For(double spacing)
  {
    this->SetUp(spacing);
    return { this->m_N0,  this->m_N1,  this->m_N2,  this->m_N3,  this->m_D1,  this->m_D2,  this->m_D3,
             this->m_D4,  this->m_M1,  this->m_M2,  this->m_M3,  this->m_M4,  this->m_BN1, this->m_BN2,
             this->m_BN3, this->m_BN4, this->m_BM1, this->m_BM2, this->m_BM3, this->m_BM4 };
  }
};

LineCoefficients CoefficientsOf(double sigma, bool derivative, double spacing)
{
  auto source = CoefficientSource::New();
  source->SetSigma(sigma);
  source->SetNormalizeAcrossScale(true);
  source->SetOrder(derivative ? itk::GaussianOrderEnum::FirstOrder : itk::GaussianOrderEnum::ZeroOrder);
  return source->For(spacing);
}

// Lines filtered side by side: element i of lane k at [i * kLanes + k], so
// that the innermost loops run over the lanes, which do not depend on one
// another (the compiler keeps them in vector registers).
constexpr std::size_t kLanes = 8;

// One block of lines through the recursion, each lane exactly as ITK's
// RecursiveSeparableImageFilter::FilterDataArray filters one line (the same
// operations in the same order). out may not be data; causal and
// anticausal hold ln * kLanes values each.
void FilterLines(const LineCoefficients& c, const double* data, double* out, double* anticausal, std::size_t ln)
{
  double* const causal = out;
  const auto at = [](std::size_t i, std::size_t k) { return i * kLanes + k; };
  for (std::size_t k = 0; k < kLanes; ++k)
  {
    const double v = data[at(0, k)];
    causal[at(0, k)] = v * c.n0 + v * c.n1 + v * c.n2 + v * c.n3;
    causal[at(1, k)] = data[at(1, k)] * c.n0 + v * c.n1 + v * c.n2 + v * c.n3;
    causal[at(2, k)] = data[at(2, k)] * c.n0 + data[at(1, k)] * c.n1 + v * c.n2 + v * c.n3;
    causal[at(3, k)] = data[at(3, k)] * c.n0 + data[at(2, k)] * c.n1 + data[at(1, k)] * c.n2 + v * c.n3;
    causal[at(0, k)] -= v * c.bn1 + v * c.bn2 + v * c.bn3 + v * c.bn4;
    causal[at(1, k)] -= causal[at(0, k)] * c.d1 + v * c.bn2 + v * c.bn3 + v * c.bn4;
    causal[at(2, k)] -= causal[at(1, k)] * c.d1 + causal[at(0, k)] * c.d2 + v * c.bn3 + v * c.bn4;
    causal[at(3, k)] -= causal[at(2, k)] * c.d1 + causal[at(1, k)] * c.d2 + causal[at(0, k)] * c.d3 + v * c.bn4;
  }
  for (std::size_t i = 4; i < ln; ++i)
  {
    for (std::size_t k = 0; k < kLanes; ++k)
    {
      double value = data[at(i, k)] * c.n0 + data[at(i - 1, k)] * c.n1 + data[at(i - 2, k)] * c.n2 +
                     data[at(i - 3, k)] * c.n3;
      value -= causal[at(i - 1, k)] * c.d1 + causal[at(i - 2, k)] * c.d2 + causal[at(i - 3, k)] * c.d3 +
               causal[at(i - 4, k)] * c.d4;
      causal[at(i, k)] = value;
    }
  }
  const std::size_t l = ln - 1;
  for (std::size_t k = 0; k < kLanes; ++k)
  {
    const double v = data[at(l, k)];
    anticausal[at(l, k)] = v * c.m1 + v * c.m2 + v * c.m3 + v * c.m4;
    anticausal[at(l - 1, k)] = data[at(l, k)] * c.m1 + v * c.m2 + v * c.m3 + v * c.m4;
    anticausal[at(l - 2, k)] = data[at(l - 1, k)] * c.m1 + data[at(l, k)] * c.m2 + v * c.m3 + v * c.m4;
    anticausal[at(l - 3, k)] =
      data[at(l - 2, k)] * c.m1 + data[at(l - 1, k)] * c.m2 + data[at(l, k)] * c.m3 + v * c.m4;
    anticausal[at(l, k)] -= v * c.bm1 + v * c.bm2 + v * c.bm3 + v * c.bm4;
    anticausal[at(l - 1, k)] -= anticausal[at(l, k)] * c.d1 + v * c.bm2 + v * c.bm3 + v * c.bm4;
    anticausal[at(l - 2, k)] -=
      anticausal[at(l - 1, k)] * c.d1 + anticausal[at(l, k)] * c.d2 + v * c.bm3 + v * c.bm4;
    anticausal[at(l - 3, k)] -= anticausal[at(l - 2, k)] * c.d1 + anticausal[at(l - 1, k)] * c.d2 +
                                anticausal[at(l, k)] * c.d3 + v * c.bm4;
  }
  for (std::size_t i = ln - 4; i > 0; --i)
  {
    for (std::size_t k = 0; k < kLanes; ++k)
    {
      double value = data[at(i, k)] * c.m1 + data[at(i + 1, k)] * c.m2 + data[at(i + 2, k)] * c.m3 +
                     data[at(i + 3, k)] * c.m4;
      value -= anticausal[at(i, k)] * c.d1 + anticausal[at(i + 1, k)] * c.d2 + anticausal[at(i + 2, k)] * c.d3 +
               anticausal[at(i + 3, k)] * c.d4;
      anticausal[at(i - 1, k)] = value;
    }
  }
  for (std::size_t i = 0; i < ln * kLanes; ++i)
  {
    out[i] += anticausal[i];
  }
}

// The layout of a buffer of the image's size: voxel (x, y, z) at
// x * stride[0] + y * stride[1] + z * stride[2].
struct Layout
{
  std::array<std::size_t, 3> size;
  std::array<std::size_t, 3> stride;
};

// One pass of the recursion along an axis over every line of the image:
// each line read from the input (as double), filtered, and handed to store
// with the line's first voxel offset, the element's index along the line and
// its value; the lines are taken kLanes at a time, neighbours along the
// lane axis (the first axis other than the filtered one), in the filter's
// work units.
template <class TRead, class TStore>
void FilterAlong(unsigned int axis, const LineCoefficients& coefficients, const Layout& layout, const TRead& read,
                 const TStore& store, itk::MultiThreaderBase* threader, itk::ProcessObject* filter)
{
  const unsigned int laneAxis = axis == 0 ? 1 : 0;
  const unsigned int outerAxis = 3 - axis - laneAxis;
  const std::size_t ln = layout.size[axis];
  const std::size_t step = layout.stride[axis];
  const std::size_t laneBlocks = (layout.size[laneAxis] + kLanes - 1) / kLanes;
  const std::size_t blocks = laneBlocks * layout.size[outerAxis];
  const std::size_t chunks = std::min<std::size_t>(blocks, 8 * std::max(1u, threader->GetNumberOfWorkUnits()));
  threader->ParallelizeArray(
    0, chunks,
    [&](itk::SizeValueType chunk)
    {
      std::vector<double> data(ln * kLanes, 0.0);
      std::vector<double> out(ln * kLanes);
      std::vector<double> anticausal(ln * kLanes);
      std::array<std::size_t, kLanes> starts{};
      for (std::size_t block = blocks * chunk / chunks; block < blocks * (chunk + 1) / chunks; ++block)
      {
        const std::size_t outer = block / laneBlocks;
        const std::size_t firstLane = (block % laneBlocks) * kLanes;
        const std::size_t lanes = std::min(kLanes, layout.size[laneAxis] - firstLane);
        for (std::size_t k = 0; k < lanes; ++k)
        {
          starts[k] = (firstLane + k) * layout.stride[laneAxis] + outer * layout.stride[outerAxis];
        }
        for (std::size_t i = 0; i < ln; ++i)
        {
          for (std::size_t k = 0; k < lanes; ++k)
          {
            data[i * kLanes + k] = read(starts[k] + i * step);
          }
        }
        FilterLines(coefficients, data.data(), out.data(), anticausal.data(), ln);
        for (std::size_t i = 0; i < ln; ++i)
        {
          for (std::size_t k = 0; k < lanes; ++k)
          {
            store(starts[k] + i * step, out[i * kLanes + k]);
          }
        }
      }
    },
    filter);
}
} // namespace

void RecursiveGaussianGradientFilter::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  if (auto* input = const_cast<Image*>(this->GetInput()))
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}

void RecursiveGaussianGradientFilter::EnlargeOutputRequestedRegion(itk::DataObject* output)
{
  if (auto* image = dynamic_cast<GradientImage*>(output))
  {
    image->SetRequestedRegionToLargestPossibleRegion();
  }
}

void RecursiveGaussianGradientFilter::GenerateData()
{
  const Image* input = this->GetInput();
  GradientImage* output = this->GetOutput();
  output->SetBufferedRegion(output->GetRequestedRegion());
  output->Allocate();
  const auto& size = input->GetBufferedRegion().GetSize();
  Layout layout{ { size[0], size[1], size[2] }, { 1, size[0], size[0] * size[1] } };
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    if (layout.size[axis] < 4)
    {
      itkExceptionMacro(<< "the image has " << layout.size[axis] << " voxels along axis " << axis
                        << ", fewer than the 4 a recursive Gaussian needs");
    }
  }
  const auto& spacing = input->GetSpacing();
  std::array<LineCoefficients, 3> derivative;
  std::array<LineCoefficients, 3> smoothing;
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    derivative[axis] = CoefficientsOf(m_Sigma, true, spacing[axis]);
    smoothing[axis] = CoefficientsOf(m_Sigma, false, spacing[axis]);
  }

  itk::MultiThreaderBase* threader = this->GetMultiThreader();
  threader->SetNumberOfWorkUnits(this->GetNumberOfWorkUnits());
  const std::size_t voxels = layout.size[0] * layout.size[1] * layout.size[2];
  const float* image = input->GetBufferPointer();
  // Two buffers for the passes and one for each of the first two components
  // (the third ends in the first buffer), filled by the passes in the work
  // units (left uninitialised here).
  std::array<std::unique_ptr<float[]>, 4> buffers;
  for (auto& buffer : buffers)
  {
    buffer.reset(new float[voxels]);
  }
  float* const passOne = buffers[0].get();
  float* const passTwo = buffers[1].get();
  std::array<float*, 3> components{ { buffers[2].get(), buffers[3].get(), passOne } };
  // As ITK's filter: the derivative along the component's axis, then the
  // smoothing along the other axes in their order, each pass's result
  // rounded to float; the component is that divided by the spacing, rounded
  // to float once more.
  for (unsigned int component = 0; component < 3; ++component)
  {
    const unsigned int across = component == 0 ? 1 : 0;
    const unsigned int last = component == 2 ? 1 : 2;
    FilterAlong(
      component, derivative[component], layout, [image](std::size_t at) { return static_cast<double>(image[at]); },
      [passOne](std::size_t at, double value) { passOne[at] = static_cast<float>(value); }, threader, this);
    FilterAlong(
      across, smoothing[across], layout, [passOne](std::size_t at) { return static_cast<double>(passOne[at]); },
      [passTwo](std::size_t at, double value) { passTwo[at] = static_cast<float>(value); }, threader, this);
    const double componentSpacing = spacing[component];
    float* const result = components[component];
    FilterAlong(
      last, smoothing[last], layout, [passTwo](std::size_t at) { return static_cast<double>(passTwo[at]); },
      [result, componentSpacing](std::size_t at, double value)
      { result[at] = static_cast<float>(static_cast<float>(value) / componentSpacing); },
      threader, this);
  }
  // Onto the physical axes (ITK's TransformLocalVectorToPhysicalVector).
  const auto& direction = input->GetDirection();
  auto* gradient = output->GetBufferPointer();
  const std::size_t slab = layout.stride[2];
  threader->ParallelizeArray(
    0, layout.size[2],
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
