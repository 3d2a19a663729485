#pragma once

#include <itkImage.h>

#include <string>

// Writes an image computed from an image file (a denoised, bias-corrected,
// normalised, registered or skull-stripped copy of it) so that the written
// file describes its voxels as the source file does:
// - A NIfTI result keeps the source's transform codes (qform_code and
//   sform_code: which space the transforms map to; ITK writes both transforms
//   from the image's direction and origin, and codes of its own) and its
//   intent (code, three parameters, name).
// - The voxels are stored in the source file's voxel type when that is an
//   integer type and every voxel is a whole number inside its range (a masked
//   copy of a 16-bit image stays 16-bit), otherwise as float (z-scores).
// A result that lies on the grid of another file (a registered image on its
// fixed image's grid) names that file as gridSourceFile: the transform codes
// come from it, the voxel type and the intent from sourceFile. A source that
// is no NIfTI file (a DICOM series) gives no codes, and ITK's stay.
//
// The source headers are read with orvel::ImageInfo's checks. The file is
// written as WriteImageFile writes it: into a private folder beside the
// target, checked whole, its header codes set, and only then renamed over the
// target. When the file cannot be written, a message naming the file and the
// reason (a source header that cannot be read among them) goes to the error
// stream, and ImageWriteError (ImageWriteError.h) is thrown with it as its
// Reason().
void WriteDerivedImageFileOrThrow(const itk::Image<float, 3>::Pointer& image, const std::string& fileName,
                                  const std::string& sourceFile, const std::string& gridSourceFile = std::string());
void WriteDerivedImageFileOrThrow(const itk::Image<float, 2>::Pointer& image, const std::string& fileName,
                                  const std::string& sourceFile, const std::string& gridSourceFile = std::string());

// Writes an image that lies on the grid of an image file without being a copy
// of its values (a mask drawn on it): a NIfTI target takes that file's
// transform codes (qform_code, sform_code), so that both files say the same
// about their space, but not its intent, which describes the file's own
// voxels. The voxel type is the image's. A grid file that is no NIfTI image,
// or that is gone or unreadable, gives no codes (ITK's stay): the image is
// written all the same. Otherwise as WriteImageFile.
//
// Instances: short, unsigned short, char, unsigned char, int, unsigned int,
// float and double 3-D.
template <class TImage>
bool WriteImageFileOnGridOf(const itk::SmartPointer<TImage>& image, const std::string& fileName,
                            const std::string& gridFile);
// As WriteImageFileOnGridOf, for callers that pass the reason on: the same
// message is printed, and ImageWriteError (ImageWriteError.h) thrown with it as
// its Reason(). The same instances.
template <class TImage>
void WriteImageFileOnGridOfOrThrow(const itk::SmartPointer<TImage>& image, const std::string& fileName,
                                   const std::string& gridFile);

// What a NIfTI header says its voxels are: the intent code (1002 for labels),
// its three parameters and its name.
struct NiftiIntent
{
  int code = 0;
  double parameters[3] = {};
  std::string name;
};

// The intent of a NIfTI file's header (read with orvel::ImageInfo's checks);
// false for a file of another format or one whose header cannot be read.
bool ReadNiftiIntent(const std::string& file, NiftiIntent& intent);

// As WriteImageFileOnGridOf, for voxels that are a file's own values brought
// onto the grid (a label file written back as it was read): a NIfTI target
// also says what they are with the given intent.
template <class TImage>
bool WriteImageFileOnGridOf(const itk::SmartPointer<TImage>& image, const std::string& fileName,
                            const std::string& gridFile, const NiftiIntent& intent);
template <class TImage>
void WriteImageFileOnGridOfOrThrow(const itk::SmartPointer<TImage>& image, const std::string& fileName,
                                   const std::string& gridFile, const NiftiIntent& intent);
