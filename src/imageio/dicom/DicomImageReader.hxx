/*
 * Hands one file of the chosen series to the shared GDCM read.
 */
#pragma once

#include "DicomImageReader.h"
#include "DicomReadWithGdcm.hxx"

#include <itkImageFileReader.h>

template <class TImage>
typename TImage::Pointer DicomImageReader::ReadDicomImage()
{
  using ReaderType = itk::ImageFileReader<TImage>;
  // The closing false skips the slice geometry check and the arranging of multi-frame files.
  return ReadDicomWithGdcm<TImage, ReaderType>(
    m_directoryPath, m_seriesMemberFile,
    [this](ReaderType& reader, const std::vector<std::string>& files)
    { reader.SetFileName(m_seriesMemberFile.empty() ? files.front() : m_seriesMemberFile); },
    false);
}
