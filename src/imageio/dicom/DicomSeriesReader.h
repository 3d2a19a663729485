#pragma once

#include <itkImage.h>

#include <string>

// Reads ALL files of one DICOM series of a folder into one image, in the slice
// order of the series file-name generator: the folder's first series, or the
// series that holds the file given as series member. A failure throws
// ImageReadError with its reason (see ReadDicomWithGdcm).
class DicomSeriesReader
{
public:
  DicomSeriesReader();
  ~DicomSeriesReader();

  void SetDirectoryPath(const std::string& folder);
  // Reads the series that holds this file instead of the folder's first series.
  void SetSeriesMemberFile(const std::string& file);

  // The image read; never null.
  template <class TImage>
  typename TImage::Pointer ReadDicomSeries();

private:
  std::string m_directoryPath;
  std::string m_seriesMemberFile;
};

#define TEVRA_DICOM_SERIES_READER_EXTERN(pixel, dimension)                                                             \
  extern template itk::Image<pixel, dimension>::Pointer                                                                \
  DicomSeriesReader::ReadDicomSeries<itk::Image<pixel, dimension>>();
TEVRA_DICOM_SERIES_READER_EXTERN(unsigned short, 2)
TEVRA_DICOM_SERIES_READER_EXTERN(unsigned short, 3)
TEVRA_DICOM_SERIES_READER_EXTERN(unsigned short, 4)
TEVRA_DICOM_SERIES_READER_EXTERN(short, 2)
TEVRA_DICOM_SERIES_READER_EXTERN(short, 3)
TEVRA_DICOM_SERIES_READER_EXTERN(short, 4)
TEVRA_DICOM_SERIES_READER_EXTERN(int, 2)
TEVRA_DICOM_SERIES_READER_EXTERN(int, 3)
TEVRA_DICOM_SERIES_READER_EXTERN(int, 4)
TEVRA_DICOM_SERIES_READER_EXTERN(double, 2)
TEVRA_DICOM_SERIES_READER_EXTERN(double, 3)
TEVRA_DICOM_SERIES_READER_EXTERN(double, 4)
#undef TEVRA_DICOM_SERIES_READER_EXTERN
