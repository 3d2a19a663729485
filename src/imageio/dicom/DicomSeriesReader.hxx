/*
 * Instantiates the series read with ITK's series reader: ReadDicomWithGdcm gets the folder, the
 * member file and a callback that passes the reader its file names.
 */
#pragma once

#include "DicomReadWithGdcm.hxx"
#include "DicomSeriesReader.h"

#include <itkImageSeriesReader.h>

template <class TImage>
typename TImage::Pointer DicomSeriesReader::ReadDicomSeries()
{
  using ReaderType = itk::ImageSeriesReader<TImage>;
  return ReadDicomWithGdcm<TImage, ReaderType>(
    m_directoryPath, m_seriesMemberFile,
    [](ReaderType& reader, const std::vector<std::string>& files) { reader.SetFileNames(files); }, true);
}
