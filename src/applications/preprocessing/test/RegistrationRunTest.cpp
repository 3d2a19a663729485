/*
 * Exercises how registration settings turn into one of two ways of running: handing the images to
 * an outside program, or registering them in this process. Parameters builds the settings without
 * images; the tests that run something add the fixed image and the moving ones. A ToolProgram
 * carries a path, a callback that stands in for starting the program, and a log path. The
 * callbacks record the arguments they get and write small files, so the tests can compare argument
 * lists, records, leftover files and error sentences exactly without registering real images.
 */
#include "RegistrationRun.h"

#include "ApplicationFailure.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using Metric = RegistrationParameters::Metric;
using Mode = RegistrationParameters::Mode;

// Fixed and moving images stay unset here. That is enough for checking settings; a caller that
// runs a registration or formats its texts fills them in afterwards.
RegistrationParameters Parameters(Mode mode, Metric metric, std::vector<unsigned int> radii,
                                  std::vector<unsigned int> iterations, unsigned int freedom)
{
  RegistrationParameters parameters;
  parameters.mode = mode;
  parameters.metric = metric;
  parameters.radii = std::move(radii);
  parameters.iterations = std::move(iterations);
  parameters.degreesOfFreedom = freedom;
  return parameters;
}
} // namespace

// The dialog's parameters are the in-process settings: they decide the
// motion found, and what cannot be registered here is refused naming the
// value, as the dialog showed it.
TEST(RegistrationRun, InProcessSettingsComeFromTheParametersOrAreRefused)
{
  // Twelve degrees of freedom leave an affine request affine, and three radii within 0 to 100
  // satisfy NCC.
  EXPECT_EQ(InProcessRegistrationMode(Parameters(Mode::Affine, Metric::NCC, { 3, 4, 5 }, { 100, 50, 5 }, 12)),
            Mode::Affine);
  // Radii are read only for NCC; six degrees of freedom are a rigid registration.
  EXPECT_EQ(InProcessRegistrationMode(Parameters(Mode::Affine, Metric::SSD, { 5 }, { 20, 10 }, 6)), Mode::Rigid);
  // The 9 is accepted because the mode is already rigid; the same 9 with an affine mode is refused
  // in the last row below. The empty radii pass because MI does not read them.
  EXPECT_EQ(InProcessRegistrationMode(Parameters(Mode::Rigid, Metric::MI, {}, { 20 }, 9)), Mode::Rigid);

  // Each row breaks one rule and is compared with its whole message. The rows cover too few radii,
  // a radius of 500 above the limit of 100, an iteration count of 0 below the minimum of 1, an
  // empty list, and seven levels where six are the most.
  const struct
  {
    RegistrationParameters parameters;
    const char* message;
  } refused[] = {
    { Parameters(Mode::Deformable, Metric::NMI, { 5, 5, 5 }, { 100, 50, 5 }, 12),
      "a deformable registration is done only by the outside registration program, which is not installed; choose a "
      "rigid or an affine registration" },
    { Parameters(Mode::Rigid, Metric::NCC, { 5, 5 }, { 100, 50, 5 }, 12),
      "the radii '5x5' are not three whole numbers from 0 to 100 joined by 'x'" },
    { Parameters(Mode::Rigid, Metric::NCC, { 5, 5, 500 }, { 100, 50, 5 }, 12),
      "the radii '5x5x500' are not three whole numbers from 0 to 100 joined by 'x'" },
    { Parameters(Mode::Rigid, Metric::MI, {}, { 100, 0 }, 12),
      "the iterations '100x0' are not one to six whole numbers from 1 to 100000 joined by 'x' (e.g. 100x50x5)" },
    { Parameters(Mode::Rigid, Metric::MI, {}, {}, 12),
      "the iterations '' are not one to six whole numbers from 1 to 100000 joined by 'x' (e.g. 100x50x5)" },
    { Parameters(Mode::Rigid, Metric::MI, {}, { 1, 1, 1, 1, 1, 1, 1 }, 12),
      "the iterations '1x1x1x1x1x1x1' are not one to six whole numbers from 1 to 100000 joined by 'x' (e.g. "
      "100x50x5)" },
    { Parameters(Mode::Affine, Metric::MI, {}, { 10 }, 9),
      "the degrees of freedom '9' cannot be registered here: give 12 (affine) or 6 (rigid)" },
  };
  for (const auto& r : refused)
  {
    try
    {
      InProcessRegistrationMode(r.parameters);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining rows are still checked.
      ADD_FAILURE() << r.message;
    }
    catch (const RegistrationError& error)
    {
      EXPECT_EQ(std::string(error.what()), r.message);
    }
  }
}

