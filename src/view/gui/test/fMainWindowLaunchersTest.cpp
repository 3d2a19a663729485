// The tool programs as the window starts them: the counted and logged runner,
// and the DICOM to NIfTI conversion through its menu entry and dialog with
// the system's dcm2niix on a series written here.
#include "DiffusionDicomFixtures.h"
#include "FileSystem.h"
#include "ImageFixtures.h"
#include "ImageReading.h"
#include "MainWindowTestAccess.h"
#include "Processes.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "TevraGlobals.h"
#include "fDCM2NIfTIConverter.h"
#include "fMainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>

#include <sys/stat.h>

using namespace tevra_testing;
using namespace imageio_testing;

namespace
{
// The per-user folders exist before the window makes its temporary folder.
struct UserFolders
{
  // The mkdir results are not looked at, so a folder that already exists from an earlier test is
  // no error.
  UserFolders()
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
  }
};

// Each test gets a new window and a new scratch folder. Nothing is converted in the set-up: the
// tests call ConvertThroughMenu or the window's runner themselves and then read what the scripted
// interaction recorded.
class ToolLaunchers : public ::testing::Test
{
protected:
  ToolLaunchers() : access(window) {}

  void SetUp() override { folder = MakeScratchDir("launchers"); }

  // Preprocessing > DICOM to NIfTI, with the dialog confirmed on the folders.
  void ConvertThroughMenu(const std::string& input, const std::string& output, const QString& converter = QString())
  {
    // The answer is queued before the menu entry is triggered, because the dialog opens inside
    // trigger() and would otherwise wait for a user. The lambda captures the arguments by
    // reference, so it has to run before this method returns.
    script.QueueDialogAnswer(
      [&](QDialog& dialog)
      {
        auto* converterDialog = qobject_cast<fDCM2NIfTIConverter*>(&dialog);
        EXPECT_NE(converterDialog, nullptr);
        if (converterDialog)
        {
          // A null string means that the caller gave no converter, and the dialog keeps its own
          // path. An empty but non-null string would still be set.
          if (!converter.isNull())
          {
            converterDialog->m_converterPath = converter;
          }
          // Emitting the signal stands for the user's confirmation and hands over input and output
          // in that order, without filling in the dialog's fields.
          emit converterDialog->RunDICOMConverter({ input, output });
        }
        return int(QDialog::Accepted);
      });
    bool triggered = false;
    // The entry is found by its visible text, and the flag makes a renamed or missing entry fail
    // the test; without it no conversion would run and the later checks would be hard to read.
    for (QAction* action : access.preprocessingMenu()->actions())
    {
      if (action->text().trimmed() == "DICOM to NIfTI")
      {
        action->trigger();
        triggered = true;
      }
    }
    EXPECT_TRUE(triggered);
  }

  // Members are constructed in this order and destroyed in reverse: the folders exist before the
  // window is made, the script is in place for the window's whole life, and access takes a window
  // that is already constructed.
  UserFolders userFolders;
  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access;
  std::string folder;
};
} // namespace

TEST_F(ToolLaunchers, RunnerCountsLogsAndPassesArgumentsUnchanged)
{
  // The script writes each argument in brackets to a file named args beside itself and exits with
  // its first argument as status. The blank in its own name shows that the program path is not
  // split either.
  const std::string program = folder + "/tool with blank";
  WriteTextFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
                         "exit \"$1\"\n");
  ::chmod(program.c_str(), 0700);

  // Three arguments must arrive as three: a runner that split at blanks would give [a][b] instead
  // of [a b], and one that passed through a shell would lose the quotes.
  EXPECT_EQ(window.runExternalProgram(QString::fromStdString(program), { "0", "a b", "\"q\" 'r'" }), 0);
  EXPECT_EQ(ReadTextFile(folder + "/args"), "[0][a b][\"q\" 'r']");
  // The script exits with 3 here, but the check asks just for a non-zero result, as it does for
  // the program that does not exist.
  EXPECT_NE(window.runExternalProgram(QString::fromStdString(program), { "3" }), 0);
  EXPECT_NE(window.runExternalProgram(QString::fromStdString(folder + "/missing"), {}), 0);
  // The count has to return to zero after a failed start as well as after a normal end, since a
  // count left above zero would keep the window from closing.
  EXPECT_EQ(window.RunningToolCount(), 0);
  const std::string log = ReadTextFile(dailyLogFile);
  // The log holds the program and its arguments joined by single blanks, with no quoting added.
  // The missing program is searched with a blank after its name, so its entry has one even without
  // arguments.
  EXPECT_NE(log.find(program + " 0 a b \"q\" 'r'"), std::string::npos) << log;
  EXPECT_NE(log.find(folder + "/missing "), std::string::npos);

  // The close handling refuses only while a tool runs.
  access.runningToolCount() = 1;
  // A QCloseEvent starts out accepted, so finding it not accepted proves that the window refused
  // it. sendEvent returns after the handler has run, so the message is already recorded.
  QCloseEvent refused;
  QApplication::sendEvent(&window, &refused);
  EXPECT_FALSE(refused.isAccepted());
  EXPECT_EQ(script.MessageTexts().back(), "Please close all external applications before exiting.");
  access.runningToolCount() = 0;
}

