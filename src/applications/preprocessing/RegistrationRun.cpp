/*
 * Registers a list of moving images onto one fixed image, either through the outside program or
 * in-process. RunRegistration chooses the road once for the run, except that label images go
 * in-process whatever is installed. InProcessRegistrationSettings turns the dialog's parameters
 * into checked settings, and RegisterImageFile reads, registers and writes one image with them.
 * Images are handled one after another, and a failure ends the run by an exception while the
 * outputs of earlier images stay.
 */
#include "RegistrationRun.h"

#include "ApplicationFailure.h"
#include "DerivedImageWriting.h"
#include "FileSystem.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "Logging.h"
#include "ToolCommands.h"
#include "ToolOutputs.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

namespace
{
using Image3D = itk::Image<float, 3>;

// NIFTI_INTENT_LABEL: the voxels are indices into a list of labels.
constexpr int kLabelIntent = 1002;

// {100, 50, 5} becomes "100x50x5" and an empty list an empty text. Both the outside program's
// choices and the error messages use this form.
std::string JoinedByX(const std::vector<unsigned int>& numbers)
{
  std::string text;
  for (const unsigned int number : numbers)
  {
    text += (text.empty() ? "" : "x") + std::to_string(number);
  }
  return text;
}

// The name given by the caller is compared as plain text and decides without opening the file.
// Otherwise the file's intent code decides, and a file whose intent ReadNiftiIntent does not
// deliver counts as no label image.
bool IsLabelImageFile(const std::string& file, const std::string& knownLabels)
{
  if (!knownLabels.empty() && file == knownLabels)
  {
    return true;
  }
  NiftiIntent intent;
  return ReadNiftiIntent(file, intent) && intent.code == kLabelIntent;
}

// Turns a read error into a RegistrationError that says which role the file had, since the reader
// knows only its name.
Image3D::Pointer ReadOrThrow(const std::string& file, const char* what)
{
  try
  {
    return ReadImage<Image3D>(file);
  }
  catch (const ImageReadError& error)
  {
    throw RegistrationError(std::string("the ") + what + " '" + file + "' could not be read as an image. " +
                            error.what());
  }
}

} // namespace

// Throws RegistrationError for the first number that does not fit, so settings that come back have
// passed the checks for their mode and metric.
RegistrationSettings InProcessRegistrationSettings(const RegistrationParameters& parameters)
{
  using Mode = RegistrationParameters::Mode;
  if (parameters.mode == Mode::Deformable)
  {
    throw RegistrationError("a deformable registration is done only by the outside registration program, which is "
                            "not installed; choose a rigid or an affine registration");
  }
  RegistrationSettings settings;
  settings.metric = parameters.metric;
  // Radii matter only to NCC, so for another metric they are neither checked nor copied.
  if (parameters.metric == RegistrationParameters::Metric::NCC)
  {
    bool fits = parameters.radii.size() == 3;
    // The size test comes first and ends the loop at once, which keeps the index within a list of
    // another length. The numbers are unsigned, so only the upper end needs a test.
    for (std::size_t axis = 0; fits && axis < 3; ++axis)
    {
      fits = parameters.radii[axis] <= 100;
      settings.radii[axis] = parameters.radii[axis];
    }
    if (!fits)
    {
      throw RegistrationError("the radii '" + JoinedByX(parameters.radii) +
                              "' are not three whole numbers from 0 to 100 joined by 'x'");
    }
  }
  // The number of entries is the number of resolution levels. An empty list fails here, as the
  // loop below would find nothing wrong with it.
  bool fits = !parameters.iterations.empty() && parameters.iterations.size() <= 6;
  for (const unsigned int count : parameters.iterations)
  {
    fits = fits && count >= 1 && count <= 100000;
  }
  if (!fits)
  {
    throw RegistrationError("the iterations '" + JoinedByX(parameters.iterations) +
                            "' are not one to six whole numbers from 1 to 100000 joined by 'x' (e.g. 100x50x5)");
  }
  settings.iterations = parameters.iterations;
  // Rigid unless the mode is affine with 12 degrees of freedom: affine with 6 runs as rigid, and
  // in rigid mode the degrees of freedom are not looked at.
  settings.mode = RegistrationSettings::Mode::Rigid;
  if (parameters.mode == Mode::Affine)
  {
    if (parameters.degreesOfFreedom != 12 && parameters.degreesOfFreedom != 6)
    {
      throw RegistrationError("the degrees of freedom '" + std::to_string(parameters.degreesOfFreedom) +
                              "' cannot be registered here: give 12 (affine) or 6 (rigid)");
    }
    if (parameters.degreesOfFreedom == 12)
    {
      settings.mode = RegistrationSettings::Mode::Affine;
    }
  }
  return settings;
}

