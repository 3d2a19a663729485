// The DICOM screening program and the conversation with it: what a decoder it
// starts writes never passes for an answer and never holds the screening up,
// every GDCM call the readers of this process make is made there first, pixel
// data that cannot be in a file are refused before a decoder allocates them,
// and the time a file may take follows the work it declares.
#include "DicomFileCheck.h"
#include "DicomMetadataReader.h"
#include "DicomSeriesFiles.h"
#include "ImageFixtures.h"
#include "ImageInfo.h"
#include "ImageReading.h"

#include "FileSystem.h"
#include "ScratchHome.h"
#include "WholeFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <algorithm>
#include <cstdio>

using namespace imageio_testing;

namespace
{
const std::string kCorpus = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

// GDCM's fallback decoder for JPEG data its own decoder refuses; Debian's
// libgdcm-tools installs it, as it is on many users' machines.
const std::string kExternalJpegDecoder = "/usr/bin/pvrg-jpeg";

// Sets the predictor selection of the (first) lossless JPEG scan of a DICOM
// file to 49, a value no lossless JPEG has: GDCM's own decoder refuses the
// stream, and GDCM hands it to the external decoder, which complains about
// every row on its standard output (about ten megabytes for 512 x 512
// pixels) and fails.
void BreakLosslessPredictor(const std::string& file)
{
  std::string bytes = tevra_testing::ReadTextFile(file);
  const std::size_t scan = bytes.find("\xff\xda");
  ASSERT_NE(scan, std::string::npos) << "no JPEG scan in " << file;
  bytes[scan + 7] = 49; // marker, length (2), component count, component, tables, then the predictor
  tevra_testing::WriteTextFile(file, bytes);
}

// A small program standing in for the screening program: the shell text
// given, run before it becomes the real program with the same arguments
// and descriptors.
std::string WriteStandIn(const std::string& folder, const std::string& before)
{
  const std::string path = folder + "/stand-in-screen";
  tevra_testing::WriteTextFile(path, "#!/bin/sh\n" + before + "\nexec '" + orvel::dicomScreenProgram() + "' \"$@\"\n");
  ::chmod(path.c_str(), 0700);
  return path;
}

// Uses another screening program within a scope, the installed one after it.
class ScreeningProgram
{
public:
  explicit ScreeningProgram(const std::string& program) { orvel::setDicomScreenProgram(program); }
  ~ScreeningProgram() { orvel::setDicomScreenProgram(std::string()); }
  ScreeningProgram(const ScreeningProgram&) = delete;
  ScreeningProgram& operator=(const ScreeningProgram&) = delete;
};

std::size_t CountShape(const std::vector<orvel::DicomScreening>& screenings, orvel::DicomFileShape shape)
{
  return static_cast<std::size_t>(std::count_if(screenings.begin(), screenings.end(),
                                                [shape](const orvel::DicomScreening& s) { return s.shape == shape; }));
}
} // namespace

