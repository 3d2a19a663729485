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

// What the trace map holds, in the words every place a user meets it uses
// (the map is written as "ApparentDiffusionCoefficient"): the sum of the
// eigenvalues, three times the mean diffusivity that other tools and scanners
// call ADC. The stored predictor models were trained on these values, so the
// map keeps them. TraceMapFileNote fits the 80 bytes of a NIfTI header's
// description field.
constexpr const char* TraceMapFileNote = "Tensor trace l1+l2+l3 = 3 x mean diffusivity (mm2/s for b in s/mm2)";
constexpr const char* TraceMapExplanation =
  "The Apparent Diffusion Coefficient map (ApparentDiffusionCoefficient.nii.gz) holds the tensor's trace, "
  "l1 + l2 + l3: three times the mean diffusivity that most tools and scanners report as ADC. Divide it by 3 "
  "to compare with them; the stored predictor models use it as it is.";

// Gives a trace map TraceMapFileNote as its file note (ITK's file notes are
// written as the NIfTI description).
void NoteTraceMap(MapType& map);

// FA, TR (trace), RAD ((l2 + l3) / 2) and AX (l1) of every tensor, with
// l1 >= l2 >= l3 the eigenvalues; maps on the tensor image's grid, the trace
// map noted (NoteTraceMap).
// Kept for ConvertDWIToScalars (DTIProcessingManager), which programs outside
// Tevra that link this library call.
std::vector<MapPointer> ScalarMaps(const TensorImage& tensors);

// b-values of a text file: decimal numbers separated by white space, on one
// line or many; a token that is not a number ends its line. Throws
// std::invalid_argument for a file that cannot be opened.
std::vector<double> ReadBValues(const std::string& fileName);

// Directions of a b-vector file: the x components on the first line, then y
// and z. Throws std::invalid_argument for a file that cannot be opened, fewer
// than three lines or lines of unequal length.
std::vector<Gradient> ReadBVectors(const std::string& fileName);

// Shells of non-zero b-values. Scanners report each direction's effective
// b-value, which differs from the nominal one by a few percent (987 to 1013
// for b = 1000): the deviations come from the gradients' amplitude and timing
// and scale with b, so the rule is relative. Sorted, a value more than
// ShellGap above the one before it starts a new shell; a shell's values lie
// closer together than that. 10 % keeps one shell whose effective values
// spread by several percent together, even with few directions, while the
// shells of real multi-shell protocols lie 25 % or more apart (700 and 1000,
// 1000 and 2000, 2000 and 3000 s/mm2).
constexpr double ShellGap = 0.10;
// The largest spread of one shell's values, as a fraction of its lowest value:
// twice the gap, so a shell scattered by up to about 10 % either side of its
// mean passes.
constexpr double ShellSpread = 2 * ShellGap;

// The shells of a b-value list by the rule above, each sorted, in ascending
// order; zeros (baselines) belong to none. Throws std::invalid_argument for a
// negative or non-finite value.
std::vector<std::vector<double>> BValueShells(const std::vector<double>& bValues);

// The b-value of the one shell of non-zero b-values in a list (BValueShells):
// the mean of the non-zero values. Throws std::invalid_argument naming the
// groups when there are several (they cannot be fitted as one; a group that
// spreads more than ShellSpread is named as a ramp by its ends, a shell by its
// mean), when the one group spreads more than ShellSpread, when there is no
// non-zero value, or for a negative or non-finite value.
double SingleShellBValue(const std::vector<double>& bValues);
} // namespace DiffusionTensorMaps
