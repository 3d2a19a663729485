#pragma once

#include <itkImage.h>

#include <string>

// Reads ONE file of a folder's DICOM series into an image: the first file of the
// folder's first series in slice order, or the file given as series member.
// Failures are reported on the standard output and by the status flag; no
// exception of a failed read leaves the reader.
class DicomImageReader
{
public:
  DicomImageReader();
  ~DicomImageReader();

  void SetDirectoryPath(const std::string& folder);
  // Reads this file instead of the first file of the first series.
  void SetSeriesMemberFile(const std::string& file);

  // status true and the image read, or status false and a null pointer.
  template <class TImage>
  typename TImage::Pointer ReadDicomImage(bool& status);

private:
  std::string m_directoryPath;
  std::string m_seriesMemberFile;
};

#define TEVRA_DICOM_IMAGE_READER_EXTERN(pixel, dimension)                                                              \
  extern template itk::Image<pixel, dimension>::Pointer                                                                \
  DicomImageReader::ReadDicomImage<itk::Image<pixel, dimension>>(bool&);
TEVRA_DICOM_IMAGE_READER_EXTERN(unsigned short, 2)
TEVRA_DICOM_IMAGE_READER_EXTERN(unsigned short, 3)
TEVRA_DICOM_IMAGE_READER_EXTERN(unsigned short, 4)
TEVRA_DICOM_IMAGE_READER_EXTERN(short, 2)
TEVRA_DICOM_IMAGE_READER_EXTERN(short, 3)
TEVRA_DICOM_IMAGE_READER_EXTERN(short, 4)
TEVRA_DICOM_IMAGE_READER_EXTERN(int, 2)
TEVRA_DICOM_IMAGE_READER_EXTERN(int, 3)
TEVRA_DICOM_IMAGE_READER_EXTERN(int, 4)
TEVRA_DICOM_IMAGE_READER_EXTERN(double, 2)
TEVRA_DICOM_IMAGE_READER_EXTERN(double, 3)
TEVRA_DICOM_IMAGE_READER_EXTERN(double, 4)
#undef TEVRA_DICOM_IMAGE_READER_EXTERN