// A lossless JPEG file that only the external decoder takes on, whose
// complaints run to megabytes, first in a folder of 120 sound slices with
// paths of nearly 4 kB: every request is answered, in order, and the sound
// slices are sound. (While the decoder's output passed for answers, every
// later file got one of its lines as "reason", and the requests, written
// without a deadline while nobody read, filled the channel: the screening
// hung for ever.)
TEST(DicomScreening, DecoderOutputNeverPassesForAnAnswerNorHoldsTheScreeningUp)
{
  ASSERT_TRUE(orvel::isFile(kExternalJpegDecoder))
    << "Debian's libgdcm-tools is not installed (scripts/install-deps.sh)";
  std::string folder = tevra_testing::MakeScratchDir("deep");
  while (folder.size() < 3700)
  {
    folder += "/" + std::string(200, 'D');
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  }
  DicomSeriesSpec spec;
  spec.columns = 32;
  spec.rows = 24;
  spec.slices = 120;
  spec.sliceSpacing = 2.5;
  const std::vector<std::string> slices = WriteDicomSeries(folder, spec);
  const std::string broken = folder + "/a_broken_jpeg.dcm";
  WriteJpegLosslessMultiFrame(broken, 512, 512, 1);
  BreakLosslessPredictor(broken);

  std::vector<std::string> files{ broken };
  files.insert(files.end(), slices.begin(), slices.end());
  const std::vector<orvel::DicomScreening> screenings = orvel::screenDicomFiles(files);
  EXPECT_EQ(screenings.front().shape, orvel::DicomFileShape::Damaged);
  EXPECT_EQ(screenings.front().reason.rfind("GDCM cannot decode its pixel data (JPEG Lossless", 0), 0u)
    << screenings.front().reason;
  EXPECT_EQ(CountShape(screenings, orvel::DicomFileShape::Sound), slices.size());
  for (std::size_t i = 1; i < screenings.size(); ++i)
  {
    EXPECT_EQ(screenings[i].header.instanceNumber, std::to_string(i)) << "answers in the order of the requests";
  }
  Float3::Pointer image;
  ReadFailure([&] { image = ReadImage<Float3>(slices[7]); });
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetLargestPossibleRegion().GetSize()[2], spec.slices);
  EXPECT_NEAR(image->GetSpacing()[2], 2.5, 1e-6);
}

// A program that writes eight megabytes to its standard output and lines
// that answer no request (no identifier, a wrong one) to its answer channel,
// before it becomes the real screening program: every file still gets its
// own answer.
TEST(DicomScreening, OnlyLinesNamingTheirRequestAreTakenForAnswers)
{
  const std::string folder = tevra_testing::MakeScratchDir("noise");
  DicomSeriesSpec spec;
  spec.slices = 4;
  const std::vector<std::string> files = WriteDicomSeries(folder, spec);
  MakePixelDataUndecodable(files[1]);
  const std::string scratch = tevra_testing::MakeScratchDir("standin");
  const ScreeningProgram noisy(WriteStandIn(
    scratch, "head -c 8000000 /dev/zero | tr '\\000' 'x' | fold -w 80\n"
             "printf 'sound\\ndamaged\\tnoise\\n0\\tsound\\n-7\\tdamaged\\tnoise\\nheader\\tnoise\\n' >&3"));

  const std::vector<orvel::DicomScreening> screenings = orvel::screenDicomFiles(files);
  ASSERT_EQ(screenings.size(), 4u);
  for (const std::size_t i : { 0, 2, 3 })
  {
    EXPECT_EQ(screenings[i].shape, orvel::DicomFileShape::Sound) << files[i] << ": " << screenings[i].reason;
  }
  EXPECT_EQ(screenings[1].shape, orvel::DicomFileShape::Damaged);
  EXPECT_EQ(screenings[1].reason.rfind("GDCM cannot decode its pixel data", 0), 0u) << screenings[1].reason;
  EXPECT_EQ(screenings[1].header.seriesUID, spec.seriesUID);
}

