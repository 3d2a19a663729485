/*
 * Turns perfusion curves of two regions into the numbers behind the heterogeneity index: it drops
 * constant curves, averages the rest, measures the signal drop and compares two clouds of
 * three-value points as Gaussians. The template in the .hxx drives these steps: filtering comes
 * first, then averages and drops, then the distance between the score points.
 * CalculateBhattacharyaCoefficient builds on GetCovarianceMatrix and GetSumOfTwoMatrice. The
 * methods share no state; data passes through arguments and return values, and
 * CalculateQualifiedIndices changes its curve sets in place.
 */
#include "EGFRStatusPredictor.hxx"

#include "Logging.h"
#include "RegionStatistics.h"
#include "TevraGlobals.h"

#include <itkCovarianceSampleFilter.h>
#include <itkListSample.h>
#include <vnl/algo/vnl_cholesky.h>
#include <vnl/vnl_vector.h>

#include <algorithm>

// The header declares these two instantiations extern, so code that includes just the header links
// against the definitions emitted here. Another image type needs the .hxx or an instantiation of
// its own.
template std::vector<double>
EGFRStatusPredictor::EstimatePhiFromRegions<itk::Image<float, 4>>(itk::Image<float, 4>::Pointer, const Indices&,
                                                                  const Indices&, const std::function<void(double)>&);
template void EGFRStatusPredictor::LoadPerfusionCurves<itk::Image<float, 4>>(itk::Image<float, 4>::Pointer,
                                                                             const Indices&, const Indices&, Curves&,
                                                                             Curves&);

void EGFRStatusPredictor::CalculateQualifiedIndices(Curves& nearCurves, Curves& farCurves, double& nearPercentage,
                                                    double& farPercentage)
{
  auto qualify = [](Curves& curves)
  {
    // The size is taken before filtering because curves is replaced below. Keeping 8 of 10 curves
    // gives 80; an empty set gives 0.0 / 0.0, which is NaN, so callers test the sets for emptiness
    // rather than the percentage.
    const std::size_t before = curves.size();
    Curves kept;
    for (auto& curve : curves)
    {
      // A curve that never changes carries no perfusion information.
      if (RegionStatistics::StatisticalFeatures(curve)[1] != 0)
      {
        kept.push_back(std::move(curve));
      }
    }
    curves = std::move(kept);
    return 100.0 * static_cast<double>(curves.size()) / static_cast<double>(before);
  };
  nearPercentage = qualify(nearCurves);
  farPercentage = qualify(farCurves);
}

void EGFRStatusPredictor::CalculateAveragePerfusionSignal(const Curves& curves, std::vector<double>& average)
{
  // With no curves there is no front() to take the length from, so average stays as it was.
  if (curves.empty())
  {
    return;
  }
  // The first curve sets the length: a shorter later curve makes at() throw std::out_of_range, and
  // extra values of a longer one are ignored. Curves {1, 3} and {3, 5} append 2 and 4.
  for (std::size_t t = 0; t < curves.front().size(); ++t)
  {
    double sum = 0;
    for (const auto& curve : curves)
    {
      sum += curve.at(t);
    }
    average.push_back(sum / static_cast<double>(curves.size()));
  }
}

double EGFRStatusPredictor::CalculateMaximumDrop(const std::vector<double>& curve)
{
  if (curve.size() < MinimumTimePoints)
  {
    throw std::invalid_argument("A perfusion curve of " + std::to_string(curve.size()) +
                                " time points has no baseline of ten.");
  }
  double baseline = 0;
  // The literal ten here, the divisor below and MinimumTimePoints belong together; a longer
  // baseline without a higher minimum would read past a short curve.
  for (unsigned int t = 0; t < 10; ++t)
  {
    baseline += curve[t];
  }
  baseline /= 10;
  // The minimum is searched over the whole curve, baseline included, so apart from rounding the
  // drop is not negative. Ten values of 100 followed by a low of 60 give 40.
  return baseline - *std::min_element(curve.begin(), curve.end());
}

itk::VariableSizeMatrix<double> EGFRStatusPredictor::GetCovarianceMatrix(const Curves& points)
{
  using Measurement = itk::Vector<double, 3>;
  using Sample = itk::Statistics::ListSample<Measurement>;
  auto sample = Sample::New();
  sample->SetMeasurementVectorSize(3);
  for (const auto& point : points)
  {
    // Values after the third are ignored, but a shorter point would be read past its end in the
    // loop below.
    if (point.size() < 3)
    {
      throw std::invalid_argument("A score point needs three values.");
    }
    Measurement measurement;
    for (unsigned int d = 0; d < 3; ++d)
    {
      measurement[d] = point[d];
    }
    sample->PushBack(measurement);
  }
  auto filter = itk::Statistics::CovarianceSampleFilter<Sample>::New();
  filter->SetInput(sample);
  filter->Update();
  const auto& covariance = filter->GetCovarianceMatrix();
  // Copied entry by entry into the variable-size type that the averaging and the Cholesky factors
  // work with.
  itk::VariableSizeMatrix<double> result(3, 3);
  for (unsigned int r = 0; r < 3; ++r)
  {
    for (unsigned int c = 0; c < 3; ++c)
    {
      result(r, c) = covariance(r, c);
    }
  }
  return result;
}

