#pragma once

#include <itkImage.h>
#include <itkMeanSquaresImageToImageMetricv4.h>

#include <utility>
#include <vector>

// The local (neighbourhood) correlation of ITK's ANTS neighbourhood
// correlation metric on a sparse set of windows, summed in the image buffers
// so that ITK's registration method and optimisers run it in a fraction of
// the time of ITK's per-point metric code. Each window is the box of the
// radius around a centre voxel of the virtual domain (the level's grid),
// clipped to the domain; its voxels count where the fixed image (and its mask)
// and the moving image under the transform both have a value. Per window,
// with f and m the fixed and moving values of the counted voxels and
// sFF, sMM, sFM their centred sums of squares and products, the correlation
// is sFM^2 / (sFF sMM) (1 where sFF sMM vanishes), and the value is minus
// the mean correlation over the windows that count a voxel and whose centre
// has both values. The derivative is ITK's: the correlation's change with the
// centre voxel's moving value alone, 2 sFM / (sFF sMM) (f - mean f - sFM /
// sMM (m - mean m)) times the moving image's gradient at the centre (from the
// metric's gradient filter or calculator) times the transform's Jacobian
// there, averaged over the windows, pointing where the value falls (the v4
// convention).
//
// The window centres are the fixed sampled point set (each point taken to
// its nearest voxel of the virtual domain, as ITK takes it). The fixed
// values of every voxel the windows cover and each window's fixed sums are
// worked out once in Initialize, since they do not change with the
// transform; an evaluation resamples the moving image once onto the covered
// voxels and sums each window there. The transform must be linear (rigid,
// affine, or the whitened form of either); a moving image mask is not read.
class LocalCorrelationMetric : public itk::MeanSquaresImageToImageMetricv4<itk::Image<float, 3>, itk::Image<float, 3>>
{
public:
  using Self = LocalCorrelationMetric;
  using Superclass = itk::MeanSquaresImageToImageMetricv4<itk::Image<float, 3>, itk::Image<float, 3>>;
  using Pointer = itk::SmartPointer<Self>;
  using Image = itk::Image<float, 3>;
  using RadiusType = itk::Size<3>;
  using GradientImageType = MovingImageGradientImageType;
  itkNewMacro(Self);
  itkTypeMacro(LocalCorrelationMetric, MeanSquaresImageToImageMetricv4);

  // The window's radius along each axis in voxels of the virtual domain;
  // before Initialize.
  void SetRadius(const RadiusType& radius);
  const RadiusType& GetRadius() const { return m_Radius; }

