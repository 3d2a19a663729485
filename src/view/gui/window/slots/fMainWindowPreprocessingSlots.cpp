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
#include "HistogramMatching.h"
#include "ImageCreation.h"
#include "ImageInFileGeometry.h"
#include "ImageModality.h"
#include "ImageReading.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "NumberText.h"
#include "Pickers.h"
#include "SkullStripping.h"
#include "SlicerManager.h"
#include "SusanDenoising.h"
#include "TevraGlobals.h"
#include "UserInteraction.h"
#include "WhiteStripe.h"
#include "WorkerThreadRun.h"
#include "ZScoringNormalizer.h"

#include <QTableWidget>

#include <itkExtractImageFilter.h>

#include <array>
#include <cmath>
#include <exception>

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
// Reads the atlas, its mask and the input (in this order) into images; the
// text for the first file that is not an image, empty when all were read.
std::string ReadSkullStrippingInputs(const std::array<const std::string*, 3>& files, Image3D::Pointer (&images)[3])
{
  const char* const names[] = { "Reference Atlas", "Reference Mask", "Input Image" };
  for (int i = 0; i < 3; ++i)
  {
    images[i] = ReadImage<Image3D>(*files[i], ".nii.gz,.nii,.dcm", ",");
    if (!images[i])
    {
      return std::string(names[i]) + " '" + *files[i] + "' could not be read as an image.";
    }
  }
  return std::string();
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

void fMainWindow::CallImageHistogramMatching(const std::string referenceImage, const std::string inputImageFile,
                                             const std::string outputImageFile)
{
  if (referenceImage.empty() || inputImageFile.empty() || outputImageFile.empty())
  {
    showModalMessage("Please provide all inputs before trying histogram matching", this, "Error");
    help_contextual("preprocessing_histoMatch.html");
    return;
  }
  if (!orvel::isFile(referenceImage))
  {
    showModalMessage("Reference Image is not a valid file, please re-check", this, "Error");
    return;
  }
  if (!orvel::isFile(inputImageFile))
  {
    showModalMessage("Input Image is not a valid file, please re-check", this, "Error");
    return;
  }
  try
  {
    // Each step of a 1 mm brain takes about a second: the bar moves with each.
    updateProgress(5, "Histogram matching: reading the images", 100);
    const Image3D::Pointer reference = ReadImage<Image3D>(referenceImage, ".nii.gz,.nii,.dcm", ",");
    if (!reference)
    {
      showModalMessage("Reference Image '" + referenceImage + "' could not be read as an image.", this, "Error");
      return;
    }
    const Image3D::Pointer input = ReadImage<Image3D>(inputImageFile, ".nii.gz,.nii,.dcm", ",");
    if (!input)
    {
      showModalMessage("Input Image '" + inputImageFile + "' could not be read as an image.", this, "Error");
      return;
    }
    updateProgress(35, "Histogram matching: matching", 100);
    const Image3D::Pointer output = MatchHistograms(input, reference, 40, 100);
    updateProgress(60, "Histogram matching: writing the result", 100);
    if (!WriteDerivedImageFile(output, outputImageFile, inputImageFile))
    {
      updateProgress(0, "Histogram matching failed", 100);
      showModalMessage("The matched image could not be written to '" + outputImageFile + "'.", this, "Error");
      return;
    }
    updateProgress(85, "Histogram matching: loading the result", 100);
    LoadImageFile(outputImageFile, 0, true);
    updateProgress(0, "Histogram matching done", 100);
  }
  catch (const std::exception& error)
  {
    updateProgress(0, "Histogram matching failed", 100);
    showModalMessage(std::string("Histogram matching failed: ") + error.what(), this, "Error");
  }
}

void fMainWindow::CallImageSkullStripping(const std::string referenceAtlas, const std::string referenceMask,
                                          const std::string inputImageFile, const std::string outputImageFile)
{
  showModalMessage("Skull Stripping takes several minutes. The window keeps working meanwhile, and the bar at "
                   "the bottom shows how far it is.",
                   this, "Long Running Application");
  const std::pair<const std::string*, const char*> inputs[] = {
    { &referenceAtlas, "Reference Atlas is not a valid file, please re-check" },
    { &referenceMask, "Reference Mask is not a valid file, please re-check" },
    { &inputImageFile, "Input Image is not a valid file, please re-check" },
  };
  for (const auto& [file, message] : inputs)
  {
    if (!orvel::isFile(*file))
    {
      showModalMessage(message, this, "Error");
      return;
    }
  }
  try
  {
    updateProgress(2, "Skull stripping: reading the images", 100);
    Image3D::Pointer images[3];
    const std::string unreadable = ReadSkullStrippingInputs({ &referenceAtlas, &referenceMask, &inputImageFile }, images);
    if (!unreadable.empty())
    {
      updateProgress(0, "", 100);
      showModalMessage(unreadable, this, "Error");
      return;
    }
    orvel::Logging(dailyLogFile, "Skull stripping of '" + inputImageFile + "' started.");
    // Minutes on a 1 mm head: on a worker thread, the bar following the
    // registrations' iterations and the contour's passes. A failure throws:
    // the unmasked input is never written or loaded.
    Image3D::Pointer brain;
    RunOnWorkerThread(
      [&](const std::function<void(double)>& report)
      { brain = SkullStripImage<Image3D>(images[2], images[0], images[1], m_skullStrippingSettings, report); },
      [this](double share)
      { updateProgress(5 + static_cast<int>(share * 85), "Skull stripping: finding the brain", 100); });
    const std::string output = SkullStrippingOutputFile(outputImageFile);
    updateProgress(92, "Skull stripping: writing the result", 100);
    if (!WriteDerivedImageFile(brain, output, inputImageFile))
    {
      updateProgress(0, "", 100);
      showModalMessage("The skull-stripped image could not be written to '" + output + "'.", this, "Error");
      return;
    }
    orvel::Logging(dailyLogFile, "Skull stripping wrote '" + output + "'.");
    updateProgress(96, "Skull stripping: loading the result", 100);
    LoadImageFile(output, 0, true);
    updateProgress(0, "Skull stripping done", 100);
  }
  catch (const std::exception& error)
  {
    updateProgress(0, "", 100);
    orvel::Logging(dailyLogFile, std::string("Skull stripping failed: ") + error.what());
    showModalMessage(std::string("Skull stripping failed: ") + error.what() + ". Nothing was written.", this, "Error");
  }
}

void fMainWindow::CallImageDeepMedicNormalizer(const std::string inputImage, const std::string maskImage,
                                               const std::string outputImageFile, const std::string quantLower,
                                               const std::string quantUpper, const std::string cutoffLower,
                                               const std::string cutoffUpper, bool wholeImageMeanThreshold)
{
  if (inputImage.empty() || outputImageFile.empty())
  {
    showModalMessage("Please provide all inputs before trying Z-Scoring normalization", this, "Error");
    help_contextual("preprocessing_zScoreNorm.html");
    return;
  }
  if (!orvel::isFile(inputImage))
  {
    showModalMessage("Input Image passed is not a valid file, please re-check", this, "Error");
    return;
  }
  // An empty mask field means the whole image; a named mask that is missing
  // or unreadable is reported rather than silently replaced.
  if (!maskImage.empty() && !orvel::isFile(maskImage))
  {
    showModalMessage("Mask Image '" + maskImage + "' is not a valid file, please re-check", this, "Error");
    return;
  }
  try
  {
    // Each step of a 1 mm brain takes about a second: the bar moves with each.
    updateProgress(5, "Z-scoring: reading the images", 100);
    const Image3D::Pointer input = ReadImage<Image3D>(inputImage, ".nii.gz,.nii,.dcm", ",");
    if (!input)
    {
      showModalMessage("Input Image '" + inputImage + "' could not be read as an image.", this, "Error");
      return;
    }
    Image3D::Pointer mask = CreateImageLike<Image3D>(input, 0.0f);
    if (!maskImage.empty())
    {
      mask = ReadImage<Image3D>(maskImage, ".nii.gz,.nii,.dcm", ",");
      if (!mask)
      {
        showModalMessage("Mask Image '" + maskImage + "' could not be read as an image.", this, "Error");
        return;
      }
    }
    updateProgress(30, "Z-scoring: normalising", 100);
    ZScoringNormalizer normalizer;
    normalizer.SetInputImage(input);
    normalizer.SetInputMask(mask);
    normalizer.SetParameters(static_cast<float>(orvel::leadingDouble(quantLower)),
                             static_cast<float>(orvel::leadingDouble(quantUpper)),
                             static_cast<float>(orvel::leadingDouble(cutoffLower)),
                             static_cast<float>(orvel::leadingDouble(cutoffUpper)), wholeImageMeanThreshold);
    normalizer.Update();
    updateProgress(60, "Z-scoring: writing the result", 100);
    if (!WriteDerivedImageFile(normalizer.GetOutput(), outputImageFile, inputImage))
    {
      updateProgress(0, "Normalization failed", 100);
      showModalMessage("The normalized image could not be written to '" + outputImageFile + "'.", this, "Error");
      return;
    }
    updateProgress(85, "Z-scoring: loading the result", 100);
    LoadImageFile(outputImageFile, 0, true);
    updateProgress(0, "Normalization Done", 100);
  }
  catch (const std::exception& error)
  {
    updateProgress(0, "Normalization failed", 100);
    showModalMessage(std::string("Z-Scoring normalization failed: ") + error.what(), this, "Error");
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