// Through the outside program: its arguments carry the parameters as its
// texts, the run record follows each image, a matrix only the run made under
// a temporary name goes, and a failing or silent run stops the batch with
// the sentence for the user.
TEST(RegistrationRun, TheOutsideProgramGetsTheParametersAsItsArguments)
{
  const std::string folder = tevra_testing::MakeScratchDir("registration-run");
  const std::string program = folder + "/Preprocessing";
  // The script's content does not matter, since the callback below takes the place of starting it.
  // The file gives the tool a program path that exists and is executable.
  tevra_testing::WriteTextFile(program, "#!/bin/sh\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const std::string fixed = folder + "/fixed.nii.gz";
  const std::string moving = folder + "/moving.nii.gz";
  tevra_testing::WriteTextFile(fixed, "f");
  tevra_testing::WriteTextFile(moving, "m");

  std::vector<std::vector<std::string>> runs;
  // The callback captures status and writes by reference, so changing them later in the test
  // changes how the same tool behaves.
  int status = 0;
  bool writes = true;
  launchers::ToolProgram tool{ program,
                               [&](const std::string& started, const std::vector<std::string>& arguments)
                               {
                                 EXPECT_EQ(started, program);
                                 runs.push_back(arguments);
                                 if (writes)
                                 {
                                   // Index 3 is the value after -o and index 5 the value after
                                   // -rIA, so this depends on the argument order checked below.
                                   tevra_testing::WriteTextFile(arguments[3], "registered");
                                   tevra_testing::WriteTextFile(arguments[5], "matrix");
                                 }
                                 return status;
                               },
                               "" };
  RegistrationParameters parameters = Parameters(Mode::Affine, Metric::NCC, { 3, 3, 3 }, { 10, 5, 1 }, 12);
  parameters.fixedImage = fixed;
  // One moving image is registered twice, with matrix names that differ in kind: the first
  // contains _reg_to_remove_ and must be gone afterwards, the second is an ordinary name and must
  // stay.
  parameters.movingImages = { { moving, folder + "/one.nii.gz", folder + "/m_reg_to_remove_f.mat" },
                              { moving, folder + "/two.nii.gz", folder + "/kept.mat" } };
  EXPECT_EQ(RunRegistration(parameters, tool, "").note, "");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], (std::vector<std::string>{ "-i", moving, "-o", folder + "/one.nii.gz", "-rIA",
                                                folder + "/m_reg_to_remove_f.mat", "-rFI", fixed, "-rNI", "10x5x1",
                                                "-rME", "NCC-3x3x3", "-reg", "Affine-12" }));
  EXPECT_FALSE(std::filesystem::exists(folder + "/m_reg_to_remove_f.mat"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/kept.mat"));
  // The record takes the matrix's path with .txt in place of .mat, and it outlives the deleted
  // matrix.
  const std::string record = tevra_testing::ReadTextFile(folder + "/m_reg_to_remove_f.txt");
  // The 21 characters after the path are ',NCC,3x3x3,Affine,10x': 4 + 6 + 7 + 4. The comparison
  // stops there, before the remaining iterations and the last field.
  EXPECT_EQ(record.substr(0, fixed.size() + 21), fixed + ",NCC,3x3x3,Affine,10x");

  // Returns the error text, or 'no failure' when nothing is thrown, so a missing exception shows
  // up as a plain text mismatch.
  const auto failure = [&](const RegistrationParameters& run)
  {
    try
    {
      RunRegistration(run, tool, "");
    }
    catch (const ApplicationFailure& error)
    {
      return std::string(error.what());
    }
    return std::string("no failure");
  };
  parameters.movingImages = { { moving, folder + "/three.nii.gz", folder + "/three.mat" } };
  // The callback still writes both files here, so the nonzero status alone has to cause the
  // failure.
  status = 1;
  EXPECT_EQ(failure(parameters),
            "Couldn't register with the default parameters; please use command line functionality");
  status = 0;
  writes = false;
  // The run with status 1 already wrote three.nii.gz, so this message also requires that a
  // leftover output does not pass for a new one.
  EXPECT_EQ(failure(parameters), "Registration did not write its output image '" + folder + "/three.nii.gz'.");
  parameters.movingImages = { { folder + "/none.nii.gz", folder + "/four.nii.gz", folder + "/four.mat" } };
  // The callback still writes nothing, so the missing input has to be reported ahead of the
  // missing output. The message gives '0' rather than the path.
  EXPECT_EQ(failure(parameters), "Input file '0' is undefined; please check");
}

// Each metric the dialog offers reaches the road taken as itself: the
// outside program gets its name (NCC with the radii) and, without the
// program, the log names the metric run in-process before the images are
// read (here they are not images, so the run stops there).
TEST(RegistrationRun, EachMetricReachesTheProgramAndTheLogByItsName)
{
  const std::string folder = tevra_testing::MakeScratchDir("registration-metrics");
  const std::string fixed = folder + "/fixed.nii.gz";
  const std::string moving = folder + "/moving.nii.gz";
  tevra_testing::WriteTextFile(fixed, "f");
  tevra_testing::WriteTextFile(moving, "m");
  const std::string program = folder + "/Preprocessing";
  tevra_testing::WriteTextFile(program, "#!/bin/sh\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const struct
  {
    Metric metric;
    const char* argument;
    const char* logged;
  } cases[] = {
    { Metric::NMI, "NMI", "in-process (NMI)." },
    { Metric::MI, "MI", "in-process (MI)." },
    { Metric::NCC, "NCC-4x5x6", "in-process (NCC)." },
    { Metric::SSD, "SSD", "in-process (SSD)." },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.argument);
    // Every row gets radii, yet only the NCC row may show them in its argument.
    RegistrationParameters parameters = Parameters(Mode::Rigid, c.metric, { 4, 5, 6 }, { 10, 5 }, 12);
    parameters.fixedImage = fixed;
    parameters.movingImages = { { moving, folder + "/out.nii.gz", folder + "/out.mat" } };

    std::vector<std::string> arguments;
    const launchers::ToolProgram installed{ program,
                                            [&](const std::string&, const std::vector<std::string>& given)
                                            {
                                              arguments = given;
                                              // Only the image is written, not the matrix, and the
                                              // run must still finish: an exception from
                                              // RunRegistration would fail the test.
                                              tevra_testing::WriteTextFile(given[3], "registered");
                                              return 0;
                                            },
                                            "" };
    RunRegistration(parameters, installed, "");
    // Seven flags with their values make 14 entries. The assertion stops the test before indices
    // 10 and 11 are read from a shorter list.
    ASSERT_EQ(arguments.size(), 14u);
    EXPECT_EQ(arguments[10], "-rME");
    EXPECT_EQ(arguments[11], c.argument);

    const std::string log = folder + "/log.txt";
    // The rows share one log path, so removing it ensures that the text found below comes from
    // this row. Removing a file that does not exist is not an error.
    std::filesystem::remove(log);
    // No file exists at this path and the callback is empty, which leads to the in-process road.
    const launchers::ToolProgram absent{ folder + "/none", {}, log };
    EXPECT_THROW(RunRegistration(parameters, absent, ""), RegistrationError);
    const std::string logged = tevra_testing::ReadTextFile(log);
    EXPECT_NE(logged.find("Registering '" + moving + "' to '" + fixed + "' " + c.logged), std::string::npos) << logged;
  }
}

// The outside program's arguments and the run record write the settings as
// their texts: the metric by its name, the radii for NCC only, the mode as a
// word (an affine one with its degrees of freedom in the arguments).
TEST(RegistrationRun, ArgumentsAndRecordWriteTheSettingsAsTheirTexts)
{
  // These functions only format: Affine with 9 is written as Affine-9 here, though the in-process
  // check refuses it. Deformable and Rigid drop the number.
  const struct
  {
    Mode mode;
    Metric metric;
    unsigned int freedom;
    const char* metricArgument;
    const char* modeArgument;
    const char* record;
  } cases[] = {
    { Mode::Deformable, Metric::NCC, 12, "NCC-3x4x5", "Deformable", "/f.nii.gz,NCC,3x4x5,Deformable,1x2x3,7\n" },
    { Mode::Affine, Metric::NMI, 9, "NMI", "Affine-9", "/f.nii.gz,NMI,Affine,1x2x3,7\n" },
    { Mode::Rigid, Metric::MI, 12, "MI", "Rigid", "/f.nii.gz,MI,Rigid,1x2x3,7\n" },
    { Mode::Affine, Metric::SSD, 6, "SSD", "Affine-6", "/f.nii.gz,SSD,Affine,1x2x3,7\n" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.record);
    RegistrationParameters parameters = Parameters(c.mode, c.metric, { 3, 4, 5 }, { 1, 2, 3 }, c.freedom);
    parameters.fixedImage = "/f.nii.gz";
    // The 7 becomes the last field before the newline. Without NCC the radii field is left out
    // rather than left empty, so a record has five fields instead of six.
    EXPECT_EQ(RegistrationRecordLine(parameters, 7), c.record);
    // The three texts are the moving image, its output and its matrix, in that order.
    EXPECT_EQ(RegistrationProgramArguments(parameters, { "m", "o", "x" }),
              (std::vector<std::string>{ "-i", "m", "-o", "o", "-rIA", "x", "-rFI", "/f.nii.gz", "-rNI", "1x2x3",
                                         "-rME", c.metricArgument, "-reg", c.modeArgument }));
  }
}
