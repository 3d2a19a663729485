/*
 * Compiles ReadDicomImage once for each listed pixel type and dimension, so that code including
 * only DicomImageReader.h links to these copies. The setters just store their paths; a wrong one
 * shows only when the read runs.
 */
#include "DicomImageReader.hxx"

DicomImageReader::DicomImageReader() = default;
DicomImageReader::~DicomImageReader() = default;

void DicomImageReader::SetDirectoryPath(const std::string& folder)
{
  m_directoryPath = folder;
}

void DicomImageReader::SetSeriesMemberFile(const std::string& file)
{
  m_seriesMemberFile = file;
}

// Keep this list equal to the extern list in DicomImageReader.h: a combination declared there but
// missing here fails at link time.
#define TEVRA_DICOM_IMAGE_READER_INSTANCE(pixel, dimension)                                                            \
  template itk::Image<pixel, dimension>::Pointer DicomImageReader::ReadDicomImage<itk::Image<pixel, dimension>>();
TEVRA_DICOM_IMAGE_READER_INSTANCE(unsigned short, 2)
TEVRA_DICOM_IMAGE_READER_INSTANCE(unsigned short, 3)
TEVRA_DICOM_IMAGE_READER_INSTANCE(unsigned short, 4)
TEVRA_DICOM_IMAGE_READER_INSTANCE(short, 2)
TEVRA_DICOM_IMAGE_READER_INSTANCE(short, 3)
TEVRA_DICOM_IMAGE_READER_INSTANCE(short, 4)
TEVRA_DICOM_IMAGE_READER_INSTANCE(int, 2)
TEVRA_DICOM_IMAGE_READER_INSTANCE(int, 3)
TEVRA_DICOM_IMAGE_READER_INSTANCE(int, 4)
TEVRA_DICOM_IMAGE_READER_INSTANCE(double, 2)
TEVRA_DICOM_IMAGE_READER_INSTANCE(double, 3)
TEVRA_DICOM_IMAGE_READER_INSTANCE(double, 4)
