/*
 * Works out ITK's coefficients for one axis and runs blocks of lines through a forward and a
 * backward recursion whose sum is the filtered line. An ITK filter subclass supplies the
 * coefficients and never filters an image itself. The constructor fixes the grid's sizes, strides
 * and spacing, which Along and the passes then rely on. RecursiveGaussianSmoothed chains three
 * such passes, one per axis, through a single output buffer.
 */
#include "RecursiveGaussianLines.h"

#include <itkRecursiveGaussianImageFilter.h>

namespace
{
using Image = itk::Image<float, 3>;

// ITK's recursive Gaussian, only to work out its coefficients for a sigma,
// an order and a spacing as its own filtering does.
class CoefficientSource : public itk::RecursiveGaussianImageFilter<Image, Image>
{
public:
  using Self = CoefficientSource;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);

  // SetUp reads the sigma, order and normalisation held by the filter, so those must be set before
  // this call.
  RecursiveGaussianLines::Coefficients For(double spacing)
  {
    this->SetUp(spacing);
    // The values fill Coefficients by position, so this order must match the order of the struct's
    // fields.
    return { this->m_N0,  this->m_N1,  this->m_N2,  this->m_N3,  this->m_D1,  this->m_D2,  this->m_D3,
             this->m_D4,  this->m_M1,  this->m_M2,  this->m_M3,  this->m_M4,  this->m_BN1, this->m_BN2,
             this->m_BN3, this->m_BN4, this->m_BM1, this->m_BM2, this->m_BM3, this->m_BM4 };
  }
};
} // namespace

RecursiveGaussianLines::RecursiveGaussianLines(const itk::ImageBase<3>* grid, itk::MultiThreaderBase* threader,
                                               itk::ProcessObject* filter)
  : m_Threader(threader), m_Filter(filter)
{
  // The buffered region is used because the strides address the buffer itself.
  const auto& size = grid->GetBufferedRegion().GetSize();
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    m_Size[axis] = size[axis];
    m_Spacing[axis] = grid->GetSpacing()[axis];
    // FilterLines writes four border elements at each end of a line without checking its length,
    // so a shorter axis would run outside the arrays.
    if (m_Size[axis] < 4)
    {
      itkGenericExceptionMacro(<< "the image has " << m_Size[axis] << " voxels along axis " << axis
                               << ", fewer than the 4 a recursive Gaussian needs");
    }
  }
  // A 256 x 200 x 50 grid gets strides 1, 256 and 51200.
  m_Stride = { 1, m_Size[0], m_Size[0] * m_Size[1] };
}

RecursiveGaussianLines::Coefficients RecursiveGaussianLines::Along(unsigned int axis, double sigma,
                                                                   bool derivative) const
{
  auto source = CoefficientSource::New();
  source->SetSigma(sigma);
  source->SetNormalizeAcrossScale(true);
  source->SetOrder(derivative ? itk::GaussianOrderEnum::FirstOrder : itk::GaussianOrderEnum::ZeroOrder);
  // Sigma is in millimetres, so the axis's own spacing matters: 2 mm is 4 voxels at a spacing of
  // 0.5 mm.
  return source->For(m_Spacing[axis]);
}

