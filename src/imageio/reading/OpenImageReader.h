#pragma once

#include <itkImage.h>
#include <itkImageFileReader.h>

#include <string>

// The file-reader half of ReadImage: an ITK file reader for an ordinary image
// file, already updated when the file's dimension fits the image type.
//
// A refused file (DICOM file or folder, dimension mismatch, a NIfTI file cut
// short or scaled beyond float) and a failed read throw ImageReadError with
// the reason; the exception of orvel::ImageInfo for a file that no image IO
// can read reaches the caller. A 2-D image type also accepts a volume of one
// slice. The two further texts are not consulted.
//
// Instances: float 3-D, float 4-D, int 3-D, int 2-D, unsigned int 3-D.
template <class TImage>
typename itk::ImageFileReader<TImage>::Pointer
OpenImageReader(const std::string& fileName, const std::string& supportedExtensions = ".nii.gz,.nii,.dcm",
                const std::string& delimiter = ",");

#define TEVRA_OPEN_IMAGE_READER_EXTERN(pixel, dimension)                                                               \
  extern template itk::ImageFileReader<itk::Image<pixel, dimension>>::Pointer                                          \
  OpenImageReader<itk::Image<pixel, dimension>>(const std::string&, const std::string&, const std::string&);
TEVRA_OPEN_IMAGE_READER_EXTERN(float, 3)
TEVRA_OPEN_IMAGE_READER_EXTERN(float, 4)
TEVRA_OPEN_IMAGE_READER_EXTERN(int, 3)
TEVRA_OPEN_IMAGE_READER_EXTERN(int, 2)
TEVRA_OPEN_IMAGE_READER_EXTERN(unsigned int, 3)
#undef TEVRA_OPEN_IMAGE_READER_EXTERN
