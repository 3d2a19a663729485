#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Whether the numbers of a DICOM file's header that place and scale its
// voxels can be taken at their word. GDCM reads a decimal text it cannot
// parse ("inf", "nan", "abc") as if the element were absent, so a Rescale
// Intercept of "inf" silently becomes 0 and every CT value comes out 1024 too
// high, and it passes on absurd values (a pixel spacing of -1 or 1e308 mm)
// unchanged.
//
// Checked, where present and not empty: Image Position (Patient), three
// finite numbers within kLargestDicomPositionMillimetres of the origin; Image
// Orientation (Patient), six finite numbers making a row and a column
// direction of length 1 (within 0.01) at right angles (a cosine within 0.01
// of 0); Pixel Spacing and Imager Pixel Spacing, two positive numbers of at
// most kLargestDicomSpacingMillimetres; Slice Thickness, from 0 to that;
// Spacing Between Slices, at most that either way; Rescale Intercept, a
// finite number; Rescale Slope, a finite number other than 0. A value is a
// decimal number in the C notation, blanks around it aside.
//
// Give it only files the DICOM screening found sound (see
// orvel::inspectDicomFile). Returns an empty text, or what is wrong naming
// the file, the element and its value.
std::string DicomHeaderNumbersProblem(const std::string& fileName);

// A pixel larger than a metre belongs to no image this program handles.
constexpr double kLargestDicomSpacingMillimetres = 1000.0;
// A slice a kilometre away from the scanner's origin is a damaged position.
constexpr double kLargestDicomPositionMillimetres = 1.0e6;

// The values of a multi-valued decimal string ("1\0\0"), blanks around each
// aside and a leading plus sign allowed; false when one is no number of the C
// notation. "inf" and "nan" parse: the caller's rule for the element decides.
bool ParseDicomDecimals(const std::string& text, std::vector<double>& values);

// Exactly count finite values of a decimal string into values; false otherwise.
bool ParseFiniteDicomDecimals(const std::string& text, std::size_t count, double* values);