// Headers on which GDCM asserts once ITK's image IO has asked it to rescale
// every image (an MR image with a Rescale Intercept and no Rescale Slope, a
// slope of 0 or no number): the screening refuses them with the reason, and
// no reader of this process hands them to GDCM, whatever it read before.
TEST(DicomScreening, HeadersThatWouldEndGdcmAreRefusedWithTheirReason)
{
  ASSERT_TRUE(orvel::isFile(kCorpus + "MR_small.dcm")) << "Debian's python3-pydicom is not installed";
  struct Case
  {
    std::string label;
    std::string slope; // empty: no Rescale Slope
    std::string reason;
  };
  const std::vector<Case> cases = {
    { "intercept without slope", "", "its Rescale Intercept (0028,1052) is given without a Rescale Slope (0028,1053)" },
    { "slope 0", "0", "its Rescale Slope (0028,1053) holds '0'; it must be a number other than 0" },
    { "slope no number", "abc", "its Rescale Slope (0028,1053) holds 'abc'; it must be a number other than 0" },
  };
  // A sound series read first sets GDCM's process-wide rescale flag.
  const std::string soundFolder = tevra_testing::MakeScratchDir("soundct");
  ASSERT_TRUE(ReadImage<Float3>(WriteDicomSeries(soundFolder, DicomSeriesSpec()).front()));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    const std::string folder = tevra_testing::MakeScratchDir("mr");
    const std::string file = folder + "/mr.dcm";
    tevra_testing::WriteTextFile(file, tevra_testing::ReadTextFile(kCorpus + "MR_small.dcm"));
    ChangeDicomElement(file, 0x0028, 0x1052, "DS", "-12");
    ChangeDicomElement(file, 0x0028, 0x1053, c.slope.empty() ? "" : "DS", c.slope);

    std::string reason;
    EXPECT_EQ(orvel::screenDicomFile(file, &reason), orvel::DicomFileShape::Damaged);
    EXPECT_EQ(reason, c.reason);
    // Every door of this process: had one of them given the file to GDCM,
    // the test program would have ended here.
    bool headerRead = true;
    std::string report = CaptureStderr(
      [&]
      {
        EXPECT_FALSE(IsDicomFile(file));
        EXPECT_THROW(ReadImage<Float3>(file), ImageReadError);
        EXPECT_THROW(ReadImage<Float3>(folder), ImageReadError);
        try
        {
          orvel::ImageInfo header(file);
        }
        catch (const itk::ExceptionObject&)
        {
          headerRead = false;
        }
      });
    EXPECT_FALSE(headerRead);
    DicomMetadataReader table;
    table.SetFilePath(file);
    report += CaptureStdout([&] { EXPECT_FALSE(table.ReadMetaData()); });
    EXPECT_NE(report.find("The DICOM file '" + file + "' is damaged: " + reason), std::string::npos) << report;
  }
}

// A file whose header declares more pixel data than it can hold is refused
// with the figures before any decoder allocates them: a 10 kB JPEG file
// declaring 2,600 frames (GDCM would allocate 1.3 GB), more pixels than the
// bytes of RLE, JPEG or deflated data can hold, a JPEG 2000 stream smaller
// than the rows declared. The files as they came are sound.
TEST(DicomScreening, PixelDataThatCannotFitInTheFileAreRefusedBeforeDecoding)
{
  struct Case
  {
    std::string corpusFile;
    std::vector<std::pair<std::uint16_t, std::string>> changes; // (0028,eeee) -> value
    std::string reason;
  };
  const std::vector<Case> cases = {
    { "JPEG-lossy.dcm",
      { { 0x0008, "2600" } },
      "its header declares 2600 frames of 1024 x 256 pixels (1363148800 bytes decoded), but its compressed pixel "
      "data hold 1 fragment; every frame needs one of its own" },
    { "JPEG-lossy.dcm",
      { { 0x0010, "65535" }, { 0x0011, "65535" } },
      "its header declares 1 frame of 65535 x 65535 pixels (8589672450 bytes decoded), more than its " },
    { "MR_small_RLE.dcm",
      { { 0x0010, "4096" }, { 0x0011, "4096" } },
      "its header declares 1 frame of 4096 x 4096 pixels (33554432 bytes decoded), more than its " },
    { "693_J2KI.dcm",
      { { 0x0010, "4096" } },
      "its header declares Rows (0028,0010) 4096 and Columns (0028,0011) 512, but the JPEG 2000 code stream of "
      "frame 1 holds 512 rows and 512 columns" },
    { "image_dfl.dcm",
      { { 0x0008, "5000" } },
      "its header declares 5000 frames of 512 x 512 pixels (1310720000 bytes decoded), more than its " },
  };
  const std::string folder = tevra_testing::MakeScratchDir("declared");
  int n = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.corpusFile);
    const std::string original = kCorpus + c.corpusFile;
    ASSERT_TRUE(orvel::isFile(original)) << "Debian's python3-pydicom is not installed";
    std::string reason;
    EXPECT_EQ(orvel::screenDicomFile(original, &reason), orvel::DicomFileShape::Sound) << reason;

    const std::string file = folder + "/" + std::to_string(n++) + "_" + c.corpusFile;
    tevra_testing::WriteTextFile(file, tevra_testing::ReadTextFile(original));
    for (const auto& [element, value] : c.changes)
    {
      ChangeDicomElement(file, 0x0028, element, element == 0x0008 ? "IS" : "US", value);
    }
    EXPECT_EQ(orvel::screenDicomFile(file, &reason), orvel::DicomFileShape::Damaged);
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
  }
}

