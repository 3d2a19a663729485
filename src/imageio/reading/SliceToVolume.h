#pragma once

#include <itkImage.h>

#include <string>

// A two-dimensional image file as a volume of one slice, so that the slice
// viewer, which shows volumes only, can show it.
//
// A NIfTI or Analyze file (any name of a pair) is read by the program's
// checked reader, which places a slice in space as its header says (see
// orvel::NiftiSliceImageIO): a coronal slice stays coronal. Any other file
// gives the slice's region index, size, spacing and origin in x and y; one
// slice at z index 0 with spacing 1 and origin 0; the identity direction. The
// DICOM image IO reads a DICOM file, ITK's factory anything else.
// Throws orvel::ToolkitError for a damaged NIfTI header (naming the file,
// field and value), ImageReadError when the file cannot be read (with the
// reason), itk::ExceptionObject when it holds more than one slice or GDCM
// cannot read a DICOM file.
itk::Image<float, 3>::Pointer ReadSliceAsVolume(const std::string& fileName);
