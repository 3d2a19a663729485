/*
 * Converts VTK image data in two stages: the scalar type name picks an input pixel type, then that
 * typed import is cast voxel by voxel to the output type. The import only borrows the VTK buffer,
 * so the cast must finish, as a real copy, while the exporter and the data are alive. The macro at
 * the end instantiates the dispatcher and the eight typed conversions for one output type, so that
 * each source file can build a few of them.
 */
#pragma once

#include "VtkToItkImage.h"

#include <itkCastImageFilter.h>

#include <vtkImageData.h>
#include <vtkNew.h>

#include <iostream>

namespace imageio_detail
{
// The VTK data as an ITK image of its own scalar type; the import reads the
// VTK buffer in place, so the result must be copied before the export goes.
template <class TInputPixel>
typename itk::Image<TInputPixel, 3>::Pointer ImportVtkImageInPlace(vtkImageData* data, vtkImageExport* exporter);
} // namespace imageio_detail

template <class TInputPixel, class TOutputPixel>
typename itk::Image<TOutputPixel, 3>::Pointer ImportVtkImage(vtkImageData* data)
{
  if (data == nullptr)
  {
    return nullptr;
  }
  vtkNew<vtkImageExport> exporter;
  // The exporter lives until this function returns, which covers the cast that reads the borrowed
  // voxels below.
  auto imported = imageio_detail::ImportVtkImageInPlace<TInputPixel>(data, exporter);

  using InputImage = itk::Image<TInputPixel, 3>;
  using OutputImage = itk::Image<TOutputPixel, 3>;
  auto cast = itk::CastImageFilter<InputImage, OutputImage>::New();
  cast->InPlaceOff(); // copy, even between equal types
  cast->SetInput(imported);
  cast->Update();
  // The pointer keeps the output alive once the filter is gone, and disconnecting it prevents
  // later updates from reaching back to the import.
  typename OutputImage::Pointer output = cast->GetOutput();
  output->DisconnectPipeline();
  return output;
}

template <class TOutputPixel>
typename itk::Image<TOutputPixel, 3>::Pointer VtkImageToItkImage(vtkImageData* data)
{
  if (data == nullptr)
  {
    return nullptr; // nothing to convert: the caller passed no data
  }
  // Names are compared whole, so "signed char" does not match "char" and falls through to the
  // message below.
  const std::string type = data->GetScalarTypeAsString();
  if (type == "short")
    return ImportVtkImage<short, TOutputPixel>(data);
  if (type == "unsigned short")
    return ImportVtkImage<unsigned short, TOutputPixel>(data);
  if (type == "char")
    return ImportVtkImage<char, TOutputPixel>(data);
  if (type == "unsigned char")
    return ImportVtkImage<unsigned char, TOutputPixel>(data);
  if (type == "int")
    return ImportVtkImage<int, TOutputPixel>(data);
  if (type == "unsigned int")
    return ImportVtkImage<unsigned int, TOutputPixel>(data);
  if (type == "double")
    return ImportVtkImage<double, TOutputPixel>(data);
  if (type == "float")
    return ImportVtkImage<float, TOutputPixel>(data);
  std::cerr << "Error, input pixel type : " << type << " unknown !" << std::endl;
  return nullptr;
}

// The input types listed here must stay in step with the branches above and with the extern
// declarations in the header.
#define TEVRA_VTK_TO_ITK_INSTANCE(output)                                                                              \
  template itk::Image<output, 3>::Pointer VtkImageToItkImage<output>(vtkImageData*);                                   \
  template itk::Image<output, 3>::Pointer ImportVtkImage<short, output>(vtkImageData*);                                \
  template itk::Image<output, 3>::Pointer ImportVtkImage<unsigned short, output>(vtkImageData*);                       \
  template itk::Image<output, 3>::Pointer ImportVtkImage<char, output>(vtkImageData*);                                 \
  template itk::Image<output, 3>::Pointer ImportVtkImage<unsigned char, output>(vtkImageData*);                        \
  template itk::Image<output, 3>::Pointer ImportVtkImage<int, output>(vtkImageData*);                                  \
  template itk::Image<output, 3>::Pointer ImportVtkImage<unsigned int, output>(vtkImageData*);                         \
  template itk::Image<output, 3>::Pointer ImportVtkImage<double, output>(vtkImageData*);                               \
  template itk::Image<output, 3>::Pointer ImportVtkImage<float, output>(vtkImageData*);
