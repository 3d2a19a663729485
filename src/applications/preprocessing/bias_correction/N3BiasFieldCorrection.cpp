#include "N3BiasFieldCorrection.h"

#include "ImageToolkitReason.h"

#include <itkBSplineControlPointImageFilter.h>
#include <itkDivideImageFilter.h>
#include <itkExpImageFilter.h>
#include <itkN4BiasFieldCorrectionImageFilter.h>
#include <itkOtsuThresholdImageFilter.h>
#include <itkShrinkImageFilter.h>
#include <itkVectorIndexSelectionCastImageFilter.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace
{
using ImageType = N3BiasFieldCorrection::ImageType;
using MaskType = itk::Image<unsigned char, 3>;
using CorrectionFilter = itk::N4BiasFieldCorrectionImageFilter<ImageType, MaskType, ImageType>;
} // namespace

N3BiasFieldCorrection::ImageType::Pointer N3BiasFieldCorrection::Correct(const ImageType::Pointer& input)
{
  if (input.IsNull())
  {
    throw std::invalid_argument("Bias-field correction needs an image.");
  }
  m_logBiasField = nullptr;
  // The field's B-spline spans the shrunk image: an axis shrunk to one voxel
  // spans nothing, and the filter stops on its spacing of 0.
  const ImageType::SizeType size = input->GetLargestPossibleRegion().GetSize();
  for (unsigned int axis = 0; axis < ImageType::ImageDimension; ++axis)
  {
    if (size[axis] < MinimumVoxelsPerAxis)
    {
      throw std::invalid_argument("The image has " + std::to_string(size[0]) + " x " + std::to_string(size[1]) +
                                  " x " + std::to_string(size[2]) +
                                  " voxels: the bias field is fitted on the image shrunk by " +
                                  std::to_string(ShrinkFactor) + " per axis, which needs at least " +
                                  std::to_string(MinimumVoxelsPerAxis) +
                                  " voxels along every axis, so a single slice or a thin stack cannot be corrected");
    }
  }
  const auto splineOrder = static_cast<unsigned int>(m_fit.splineOrder);
  const auto fittingLevels = static_cast<unsigned int>(m_fit.fittingLevels);
  const auto maximumIterations = static_cast<unsigned int>(m_fit.maxIterations);

  auto shrinker = itk::ShrinkImageFilter<ImageType, ImageType>::New();
  shrinker->SetInput(input);
  shrinker->SetShrinkFactors(ShrinkFactor);
  shrinker->Update();

  // Foreground is what lies above the Otsu threshold: the values up to it are
  // "inside" the threshold's range and get 0.
  auto otsu = itk::OtsuThresholdImageFilter<ImageType, MaskType>::New();
  otsu->SetInput(input);
  otsu->SetNumberOfHistogramBins(static_cast<unsigned int>(m_fit.otsuBins));
  otsu->SetInsideValue(0);
  otsu->SetOutsideValue(1);
  auto maskShrinker = itk::ShrinkImageFilter<MaskType, MaskType>::New();
  maskShrinker->SetInput(otsu->GetOutput());
  maskShrinker->SetShrinkFactors(ShrinkFactor);
  maskShrinker->Update();

  auto corrector = CorrectionFilter::New();
  corrector->SetInput(shrinker->GetOutput());
  corrector->SetMaskImage(maskShrinker->GetOutput());
  corrector->SetMaskLabel(1);
  corrector->SetNumberOfHistogramBins(HistogramBins);
  corrector->SetWienerFilterNoise(m_fit.filterNoise);
  corrector->SetBiasFieldFullWidthAtHalfMaximum(m_fit.fwhm);
  corrector->SetConvergenceThreshold(ConvergenceThreshold);
  corrector->SetSplineOrder(splineOrder);
  // The mesh must hold more control points than the spline order.
  CorrectionFilter::ArrayType controlPoints;
  controlPoints.Fill(CoarsestControlPoints(splineOrder));
  corrector->SetNumberOfControlPoints(controlPoints);
  CorrectionFilter::ArrayType levels;
  levels.Fill(fittingLevels);
  corrector->SetNumberOfFittingLevels(levels);
  CorrectionFilter::VariableSizeArrayType iterations(fittingLevels);
  iterations.Fill(maximumIterations);
  corrector->SetMaximumNumberOfIterations(iterations);
  if (m_progress)
  {
    // The filter announces each iteration of each fitting level (its own
    // progress moves only at the start and the end): the share is the
    // iterations done over the most the levels may take. A level that
    // converges early jumps ahead to the next level's start.
    const double perLevel = maximumIterations;
    const double total = perLevel * fittingLevels;
    corrector->AddObserver(itk::IterationEvent(),
                           [this, perLevel, total, filter = corrector.GetPointer()](const itk::EventObject&)
                           {
                             const double done = static_cast<double>(filter->GetCurrentLevel()) * perLevel +
                                                 static_cast<double>(filter->GetElapsedIterations());
                             m_progress(std::min(1.0, done / total));
                           });
  }
  try
  {
    corrector->Update();
  }
  catch (const itk::ExceptionObject& error)
  {
    // A fit stopped half-way leaves a lattice that is no estimate of the
    // field: the reason goes to the caller, no image is divided by it.
    throw std::runtime_error("The bias field fit stopped in the image toolkit with \"" + ImageToolkitReason(error) +
                             "\"");
  }
  const auto* lattice = corrector->GetLogBiasFieldControlPointLattice();
  if (lattice == nullptr || lattice->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
  {
    throw std::runtime_error("The bias field could not be estimated (no foreground above the Otsu threshold).");
  }

  using Lattice = CorrectionFilter::BiasFieldControlPointLatticeType;
  using FieldReconstruction = itk::BSplineControlPointImageFilter<Lattice, CorrectionFilter::ScalarImageType>;
  auto reconstruction = FieldReconstruction::New();
  reconstruction->SetInput(lattice);
  reconstruction->SetSplineOrder(splineOrder);
  reconstruction->SetSize(input->GetLargestPossibleRegion().GetSize());
  reconstruction->SetOrigin(input->GetOrigin());
  reconstruction->SetSpacing(input->GetSpacing());
  reconstruction->SetDirection(input->GetDirection());
  // The reconstruction announces the lattice's geometry downstream and only
  // sets the requested one when it runs: it runs alone first.
  reconstruction->Update();
  CorrectionFilter::ScalarImageType::Pointer field = reconstruction->GetOutput();
  field->DisconnectPipeline();
  // The reconstruction's grid starts at index 0; the input's may not.
  field->SetRegions(input->GetLargestPossibleRegion());
  auto component = itk::VectorIndexSelectionCastImageFilter<CorrectionFilter::ScalarImageType, ImageType>::New();
  component->SetInput(field);
  component->SetIndex(0);
  component->Update();
  m_logBiasField = component->GetOutput();
  m_logBiasField->DisconnectPipeline();

  auto exponential = itk::ExpImageFilter<ImageType, ImageType>::New();
  exponential->SetInput(m_logBiasField);
  exponential->InPlaceOff(); // the log field stays readable
  auto divider = itk::DivideImageFilter<ImageType, ImageType, ImageType>::New();
  divider->SetInput1(input);
  divider->SetInput2(exponential->GetOutput());
  divider->InPlaceOff(); // the input is the caller's
  divider->Update();
  ImageType::Pointer corrected = divider->GetOutput();
  corrected->DisconnectPipeline();
  return corrected;
}
