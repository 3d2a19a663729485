#include "EdgeMotion.h"
#include "WhitenedTransform.h"

#include <itkAffineTransform.h>
#include <itkEuler3DTransform.h>
#include <vnl/algo/vnl_matrix_inverse.h>

#include <gtest/gtest.h>

#include <random>

namespace
{
vnl_matrix<double> RandomMatrix(unsigned int rows, unsigned int cols, unsigned int seed)
{
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  vnl_matrix<double> m(rows, cols);
  for (unsigned int i = 0; i < rows; ++i)
    for (unsigned int k = 0; k < cols; ++k)
      m(i, k) = value(random);
  return m;
}

template <class T>
void ExpectWhitenedParametersAndJacobian(typename T::Pointer inner)
{
  const unsigned int n = inner->GetNumberOfParameters();
  const auto start = inner->GetParameters();
  const vnl_matrix<double> basis = RandomMatrix(n, n, 5);
  auto whitened = WhitenedTransform<T>::New();
  whitened->SetInnerAndBasis(inner, basis);
  EXPECT_EQ(whitened->GetNumberOfParameters(), n);
  EXPECT_EQ(whitened->GetParameters().two_norm(), 0.0);
  EXPECT_EQ(whitened->GetFixedParameters(), inner->GetFixedParameters());

  // p = p0 + T q, worked out here on its own.
  itk::OptimizerParameters<double> q(n);
  for (unsigned int k = 0; k < n; ++k)
    q[k] = 0.01 * (static_cast<double>(k) - 2.5);
  whitened->SetParameters(q);
  for (unsigned int i = 0; i < n; ++i)
  {
    double expected = start[i];
    for (unsigned int k = 0; k < n; ++k)
      expected += basis(i, k) * q[k];
    EXPECT_NEAR(inner->GetParameters()[i], expected, 1e-12) << "parameter " << i;
  }

  // The Jacobian with respect to q against central differences of the
  // mapped point, both the plain and the cached form.
  itk::Point<double, 3> x;
  x[0] = 31.0;
  x[1] = -17.0;
  x[2] = 12.5;
  itk::Transform<double, 3, 3>::JacobianType jacobian;
  itk::Transform<double, 3, 3>::JacobianType cachedJacobian;
  itk::Transform<double, 3, 3>::JacobianType cache;
  whitened->ComputeJacobianWithRespectToParameters(x, jacobian);
  whitened->ComputeJacobianWithRespectToParametersCachedTemporaries(x, cachedJacobian, cache);
  ASSERT_EQ(jacobian.rows(), 3u);
  ASSERT_EQ(jacobian.cols(), n);
  const double h = 1e-6;
  for (unsigned int k = 0; k < n; ++k)
  {
    auto at = q;
    at[k] = q[k] + h;
    whitened->SetParameters(at);
    const auto up = whitened->TransformPoint(x);
    at[k] = q[k] - h;
    whitened->SetParameters(at);
    const auto down = whitened->TransformPoint(x);
    for (unsigned int a = 0; a < 3; ++a)
    {
      const double difference = (up[a] - down[a]) / (2 * h);
      EXPECT_NEAR(jacobian(a, k), difference, 1e-5 * (1 + std::abs(difference))) << a << ", " << k;
      EXPECT_DOUBLE_EQ(cachedJacobian(a, k), jacobian(a, k));
    }
  }
  whitened->SetParameters(q);

  // A clone has an inner transform of its own.
  auto clone = whitened->Clone();
  EXPECT_EQ(clone->TransformPoint(x), whitened->TransformPoint(x));
  auto moved = q;
  moved[0] += 1.0;
  clone->SetParameters(moved);
  EXPECT_NE(clone->TransformPoint(x), whitened->TransformPoint(x));
  EXPECT_EQ(whitened->GetParameters(), q);
}
} // namespace

// The whitened parameters q move the inner transform's parameters to
// p0 + T q, and the Jacobian the metrics read is the derivative of the mapped
// point with respect to q, for a rigid and an affine inner transform.
TEST(WhitenedTransform, ParametersAndJacobianGoThroughTheBasis)
{
  auto rigid = itk::Euler3DTransform<double>::New();
  itk::Point<double, 3> centre;
  centre[0] = 4.0;
  centre[1] = -2.0;
  centre[2] = 7.0;
  rigid->SetCenter(centre);
  rigid->SetRotation(0.1, -0.05, 0.2);
  itk::Vector<double, 3> shift;
  shift[0] = 3.0;
  shift[1] = -1.0;
  shift[2] = 0.5;
  rigid->SetTranslation(shift);
  {
    SCOPED_TRACE("rigid");
    ExpectWhitenedParametersAndJacobian<itk::Euler3DTransform<double>>(rigid);
  }
  auto affine = itk::AffineTransform<double, 3>::New();
  affine->SetCenter(centre);
  affine->SetMatrix(rigid->GetMatrix());
  affine->Scale(1.1);
  affine->SetTranslation(shift);
  {
    SCOPED_TRACE("affine");
    ExpectWhitenedParametersAndJacobian<itk::AffineTransform<double, 3>>(affine);
  }
}

// T T^T is the inverse of a full-rank edge-motion matrix and its
// pseudo-inverse when directions move no edge: M (T T^T) M = M, and T's
// columns for the null directions are zero.
TEST(WhitenedTransform, BasisWhitensTheMatrix)
{
  const vnl_matrix<double> a = RandomMatrix(12, 12, 11);
  vnl_matrix<double> full = a * a.transpose();
  for (unsigned int i = 0; i < 12; ++i)
    full(i, i) += 0.1;
  const vnl_matrix<double> basis = WhiteningBasis(full);
  const vnl_matrix<double> inverse = vnl_matrix_inverse<double>(full).as_matrix();
  EXPECT_LT((basis * basis.transpose() - inverse).absolute_value_max(), 1e-8 * inverse.absolute_value_max());

  const vnl_matrix<double> b = RandomMatrix(12, 9, 13);
  const vnl_matrix<double> deficient = b * b.transpose(); // rank 9
  const vnl_matrix<double> t = WhiteningBasis(deficient);
  EXPECT_LT((deficient * t * t.transpose() * deficient - deficient).absolute_value_max(),
            1e-8 * deficient.absolute_value_max());
  unsigned int zeroColumns = 0;
  for (unsigned int k = 0; k < 12; ++k)
    zeroColumns += t.get_column(k).two_norm() == 0 ? 1 : 0;
  EXPECT_EQ(zeroColumns, 3u);
}
