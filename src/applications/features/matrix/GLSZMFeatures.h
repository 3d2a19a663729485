#pragma once

#include "FeatureBase.h"
#include "TextureFeatureBase.h"

#include <Eigen/Dense>

#include <map>
#include <vector>

// Grey-level size-zone features of one region: grey values fall into m_Bins
// equal-width bins over [m_minimum, m_maximum], the last bin closed at the
// maximum; a zone is a maximal set of
// region voxels (mask > 0) of one bin connected through the offsets (and
// their negations); the matrix counts zones per (bin, zone size in voxels)
// and 18 features are derived from it.
//
// A range bound given as exactly 0 is replaced by the minimum (maximum) of the
// image masked by the mask, so voxels outside the mask count as 0.
template <class TImage>
class GLSZMFeatures : public FeatureBase<TImage>, public TextureFeatureBase<TImage>
{
public:
  // One computation's matrix: entry (g, s - 1) counts the zones of bin g and
  // size s.
  struct SizeZoneMatrixHolder
  {
    double lowerBound = 0;
    double upperBound = 0;
    double binWidth = 0;
    int binCount = 0;
    int maximumZoneSize = 0;
    Eigen::MatrixXd matrix;
  };

  // Stored only: the zones are formed by the offsets.
  void SetRange(unsigned int range) { m_range = range; }

  void Update() override;

  // Grows every zone once; returns the size of the largest zone (0 for an
  // empty region). Unless estimateOnly, adds each zone to the matrix. Values
  // above the range (the maximum included) belong to the last row's bin,
  // values below it to the first row's, and join those bins' zones.
  int BuildSizeZoneMatrix(bool estimateOnly, SizeZoneMatrixHolder& holder);
  void ComputeSizeZoneFeatures(const SizeZoneMatrixHolder& holder);

private:
  // The zones of the region, grown once with the holder's bins: for each
  // matrix row the number of zones of each size. Rows grow on several
  // threads (zones of different rows never meet).
  std::vector<std::map<int, double>> CountZones(const SizeZoneMatrixHolder& holder) const;
  // The features of the matrix whose row i holds, for each zone size (1 to
  // columns), the number of zones of that size.
  void ComputeFeaturesFromZones(const std::vector<std::map<int, double>>& zonesPerRow, int columns);

  unsigned int m_range = 1;
};

extern template class GLSZMFeatures<itk::Image<float, 2>>;
extern template class GLSZMFeatures<itk::Image<float, 3>>;
