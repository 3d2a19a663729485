#include "ImageSaver.h"

#include "DerivedImageWriting.h"
#include "DicomSeriesWriter.h"
#include "DrawingMask.h"
#include "FailureReason.h"
#include "FileSystem.h"
#include "ImageModality.h"
#include "ImageOrientation.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "NiftiFileCheck.h"
#include "Paths.h"
#include "Pickers.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "VtkToItkImage.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>

#include <itkCastImageFilter.h>
#include <itkChangeInformationImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIterator.h>

#include <vtkImageData.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using FloatImage = itk::Image<float, 3>;
} // namespace

namespace
{
// The image with the direction and origin of the file it came from; spacing
// and voxels stay.
template <class TImage>
typename TImage::Pointer WithFileGeometry(const typename TImage::Pointer& image, const SlicerManager& manager)
{
  auto change = itk::ChangeInformationImageFilter<TImage>::New();
  change->SetInput(image);
  change->ChangeDirectionOn();
  change->SetOutputDirection(manager.mFileDirection);
  change->ChangeOriginOn();
  typename TImage::PointType origin;
  for (int k = 0; k < 3; ++k)
  {
    origin[k] = manager.mFileOrigin[k];
  }
  change->SetOutputOrigin(origin);
  change->Update();
  typename TImage::Pointer output = change->GetOutput();
  output->DisconnectPipeline();
  return output;
}

// Writes the image in TPixel; with the transform codes of gridFile's header
// when one is named (a mask on that file's grid), and with an intent when one
// is given (a label file's own values written back). A failed write throws
// ImageWriteError with the writer's reason.
template <class TPixel>
void WriteCast(const FloatImage::Pointer& image, const std::string& file, const std::string& gridFile = {},
               const NiftiIntent* intent = nullptr)
{
  using Output = itk::Image<TPixel, 3>;
  auto cast = itk::CastImageFilter<FloatImage, Output>::New();
  cast->SetInput(image);
  cast->Update();
  const typename Output::Pointer output = cast->GetOutput();
  if (intent)
  {
    WriteImageFileOnGridOfOrThrow<Output>(output, file, gridFile, *intent);
  }
  else if (gridFile.empty())
  {
    WriteImageFileOrThrow<Output>(output, file);
  }
  else
  {
    WriteImageFileOnGridOfOrThrow<Output>(output, file, gridFile);
  }
}

// True when every voxel is a whole number inside TPixel's range (always for a
// floating-point TPixel), so that the cast loses nothing.
template <class TPixel>
bool FitsPixelType(const FloatImage::Pointer& image)
{
  if (!std::numeric_limits<TPixel>::is_integer)
  {
    return true;
  }
  const double lowest = static_cast<double>(std::numeric_limits<TPixel>::lowest());
  const double highest = static_cast<double>(std::numeric_limits<TPixel>::max());
  itk::ImageRegionConstIterator<FloatImage> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const double value = it.Get();
    if (!(value >= lowest && value <= highest) || value != std::floor(value))
    {
      return false;
    }
  }
  return true;
}

template <class TPixel>
bool WriteIfFits(const FloatImage::Pointer& image, const std::string& file, const std::string& gridFile,
                 const NiftiIntent* intent)
{
  if (!FitsPixelType<TPixel>(image))
  {
    return false;
  }
  WriteCast<TPixel>(image, file, gridFile, intent);
  return true;
}

// Writes the float image in the voxel type named as ITK ("unsigned_short") or
// VTK ("unsigned short") name it, when its voxels fit that type: true when
// written, false when the name is unknown or the voxels do not fit. gridFile
// and a failed write as for WriteCast.
bool WriteInPixelType(const FloatImage::Pointer& image, std::string typeName, const std::string& file,
                      const std::string& gridFile = {}, const NiftiIntent* intent = nullptr)
{
  std::replace(typeName.begin(), typeName.end(), ' ', '_');
  if (typeName == "short")
    return WriteIfFits<short>(image, file, gridFile, intent);
  if (typeName == "unsigned_short")
    return WriteIfFits<unsigned short>(image, file, gridFile, intent);
  if (typeName == "char" || typeName == "signed_char")
    return WriteIfFits<char>(image, file, gridFile, intent);
  if (typeName == "unsigned_char")
    return WriteIfFits<unsigned char>(image, file, gridFile, intent);
  if (typeName == "int")
    return WriteIfFits<int>(image, file, gridFile, intent);
  if (typeName == "unsigned_int")
    return WriteIfFits<unsigned int>(image, file, gridFile, intent);
  if (typeName == "double")
    return WriteIfFits<double>(image, file, gridFile, intent);
  if (typeName == "float")
    return WriteIfFits<float>(image, file, gridFile, intent);
  return false;
}

