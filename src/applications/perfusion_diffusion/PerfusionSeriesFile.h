#pragma once

#include <itkImage.h>

#include <string>

// Why a file cannot be read as a perfusion series, for a person to read: a file
// holding an image of fewer than four dimensions, or a 4-D image with a single
// time point, and a header holding damaged values (see orvel::ImageInfo). Empty
// when the file holds a 4-D image with several time points,
// and for DICOM files and folders and files no image reader knows, whose
// problems the series reader itself reports.
std::string PerfusionSeriesProblem(const std::string& fileName);

// Reads a perfusion series (time on the fourth axis) as float voxels, with
// the geometry and values ReadImage gives, through ReadImage: a one-file
// NIfTI series is read by the program's own voxel reader (NiftiVoxelFile),
// which reads a plain file straight into the image's buffer on the toolkit's
// threads. Throws ImageReadError, with the reason, on every failure.
itk::Image<float, 4>::Pointer ReadPerfusionSeries(const std::string& fileName);
