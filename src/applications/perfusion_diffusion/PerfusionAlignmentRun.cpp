/*
 * Runs the alignment for one set of parameters and writes its images, curves and plot into the
 * output folder. The input is checked first, then PerfusionAlignment fills four curves and returns
 * the kept volumes, which are joined into one series for writing. Refused input, a failed
 * alignment and failed image writing are raised as ApplicationFailure.
 */
#include "PerfusionAlignmentRun.h"

#include "ApplicationFailure.h"
#include "FeatureCsvWriters.h"
#include "FileSystem.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "PerfusionAlignment.h"
#include "PerfusionDerivativesRun.h"

void RunPerfusionAlignment(const PerfusionAlignmentParameters& parameters, const std::string& logFile,
                           const std::function<void(double)>& progress)
{
  const auto report = [&](double share)
  {
    // The callback is optional; calling an empty std::function would throw std::bad_function_call.
    if (progress)
    {
      progress(share);
    }
  };
  if (!orvel::isFile(parameters.inputImage))
  {
    throw ApplicationFailure("Input DSC-MRI Image passed is not a valid file, please re-check");
  }
  if (const std::string problem = PerfusionSeriesFileProblem(parameters.inputImage, "Perfusion alignment");
      !problem.empty())
  {
    throw ApplicationFailure(problem);
  }
  report(0.1);
  PerfusionAlignment alignment;
  if (!logFile.empty())
  {
    alignment.m_Logger.UseNewFile(logFile);
  }
  PerfusionAlignment::Curve original, interpolated, revised, truncated;
  // The base level goes in before the drop depth. Both are int, so swapping them would compile and
  // align to the wrong targets.
  const PerfusionAlignment::Result result = alignment.Run(
    parameters.inputImage, parameters.maskImage, parameters.pointsBefore, parameters.pointsAfter,
    parameters.echoTime, parameters.outputEchoTime, parameters.intensityBeforeDrop, parameters.intensityDrop,
    original, interpolated, revised, truncated);
  // Run signals failure by empty volumes, not by throwing. This has to precede JoinImages, which
  // throws for an empty list.
  if (result.volumes.empty())
  {
    throw ApplicationFailure("Something went wrong and Tevra could not align the perfusion signal correctly. Please "
                             "use CLI for detailed error report.");
  }
  report(0.6);
  const std::string& folder = parameters.outputFolder;
  // The joined series gets a time step of 1.0, whatever outputEchoTime is.
  const PerfusionAlignment::SeriesPointer aligned = JoinImages(result.volumes, 1.0, 5.0);
  try
  {
    WriteImageFileOrThrow(aligned, folder + "/perfusionAlignedImage.nii.gz");
    WriteImageFileOrThrow(result.mask, folder + "/calculatedMask.nii.gz");
  }
  catch (const ImageWriteError& error)
  {
    throw ApplicationFailure("The aligned images could not be written into '" + folder + "': " + error.Reason());
  }
  report(0.9);
  writeValuesCSV(original, folder + "/original_curve.csv", false);
  writeValuesCSV(interpolated, folder + "/interpolated_curve.csv", false);
  writeValuesCSV(revised, folder + "/revised_curve.csv", false);
  writeValuesCSV(truncated, folder + "/truncated_curve.csv", false);
  WriteCurvesPlot(alignment, folder + "/plot.jpg");
}
