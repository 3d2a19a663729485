#pragma once

#include <itkDiffusionTensor3D.h>
#include <itkImage.h>
#include <itkVector.h>
#include <itkVectorContainer.h>
#include <vnl/vnl_vector_fixed.h>

#include <string>
#include <vector>

// The parts shared by the two tensor fits (from files and from a DICOM
// series): the gradient list, the fitting itself and the scalar maps of the
// fitted tensors.
namespace DiffusionTensorMaps
{
using TensorImage = itk::Image<itk::DiffusionTensor3D<float>, 3>;
using MapType = itk::Image<float, 3>;
using MapPointer = MapType::Pointer;
using Gradient = vnl_vector_fixed<double, 3>;
using GradientContainer = itk::VectorContainer<unsigned int, Gradient>;

// FA as itk::DiffusionTensor3D defines it, from the six components in double:
// with S the squared Frobenius norm and T the trace, sqrt((3S - T^2) / (2S)),
// 0 where that is undefined.
double FractionalAnisotropy(const itk::DiffusionTensor3D<float>& tensor);

// FA, TR (trace), RAD ((l2 + l3) / 2) and AX (l1) of every tensor, with
// l1 >= l2 >= l3 the eigenvalues; maps on the tensor image's grid.
std::vector<MapPointer> ScalarMaps(const TensorImage& tensors);

// b-values of a text file: decimal numbers separated by white space, on one
// line or many; a token that is not a number ends its line. Throws
// std::invalid_argument for a file that cannot be opened.
std::vector<double> ReadBValues(const std::string& fileName);

// Directions of a b-vector file: the x components on the first line, then y
// and z. Throws std::invalid_argument for a file that cannot be opened, fewer
// than three lines or lines of unequal length.
std::vector<Gradient> ReadBVectors(const std::string& fileName);

// Non-zero b-values within this fraction of their median are one shell.
constexpr double ShellTolerance = 0.05;

// The b-value of the one shell of non-zero b-values in a list: the mean of the
// non-zero values when all lie within ShellTolerance of their median. Throws
// std::invalid_argument naming the shells when there are several (they cannot
// be fitted as one), when there is no non-zero value, or for a negative or
// non-finite value.
double SingleShellBValue(const std::vector<double>& bValues);
} // namespace DiffusionTensorMaps
