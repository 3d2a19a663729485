#pragma once

#include <itkTransform.h>
#include <vnl/vnl_matrix.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <stdexcept>

// A rigid or affine transform (TInner: Euler3DTransform or AffineTransform)
// seen through new parameters q, with the inner transform's parameters
// p = p0 + T q. With T = V D^(-1/2) from the edge-motion matrix M = V D V^T
// (EdgeMotion, WhiteningBasis), T T^T = M^-1: a gradient step in q with unit
// scales is a step along the edge-motion-preconditioned direction in p, so
// every combination of parameters converges alike under ITK's optimisers,
// whose scales are per parameter only. The inner transform is shared: it
// always holds the current p, so after an optimisation it is the plain
// result; while the whitened transform is in use, the inner transform's
// parameters change only through it.
//
// The inner transform's Jacobian is affine in the point (a rigid or affine
// map's derivative by its parameters is a fixed matrix plus one times each
// coordinate), so J_q(x) = A + x0 B0 + x1 B1 + x2 B2, with A and the B worked
// out once whenever the parameters change: a metric reads the Jacobian at
// every one of a million points per evaluation.
template <class TInner>
class WhitenedTransform : public itk::Transform<double, 3, 3>
{
public:
  using Self = WhitenedTransform;
  using Superclass = itk::Transform<double, 3, 3>;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(WhitenedTransform, Transform);

  using typename Superclass::InputPointType;
  using typename Superclass::OutputPointType;
  using typename Superclass::InputVectorType;
  using typename Superclass::OutputVectorType;
  using typename Superclass::InputVnlVectorType;
  using typename Superclass::OutputVnlVectorType;
  using typename Superclass::InputCovariantVectorType;
  using typename Superclass::OutputCovariantVectorType;
  using typename Superclass::JacobianType;
  using typename Superclass::ParametersType;
  using typename Superclass::FixedParametersType;

  // Takes the inner transform (kept, not copied), its current parameters as
  // p0 and the basis T (columns: the directions of q in p); q starts at 0.
  void SetInnerAndBasis(TInner* inner, const vnl_matrix<double>& basis)
  {
    const unsigned int n = inner->GetNumberOfParameters();
    if (basis.rows() != n || basis.cols() != n)
    {
      throw std::invalid_argument("the basis does not match the inner transform's parameters");
    }
    m_Inner = inner;
    m_Start = inner->GetParameters();
    m_Basis = basis;
    m_BasisRows.assign(basis.data_block(), basis.data_block() + static_cast<std::size_t>(n) * n);
    this->m_Parameters.SetSize(n);
    this->m_Parameters.Fill(0.0);
    this->m_FixedParameters = inner->GetFixedParameters();
    Linearise();
    this->Modified();
  }
  TInner* GetInner() const { return m_Inner; }
  const vnl_matrix<double>& GetBasis() const { return m_Basis; }

  void SetParameters(const ParametersType& q) override
  {
    if (&q != &this->m_Parameters)
    {
      this->m_Parameters = q;
    }
    ParametersType p = m_Start;
    const unsigned int n = p.Size();
    for (unsigned int i = 0; i < n; ++i)
    {
      for (unsigned int k = 0; k < n; ++k)
      {
        p[i] += m_BasisRows[static_cast<std::size_t>(i) * n + k] * q[k];
      }
    }
    m_Inner->SetParameters(p);
    Linearise();
    this->Modified();
  }
  void SetFixedParameters(const FixedParametersType& fixed) override
  {
    this->m_FixedParameters = fixed;
    if (m_Inner != nullptr)
    {
      m_Inner->SetFixedParameters(fixed);
      Linearise();
    }
  }

  OutputPointType TransformPoint(const InputPointType& point) const override { return m_Inner->TransformPoint(point); }
  OutputVectorType TransformVector(const InputVectorType& vector) const override
  {
    return m_Inner->TransformVector(vector);
  }
  OutputVnlVectorType TransformVector(const InputVnlVectorType& vector) const override
  {
    return m_Inner->TransformVector(vector);
  }
  OutputCovariantVectorType TransformCovariantVector(const InputCovariantVectorType& vector) const override
  {
    return m_Inner->TransformCovariantVector(vector);
  }
  using Superclass::TransformVector;
  using Superclass::TransformCovariantVector;

