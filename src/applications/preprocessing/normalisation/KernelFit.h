#pragma once

#include <cmath>
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

// Kernel regression (Nadaraya-Watson) with a Gaussian kernel: the estimate at
// a query point is the kernel-weighted mean of the sample values. Used to
// smooth histograms; the sums are direct over all samples (no truncation).

class KernelException : public std::exception
{
public:
  explicit KernelException(std::string message) : m_message(std::move(message)) {}
  ~KernelException() override = default;
  const char* what() const noexcept override { return m_message.c_str(); }

private:
  std::string m_message;
};

class KernelFitError : public KernelException
{
public:
  explicit KernelFitError(const std::string& text) : KernelException(" --> KernelFitError: " + text) {}
};

namespace kernel_fit_detail
{
// exp(-0.5 * squared / h2), in double precision for float and double, in long
// double for long double.
template <class T>
T Gaussian(T squared, T h2)
{
  using Wide = std::conditional_t<std::is_same<T, long double>::value, long double, double>;
  return static_cast<T>(std::exp(-0.5 * static_cast<Wide>(squared) / static_cast<Wide>(h2)));
}
} // namespace kernel_fit_detail

// Values y given at abscissae x. Instances: float, double, long double.
template <class T>
class KernelFit1D
{
public:
  KernelFit1D() = default;
  KernelFit1D(const std::vector<T>& x, const std::vector<T>& y, const T& bandwidth)
  {
    if (x.empty() || y.empty())
    {
      throw KernelFitError("From KernelFit1D::KernelFit1D(), one or both input vectors are empty!");
    }
    if (x.size() != y.size())
    {
      throw KernelFitError("From KernelFit1D::KernelFit1D(), input vectors must be equal in length!");
    }
    if (!(bandwidth > 0))
    {
      throw KernelFitError("From KernelFit1D::KernelFit1D(), the bandwidth must be greater than zero!");
    }
    m_squaredBandwidth = bandwidth * bandwidth;
    m_x = x;
    m_y = y;
  }

  T Kernel(const T& u) const { return kernel_fit_detail::Gaussian<T>(u * u, m_squaredBandwidth); }

  std::vector<T> Solve(const std::vector<T>& xq) const
  {
    return Solve(xq, [this](const T& u) { return Kernel(u); });
  }

  // The caller's kernel gets (sample - query); the bandwidth is not applied.
  std::vector<T> Solve(const std::vector<T>& xq, const std::function<T(T)>& kernel) const
  {
    if (xq.empty())
    {
      throw KernelFitError("From KernelFit1D::Solve(), the input vector cannot be empty!");
    }
    std::vector<T> result(xq.size());
    for (std::size_t i = 0; i < xq.size(); ++i)
    {
      T num = 0;
      T den = 0;
      for (std::size_t k = 0; k < m_x.size(); ++k)
      {
        const T w = kernel(m_x[k] - xq[i]);
        den += w;
        num += w * m_y[k];
      }
      result[i] = num / den; // NaN where every weight vanished
    }
    return result;
  }

  // Local spread: the square root of the kernel fit of the squared residuals.
  std::vector<T> StdDev(const std::vector<T>& xq) const
  {
    if (xq.empty())
    {
      throw KernelFitError("From KernelFit1D::StdDiv(), the input vector cannot be empty!");
    }
    const std::vector<T> fitted = Solve(m_x);
    std::vector<T> residuals(m_y.size());
    for (std::size_t k = 0; k < m_y.size(); ++k)
    {
      residuals[k] = (m_y[k] - fitted[k]) * (m_y[k] - fitted[k]);
    }
    const KernelFit1D<T> spread(m_x, residuals, std::sqrt(m_squaredBandwidth));
    std::vector<T> result = spread.Solve(xq);
    for (T& value : result)
    {
      value = std::sqrt(value);
    }
    return result;
  }

  void SetBandwidth(const T& bandwidth) { m_squaredBandwidth = bandwidth * bandwidth; }

private:
  T m_squaredBandwidth = 1;
  std::vector<T> m_x;
  std::vector<T> m_y;
};

// Values z given at points (x, y); estimates on the grid spanned by the query
// coordinates: result[i][j] belongs to (x[i], y[j]).
template <class T>
class KernelFit2D
{
public:
  using Grid = std::vector<std::vector<T>>;

  KernelFit2D() = default;
  KernelFit2D(const std::vector<T>& x, const std::vector<T>& y, const std::vector<T>& z, const T& bandwidth)
  {
    if (x.empty() || y.empty() || z.empty())
    {
      throw KernelFitError("From KernelFit2D::KernelFit2D(), one or more input vectors were empty!");
    }
    if (x.size() != y.size() || x.size() != z.size())
    {
      throw KernelFitError("From KernelFit2D::KernelFit2D(), input vectors must be equal in length!");
    }
    if (!(bandwidth > 0))
    {
      throw KernelFitError("From KernelFit2D::KernelFit2D(), the bandwidth must be greater than zero!");
    }
    m_squaredBandwidth = bandwidth * bandwidth;
    m_x = x;
    m_y = y;
    m_z = z;
  }

  T Kernel(const T& u, const T& v) const { return kernel_fit_detail::Gaussian<T>(u * u + v * v, m_squaredBandwidth); }

  Grid Solve(const std::vector<T>& x, const std::vector<T>& y) const
  {
    return Solve(x, y, [this](const T& u, const T& v) { return Kernel(u, v); });
  }

  // The caller's kernel gets (query - sample) in both coordinates.
  Grid Solve(const std::vector<T>& x, const std::vector<T>& y, const std::function<T(T, T)>& kernel) const
  {
    if (x.empty() || y.empty())
    {
      throw KernelFitError("From KernelFit2D::Solve(), one or both of `x` and `y` were empty!");
    }
    Grid result(x.size(), std::vector<T>(y.size(), T(0)));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
      for (std::size_t j = 0; j < y.size(); ++j)
      {
        T num = 0;
        T den = 0;
        for (std::size_t k = 0; k < m_x.size(); ++k)
        {
          const T w = kernel(x[i] - m_x[k], y[j] - m_y[k]);
          den += w;
          num += w * m_z[k];
        }
        result[i][j] = num / den;
      }
    }
    return result;
  }

  Grid StdDev(const std::vector<T>& x, const std::vector<T>& y) const
  {
    if (x.empty() || y.empty())
    {
      throw KernelFitError("From KernelFit2D::StdDev(), one or both of the input vectors were empty!");
    }
    std::vector<T> residuals(m_z.size());
    for (std::size_t k = 0; k < m_z.size(); ++k)
    {
      T num = 0;
      T den = 0;
      for (std::size_t m = 0; m < m_z.size(); ++m)
      {
        const T w = Kernel(m_x[k] - m_x[m], m_y[k] - m_y[m]);
        den += w;
        num += w * m_z[m];
      }
      const T fitted = num / den;
      residuals[k] = (m_z[k] - fitted) * (m_z[k] - fitted);
    }
    const KernelFit2D<T> spread(m_x, m_y, residuals, std::sqrt(m_squaredBandwidth));
    Grid result = spread.Solve(x, y);
    for (auto& row : result)
    {
      for (T& value : row)
      {
        value = std::sqrt(value);
      }
    }
    return result;
  }

  void SetBandwidth(const T& bandwidth) { m_squaredBandwidth = bandwidth * bandwidth; }

private:
  T m_squaredBandwidth = 1;
  std::vector<T> m_x;
  std::vector<T> m_y;
  std::vector<T> m_z;
};
