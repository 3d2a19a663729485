#pragma once

#include "DicomHeaderNumbers.h"
#include "DicomSeriesFiles.h"
#include "DicomSeriesGeometry.h"

#include <itkGDCMImageIO.h>

#include <iostream>
#include <string>
#include <vector>

// The read shared by the DICOM image and series readers: finds the series
// files of the folder (the series holding memberFile when it is given), hands
// them to a new TReader (an ITK image file or image series reader) through
// setFiles, and reads them with GDCM. A file whose placing or scaling numbers
// are damaged (see DicomHeaderNumbers.h), and slices that are not parallel or
// not evenly spaced (see DicomSeriesGeometry.h), refuse the read with a
// message on the error stream naming them. Status true and the image, or status
// false and a null pointer; a failed read prints "unsupported dicom" and ITK's
// message on the standard output instead of throwing.
template <class TImage, class TReader, class TSetFiles>
typename TImage::Pointer ReadDicomWithGdcm(const std::string& folder, const std::string& memberFile,
                                           const TSetFiles& setFiles, bool wholeSeries, bool& status)
{
  status = false;
  auto reader = TReader::New();
  auto dicomIO = itk::GDCMImageIO::New();
  try
  {
    const std::vector<std::string> files = GetDicomSeriesFileNames(folder, memberFile);
    if (files.empty())
    {
      return nullptr;
    }
    // GDCM would read an unparsable number as absent and pass absurd ones
    // on: each file's placing and scaling numbers are checked first, then
    // the places of the slices.
    for (const std::string& file : files)
    {
      const std::string problem = DicomHeaderNumbersProblem(file);
      if (!problem.empty())
      {
        std::cerr << problem << "\n";
        return nullptr;
      }
    }
    const std::string geometry = wholeSeries ? DicomSeriesGeometryProblem(files) : std::string();
    if (!geometry.empty())
    {
      std::cerr << geometry << "\n";
      return nullptr;
    }
    reader->SetImageIO(dicomIO);
    setFiles(*reader, files);
    reader->Update();
  }
  catch (const itk::ExceptionObject& error)
  {
    std::cout << "unsupported dicom\n" << error << "\n";
    return nullptr;
  }
  status = true;
  typename TImage::Pointer image = reader->GetOutput();
  image->DisconnectPipeline();
  return image;
}
