#pragma once

#include <string>

// How the voxel values of an image are held in a DICOM file of unsigned 16-bit
// stored values: a value v is stored as round((v - intercept) / slope) and read
// back as stored * slope + intercept (the file's rescale intercept and slope).
// Whole numbers whose range spans at most 65536 values are held exactly (slope
// 1, the intercept the smallest value); other values are spread over the
// 65536 stored values from the smallest to the largest, and read back within
// half a slope. Empty problem when the values can be held; otherwise why not,
// in words for a user.
//
// The slope and intercept are the values of their texts, decimal strings of at
// most 16 characters as a DICOM header holds them, chosen so that the
// smallest and largest values still fall within the stored range.
struct DicomStoredScale
{
  double slope = 1.0;
  double intercept = 0.0;
  std::string slopeText = "1";
  std::string interceptText = "0";
  std::string problem;
};

// The scale for values from minimum to maximum (allWhole: every value is a
// whole number; allFinite: none is infinite or not a number). voxelType names
// the image's voxels for the message ("32-bit integer").
DicomStoredScale ChooseDicomStoredScale(double minimum, double maximum, bool allWhole, bool allFinite,
                                        const std::string& voxelType);
