#pragma once

#include <itkImage.h>

#include <functional>
#include <string>
#include <utility>

// Orientation of images: the slice viewer shows every volume with its voxels in
// RAI order (ITK's convention: the orientation whose direction matrix is the
// identity) and the identity direction. These templates bring images into that
// frame and back to the orientation they were stored in.
//
// Orientation names are the 48 three-letter ITK codes (RAI, LPS, ASL, ...) and
// "Axial" (= RAI), "Coronal" (= RSA) and "Sagittal" (= ASL), in any letter case.

// ITK's orientation code of a name (itk::SpatialOrientation::
// ValidCoordinateOrientationFlags as an int); 0 when the name is unknown.
int OrientationCodeOfName(const std::string& name);

// The name of a code: the last table row in ascending byte order of names that
// carries the code, so RAI is "RAI", RSA "RSA" and ASL "Sagittal"; "Unknown"
// for a code that names no orientation.
std::string OrientationNameOfCode(int code);

// The image reoriented to the desired orientation, with the name of the
// orientation it had (derived from its direction cosines). Every voxel keeps
// its physical position: voxel order, origin and direction change together.
// The input is not changed. An unknown desired name leaves the voxel order as
// it is (the result is still a new image). A null image gives ("Unknown", null).
template <class TImage>
std::pair<std::string, typename TImage::Pointer> ReorientImage(const itk::SmartPointer<TImage>& image,
                                                               const std::string& desiredOrientation);

// Reorients the image like ReorientImage and returns the name of the
// orientation it had, without a copy of the voxels where none is needed: an
// image already in the desired orientation is left as it is; one whose axes
// only run the other way (files stored RAS, LPS, ...) has its voxels reordered
// within its own buffer and its origin and direction changed to match; only
// when axes must be exchanged is the pointer replaced by a reoriented copy.
// Meant for an image nothing else holds (as read from a file): whoever shares
// its buffer sees the change. An unknown desired name keeps the voxel order.
// A null image gives "Unknown".
template <class TImage>
std::string ReorientImageInPlace(itk::SmartPointer<TImage>& image, const std::string& desiredOrientation);

// The image reoriented to RAI (null for a null image).
template <class TImage>
typename TImage::Pointer OrientImageToRAI(const itk::SmartPointer<TImage>& image);

// The file read (as OpenImageReader reads it) and reoriented to RAI. Throws
// ImageReadError, with the reason, when the file is missing or could not be
// read. Exceptions of the reorientation reach the caller.
template <class TImage>
typename TImage::Pointer ReadImageAsRAI(const std::string& fileName);

// ReadImage and ReorientImageInPlace in one: the file read as ReadImage reads
// it and brought into the desired orientation. A file whose voxels are read
// directly (see ReadImage) has each voxel put at its reoriented place as it
// is converted, without a pass of its own; other files are reoriented after
// the read. fileOrientation receives the name of the orientation the file
// had and storedGrid the image's grid as stored (size, spacing, origin,
// direction; no voxels). Throws ReadImage's ImageReadError, with
// fileOrientation "Unknown" and no grid, when the file cannot be read.
// Exceptions of the reorientation reach the caller.
// adjustStoredGrid, when given, may change the grid as stored (origin,
// spacing; not its size or direction) before the orientation is worked out,
// as if the file had held that grid: storedGrid and the result then have it.
template <class TImage>
typename TImage::Pointer ReadImageInOrientation(const std::string& fileName, const std::string& desiredOrientation,
                                                std::string& fileOrientation, typename TImage::Pointer& storedGrid,
                                                const std::function<void(TImage&)>& adjustStoredGrid = {});

// An image with the input's voxels (shared, not copied), size, spacing and
// origin and the identity direction: each voxel's physical position changes
// unless the direction already was the identity. Null for a null image.
template <class TImage>
typename TImage::Pointer ResetImageDirection(const itk::SmartPointer<TImage>& image);

#define TEVRA_ORIENTATION_EXTERN(pixel)                                                                                \
  extern template itk::Image<pixel, 3>::Pointer OrientImageToRAI<itk::Image<pixel, 3>>(                                \
    const itk::SmartPointer<itk::Image<pixel, 3>>&);                                                                   \
  extern template itk::Image<pixel, 3>::Pointer ReadImageAsRAI<itk::Image<pixel, 3>>(const std::string&);              \
  extern template itk::Image<pixel, 3>::Pointer ResetImageDirection<itk::Image<pixel, 3>>(                             \
    const itk::SmartPointer<itk::Image<pixel, 3>>&);
TEVRA_ORIENTATION_EXTERN(float)
TEVRA_ORIENTATION_EXTERN(unsigned int)
#undef TEVRA_ORIENTATION_EXTERN
extern template std::pair<std::string, itk::Image<float, 3>::Pointer>
ReorientImage<itk::Image<float, 3>>(const itk::SmartPointer<itk::Image<float, 3>>&, const std::string&);
extern template std::string ReorientImageInPlace<itk::Image<float, 3>>(itk::SmartPointer<itk::Image<float, 3>>&,
                                                                       const std::string&);
extern template itk::Image<float, 3>::Pointer ReadImageInOrientation<itk::Image<float, 3>>(
  const std::string&, const std::string&, std::string&, itk::Image<float, 3>::Pointer&,
  const std::function<void(itk::Image<float, 3>&)>&);