// Writes the image in the named voxel type, or as float (with a log line)
// when its voxels do not fit that type or the name is unknown. A failed write
// as for WriteCast.
void WriteKeepingPixelType(const FloatImage::Pointer& image, const std::string& typeName, const std::string& file)
{
  if (WriteInPixelType(image, typeName, file))
  {
    return;
  }
  orvel::Logging(dailyLogFile, "The image is saved as float: its voxels do not fit the type '" + typeName + "'.");
  WriteImageFileOrThrow<FloatImage>(image, file);
}

// The "Error" box for a file that was not written: which file, the writer's
// reason, and what the user can do about it.
void ShowWriteFailure(const std::string& what, const ImageWriteError& error, QWidget* parent)
{
  orvel::Logging(dailyLogFile, error.what());
  // A refusal's reason says what to do instead; nothing was written.
  showModalMessage(what + " could not be saved to '" + error.FileName() + "': " + error.Reason() +
                     (error.Refused() ? " Nothing was written; any earlier file of that name is unchanged."
                                      : " Choose a folder you can write to, or free space on its disk, and save again; "
                                        "any earlier file of that name is unchanged."),
                   parent, "Error");
}

bool KnownPixelType(const std::string& typeName)
{
  for (const char* known :
       { "short", "unsigned short", "char", "unsigned char", "int", "unsigned int", "double", "float" })
  {
    if (typeName == known)
    {
      return true;
    }
  }
  return false;
}

// The voxel type of a saved drawing: that of the mask file loaded into it,
// else 8-bit when the image it is drawn on is 8-bit, else unsigned 16-bit.
std::string DrawingPixelType(const std::string& loadedMaskType, const SlicerManager& drawnOn)
{
  if (!loadedMaskType.empty())
  {
    return loadedMaskType;
  }
  std::string imageType = drawnOn.mFilePixelType;
  std::replace(imageType.begin(), imageType.end(), ' ', '_');
  return imageType == "unsigned_char" ? imageType : std::string("unsigned_short");
}

// The mask's voxels in the voxel order of the image's file: the display grid
// (RAI, identity direction) reoriented back to the file's orientation code,
// with the file's direction and origin.
FloatImage::Pointer InFileGrid(const FloatImage::Pointer& displayed, const SlicerManager& manager)
{
  auto reoriented = ReorientImage<FloatImage>(displayed, manager.mFileOrientation).second;
  if (!reoriented)
  {
    throw std::runtime_error("the image could not be reoriented to '" + manager.mFileOrientation + "'");
  }
  return WithFileGeometry<FloatImage>(reoriented, manager);
}

// A perfusion series is shown as stored (no reorientation): its mask keeps
// the display grid. Every other mask goes back to its image's file grid, so
// that it overlays the image in physical space whatever its orientation.
FloatImage::Pointer MaskInFileGrid(const FloatImage::Pointer& mask, const SlicerManager& manager)
{
  return manager.mImageType == TEVRA::PERFUSION ? mask : InFileGrid(mask, manager);
}

// The drawing as an image, or null: there is none, or none of its voxels is
// labelled (the user is told with the message).
FloatImage::Pointer DrawingWithRegion(vtkImageData* drawing, const std::string& emptyMessage, QWidget* parent)
{
  FloatImage::Pointer mask = VtkImageToItkImage<float>(drawing);
  if (mask && !DrawingMask::HoldsLabel(mask))
  {
    showModalMessage(emptyMessage, parent, "Error");
    return nullptr;
  }
  return mask;
}
} // namespace

