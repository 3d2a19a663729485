#pragma once

#include <itkImage.h>

#include <string>

// Writes an image to a file whose format (and, for ".nii.gz", compression) ITK
// chooses from the file name. A missing last folder of the path is created;
// deeper missing folders are not.
//
// The files are written under the target's name into a private temporary
// folder beside it, checked to be whole (a one-file NIfTI image holds all the
// data its header declares, a compressed one decompresses to its end; the
// uncompressed formats hold every voxel byte), and only then renamed over the
// target: a failed write leaves any earlier file untouched.
//
// A name ending in ".dcm" makes one multi-frame DICOM file (ITK's GDCM writer,
// through memory and then whole). Its unsigned 8- and 16-bit voxels are
// written as they are; other voxels as unsigned 16-bit stored values with a
// rescale intercept and slope (DicomStoredScale.h): whole numbers spanning at
// most 65536 values exactly, fractions within half a stored step. Values a
// DICOM file cannot hold (wider whole numbers, infinities, not-a-number) are
// refused before anything is written, the reason naming the voxel type and
// saying to save as NIfTI.
//
// Returns true when the file was written. Otherwise, with a message on the
// error stream naming the file ("Error occurred while trying to write the
// image '...': " and the reason), false: a null image, no writer for the
// extension, a folder that cannot be made or that stands in the file's place,
// a full disk.
//
// WriteImageFileOrThrow is the form for callers that pass the reason on: it
// prints the same message and throws ImageWriteError (ImageWriteError.h) whose
// Reason() is the reason printed.
//
// Instances: float 2-D, 3-D, 4-D; short, unsigned short, char, unsigned char,
// int, unsigned int and double 3-D; int 2-D. Other types can be made by
// including ImageWriting.hxx in one source file and instantiating there.
template <class TImage>
bool WriteImageFile(const itk::SmartPointer<TImage>& image, const std::string& fileName);
template <class TImage>
void WriteImageFileOrThrow(const itk::SmartPointer<TImage>& image, const std::string& fileName);

// As WriteImageFile, with a ".nii.gz" target compressed at the zlib level
// given (0 to 9: 1 is several times faster than ITK's writer's 6 on varied
// data, for files about a fifth larger). Instances: int 2-D and 3-D.
template <class TImage>
bool WriteImageFileAtCompressionLevel(const itk::SmartPointer<TImage>& image, const std::string& fileName,
                                      int compressionLevel);
// As WriteImageFileAtCompressionLevel, throwing ImageWriteError as
// WriteImageFileOrThrow does. Instances: int 2-D and 3-D.
template <class TImage>
void WriteImageFileAtCompressionLevelOrThrow(const itk::SmartPointer<TImage>& image, const std::string& fileName,
                                             int compressionLevel);

#define TEVRA_WRITE_IMAGE_EXTERN(pixel, dimension)                                                                     \
  extern template bool WriteImageFile<itk::Image<pixel, dimension>>(                                                   \
    const itk::SmartPointer<itk::Image<pixel, dimension>>&, const std::string&);                                       \
  extern template void WriteImageFileOrThrow<itk::Image<pixel, dimension>>(                                            \
    const itk::SmartPointer<itk::Image<pixel, dimension>>&, const std::string&);
TEVRA_WRITE_IMAGE_EXTERN(float, 2)
TEVRA_WRITE_IMAGE_EXTERN(float, 3)
TEVRA_WRITE_IMAGE_EXTERN(float, 4)
TEVRA_WRITE_IMAGE_EXTERN(short, 3)
TEVRA_WRITE_IMAGE_EXTERN(unsigned short, 3)
TEVRA_WRITE_IMAGE_EXTERN(char, 3)
TEVRA_WRITE_IMAGE_EXTERN(unsigned char, 3)
TEVRA_WRITE_IMAGE_EXTERN(int, 3)
TEVRA_WRITE_IMAGE_EXTERN(unsigned int, 3)
TEVRA_WRITE_IMAGE_EXTERN(double, 3)
TEVRA_WRITE_IMAGE_EXTERN(int, 2)
#undef TEVRA_WRITE_IMAGE_EXTERN
extern template bool WriteImageFileAtCompressionLevel<itk::Image<int, 2>>(const itk::SmartPointer<itk::Image<int, 2>>&,
                                                                          const std::string&, int);
extern template bool WriteImageFileAtCompressionLevel<itk::Image<int, 3>>(const itk::SmartPointer<itk::Image<int, 3>>&,
                                                                          const std::string&, int);
extern template void
WriteImageFileAtCompressionLevelOrThrow<itk::Image<int, 2>>(const itk::SmartPointer<itk::Image<int, 2>>&,
                                                            const std::string&, int);
extern template void
WriteImageFileAtCompressionLevelOrThrow<itk::Image<int, 3>>(const itk::SmartPointer<itk::Image<int, 3>>&,
                                                            const std::string&, int);