// While the screening program is busy with a file, progress says which file
// and for how long, from the first second on; the screening goes on once the
// caller has seen it (the program is held until then).
TEST(DicomScreening, ProgressNamesTheFileStillBeingChecked)
{
  const std::string folder = tevra_testing::MakeScratchDir("held");
  DicomSeriesSpec spec;
  spec.slices = 3;
  const std::vector<std::string> files = WriteDicomSeries(folder, spec);
  const std::string release = folder + "/release";
  const ScreeningProgram held(
    WriteStandIn(tevra_testing::MakeScratchDir("standin"), "while [ ! -e '" + release + "' ]; do sleep 0.02; done"));

  std::vector<orvel::DicomScreeningProgress> seen;
  const std::vector<orvel::DicomScreening> screenings =
    orvel::screenDicomFiles(files,
                            [&](const orvel::DicomScreeningProgress& progress)
                            {
                              seen.push_back(progress);
                              if (!progress.file.empty())
                              {
                                tevra_testing::WriteTextFile(release, "");
                              }
                            });
  EXPECT_EQ(CountShape(screenings, orvel::DicomFileShape::Sound), 3u);
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen.front().done, 0u);
  EXPECT_EQ(seen.front().total, 3u);
  EXPECT_TRUE(seen.front().file.empty());
  // The first file held the program: a report on it while busy, then the
  // three answers.
  const auto busy =
    std::find_if(seen.begin(), seen.end(), [](const orvel::DicomScreeningProgress& p) { return !p.file.empty(); });
  ASSERT_NE(busy, seen.end());
  EXPECT_EQ(busy->file, files.front());
  EXPECT_EQ(busy->done, 0u);
  EXPECT_GE(busy->seconds, 1.0);
  EXPECT_EQ(seen.back().done, 3u);
  EXPECT_TRUE(seen.back().file.empty());
}

// The time the decoding may take grows with the pixel data a header declares
// and with the cost of its transfer syntax; a valid 1,600-frame JPEG 2000
// file that took 38 s on a loaded machine is given several times that.
TEST(DicomScreening, TheDecodingBoundFollowsTheDeclaredWork)
{
  const auto header = [](const std::string& syntax, std::uint64_t frames, std::uint64_t side, std::uint64_t bits)
  {
    orvel::DicomHeaderFacts facts;
    facts.transferSyntax = syntax;
    facts.frames = frames;
    facts.rows = side;
    facts.columns = side;
    facts.bitsAllocated = bits;
    return facts;
  };
  const std::string raw = "1.2.840.10008.1.2.1";
  const std::string jpeg2000 = "1.2.840.10008.1.2.4.91";
  const double small = orvel::dicomDecodeSeconds(header(raw, 1, 64, 16));
  const double large = orvel::dicomDecodeSeconds(header(raw, 400, 512, 16));
  const double compressed = orvel::dicomDecodeSeconds(header(jpeg2000, 400, 512, 16));
  EXPECT_GE(small, 1.0);
  EXPECT_GT(large, small);
  EXPECT_GT(compressed, large);
  EXPECT_GT(orvel::dicomDecodeSeconds(header(jpeg2000, 1600, 256, 8)), 3 * 38.0);
  EXPECT_GE(orvel::dicomScreeningLoadFactor(), 1.0);
}

