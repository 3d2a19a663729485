#pragma once

#include <itkImage.h>
#include <itkMultiThreaderBase.h>
#include <itkProcessObject.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

// ITK's recursive Gaussian (itk::RecursiveGaussianImageFilter: its
// coefficients, its arithmetic and its roundings, line by line) along one
// axis of a 3-D grid at a time, over every line of the grid, several lines
// side by side in every work unit of a threader. ITK's filter runs one line at
// a time, each value waiting for the one before it; side by side the lines
// keep the processor's vector units busy (a 1 mm head's smoothing in 0.4 to
// 0.5 of ITK's time, tevra_recursive_gaussian_bench). The grid's buffer holds
// voxel (x, y, z) at
// x + size[0] * (y + size[1] * z).
class RecursiveGaussianLines
{
public:
  // The recursion's coefficients along one axis (the members of ITK's
  // RecursiveSeparableImageFilter, with the same names).
  struct Coefficients
  {
    double n0, n1, n2, n3;     // causal, on the input
    double d1, d2, d3, d4;     // both directions, on the output
    double m1, m2, m3, m4;     // anti-causal, on the input
    double bn1, bn2, bn3, bn4; // causal border (the first value extended)
    double bm1, bm2, bm3, bm4; // anti-causal border (the last value extended)
  };

  // Lines filtered side by side.
  static constexpr std::size_t kLanes = 8;

  // The grid's size and spacing; passes run in the threader's work units
  // (reporting progress to the filter, when given). Throws
  // itk::ExceptionObject, as ITK's filter does, when an axis has fewer than
  // the 4 voxels the recursion needs.
  RecursiveGaussianLines(const itk::ImageBase<3>* grid, itk::MultiThreaderBase* threader,
                         itk::ProcessObject* filter = nullptr);

  std::size_t Voxels() const { return m_Size[0] * m_Size[1] * m_Size[2]; }

  // ITK's coefficients of a Gaussian of sigma millimetres along the axis
  // (its first derivative, normalised across scale, or the Gaussian itself).
  Coefficients Along(unsigned int axis, double sigma, bool derivative) const;

  // One pass along the axis: each line's values read(offset) as double,
  // filtered, and each result handed to store(offset, value).
  template <class TRead, class TStore>
  void Filter(unsigned int axis, const Coefficients& coefficients, const TRead& read, const TStore& store) const;

  // The same, from a float buffer into a float buffer (rounded as ITK's
  // float images round each pass's result); in may be out.
  void FilterBuffer(unsigned int axis, const Coefficients& coefficients, const float* in, float* out) const
  {
    Filter(
      axis, coefficients, [in](std::size_t at) { return static_cast<double>(in[at]); },
      [out](std::size_t at, double value) { out[at] = static_cast<float>(value); });
  }

private:
  // One block of kLanes lines through the recursion, element i of lane k at
  // [i * kLanes + k], each lane exactly as ITK's FilterDataArray filters a
  // line. out and anticausal hold ln * kLanes values each.
  static void FilterLines(const Coefficients& c, const double* data, double* out, double* anticausal, std::size_t ln);

  std::array<std::size_t, 3> m_Size;
  std::array<std::size_t, 3> m_Stride;
  std::array<double, 3> m_Spacing;
  itk::MultiThreaderBase* m_Threader;
  itk::ProcessObject* m_Filter;
};

// The image smoothed by a Gaussian of sigma millimetres along every axis:
// itk::SmoothingRecursiveGaussianImageFilter's result to the bit (the same
// passes in the same order), on ITK's default number of threads.
itk::Image<float, 3>::Pointer RecursiveGaussianSmoothed(const itk::Image<float, 3>* image, double sigma);

template <class TRead, class TStore>
void RecursiveGaussianLines::Filter(unsigned int axis, const Coefficients& coefficients, const TRead& read,
                                    const TStore& store) const
{
  // Neighbours along the lane axis (the first axis other than the filtered
  // one) go side by side: along x the lines are rows, read element by
  // element; across x each step reads kLanes neighbouring voxels.
  const unsigned int laneAxis = axis == 0 ? 1 : 0;
  const unsigned int outerAxis = 3 - axis - laneAxis;
  const std::size_t ln = m_Size[axis];
  const std::size_t step = m_Stride[axis];
  const std::size_t laneBlocks = (m_Size[laneAxis] + kLanes - 1) / kLanes;
  const std::size_t blocks = laneBlocks * m_Size[outerAxis];
  const std::size_t chunks = std::min<std::size_t>(blocks, 8 * std::max(1u, m_Threader->GetNumberOfWorkUnits()));
  m_Threader->ParallelizeArray(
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
        const std::size_t lanes = std::min(kLanes, m_Size[laneAxis] - firstLane);
        for (std::size_t k = 0; k < lanes; ++k)
        {
          starts[k] = (firstLane + k) * m_Stride[laneAxis] + outer * m_Stride[outerAxis];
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
    m_Filter);
}
