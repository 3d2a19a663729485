/*
 * Registers a list of moving images onto one fixed image, one after another, either by launching
 * the outside program or by reading, registering and writing in this process. RunRegistration
 * picks the road for each image: label images go in-process even when the program is installed.
 * Both roads meet again at one check that the output file was freshly written, and only then is
 * the run record rewritten. Failures leave as exceptions, so the images finished before the
 * failing one keep their outputs and their record.
 */
#include "RegistrationRun.h"

#include "ApplicationFailure.h"
#include "DerivedImageWriting.h"
#include "FileSystem.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "ImageWriteError.h"
#include "Logging.h"
#include "ToolCommands.h"
#include "ToolOutputs.h"

#include <ctime>
#include <filesystem>
#include <fstream>

namespace
{
using Image3D = itk::Image<float, 3>;

// NIFTI_INTENT_LABEL: the voxels are indices into a list of labels.
constexpr int kLabelIntent = 1002;

// The name is compared as plain text, so the same file spelled by another path is recognised only
// if its header carries the label intent. A header whose intent cannot be read counts as an
// intensity image.
bool IsLabelImageFile(const std::string& file, const std::string& knownLabels)
{
  if (!knownLabels.empty() && file == knownLabels)
  {
    return true;
  }
  NiftiIntent intent;
  return ReadNiftiIntent(file, intent) && intent.code == kLabelIntent;
}

// Turns a read failure into the RegistrationError callers expect; "what" tells the user which of
// the two images was at fault.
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

std::vector<std::string> RegistrationProgramArguments(const RegistrationParameters& parameters,
                                                      const RegistrationParameters::MovingImage& moving)
{
  std::string metric = RegistrationMetricName(parameters.metric);
  // The radii go along for NCC only; for the other metrics they are ignored, whatever they hold.
  if (parameters.metric == RegistrationParameters::Metric::NCC)
  {
    metric += "-" + RegistrationNumbersText(parameters.radii);
  }
  std::string mode = RegistrationModeName(parameters.mode);
  // Only the affine mode carries its number, e.g. "Affine-12"; a rigid run passes plain "Rigid"
  // even if degreesOfFreedom still holds 12.
  if (parameters.mode == RegistrationParameters::Mode::Affine)
  {
    mode += "-" + std::to_string(parameters.degreesOfFreedom);
  }
  return { "-i",   moving.image,
           "-o",   moving.output,
           "-rIA", moving.matrix,
           "-rFI", parameters.fixedImage,
           "-rNI", RegistrationNumbersText(parameters.iterations),
           "-rME", metric,
           "-reg", mode };
}

// With the default settings, fixed image "f.nii" and 1000 seconds this gives
// "f.nii,NMI,Affine,100x50x5,1000". NCC inserts the radii as an extra field, so whoever parses the
// line must look at the metric before counting the fields behind it.
std::string RegistrationRecordLine(const RegistrationParameters& parameters, long long seconds)
{
  std::string line = parameters.fixedImage + "," + RegistrationMetricName(parameters.metric) + ",";
  if (parameters.metric == RegistrationParameters::Metric::NCC)
  {
    line += RegistrationNumbersText(parameters.radii) + ",";
  }
  return line + RegistrationModeName(parameters.mode) + "," + RegistrationNumbersText(parameters.iterations) + "," + std::to_string(seconds) + "\n";
}

void RegisterImageFile(const std::string& fixedFile, const std::string& movingFile, const std::string& outputFile,
                       const std::string& transformFile, const RegistrationParameters& settings,
                       const std::function<void(double)>& progress)
{
  // Called for its check alone, the returned mode is dropped: settings that cannot run in-process
  // fail before two images are loaded.
  InProcessRegistrationMode(settings);
  const Image3D::Pointer fixed = ReadOrThrow(fixedFile, "fixed image");
  const Image3D::Pointer moving = ReadOrThrow(movingFile, "moving image");
  const RegistrationResult result = RegisterImages(fixed, moving, settings, progress);
  // Values of the moving image on the fixed image's grid.
  try
  {
    WriteDerivedImageFileOrThrow(result.registered, outputFile, movingFile, fixedFile);
  }
  catch (const ImageWriteError& error)
  {
    throw RegistrationError("the registered image could not be written to '" + outputFile + "': " + error.Reason());
  }
  // RunRegistration passes an empty name for a temporary matrix. The image is written first, so a
  // failure here leaves the registered image on disk.
  if (!transformFile.empty())
  {
    WriteTransformFile(result.transform, transformFile);
  }
}

RegistrationRunResult RunRegistration(const RegistrationParameters& parameters, const launchers::ToolProgram& program,
                                      const std::string& labelImage, const std::function<void(double)>& progress)
{
  // The callback may be an empty std::function (the default), and calling that would throw.
  const auto report = [&](double share)
  {
    if (progress)
    {
      progress(share);
    }
  };
  RegistrationRunResult result;
  // Leaves before front() is called on an empty vector; no progress is reported and no record
  // written.
  if (parameters.movingImages.empty())
  {
    return result;
  }
  // Without the outside program, rigid and affine registrations run
  // in-process; the settings are checked before any work.
  const bool inProcess = !program.Installed();
  if (inProcess)
  {
    program.Log("The tool program 'Preprocessing' is not installed at '" + program.path + "': registering in-process.");
    InProcessRegistrationMode(parameters);
  }
  const std::string recordFile = launchers::registrationRecordFile(parameters.movingImages.front().matrix);
  const std::size_t count = parameters.movingImages.size();
  for (std::size_t i = 0; i < count; ++i)
  {
    const RegistrationParameters::MovingImage& moving = parameters.movingImages[i];
    if (!orvel::isFile(moving.image))
    {
      throw ApplicationFailure("Input file '" + std::to_string(i) + "' is undefined; please check");
    }
    // Maps one image's share onto the whole run: the second of four images (i = 1) at 0.5 reports
    // (1 + 0.5) / 4 = 0.375.
    const auto share = [&](double done) { report((static_cast<double>(i) + done) / static_cast<double>(count)); };
    share(0.0);
    // Only a matrix that this run creates under a temporary name is removed
    // afterwards; a file that was there before stays.
    const bool temporaryMatrix = launchers::isTemporaryMatrixName(moving.matrix) && !launchers::lastWritten(moving.matrix);
    // Taken before the registration, so that an output left by an earlier run is not mistaken for
    // a new one.
    const auto outputBefore = launchers::lastWritten(moving.output);
    // A label image is carried over voxel by voxel: here, since the outside
    // program's arguments offer no interpolation.
    const bool labels = IsLabelImageFile(moving.image, labelImage);
    // A matrix the user did not ask for is not written at all.
    const std::string transform = temporaryMatrix ? std::string() : moving.matrix;
    if (labels)
    {
      if (parameters.mode == RegistrationParameters::Mode::Deformable)
      {
        throw RegistrationError("the label image '" + moving.image +
                                "' can be registered rigidly or affinely only: the deformable registration "
                                "interpolates linearly and would blend its labels; choose Rigid or Affine");
      }
      // A copy, so that nearest-neighbour interpolation holds for this image only and later
      // intensity images stay linear.
      RegistrationParameters settings = parameters;
      settings.interpolation = RegistrationParameters::Interpolation::NearestNeighbour;
      RegisterImageFile(parameters.fixedImage, moving.image, moving.output, transform, settings, share);
    }
    else if (inProcess)
    {
      const std::string note = RegistrationMetricNote(parameters.metric);
      program.Log("Registering '" + moving.image + "' to '" + parameters.fixedImage + "' in-process (" +
                  (note.empty() ? RegistrationMetricName(parameters.metric) : note) + ").");
      RegisterImageFile(parameters.fixedImage, moving.image, moving.output, transform, parameters, share);
    }
    else if (program.run(program.path, RegistrationProgramArguments(parameters, moving)) != 0)
    {
      // The program has already run inside the condition above; an exit code of 0 skips this
      // branch and goes on to the output check.
      throw ApplicationFailure("Couldn't register with the default parameters; please use command line functionality");
    }
    // An exit code of 0 is not enough: the output must exist, be a file, and have another write
    // time than before. If there was none before, outputBefore is empty and differs from the time
    // of a new file.
    if (!launchers::lastWritten(moving.output) || !orvel::isFile(moving.output) || launchers::lastWritten(moving.output) == outputBefore)
    {
      throw ApplicationFailure("Registration did not write its output image '" + moving.output + "'.");
    }
    // Mainly for the outside program, which is given the matrix name in every case; the in-process
    // road got an empty name instead.
    if (temporaryMatrix && orvel::isFile(moving.matrix))
    {
      // The error code overload does not throw, so a matrix that cannot be deleted does not fail a
      // finished registration.
      std::error_code error;
      std::filesystem::remove(moving.matrix, error);
    }
    result.note = inProcess ? RegistrationMetricNote(parameters.metric) : std::string();
    if (labels)
    {
      result.note +=
        std::string(result.note.empty() ? "" : "; ") + "labels carried over by nearest-neighbour interpolation";
    }
    // Truncated for each image, so the record keeps one line: the settings and the time of the
    // last image that succeeded.
    std::ofstream record(recordFile, std::ios::out | std::ios::trunc);
    record << RegistrationRecordLine(parameters, static_cast<long long>(std::time(nullptr)));
  }
  // The outside program's road reports only the start of each image, so the end is reported here.
  report(1.0);
  return result;
}
