// Saving a loaded image in its file form (voxel order, direction and origin of
// the file it was read from), the drawing mask on the grid of the selected
// image, and the seed points (label 3) as an image.
#include "fMainWindow.h"

#include "DerivedImageWriting.h"
#include "DicomSeriesWriter.h"
#include "FileSystem.h"
#include "ImageOrientation.h"
#include "ImageWriting.h"
#include "LabelFileValues.h"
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
#include <QTableWidget>

#include <itkCastImageFilter.h>
#include <itkChangeInformationImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIterator.h>
#include <itkMinimumMaximumImageCalculator.h>

#include <vtkImageData.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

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

// The image in TPixel; with the transform codes of gridFile's header when
// one is named (a mask on that file's grid), and with an intent when one is
// given (a label file's own values written back).
template <class TPixel>
bool WriteCast(const ImageTypeFloat3D::Pointer& image, const std::string& file, const std::string& gridFile = {},
               const NiftiIntent* intent = nullptr)
{
  using Output = itk::Image<TPixel, 3>;
  auto cast = itk::CastImageFilter<ImageTypeFloat3D, Output>::New();
  cast->SetInput(image);
  cast->Update();
  const typename Output::Pointer output = cast->GetOutput();
  if (intent)
  {
    return WriteImageFileOnGridOf<Output>(output, file, gridFile, *intent);
  }
  return gridFile.empty() ? WriteImageFile<Output>(output, file) : WriteImageFileOnGridOf<Output>(output, file, gridFile);
}

// True when every voxel is a whole number inside TPixel's range (always for a
// floating-point TPixel), so that the cast loses nothing.
template <class TPixel>
bool FitsPixelType(const ImageTypeFloat3D::Pointer& image)
{
  if (!std::numeric_limits<TPixel>::is_integer)
  {
    return true;
  }
  const double lowest = static_cast<double>(std::numeric_limits<TPixel>::lowest());
  const double highest = static_cast<double>(std::numeric_limits<TPixel>::max());
  itk::ImageRegionConstIterator<ImageTypeFloat3D> it(image, image->GetLargestPossibleRegion());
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
std::optional<bool> WriteIfFits(const ImageTypeFloat3D::Pointer& image, const std::string& file,
                                const std::string& gridFile, const NiftiIntent* intent)
{
  if (!FitsPixelType<TPixel>(image))
  {
    return std::nullopt;
  }
  return WriteCast<TPixel>(image, file, gridFile, intent);
}

// Writes the float image in the voxel type named as ITK ("unsigned_short") or
// VTK ("unsigned short") name it, when its voxels fit that type; no value
// when the name is unknown or the voxels do not fit, otherwise whether the
// write succeeded. gridFile as for WriteCast.
std::optional<bool> WriteInPixelType(const ImageTypeFloat3D::Pointer& image, std::string typeName,
                                     const std::string& file, const std::string& gridFile = {},
                                     const NiftiIntent* intent = nullptr)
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
    return WriteCast<double>(image, file, gridFile, intent);
  if (typeName == "float")
    return WriteCast<float>(image, file, gridFile, intent);
  return std::nullopt;
}

// Writes the image in the named voxel type, or as float (with a log line)
// when its voxels do not fit that type or the name is unknown; whether the
// write succeeded.
bool WriteKeepingPixelType(const ImageTypeFloat3D::Pointer& image, const std::string& typeName,
                           const std::string& file)
{
  if (const std::optional<bool> written = WriteInPixelType(image, typeName, file))
  {
    return *written;
  }
  orvel::Logging(dailyLogFile, "The image is saved as float: its voxels do not fit the type '" + typeName + "'.");
  return WriteImageFile<ImageTypeFloat3D>(image, file);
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
ImageTypeFloat3D::Pointer InFileGrid(const ImageTypeFloat3D::Pointer& displayed, const SlicerManager& manager)
{
  auto reoriented = ReorientImage<ImageTypeFloat3D>(displayed, manager.mFileOrientation).second;
  if (!reoriented)
  {
    throw std::runtime_error("the image could not be reoriented to '" + manager.mFileOrientation + "'");
  }
  return WithFileGeometry<ImageTypeFloat3D>(reoriented, manager);
}

// A perfusion series is shown as stored (no reorientation): its mask keeps
// the display grid. Every other mask goes back to its image's file grid, so
// that it overlays the image in physical space whatever its orientation.
ImageTypeFloat3D::Pointer MaskInFileGrid(const ImageTypeFloat3D::Pointer& mask, const SlicerManager& manager)
{
  return manager.mImageType == TEVRA::PERFUSION ? mask : InFileGrid(mask, manager);
}

// True when some voxel of the mask holds a label (a value above 0).
bool HasRegion(const ImageTypeFloat3D::Pointer& mask)
{
  auto calculator = itk::MinimumMaximumImageCalculator<ImageTypeFloat3D>::New();
  calculator->SetImage(mask);
  calculator->ComputeMaximum();
  return calculator->GetMaximum() > 0.0f;
}

// The drawing as an image, or null: there is none, or none of its voxels is
// labelled (the user is told with the message).
ImageTypeFloat3D::Pointer DrawingWithRegion(vtkImageData* drawing, const std::string& emptyMessage, QWidget* parent)
{
  ImageTypeFloat3D::Pointer mask = VtkImageToItkImage<float>(drawing);
  if (mask && !HasRegion(mask))
  {
    showModalMessage(emptyMessage, parent, "Error");
    return nullptr;
  }
  return mask;
}
} // namespace