// Both images are read and registered before anything is written, so an error up to there leaves
// no output. The image is written before the transform, and an empty transformFile means that no
// transform is wanted.
void RegisterImageFile(const std::string& fixedFile, const std::string& movingFile, const std::string& outputFile,
                       const std::string& transformFile, const RegistrationSettings& settings,
                       const std::function<void(double)>& progress)
{
  const Image3D::Pointer fixed = ReadOrThrow(fixedFile, "fixed image");
  const Image3D::Pointer moving = ReadOrThrow(movingFile, "moving image");
  const RegistrationResult result = RegisterImages(fixed, moving, settings, progress);
  // Values of the moving image on the fixed image's grid.
  if (!WriteDerivedImageFile(result.registered, outputFile, movingFile, fixedFile))
  {
    throw RegistrationError("the registered image could not be written to '" + outputFile + "'");
  }
  if (!transformFile.empty())
  {
    WriteTransformFile(result.transform, transformFile);
  }
}

// Works through the moving images in order and reports progress over the whole list. It throws at
// the first image that fails; later ones are then not started.
RegistrationRunResult RunRegistration(const RegistrationParameters& parameters, const launchers::ToolProgram& program,
                                      const std::string& labelImage, const std::function<void(double)>& progress)
{
  // The caller may pass no callback, and calling an empty std::function would throw.
  const auto report = [&](double share)
  {
    if (progress)
    {
      progress(share);
    }
  };
  RegistrationRunResult result;
  // The record file's name is taken from the first moving image below, so an empty list has to
  // leave here.
  if (parameters.movingImages.empty())
  {
    return result;
  }
  const bool rigid = parameters.mode == RegistrationParameters::Mode::Rigid;
  const bool affine = parameters.mode == RegistrationParameters::Mode::Affine;
  // Without the outside program, rigid and affine registrations run
  // in-process; the settings are checked before any work.
  std::optional<RegistrationSettings> inProcess;
  if (!program.Installed())
  {
    program.Log("The tool program 'Preprocessing' is not installed at '" + program.path + "': registering in-process.");
    // Throws for a deformable mode or unsuitable numbers before the first image is touched. Having
    // a value also marks the in-process road in the loop.
    inProcess = InProcessRegistrationSettings(parameters);
  }
  launchers::RegistrationChoice choice;
  // One choice serves every moving image, both for the outside program's arguments and for the
  // record line.
  choice.fixedImage = parameters.fixedImage;
  choice.metric = RegistrationMetricName(parameters.metric);
  choice.radii = JoinedByX(parameters.radii);
  choice.iterations = JoinedByX(parameters.iterations);
  choice.degreesOfFreedom = std::to_string(parameters.degreesOfFreedom);
  choice.rigid = rigid;
  choice.affine = affine;
  // The whole run shares one record file, named after the first image's matrix.
  const std::string recordFile = launchers::registrationRecordFile(parameters.movingImages.front().matrix);
  const std::size_t count = parameters.movingImages.size();
  for (std::size_t i = 0; i < count; ++i)
  {
    const RegistrationParameters::MovingImage& moving = parameters.movingImages[i];
    // Checked as each image's turn comes, so images before a missing one are already done.
    if (!orvel::isFile(moving.image))
    {
      throw ApplicationFailure("Input file '" + std::to_string(i) + "' is undefined; please check");
    }
    // With four images, the second one half done reports (1 + 0.5) / 4 = 0.375.
    const auto share = [&](double done) { report((static_cast<double>(i) + done) / static_cast<double>(count)); };
    share(0.0);
    // Only a matrix that this run creates under a temporary name is removed
    // afterwards; a file that was there before stays.
    const bool temporaryMatrix = launchers::isTemporaryMatrixName(moving.matrix) && !launchers::lastWritten(moving.matrix);
    // Taken before registering, so that an output left by an earlier run can be told from one
    // written now.
    const auto outputBefore = launchers::lastWritten(moving.output);
    // A label image is carried over voxel by voxel: here, since the outside
    // program's arguments offer no interpolation.
    const bool labels = IsLabelImageFile(moving.image, labelImage);
    // A matrix the user did not ask for is not written at all.
    const std::string transform = temporaryMatrix ? std::string() : moving.matrix;
    if (labels)
    {
      // With the outside program installed the mode has not been checked yet, so a deformable
      // label image is stopped here with its own reason.
      if (!rigid && !affine)
      {
        throw RegistrationError("the label image '" + moving.image +
                                "' can be registered rigidly or affinely only: the deformable registration "
                                "interpolates linearly and would blend its labels; choose Rigid or Affine");
      }
      // Built anew because inProcess is empty when the outside program is installed. The
      // in-process limits therefore apply to label images on either road and may throw here.
      RegistrationSettings settings = InProcessRegistrationSettings(parameters);
      // Nearest neighbour copies an existing label; a linear mean of labels 2 and 4 would give 3,
      // another structure.
      settings.interpolation = RegistrationSettings::Interpolation::NearestNeighbour;
      RegisterImageFile(parameters.fixedImage, moving.image, moving.output, transform, settings, share);
    }
    else if (inProcess)
    {
      const std::string note = RegistrationMetricNote(inProcess->metric);
      program.Log("Registering '" + moving.image + "' to '" + parameters.fixedImage + "' in-process (" +
                  (note.empty() ? RegistrationMetricName(inProcess->metric) : note) + ").");
      RegisterImageFile(parameters.fixedImage, moving.image, moving.output, transform, *inProcess, share);
    }
    else if (program.run(program.path,
                         launchers::registrationArguments(choice, moving.image, moving.output, moving.matrix)) != 0)
    {
      // Any exit status other than zero counts as a failure.
      throw ApplicationFailure("Couldn't register with the default parameters; please use command line functionality");
    }
    // A zero exit status does not prove that a file was written: the output must exist, be a file
    // and have another time than before.
    if (!launchers::lastWritten(moving.output) || !orvel::isFile(moving.output) || launchers::lastWritten(moving.output) == outputBefore)
    {
      throw ApplicationFailure("Registration did not write its output image '" + moving.output + "'.");
    }
    // The in-process roads got an empty name for a temporary matrix; the outside program was given
    // the name itself, so its file is removed here.
    if (temporaryMatrix && orvel::isFile(moving.matrix))
    {
      std::error_code error;
      // The overload with an error code does not throw, so a matrix that cannot be deleted does
      // not fail a finished registration.
      std::filesystem::remove(moving.matrix, error);
    }
    result.note = inProcess ? RegistrationMetricNote(inProcess->metric) : std::string();
    if (labels)
    {
      // The separator is added only when a note on the metric stands before it.
      result.note +=
        std::string(result.note.empty() ? "" : "; ") + "labels carried over by nearest-neighbour interpolation";
    }
    // Rewritten after each finished image, so a failure at a later image still leaves a record of
    // the run. The choice is the same each time; only the time differs.
    std::ofstream record(recordFile, std::ios::out | std::ios::trunc);
    record << launchers::registrationRecordLine(choice, static_cast<long long>(std::time(nullptr)));
  }
  // The outside program's road reports only the start of each image, so the end has to be reported
  // here.
  report(1.0);
  return result;
}
