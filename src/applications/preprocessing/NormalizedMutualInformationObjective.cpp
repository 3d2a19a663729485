/*
 * Computes the negated normalised mutual information and its gradient at one set of parameters by
 * running 2n + 1 metric evaluations in parallel. The constructor prepares one complete ITK metric
 * for each evaluation, and the call operator hands evaluation k to metric k, so no two threads
 * share a metric or a transform. Results and error texts go into slots indexed by k and are read
 * only after the parallel loop has ended.
 */
#include "NormalizedMutualInformationObjective.h"

#include <itkLinearInterpolateImageFunction.h>
#include <itkMultiThreaderBase.h>

#include <stdexcept>
#include <string>

NormalizedMutualInformationObjective::NormalizedMutualInformationObjective(
  const Image* fixed, const Image* moving, const Transform* transform, unsigned int bins, const double fixedRange[2],
  const double movingRange[2], const std::vector<double>& differenceSteps)
  : m_DifferenceSteps(differenceSteps)
{
  const unsigned int n = transform->GetNumberOfParameters();
  if (differenceSteps.size() != n)
  {
    throw std::invalid_argument("one difference step per parameter is needed");
  }
  Metric::HistogramSizeType size;
  size.SetSize(2);
  // Both axes get the same number of bins.
  size.Fill(bins);
  Metric::MeasurementVectorType lower(2);
  Metric::MeasurementVectorType upper(2);
  lower[0] = fixedRange[0];
  lower[1] = movingRange[0];
  // The highest value falls inside the last bin.
  upper[0] = fixedRange[1] + 1e-3 * (fixedRange[1] - fixedRange[0]);
  // For a range of 0 to 1000 the upper bound becomes 1001.
  upper[1] = movingRange[1] + 1e-3 * (movingRange[1] - movingRange[0]);
  for (unsigned int k = 0; k < 2 * n + 1; ++k)
  {
    auto metric = Metric::New();
    metric->SetFixedImage(fixed);
    metric->SetMovingImage(moving);
    metric->SetFixedImageRegion(fixed->GetLargestPossibleRegion());
    // GetValue writes the parameters it is given into the metric's transform, so a transform
    // shared between metrics would be overwritten by the other threads.
    metric->SetTransform(transform->Clone());
    metric->SetInterpolator(itk::LinearInterpolateImageFunction<Image, double>::New());
    metric->SetHistogramSize(size);
    metric->SetLowerBound(lower);
    metric->SetUpperBound(upper);
    // The objective differences the value; the moving image's gradient
    // (a vector image as large as the image, one per metric) is never read.
    metric->SetComputeGradient(false);
    metric->Initialize();
    m_Metrics.push_back(metric);
  }
}

double NormalizedMutualInformationObjective::operator()(const itk::OptimizerParameters<double>& parameters,
                                                        vnl_vector<double>& gradient) const
{
  // This must be the number of parameters the constructor saw, since it indexes m_Metrics and
  // m_DifferenceSteps.
  const unsigned int n = parameters.Size();
  std::vector<double> values(2 * n + 1, 0.0);
  std::vector<std::string> failures(2 * n + 1);
  // Evaluation 0 is at the parameters, 2i + 1 and 2i + 2 a step up and down
  // parameter i.
  itk::MultiThreaderBase::New()->ParallelizeArray(
    0, 2 * n + 1,
    [&](itk::SizeValueType k)
    {
      itk::OptimizerParameters<double> at = parameters;
      if (k > 0)
      {
        const unsigned int i = static_cast<unsigned int>((k - 1) / 2);
        // For k = 5 and k = 6 the index i is 2: the odd one steps up, the even one down.
        at[i] += (k % 2 == 1 ? 1.0 : -1.0) * m_DifferenceSteps[i];
      }
      try
      {
        values[k] = -m_Metrics[k]->GetValue(at);
      }
      catch (const itk::ExceptionObject& error)
      {
        // The text is kept in the evaluation's own slot and turned into an exception on the
        // calling thread, once every evaluation has ended.
        failures[k] = error.GetDescription();
      }
    },
    nullptr);
  for (const std::string& failure : failures)
  {
    if (!failure.empty())
    {
      throw std::runtime_error("no voxel of the fixed image lands inside the moving image");
    }
  }
  gradient.set_size(n);
  for (unsigned int i = 0; i < n; ++i)
  {
    // With -1.20 a step of 0.5 up and -1.10 a step down, the derivative is -0.1, so a descent
    // raises the parameter and with it the mutual information.
    gradient[i] = (values[2 * i + 1] - values[2 * i + 2]) / (2 * m_DifferenceSteps[i]);
  }
  return values[0];
}