// The same operations in the same order as ITK's FilterDataArray, lane by
// lane (the innermost loops run over the lanes, which do not depend on one
// another).
void RecursiveGaussianLines::FilterLines(const Coefficients& c, const double* data, double* out, double* anticausal,
                                         std::size_t ln)
{
  // The forward pass is written straight into out and the backward one added at the end. data must
  // not overlap out, since the backward pass reads the input again.
  double* const causal = out;
  const auto at = [](std::size_t i, std::size_t k) { return i * kLanes + k; };
  for (std::size_t k = 0; k < kLanes; ++k)
  {
    const double v = data[at(0, k)];
    causal[at(0, k)] = v * c.n0 + v * c.n1 + v * c.n2 + v * c.n3;
    causal[at(1, k)] = data[at(1, k)] * c.n0 + v * c.n1 + v * c.n2 + v * c.n3;
    causal[at(2, k)] = data[at(2, k)] * c.n0 + data[at(1, k)] * c.n1 + v * c.n2 + v * c.n3;
    causal[at(3, k)] = data[at(3, k)] * c.n0 + data[at(2, k)] * c.n1 + data[at(1, k)] * c.n2 + v * c.n3;
    // The bn terms stand in for outputs before the line's start. Each row subtracts outputs
    // finished in the rows above it, so these four lines must keep their order.
    causal[at(0, k)] -= v * c.bn1 + v * c.bn2 + v * c.bn3 + v * c.bn4;
    causal[at(1, k)] -= causal[at(0, k)] * c.d1 + v * c.bn2 + v * c.bn3 + v * c.bn4;
    causal[at(2, k)] -= causal[at(1, k)] * c.d1 + causal[at(0, k)] * c.d2 + v * c.bn3 + v * c.bn4;
    causal[at(3, k)] -= causal[at(2, k)] * c.d1 + causal[at(1, k)] * c.d2 + causal[at(0, k)] * c.d3 + v * c.bn4;
  }
  // Starts at 4 because d4 reaches back four outputs: element 4 reads element 0.
  for (std::size_t i = 4; i < ln; ++i)
  {
    for (std::size_t k = 0; k < kLanes; ++k)
    {
      double value =
        data[at(i, k)] * c.n0 + data[at(i - 1, k)] * c.n1 + data[at(i - 2, k)] * c.n2 + data[at(i - 3, k)] * c.n3;
      // The output terms are summed first and subtracted as one group; regrouping them could
      // change the rounding.
      value -= causal[at(i - 1, k)] * c.d1 + causal[at(i - 2, k)] * c.d2 + causal[at(i - 3, k)] * c.d3 +
               causal[at(i - 4, k)] * c.d4;
      causal[at(i, k)] = value;
    }
  }
  const std::size_t l = ln - 1;
  for (std::size_t k = 0; k < kLanes; ++k)
  {
    const double v = data[at(l, k)];
    // m1 weighs the following voxel, not the element's own, which n0 already counts in the forward
    // pass.
    anticausal[at(l, k)] = v * c.m1 + v * c.m2 + v * c.m3 + v * c.m4;
    anticausal[at(l - 1, k)] = data[at(l, k)] * c.m1 + v * c.m2 + v * c.m3 + v * c.m4;
    anticausal[at(l - 2, k)] = data[at(l - 1, k)] * c.m1 + data[at(l, k)] * c.m2 + v * c.m3 + v * c.m4;
    anticausal[at(l - 3, k)] = data[at(l - 2, k)] * c.m1 + data[at(l - 1, k)] * c.m2 + data[at(l, k)] * c.m3 + v * c.m4;
    anticausal[at(l, k)] -= v * c.bm1 + v * c.bm2 + v * c.bm3 + v * c.bm4;
    anticausal[at(l - 1, k)] -= anticausal[at(l, k)] * c.d1 + v * c.bm2 + v * c.bm3 + v * c.bm4;
    anticausal[at(l - 2, k)] -= anticausal[at(l - 1, k)] * c.d1 + anticausal[at(l, k)] * c.d2 + v * c.bm3 + v * c.bm4;
    anticausal[at(l - 3, k)] -=
      anticausal[at(l - 2, k)] * c.d1 + anticausal[at(l - 1, k)] * c.d2 + anticausal[at(l, k)] * c.d3 + v * c.bm4;
  }
  // Element i - 1 is written, so the unsigned index can stop at 1 without wrapping. With ln = 10,
  // i runs from 6 to 1 and fills elements 5 to 0; with ln = 4 the border has filled everything and
  // the loop is skipped.
  for (std::size_t i = ln - 4; i > 0; --i)
  {
    for (std::size_t k = 0; k < kLanes; ++k)
    {
      double value =
        data[at(i, k)] * c.m1 + data[at(i + 1, k)] * c.m2 + data[at(i + 2, k)] * c.m3 + data[at(i + 3, k)] * c.m4;
      value -= anticausal[at(i, k)] * c.d1 + anticausal[at(i + 1, k)] * c.d2 + anticausal[at(i + 2, k)] * c.d3 +
               anticausal[at(i + 3, k)] * c.d4;
      anticausal[at(i - 1, k)] = value;
    }
  }
  // Unused lanes of a partly filled block are summed too, but Filter does not store them.
  for (std::size_t i = 0; i < ln * kLanes; ++i)
  {
    out[i] += anticausal[i];
  }
}

Image::Pointer RecursiveGaussianSmoothed(const Image* image, double sigma)
{
  auto smoothed = Image::New();
  smoothed->CopyInformation(image);
  // The same buffered region as the input makes one offset name the same voxel in both buffers.
  smoothed->SetRegions(image->GetBufferedRegion());
  smoothed->Allocate();
  // lines keeps a plain pointer to the threader, so this smart pointer must outlive it.
  auto threader = itk::MultiThreaderBase::New();
  const RecursiveGaussianLines lines(image, threader);
  // ITK's order: the slices' axis first, then the rows, then the columns,
  // each pass rounded to float.
  float* const out = smoothed->GetBufferPointer();
  lines.FilterBuffer(2, lines.Along(2, sigma, false), image->GetBufferPointer(), out);
  // Working in place is possible because Filter copies a block's lines whole before storing them,
  // and no line belongs to two blocks of a pass.
  lines.FilterBuffer(0, lines.Along(0, sigma, false), out, out);
  lines.FilterBuffer(1, lines.Along(1, sigma, false), out, out);
  return smoothed;
}