void fMainWindow::SaveImage()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  const QString file = chooseSaveFile(this, m_dialogStartFolder, m_dialogStartFolder + "_new.nii.gz", imageFileFilter);
  SaveImage_withFile(index, file);
}

void fMainWindow::SaveImage_withFile(int indexOfInputImageToWrite, QString saveFileName)
{
  if (WriteImageInFileForm(indexOfInputImageToWrite, saveFileName))
  {
    updateProgress(0, "Image saved! (" + saveFileName.toStdString() + ")", 100);
  }
}

bool fMainWindow::WriteImageInFileForm(int indexOfInputImageToWrite, const QString& saveFileName)
{
  if (saveFileName.isEmpty() || indexOfInputImageToWrite < 0 ||
      indexOfInputImageToWrite >= static_cast<int>(m_slicerManagers.size()))
  {
    return false;
  }
  try
  {
    const SlicerManager& manager = *m_slicerManagers[static_cast<std::size_t>(indexOfInputImageToWrite)];
    const auto displayed = VtkImageToItkImage<float>(manager.mImage);
    if (!displayed)
    {
      showModalMessage("The image could not be converted for saving.", this, "Error");
      return false;
    }
    std::string file = saveFileName.toStdString();
    std::string folder, base, extension;
    orvel::splitFileName(file, folder, base, extension);
    if (extension.empty())
    {
      file += ".nii.gz";
    }
    const ImageTypeFloat3D::Pointer inFileGrid = InFileGrid(displayed, manager);

    if (manager.GetPreset() == SlicerManager::PresetThreshold)
    {
      // What the view marks: voxels at or below the threshold preset's cut
      // (in image intensity); a voxel that is not a number is outside.
      const double cut = manager.mThresholdValue;
      itk::ImageRegionIterator<ImageTypeFloat3D> it(inFileGrid, inFileGrid->GetLargestPossibleRegion());
      for (; !it.IsAtEnd(); ++it)
      {
        const float value = it.Get();
        it.Set(!std::isnan(value) && value <= cut ? 1.0f : 0.0f);
      }
      if (!WriteImageFile<ImageTypeFloat3D>(inFileGrid, file))
      {
        showModalMessage("Couldn't write to file: " + file, this, "Error");
        return false;
      }
      return true;
    }

    // The voxel type of the image's file while the voxels still fit it (a
    // changed image may not).
    const std::string typeName =
      manager.mFilePixelType.empty() ? manager.mImage->GetScalarTypeAsString() : manager.mFilePixelType;
    // An image read from a NIfTI file keeps that file's header codes (and
    // its voxel type while the voxels fit it).
    const bool fromNifti = IsOneFileNiftiName(manager.mFileName) && orvel::isFile(manager.mFileName);
    const bool written = fromNifti ? WriteDerivedImageFile(inFileGrid, file, manager.mFileName)
                                   : WriteKeepingPixelType(inFileGrid, typeName, file);
    if (!written)
    {
      showModalMessage("Couldn't write to file: " + file, this, "Error");
    }
    return written;
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Saving the image failed: ") + error.what(), this, "Error");
    return false;
  }
}

ImageTypeFloat3D::Pointer fMainWindow::LoadedLabelFileValues()
{
  if (!m_loadedMaskValues)
  {
    return nullptr;
  }
  const ImageTypeFloat3D::Pointer drawing = VtkImageToItkImage<float>(m_mask);
  if (!drawing || !HasRegion(m_loadedMaskValues) ||
      !DrawingShowsLabelFile(*drawing, *m_loadedMaskValues, m_loadedMaskLargestValue))
  {
    return nullptr;
  }
  // On the drawing's grid as the conversion gives it; the stored copy stays.
  auto values = ImageTypeFloat3D::New();
  values->CopyInformation(drawing);
  values->SetRegions(drawing->GetLargestPossibleRegion());
  values->Allocate();
  const std::size_t count = drawing->GetLargestPossibleRegion().GetNumberOfPixels();
  std::copy_n(m_loadedMaskValues->GetBufferPointer(), count, values->GetBufferPointer());
  return values;
}

