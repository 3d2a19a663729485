#pragma once

#include <itkImage.h>
#include <itkImageIOBase.h>
#include <itkVectorImage.h>
#include <vnl/vnl_vector_fixed.h>

#include <string>
#include <vector>

namespace orvel
{
// Converts a folder holding one diffusion-weighted DICOM series of a Siemens
// (one mosaic file per volume) or GE scanner (one file per slice) into the
// b-value and b-vector texts (the contents of "bval" and "bvec" files), a
// vector image with NRRD-style diffusion meta-data, and the tensor scalar maps
// FA, TR, RAD and AX.
//
// The conversion writes no file and makes no folder: the texts stay in memory
// (BValueText(), BVectorText()), so nothing is left behind on disk, whether
// the call succeeds or fails. Every failure (missing folder,
// unreadable series, unknown vendor, vendor tags that are missing or zero,
// several non-zero b-values, a failed fit) throws std::runtime_error with a
// message naming the cause; nothing ends the process.
class DTIProcessingManager
{
public:
  using MapType = itk::Image<float, 3>;
  using MapPointer = MapType::Pointer;
  using VectorImageType = itk::VectorImage<short, 3>;
  using SliceStackType = itk::Image<short, 3>;
  using Gradient = vnl_vector_fixed<double, 3>;

  DTIProcessingManager() = default;
  ~DTIProcessingManager() = default;

  // maskFile only selects the worker by its pixel type (the fit uses no
  // mask); empty means no mask. outputFolder is not used.
  // Kept for programs outside Tevra that link this library.
  std::vector<MapPointer> ConvertDWIToScalars(std::string dicomFolder, std::string maskFile);

  // The number of sampled slices (0, step, 2 step, ... count of them) that
  // hold a voxel above 0; count itself when count is 0 or less.
  // Kept for programs outside Tevra that link this library.
  int GetNumberOfVolumes(SliceStackType::Pointer image, int step, int count);

  // Pixel kind and component type of a file's header, read by orvel::ImageInfo.
  // Throws when no image IO can read the file, and orvel::ToolkitError naming
  // the file, field and value for a damaged header.
  // Kept for programs outside Tevra that link this library.
  void GetImageInfo(std::string fileName, itk::ImageIOBase::IOPixelType* pixelType,
                    itk::ImageIOBase::IOComponentType* componentType);

  // The tensor fit of a vector image (one component per volume) with one
  // direction per volume (zero length for a baseline) and the b-value: FA, TR,
  // RAD, AX. The mask name and the two integers are not used. Throws the
  // image toolkit's exception when the fit fails.
  template <class TInputPixel, class TMaskPixel, class TTensorPixel>
  std::vector<MapPointer> dtiRecon(VectorImageType::Pointer vectorImage, std::string maskFile, int, int,
                                   std::vector<Gradient> gradients, double bValue);

  // The b-values of the last conversion, one per volume separated by spaces,
  // and its b-vectors, one line per axis (x, y, z) with one value per volume;
  // empty before a conversion got that far.
  const std::string& BValueText() const { return m_BValueText; }
  const std::string& BVectorText() const { return m_BVectorText; }

  // The vector image of the last conversion, with its diffusion meta-data.
  VectorImageType::Pointer LastVectorImage() const { return m_VectorImage; }

private:
  std::string m_BValueText;
  std::string m_BVectorText;
  VectorImageType::Pointer m_VectorImage;
};
} // namespace orvel
