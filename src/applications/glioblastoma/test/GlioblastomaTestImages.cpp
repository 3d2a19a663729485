/*
 * Builds small ITK images in memory from sizes, formulas and shapes, reads and changes their
 * voxels, and writes them to disk for tests that need files. A test typically starts with
 * MakeImage or ImageOf, marks regions with Fill and a condition such as the one Sphere returns,
 * and then hands the image on or saves it with WriteNifti. Images are passed as ITK smart
 * pointers, so Fill and Set change the caller's image and not a copy.
 */
#include "GlioblastomaTestImages.h"

#include "ImageWriting.h"

#include <itkImageFileWriter.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <cmath>

#include <stdexcept>

namespace glioblastoma_testing
{
Image3::Pointer MakeImage(const Index3& size, const std::vector<double>& spacing)
{
  auto image = Image3::New();
  Image3::SizeType imageSize;
  Image3::SpacingType imageSpacing;
  for (unsigned int d = 0; d < 3; ++d)
  {
    imageSize[d] = static_cast<itk::SizeValueType>(size[d]);
    // A spacing that is not empty needs three values; at() throws std::out_of_range on a shorter
    // one.
    imageSpacing[d] = spacing.empty() ? 1.0 : spacing.at(d);
  }
  image->SetRegions(imageSize);
  image->SetSpacing(imageSpacing);
  // The argument true zeroes the voxels. Fill and Set write only some of them, so without it the
  // rest would be undefined.
  image->Allocate(true);
  return image;
}

Image3::Pointer ImageOf(const Index3& size, const std::function<float(const Index3&)>& value)
{
  auto image = MakeImage(size);
  for (itk::ImageRegionIteratorWithIndex<Image3> it(image, image->GetBufferedRegion()); !it.IsAtEnd(); ++it)
  {
    const auto index = it.GetIndex();
    it.Set(value({ index[0], index[1], index[2] }));
  }
  return image;
}

double Distance(const Index3& a, const Index3& b)
{
  double squared = 0;
  for (int d = 0; d < 3; ++d)
  {
    squared += static_cast<double>((a[d] - b[d]) * (a[d] - b[d]));
  }
  return std::sqrt(squared);
}

std::string WritePerfusionSeries(const std::string& folder, const Index3& size, int timePoints,
                                 const std::function<float(const Index3&, long)>& value)
{
  auto series = Image4::New();
  Image4::SizeType seriesSize{ { static_cast<itk::SizeValueType>(size[0]), static_cast<itk::SizeValueType>(size[1]),
                                 static_cast<itk::SizeValueType>(size[2]),
                                 static_cast<itk::SizeValueType>(timePoints) } };
  series->SetRegions(seriesSize);
  series->Allocate(true);
  for (itk::ImageRegionIteratorWithIndex<Image4> it(series, series->GetBufferedRegion()); !it.IsAtEnd(); ++it)
  {
    const auto index = it.GetIndex();
    it.Set(value({ index[0], index[1], index[2] }, index[3]));
  }
  const std::string path = folder + "/perfusion.nii.gz";
  auto writer = itk::ImageFileWriter<Image4>::New();
  writer->SetInput(series);
  writer->SetFileName(path);
  // The file is written only here; the calls before it just set up the writer, which throws if
  // writing fails.
  writer->Update();
  return path;
}

void Fill(const Image3::Pointer& image, float value, const std::function<bool(const Index3&)>& where)
{
  for (itk::ImageRegionIteratorWithIndex<Image3> it(image, image->GetBufferedRegion()); !it.IsAtEnd(); ++it)
  {
    const auto index = it.GetIndex();
    if (where({ index[0], index[1], index[2] }))
    {
      it.Set(value);
    }
  }
}

std::function<bool(const Index3&)> Sphere(const Index3& centre, double radius)
{
  return [centre, radius](const Index3& index)
  {
    double squared = 0;
    for (int d = 0; d < 3; ++d)
    {
      squared += static_cast<double>((index[d] - centre[d]) * (index[d] - centre[d]));
    }
    // Compares squares, which avoids a root, and counts the border as inside: radius 1 selects the
    // centre and its six face neighbours, while a diagonal neighbour has 2 > 1 and stays out.
    return squared <= radius * radius;
  };
}

// GetPixel does not check bounds, so the index must lie inside the image; the same holds for Set.
float At(const Image3::Pointer& image, const Index3& index)
{
  return image->GetPixel({ { index[0], index[1], index[2] } });
}

void Set(const Image3::Pointer& image, const Index3& index, float value)
{
  image->SetPixel({ { index[0], index[1], index[2] } }, value);
}

std::size_t CountNonZero(const Image3::Pointer& image)
{
  std::size_t count = 0;
  for (itk::ImageRegionIteratorWithIndex<Image3> it(image, image->GetBufferedRegion()); !it.IsAtEnd(); ++it)
  {
    count += it.Get() != 0 ? 1 : 0;
  }
  return count;
}

std::string WriteNifti(const Image3::Pointer& image, const std::string& folder, const std::string& name)
{
  const std::string path = folder + "/" + name;
  if (!WriteImageFile<Image3>(image, path))
  {
    // Throwing ends the test at the failed write, before a later step trips over the absent file.
    throw std::runtime_error("Cannot write the test image " + path);
  }
  return path;
}
} // namespace glioblastoma_testing
