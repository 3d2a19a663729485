#pragma once

#include <itkImage.h>

#include <cstddef>
#include <string>
#include <vector>

// The drawing mask holds the labels 1 to 9. A label file's value becomes one
// of them: the program's own labels keep their number, the values other tools
// give the same regions become that label (255 is label 1, 150 label 5, ...),
// a 5 becomes 9 in files whose values reach 10 or more, and every other value
// becomes 0 (no label). largestValue is the file's largest value.
int DrawingLabelOfFileValue(unsigned int value, unsigned int largestValue);

// What a label file holds, against what the drawing keeps of it.
struct LabelFileCensus
{
  // Distinct values other than 0 (the labels of the file).
  std::size_t labelCount = 0;
  double smallestLabel = 0;
  double largestLabel = 0;
  // The labels that the drawing changes (shows as another label or as none),
  // ascending: values that are not whole numbers, lie outside 1 to 9, or that
  // DrawingLabelOfFileValue maps elsewhere; not-a-number voxels (counted as
  // one label) last.
  std::vector<double> labelsNotKept;
  // Voxels that hold a label, and those whose label is not kept.
  std::size_t labelledVoxels = 0;
  std::size_t voxelsNotKept = 0;
};

// The label a voxel of a label file becomes, from its value as float: the
// value as the file's reading into unsigned int gives it (a fraction cut
// off), negative values and values beyond that type no label.
int DrawingLabelOfStoredValue(float value, unsigned int largestValue);

// The census of a label file's voxels (read as float, which holds every
// value of an 8- or 16-bit file exactly); largestValue as for
// DrawingLabelOfFileValue (the file read as unsigned int).
LabelFileCensus TakeLabelFileCensus(const itk::Image<float, 3>& values, unsigned int largestValue);

// True when the drawing holds, voxel for voxel, the labels that the file's
// values become (nothing was drawn, cleared or undone since it was loaded,
// or it was put back as it was). Grids of another size never match.
bool DrawingShowsLabelFile(const itk::Image<float, 3>& drawing, const itk::Image<float, 3>& values,
                           unsigned int largestValue);

// The values as a user reads them in a list: "5, 10, 11 and 12"; past
// shownCount values the rest are counted ("5, 10, 11 and 713 more"). Whole
// numbers without a decimal point, the C locale.
std::string ListOfLabelValues(const std::vector<double>& values, std::size_t shownCount);
