#pragma once

#include <itkImage.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>

// A voxel index and its distance from a seed in voxel units (spacing not
// applied).
struct IndexDistance
{
  std::array<std::int64_t, 3> index{ { 0, 0, 0 } };
  float distance = 0.0F;
};

// The voxel farthest from a seed inside the seed's connected region (the
// 6-connected voxels carrying exactly the seed's value), with its projections
// onto the three axis planes through the seed. The result is computed once
// and cached.
class DirectionalityFarthestPoint
{
public:
  using ImageType = itk::Image<float, 3>;

  DirectionalityFarthestPoint(const ImageType::Pointer& labelImage, const std::array<std::int64_t, 3>& seedIndex);

  // Finds the farthest voxel. A seed outside the image writes a message to
  // the error stream and leaves the object not computed.
  void Compute();

  // "ALL": the farthest voxel; "XY", "YZ", "XZ": its projections onto the
  // planes of constant z, x and y through the seed, each with its in-plane
  // distance. When no voxel lies at a positive distance (a one-voxel region or
  // a seed out of bounds) every entry is the seed itself at distance 0.
  std::map<std::string, IndexDistance> GetPanelPoints();

  bool IsComputed() const { return m_computed; }

private:
  ImageType::Pointer m_labelImage;
  std::array<std::int64_t, 3> m_seedIndex;
  std::array<std::int64_t, 3> m_farthestIndex;
  float m_farthestDistance = 0.0F;
  bool m_computed = false;
};
