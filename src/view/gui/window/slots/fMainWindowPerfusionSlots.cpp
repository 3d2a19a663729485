// The perfusion runs of the main window: derivative maps (PSR, PH, ap-RCBV)
// and the alignment of a DSC-MRI series, each started by its dialog's signal.
// The work is done by the perfusion analysis; these slots check the input,
// write the results into the chosen folder and report. Nothing is loaded
// into the viewer.
#include "fMainWindow.h"

#include "FeatureCsvWriters.h"
#include "FileSystem.h"
#include "ImageInfo.h"
#include "ImageWriting.h"
#include "MessageBoxes.h"
#include "PerfusionAlignment.h"
#include "PerfusionDerivatives.h"
#include "TevraGlobals.h"
#include "ToolkitError.h"

#include <exception>
#include <string>
#include <vector>

namespace
{
// Why the file cannot be the series of the application: its header holds
// damaged values (the checked reader's words, naming the file), or it names
// no 4-D image (also when no image IO can read it). Empty for a 4-D image.
std::string SeriesFileProblem(const std::string& fileName, const std::string& application)
{
  try
  {
    orvel::ImageInfo info(fileName);
    if (info.GetImageDimensions() == 4)
    {
      return std::string();
    }
  }
  catch (const orvel::ToolkitError& damaged)
  {
    return damaged.what();
  }
  catch (const std::exception&)
  {
  }
  return application + " requires a perfusion (i.e., 4D image) as input";
}
} // namespace

void fMainWindow::CallPerfusionMeasuresCalculation(const bool rcbv, const bool psr, const bool ph,
                                                   const int baselineStart, const int baselineEnd,
                                                   const int recoveryStart, const int recoveryEnd,
                                                   const std::string inputfile, const std::string outputFolder)
{
  if (!orvel::isFile(inputfile))
  {
    showModalMessage("Input image passed is not a valid file, please re-check", this, "Error");
    return;
  }
  if (const std::string problem = SeriesFileProblem(inputfile, "Perfusion derivatives"); !problem.empty())
  {
    showModalMessage(problem, nullptr, "Error");
    return;
  }
  try
  {
    // The run writes its average curve into the folder before any map.
    if (!orvel::exists(outputFolder))
    {
      orvel::createDir(outputFolder);
    }
    // A DSC series takes seconds to read and its maps to write: the bar
    // moves with each part.
    updateProgress(10, "Perfusion derivatives: reading the series and computing the maps", 100);
    PerfusionDerivatives<itk::Image<float, 4>> derivatives;
    derivatives.m_Logger.UseNewFile(dailyLogFile);
    derivatives.m_BaselineStartPercent = baselineStart;
    derivatives.m_BaselineEndPercent = baselineEnd;
    derivatives.m_RecoveryStartPercent = recoveryStart;
    derivatives.m_RecoveryEndPercent = recoveryEnd;
    const auto maps = derivatives.Run(inputfile, rcbv, psr, ph, outputFolder);
    if (maps.empty())
    {
      updateProgress(0, "Perfusion derivatives failed", 100);
      showModalMessage("Perfusion derivatives were not calculated as expected. Please make sure that the input "
                       "image does not contain negative values. Please see the log file for details: " +
                         dailyLogFile,
                       this, "Error");
      return;
    }
    struct Output
    {
      bool requested;
      const char* name;
      const char* file;
    };
    const Output outputs[] = { { psr, "PSR", "/PSR.nii.gz" },
                               { ph, "PH", "/PH.nii.gz" },
                               { rcbv, "ap-RCBV", "/ap-RCBV.nii.gz" } };
    // A map whose calculation failed stays empty: it is left out and named.
    std::string missing;
    for (std::size_t i = 0; i < 3; ++i)
    {
      if (!outputs[i].requested)
      {
        continue;
      }
      updateProgress(static_cast<qint64>(50 + 15 * i), std::string("Perfusion derivatives: writing ") + outputs[i].name,
                     100);
      if (i >= maps.size() || !maps[i] || !WriteImageFile(maps[i], outputFolder + outputs[i].file))
      {
        missing += missing.empty() ? outputs[i].name : std::string(", ") + outputs[i].name;
      }
    }
    if (!missing.empty())
    {
      updateProgress(0, "Perfusion derivatives failed", 100);
      showModalMessage("These perfusion derivatives could not be calculated or saved: " + missing +
                         ". Please see the log file for details: " + dailyLogFile,
                       this, "Error");
      return;
    }
    updateProgress(100, "Perfusion derivatives saved", 100);
    showNonModalMessage("Perfusion derivatives have been saved at the specified locations.", this, "Output Results");
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Perfusion derivatives failed: ") + error.what(), this, "Error");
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
  if (const std::string problem = SeriesFileProblem(inputfilename, "Perfusion alignment"); !problem.empty())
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
