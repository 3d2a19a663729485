#pragma once

#include "DicomDirectoryLoader.h"
#include "DicomImageReader.h"
#include "DicomSeriesFiles.h"
#include "DicomSeriesPixels.h"
#include "DicomSeriesReader.h"
#include "DicomSeriesRescale.h"
#include "ImageReading.h"

#include <itkCastImageFilter.h>
#include <itkImageIOFactory.h>

#include <iostream>
#include <type_traits>
#include <utility>

template <class TImage>
DicomDirectoryLoader<TImage>::DicomDirectoryLoader(std::string folder, std::string memberFile)
  : m_folder(std::move(folder)), m_memberFile(std::move(memberFile))
{
}

template <class TImage>
bool DicomDirectoryLoader<TImage>::Load()
{
  constexpr unsigned int dimension = TImage::ImageDimension;
  const std::vector<std::string> files = GetDicomSeriesFileNames(m_folder, m_memberFile);
  if (files.empty())
  {
    return false;
  }
  const std::string& first = files.front();
  if (!IsDicomFile(first))
  {
    return false;
  }
  // Grey values of any integer type, and real numbers where a slice's
  // rescale has a fraction; an image of whole numbers refuses those rather
  // than cut them.
  const std::string pixelProblem = DicomSeriesPixelProblem(files, !std::is_floating_point_v<typename TImage::PixelType>);
  if (!pixelProblem.empty())
  {
    std::cerr << pixelProblem << "\n";
    return false;
  }
  // Slices (or frames) that scale their values each their own way are read
  // as real numbers, whatever type the first one alone would need.
  const bool ownRescales = ReadDicomSeriesRescales(files).NeedRealNumbers();
  itk::ImageIOBase::Pointer probe = itk::ImageIOFactory::CreateImageIO(first.c_str(), itk::ImageIOFactory::ReadMode);
  if (probe.IsNull() || !probe->CanReadFile(first.c_str()))
  {
    return false;
  }
  probe->SetFileName(first);
  probe->ReadImageInformation();
  const unsigned int fileDimension = probe->GetNumberOfDimensions();
  if (dimension == 2 && files.size() > 1)
  {
    // Stacking slices into a plane would interleave them into nonsense.
    std::cerr << "The DICOM series of '" << m_folder << "' has " << files.size()
              << " slices and cannot be read as a two-dimensional image.\n";
    return false;
  }
  if (ownRescales)
  {
    return ReadAs<itk::Image<double, dimension>>(fileDimension);
  }
  switch (probe->GetComponentType())
  {
    case itk::ImageIOBase::IOComponentType::USHORT:
      return ReadAs<itk::Image<unsigned short, dimension>>(fileDimension);
    case itk::ImageIOBase::IOComponentType::SHORT:
      return ReadAs<itk::Image<short, dimension>>(fileDimension);
    case itk::ImageIOBase::IOComponentType::INT:
      return ReadAs<itk::Image<int, dimension>>(fileDimension);
    case itk::ImageIOBase::IOComponentType::UCHAR:
    case itk::ImageIOBase::IOComponentType::CHAR:
    case itk::ImageIOBase::IOComponentType::UINT:
    case itk::ImageIOBase::IOComponentType::FLOAT:
    case itk::ImageIOBase::IOComponentType::DOUBLE:
      // Every value of these types is a double exactly.
      return ReadAs<itk::Image<double, dimension>>(fileDimension);
    default:
      return false; // refused above
  }
}

template <class TImage>
template <class TReadImage>
bool DicomDirectoryLoader<TImage>::ReadAs(unsigned int fileDimension)
{
  bool status = false;
  typename TReadImage::Pointer image;
  if (fileDimension == 2)
  {
    DicomImageReader reader;
    reader.SetDirectoryPath(m_folder);
    reader.SetSeriesMemberFile(m_memberFile);
    image = reader.template ReadDicomImage<TReadImage>(status);
  }
  else
  {
    DicomSeriesReader reader;
    reader.SetDirectoryPath(m_folder);
    reader.SetSeriesMemberFile(m_memberFile);
    image = reader.template ReadDicomSeries<TReadImage>(status);
  }
  if (!status)
  {
    return false;
  }
  auto cast = itk::CastImageFilter<TReadImage, TImage>::New();
  cast->SetInput(image);
  cast->Update();
  m_result = cast->GetOutput();
  m_result->DisconnectPipeline();
  return true;
}