  // J_q(x) = J_p(x) T.
  void ComputeJacobianWithRespectToParameters(const InputPointType& point, JacobianType& jacobian) const override
  {
    const unsigned int n = m_Basis.cols();
    if (jacobian.rows() != 3 || jacobian.cols() != n)
    {
      jacobian.SetSize(3, n);
    }
    const std::size_t entries = 3 * static_cast<std::size_t>(n);
    double* out = jacobian.data_block();
    const double* constant = m_Linear.data();
    const double* along[3] = { constant + entries, constant + 2 * entries, constant + 3 * entries };
    const double x = point[0];
    const double y = point[1];
    const double z = point[2];
    for (std::size_t e = 0; e < entries; ++e)
    {
      out[e] = constant[e] + x * along[0][e] + y * along[1][e] + z * along[2][e];
    }
  }
  void ComputeJacobianWithRespectToParametersCachedTemporaries(const InputPointType& point, JacobianType& jacobian,
                                                               JacobianType&) const override
  {
    ComputeJacobianWithRespectToParameters(point, jacobian);
  }
  void ComputeJacobianWithRespectToPosition(const InputPointType& point, JacobianPositionType& jacobian) const override
  {
    m_Inner->ComputeJacobianWithRespectToPosition(point, jacobian);
  }
  using Superclass::ComputeJacobianWithRespectToPosition;

  TransformCategoryEnum GetTransformCategory() const override { return TransformCategoryEnum::Linear; }

protected:
  WhitenedTransform()
    : Superclass(0)
  {
  }
  ~WhitenedTransform() override = default;

  typename itk::LightObject::Pointer InternalClone() const override
  {
    auto copy = Self::New();
    typename TInner::Pointer inner = m_Inner->Clone();
    inner->SetParameters(m_Start);
    copy->SetInnerAndBasis(inner, m_Basis);
    copy->SetParameters(this->m_Parameters);
    copy->m_OwnedInner = inner;
    return copy.GetPointer();
  }

private:
  // A = J_p(0) T and B_j = (J_p(e_j) - J_p(0)) T, one after another in
  // m_Linear, each 3 x n row after row.
  void Linearise()
  {
    const unsigned int n = m_Basis.cols();
    const std::size_t entries = 3 * static_cast<std::size_t>(n);
    m_Linear.assign(4 * entries, 0.0);
    JacobianType inner(3, n);
    JacobianType whitened(3, n);
    InputPointType point;
    for (unsigned int j = 0; j < 4; ++j)
    {
      point.Fill(0.0);
      if (j > 0)
      {
        point[j - 1] = 1.0;
      }
      m_Inner->ComputeJacobianWithRespectToParameters(point, inner);
      Whiten(inner, whitened);
      std::copy(whitened.data_block(), whitened.data_block() + entries, m_Linear.begin() + j * entries);
    }
    for (unsigned int j = 1; j < 4; ++j)
    {
      for (std::size_t e = 0; e < entries; ++e)
      {
        m_Linear[j * entries + e] -= m_Linear[e];
      }
    }
  }

  // Row by row, only over the inner Jacobian's non-zero entries (an affine
  // transform's rows have four of twelve).
  void Whiten(const JacobianType& inner, JacobianType& jacobian) const
  {
    const unsigned int n = m_Basis.cols();
    if (jacobian.rows() != 3 || jacobian.cols() != n)
    {
      jacobian.SetSize(3, n);
    }
    for (unsigned int a = 0; a < 3; ++a)
    {
      double* out = jacobian[a];
      std::fill(out, out + n, 0.0);
      const double* in = inner[a];
      for (unsigned int i = 0; i < n; ++i)
      {
        const double weight = in[i];
        if (weight == 0)
        {
          continue;
        }
        const double* row = m_BasisRows.data() + static_cast<std::size_t>(i) * n;
        for (unsigned int k = 0; k < n; ++k)
        {
          out[k] += weight * row[k];
        }
      }
    }
  }

  TInner* m_Inner = nullptr;
  typename TInner::Pointer m_OwnedInner; // set on clones only
  ParametersType m_Start;
  vnl_matrix<double> m_Basis;
  std::vector<double> m_BasisRows; // m_Basis, row after row
  std::vector<double> m_Linear;    // A, B0, B1, B2 of the Jacobian
};