TEST_F(ToolLaunchers, DicomSeriesConvertedWithDcm2niix)
{
  const std::string input = folder + "/dicom series";
  ::mkdir(input.c_str(), 0700);
  // What is not set here keeps the fixture's defaults; columns, rows and slices are read back from
  // the same spec when the image size is checked.
  DicomSeriesSpec spec;
  spec.modality = "MR";
  WriteDicomSeries(input, spec);
  const std::string output = folder + "/out folder";
  ::mkdir(output.c_str(), 0700);
  // A file already in the output folder shows that the conversion neither deletes nor changes what
  // it did not write.
  WriteTextFile(output + "/keep.txt", "user file");

  // This path names no file, yet success is expected below: the window has to fall back on the
  // system's converter when the given one does not exist.
  ConvertThroughMenu(input, output, QString::fromStdString(folder + "/no such converter"));

  ASSERT_EQ(script.MessageTexts().size(), 0) << script.MessageTexts().join("\n").toStdString();
  ASSERT_EQ(script.Results().size(), 1u);
  EXPECT_EQ(script.Results()[0].title, "DICOM Conversion Success");
  EXPECT_EQ(script.Results()[0].text.toStdString(), "Saved in:\n\n " + output);
  // The image and its JSON side-car, beside the user's file.
  std::vector<std::string> files = orvel::filesInDirectory(output, false);
  // Sorting makes the indexes below meaningful: image and side-car share a stem and \".json\"
  // comes before \".nii.gz\", while keep.txt comes last as long as the stem sorts before it.
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[2], "keep.txt");
  EXPECT_NE(files[1].find(".nii.gz"), std::string::npos);
  // The 7 is the length of \".nii.gz\": \"a.nii.gz\" has 8 characters, keeps 1 and becomes
  // \"a.json\".
  EXPECT_EQ(files[0], files[1].substr(0, files[1].size() - 7) + ".json");
  EXPECT_EQ(ReadTextFile(output + "/keep.txt"), "user file");

  using Image = itk::Image<float, 3>;
  const Image::Pointer image = ReadImage<Image>(output + "/" + files[1]);
  ASSERT_TRUE(image);
  const Image::SizeType size = image->GetLargestPossibleRegion().GetSize();
  // The product does not depend on the order of the in-plane axes; the slice count is then checked
  // by itself, so slices lost or merged are noticed.
  EXPECT_EQ(size[0] * size[1] * size[2], spec.columns * spec.rows * spec.slices);
  EXPECT_EQ(size[2], spec.slices);
}

// A diffusion series (one file per slice with GE's b-value and gradient
// elements) keeps its gradient table: the b-values and b-vectors dcm2niix
// writes beside the image, as dcm2niix run by hand writes them, named after
// the image also when a second conversion into the same folder renames it.
TEST_F(ToolLaunchers, DiffusionSeriesKeepsTheGradientTableBesideTheImage)
{
  const std::string input = folder + "/dwi";
  ::mkdir(input.c_str(), 0700);
  const std::vector<double> bValues = { 0, 1000, 1000, 1000, 2000 };
  // There is one direction for each b-value: a zero vector for b = 0 and unit vectors for the
  // rest, for example 0.48² + 0.6² + 0.64² = 0.2304 + 0.36 + 0.4096 = 1.
  diffusion_testing::WriteGEDiffusionSeries(input, bValues, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 0.6, 0.8 }, { 0.48, -0.6, 0.64 }, { 0, 1, 0 } }, 4);
  // dcm2niix by hand, for the files it writes.
  const std::string byHand = folder + "/by hand";
  ::mkdir(byHand.c_str(), 0700);
  int status = -1;
  // The run by hand uses the same input folder and sets no file name pattern, so its names can be
  // expected from the window's conversion too. \"-z y\" asks for compressed images, hence
  // \".nii.gz\".
  const std::string said = orvel::getCombinedOutputFromCommand("dcm2niix", { "-z", "y", "-o", byHand, input }, status);
  ASSERT_EQ(status, 0) << said;
  std::vector<std::string> expected = orvel::filesInDirectory(byHand, false);
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(expected.size(), 4u) << said;
  // After sorting, the \".bval\" file is first, and cutting its 5 characters of extension leaves
  // the stem that the four names share.
  const std::string stem = expected[0].substr(0, expected[0].size() - 5); // "<stem>.bval"
  ASSERT_EQ(expected, (std::vector<std::string>{ stem + ".bval", stem + ".bvec", stem + ".json", stem + ".nii.gz" }));
  // The b-values are the series' own.
  std::istringstream written(ReadTextFile(byHand + "/" + stem + ".bval"));
  // The iterators skip blanks, tabs and line ends alike, so the separator in the file does not
  // matter. Whole numbers survive the way through text exactly, which allows comparing doubles for
  // equality.
  std::vector<double> read{ std::istream_iterator<double>(written), std::istream_iterator<double>() };
  EXPECT_EQ(read, bValues);

  // This folder is not created here, so the conversion has to make it.
  const std::string output = folder + "/converted";
  // The first pass expects the plain stem; the second finds those names taken and expects \"_1\"
  // added to all four files. Both passes compare with the same files made by hand.
  for (const std::string& kept : { stem, stem + "_1" })
  {
    SCOPED_TRACE(kept);
    script.ClearRecords();
    ConvertThroughMenu(input, output);
    ASSERT_EQ(script.MessageTexts().size(), 0) << script.MessageTexts().join("\n").toStdString();
    for (const char* extension : { ".bval", ".bvec" })
    {
      EXPECT_EQ(ReadTextFile(output + "/" + kept + extension), ReadTextFile(byHand + "/" + stem + extension));
    }
    EXPECT_TRUE(orvel::isFile(output + "/" + kept + ".json"));
    EXPECT_TRUE(orvel::isFile(output + "/" + kept + ".nii.gz"));
  }
  // Two passes with four files each give 8: the second replaced nothing and neither left extra
  // entries.
  EXPECT_EQ(orvel::filesInDirectory(output, false).size(), 8u) << "no working folder is left behind";
}

