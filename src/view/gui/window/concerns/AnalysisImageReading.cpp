#include "AnalysisImageReading.h"

#include "ImageModality.h"
#include "Logging.h"
#include "SimpleImageManager.h"
#include "TevraGlobals.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace
{
// Whether the holder carries what its read was for: a perfusion series, or
// images without a missing one.
bool HoldsImages(const SimpleImageManager& image, bool dicom, int modality)
{
  if (!dicom && modality == TEVRA::PERFUSION)
  {
    return image.m_PerfusionImage.IsNotNull();
  }
  if (dicom || modality == TEVRA::DTI)
  {
    return !image.m_Images.empty() &&
           std::none_of(image.m_Images.begin(), image.m_Images.end(),
                        [](const SimpleImageManager::ImageType::Pointer& volume) { return volume.IsNull(); });
  }
  // Other modalities of a NIfTI file are kept by name only.
  return true;
}
} // namespace

std::unique_ptr<SimpleImageManager> ReadImageForAnalysis(const std::string& fileName, int imageType, int modality)
{
  auto image = std::make_unique<SimpleImageManager>();
  image->SetFilePath(fileName);
  const bool dicom = imageType != 0;
  bool read = false;
  try
  {
    if (!dicom)
    {
      read = image->ReadGivenNonViewingNiftiImage(fileName, modality);
    }
    else
    {
      // A file of the series stands for its folder.
      const QFileInfo given(QString::fromStdString(fileName));
      const std::string folder = given.isFile() ? given.absolutePath().toStdString() : fileName;
      read = image->ReadGivenNonViewingDicomImage(folder, modality);
    }
  }
  catch (const std::exception& error)
  {
    image->m_ErrorMessage = error.what();
  }
  if (!read || !image->m_ErrorMessage.empty() || !HoldsImages(*image, dicom, modality))
  {
    orvel::Logging(dailyLogFile, "The image '" + fileName + "' could not be read for analysis" +
                                   (image->m_ErrorMessage.empty() ? "." : ": " + image->m_ErrorMessage));
    return nullptr;
  }
  image->m_ImageType = imageType;
  image->m_Modality = modality;
  return image;
}
