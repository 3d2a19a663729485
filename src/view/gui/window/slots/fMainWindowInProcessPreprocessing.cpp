// The in-process stand-ins for the outside preprocessing and registration
// programs: when a program is not installed, the registration and bias
// correction slots run the same operation with the preprocessing library on
// a worker thread, with progress, and write the files the program would.
#include "fMainWindow.h"

#include "BiasFieldCorrection.h"
#include "DerivedImageWriting.h"
#include "ImageReading.h"
#include "ImageRegistration.h"
#include "Logging.h"
#include "TevraGlobals.h"
#include "WorkerThreadRun.h"

#include <cmath>
#include <stdexcept>

namespace
{
using Image3D = itk::Image<float, 3>;

// Turns a null read into an exception, so the callers can use the image without testing it. The
// word passed in what names the file's role in the message.
Image3D::Pointer ReadOrThrow(const std::string& file, const char* what)
{
  const Image3D::Pointer image = ReadImage<Image3D>(file);
  if (!image)
  {
    throw std::runtime_error(std::string("the ") + what + " '" + file + "' could not be read as an image");
  }
  return image;
}
} // namespace

void fMainWindow::registerFileInProcess(const std::string& fixedFile, const std::string& movingFile,
                                        const std::string& outputFile, const std::string& transformFile,
                                        const RegistrationSettings& settings, int fromPercent, int toPercent)
{
  // Both files are read before any work starts, so an unreadable one ends the run with no output
  // written.
  const Image3D::Pointer fixed = ReadOrThrow(fixedFile, "fixed image");
  const Image3D::Pointer moving = ReadOrThrow(movingFile, "moving image");
  const std::string note = RegistrationMetricNote(settings.metric);
  // The log names the metric by its note when there is one, otherwise by the setting itself.
  orvel::Logging(dailyLogFile, "Registering '" + movingFile + "' to '" + fixedFile + "' in-process (" +
                                 (note.empty() ? settings.metric : note) + ").");
  RegistrationResult result;
  // The work fills result by reference and reads the local images, so the run has to be over
  // before result is used below.
  RunOnWorkerThread([&](const std::function<void(double)>& report)
                    { result = RegisterImages(fixed, moving, settings, report); },
                    [&](double share)
                    {
                      // Maps the share of work done, 0 to 1, onto the caller's part of the bar:
                      // from 20 to 60 percent, a share of 0.25 gives 20 + 10 = 30.
                      updateProgress(fromPercent + static_cast<int>(std::lround(share * (toPercent - fromPercent))),
                                     "processing Registration", 100);
                    });
  // Values of the moving image on the fixed image's grid.
  if (!WriteDerivedImageFile(result.registered, outputFile, movingFile, fixedFile))
  {
    throw std::runtime_error("the registered image could not be written to '" + outputFile + "'");
  }
  // An empty name means the caller wants no transform file. It is written after the image, so a
  // failed image write leaves no new transform behind.
  if (!transformFile.empty())
  {
    WriteTransformFile(result.transform, transformFile);
  }
}

// Follows the same path as registerFileInProcess: read, run on the worker, write, with failures
// thrown to the caller.
void fMainWindow::correctBiasInProcess(const std::string& inputFile, const std::string& outputFile,
                                       const BiasCorrectionSettings& settings)
{
  const Image3D::Pointer image = ReadOrThrow(inputFile, "image to correct");
  const std::string note = BiasCorrectionMethodNote(settings.method);
  orvel::Logging(dailyLogFile, "Correcting the bias field in-process (" + (note.empty() ? settings.method : note) + ").");
  Image3D::Pointer corrected;
  // The bar runs from 5 to 85 percent during the correction, so a share of 0.5 shows 45 and the
  // writing below still has room before 100.
  RunOnWorkerThread(
    [&](const std::function<void(double)>& report) { corrected = CorrectBiasField(image, settings, report); },
    [&](double share)
    { updateProgress(5 + static_cast<int>(std::lround(share * 80)), "Bias correction in process", 100); });
  // The input file is passed along with the result, as the image the corrected one derives from.
  if (!WriteDerivedImageFile(corrected, outputFile, inputFile))
  {
    throw std::runtime_error("the corrected image could not be written to '" + outputFile + "'");
  }
}
