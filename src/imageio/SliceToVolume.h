#pragma once

#include <itkImage.h>

#include <string>

// A two-dimensional image file as a volume of one slice, so that the slice
// viewer, which shows volumes only, can show it: the slice's region index,
// size, spacing and origin in x and y; one slice at z index 0 with spacing 1
// and origin 0; the identity direction. The DICOM image IO reads a DICOM file,
// the NIfTI image IO a ".nii" or ".nii.gz" file, ITK's factory anything else.
// Throws itk::ExceptionObject when the file cannot be read.
itk::Image<float, 3>::Pointer ReadSliceAsVolume(const std::string& fileName);
