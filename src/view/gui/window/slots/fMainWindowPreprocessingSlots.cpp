// The preprocessing actions of the main window: SUSAN denoising and
// WhiteStripe normalisation of the selected image, histogram matching,
// z-scoring and atlas-based skull stripping of image files. The two that work
// on a loaded image compute on its display grid and write their result on the
// grid of its file, so that the result loads beside it. Each slot
// checks its inputs, runs the algorithm of the preprocessing library (skull
// stripping on a worker thread, the others on the GUI thread), writes the
// result and loads it as a new image. A failure of the
// algorithm or the image toolkit shows the "Error" box and writes nothing.
#include "fMainWindow.h"

#include "DerivedImageWriting.h"
#include "FileSystem.h"
#include "ImageInFileGeometry.h"
#include "ImageModality.h"
#include "ImageReading.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "Pickers.h"
#include "PreprocessingRuns.h"
#include "SlicerManager.h"
#include "SusanDenoising.h"
#include "TevraGlobals.h"
#include "UserInteraction.h"
#include "WhiteStripe.h"
#include "WorkerThreadRun.h"

#include <QTableWidget>

#include <itkExtractImageFilter.h>

#include <cmath>

namespace
{
using Image3D = itk::Image<float, 3>;
using Image2D = itk::Image<float, 2>;

// The parameters of the main window's denoising.
SusanParameters WindowSusanParameters()
{
  SusanParameters parameters;
  parameters.sigma = 0.5f;
  parameters.intensityVariation = 80.0f;
  parameters.radius = 1;
  return parameters;
}

Image2D::Pointer FirstSlice(const Image3D::Pointer& image)
{
  auto extract = itk::ExtractImageFilter<Image3D, Image2D>::New();
  Image3D::RegionType region = image->GetLargestPossibleRegion();
  Image3D::SizeType size = region.GetSize();
  size[2] = 0;
  Image3D::IndexType index = { { 0, 0, 0 } };
  extract->SetExtractionRegion(Image3D::RegionType(index, size));
  extract->SetDirectionCollapseToIdentity();
  extract->SetInput(image);
  extract->Update();
  Image2D::Pointer slice = extract->GetOutput();
  slice->DisconnectPipeline();
  return slice;
}
} // namespace

void fMainWindow::showDenoisingProgress(double share)
{
  updateProgress(5 + static_cast<int>(std::lround(share * 70)), "Susan noise removal in process", 100);
}

void fMainWindow::ImageDenoising()
{
  const QList<QTableWidgetItem*> items = m_imagesTable->selectedItems();
  if (items.empty())
  {
    showModalMessage("Please load the image you would like to de-noise", this, "Error");
    return;
  }
  const int index = getSlicerManagerIndex(items[0]);
  if (index < 0 || index >= static_cast<int>(m_slicerManagers.size()))
  {
    return;
  }
  const QString saveFileName =
    chooseSaveFile(this, m_dialogStartFolder, m_dialogStartFolder + "denoise.nii.gz", imageFileFilter);
  if (saveFileName.isEmpty())
  {
    return;
  }
  const std::string outputFile = saveFileName.toStdString();
  const Image3D::Pointer image = m_slicerManagers[index]->mITKImage;
  try
  {
    bool written = false;
    if (image->GetLargestPossibleRegion().GetSize()[2] == 1)
    {
      orvel::Logging(dailyLogFile, "2D Image detected, doing conversion and then passing into FE module");
      const Image2D::Pointer slice = FirstSlice(image);
      updateProgress(5, "Susan noise removal in process", 100);
      Image2D::Pointer result;
      RunOnWorkerThread([&](const std::function<void(double)>& report)
                        { result = SusanDenoising<Image2D>(WindowSusanParameters(), slice, report); },
                        [this](double share) { showDenoisingProgress(share); });
      if (!result)
      {
        updateProgress(0, "Error in Susan noise removal!!", 100);
        return;
      }
      updateProgress(80, "Saving file", 100);
      written = WriteDerivedImageFile(result, outputFile, m_slicerManagers[index]->mFileName);
    }
    else
    {
      updateProgress(5, "Susan noise removal in process", 100);
      // On a worker thread, so that the window keeps painting and the bar
      // moves while a brain-sized image is filtered.
      Image3D::Pointer result;
      RunOnWorkerThread([&](const std::function<void(double)>& report)
                        { result = SusanDenoising<Image3D>(WindowSusanParameters(), image, report); },
                        [this](double share) { showDenoisingProgress(share); });
      if (!result)
      {
        updateProgress(0, "Error in Susan noise removal!!", 100);
        return;
      }
      updateProgress(80, "Saving file", 100);
      written = WriteDerivedImageFile(ImageInFileGeometry(result, *m_slicerManagers[index]), outputFile,
                                      m_slicerManagers[index]->mFileName);
    }
    if (written && orvel::isFile(outputFile))
    {
      updateProgress(90, "Displaying output", 100);
      LoadImageFile(outputFile, 0, true);
    }
    else
    {
      showModalMessage("The de-noised image could not be written to '" + outputFile + "'.", this, "Error");
    }
    updateProgress(0, "Susan noise removal finished", 100);
  }
  catch (const std::exception& error)
  {
    updateProgress(0, "Error in Susan noise removal!!", 100);
    showModalMessage(std::string("Susan noise removal failed: ") + error.what(), this, "Error");
  }
}