TEST_F(ToolLaunchers, FailedConversionShowsTheConvertersReasonAndLoadsNothing)
{
  // The system's converter on a folder without DICOM files.
  const std::string empty = folder + "/no dicom here";
  ::mkdir(empty.c_str(), 0700);
  WriteTextFile(empty + "/notes.txt", "not an image\n");
  const std::string output = folder + "/out";
  ConvertThroughMenu(empty, output, QString::fromStdString(folder + "/no such converter"));
  ASSERT_EQ(script.MessageTexts().size(), 1);
  const std::string shown = script.MessageTexts()[0].toStdString();
  // A position of 0 means that the message starts with this sentence, not just that it contains
  // it.
  EXPECT_EQ(shown.find("The DICOM files in '" + empty + "' could not be converted to NIfTI."), 0u) << shown;
  EXPECT_NE(shown.find("Unable to find any DICOM images in " + empty), std::string::npos) << shown;
  EXPECT_EQ(shown.find("version"), std::string::npos) << "the banner is not a reason: " << shown;
  EXPECT_TRUE(script.Results().empty());
  EXPECT_TRUE(orvel::filesInDirectory(output, false).empty()) << "the working folder is removed";

  struct Case
  {
    const char* name;
    const char* converter;
    const char* reason;
  };
  // Each expected text runs from \"said:\" to the blank line after the reason, so anything else
  // quoted in between fails the match, such as the first script's \"conv v1\" on standard output.
  // The third script treats its second argument as the output folder, leaves a side-car there and
  // exits with 0, so the exit status alone cannot decide success.
  const Case cases[] = {
    { "failure with its reason on standard error", "#!/bin/sh\necho 'conv v1'\necho 'Error: series is cut' >&2\nexit 2\n",
      "said:\n\nError: series is cut\n\n" },
    { "failure without a word", "#!/bin/sh\nexit 3\n", "said:\n\nit ended with status 3\n\n" },
    { "success without an image", "#!/bin/sh\necho done > \"$2/notes.json\"\nexit 0\n",
      "said:\n\nit wrote no NIfTI image\n\n" },
  };
  const std::string converter = folder + "/stand-in converter";
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    WriteTextFile(converter, c.converter);
    ::chmod(converter.c_str(), 0700);
    script.ClearRecords();
    ConvertThroughMenu(folder, output, QString::fromStdString(converter));
    ASSERT_EQ(script.MessageTexts().size(), 1);
    EXPECT_NE(script.MessageTexts()[0].toStdString().find(c.reason), std::string::npos)
      << script.MessageTexts()[0].toStdString();
    EXPECT_TRUE(script.Results().empty());
  }

  // Loading a series through the converter loads nothing after a failure.
  script.ClearRecords();
  // No dialog is involved here, and the expected reason is that of the loop's last case. The step
  // therefore relies on running after the loop, with the window still using that last converter.
  window.CallDCM2NIfTIConversion(folder, true);
  ASSERT_EQ(script.MessageTexts().size(), 1);
  EXPECT_NE(script.MessageTexts()[0].toStdString().find("it wrote no NIfTI image"), std::string::npos);
  EXPECT_EQ(access.slicerManagers().size(), 0u);
  // The conversion for loading writes under the window's temporary folder, which must hold no
  // remains of the failed run.
  EXPECT_TRUE(orvel::filesInDirectory(window.TemporaryFolder() + "/dcmConv/", false).empty());
}
