/*
 * Picks a pixel type from the header of the series, fits the tensors with it and hands back the
 * maps as floats. DispatchByImageType turns the component type into one instantiation of dtiRecon,
 * which does the work in a fixed order: series, b-values and directions, mask, grid comparison,
 * fit, mean baseline. Each check guards what follows it, since the later steps index raw buffers
 * and lists without testing lengths again. A refusal returns an empty list with its reason in
 * m_ErrorMessage, the one piece of state the methods share.
 */
#pragma once

#include "DiffusionDerivatives.h"
#include "DiffusionTensorMaps.h"
#include "TensorFit.h"

#include "ImageToolkitReason.h"
#include "Logging.h"
#include "NumberText.h"
#include "OpenImageReader.hxx"
#include "TevraGlobals.h"

#include <itkMaskImageFilter.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace DiffusionTensorMaps
{
// What differs between the grid of a 4-D series' first three axes and a 3-D
// mask (size, spacing, origin or axes, in that order), for a person to read;
// empty when the grids agree to a thousandth of a voxel.
template <class TSeries, class TMask>
std::string MaskGridDifference(const TSeries& series, const TMask& mask)
{
  // The series has a fourth size, the number of volumes, which plays no part in this comparison.
  const auto seriesSize = series.GetLargestPossibleRegion().GetSize();
  const auto maskSize = mask.GetLargestPossibleRegion().GetSize();
  const auto triple = [](double x, double y, double z)
  { return NumberText::Default(x) + " x " + NumberText::Default(y) + " x " + NumberText::Default(z); };
  if (seriesSize[0] != maskSize[0] || seriesSize[1] != maskSize[1] || seriesSize[2] != maskSize[2])
  {
    return "the mask has " + triple(maskSize[0], maskSize[1], maskSize[2]) + " voxels, the series " +
           triple(seriesSize[0], seriesSize[1], seriesSize[2]);
  }
  const auto& s = series.GetSpacing();
  const auto& m = mask.GetSpacing();
  for (unsigned int i = 0; i < 3; ++i)
  {
    // The tolerance is relative to the series' voxel, because headers store spacing with rounding.
    // With 2 mm voxels the limit is 0.002 mm: 2.001 passes, 2.003 is refused.
    if (std::fabs(s[i] - m[i]) > 1e-3 * s[i])
    {
      return "the mask's voxels are " + triple(m[0], m[1], m[2]) + " mm, the series' " + triple(s[0], s[1], s[2]) +
             " mm";
    }
  }
  const auto& so = series.GetOrigin();
  const auto& mo = mask.GetOrigin();
  for (unsigned int i = 0; i < 3; ++i)
  {
    // Origins may lie at zero or below, so the voxel size serves as the scale here too, not the
    // origin itself.
    if (std::fabs(so[i] - mo[i]) > 1e-3 * s[i])
    {
      return "the mask's origin is (" + triple(mo[0], mo[1], mo[2]) + ") mm, the series' (" +
             triple(so[0], so[1], so[2]) + ") mm";
    }
  }
  for (unsigned int i = 0; i < 3; ++i)
  {
    // Only the upper left 3 x 3 block of the series' 4 x 4 direction matrix has a counterpart in
    // the mask. The entries are cosines without a unit, hence an absolute limit: turning an
    // aligned grid by 0.01 degree changes an off-diagonal entry by about 0.00017 and is refused.
    for (unsigned int j = 0; j < 3; ++j)
    {
      if (std::fabs(series.GetDirection()[i][j] - mask.GetDirection()[i][j]) > 1e-4)
      {
        return "the mask's axes point in other directions than the series'";
      }
    }
  }
  return std::string();
}
} // namespace DiffusionTensorMaps

