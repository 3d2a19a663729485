// The import of VTK image data into ITK, once per VTK scalar type.
#include "VtkToItkImage.hxx"

#include <itkVTKImageImport.h>

namespace imageio_detail
{
// The returned image borrows the voxels of data. The exporter comes from the caller because it has
// to outlive the import, and the caller must copy the result while both still exist.
template <class TInputPixel>
typename itk::Image<TInputPixel, 3>::Pointer ImportVtkImageInPlace(vtkImageData* data, vtkImageExport* exporter)
{
  using InputImage = itk::Image<TInputPixel, 3>;
  exporter->SetInputData(data);
  auto importer = itk::VTKImageImport<InputImage>::New();
  // The callbacks have to be connected before Update, which uses them to fetch extent, geometry,
  // scalar type and buffer pointer from the exporter.
  ConnectVtkExportToItkImport(exporter, importer.GetPointer());
  importer->Update();
  typename InputImage::Pointer imported = importer->GetOutput();
  // Detaches the image from the importer, which is released on return.
  imported->DisconnectPipeline();
  return imported;
}

// The header only declares this template, so each accepted scalar type needs its instance here.
template itk::Image<short, 3>::Pointer ImportVtkImageInPlace<short>(vtkImageData*, vtkImageExport*);
template itk::Image<unsigned short, 3>::Pointer ImportVtkImageInPlace<unsigned short>(vtkImageData*, vtkImageExport*);
template itk::Image<char, 3>::Pointer ImportVtkImageInPlace<char>(vtkImageData*, vtkImageExport*);
template itk::Image<unsigned char, 3>::Pointer ImportVtkImageInPlace<unsigned char>(vtkImageData*, vtkImageExport*);
template itk::Image<int, 3>::Pointer ImportVtkImageInPlace<int>(vtkImageData*, vtkImageExport*);
template itk::Image<unsigned int, 3>::Pointer ImportVtkImageInPlace<unsigned int>(vtkImageData*, vtkImageExport*);
template itk::Image<double, 3>::Pointer ImportVtkImageInPlace<double>(vtkImageData*, vtkImageExport*);
template itk::Image<float, 3>::Pointer ImportVtkImageInPlace<float>(vtkImageData*, vtkImageExport*);
} // namespace imageio_detail
