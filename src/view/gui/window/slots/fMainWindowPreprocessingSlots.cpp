// The preprocessing actions of the main window that work on a loaded image:
// SUSAN denoising and WhiteStripe normalisation of the selected image, each
// through its entry in PreprocessingRuns on the application runner, computed
// on its display grid and written on the grid of its file, so that the result
// loads beside it; and the loading of a result an application wrote. The
// applications of image files (histogram matching, z-scoring, skull
// stripping) are lines of the application table
// (fMainWindowApplicationTable.cpp).
#include "fMainWindow.h"

#include "ApplicationFailure.h"
#include "DerivedImageWriting.h"
#include "FileSystem.h"
#include "ImageInFileGeometry.h"
#include "ImageWriteError.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "Pickers.h"
#include "PreprocessingRuns.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "UserInteraction.h"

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
      const std::string failure = "The de-noised image could not be written to '" + outputFile + "'";
      try
      {
        if (result.slice)
        {
          WriteDerivedImageFileOrThrow(result.slice, outputFile, source.mFileName);
        }
        else
        {
          WriteDerivedImageFileOrThrow(ImageInFileGeometry(result.volume, source), outputFile, source.mFileName);
        }
      }
      catch (const ImageWriteError& error)
      {
        throw ApplicationFailure(failure + ": " + error.Reason());
      }
      if (!orvel::isFile(outputFile))
      {
        throw ApplicationFailure(failure + ".");
      }
      return outputFile;
    },
    "Error in Susan noise removal!!");
  loadApplicationResult(written, "Susan noise removal finished");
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
    WriteDerivedImageFileOrThrow(ImageInFileGeometry(*normalised, source), output, source.mFileName);
  }
  catch (const ImageWriteError& error)
  {
    updateProgress(0, "WhiteStripe failed", 100);
    showModalMessage("The normalized image could not be written to '" + output + "': " + error.Reason(), this, "Error");
    return;
  }
  catch (const std::exception& error)
  {
    updateProgress(0, "WhiteStripe failed", 100);
    showModalMessage("The normalized image could not be written to '" + output + "': " + error.what(), this, "Error");
    return;
  }
  loadApplicationResult(output, "WhiteStripe done");
}