// Expected refusals set m_ErrorMessage and return at once; other exceptions fall through to the
// catch at the end, which also logs them. Both ways give the caller the same empty list.
template <class TInputPixel, class TMaskPixel, class TTensorPixel>
std::vector<DiffusionDerivatives::MapPointer>
DiffusionDerivatives::dtiRecon(std::string dwiFile, std::string bVectorFile, std::string bValueFile,
                               std::string maskFile)
{
  using DwiType = itk::Image<TInputPixel, 4>;
  using MaskType = itk::Image<TMaskPixel, 3>;
  using namespace DiffusionTensorMaps;

  std::cout << "Fitting the diffusion tensors\n";
  try
  {
    // Throws ImageReadError, naming the file and what is wrong with it.
    auto dwiReader = OpenImageReader<DwiType>(dwiFile);
    typename DwiType::Pointer dwi = dwiReader->GetOutput();
    const auto dwiRegion = dwi->GetLargestPossibleRegion();
    const auto dwiSize = dwiRegion.GetSize();
    const unsigned int volumes = static_cast<unsigned int>(dwiSize[3]);

    // Values and directions are checked before anything is fitted: a second
    // shell or a direction list of another length would give wrong tensors.
    const std::vector<double> bValues = ReadBValues(bValueFile);
    std::vector<unsigned int> baselines;
    for (std::size_t i = 0; i < bValues.size(); ++i)
    {
      // The list index is also the volume index, which holds once the counts below have been
      // compared. Only an exact 0 makes a baseline; a b-value of 5 counts as diffusion-weighted.
      if (bValues[i] == 0)
      {
        baselines.push_back(static_cast<unsigned int>(i));
      }
    }
    double bValue = 0;
    std::vector<Gradient> directions;
    try
    {
      bValue = SingleShellBValue(bValues);
      directions = ReadBVectors(bVectorFile);
    }
    catch (const std::invalid_argument& error)
    {
      std::cerr << error.what() << "\n";
      m_ErrorMessage = error.what();
      return {};
    }
    // The fit and the baseline sum pair entry i of both lists with volume i, so all three counts
    // must agree. This also catches a b-value list cut short by a token that is not a number.
    if (bValues.size() != volumes || directions.size() != volumes)
    {
      m_ErrorMessage = "The diffusion image has " + std::to_string(volumes) + " volumes, but the b-value file holds " +
                       std::to_string(bValues.size()) + " values and the b-vector file " +
                       std::to_string(directions.size()) + " directions.";
      std::cerr << m_ErrorMessage << "\n";
      return {};
    }
    // Without this check the mean below would divide by zero. The exception goes to the catch at
    // the end of the method.
    if (baselines.empty())
    {
      throw std::invalid_argument("The b-value file holds no 0, so there is no baseline volume.");
    }

    typename MaskType::Pointer mask;
    try
    {
      // The reader is a temporary; the smart pointer keeps the mask alive after it is gone.
      mask = OpenImageReader<MaskType>(maskFile)->GetOutput();
    }
    catch (const ImageReadError& error)
    {
      m_ErrorMessage = error.what();
      return {};
    }
    catch (const itk::ExceptionObject& error)
    {
      std::cerr << "ExceptionObject caught !\n" << error << "\n";
      m_ErrorMessage = "The mask '" + maskFile + "' could not be read: " + ImageToolkitReason(error) + ".";
      return {};
    }
    // The fit takes the mask voxel by voxel: a mask on another grid would
    // select other tissue, so it is refused before the fit, saying what differs.
    const std::string gridDifference = MaskGridDifference(*dwi, *mask);
    if (!gridDifference.empty())
    {
      m_ErrorMessage = "The mask '" + maskFile + "' is not on the grid of the diffusion image '" + dwiFile +
                       "': " + gridDifference + ". Give a mask drawn or resampled on the diffusion image.";
      std::cerr << m_ErrorMessage << "\n";
      return {};
    }

    const std::size_t voxels = dwiSize[0] * dwiSize[1] * dwiSize[2];
    // This raw pointer is valid only as long as dwi holds the image, so dwi must outlive the
    // summing loop.
    const TInputPixel* dwiValues = dwi->GetBufferPointer();
    std::vector<MapPointer> maps;
    try
    {
      maps = FitScalarMaps(*dwi, *mask, directions, static_cast<float>(bValue));
    }
    catch (const std::invalid_argument& error)
    {
      m_ErrorMessage = error.what();
      std::cerr << m_ErrorMessage << "\n";
      return {};
    }


    // Mean of the baseline volumes inside the mask as read (any non-zero
    // value, negative ones included).
    auto b0 = MapType::New();
    // The grid comes from a fitted map because the series itself is 4-D and b0 needs three axes.
    b0->CopyInformation(maps[0]);
    b0->SetRegions(maps[0]->GetLargestPossibleRegion());
    // The argument true fills the buffer with zeros, which the += below relies on.
    b0->Allocate(true);
    float* b0Values = b0->GetBufferPointer();
    for (const unsigned int volume : baselines)
    {
      for (std::size_t voxel = 0; voxel < voxels; ++voxel)
      {
        // The buffer stores x fastest and the volume index slowest, so each volume is one
        // contiguous block. With 64 x 64 x 30 voxels a volume has 122880 values, and volume 2
        // starts at offset 245760.
        b0Values[voxel] += static_cast<float>(dwiValues[voxel + voxels * volume]);
      }
    }
    for (std::size_t voxel = 0; voxel < voxels; ++voxel)
    {
      b0Values[voxel] /= static_cast<float>(baselines.size());
    }
    // The filter sets voxels where the mask is 0 to 0 and leaves the others as they are.
    auto masking = itk::MaskImageFilter<MapType, MaskType, MapType>::New();
    masking->SetInput(b0);
    masking->SetMaskImage(mask);
    masking->Update();
    MapPointer maskedB0 = masking->GetOutput();
    // Cuts the image loose from the filter, which is destroyed when this block ends, so that the
    // map stands on its own.
    maskedB0->DisconnectPipeline();
    // The b0 map must go in last: RunDiffusionMeasures takes it from position 4, after the four
    // tensor maps.
    maps.push_back(maskedB0);
    std::cout << "Done Computing Scalars\n";
    return maps;
  }
  catch (const std::exception& error)
  {
    orvel::Logging(dailyLogFile, std::string("Something went wrong in Diffusion Derivatives L730: '") + error.what());
    // ITK exceptions derive from std::exception and arrive here as well; the cast tells them apart
    // so that ImageToolkitReason can word them.
    const auto* toolkitError = dynamic_cast<const itk::ExceptionObject*>(&error);
    m_ErrorMessage = toolkitError != nullptr ? ImageToolkitReason(*toolkitError) : error.what();
    return {};
  }
}

