/*
 * Reads a single DICOM file, the chosen series member or else the first file found, into an ITK
 * image; no files or an ITK exception give a null pointer and a false status.
 */
#pragma once

#include "DicomImageReader.h"
#include "DicomSeriesFiles.h"

#include <itkGDCMImageIO.h>
#include <itkImageFileReader.h>

#include <iostream>

template <class TImage>
typename TImage::Pointer DicomImageReader::ReadDicomImage(bool& status)
{
  status = false;
  auto reader = itk::ImageFileReader<TImage>::New();
  auto dicomIO = itk::GDCMImageIO::New();
  try
  {
    const std::vector<std::string> files = GetDicomSeriesFileNames(m_directoryPath, m_seriesMemberFile);
    if (files.empty())
    {
      return nullptr;
    }
    reader->SetImageIO(dicomIO);
    reader->SetFileName(m_seriesMemberFile.empty() ? files.front() : m_seriesMemberFile);
    reader->Update();
  }
  catch (const itk::ExceptionObject& error)
  {
    std::cout << "unsupported dicom\n" << error << "\n";
    return nullptr;
  }
  status = true;
  typename TImage::Pointer image = reader->GetOutput();
  // Cuts the image loose from the local reader that produced it.
  image->DisconnectPipeline();
  return image;
}