namespace
{
// What a user can do when a DICOM series was not written.
const char* const DicomAdvice =
  " Choose a folder you can write to, or free space on its disk, and save again; the files already in the folder "
  "are unchanged.";

// What an empty drawing gets when it is to be saved.
const char* const NothingDrawnText =
  "Nothing is drawn yet: draw on a view with the Drawing tab's tools, or load a ROI (File > Load > ROI), then save it.";

// The folder chosen for a DICOM series, ending in "/"; empty when cancelled.
QString ChooseDicomFolder(QWidget* parent, const QString& startFolder)
{
  QString folder = chooseDirectory(parent, startFolder);
  if (!folder.isEmpty() && !folder.endsWith('/'))
  {
    folder += '/';
  }
  return folder;
}

bool SameFolder(const std::string& first, const std::string& second)
{
  const QFileInfo a(QString::fromStdString(first)), b(QString::fromStdString(second));
  const QString canonicalA = a.canonicalFilePath(), canonicalB = b.canonicalFilePath();
  if (!canonicalA.isEmpty() && !canonicalB.isEmpty())
  {
    return canonicalA == canonicalB;
  }
  return QDir::cleanPath(a.absoluteFilePath()) == QDir::cleanPath(b.absoluteFilePath());
}
} // namespace
bool ImageSaver::WriteInFileForm(const SlicerManager& manager, const QString& saveFileName)
{
  if (saveFileName.isEmpty())
  {
    return false;
  }
  try
  {
    const auto displayed = VtkImageToItkImage<float>(manager.mImage);
    if (!displayed)
    {
      showModalMessage("The image could not be converted for saving.", &m_parent, "Error");
      return false;
    }
    std::string file = saveFileName.toStdString();
    std::string folder, base, extension;
    orvel::splitFileName(file, folder, base, extension);
    if (extension.empty())
    {
      file += ".nii.gz";
    }
    const FloatImage::Pointer inFileGrid = InFileGrid(displayed, manager);

    if (manager.GetPreset() == SlicerManager::PresetThreshold)
    {
      // What the view marks: voxels at or below the threshold preset's cut
      // (in image intensity); a voxel that is not a number is outside.
      const double cut = manager.mThresholdValue;
      itk::ImageRegionIterator<FloatImage> it(inFileGrid, inFileGrid->GetLargestPossibleRegion());
      for (; !it.IsAtEnd(); ++it)
      {
        const float value = it.Get();
        it.Set(!std::isnan(value) && value <= cut ? 1.0f : 0.0f);
      }
      WriteImageFileOrThrow<FloatImage>(inFileGrid, file);
      return true;
    }

    // The voxel type of the image's file while the voxels still fit it (a
    // changed image may not).
    std::string typeName =
      manager.mFilePixelType.empty() ? manager.mImage->GetScalarTypeAsString() : manager.mFilePixelType;
    // An image read from a NIfTI file keeps that file's header codes (and
    // its voxel type while the voxels fit it).
    const bool fromNifti = IsOneFileNiftiName(manager.mFileName) && orvel::isFile(manager.mFileName);
    // A rescaled DICOM series reads as double but is held in single
    // precision: float holds every value it has (as dcm2niix writes it),
    // double would only double the file.
    if (!fromNifti && typeName == "double")
    {
      typeName = "float";
    }
    if (fromNifti)
    {
      WriteDerivedImageFileOrThrow(inFileGrid, file, manager.mFileName);
    }
    else
    {
      WriteKeepingPixelType(inFileGrid, typeName, file);
    }
    return true;
  }
  catch (const ImageWriteError& error)
  {
    ShowWriteFailure("The image", error, &m_parent);
    return false;
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Saving the image failed: ") + FailureReason(error), &m_parent, "Error");
    return false;
  }
}

std::string ImageSaver::SaveDrawing(const SlicerManager& manager, const DrawingMask& drawing,
                                    const QString& startFolder)
{
  try
  {
    // Nothing drawn on a loaded label file: the file's own values (and what
    // its header says they are) are saved, not the drawing's labels.
    const FloatImage::Pointer asLoaded = drawing.LoadedLabelFileValues();
    const NiftiIntent* intent = asLoaded ? drawing.LoadedFileIntent() : nullptr;
    FloatImage::Pointer mask = asLoaded ? asLoaded : DrawingWithRegion(drawing.Voxels(), NothingDrawnText, &m_parent);
    if (!mask)
    {
      return std::string();
    }
    mask = MaskInFileGrid(mask, manager);
    const QString chosen = chooseSaveFile(&m_parent, startFolder, startFolder + "mask.nii.gz", imageFileFilter);
    if (chosen.isEmpty())
    {
      return std::string();
    }
    const std::string file = chosen.toStdString();
    // In the kept type while every label fits it, else unsigned 16-bit (a
    // file's own values as float). On the image's file grid: with its file's
    // transform codes.
    if (!WriteInPixelType(mask, DrawingPixelType(drawing.LoadedFilePixelType(), manager), file, manager.mFileName,
                          intent))
    {
      if (asLoaded)
      {
        WriteCast<float>(mask, file, manager.mFileName, intent);
      }
      else
      {
        WriteCast<unsigned short>(mask, file, manager.mFileName);
      }
    }
    return file;
  }
  catch (const ImageWriteError& error)
  {
    ShowWriteFailure("The ROI", error, &m_parent);
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Saving the ROI failed: ") + FailureReason(error), &m_parent, "Error");
  }
  return std::string();
}

