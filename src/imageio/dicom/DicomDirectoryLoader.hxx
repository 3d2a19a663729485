#pragma once

#include "DicomDirectoryLoader.h"
#include "DicomImageReader.h"
#include "DicomSeriesFiles.h"
#include "DicomSeriesPixels.h"
#include "DicomSeriesReader.h"
#include "DicomSeriesRescale.h"
#include "ImageReadError.h"
#include "ImageReading.h"

#include <itkCastImageFilter.h>
#include <itkImageIOFactory.h>

#include <string>
#include <type_traits>
#include <utility>

template <class TImage>
DicomDirectoryLoader<TImage>::DicomDirectoryLoader(std::string folder, std::string memberFile)
  : m_folder(std::move(folder)), m_memberFile(std::move(memberFile))
{
}

template <class TImage>
void DicomDirectoryLoader<TImage>::Load()
{
  constexpr unsigned int dimension = TImage::ImageDimension;
  // Throws ImageReadError, with the folder's reason, when it gives no series.
  const std::vector<std::string> files = GetDicomSeriesFileNames(m_folder, m_memberFile);
  const std::string& first = files.front();
  if (!IsDicomFile(first))
  {
    throw ImageReadError(first, "The file '" + first + "' of the DICOM series in '" + m_folder +
                                  "' is no longer a DICOM file.");
  }
  // Grey values of any integer type, and real numbers where a slice's
  // rescale has a fraction; an image of whole numbers refuses those rather
  // than cut them.
  const std::string pixelProblem = DicomSeriesPixelProblem(files, !std::is_floating_point_v<typename TImage::PixelType>);
  if (!pixelProblem.empty())
  {
    throw ImageReadError(m_folder, pixelProblem);
  }
  // Slices (or frames) that scale their values each their own way are read
  // as real numbers, whatever type the first one alone would need.
  const bool ownRescales = ReadDicomSeriesRescales(files).NeedRealNumbers();
  itk::ImageIOBase::Pointer probe = itk::ImageIOFactory::CreateImageIO(first.c_str(), itk::ImageIOFactory::ReadMode);
  if (probe.IsNull() || !probe->CanReadFile(first.c_str()))
  {
    throw ImageReadError(first, "The DICOM file '" + first + "' cannot be read: no image reader takes it.");
  }
  probe->SetFileName(first);
  probe->ReadImageInformation();
  const unsigned int fileDimension = probe->GetNumberOfDimensions();
  if (dimension == 2 && files.size() > 1)
  {
    // Stacking slices into a plane would interleave them into nonsense.
    throw ImageReadError(m_folder, "The DICOM series of '" + m_folder + "' has " + std::to_string(files.size()) +
                                     " slices and cannot be read as a two-dimensional image.");
  }
  if (ownRescales)
  {
    ReadAs<itk::Image<double, dimension>>(fileDimension);
    return;
  }
  switch (probe->GetComponentType())
  {
    case itk::ImageIOBase::IOComponentType::USHORT:
      ReadAs<itk::Image<unsigned short, dimension>>(fileDimension);
      return;
    case itk::ImageIOBase::IOComponentType::SHORT:
      ReadAs<itk::Image<short, dimension>>(fileDimension);
      return;
    case itk::ImageIOBase::IOComponentType::INT:
      ReadAs<itk::Image<int, dimension>>(fileDimension);
      return;
    case itk::ImageIOBase::IOComponentType::UCHAR:
    case itk::ImageIOBase::IOComponentType::CHAR:
    case itk::ImageIOBase::IOComponentType::UINT:
    case itk::ImageIOBase::IOComponentType::FLOAT:
    case itk::ImageIOBase::IOComponentType::DOUBLE:
      // Every value of these types is a double exactly.
      ReadAs<itk::Image<double, dimension>>(fileDimension);
      return;
    default:
      // Refused above by DicomSeriesPixelProblem; a type it lets through
      // unseen is refused here all the same.
      throw ImageReadError(m_folder,
                           "The DICOM series of '" + m_folder + "' holds pixels of a type Tevra cannot read.");
  }
}

template <class TImage>
template <class TReadImage>
void DicomDirectoryLoader<TImage>::ReadAs(unsigned int fileDimension)
{
  typename TReadImage::Pointer image;
  if (fileDimension == 2)
  {
    DicomImageReader reader;
    reader.SetDirectoryPath(m_folder);
    reader.SetSeriesMemberFile(m_memberFile);
    image = reader.template ReadDicomImage<TReadImage>();
  }
  else
  {
    DicomSeriesReader reader;
    reader.SetDirectoryPath(m_folder);
    reader.SetSeriesMemberFile(m_memberFile);
    image = reader.template ReadDicomSeries<TReadImage>();
  }
  auto cast = itk::CastImageFilter<TReadImage, TImage>::New();
  cast->SetInput(image);
  cast->Update();
  m_result = cast->GetOutput();
  m_result->DisconnectPipeline();
}
