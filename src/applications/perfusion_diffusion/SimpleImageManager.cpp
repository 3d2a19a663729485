#include "SimpleImageManager.h"
#include "DicomFileCheck.h"

#include "ImageInfo.h"
#include "ImageModality.h"
#include "Logging.h"
#include "NiftiDataManager.h"
#include "TevraGlobals.h"

#include <itkCastImageFilter.h>
#include <itkGDCMImageIO.h>
#include <itkImageSeriesReader.h>

#include <QDir>
#include <QDirIterator>

#include <filesystem>
#include <sstream>

namespace
{
// Kept for the readers below, which programs outside Tevra call.
std::string Report(const itk::ExceptionObject& error)
{
  std::ostringstream text;
  text << error;
  return text.str();
}
} // namespace

void SimpleImageManager::SetFilePath(std::string path)
{
  const std::filesystem::path file(path);
  m_FileName = file.filename().string();
  m_BaseName = file.stem().string();
  m_FilePath = std::move(path);
}

bool SimpleImageManager::ReadGivenNonViewingNiftiImage(std::string fileName, int modality)
{
  if (!orvel::ImageInfo::HasImageIOFor(fileName))
  {
    return false;
  }
  try
  {
    orvel::ImageInfo header(fileName);
  }
  catch (const itk::ExceptionObject& error)
  {
    m_ErrorMessage = Report(error);
    return false;
  }
  catch (const std::exception& error)
  {
    m_ErrorMessage = error.what(); // a damaged header, named with its file
    return false;
  }
  NiftiDataManager reader;
  if (modality == TEVRA::PERFUSION)
  {
    m_PerfusionImage = reader.Read4DNiftiImage(fileName);
  }
  else if (modality == TEVRA::DTI)
  {
    m_Images.push_back(reader.ReadNiftiImage(fileName));
  }
  return true;
}

std::string SimpleImageManager::GetFileNameInADicomDirectory(QString folder)
{
  QDirIterator named(folder, QStringList() << "*.dcm", QDir::Files, QDirIterator::Subdirectories);
  if (named.hasNext())
  {
    return named.next().toStdString();
  }
  // Scanners and archives often write their files without an extension.
  QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext())
  {
    const std::string file = files.next().toStdString();
    if (orvel::isDicomFileContent(file))
    {
      return file;
    }
  }
  return std::string();
}

bool SimpleImageManager::ReadGivenNonViewingDicomImage(std::string folder, int modality)
{
  // A file the screening could not finish last time (a busy machine) is
  // tried again by every read of a folder.
  orvel::forgetUnfinishedDicomScreenings();
  const std::string firstFile = GetFileNameInADicomDirectory(QString::fromStdString(folder));
  if (firstFile.empty())
  {
    m_ErrorMessage = "Unable to read given file.";
    return false;
  }
  // Every file of the folder is screened before GDCM reads any of them (the
  // diffusion road lists its folder itself); the pixel type is that of the
  // first series that may be read.
  DicomFolderListing listing;
  std::string typeFile = firstFile;
  if (modality != TEVRA::DTI)
  {
    listing = ListDicomFolderSeries(folder, { "0008|0021", "0020|0012" });
    for (const DicomFolderSeries& series : listing.series)
    {
      if (series.problem.empty() && !series.files.empty())
      {
        typeFile = series.files.front();
        break;
      }
    }
  }
  std::string componentType;
  try
  {
    componentType = orvel::ImageInfo(typeFile).GetComponentTypeAsString();
  }
  catch (const itk::ExceptionObject& error)
  {
    m_ErrorMessage = Report(error);
    return false;
  }
  catch (const std::exception& error)
  {
    m_ErrorMessage = error.what();
    return false;
  }
  // GDCM's image IO reports three dimensions for every DICOM file; a stack of
  // two-dimensional files is read as a volume as well.
  readDicomSeriesByPixelType(folder, listing, componentType, modality);
  return true;
}

void SimpleImageManager::readDicomSeriesByPixelType(const std::string& folder, const DicomFolderListing& listing,
                                                    const std::string& componentType, int modality)
{
  if (componentType == "short" || componentType == "signed short")
  {
    readDicomSeries<short>(folder, listing, modality);
  }
  else if (componentType == "unsigned_short" || componentType == "unsigned short")
  {
    readDicomSeries<unsigned short>(folder, listing, modality);
  }
  else if (componentType == "char")
  {
    readDicomSeries<char>(folder, listing, modality);
  }
  else if (componentType == "unsigned_char")
  {
    readDicomSeries<unsigned char>(folder, listing, modality);
  }
  else if (componentType == "int")
  {
    readDicomSeries<int>(folder, listing, modality);
  }
  else if (componentType == "unsigned_int")
  {
    readDicomSeries<unsigned int>(folder, listing, modality);
  }
  else if (componentType == "double")
  {
    readDicomSeries<double>(folder, listing, modality);
  }
  else if (componentType == "float")
  {
    readDicomSeries<float>(folder, listing, modality);
  }
  else
  {
    const std::string message = "Error, input pixel type, '" + componentType + "' is unknown!";
    orvel::Logging(dailyLogFile, message);
    m_ErrorMessage = message;
  }
}

template <class TPixel>
void SimpleImageManager::readDicomSeries(const std::string& folder, const DicomFolderListing& listing, int modality)
{
  if (modality == TEVRA::DTI)
  {
    try
    {
      for (const auto& map : m_DTIProcessor.ConvertDWIToScalars(folder, ""))
      {
        m_Images.push_back(map);
      }
    }
    catch (const std::exception& error)
    {
      m_ErrorMessage = error.what();
    }
    return;
  }
  using InputImage = itk::Image<TPixel, 3>;
  auto reader = itk::ImageSeriesReader<InputImage>::New();
  auto dicomIO = itk::GDCMImageIO::New();
  reader->SetImageIO(dicomIO);
  // Files of one series taken on another date or in another acquisition are
  // read as series of their own (the listing's restrictions). Only screened
  // files are grouped and read; a series holding a damaged file is refused,
  // and the others still read.
  if (listing.series.empty() && !listing.leftOut.empty())
  {
    m_ErrorMessage = "No DICOM series in '" + folder + "' can be read:";
    for (const std::string& leftOut : listing.leftOut)
    {
      m_ErrorMessage += "\n" + leftOut;
    }
  }
  for (const DicomFolderSeries& series : listing.series)
  {
    m_ImageType = modality;
    if (!series.problem.empty())
    {
      m_ErrorMessage = "A DICOM series in '" + folder + "' cannot be read: " + series.problem;
      continue;
    }
    const std::vector<std::string>& files = series.files;
    try
    {
      reader->SetFileNames(files);
      reader->Update();
      auto cast = itk::CastImageFilter<InputImage, ImageType>::New();
      cast->SetInput(reader->GetOutput());
      cast->Update();
      ImageType::Pointer image = cast->GetOutput();
      image->DisconnectPipeline();
      m_Images.push_back(image);
    }
    catch (const itk::ExceptionObject& error)
    {
      m_ErrorMessage = Report(error);
    }
  }
}
