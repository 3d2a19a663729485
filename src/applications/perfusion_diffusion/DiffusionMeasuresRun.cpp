/*
 * Checks the input files, has DiffusionDerivatives compute all the maps, writes the chosen ones
 * and, if asked, registers them onto a fixed image. One table of measures drives every stage, and
 * the stages hand over through files in the output folder whose names are built from the table.
 * Registration runs either in-process, map by map, or through the external program in two passes.
 * Failures detected here leave as ApplicationFailure, so files written before one stay in the
 * folder.
 */
#include "DiffusionMeasuresRun.h"

#include "ApplicationFailure.h"
#include "DiffusionDerivatives.h"
#include "DiffusionTensorMaps.h"
#include "FileSystem.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "RegistrationRun.h"
#include "ToolCommands.h"
#include "ToolOutputs.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <vector>

namespace
{
// Position in the computed maps, chosen, and file name of each measure.
struct Measure
{
  // Index into the list returned by DiffusionDerivatives::Run; it also spaces the progress steps
  // while the maps are written.
  std::size_t position;
  bool chosen;
  // Stem of every file of this measure: the map itself, its "unregistered_" copy and its "affine_"
  // transform.
  std::string name;
};

// The registered trace map is a new file, written by the registration
// program or the in-process resampling: it gets the note saying what it
// holds, as the unregistered map has it.
void NoteRegisteredTraceMap(const std::string& file)
{
  DiffusionDerivatives::MapPointer map;
  try
  {
    map = ReadImage<DiffusionDerivatives::MapType>(file);
  }
  catch (const ImageReadError& error)
  {
    throw ApplicationFailure("The registered map '" + file + "' could not be read back. " + error.what());
  }
  DiffusionTensorMaps::NoteTraceMap(*map);
  try
  {
    // The note exists only in memory until the image is written, so the file just read is
    // overwritten with the same voxels plus the note.
    WriteImageFileOrThrow<DiffusionDerivatives::MapType>(map, file);
  }
  catch (const ImageWriteError& error)
  {
    throw ApplicationFailure("The map '" + file + "' could not be written: " + error.Reason());
  }
}
} // namespace

