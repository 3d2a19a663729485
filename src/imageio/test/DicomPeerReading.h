#pragma once

// The installed converter dcm2niix as an independent reader of the DICOM
// files the tests write: it converts a folder to NIfTI, which ITK's NIfTI
// reader then opens, and each voxel of an image this program read is found in
// the converter's image by its world position.
#include "ImageFixtures.h"
#include "Processes.h"
#include "ScratchHome.h"

#include "FileSystem.h"

#include <gtest/gtest.h>

#include <itkImageFileReader.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkNiftiImageIO.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace imageio_testing
{
inline const std::string& Dcm2niixProgram()
{
  static const std::string program = "/usr/bin/dcm2niix";
  return program;
}

// The folder converted by dcm2niix (no compression, no sidecar), read back;
// null when it wrote no image.
inline Float3::Pointer ConvertedByDcm2niix(const std::string& folder)
{
  const std::string output = tevra_testing::MakeScratchDir("dcm2niix");
  const int status =
    orvel::runProgram(Dcm2niixProgram(), { "-b", "n", "-z", "n", "-f", "converted", "-o", output, folder });
  const std::string file = output + "/converted.nii";
  if (status != 0 || !orvel::isFile(file))
  {
    return nullptr;
  }
  auto reader = itk::ImageFileReader<Float3>::New();
  reader->SetImageIO(itk::NiftiImageIO::New());
  reader->SetFileName(file);
  reader->Update();
  return reader->GetOutput();
}

// Whether every voxel of ours lies at the centre of a voxel of the peer's
// image (within the given fraction of a voxel) holding its value within the
// tolerance, both images covering the same voxels.
template <class TImage>
::testing::AssertionResult SameValuesInTheWorld(const TImage& ours, const Float3& peer, double tolerance,
                                                double voxelFraction = 0.01)
{
  const auto size = ours.GetLargestPossibleRegion().GetSize();
  const auto peerSize = peer.GetLargestPossibleRegion().GetSize();
  if (size[0] * size[1] * size[2] != peerSize[0] * peerSize[1] * peerSize[2])
  {
    return ::testing::AssertionFailure() << "ours holds " << size << " voxels, the peer's " << peerSize;
  }
  std::size_t compared = 0;
  double largest = 0;
  for (itk::ImageRegionConstIteratorWithIndex<TImage> it(&ours, ours.GetLargestPossibleRegion()); !it.IsAtEnd();
       ++it)
  {
    typename TImage::PointType world;
    ours.TransformIndexToPhysicalPoint(it.GetIndex(), world);
    itk::ContinuousIndex<double, 3> there;
    peer.TransformPhysicalPointToContinuousIndex(world, there);
    Float3::IndexType index;
    for (unsigned int k = 0; k < 3; ++k)
    {
      index[k] = static_cast<itk::IndexValueType>(std::lround(there[k]));
      if (std::fabs(there[k] - static_cast<double>(index[k])) > voxelFraction || index[k] < 0 ||
          index[k] >= static_cast<itk::IndexValueType>(peerSize[k]))
      {
        return ::testing::AssertionFailure() << "our voxel " << it.GetIndex() << " at " << world
                                             << " lies at the peer's index " << there;
      }
    }
    const double difference = std::fabs(static_cast<double>(peer.GetPixel(index)) - static_cast<double>(it.Get()));
    if (!(difference <= tolerance))
    {
      return ::testing::AssertionFailure() << "our voxel " << it.GetIndex() << " at " << world << " holds "
                                           << +it.Get() << ", the peer's " << index << " " << peer.GetPixel(index)
                                           << " (tolerance " << tolerance << ")";
    }
    largest = std::max(largest, difference);
    ++compared;
  }
  return ::testing::AssertionSuccess() << compared << " voxels alike, the largest difference " << largest;
}

// As SameValuesInTheWorld, the values equal.
inline ::testing::AssertionResult SameVoxelsInTheWorld(const Float3& ours, const Float3& peer,
                                                       double voxelFraction = 0.01)
{
  return SameValuesInTheWorld(ours, peer, 0.0, voxelFraction);
}
} // namespace imageio_testing
