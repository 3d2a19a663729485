#include "PerfusionDerivativesRun.h"

#include "ApplicationFailure.h"
#include "FileSystem.h"
#include "ImageInfo.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "PerfusionDerivatives.h"
#include "ToolkitError.h"

#include <exception>

std::string PerfusionSeriesFileProblem(const std::string& fileName, const std::string& application)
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

void RunPerfusionDerivatives(const PerfusionDerivativesParameters& parameters, const std::string& logFile,
                             const std::function<void(double)>& progress)
{
  const auto report = [&](double share)
  {
    if (progress)
    {
      progress(share);
    }
  };
  if (!orvel::isFile(parameters.inputImage))
  {
    throw ApplicationFailure("Input image passed is not a valid file, please re-check");
  }
  if (const std::string problem = PerfusionSeriesFileProblem(parameters.inputImage, "Perfusion derivatives");
      !problem.empty())
  {
    throw ApplicationFailure(problem);
  }
  // The run writes its average curve into the folder before any map; a
  // folder that cannot be made is refused with the reason.
  orvel::ensureFolder(parameters.outputFolder);
  // A DSC series takes seconds to read and its maps to write: the bar moves
  // with each part.
  report(0.1);
  PerfusionDerivatives<itk::Image<float, 4>> derivatives;
  derivatives.m_Logger.UseNewFile(logFile);
  derivatives.m_BaselineStartPercent = parameters.baselineStart;
  derivatives.m_BaselineEndPercent = parameters.baselineEnd;
  derivatives.m_RecoveryStartPercent = parameters.recoveryStart;
  derivatives.m_RecoveryEndPercent = parameters.recoveryEnd;
  const auto maps =
    derivatives.Run(parameters.inputImage, parameters.rcbv, parameters.psr, parameters.ph, parameters.outputFolder);
  if (maps.empty())
  {
    // The calculation's own reason (a curve file the full disk cut among
    // them) rather than a guess at it.
    throw ApplicationFailure(derivatives.m_ErrorMessage.empty()
                               ? "Perfusion derivatives were not calculated as expected. Please make sure that the "
                                 "input image does not contain negative values. Please see the log file for details: " +
                                   logFile
                               : "Perfusion derivatives were not calculated: " + derivatives.m_ErrorMessage +
                                   " Please see the log file for details: " + logFile);
  }
  struct Output
  {
    bool requested;
    const char* name;
    const char* file;
  };
  const Output outputs[] = { { parameters.psr, "PSR", "/PSR.nii.gz" },
                             { parameters.ph, "PH", "/PH.nii.gz" },
                             { parameters.rcbv, "ap-RCBV", "/ap-RCBV.nii.gz" } };
  // A map whose calculation failed stays empty: it is left out and named. A
  // map that could not be written is named with the writer's reason.
  std::string missing;
  std::string unwritten;
  for (std::size_t i = 0; i < 3; ++i)
  {
    if (!outputs[i].requested)
    {
      continue;
    }
    report(0.5 + 0.15 * static_cast<double>(i));
    if (i >= maps.size() || !maps[i])
    {
      missing += missing.empty() ? outputs[i].name : std::string(", ") + outputs[i].name;
      continue;
    }
    try
    {
      WriteImageFileOrThrow(maps[i], parameters.outputFolder + outputs[i].file);
    }
    catch (const ImageWriteError& error)
    {
      unwritten += std::string(unwritten.empty() ? "" : " ") + "The " + outputs[i].name +
                   " map could not be saved to '" + error.FileName() + "': " + error.Reason();
    }
  }
  if (!unwritten.empty())
  {
    throw ApplicationFailure(unwritten + (missing.empty() ? std::string() : " Not calculated: " + missing + ".") +
                             " Choose an output folder you can write to, or free space on its disk.");
  }
  if (!missing.empty())
  {
    throw ApplicationFailure("These perfusion derivatives could not be calculated or saved: " + missing +
                             ". Please see the log file for details: " + logFile);
  }
}
