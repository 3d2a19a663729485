#pragma once

#include <itkImage.h>

#include <string>

// Reads ONE file of a folder's DICOM series into an image: the first file of the
// folder's first series in slice order, or the file given as series member.
// A failure throws ImageReadError with its reason (see ReadDicomWithGdcm).
class DicomImageReader
{
public:
  DicomImageReader();
  ~DicomImageReader();

  void SetDirectoryPath(const std::string& folder);
  // Reads this file instead of the first file of the first series.
  void SetSeriesMemberFile(const std::string& file);

  // The image read; never null.
  template <class TImage>
  typename TImage::Pointer ReadDicomImage();

private:
  std::string m_directoryPath;
  std::string m_seriesMemberFile;
};

#define TEVRA_DICOM_IMAGE_READER_EXTERN(pixel, dimension)                                                              \
  extern template itk::Image<pixel, dimension>::Pointer                                                                \
  DicomImageReader::ReadDicomImage<itk::Image<pixel, dimension>>();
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
