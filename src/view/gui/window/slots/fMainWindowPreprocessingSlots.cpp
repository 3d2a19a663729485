// The preprocessing actions of the main window: SUSAN denoising and
// WhiteStripe normalisation of the selected image, histogram matching,
// z-scoring and atlas-based skull stripping of image files, each through its
// entry in PreprocessingRuns on the application runner. The two that work on
// a loaded image compute on its display grid and write their result on the
// grid of its file, so that the result loads beside it.
#include "fMainWindow.h"

#include "ApplicationFailure.h"
#include "DerivedImageWriting.h"
#include "FileSystem.h"
#include "ImageInFileGeometry.h"
#include "MessageBoxes.h"
#include "Pickers.h"
#include "PreprocessingRuns.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "UserInteraction.h"
#include "Logging.h"




void fMainWindow::ImageDenoising()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    showModalMessage("Please load the image you would like to de-noise", this, "Error");
    return;
  }
  const QString saveFileName =
    chooseSaveFile(this, m_dialogStartFolder, m_dialogStartFolder + "denoise.nii.gz", imageFileFilter);
  if (saveFileName.isEmpty())
  {
    return;
  }
  const std::string outputFile = saveFileName.toStdString();
  const SlicerManager& source = *m_slicerManagers[static_cast<std::size_t>(index)];
  // On a worker thread, so that the window keeps painting and the bar moves
  // while a brain-sized image is filtered.
  const auto written = applicationRunner().Run(
    "Susan noise removal",
    [&](const ApplicationRunner::Progress& progress)
    {
      const DenoisingResult result = RunDenoising(source.mITKImage, progress);
      const bool done = result.slice ? WriteDerivedImageFile(result.slice, outputFile, source.mFileName)
                                     : WriteDerivedImageFile(ImageInFileGeometry(result.volume, source), outputFile,
                                                             source.mFileName);
      if (!done || !orvel::isFile(outputFile))
      {
        throw ApplicationFailure("The de-noised image could not be written to '" + outputFile + "'.");
      }
      return outputFile;
    },
    "Error in Susan noise removal!!");
  loadApplicationResult(written, "Susan noise removal finished");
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
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    showModalMessage("At least 1 supported image needs to be loaded and selected", this, "Error");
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

void fMainWindow::CallWhiteStripe(WhiteStripeParameters parameters)
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  const SlicerManager& source = *m_slicerManagers[static_cast<std::size_t>(index)];
  const auto normalised =
    applicationRunner().Run("WhiteStripe",
                            [&](const ApplicationRunner::Progress& progress)
                            {
                              progress(0.1);
                              return RunWhiteStripe(parameters, source.mITKImage, source.mFileName);
                            },
                            "WhiteStripe failed");
  if (!normalised)
  {
    help_contextual("Glioblastoma_WhiteStripe.html");
    return;
  }
  const std::string& output = parameters.outputImage;
  updateProgress(60, "WhiteStripe: writing the result", 100);
  try
  {
    if (!WriteDerivedImageFile(ImageInFileGeometry(*normalised, source), output, source.mFileName))
    {
      throw std::runtime_error("the file could not be written");
    }
  }
  catch (const std::exception& error)
  {
    updateProgress(0, "WhiteStripe failed", 100);
    showModalMessage("The normalized image could not be written to '" + output + "': " + error.what(), this, "Error");
    return;
  }
  loadApplicationResult(output, "WhiteStripe done");
}
