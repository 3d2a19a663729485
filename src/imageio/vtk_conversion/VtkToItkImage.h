#pragma once

#include <itkImage.h>

#include <vtkImageExport.h>

#include <string>

class vtkImageData;

// Conversion of the viewer's image data (vtkImageData: three dimensions, one
// scalar component) into ITK images of a chosen pixel type, for saving a
// displayed image or mask or handing it to an application.
//
// The result has the VTK extent as its region, the VTK spacing and origin and
// the identity direction (the viewer's data carries none; a direction stored in
// the VTK data is not taken over). It owns its voxels: they are copied, so the
// VTK data may change or go away afterwards.

// Reads the scalar type of the data ("short", "unsigned short", "char",
// "unsigned char", "int", "unsigned int", "double" or "float") and converts
// voxel by voxel to TOutputPixel. Any other scalar type (for example "signed
// char") gives "Error, input pixel type : <type> unknown !" on the error stream
// and a null pointer; null data gives a null pointer.
//
// Instances: TOutputPixel = float, short, unsigned short, char, unsigned char,
// int, unsigned int, double.
template <class TOutputPixel>
typename itk::Image<TOutputPixel, 3>::Pointer VtkImageToItkImage(vtkImageData* data);

// The same for a caller that knows the scalar type: TInputPixel must be the
// data's scalar type (ITK's import raises an exception otherwise).
template <class TInputPixel, class TOutputPixel>
typename itk::Image<TOutputPixel, 3>::Pointer ImportVtkImage(vtkImageData* data);

// Hands the export object's pipeline callbacks to an ITK image import filter
// (itk::VTKImageImport), so that the import reads the VTK data in place.
template <class TImportFilter>
void ConnectVtkExportToItkImport(vtkImageExport* exporter, TImportFilter* importer)
{
  importer->SetUpdateInformationCallback(exporter->GetUpdateInformationCallback());
  importer->SetPipelineModifiedCallback(exporter->GetPipelineModifiedCallback());
  importer->SetWholeExtentCallback(exporter->GetWholeExtentCallback());
  importer->SetSpacingCallback(exporter->GetSpacingCallback());
  importer->SetOriginCallback(exporter->GetOriginCallback());
  importer->SetScalarTypeCallback(exporter->GetScalarTypeCallback());
  importer->SetNumberOfComponentsCallback(exporter->GetNumberOfComponentsCallback());
  importer->SetPropagateUpdateExtentCallback(exporter->GetPropagateUpdateExtentCallback());
  importer->SetUpdateDataCallback(exporter->GetUpdateDataCallback());
  importer->SetDataExtentCallback(exporter->GetDataExtentCallback());
  importer->SetBufferPointerCallback(exporter->GetBufferPointerCallback());
  importer->SetCallbackUserData(exporter->GetCallbackUserData());
}

#define TEVRA_VTK_TO_ITK_EXTERN(output)                                                                                \
  extern template itk::Image<output, 3>::Pointer VtkImageToItkImage<output>(vtkImageData*);                            \
  extern template itk::Image<output, 3>::Pointer ImportVtkImage<short, output>(vtkImageData*);                         \
  extern template itk::Image<output, 3>::Pointer ImportVtkImage<unsigned short, output>(vtkImageData*);                \
  extern template itk::Image<output, 3>::Pointer ImportVtkImage<char, output>(vtkImageData*);                          \
  extern template itk::Image<output, 3>::Pointer ImportVtkImage<unsigned char, output>(vtkImageData*);                 \
  extern template itk::Image<output, 3>::Pointer ImportVtkImage<int, output>(vtkImageData*);                           \
  extern template itk::Image<output, 3>::Pointer ImportVtkImage<unsigned int, output>(vtkImageData*);                  \
  extern template itk::Image<output, 3>::Pointer ImportVtkImage<double, output>(vtkImageData*);                        \
  extern template itk::Image<output, 3>::Pointer ImportVtkImage<float, output>(vtkImageData*);
TEVRA_VTK_TO_ITK_EXTERN(float)
TEVRA_VTK_TO_ITK_EXTERN(short)
TEVRA_VTK_TO_ITK_EXTERN(unsigned short)
TEVRA_VTK_TO_ITK_EXTERN(char)
TEVRA_VTK_TO_ITK_EXTERN(unsigned char)
TEVRA_VTK_TO_ITK_EXTERN(int)
TEVRA_VTK_TO_ITK_EXTERN(unsigned int)
TEVRA_VTK_TO_ITK_EXTERN(double)
#undef TEVRA_VTK_TO_ITK_EXTERN