// Instantiated explicitly for short and for unsigned char masks, each in its own source file; a
// further mask type needs an instantiation too.
template <class TMaskPixel>
std::vector<DiffusionDerivatives::MapPointer>
DiffusionDerivatives::DispatchByImageType(const std::string& dwiFile, const std::string& bVectorFile,
                                          const std::string& bValueFile, const std::string& maskFile)
{
  using Component = itk::ImageIOBase::IOComponentType;
  itk::ImageIOBase::IOPixelType pixelType;
  Component componentType;
  GetImageInfo(dwiFile, &pixelType, &componentType);
  // This is a console note only; the component type alone decides what happens next.
  if (pixelType != itk::ImageIOBase::IOPixelType::SCALAR)
  {
    std::cerr << "Vector IMAGE\n";
  }
  switch (componentType)
  {
    case Component::UCHAR:
      return dtiRecon<unsigned char, TMaskPixel, float>(dwiFile, bVectorFile, bValueFile, maskFile);
    case Component::CHAR:
      return dtiRecon<char, TMaskPixel, float>(dwiFile, bVectorFile, bValueFile, maskFile);
    case Component::USHORT:
      return dtiRecon<unsigned short, TMaskPixel, float>(dwiFile, bVectorFile, bValueFile, maskFile);
    case Component::SHORT:
      return dtiRecon<short, TMaskPixel, float>(dwiFile, bVectorFile, bValueFile, maskFile);
    case Component::UINT:
      return dtiRecon<unsigned int, TMaskPixel, float>(dwiFile, bVectorFile, bValueFile, maskFile);
    case Component::INT:
      return dtiRecon<int, TMaskPixel, float>(dwiFile, bVectorFile, bValueFile, maskFile);
    case Component::ULONG:
      return dtiRecon<unsigned long, TMaskPixel, float>(dwiFile, bVectorFile, bValueFile, maskFile);
    case Component::LONG:
      return dtiRecon<long, TMaskPixel, float>(dwiFile, bVectorFile, bValueFile, maskFile);
    case Component::FLOAT:
      return dtiRecon<float, TMaskPixel, float>(dwiFile, bVectorFile, bValueFile, maskFile);
    case Component::DOUBLE:
      return dtiRecon<double, TMaskPixel, float>(dwiFile, bVectorFile, bValueFile, maskFile);
    default:
      std::cerr << "No match found.\n";
      // GetImageInfo may already have stored why the header could not be read, and that reason is
      // more precise than the general sentence.
      if (m_ErrorMessage.empty())
      {
        m_ErrorMessage = "The diffusion image's pixel type is not supported.";
      }
      return {};
  }
}
