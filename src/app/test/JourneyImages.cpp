/*
 * Builds a synthetic head volume from nested ellipsoids plus seeded noise, and passes volumes to
 * and from NIfTI files through ITK. HeadScan lays out the grid, then visits each voxel once and
 * picks its tissue from coordinates relative to the grid, so the head keeps its proportions at any
 * size. Writing and reading each run a short ITK pipeline of their own.
 */
#include "JourneyImages.h"

#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkNiftiImageIO.h>

#include <cmath>
#include <random>

namespace tevra_journey
{
JourneyImages::Scan::Pointer JourneyImages::HeadScan(const std::array<unsigned int, 3>& size, const Contrast& contrast,
                                                     unsigned int seed)
{
  auto image = Scan::New();
  Scan::SizeType extent;
  Scan::PointType origin;
  Scan::SpacingType spacing;
  for (unsigned int k = 0; k < 3; ++k)
  {
    extent[k] = size[k];
    spacing[k] = 1.0;
    // With 256 voxels the first centre lies at -127.5 mm and the last at 127.5.
    origin[k] = -0.5 * (size[k] - 1.0);
  }
  image->SetRegions(Scan::RegionType(extent));
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  image->Allocate();

  std::mt19937 generator(seed);
  std::normal_distribution<double> noise(0.0, 25.0);
  std::normal_distribution<double> air(0.0, 8.0);
  itk::ImageRegionIteratorWithIndex<Scan> voxel(image, image->GetLargestPossibleRegion());
  for (; !voxel.IsAtEnd(); ++voxel)
  {
    const Scan::IndexType index = voxel.GetIndex();
    // Coordinates scaled to -1 ... 1 across the grid.
    double p[3];
    for (unsigned int k = 0; k < 3; ++k)
    {
      // Of 5 voxels, index 0 gives -1, 2 gives 0 and 4 gives 1; a single voxel would divide by
      // zero.
      p[k] = size[k] > 1 ? 2.0 * index[k] / (size[k] - 1.0) - 1.0 : 0.0;
    }
    const double head = std::sqrt(std::pow(p[0] / 0.80, 2) + std::pow(p[1] / 0.92, 2) + std::pow(p[2] / 0.85, 2));
    if (head >= 1.0)
    {
      voxel.Set(static_cast<short>(std::lround(std::abs(air(generator)))));
      continue;
    }
    double value = contrast.scalp;
    // Each deeper shell overrides the one around it: along x, 0.76 gives head 0.95 (scalp), 0.72
    // gives 0.90 (skull).
    if (head < 0.93)
    {
      value = contrast.skull;
    }
    if (head < 0.88)
    {
      const double white = std::sqrt(std::pow(p[0] / 0.62, 2) + std::pow(p[1] / 0.75, 2) + std::pow(p[2] / 0.66, 2)) +
                           0.05 * std::sin(9.0 * p[0]) * std::cos(7.0 * p[1]);
      // The absolute value mirrors one ellipsoid to both sides: along x they span 0.04 to 0.20 and
      // -0.20 to -0.04.
      const double ventricle =
        std::sqrt(std::pow((std::abs(p[0]) - 0.12) / 0.08, 2) + std::pow(p[1] / 0.3, 2) + std::pow(p[2] / 0.15, 2));
      value = ventricle < 1.0 ? contrast.ventricle : white < 0.9 ? contrast.white : contrast.grey;
    }
    voxel.Set(static_cast<short>(std::lround(value + noise(generator))));
  }
  return image;
}

void JourneyImages::Write(const Scan* image, const std::string& path)
{
  auto writer = itk::ImageFileWriter<Scan>::New();
  writer->SetImageIO(itk::NiftiImageIO::New());
  writer->SetFileName(path);
  writer->SetInput(image);
  writer->Update();
}

JourneyImages::Scan::Pointer JourneyImages::ReadScan(const std::string& path)
{
  auto reader = itk::ImageFileReader<Scan>::New();
  reader->SetImageIO(itk::NiftiImageIO::New());
  reader->SetFileName(path);
  reader->Update();
  // The returned smart pointer keeps the image alive once the local reader is gone.
  return reader->GetOutput();
}

JourneyImages::Labels::Pointer JourneyImages::ReadLabels(const std::string& path)
{
  auto reader = itk::ImageFileReader<Labels>::New();
  reader->SetImageIO(itk::NiftiImageIO::New());
  reader->SetFileName(path);
  reader->Update();
  return reader->GetOutput();
}
} // namespace tevra_journey
