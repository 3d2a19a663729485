#pragma once

#include <stdexcept>
#include <string>

// A run whose estimated work (texture matrices times the voxels each is built
// over) is above the bound a run does without being asked. The message names
// the parameter file, the families and parameters whose value counts make the
// product, and the estimate; a caller that asked the user may allow the run
// (FeatureExtraction::AllowLargeWork) and start it again.
class FeatureWorkError : public std::invalid_argument
{
public:
  FeatureWorkError(const std::string& message, double estimate, double bound)
    : std::invalid_argument(message), m_estimate(estimate), m_bound(bound)
  {
  }

  // Matrix voxels: the sum over the texture matrices of the voxels each visits.
  double estimate() const { return m_estimate; }
  double bound() const { return m_bound; }

private:
  double m_estimate;
  double m_bound;
};