std::string ImageSaver::SaveSeedDrawing(const SlicerManager& firstImage, const DrawingMask& drawing,
                                        const QString& startFolder)
{
  const QString chosen = chooseSaveFile(&m_parent, startFolder, startFolder + "drawing_seed.nii.gz", imageFileFilter);
  if (chosen.isEmpty())
  {
    return std::string();
  }
  try
  {
    const std::string file = chosen.toStdString();
    const auto mask = VtkImageToItkImage<short>(drawing.Voxels());
    std::vector<itk::Image<short, 3>::IndexType> seeds;
    itk::ImageRegionConstIteratorWithIndex<itk::Image<short, 3>> it(mask, mask->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      if (it.Get() == 3)
      {
        seeds.push_back(it.GetIndex());
      }
    }
    if (seeds.empty())
    {
      showModalMessage(QObject::tr("Draw seed points (label 3) before saving.").toStdString(), &m_parent,
                       QObject::tr("Error message").toStdString());
      return std::string();
    }
    vtkImageData* data = firstImage.mImage;
    const std::string typeName = data->GetScalarTypeAsString();
    if (!KnownPixelType(typeName))
    {
      orvel::Logging(dailyLogFile, "Error, input pixel type, '" + typeName + "' is unknown!");
      return std::string();
    }
    // The first image's display grid: its spacing and display origin, the
    // identity direction.
    auto seedImage = VtkImageToItkImage<float>(data);
    seedImage->FillBuffer(0.0f);
    for (const auto& index : seeds)
    {
      seedImage->SetPixel(index, 150.0f);
    }
    WriteKeepingPixelType(seedImage, typeName, file);
    return file;
  }
  catch (const ImageWriteError& error)
  {
    ShowWriteFailure("The seed points", error, &m_parent);
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Saving the seed points failed: ") + FailureReason(error), &m_parent, "Error");
  }
  return std::string();
}

std::string ImageSaver::SaveDicomImage(const SlicerManager& manager, const QString& startFolder)
{
  const QString folder = ChooseDicomFolder(&m_parent, startFolder);
  if (folder.isEmpty())
  {
    return std::string();
  }
  try
  {
    const auto displayed = VtkImageToItkImage<float>(manager.mImage);
    if (!displayed)
    {
      showModalMessage("The image could not be converted for saving.", &m_parent, "Error");
      return std::string();
    }
    WriteShortDicomSeries(InFileGrid(displayed, manager), folder.toStdString(), "image");
    return folder.toStdString();
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Couldn't write image as DICOM: ") + FailureReason(error) + DicomAdvice, &m_parent,
                     "Error");
  }
  return std::string();
}

std::string ImageSaver::SaveDicomDrawing(const SlicerManager& manager, const DrawingMask& drawing,
                                         const QString& startFolder)
{
  try
  {
    const FloatImage::Pointer mask = DrawingWithRegion(drawing.Voxels(), NothingDrawnText, &m_parent);
    if (!mask)
    {
      return std::string();
    }
    const QString folder = ChooseDicomFolder(&m_parent, startFolder);
    if (folder.isEmpty())
    {
      return std::string();
    }
    if (SameFolder(folder.toStdString(), orvel::getFilenamePath(manager.mFileName, false)))
    {
      showModalMessage("Cannot save to source directory. Please select another.", &m_parent, "Error");
      return std::string();
    }
    WriteShortDicomSeries(MaskInFileGrid(mask, manager), folder.toStdString(), "mask");
    return folder.toStdString();
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Couldn't write mask as DICOM: ") + FailureReason(error) + DicomAdvice, &m_parent,
                     "Error");
  }
  return std::string();
}
