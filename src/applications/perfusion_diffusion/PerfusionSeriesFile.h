#pragma once

#include <string>

// Why a file cannot be read as a perfusion series, for a person to read: a file
// holding an image of fewer than four dimensions, or a 4-D image with a single
// time point, and a header holding damaged values (see orvel::ImageInfo). Empty
// when the file holds a 4-D image with several time points,
// and for DICOM files and folders and files no image reader knows, whose
// problems the series reader itself reports.
std::string PerfusionSeriesProblem(const std::string& fileName);
