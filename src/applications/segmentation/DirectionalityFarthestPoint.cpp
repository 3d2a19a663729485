/*
 * Grows the connected region of equal-valued voxels around a seed, scans it for the voxel at the
 * greatest distance in index units, and projects that voxel onto the axis planes through the seed.
 * GetPanelPoints runs Compute when no result is cached, and the stored index and distance serve
 * later calls.
 */
#include "DirectionalityFarthestPoint.h"

#include <itkConnectedThresholdImageFilter.h>
#include <itkImageRegionConstIteratorWithIndex.h>

#include <cmath>
#include <iostream>

DirectionalityFarthestPoint::DirectionalityFarthestPoint(const ImageType::Pointer& labelImage,
                                                         const std::array<std::int64_t, 3>& seedIndex)
  : m_labelImage(labelImage), m_seedIndex(seedIndex), m_farthestIndex(seedIndex)
{
}

void DirectionalityFarthestPoint::Compute()
{
  if (m_computed)
    return;
  const auto region = m_labelImage->GetLargestPossibleRegion();
  ImageType::IndexType seed;
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    const auto lowest = region.GetIndex()[axis];
    const auto size = static_cast<std::int64_t>(region.GetSize()[axis]);
    // Valid indices run from lowest to lowest + size - 1: with lowest 0 and size 10, 9 passes and
    // 10 does not. Returning here leaves m_computed false, so a later call tests the seed again.
    if (m_seedIndex[axis] < lowest || m_seedIndex[axis] >= lowest + size)
    {
      std::cerr << "Seed for Directionality placed out of bounds.\n";
      return;
    }
    seed[axis] = m_seedIndex[axis];
  }

  const float seedValue = m_labelImage->GetPixel(seed);
  auto grow = itk::ConnectedThresholdImageFilter<ImageType, ImageType>::New();
  grow->SetInput(m_labelImage);
  grow->SetSeed(seed);
  // Equal bounds admit only the seed's exact value. Members are replaced by 1, so the scan below
  // finds them even when the seed's value is 0.
  grow->SetLower(seedValue);
  grow->SetUpper(seedValue);
  grow->SetReplaceValue(1.0F);
  grow->Update();

  itk::ImageRegionConstIteratorWithIndex<ImageType> it(grow->GetOutput(),
                                                       grow->GetOutput()->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    if (!(it.Get() > 0.0F))
      continue;
    const auto index = it.GetIndex();
    const float dx = static_cast<float>(index[0] - m_seedIndex[0]);
    const float dy = static_cast<float>(index[1] - m_seedIndex[1]);
    const float dz = static_cast<float>(index[2] - m_seedIndex[2]);
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The strict comparison keeps the first of equally distant voxels in scan order.
    if (distance > m_farthestDistance)
    {
      m_farthestDistance = distance;
      m_farthestIndex = { { index[0], index[1], index[2] } };
    }
  }
  m_computed = true;
}

std::map<std::string, IndexDistance> DirectionalityFarthestPoint::GetPanelPoints()
{
  if (!m_computed)
    Compute();
  // Without a voxel at a positive distance the farthest point is the seed.
  const auto far = (m_computed && m_farthestDistance > 0.0F) ? m_farthestIndex : m_seedIndex;
  const auto& s = m_seedIndex;
  const auto squared = [](std::int64_t a, std::int64_t b)
  {
    const float d = static_cast<float>(a - b);
    return d * d;
  };
  const float ddx = squared(s[0], far[0]);
  const float ddy = squared(s[1], far[1]);
  const float ddz = squared(s[2], far[2]);
  // Each projection takes one coordinate from the seed, so that axis drops out of its distance.
  // Seed (0,0,0) and far voxel (3,4,0) give ALL 5, XY 5, YZ 4 and XZ 3.
  std::map<std::string, IndexDistance> points;
  points["ALL"] = { far, std::sqrt(ddx + ddy + ddz) };
  points["XY"] = { { { far[0], far[1], s[2] } }, std::sqrt(ddx + ddy) };
  points["YZ"] = { { { s[0], far[1], far[2] } }, std::sqrt(ddy + ddz) };
  points["XZ"] = { { { far[0], s[1], far[2] } }, std::sqrt(ddx + ddz) };
  return points;
}
