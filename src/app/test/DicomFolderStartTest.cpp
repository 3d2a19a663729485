#include "DicomTestCorpus.h"
#include "FileSystem.h"
#include "ProgramRun.h"
#include "ScratchHome.h"
#include "TevraGlobals.h"
#include "ViewableWindow.h"

#include <gtest/gtest.h>

#include <itkImageFileWriter.h>

#include <chrono>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>

// DICOM folders and files named on the command line of the built program,
// run under Xvfb with the unattended handler (boxes written to the error
// stream): a folder loads as its series, a file as the series that holds it,
// a folder of several series is refused with their list, and a series that
// cannot be loaded names its slice and the reason. That an image loaded, and
// on which grid, the program's own mask check tells: a mask on dcm2niix's
// grid of the same series loads beside it without a word, and the mask
// reader answers "Please load an image before trying to load an ROI" when
// nothing was loaded.
namespace
{
using namespace dicom_corpus;
using tevra_testing::ProgramRun;
using tevra_testing::ViewableWindowNamed;

const std::string kNoImage = "[unattended message] Error: Please load an image before trying to load an ROI";

// An empty mask (one label voxel) on the grid of dcm2niix's volume.
std::string MaskOn(const Float3& grid, const std::string& file)
{
  using Mask = itk::Image<unsigned char, 3>;
  auto mask = Mask::New();
  mask->SetRegions(grid.GetLargestPossibleRegion());
  mask->SetSpacing(grid.GetSpacing());
  mask->SetOrigin(grid.GetOrigin());
  mask->SetDirection(grid.GetDirection());
  mask->Allocate(true);
  mask->SetPixel({ { 2, 3, 1 } }, 1);
  auto writer = itk::ImageFileWriter<Mask>::New();
  writer->SetInput(mask);
  writer->SetFileName(file);
  writer->Update();
  return file;
}

// Runs the program until the command line's images and mask are loaded or it
// ends, then ends it. The window is shown before they open into it; the about
// page, shown at each start until the user asks not to see it again, comes
// after them.
ProgramRun RunUntilShown(const std::vector<std::string>& arguments)
{
  const tevra_testing::StartedProgram started =
    tevra_testing::StartProgram(TEVRA_EXECUTABLE, arguments, { { "TEVRA_UNATTENDED", "1" } });
  int status = 0;
  bool ended = false;
  for (int wait = 0; wait < 1200 && !ended; ++wait)
  {
    if (ViewableWindowNamed("Tevra_") && ViewableWindowNamed("About Tevra"))
    {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ended = ::waitpid(started.pid, &status, WNOHANG) == started.pid;
  }
  if (ended)
  {
    ProgramRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = tevra_testing::ReadTextFile(started.outFile);
    run.err = tevra_testing::ReadTextFile(started.errFile);
    return run;
  }
  return tevra_testing::FinishProgram(started, true);
}
} // namespace

TEST(DicomFolderStart, FoldersAndFilesOnTheCommandLineLoadTheirSeriesOrSayWhyNot)
{
  const std::string folder = tevra_testing::MakeScratchDir("head");
  SeriesLayout axial;
  axial.prefix = "ax";
  axial.seriesNumber = 5;
  const WrittenSeries axialFiles = WriteSeries(folder, axial);
  const ReferenceConversion one = ConvertWithDcm2niix(folder);
  ASSERT_EQ(one.volumes.size(), 1u) << one.output;
  const std::string axialMask = MaskOn(*one.volumes[0].image, tevra_testing::MakeScratchDir("mask") + "/ax.nii.gz");

  // One series: the folder loads it on dcm2niix's grid.
  ProgramRun run = RunUntilShown({ "-i", folder, "-m", axialMask });
  EXPECT_EQ(run.err.find("No valid images were provided."), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("[unattended message]"), std::string::npos) << run.err;

  // Two series: the folder is refused with both; a file of the second loads
  // its own series (the axial mask does not fit it).
  SeriesLayout sagittal = SagittalLayout(6, "T1 sagittal");
  sagittal.prefix = "sag";
  sagittal.studyUID = axialFiles.studyUID;
  const WrittenSeries sagittalFiles = WriteSeries(folder, sagittal);
  const ReferenceConversion two = ConvertWithDcm2niix(folder);
  ASSERT_EQ(two.volumes.size(), 2u) << two.output;
  const std::string sagittalMask =
    MaskOn(*two.volumes[1].image, tevra_testing::MakeScratchDir("mask") + "/sag.nii.gz");

  run = RunUntilShown({ "-i", folder, "-m", axialMask });
  EXPECT_NE(run.err.find("[unattended message] Error: The folder '" + folder +
                         "' holds 2 DICOM series, so none was loaded."),
            std::string::npos)
    << run.err;
  EXPECT_NE(run.err.find("series 6 'T1 sagittal', MR, 40 x 44 x 12 voxels: '" + sagittalFiles.files[0] + "'"),
            std::string::npos)
    << run.err;
  EXPECT_NE(run.err.find(kNoImage), std::string::npos) << run.err;
  // The box is in the daily log with its reason.
  const std::string log = tevra_testing::ReadTextFile(dailyLogFile);
  EXPECT_NE(log.find("Box \"Error\": The folder '" + folder + "' holds 2 DICOM series, so none was loaded."),
            std::string::npos)
    << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);

