#pragma once

#include <itkImage.h>

#include <string>

// The program's door for reading image files.
//
// ReadImage turns a path into an image of the pixel type and dimension the
// caller asks for: an ordinary image file (NIfTI, NRRD, MetaImage, ... every
// format ITK's image IO factory knows) goes through ITK's file reader, a DICOM
// file or any folder through the DICOM series readers. A DICOM folder gives its
// first series; a DICOM file gives the whole series that holds it.
//
// A float image of a one-file NIfTI-1 file (".nii", ".nii.gz") of 8-, 16- or
// 32-bit integers or 32- or 64-bit floats in this machine's byte order is read
// by NiftiVoxelFile instead of ITK's reader: the same grid and, to the bit,
// the same values (the header's scale applied as ITK applies it), with one
// decompression, the file checked to its end on the way, and the conversion
// to float beside or, for one volume decompressed whole, after the
// decompression.
//
// ReadImage throws ImageReadError on every failure (missing path, no reader
// for the file, dimension mismatch, failed read, a ".nii" or ".nii.gz" file
// holding less data than its header declares, a damaged NIfTI header, a
// damaged DICOM file, a folder without a readable DICOM series, a DICOM
// series refused by its checks, of colour pixels, or of rescaled values with
// fractions asked for as whole numbers: see DicomSeriesPixels.h); its message
// is the reason, naming the file, so the caller shows it as it is. The result
// is never null and always carries voxels. Nothing is printed. The two
// further texts are accepted for older callers and not consulted: the choice
// of reader depends on the path alone.
//
// Instances: float 3-D, float 4-D, int 3-D, int 2-D. Other types can be made by
// including ImageReading.hxx in one source file and instantiating there.
template <class TImage>
typename TImage::Pointer ReadImage(const std::string& fileName,
                                   const std::string& supportedExtensions = ".nii.gz,.nii,.dcm",
                                   const std::string& delimiter = ",");

// True when GDCM recognises the file as DICOM. A name ending exactly in ".hdr"
// or ".img" (an Analyze pair) is never DICOM; a folder is not a DICOM file.
// Throws orvel::ToolkitError for a path that is neither a readable file nor a
// folder.
bool IsDicomFile(const std::string& fileName);

#define TEVRA_READ_IMAGE_EXTERN(pixel, dimension)                                                                      \
  extern template itk::Image<pixel, dimension>::Pointer ReadImage<itk::Image<pixel, dimension>>(                       \
    const std::string&, const std::string&, const std::string&);
TEVRA_READ_IMAGE_EXTERN(float, 3)
TEVRA_READ_IMAGE_EXTERN(float, 4)
TEVRA_READ_IMAGE_EXTERN(int, 3)
TEVRA_READ_IMAGE_EXTERN(int, 2)
#undef TEVRA_READ_IMAGE_EXTERN