void fMainWindow::CallImageHistogramMatching(HistogramMatchingParameters parameters)
{
  if (parameters.referenceImage.empty() || parameters.inputImage.empty() || parameters.outputImage.empty())
  {
    showModalMessage("Please provide all inputs before trying histogram matching", this, "Error");
    help_contextual("preprocessing_histoMatch.html");
    return;
  }
  loadApplicationResult(applicationRunner().Run(
                          "Histogram matching",
                          [&](const ApplicationRunner::Progress& progress)
                          { return RunHistogramMatching(parameters, progress); },
                          "Histogram matching failed"),
                        "Histogram matching done");
}

void fMainWindow::CallImageSkullStripping(SkullStrippingParameters parameters)
{
  showModalMessage("Skull Stripping takes several minutes. The window keeps working meanwhile, and the bar at "
                   "the bottom shows how far it is.",
                   this, "Long Running Application");
  orvel::Logging(dailyLogFile, "Skull stripping of '" + parameters.inputImage + "' started.");
  loadApplicationResult(
    applicationRunner().Run("Skull stripping", [&](const ApplicationRunner::Progress& progress)
                            { return RunSkullStripping(parameters, m_skullStrippingSettings, progress); }),
    "Skull stripping done");
}

void fMainWindow::CallImageDeepMedicNormalizer(ZScoringParameters parameters)
{
  if (parameters.inputImage.empty() || parameters.outputImage.empty())
  {
    showModalMessage("Please provide all inputs before trying Z-Scoring normalization", this, "Error");
    help_contextual("preprocessing_zScoreNorm.html");
    return;
  }
  loadApplicationResult(applicationRunner().Run(
                          "Z-Scoring normalization",
                          [&](const ApplicationRunner::Progress& progress)
                          { return RunZScoring(parameters, progress); },
                          "Normalization failed"),
                        "Normalization Done");
}

void fMainWindow::loadApplicationResult(const std::optional<std::string>& writtenFile, const std::string& doneText)
{
  if (writtenFile)
  {
    orvel::Logging(dailyLogFile, "Wrote '" + *writtenFile + "'.");
    updateProgress(96, "Loading the result", 100);
    LoadImageFile(*writtenFile, 0, true);
    updateProgress(0, doneText, 100);
  }
}

void fMainWindow::ApplicationWhiteStripe()
{
  const QList<QTableWidgetItem*> items = m_imagesTable->selectedItems();
  if (items.empty())
  {
    showModalMessage("At least 1 supported image needs to be loaded and selected", this, "Error");
    return;
  }
  const int index = getSlicerManagerIndex(items[0]);
  if (index < 0 || index >= static_cast<int>(m_slicerManagers.size()))
  {
    return;
  }
  const int modality = m_slicerManagers[index]->mImageType;
  if (modality < TEVRA::T1 || modality > TEVRA::FLAIR)
  {
    showModalMessage("Modalities other than T1 or T2 are not supported in WhiteStripe.", this, "Error");
    return;
  }
  m_whiteStripeDialog.m_startPath = m_dialogStartFolder;
  m_whiteStripeDialog.SetOutputFile(m_dialogStartFolder + QStringLiteral("whiteStripe_output.nii.gz"));
  if (modality == TEVRA::T1)
  {
    m_whiteStripeDialog.SetModalityIndex(0);
  }
  else if (modality == TEVRA::T2)
  {
    m_whiteStripeDialog.SetModalityIndex(1);
  }
  UserInteraction::Current().RunDialog(m_whiteStripeDialog);
}

void fMainWindow::CallWhiteStripe(double twsWidth, int sliceStartZ, int sliceStopZ, int tissuesMax, double smoothMax,
                                  double smoothDelta, int histSize, bool T1Image, const std::string outputFileName)
{
  const QList<QTableWidgetItem*> items = m_imagesTable->selectedItems();
  if (items.empty())
  {
    return;
  }
  const int index = getSlicerManagerIndex(items[0]);
  if (index < 0 || index >= static_cast<int>(m_slicerManagers.size()))
  {
    return;
  }
  // The loaded image is only read: WhiteStripe returns a normalised copy.
  const Image3D::Pointer image = m_slicerManagers[index]->mITKImage;
  updateProgress(10, "WhiteStripe: finding the white matter", 100);
  WhiteStripe normalizer;
  normalizer.setParams(static_cast<float>(twsWidth), sliceStartZ, sliceStopZ, tissuesMax, static_cast<float>(smoothMax),
                       static_cast<float>(smoothDelta), histSize, T1Image);
  Image3D::Pointer mask;
  const Image3D::Pointer result = normalizer.process(image, mask);
  if (!result)
  {
    updateProgress(0, "WhiteStripe failed", 100);
    showModalMessage("WhiteStripe could not normalise '" + m_slicerManagers[index]->mFileName +
                       "': " + normalizer.errorMessage() + ". Please see 'Help' for assistance.",
                     nullptr, "Error");
    help_contextual("Glioblastoma_WhiteStripe.html");
    return;
  }
  updateProgress(60, "WhiteStripe: writing the result", 100);
  try
  {
    if (!WriteDerivedImageFile(ImageInFileGeometry(result, *m_slicerManagers[index]), outputFileName,
                               m_slicerManagers[index]->mFileName))
    {
      updateProgress(0, "WhiteStripe failed", 100);
      showModalMessage("The normalized image could not be written to '" + outputFileName + "'.", this, "Error");
      return;
    }
  }
  catch (const std::exception& error)
  {
    updateProgress(0, "WhiteStripe failed", 100);
    showModalMessage("The normalized image could not be written to '" + outputFileName + "': " + error.what(), this,
                     "Error");
    return;
  }
  updateProgress(85, "WhiteStripe: loading the result", 100);
  LoadImageFile(outputFileName, 0, true);
  updateProgress(0, "WhiteStripe done", 100);
}