  run = RunUntilShown({ "-i", sagittalFiles.files[5], "-m", sagittalMask });
  EXPECT_EQ(run.err.find("[unattended message]"), std::string::npos) << run.err;
  run = RunUntilShown({ "-i", sagittalFiles.files[5], "-m", axialMask });
  EXPECT_NE(run.err.find("[unattended message]"), std::string::npos) << "the axial mask fit the sagittal image";
  EXPECT_EQ(run.err.find(kNoImage), std::string::npos) << run.err;

  // A rescaled series loads; a slice of another pixel spacing is named.
  const std::string rescaledFolder = tevra_testing::MakeScratchDir("rescaled");
  SeriesLayout rescaled;
  rescaled.rescale = true;
  rescaled.slope = 0.5;
  rescaled.intercept = -100.0;
  WriteSeries(rescaledFolder, rescaled);
  run = RunUntilShown({ "-i", rescaledFolder, "-m", axialMask });
  EXPECT_EQ(run.err.find("[unattended message]"), std::string::npos) << run.err;

  const std::string oddFolder = tevra_testing::MakeScratchDir("spacing");
  SeriesLayout odd;
  odd.adjust = [](SliceHeader& slice)
  {
    if (slice.index == 6)
    {
      slice.rowSpacing = 0.5;
      slice.columnSpacing = 0.5;
    }
  };
  const WrittenSeries oddFiles = WriteSeries(oddFolder, odd);
  run = RunUntilShown({ "-i", oddFiles.files[0] });
  EXPECT_NE(run.err.find("[unattended message] Error: Dicom load failed."), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("The DICOM series " + oddFiles.seriesUID + " in '" + oddFolder +
                         "' cannot be read as a volume: its slice 'slice_0007.dcm' has a Pixel Spacing (0028,0030) "
                         "of '0.5\\0.5' mm"),
            std::string::npos)
    << run.err;
}

// Series as PACS exports send them, named on the command line: a deflated
// series loads whole (dcm2niix's grid of the series before it was deflated
// fits it without a word); a series beside files that cannot be read, whose
// header does not tell their series, loads with a warning naming them and the
// ends of the stack read; a series of two echoes is refused saying so and
// how to load one.
TEST(DicomFolderStart, PacsExportsLoadWholeOrSayWhatTheyHold)
{
  const DeflatedSeries deflated = WriteDeflatedSeries(tevra_testing::MakeScratchDir("deflated"), 30);
  ASSERT_EQ(deflated.reference.volumes.size(), 1u) << deflated.reference.output;
  const std::string mask =
    MaskOn(*deflated.reference.volumes[0].image, tevra_testing::MakeScratchDir("mask") + "/whole.nii.gz");
  ProgramRun run = RunUntilShown({ "-i", deflated.written.files[12], "-m", mask });
  EXPECT_EQ(run.err.find("[unattended message]"), std::string::npos) << run.err;

  const std::string unreadable = tevra_testing::MakeScratchDir("unreadable");
  SeriesLayout layout;
  layout.slices = 12;
  const WrittenSeries unreadableFiles = WriteSeries(unreadable, layout);
  MakeUnparsable(unreadableFiles.files[0]);
  MakeUnparsable(unreadableFiles.files[1]);
  run = RunUntilShown({ "-i", unreadable });
  EXPECT_NE(run.err.find("[unattended message] Warning: The folder '" + unreadable +
                         "' holds 2 DICOM files that cannot be read, whose series is unknown: 'slice_0001.dcm' ("),
            std::string::npos)
    << run.err;
  EXPECT_NE(run.err.find("the volume lacks them: it holds 10 slices, from 'slice_0003.dcm'"), std::string::npos)
    << run.err;

  const std::string echoes = tevra_testing::MakeScratchDir("echoes");
  layout.slices = 16;
  layout.adjust = [&layout](SliceHeader& slice)
  {
    const unsigned int echo = slice.index / 8;
    slice.position[2] = layout.origin[2] + (slice.index % 8) * layout.sliceSpacing;
    slice.elements.push_back({ 0x0018, 0x0086, "IS", std::to_string(echo + 1) });
    slice.elements.push_back({ 0x0018, 0x0081, "DS", std::to_string(12 * (echo + 1)) });
  };
  const WrittenSeries echoFiles = WriteSeries(echoes, layout);
  run = RunUntilShown({ "-i", echoFiles.files[3] });
  EXPECT_NE(run.err.find("[unattended message] Error: Dicom load failed."), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("holds two echoes (Echo Numbers (0018,0086) 1 and 2), each a volume of 8 slices at the "
                         "same positions, not one volume. Tevra reads one volume per series; Preprocessing > DICOM "
                         "to NIfTI (dcm2niix) writes each echo as a volume of its own"),
            std::string::npos)
    << run.err;
}
