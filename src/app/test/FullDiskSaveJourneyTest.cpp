// The journey "save onto a full disk", through the doors a user uses: the
// program started as the README starts it, but from a shell whose files may
// not grow past a limit ("ulimit -f", as many shared machines set it, and as
// a disk that fills behaves for one file), a real-sized head opened through
// File > Load > Image(s), and File > Save > Image (NIfTI) over an earlier
// file of the user's. The program must stay, say in its "Error" box that the
// image could not be saved and why, and leave the earlier file as it was,
// read back by ITK's own reader, with nothing of the failed write beside it.
// The same for a 16-bit head saved under a DICOM file name ("t1 saved.dcm"),
// which ITK's DICOM writer makes one file of.
#include "HeadScanJourney.h"
#include "JourneyViews.h"

#include <gtest/gtest.h>

#include <itkCastImageFilter.h>
#include <itkGDCMImageIO.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkNiftiImageIO.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using namespace tevra_journey;
using std::chrono::seconds;

std::string Bytes(const std::string& file)
{
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FullDiskSaveJourney : public HeadScanJourney
{
protected:
  void SetUp() override
  {
    HeadScanJourney::SetUp();
    // The earlier save the user keeps: a small head of its own.
    saved = folder + "/t1 saved.nii.gz";
    JourneyImages::Write(JourneyImages::HeadScan({ 64, 64, 40 }, JourneyImages::T1Contrast, 3), saved);
  }

  // Starts the program with its files limited to the bytes given, as a
  // shell's "ulimit -f" leaves them for the programs it starts: the limit is
  // inherited when the program is started and this test's own goes back.
  bool StartWithFileSizeLimit(rlim_t bytes)
  {
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const bool started = user.Start().has_value();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    return started;
  }

  // Starts the program with its files limited to 4 MB, opens the image
  // through File > Load > Image(s) and saves it through File > Save > Image
  // (NIfTI) over the earlier file of that name (typed into the picker; a file
  // of that name is there, so the picker asks before it is replaced, and the
  // user says yes). The program must stay and say why in its "Error" box, and
  // print the writer's reason (printed) on its error stream.
  void SaveOverTheEarlierFilePastTheLimit(const std::string& image, const std::string& file, const std::string& printed)
  {
    // 4 MB: the head's file (tens of megabytes of voxels, compressed to
    // several) cannot be written whole; the program's own small files can.
    ASSERT_TRUE(StartWithFileSizeLimit(4 * 1000 * 1000)) << user.Problem();
    ASSERT_TRUE(user.ChooseMenu({ "File", "Load", "Image(s)" })) << user.Problem();
    ASSERT_TRUE(user.AnswerFilePicker("Load Images", image)) << user.Problem();
    ASSERT_TRUE(WaitForDrawnViews(user, seconds(60)))
      << "the opened image is not drawn (" << user.SaveScreen("opened") << ")";
    ASSERT_TRUE(user.ChooseMenu({ "File", "Save", "Image (NIfTI)" })) << user.Problem();
    const std::optional<DesktopWindow> picker = user.Desktop().WaitForWindow("Save File", seconds(60));
    ASSERT_TRUE(picker) << "no file picker (" << user.SaveScreen("no-picker") << ")";
    ASSERT_TRUE(user.WaitForText("File name:", AreaOf(*picker), seconds(60))) << user.SaveScreen("picker-not-drawn");
    user.Input().Key("a", { "Control_L" });
    user.Input().Type(file);
    user.Input().Key("Return");
    ASSERT_TRUE(user.WaitForText("Do you want to replace it?", AreaOf(*picker), seconds(30)))
      << user.SaveScreen("no-replace-question");
    // The button's key (its text is drawn with the key underlined).
    user.Input().Key("y", { "Alt_L" });

    const std::optional<DesktopWindow> error = user.Desktop().WaitForWindow("Error", seconds(120));
    ASSERT_TRUE(error) << "no \"Error\" box (" << user.SaveScreen("no-error-box") << "), program running: "
                       << user.Desktop().ProgramRunning() << "\n"
                       << user.Desktop().ProgramErrors();
    EXPECT_TRUE(user.WaitForText("The image could not be saved to", AreaOf(*error), seconds(10)))
      << user.SaveScreen("error-box");
    // Word by word: where the reason wraps, and what the reading of the
    // screen makes of the bracket before "a", depend on the length of the
    // file's path.
    for (const char* word : { "complete", "full" })
    {
      EXPECT_TRUE(user.WaitForText(word, AreaOf(*error), seconds(10)))
        << "no '" << word << "' in the box (" << user.SaveScreen("error-reason") << ")";
    }
    EXPECT_NE(user.Desktop().ProgramErrors().find("Error occurred while trying to write the image '" + file +
                                                  "': " + printed),
              std::string::npos)
      << user.Desktop().ProgramErrors();
    EXPECT_TRUE(user.ClickText("OK", AreaOf(*error))) << user.Problem();
    EXPECT_TRUE(user.Desktop().WaitForWindowGone("Error", seconds(10)));
    EXPECT_TRUE(user.Desktop().ProgramRunning()) << "the program ended after the failed save";
  }

  // The names in the journey's folder, sorted.
  std::vector<std::string> Names() const
  {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string saved;
};

TEST_F(FullDiskSaveJourney, SavingPastTheFileSizeLimitShowsWhyAndKeepsTheEarlierFile)
{
  const std::string earlier = Bytes(saved);
  ASSERT_GT(earlier.size(), 10000u);
  ASSERT_NO_FATAL_FAILURE(
    SaveOverTheEarlierFilePastTheLimit(t1, saved, "the write did not complete (a full disk?)"));

  EXPECT_EQ(Bytes(saved), earlier) << "the earlier file was changed";
  const JourneyImages::Scan::Pointer kept = JourneyImages::ReadScan(saved);
  EXPECT_EQ(kept->GetLargestPossibleRegion().GetSize()[2], 40u);
  EXPECT_EQ(Names(), (std::vector<std::string>{ "t1 saved.nii.gz", "t1 scan.nii.gz" }))
    << "something of the failed write is left beside the file";
}

// A head of 16-bit unsigned voxels (as many scanners store a T1), saved as
// "t1 saved.dcm" over an earlier file of that name: past the limit the
// program stays and says why, and the earlier file is as it was.
TEST_F(FullDiskSaveJourney, SavingUnderADicomNamePastTheLimitShowsWhyAndKeepsTheEarlierFile)
{
  using Unsigned3 = itk::Image<unsigned short, 3>;
  // The scan's values, the air's few below zero at zero.
  const auto unsignedOf = [](const JourneyImages::Scan::Pointer& scan)
  {
    auto cast = itk::CastImageFilter<JourneyImages::Scan, Unsigned3>::New();
    cast->SetInput(scan);
    cast->Update();
    Unsigned3::Pointer out = cast->GetOutput();
    const short* in = scan->GetBufferPointer();
    unsigned short* voxel = out->GetBufferPointer();
    for (std::size_t i = 0; i < out->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
    {
      voxel[i] = static_cast<unsigned short>(std::max<short>(in[i], 0));
    }
    return out;
  };
  const std::string head = folder + "/t1 unsigned.nii.gz";
  auto writer = itk::ImageFileWriter<Unsigned3>::New();
  writer->SetInput(unsignedOf(JourneyImages::HeadScan({ 256, 256, 170 }, JourneyImages::T1Contrast, 5)));
  writer->SetImageIO(itk::NiftiImageIO::New());
  writer->SetFileName(head);
  writer->Update();
  // The earlier DICOM file of the user's: a small head, by ITK's own writer.
  const std::string dicom = folder + "/t1 saved.dcm";
  writer = itk::ImageFileWriter<Unsigned3>::New();
  writer->SetInput(unsignedOf(JourneyImages::HeadScan({ 64, 64, 40 }, JourneyImages::T1Contrast, 3)));
  writer->SetImageIO(itk::GDCMImageIO::New());
  writer->SetFileName(dicom);
  writer->Update();
  const std::string earlier = Bytes(dicom);
  ASSERT_GT(earlier.size(), 64u * 64u * 40u * 2u);

  // The head's 22 MB of voxels cannot be written whole.
  ASSERT_NO_FATAL_FAILURE(
    SaveOverTheEarlierFilePastTheLimit(head, dicom, "the write did not complete (the disk is full)."));

  EXPECT_EQ(Bytes(dicom), earlier) << "the earlier file was changed";
  auto reader = itk::ImageFileReader<Unsigned3>::New();
  reader->SetImageIO(itk::GDCMImageIO::New());
  reader->SetFileName(dicom);
  reader->Update();
  EXPECT_EQ(reader->GetOutput()->GetLargestPossibleRegion().GetSize()[2], 40u);
  EXPECT_EQ(Names(),
            (std::vector<std::string>{ "t1 saved.dcm", "t1 saved.nii.gz", "t1 scan.nii.gz", "t1 unsigned.nii.gz" }))
    << "something of the failed write is left beside the file";
}
} // namespace
