// The interactive segmentations of the main window: the geodesic distance
// map from label-1 strokes with its threshold control, the start and the
// outcome of a geodesic-training run on its worker thread, and the renumbering
// of labels from the drawing panel.
#include "fMainWindow.h"

#include "AdaptiveGeodesicDistance.h"
#include "FileSystem.h"
#include "GeodesicSegmentation.h"
#include "GeodesicTrainingApplication.h"
#include "ImageCreation.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "VtkToItkImage.h"

#include <QTabWidget>
#include <QTableWidget>

#include <itkExtractImageFilter.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIterator.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <itkRescaleIntensityImageFilter.h>

#include <vtkImageData.h>

#include <exception>
#include <thread>

namespace
{
using ShortImage = itk::Image<short, 3>;

const char* const trainingOutputFolderName = "/GeodesicTrainingOutput";

// The image mapped linearly onto 0..255.
ShortImage::Pointer RescaledTo255(const ShortImage::Pointer& image)
{
  auto rescale = itk::RescaleIntensityImageFilter<ShortImage, ShortImage>::New();
  rescale->SetInput(image);
  rescale->SetOutputMinimum(0);
  rescale->SetOutputMaximum(255);
  rescale->Update();
  return rescale->GetOutput();
}

// The 3-D image reduced to its first slice (extent x, y; direction set to the
// identity), disconnected from the pipeline.
template <class TPixel>
typename itk::Image<TPixel, 2>::Pointer FirstSlice(const typename itk::Image<TPixel, 3>::Pointer& image,
                                                   const itk::ImageRegion<3>& reference)
{
  using Extract = itk::ExtractImageFilter<itk::Image<TPixel, 3>, itk::Image<TPixel, 2>>;
  auto extract = Extract::New();
  itk::ImageRegion<3> region;
  region.SetIndex({ { 0, 0, 0 } });
  region.SetSize({ { reference.GetSize()[0], reference.GetSize()[1], 0 } });
  extract->SetExtractionRegion(region);
  extract->SetDirectionCollapseToIdentity();
  extract->SetInput(image);
  extract->Update();
  typename itk::Image<TPixel, 2>::Pointer slice = extract->GetOutput();
  slice->DisconnectPipeline();
  return slice;
}

// The training input of a repeated run on the same first image: the previous
// input with every voxel whose current label differs from the previous result
// set to the current label (a correction the user made on the shown result).
// Null when the previous files are missing or do not fit the current mask;
// the run then trains on the current mask alone.
template <unsigned int D>
typename itk::Image<int, D>::Pointer CorrectedPreviousInput(const typename itk::Image<int, D>::Pointer& current,
                                                            const std::string& folder)
{
  using IntImage = itk::Image<int, D>;
  const std::string previousInputFile = folder + "/mask.nii.gz";
  const std::string previousResultFile = folder + "/labels_res.nii.gz";
  if (!orvel::isFile(previousInputFile) || !orvel::isFile(previousResultFile))
  {
    return nullptr;
  }
  typename IntImage::Pointer previousInput = ReadImage<IntImage>(previousInputFile);
  typename IntImage::Pointer previousResult = ReadImage<IntImage>(previousResultFile);
  const auto size = current->GetBufferedRegion().GetSize();
  if (!previousInput || !previousResult || previousInput->GetBufferedRegion().GetSize() != size ||
      previousResult->GetBufferedRegion().GetSize() != size)
  {
    return nullptr;
  }
  itk::ImageRegionConstIterator<IntImage> now(current, current->GetBufferedRegion());
  itk::ImageRegionConstIterator<IntImage> result(previousResult, previousResult->GetBufferedRegion());
  itk::ImageRegionIterator<IntImage> input(previousInput, previousInput->GetBufferedRegion());
  for (; !now.IsAtEnd(); ++now, ++result, ++input)
  {
    if (now.Get() != result.Get())
    {
      input.Set(now.Get());
    }
  }
  return previousInput;
}
} // namespace

// ---- Geodesic distance segmentation.