// Despite its name this returns the distance, which grows as the regions differ and is 0 for
// identical Gaussians. With identity covariances and means 2 apart on one axis, q is 4, the
// logarithm is 0 and the result is 0.5.
double EGFRStatusPredictor::CalculateBhattacharyaCoefficient(const Curves& nearPoints, const Curves& farPoints)
{
  try
  {
    auto mean = [](const Curves& points)
    {
      vnl_vector<double> sum(3, 0.0);
      for (const auto& point : points)
      {
        // The means are taken before the covariances, so a point with fewer than three values ends
        // in std::out_of_range from at(), which the catch below does not translate.
        for (unsigned int d = 0; d < 3; ++d)
        {
          sum[d] += point.at(d);
        }
      }
      return sum / static_cast<double>(points.size());
    };
    const vnl_vector<double> difference = mean(nearPoints) - mean(farPoints);
    const auto nearCovariance = GetCovarianceMatrix(nearPoints);
    const auto farCovariance = GetCovarianceMatrix(farPoints);
    const auto average = GetSumOfTwoMatrice(nearCovariance, farCovariance);

    // Verbose: a matrix that is not positive definite is reported on the
    // error stream.
    const vnl_cholesky averageFactor(average.GetVnlMatrix(), vnl_cholesky::verbose);
    const vnl_cholesky nearFactor(nearCovariance.GetVnlMatrix(), vnl_cholesky::verbose);
    const vnl_cholesky farFactor(farCovariance.GetVnlMatrix(), vnl_cholesky::verbose);
    // Checked before the inverse and the determinant are used, since both rest on a completed
    // factorisation.
    if (averageFactor.rank_deficiency() != 0)
    {
      return 0;
    }
    const vnl_matrix<double> inverse = averageFactor.inverse();
    if (inverse.empty())
    {
      return 0;
    }
    const double q = dot_product(difference, inverse * difference);
    return 0.125 * q +
           0.5 * std::log(averageFactor.determinant() / std::sqrt(nearFactor.determinant() * farFactor.determinant()));
  }
  catch (const itk::ExceptionObject& error)
  {
    const std::string message =
      std::string("Exception detected while trying to Calculate Bhattacharya Coefficient: '") + error.GetDescription();
    // Logged before the throw, so the reason is in the daily log whatever the caller does with the
    // exception. A region with a single point arrives here through GetCovarianceMatrix.
    orvel::Logging(dailyLogFile, message);
    throw std::runtime_error(message);
  }
}

itk::VariableSizeMatrix<double> EGFRStatusPredictor::GetSumOfTwoMatrice(const itk::VariableSizeMatrix<double>& first,
                                                                        const itk::VariableSizeMatrix<double>& second)
{
  if (first.Rows() != second.Rows() || first.Cols() != second.Cols())
  {
    throw std::invalid_argument("Matrices of different sizes cannot be averaged.");
  }
  itk::VariableSizeMatrix<double> result(first.Rows(), first.Cols());
  for (unsigned int r = 0; r < first.Rows(); ++r)
  {
    for (unsigned int c = 0; c < first.Cols(); ++c)
    {
      // The halving matters although the name says sum: the distance needs the mean covariance. A
      // plain sum would halve the q term and, as a 3 x 3 determinant grows eightfold, add ln(8) /
      // 2, about 1.04, to the result.
      result(r, c) = (first(r, c) + second(r, c)) * 0.5;
    }
  }
  return result;
}

itk::VariableSizeMatrix<double> EGFRStatusPredictor::MatrixTranspose(const itk::VariableSizeMatrix<double>& matrix)
{
  itk::VariableSizeMatrix<double> result(matrix.Cols(), matrix.Rows());
  for (unsigned int r = 0; r < matrix.Rows(); ++r)
  {
    for (unsigned int c = 0; c < matrix.Cols(); ++c)
    {
      result(c, r) = matrix(r, c);
    }
  }
  return result;
}

itk::VariableSizeMatrix<double> EGFRStatusPredictor::GetCholeskyFactorization(itk::VariableSizeMatrix<double>& matrix)
{
  if (matrix.Rows() != 3 || matrix.Cols() != 3)
  {
    throw std::invalid_argument("The Cholesky factorisation takes a 3 x 3 matrix.");
  }
  itk::VariableSizeMatrix<double> factor(3, 3);
  factor.Fill(0);
  // The entries are computed column by column because later ones use earlier ones, and just the
  // lower triangle of the input is read. Rows (4, 2, 2), (2, 5, 3), (2, 3, 6) give (2, 0, 0), (1,
  // 2, 0), (1, 1, 2). Without positive definiteness a root of a negative number or a zero divisor
  // spoils the factor.
  factor(0, 0) = std::sqrt(matrix(0, 0));
  factor(1, 0) = matrix(1, 0) / factor(0, 0);
  factor(2, 0) = matrix(2, 0) / factor(0, 0);
  factor(1, 1) = std::sqrt(matrix(1, 1) - factor(1, 0) * factor(1, 0));
  factor(2, 1) = (matrix(2, 1) - factor(2, 0) * factor(1, 0)) / factor(1, 1);
  factor(2, 2) = std::sqrt(matrix(2, 2) - factor(2, 0) * factor(2, 0) - factor(2, 1) * factor(2, 1));
  // Overwritten last, since the lines above still read the original entries.
  matrix = factor;
  return factor;
}