  // Throws itk::ExceptionObject when the radius is 0 along every axis (a
  // window of one voxel has no spread to correlate), when there is no
  // sampled point set, when the transform is not linear or a moving image
  // mask is set, or when no window has a fixed value at its centre.
  void Initialize() override;
  // Whether Initialize chose to sum the windows from box sums of the box
  // that holds them (many windows), not each on its own.
  bool GetSumsByBoxes() const { return m_BoxSums; }
  MeasureType GetValue() const override;
  void GetDerivative(DerivativeType& derivative) const override;
  // Throws itk::ExceptionObject when no window has both values at its centre.
  void GetValueAndDerivative(MeasureType& value, DerivativeType& derivative) const override;

protected:
  LocalCorrelationMetric();
  ~LocalCorrelationMetric() override = default;

private:
  // A window: its box in the virtual domain's index (clipped to it), its
  // centre (index and point) and, for a window summed directly, the fixed
  // sums over the box's voxels that have a fixed value.
  struct Window
  {
    itk::IndexValueType low[3];
    itk::IndexValueType high[3];
    VirtualIndexType index;
    VirtualPointType centre;
    double fixedCentre;
    double fixedSum;
    double fixedSquares;
    double fixedCount;
  };
  // A window's sums over the voxels that have both values.
  struct WindowSums
  {
    double count;
    double fixed;
    double fixedSquares;
    double moving;
    double movingSquares;
    double products;
    // Adds (sign 1) or takes away (sign -1) other sums.
    void Add(const WindowSums& other, double sign)
    {
      count += sign * other.count;
      fixed += sign * other.fixed;
      fixedSquares += sign * other.fixedSquares;
      moving += sign * other.moving;
      movingSquares += sign * other.movingSquares;
      products += sign * other.products;
    }
  };
  // One part of an evaluation's sums over the windows.
  struct Sums
  {
    double correlation = 0;
    double windows = 0;
    // Sum over the windows of the derivative by the moving image times
    // (1, x, y, z) of the centre: gradient axis by row.
    double motion[3][4] = {};
  };
  // Where voxel (x, y, z) of the virtual domain's index lies in the covered
  // voxels' buffers: m_RowOffset[row] + x for row (y, z), for x within the
  // row's covered span.
  std::size_t Row(itk::IndexValueType y, itk::IndexValueType z) const;
  void Resample() const;
  // The windows' sums voxel by voxel (the windows m_Direct[begin, end)).
  void SumDirectly(std::size_t begin, std::size_t end, bool derivative, Sums& result) const;
  // The box sums of plane z of the box holding every window, over the
  // window's extent within the plane, one per voxel of the plane.
  void PlaneBoxSums(itk::IndexValueType z, std::vector<WindowSums>& rows, std::vector<WindowSums>& plane) const;
  // The windows centred on the planes [begin, end) of that box, from running
  // sums of the planes' box sums across the planes.
  void SumByBoxes(itk::IndexValueType begin, itk::IndexValueType end, bool derivative, Sums& result) const;
  // A window's correlation from its sums and its centre's moving value,
  // added to the sums; returns the weight of the moving image's gradient at
  // the centre in the window's part of the derivative (0: none).
  double AddCorrelation(const Window& window, const WindowSums& windowSums, double movingCentre, Sums& sums) const;
  void AddMotion(const Window& window, double weight, const double gradient[3], Sums& sums) const;
  // The moving image's gradient where the transform takes the centre of a
  // window centred within the domain.
  void MovingGradient(const Window& window, double gradient[3]) const;
  MeasureType Evaluate(DerivativeType* derivative) const;

  RadiusType m_Radius;
  // What the windows were set up from: each object with its modified time,
  // the virtual domain's grid and the radius.
  struct SetUp
  {
    std::pair<const void*, itk::ModifiedTimeType> fixed, fixedMask, fixedInterpolator, fixedTransform, points;
    VirtualRegionType region;
    VirtualOriginType origin;
    VirtualSpacingType spacing;
    VirtualDirectionType direction;
    RadiusType radius;
    bool operator==(const SetUp& other) const
    {
      return fixed == other.fixed && fixedMask == other.fixedMask && fixedInterpolator == other.fixedInterpolator &&
             fixedTransform == other.fixedTransform && points == other.points && region == other.region &&
             origin == other.origin && spacing == other.spacing && direction == other.direction &&
             radius == other.radius;
    }
  };
  SetUp m_SetUp{};
  std::vector<Window> m_Windows;
  VirtualRegionType m_Region;
  // The windows summed voxel by voxel; when there are so many windows that
  // they read each voxel of the box that holds them many times over, the
  // others are summed from box sums of the whole box, plane by plane
  // (m_ByPlane: the windows centred on each plane of the box, from
  // m_PlaneStart[plane] to m_PlaneStart[plane + 1]).
  bool m_BoxSums = false;
  itk::IndexValueType m_BoxLow[3] = { 0, 0, 0 };
  itk::IndexValueType m_BoxHigh[3] = { -1, -1, -1 };
  std::vector<std::size_t> m_Direct;
  std::vector<std::size_t> m_ByPlane;
  std::vector<std::size_t> m_PlaneStart;
  // Covered span [m_RowLow, m_RowHigh] of each row (empty where low > high).
  std::vector<itk::IndexValueType> m_RowLow;
  std::vector<itk::IndexValueType> m_RowHigh;
  std::vector<std::ptrdiff_t> m_RowOffset;
  // Per covered voxel: the fixed value (0 where it has none) and whether it
  // has one; per evaluation, the moving value (0 where either has none) and
  // whether both have one.
  std::vector<float> m_FixedValues;
  std::vector<unsigned char> m_FixedValid;
  mutable std::vector<float> m_MovingValues;
  mutable std::vector<unsigned char> m_BothValid;
  // The map of the last evaluation from a virtual index to the moving
  // image's buffer index: base + steps[0] x + steps[1] y + steps[2] z.
  struct IndexMap
  {
    double base[3];
    double steps[3][3];
  };
  mutable IndexMap m_ToMoving{};
};
