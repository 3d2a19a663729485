#pragma once

#include <itkImage.h>
#include <itkIndex.h>
#include <itkVariableSizeMatrix.h>

#include <functional>
#include <vector>

// The peritumoral heterogeneity index (PHI), an EGFRvIII surrogate from a DSC
// perfusion series alone: the Bhattacharyya distance between the principal-
// component scores of the perfusion curves of a near and a far peritumoral
// region, each modelled as a three-dimensional Gaussian, with the signal drop
// of each region's average curve and the number of curves that took part.
// Keeps no state; the main window makes one for each estimate.
class EGFRStatusPredictor
{
public:
  using Curves = std::vector<std::vector<double>>;
  using Indices = std::vector<itk::Index<3>>;

  // Curves need this many time points: the baseline of the signal drop is the
  // mean of the first ten, and three principal components are compared.
  static constexpr unsigned int MinimumTimePoints = 10;

  EGFRStatusPredictor() = default;
  ~EGFRStatusPredictor() = default;

  // [PHI, near peak height, far peak height, near curves used, far curves
  // used]; five zeros when a region keeps no curve that varies in time.
  // Throws std::invalid_argument for a null series, one of fewer than
  // MinimumTimePoints time points or an index outside its spatial grid, and
  // std::runtime_error when the distance cannot be computed (for example a
  // region with a single usable curve; the reason is also written to the daily
  // log). Nothing ends the process.
  // progress, when set, gets the share done (0 to 1), forward in several
  // steps (the regions' principal component analyses take most of the time).
  template <class TPerfusionImage>
  std::vector<double> EstimatePhiFromRegions(typename TPerfusionImage::Pointer perfusion, const Indices& nearIndices,
                                             const Indices& farIndices,
                                             const std::function<void(double)>& progress = {});

  // Appends one curve per index (the series at that voxel for every time
  // point, rounded to the nearest integer, halves away from zero), near list
  // first into nearCurves, then far into farCurves. Throws
  // std::invalid_argument for an index outside the series' spatial grid
  // before anything is appended.
  template <class TPerfusionImage>
  void LoadPerfusionCurves(typename TPerfusionImage::Pointer perfusion, const Indices& nearIndices,
                           const Indices& farIndices, Curves& nearCurves, Curves& farCurves);

  // Keeps, in order, the curves whose sample standard deviation is not exactly
  // 0; the percentages are 100 × kept / before for each set.
  void CalculateQualifiedIndices(Curves& nearCurves, Curves& farCurves, double& nearPercentage, double& farPercentage);

  // Appends the mean over the curves of each time point of the first curve.
  void CalculateAveragePerfusionSignal(const Curves& curves, std::vector<double>& average);

  // Mean of the first ten values minus the smallest value. Throws
  // std::invalid_argument for a curve of fewer than ten values.
  double CalculateMaximumDrop(const std::vector<double>& curve);

  // 3 × 3 sample covariance (divisor N - 1) of the first three values of the
  // points; the image toolkit's exception for fewer than two points.
  itk::VariableSizeMatrix<double> GetCovarianceMatrix(const Curves& points);

  // Bhattacharyya distance of two Gaussians fitted to the point sets:
  // Δᵀ Σ⁻¹ Δ / 8 + ln(det Σ / √(det Σn det Σf)) / 2 with Σ the mean of the two
  // covariances; 0 when Σ is not positive definite. An exception of the image
  // toolkit is logged and thrown as std::runtime_error.
  double CalculateBhattacharyaCoefficient(const Curves& nearPoints, const Curves& farPoints);

  // The element-wise mean (A + B) / 2.
  itk::VariableSizeMatrix<double> GetSumOfTwoMatrice(const itk::VariableSizeMatrix<double>& first,
                                                     const itk::VariableSizeMatrix<double>& second);
  // Kept for programs outside Tevra that link this library.
  itk::VariableSizeMatrix<double> MatrixTranspose(const itk::VariableSizeMatrix<double>& matrix);
  // Replaces a symmetric positive-definite 3 × 3 matrix by its lower Cholesky
  // factor and returns a copy of it.
  // Kept for programs outside Tevra that link this library.
  itk::VariableSizeMatrix<double> GetCholeskyFactorization(itk::VariableSizeMatrix<double>& matrix);
};

extern template std::vector<double>
EGFRStatusPredictor::EstimatePhiFromRegions<itk::Image<float, 4>>(itk::Image<float, 4>::Pointer, const Indices&,
                                                                  const Indices&, const std::function<void(double)>&);
extern template void EGFRStatusPredictor::LoadPerfusionCurves<itk::Image<float, 4>>(itk::Image<float, 4>::Pointer,
                                                                                    const Indices&, const Indices&,
                                                                                    Curves&, Curves&);