void fMainWindow::SaveDrawing()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  try
  {
    const SlicerManager& manager = *m_slicerManagers[static_cast<std::size_t>(index)];
    // Nothing drawn on a loaded label file: the file's own values (and what
    // its header says they are) are saved, not the drawing's labels.
    const ImageTypeFloat3D::Pointer asLoaded = LoadedLabelFileValues();
    const NiftiIntent* intent = asLoaded && m_loadedMaskHasIntent ? &m_loadedMaskIntent : nullptr;
    ImageTypeFloat3D::Pointer mask =
      asLoaded ? asLoaded
               : DrawingWithRegion(m_mask, "There should be at least one region (near or far) for saving.", nullptr);
    if (!mask)
    {
      return;
    }
    mask = MaskInFileGrid(mask, manager);
    const QString chosen =
      chooseSaveFile(this, m_dialogStartFolder, m_dialogStartFolder + "mask.nii.gz", imageFileFilter);
    if (chosen.isEmpty())
    {
      return;
    }
    const std::string file = chosen.toStdString();
    // In the kept type while every label fits it, else unsigned 16-bit (a
    // file's own values as float). On the image's file grid: with its file's
    // transform codes.
    const std::optional<bool> kept =
      WriteInPixelType(mask, DrawingPixelType(m_maskFilePixelType, manager), file, manager.mFileName, intent);
    const bool written = kept       ? *kept
                         : asLoaded ? WriteCast<float>(mask, file, manager.mFileName, intent)
                                    : WriteCast<unsigned short>(mask, file, manager.mFileName);
    if (written && orvel::isFile(file))
    {
      updateProgress(0, "ROI saved!(" + file + ")", 100);
    }
    else
    {
      showModalMessage("Couldn't write to file: " + file, nullptr, "Error");
    }
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Saving the ROI failed: ") + error.what(), this, "Error");
  }
}

void fMainWindow::SaveSeedDrawing()
{
  if (m_imagesTable->selectedItems().isEmpty() || m_slicerManagers.empty())
  {
    return;
  }
  const QString chosen =
    chooseSaveFile(this, m_dialogStartFolder, m_dialogStartFolder + "drawing_seed.nii.gz", imageFileFilter);
  if (chosen.isEmpty())
  {
    return;
  }
  try
  {
    const std::string file = chosen.toStdString();
    const auto mask = VtkImageToItkImage<short>(m_mask);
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
      showModalMessage(tr("Draw seed points (label 3) before saving.").toStdString(), this,
                       tr("Error message").toStdString());
      return;
    }
    vtkImageData* data = m_slicerManagers.front()->mImage;
    const std::string typeName = data->GetScalarTypeAsString();
    if (!KnownPixelType(typeName))
    {
      orvel::Logging(dailyLogFile, "Error, input pixel type, '" + typeName + "' is unknown!");
      return;
    }
    // The first image's display grid: its spacing and display origin, the
    // identity direction.
    auto seedImage = VtkImageToItkImage<float>(data);
    seedImage->FillBuffer(0.0f);
    for (const auto& index : seeds)
    {
      seedImage->SetPixel(index, 150.0f);
    }
    if (!WriteKeepingPixelType(seedImage, typeName, file))
    {
      showModalMessage("Couldn't write to file: " + file, this, "Error");
      return;
    }
    updateProgress(0, "Mask saved: " + file, 100);
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Saving the seed points failed: ") + error.what(), this, "Error");
  }
}

namespace
{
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

void fMainWindow::SaveDicomImage()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  const QString folder = ChooseDicomFolder(this, m_dialogStartFolder);
  if (folder.isEmpty())
  {
    return;
  }
  try
  {
    const SlicerManager& manager = *m_slicerManagers[static_cast<std::size_t>(index)];
    const auto displayed = VtkImageToItkImage<float>(manager.mImage);
    if (!displayed)
    {
      showModalMessage("The image could not be converted for saving.", this, "Error");
      return;
    }
    WriteShortDicomSeries(InFileGrid(displayed, manager), folder.toStdString(), "image");
    updateProgress(0, "Image saved! (" + folder.toStdString() + ")", 100);
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Couldn't write mask as DICOM: ") + error.what(), this, "Error");
  }
}

void fMainWindow::SaveDicomDrawing()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  try
  {
    const SlicerManager& manager = *m_slicerManagers[static_cast<std::size_t>(index)];
    const ImageTypeFloat3D::Pointer mask =
      DrawingWithRegion(m_mask, "There should be at least one region to save.", this);
    if (!mask)
    {
      return;
    }
    const QString folder = ChooseDicomFolder(this, m_dialogStartFolder);
    if (folder.isEmpty())
    {
      return;
    }
    if (SameFolder(folder.toStdString(), orvel::getFilenamePath(manager.mFileName, false)))
    {
      showModalMessage("Cannot save to source directory. Please select another.", this, "Error");
      return;
    }
    WriteShortDicomSeries(MaskInFileGrid(mask, manager), folder.toStdString(), "mask");
    updateProgress(0, "Success!", 100);
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Couldn't write mask as DICOM: ") + error.what(), this, "Error");
  }
}
