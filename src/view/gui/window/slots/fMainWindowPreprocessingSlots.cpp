// SUSAN denoising of the selected image, the preprocessing action without a
// dialog of its own (its only question is the file it writes): through its
// entry in PreprocessingRuns on the application runner, computed on its
// display grid and written on the grid of its file, so that the result loads
// beside it; and the loading of a result an application wrote. The
// applications with a dialog are lines of the application table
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
