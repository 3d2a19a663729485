/*
 * Loads the DICOM series chosen by the reader's directory and member file into one image. The
 * status turns true only after the complete read; an empty file list or an ITK exception gives
 * null with the status still false.
 */
#pragma once

#include "DicomSeriesFiles.h"
#include "DicomSeriesReader.h"

#include <itkGDCMImageIO.h>
#include <itkImageSeriesReader.h>

#include <iostream>

template <class TImage>
typename TImage::Pointer DicomSeriesReader::ReadDicomSeries(bool& status)
{
  status = false;
  auto reader = itk::ImageSeriesReader<TImage>::New();
  auto dicomIO = itk::GDCMImageIO::New();
  try
  {
    const std::vector<std::string> files = GetDicomSeriesFileNames(m_directoryPath, m_seriesMemberFile);
    if (files.empty())
    {
      return nullptr;
    }
    reader->SetImageIO(dicomIO);
    reader->SetFileNames(files);
    reader->Update();
  }
  catch (const itk::ExceptionObject& error)
  {
    std::cout << "unsupported dicom\n" << error << "\n";
    return nullptr;
  }
  status = true;
  typename TImage::Pointer image = reader->GetOutput();
  // Detached from the reader, the image can be used in later pipelines without their updates
  // running the series read again.
  image->DisconnectPipeline();
  return image;
}
