#pragma once

#include "DiffusionDerivatives.h"
#include "DiffusionTensorMaps.h"

#include "Logging.h"
#include "TevraGlobals.h"

#include <itkBinaryThresholdImageFilter.h>
#include <itkDiffusionTensor3DReconstructionImageFilter.h>
#include <itkExtractImageFilter.h>
#include <itkImageFileReader.h>
#include <itkImageMaskSpatialObject.h>
#include <itkMaskImageFilter.h>
#include <itkVectorImage.h>

#include <iostream>
#include <limits>
#include <stdexcept>

template <class TInputPixel, class TMaskPixel, class TTensorPixel>
std::vector<DiffusionDerivatives::MapPointer>
DiffusionDerivatives::dtiRecon(std::string dwiFile, std::string bVectorFile, std::string bValueFile,
                               std::string maskFile)
{
  using DwiType = itk::Image<TInputPixel, 4>;
  using VectorImageType = itk::VectorImage<TInputPixel, 3>;
  using MaskType = itk::Image<TMaskPixel, 3>;
  using BinaryMaskType = itk::Image<unsigned char, 3>;
  using namespace DiffusionTensorMaps;

  std::cout << "Converting DWI to vector image\n";
  try
  {
    auto dwiReader = itk::ImageFileReader<DwiType>::New();
    dwiReader->SetFileName(dwiFile);
    dwiReader->Update();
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
    if (bValues.size() != volumes || directions.size() != volumes)
    {
      m_ErrorMessage = "The diffusion image has " + std::to_string(volumes) + " volumes, but the b-value file holds " +
                       std::to_string(bValues.size()) + " values and the b-vector file " +
                       std::to_string(directions.size()) + " directions.";
      std::cerr << m_ErrorMessage << "\n";
      return {};
    }
    if (baselines.empty())
    {
      throw std::invalid_argument("The b-value file holds no 0, so there is no baseline volume.");
    }

    // One vector per voxel, one component per volume.
    auto vectorImage = VectorImageType::New();
    typename VectorImageType::RegionType region;
    typename VectorImageType::SizeType size;
    typename VectorImageType::SpacingType spacing;
    typename VectorImageType::PointType origin;
    typename VectorImageType::DirectionType direction;
    for (unsigned int i = 0; i < 3; ++i)
    {
      size[i] = dwiSize[i];
      spacing[i] = dwi->GetSpacing()[i];
      origin[i] = dwi->GetOrigin()[i];
      for (unsigned int j = 0; j < 3; ++j)
      {
        direction[i][j] = dwi->GetDirection()[i][j];
      }
    }
    region.SetSize(size);
    vectorImage->SetRegions(region);
    vectorImage->SetSpacing(spacing);
    vectorImage->SetOrigin(origin);
    vectorImage->SetDirection(direction);
    vectorImage->SetVectorLength(volumes);
    vectorImage->Allocate();
    const std::size_t voxels = size[0] * size[1] * size[2];
    const TInputPixel* dwiValues = dwi->GetBufferPointer();
    TInputPixel* vectorValues = vectorImage->GetBufferPointer();
    for (std::size_t voxel = 0; voxel < voxels; ++voxel)
    {
      for (unsigned int k = 0; k < volumes; ++k)
      {
        vectorValues[voxel * volumes + k] = dwiValues[voxel + voxels * k];
      }
    }

    typename MaskType::Pointer mask;
    try
    {
      auto maskReader = itk::ImageFileReader<MaskType>::New();
      maskReader->SetFileName(maskFile);
      maskReader->Update();
      mask = maskReader->GetOutput();
    }
    catch (const itk::ExceptionObject& error)
    {
      std::cerr << "ExceptionObject caught !\n" << error << "\n";
      throw;
    }
    auto binarise = itk::BinaryThresholdImageFilter<MaskType, BinaryMaskType>::New();
    binarise->SetInput(mask);
    binarise->SetLowerThreshold(1);
    binarise->SetUpperThreshold(std::numeric_limits<TMaskPixel>::max());
    binarise->SetInsideValue(1);
    binarise->SetOutsideValue(0);
    binarise->Update();
    auto maskObject = itk::ImageMaskSpatialObject<3>::New();
    maskObject->SetImage(binarise->GetOutput());
    maskObject->Update();

    auto gradients = GradientContainer::New();
    for (unsigned int k = 0; k < volumes; ++k)
    {
      gradients->InsertElement(k, directions[k]);
    }
    auto fit =
      itk::DiffusionTensor3DReconstructionImageFilter<TInputPixel, TInputPixel, TTensorPixel, BinaryMaskType>::New();
    fit->SetGradientImage(gradients, vectorImage);
    fit->SetMaskSpatialObject(maskObject);
    fit->SetBValue(static_cast<float>(bValue));
    fit->SetNumberOfWorkUnits(1);
    fit->Update();

    std::vector<MapPointer> maps = ScalarMaps(*fit->GetOutput());

    // Mean of the baseline volumes inside the mask as read (any non-zero
    // value, negative ones included).
    auto b0 = MapType::New();
    b0->CopyInformation(maps[0]);
    b0->SetRegions(maps[0]->GetLargestPossibleRegion());
    b0->Allocate(true);
    float* b0Values = b0->GetBufferPointer();
    for (const unsigned int volume : baselines)
    {
      for (std::size_t voxel = 0; voxel < voxels; ++voxel)
      {
        b0Values[voxel] += static_cast<float>(dwiValues[voxel + voxels * volume]);
      }
    }
    for (std::size_t voxel = 0; voxel < voxels; ++voxel)
    {
      b0Values[voxel] /= static_cast<float>(baselines.size());
    }
    auto masking = itk::MaskImageFilter<MapType, MaskType, MapType>::New();
    masking->SetInput(b0);
    masking->SetMaskImage(mask);
    masking->Update();
    MapPointer maskedB0 = masking->GetOutput();
    maskedB0->DisconnectPipeline();
    maps.push_back(maskedB0);
    std::cout << "Done Computing Scalars\n";
    return maps;
  }
  catch (const std::exception& error)
  {
    orvel::Logging(dailyLogFile, std::string("Something went wrong in Diffusion Derivatives L730: '") + error.what());
    m_ErrorMessage = "Error in computing DTI scalars.";
    return {};
  }
}

template <class TMaskPixel>
std::vector<DiffusionDerivatives::MapPointer>
DiffusionDerivatives::DispatchByImageType(const std::string& dwiFile, const std::string& bVectorFile,
                                          const std::string& bValueFile, const std::string& maskFile)
{
  using Component = itk::ImageIOBase::IOComponentType;
  itk::ImageIOBase::IOPixelType pixelType;
  Component componentType;
  GetImageInfo(dwiFile, &pixelType, &componentType);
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
      if (m_ErrorMessage.empty())
      {
        m_ErrorMessage = "The diffusion image's pixel type is not supported.";
      }
      return {};
  }
}
