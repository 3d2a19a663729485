// The perfusion runs of the main window: derivative maps (PSR, PH, ap-RCBV)
// and the alignment of a DSC-MRI series, each started by its dialog's signal.
// The work is done by the perfusion analysis; these slots check the input,
// write the results into the chosen folder and report. Nothing is loaded
// into the viewer.
#include "fMainWindow.h"

#include "FeatureCsvWriters.h"
#include "FileSystem.h"
#include "ImageWriting.h"
#include "MessageBoxes.h"
#include "PerfusionAlignment.h"
#include "PerfusionDerivativesRun.h"
#include "TevraGlobals.h"

#include <exception>
#include <string>
#include <vector>

void fMainWindow::CallPerfusionMeasuresCalculation(const bool rcbv, const bool psr, const bool ph,
                                                   const int baselineStart, const int baselineEnd,
                                                   const int recoveryStart, const int recoveryEnd,
                                                   const std::string inputfile, const std::string outputFolder)
{
  const PerfusionDerivativesParameters parameters{ rcbv,          psr,         ph,        baselineStart, baselineEnd,
                                                   recoveryStart, recoveryEnd, inputfile, outputFolder };
  if (applicationRunner().RunWork(
        "Perfusion derivatives",
        [&](const ApplicationRunner::Progress& progress)
        { RunPerfusionDerivatives(parameters, dailyLogFile, progress); },
        "Perfusion derivatives failed"))
  {
    updateProgress(100, "Perfusion derivatives saved", 100);
    showNonModalMessage("Perfusion derivatives have been saved at the specified locations.", this, "Output Results");
  }
}

void fMainWindow::CallPerfusionAlignmentCalculation(double echotime, double echotimeOutput, int before, int after,
                                                    int mean, int scale, const std::string inputfilename,
                                                    const std::string inputmaskname, const std::string outputFolder)
{
  if (!orvel::isFile(inputfilename))
  {
    showModalMessage("Input DSC-MRI Image passed is not a valid file, please re-check", this, "Error");
    return;
  }
  if (const std::string problem = PerfusionSeriesFileProblem(inputfilename, "Perfusion alignment"); !problem.empty())
  {
    showModalMessage(problem, nullptr, "Error");
    return;
  }
  try
  {
    updateProgress(10, "Perfusion alignment: reading and aligning the series", 100);
    PerfusionAlignment alignment;
    alignment.m_Logger.UseNewFile(dailyLogFile);
    PerfusionAlignment::Curve original, interpolated, revised, truncated;
    const PerfusionAlignment::Result result =
      alignment.Run(inputfilename, inputmaskname, before, after, echotime, echotimeOutput, scale, mean, original,
                    interpolated, revised, truncated);
    if (result.volumes.empty())
    {
      showModalMessage("Something went wrong and Tevra could not align the perfusion signal correctly. Please use "
                       "CLI for detailed error report.",
                       this, "Error");
      return;
    }
    updateProgress(60, "Perfusion alignment: writing the aligned series", 100);
    const PerfusionAlignment::SeriesPointer aligned = JoinImages(result.volumes, 1.0, 5.0);
    if (!WriteImageFile(aligned, outputFolder + "/perfusionAlignedImage.nii.gz") ||
        !WriteImageFile(result.mask, outputFolder + "/calculatedMask.nii.gz"))
    {
      showModalMessage("The aligned images could not be written into '" + outputFolder + "'.", this, "Error");
      return;
    }
    updateProgress(90, "Perfusion alignment: writing the curves", 100);
    writeValuesCSV(original, outputFolder + "/original_curve.csv", false);
    writeValuesCSV(interpolated, outputFolder + "/interpolated_curve.csv", false);
    writeValuesCSV(revised, outputFolder + "/revised_curve.csv", false);
    writeValuesCSV(truncated, outputFolder + "/truncated_curve.csv", false);
    WriteCurvesPlot(alignment, outputFolder + "/plot.jpg");
    updateProgress(100, "Perfusion alignment saved", 100);
    showNonModalMessage("Aligned images have been saved at the specified location.", this, "Output Results");
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Perfusion alignment failed: ") + error.what(), this, "Error");
  }
}
