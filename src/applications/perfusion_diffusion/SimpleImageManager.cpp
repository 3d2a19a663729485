#include "SimpleImageManager.h"
#include "DicomFileCheck.h"

#include "ImageInfo.h"
#include "ImageModality.h"
#include "Logging.h"
#include "NiftiDataManager.h"
#include "TevraGlobals.h"

#include <itkCastImageFilter.h>
#include <itkGDCMImageIO.h>
#include <itkGDCMSeriesFileNames.h>
#include <itkImageSeriesReader.h>

#include <QDir>
#include <QDirIterator>

#include <filesystem>
#include <sstream>

namespace
{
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
  QDirIterator files(folder, QStringList() << "*.dcm", QDir::Files, QDirIterator::Subdirectories);
  if (files.hasNext())
  {
    return files.next().toStdString();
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
  std::string componentType;
  try
  {
    componentType = orvel::ImageInfo(firstFile).GetComponentTypeAsString();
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
  readDicomSeriesByPixelType(folder, componentType, modality);
  return true;
}

void SimpleImageManager::readDicomSeriesByPixelType(const std::string& folder, const std::string& componentType,
                                                    int modality)
{
  if (componentType == "short" || componentType == "signed short")
  {
    readDicomSeries<short>(folder, modality);
  }
  else if (componentType == "unsigned_short" || componentType == "unsigned short")
  {
    readDicomSeries<unsigned short>(folder, modality);
  }
  else if (componentType == "char")
  {
    readDicomSeries<char>(folder, modality);
  }
  else if (componentType == "unsigned_char")
  {
    readDicomSeries<unsigned char>(folder, modality);
  }
  else if (componentType == "int")
  {
    readDicomSeries<int>(folder, modality);
  }
  else if (componentType == "unsigned_int")
  {
    readDicomSeries<unsigned int>(folder, modality);
  }
  else if (componentType == "double")
  {
    readDicomSeries<double>(folder, modality);
  }
  else if (componentType == "float")
  {
    readDicomSeries<float>(folder, modality);
  }
  else
  {
    const std::string message = "Error, input pixel type, '" + componentType + "' is unknown!";
    orvel::Logging(dailyLogFile, message);
    m_ErrorMessage = message;
  }
}

template <class TPixel>
void SimpleImageManager::readDicomSeries(const std::string& folder, int modality)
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
  auto generator = itk::GDCMSeriesFileNames::New();
  generator->SetUseSeriesDetails(true);
  // Files of one series taken on another date or in another acquisition are
  // read as series of their own.
  generator->AddSeriesRestriction("0008|0021");
  generator->AddSeriesRestriction("0020|0012");
  generator->SetDirectory(folder);
  std::vector<std::string> seriesIdentifiers;
  try
  {
    seriesIdentifiers = generator->GetSeriesUIDs();
  }
  catch (const itk::ExceptionObject& error)
  {
    m_ErrorMessage = Report(error);
    return;
  }
  for (const std::string& identifier : seriesIdentifiers)
  {
    m_ImageType = modality;
    std::vector<std::string> files;
    try
    {
      files = generator->GetFileNames(identifier);
    }
    catch (const itk::ExceptionObject& error)
    {
      m_ErrorMessage = Report(error);
      return;
    }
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