void fMainWindow::ApplicationGeodesic()
{
  m_geodesicImage = nullptr;
  try
  {
    const QList<QTableWidgetItem*> selected = m_imagesTable->selectedItems();
    if (selected.isEmpty())
    {
      showModalMessage("Please specify an input image.", this, "Error");
      return;
    }
    const int index = getSlicerManagerIndex(selected.first());
    if (index < 0 || index >= static_cast<int>(m_slicerManagers.size()))
    {
      showModalMessage("Please specify an input image.", this, "Error");
      return;
    }
    const VectorVectorDouble seeds = FormulateDrawingPointsForTumorSegmentation();
    if (seeds.empty())
    {
      showModalMessage("Please draw initial ROI using Label 1.", this, "Error");
      if (m_panelTabs)
      {
        m_panelTabs->setCurrentIndex(2);
      }
      return;
    }
    updateProgress(5, "Running Geodesic Segmentation", 100);
    updateProgress(10, "Running Geodesic Segmentation", 100);

    // The float intensities are mapped onto 0..255 before they become 16-bit
    // integers: a cast first would flatten a normalised image (values
    // within a few units) to a handful of levels and wrap values beyond the
    // 16-bit range. For whole numbers within that range the result is the
    // same as casting first.
    auto rescale = itk::RescaleIntensityImageFilter<ImageTypeFloat3D, ShortImage>::New();
    rescale->SetInput(m_slicerManagers[static_cast<std::size_t>(index)]->GetITKImage());
    rescale->SetOutputMinimum(0);
    rescale->SetOutputMaximum(255);
    rescale->Update();
    const ShortImage::Pointer intensity = rescale->GetOutput();
    updateProgress(15, "Running Geodesic Segmentation", 100);

    GeodesicSegmentation<ShortImage> geodesic(100000.0);
    const ShortImage::Pointer distance = geodesic.Run(intensity, seeds);
    updateProgress(85, "Running Geodesic Segmentation", 100);

    m_geodesicImage = RescaledTo255(distance);
    updateProgress(90, "Displaying Geodesic Segmentation", 100);
    ApplicationGeodesicTreshold();
    updateProgress(0, "Geodesic Segmentation Finished!", 100);
    // Selecting the preset applies it and enables the threshold control,
    // whose changes reshape the mask from the kept map.
    presetComboBox->setCurrentIndex(SlicerManager::PresetGeodesic);
  }
  catch (const std::exception& error)
  {
    m_geodesicImage = nullptr;
    orvel::Logging(dailyLogFile, std::string("Geodesic segmentation failed: ") + error.what());
    showModalMessage(std::string("Geodesic segmentation failed: ") + error.what(), this, "Error");
  }
}

void fMainWindow::ApplicationGeodesicTreshold()
{
  if (!m_geodesicImage || !m_mask || m_slicerManagers.empty())
  {
    return;
  }
  const double threshold = thresholdSpinBox->value();
  const int* e = m_mask->GetExtent();
  itk::ImageRegionConstIteratorWithIndex<ShortImage> it(m_geodesicImage, m_geodesicImage->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto v = it.GetIndex();
    const int x = static_cast<int>(v[0]) + e[0];
    const int y = static_cast<int>(v[1]) + e[2];
    const int z = static_cast<int>(v[2]) + e[4];
    if (x > e[1] || y > e[3] || z > e[5])
    {
      continue;
    }
    *static_cast<float*>(m_mask->GetScalarPointer(x, y, z)) = threshold > it.Get() ? 1.0F : 0.0F;
  }
  // The strokes' history describes the mask before the threshold.
  m_undoStack.Clear();
  m_mask->Modified();
  m_slicerManagers.front()->Render();
  UpdateNumberOfPointsInTable();
}

// ---- Geodesic training segmentation.

void fMainWindow::ApplicationGeodesicTraining()
{
  if (m_geodesicTrainingRunning)
  {
    showModalMessage("Please wait for the previous execution to finish", this, "Error");
    return;
  }
  m_geodesicTrainingRunning = true;
  try
  {
    if (m_slicerManagers.empty())
    {
      showModalMessage("Please load some images.", this, "Error");
      m_geodesicTrainingRunning = false;
      return;
    }
    if (!isMaskDefined())
    {
      showModalMessage("Please draw a ROI image with at least 2 different labels.", this, "Error");
      m_geodesicTrainingRunning = false;
      return;
    }
    SlicerManager* first = m_slicerManagers.front();
    const itk::ImageRegion<3> firstRegion = first->GetITKImage()->GetLargestPossibleRegion();
    const bool twoDimensional = firstRegion.GetSize()[2] == 1;
    const bool sameImage = first->mFileNameWithExtension == m_geodesicTrainingImageName;
    m_geodesicTrainingImageName = first->mFileNameWithExtension;
    updateProgress(0, "Geodesic Training segmentation started, please wait", 100);

    const itk::Image<int, 3>::Pointer currentMask = VtkImageToItkImage<int>(first->mMask);
    if (!currentMask)
    {
      throw std::runtime_error("the drawing mask could not be read");
    }
    if (GeodesicTrainingSegmentation::CountsOfEachLabel<3>(currentMask).size() < 2)
    {
      showModalMessage("Please draw using at least 2 different labels.", this, "Error");
      m_geodesicTrainingRunning = false;
      return;
    }
    std::vector<ImageTypeFloat3D::Pointer> images;
    for (SlicerManager* manager : m_slicerManagers)
    {
      images.push_back(manager->GetITKImage());
    }

    const std::string outputFolder = m_tempFolder + trainingOutputFolderName;
    // The temporary folder may have been removed while the program ran.
    orvel::createPrivateDir(m_tempFolder);
    if (!orvel::isDir(outputFolder))
    {
      orvel::createDir(outputFolder);
    }
    const auto connectRun = [this](GeodesicTrainingApplicationBase* app)
    {
      connect(app, &GeodesicTrainingApplicationBase::GeodesicTrainingFinished, this,
              &fMainWindow::GeodesicTrainingFinishedHandler);
      connect(app, &GeodesicTrainingApplicationBase::GeodesicTrainingFinishedWithError, this,
              &fMainWindow::GeodesicTrainingFinishedWithErrorHandler);
      connect(app, &GeodesicTrainingApplicationBase::GeodesicTrainingProgressUpdate, this,
              [this](int progress, std::string message, int max) { updateProgress(progress, message, max); });
    };

    if (twoDimensional)
    {
      using Int2 = itk::Image<int, 2>;
      Int2::Pointer input = FirstSlice<int>(currentMask, firstRegion);
      if (sameImage)
      {
        if (auto corrected = CorrectedPreviousInput<2>(input, outputFolder))
        {
          input = corrected;
        }
      }
      std::vector<itk::Image<float, 2>::Pointer> slices;
      for (const auto& image : images)
      {
        slices.push_back(FirstSlice<float>(image, firstRegion));
      }
      WriteImageFile<Int2>(input, outputFolder + "/mask.nii.gz");
      m_geodesicTrainingApp2D = new GeodesicTrainingTevraApp<2>(this);
      connectRun(m_geodesicTrainingApp2D);
      m_geodesicTrainingApp2D->outputPath = outputFolder;
      m_geodesicTrainingApp2D->workerThread =
        std::thread(&GeodesicTrainingTevraApp<2>::worker, m_geodesicTrainingApp2D, slices, input);
    }
    else
    {
      using Int3 = itk::Image<int, 3>;
      Int3::Pointer input = currentMask;
      if (sameImage)
      {
        if (auto corrected = CorrectedPreviousInput<3>(input, outputFolder))
        {
          input = corrected;
        }
      }
      WriteImageFile<Int3>(input, outputFolder + "/mask.nii.gz");
      m_geodesicTrainingApp3D = new GeodesicTrainingTevraApp<3>(this);
      connectRun(m_geodesicTrainingApp3D);
      m_geodesicTrainingApp3D->outputPath = outputFolder;
      m_geodesicTrainingApp3D->workerThread =
        std::thread(&GeodesicTrainingTevraApp<3>::worker, m_geodesicTrainingApp3D, images, input);
    }
    orvel::Logging(dailyLogFile, std::string("Geodesic training segmentation started (") +
                                   (twoDimensional ? "2D" : "3D") + ") in '" + outputFolder + "'.");
  }
  catch (const std::exception& error)
  {
    // Nothing was started: a later run may go.
    m_geodesicTrainingRunning = false;
    orvel::Logging(dailyLogFile, std::string("Geodesic training segmentation could not start: ") + error.what());
    showModalMessage(std::string("Geodesic training segmentation could not start: ") + error.what(), this, "Error");
  }
}