// Without the screening program no DICOM file is given to GDCM, and the
// reason names the missing program once; answers given without it are not
// kept.
TEST(DicomScreening, AMissingScreeningProgramIsNamed)
{
  const std::string folder = tevra_testing::MakeScratchDir("missing");
  DicomSeriesSpec spec;
  spec.slices = 1;
  const std::string file = WriteDicomSeries(folder, spec).front();
  std::string reason;
  std::string report;
  {
    const ScreeningProgram missing(folder + "/absent/tevra-dicom-screen");
    report = CaptureStderr([&] { EXPECT_EQ(orvel::screenDicomFile(file, &reason), orvel::DicomFileShape::Damaged); });
  }
  EXPECT_EQ(reason,
            "the DICOM screening program 'tevra-dicom-screen' is missing, so DICOM files cannot be read safely");
  EXPECT_EQ(report, "") << "the reason goes to the caller, not to the error stream";
  EXPECT_EQ(orvel::screenDicomFile(file), orvel::DicomFileShape::Sound);
}

// The screening program's private temporary folder goes with it, and when
// the process that started it was killed (and could not remove it), the next
// screening in that temporary folder removes it; a folder of a process that
// still runs, or another user's, is kept.
TEST(DicomScreening, AKilledProcesssTemporaryFolderGoesWithTheNextScreening)
{
  const std::string temporary = tevra_testing::MakeScratchDir("screen-temporary");
  const std::string file = WriteDicomSeries(tevra_testing::MakeScratchDir("screen-slice"), DicomSeriesSpec{}).front();
  const char* saved = std::getenv("TMPDIR");
  const std::string savedText = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", temporary.c_str(), 1);
  const auto screeningFolders = [&]()
  {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temporary))
    {
      const std::string name = entry.path().filename().string();
      if (name.rfind("tevra-dicom-screen.", 0) == 0)
      {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // A live process's folder (this test's own pid, another ending).
  const std::string live = orvel::processNameStart("tevra-dicom-screen.") + "live00";
  ASSERT_TRUE(orvel::createDir(temporary + "/" + live));
  {
    const ScreeningProgram fresh(std::string{});
    const pid_t child = ::fork();
    if (child == 0)
    {
      // Screens with a program of its own, then is killed before any
      // destructor can remove the program's folder.
      const bool sound = orvel::screenDicomFile(file) == orvel::DicomFileShape::Sound;
      ::kill(::getpid(), sound ? SIGKILL : SIGTERM);
      ::_exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child's screening failed";
    const std::vector<std::string> left = screeningFolders();
    ASSERT_EQ(left.size(), 2u) << "the killed process's folder is left beside the live one";
    const std::string killed = left.front() == live ? left.back() : left.front();
    EXPECT_EQ(killed.rfind("tevra-dicom-screen." + std::to_string(child) + "-", 0), 0u) << killed;

    EXPECT_EQ(orvel::screenDicomFile(file), orvel::DicomFileShape::Sound);
    const std::vector<std::string> now = screeningFolders();
    EXPECT_EQ(std::count(now.begin(), now.end(), killed), 0) << "the killed process's folder is still there";
    EXPECT_EQ(std::count(now.begin(), now.end(), live), 1) << "a live process's folder was removed";
    EXPECT_EQ(now.size(), 2u) << "this process's own folder and the live one";
  }
  EXPECT_EQ(screeningFolders(), std::vector<std::string>{ live }) << "the program's own folder stays after it ended";
  saved != nullptr ? ::setenv("TMPDIR", savedText.c_str(), 1) : ::unsetenv("TMPDIR");
}