void RunDiffusionMeasures(const DiffusionMeasuresParameters& parameters, const launchers::ToolProgram& registration,
                          const std::function<void(double)>& progress)
{
  const auto report = [&](double share)
  {
    // The callback defaults to an empty std::function, and calling one of those throws.
    if (progress)
    {
      progress(share);
    }
  };
  // The order decides which message the user sees when several files are missing: the b-vector
  // file is named first, the series last.
  const std::pair<const std::string*, const char*> inputs[] = {
    { &parameters.bVectorFile, "BVec passed is not a valid file, please re-check" },
    { &parameters.bValueFile, "BVal passed is not a valid file, please re-check" },
    { &parameters.maskImage, "Mask Image is not a valid file, please re-check" },
    { &parameters.inputImage, "Input Image is not a valid file, please re-check" },
  };
  for (const auto& [file, message] : inputs)
  {
    if (!orvel::isFile(*file))
    {
      throw ApplicationFailure(message);
    }
  }
  const std::string& folder = parameters.outputFolder;
  // The positions must follow the order in which Run returns its maps: FA, trace, radial, axial,
  // b0. A wrong number would write one measure under another's name.
  const Measure measures[] = { { 0, parameters.fractionalAnisotropy, "FractionalAnisotropy" },
                               { 1, parameters.trace, "ApparentDiffusionCoefficient" },
                               { 2, parameters.radialDiffusivity, "RadialDiffusivity" },
                               { 3, parameters.axialDiffusivity, "AxialDiffusivity" },
                               { 4, parameters.b0, "b0" } };
  // A whole-brain series takes seconds to read and fit and its maps to
  // write. Registering the maps takes ten times longer than the rest: then it
  // has most of the bar.
  report(parameters.registration ? 0.02 : 0.1);
  DiffusionDerivatives derivatives;
  const std::vector<DiffusionDerivatives::MapPointer> maps =
    derivatives.Run(parameters.inputImage, parameters.maskImage, parameters.bValueFile, parameters.bVectorFile, folder);
  // All five maps are required even if fewer are chosen, because the table may index up to
  // position 4. An empty list is how Run reports failure.
  if (maps.size() < 5)
  {
    throw ApplicationFailure("The diffusion measures could not be computed: " + derivatives.m_ErrorMessage);
  }
  // Passing an error code keeps create_directories from throwing; a folder that cannot be made is
  // left for the writing of the maps to report.
  std::error_code folderError;
  std::filesystem::create_directories(folder, folderError);
  const auto writeMap = [&](const Measure& measure, const std::string& file)
  {
    try
    {
      WriteImageFileOrThrow<DiffusionDerivatives::MapType>(maps[measure.position], file);
    }
    catch (const ImageWriteError& error)
    {
      throw ApplicationFailure("The map '" + file + "' could not be written: " + error.Reason());
    }
  };
  // With registration the plain name stays free for the registered map, and the prefixed file
  // becomes the input of the registration.
  const std::string prefix = parameters.registration ? "/unregistered_" : "/";
  for (const Measure& measure : measures)
  {
    if (measure.chosen)
    {
      // Without registration the steps run from 0.5 to 0.9. With it they run from 0.05 to 0.09,
      // staying below the 0.1 at which registration starts.
      report((parameters.registration ? 0.05 : 0.5) + (parameters.registration ? 0.01 : 0.1) * measure.position);
      writeMap(measure, folder + prefix + measure.name + ".nii.gz");
    }
  }
  if (!parameters.registration)
  {
    return;
  }
  // Used as a divisor for the progress below, but only inside loops over chosen measures, so it is
  // at least 1 there.
  const int chosen = static_cast<int>(
    std::count_if(std::begin(measures), std::end(measures), [](const Measure& measure) { return measure.chosen; }));
  const std::string& fixed = parameters.registrationFixedImage;
  if (!registration.Installed())
  {
    registration.Log("The registration tool 'rundle' is not installed at '" + registration.path +
                     "': registering the maps in-process.");
    RegistrationParameters rigid;
    rigid.mode = RegistrationParameters::Mode::Rigid;
    rigid.metric = RegistrationMetric::MI;
    rigid.iterations = { 100, 50, 25 };
    int done = 0;
    for (const Measure& measure : measures)
    {
      if (measure.chosen)
      {
        // Each map is registered on its own and gets its own transform. The callback turns the
        // share of one map into the share of the whole: with 2 maps chosen, 1 done and the second
        // half finished, it reports 0.1 + 0.9 * 1.5 / 2 = 0.775.
        RegisterImageFile(fixed, folder + "/unregistered_" + measure.name + ".nii.gz",
                          folder + "/" + measure.name + ".nii.gz", folder + "/affine_" + measure.name + ".mat", rigid,
                          [&](double share) { report(0.1 + 0.9 * (done + share) / chosen); });
        ++done;
      }
    }
    if (parameters.trace)
    {
      NoteRegisteredTraceMap(folder + "/ApparentDiffusionCoefficient.nii.gz");
    }
    return;
  }
  // Every transform is computed before any map is resampled; a failure of
  // either stage is reported once, after all runs of that stage. Each
  // program run is one step.
  int done = 0;
  // The counter done lives outside the lambda, so both stages share one scale of 2 * chosen steps.
  // With 2 maps the four program runs report 0.1, 0.325, 0.55 and 0.775.
  const auto runStage = [&](const auto& arguments, const std::string& written, const char* message)
  {
    bool failed = false;
    for (const Measure& measure : measures)
    {
      if (measure.chosen)
      {
        report(0.1 + 0.45 * done++ / chosen);
        const std::string file = folder + written + measure.name + (written == "/affine_" ? ".mat" : ".nii.gz");
        // Taken before the run so that a file left by an earlier run does not pass for this run's
        // result.
        const auto before = launchers::lastWritten(file);
        // The run stands first and failed last in the condition, so an earlier failure neither
        // skips the remaining runs nor gets lost. A zero exit code is not enough; the expected
        // file must have been written too.
        failed = registration.run(registration.path, arguments(measure)) != 0 || !launchers::writtenSince(file, before) || failed;
      }
    }
    if (failed)
    {
      throw ApplicationFailure(message);
    }
  };
  // This stage must finish first, since the resampling below reads the "affine_" files it writes.
  runStage(
    [&](const Measure& measure)
    {
      return launchers::rundleTransformArguments(fixed, folder + "/unregistered_" + measure.name + ".nii.gz",
                                                 folder + "/affine_" + measure.name + ".mat");
    },
    "/affine_", "Something went wrong when generating transforms with Rundle.\n");
  runStage(
    [&](const Measure& measure)
    {
      return launchers::rundleResampleArguments(fixed, folder + "/affine_" + measure.name + ".mat",
                                                folder + "/unregistered_" + measure.name + ".nii.gz",
                                                folder + "/" + measure.name + ".nii.gz");
    },
    "/", "Something went wrong when registering final output with Rundle.\n");
  // Comes after the resampling, which creates the file that receives the note.
  if (parameters.trace)
  {
    NoteRegisteredTraceMap(folder + "/ApparentDiffusionCoefficient.nii.gz");
  }
}