void fMainWindow::GeodesicTrainingFinishedHandler()
{
  try
  {
    if (!m_slicerManagers.empty() && m_slicerManagers.front()->mFileNameWithExtension == m_geodesicTrainingImageName)
    {
      const std::string result = m_tempFolder + trainingOutputFolderName + "/labels_res.nii.gz";
      if (orvel::isFile(result))
      {
        readMaskFile(result);
      }
      else
      {
        showModalMessage("The geodesic training result '" + result + "' was not found.", this, "Error");
      }
    }
    showNonModalMessage("Geodesic Training Segmentation finished. If the output contains mistakes, "
                        "just correct some of them on the output mask and "
                        "run Geodesic Training Segmentation again.",
                        this, "Output Results");
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("The geodesic training result could not be loaded: ") + error.what(), this, "Error");
  }
  m_geodesicTrainingRunning = false;
}

void fMainWindow::GeodesicTrainingFinishedWithErrorHandler(QString errorMessage)
{
  orvel::Logging(dailyLogFile, "Geodesic training segmentation failed: " + errorMessage.toStdString());
  showModalMessage(errorMessage.toStdString(), this, "Error");
  m_geodesicTrainingRunning = false;
}

// ---- Label values.

void fMainWindow::CallLabelValuesChange(const std::string oldValues, const std::string newValues)
{
  if (!isMaskDefined())
  {
    showModalMessage("A valid mask needs to be loaded", nullptr, "Error");
    return;
  }
  const std::string problem = CheckReplacementValues(oldValues, newValues);
  if (!problem.empty())
  {
    showModalMessage(problem, this, "Error");
    return;
  }
  try
  {
    const ImageTypeFloat3D::Pointer mask = getMaskImage();
    if (!ReplaceImageValues<ImageTypeFloat3D>(mask, oldValues, newValues))
    {
      throw std::runtime_error("the values could not be replaced");
    }
    auto range = itk::MinimumMaximumImageCalculator<ImageTypeFloat3D>::New();
    range->SetImage(mask);
    range->ComputeMaximum();
    if (range->GetMaximum() <= 0.0F)
    {
      // Every label was changed to 0 (or below): the mask loader refuses an
      // empty file, so the mask is cleared here.
      clearMask(-1);
      return;
    }
    orvel::createPrivateDir(m_tempFolder);
    const std::string output = m_tempFolder + "/mask_changedValues.nii.gz";
    if (!WriteImageFile<ImageTypeFloat3D>(mask, output))
    {
      showModalMessage("The changed mask '" + output + "' could not be written.", this, "Error");
      return;
    }
    readMaskFile(output);
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Changing label values failed: ") + error.what(), this, "Error");
  }
}
