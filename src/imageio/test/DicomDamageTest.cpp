// Damaged DICOM files: GDCM (as Debian builds it) ends the process on some of
// them, so they must be recognised and refused before GDCM sees them, by every
// door that reads DICOM: the file test, headers, series scans, series reads and
// the element table.
#include "DicomFileCheck.h"
#include "DicomMetadataReader.h"
#include "DicomSeriesFiles.h"
#include "ImageFixtures.h"
#include "ImageInfo.h"
#include "ImageReading.h"
#include "ImageWriting.h"

#include "FileSystem.h"
#include "Paths.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace imageio_testing;

namespace
{
std::uint32_t Read32(const std::string& bytes, std::size_t at)
{
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof(value));
  return value;
}

void Write16(std::string& bytes, std::size_t at, std::uint16_t value)
{
  std::memcpy(bytes.data() + at, &value, sizeof(value));
}

void Write32(std::string& bytes, std::size_t at, std::uint32_t value)
{
  std::memcpy(bytes.data() + at, &value, sizeof(value));
}

// Offset of the header of a top-level element of a fixture file (preamble,
// meta group, then an implicit VR little-endian data set as ITK writes it).
std::size_t ElementAt(const std::string& bytes, std::uint16_t group, std::uint16_t element)
{
  std::size_t position = 132 + 12 + Read32(bytes, 132 + 8);
  while (position + 8 <= bytes.size())
  {
    std::uint16_t g = 0;
    std::uint16_t e = 0;
    std::memcpy(&g, bytes.data() + position, 2);
    std::memcpy(&e, bytes.data() + position + 2, 2);
    if (g == group && e == element)
    {
      return position;
    }
    position += 8 + Read32(bytes, position + 4);
  }
  ADD_FAILURE() << "element not found";
  return 0;
}

struct ReadOutcome
{
  bool dicomFile = true;
  bool fileImage = true;
  bool folderImage = true;
  std::string folderReport;
  bool headerThrew = false;
  bool elementTable = true;
};

// Every DICOM door applied to one file (alone) and to a folder holding it
// beside a sound three-slice series.
ReadOutcome ReadEverywhere(const std::string& file, const std::string& folder)
{
  ReadOutcome outcome;
  CaptureStdout(
    [&]
    {
      outcome.dicomFile = IsDicomFile(file);
      outcome.fileImage = ReadFailure([&] { ReadImage<Float3>(file); }).empty();
      outcome.folderImage = ReadFailure([&] { ReadImage<Float3>(folder); }).empty();
      outcome.folderReport = DicomFolderReport(folder);
      try
      {
        CaptureStderr([&] { orvel::ImageInfo info(file); });
      }
      catch (const itk::ExceptionObject&)
      {
        outcome.headerThrew = true;
      }
      DicomMetadataReader table;
      table.SetFilePath(file);
      outcome.elementTable = table.ReadMetaData();
    });
  return outcome;
}

class DicomDamage : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_folder = tevra_testing::MakeScratchDir("damage");
    DicomSeriesSpec series;
    series.slices = 3;
    WriteDicomSeries(m_folder, series);
    DicomSeriesSpec single;
    single.slices = 1;
    single.filePrefix = "single";
    single.seriesUID = "1.2.826.0.1.3680043.2.1125.7.1.9";
    m_slice = tevra_testing::ReadTextFile(WriteDicomSeries(tevra_testing::MakeScratchDir("source"), single).front());
    m_file = m_folder + "/extra.dcm";
  }

  std::string m_folder;
  std::string m_slice;
  std::string m_file;
};
} // namespace

TEST_F(DicomDamage, DamagedHeadersAreRefusedByEveryReader)
{
  struct Case
  {
    std::string label;
    std::function<void(std::string&)> damage;
  };
  const std::vector<Case> cases = {
    { "unknown VR in the meta group",
      [](std::string& b)
      {
        b[132 + 4] = 'Q';
        b[132 + 5] = 'Q';
      } },
    { "meta element longer than the file", [](std::string& b) { Write16(b, 132 + 6, 0xfff0); } },
    { "samples per pixel 2", [](std::string& b) { Write16(b, ElementAt(b, 0x0028, 0x0002) + 8, 2); } },
    { "no bits allocated", [](std::string& b) { Write16(b, ElementAt(b, 0x0028, 0x0100) + 8, 0); } },
    { "bits allocated missing", [](std::string& b) { Write16(b, ElementAt(b, 0x0028, 0x0100) + 2, 0x0099); } },
    { "more bits stored than allocated", [](std::string& b) { Write16(b, ElementAt(b, 0x0028, 0x0101) + 8, 32); } },
    { "high bit at bits stored", [](std::string& b) { Write16(b, ElementAt(b, 0x0028, 0x0102) + 8, 16); } },
    { "tags out of order", [](std::string& b) { Write16(b, ElementAt(b, 0x0020, 0x0013), 0x0008); } },
    { "element longer than the file", [](std::string& b) { Write32(b, ElementAt(b, 0x0010, 0x0010) + 4, 1u << 20); } },
    { "pixel data cut short", [](std::string& b) { b.resize(b.size() - 2); } },
  };

  // The undamaged file goes through every door.
  tevra_testing::WriteTextFile(m_file, m_slice);
  ASSERT_EQ(orvel::inspectDicomFile(m_file), orvel::DicomFileShape::Sound);
  const ReadOutcome sound = ReadEverywhere(m_file, m_folder);
  EXPECT_TRUE(sound.dicomFile && sound.fileImage && sound.folderImage && sound.elementTable && !sound.headerThrew);

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    std::string bytes = m_slice;
    c.damage(bytes);
    tevra_testing::WriteTextFile(m_file, bytes);
    EXPECT_EQ(orvel::inspectDicomFile(m_file), orvel::DicomFileShape::Damaged);
    const ReadOutcome outcome = ReadEverywhere(m_file, m_folder);
    EXPECT_FALSE(outcome.dicomFile);
    EXPECT_FALSE(outcome.fileImage);
    // The damaged file is left out; the folder's sound series still reads.
    EXPECT_TRUE(outcome.folderImage);
    EXPECT_NE(outcome.folderReport.find("The DICOM file '" + m_file + "' is damaged"), std::string::npos)
      << outcome.folderReport;
    EXPECT_TRUE(outcome.headerThrew);
    EXPECT_FALSE(outcome.elementTable);
  }
}

// A copy interrupted anywhere: inside the preamble, the meta group, the data
// set or the pixel data. Files too short to be recognised are no DICOM at all;
// every other cut is damaged (a well-formed object without its pixel data
// does not read whole either). No cut gives an image, and the folder's sound
// series is read beside every one of them.
TEST_F(DicomDamage, FilesCutAnywhereNeverReachGdcm)
{
  int damaged = 0;
  int wellFormed = 0;
  for (std::size_t length = 0; length < m_slice.size(); length += (length < 420 ? 1 : 5))
  {
    SCOPED_TRACE(length);
    tevra_testing::WriteTextFile(m_file, m_slice.substr(0, length));
    const orvel::DicomFileShape shape = orvel::inspectDicomFile(m_file);
    damaged += shape == orvel::DicomFileShape::Damaged;
    wellFormed += shape == orvel::DicomFileShape::Sound;
    const ReadOutcome outcome = ReadEverywhere(m_file, m_folder);
    EXPECT_FALSE(outcome.fileImage);
    EXPECT_FALSE(outcome.elementTable);
    EXPECT_NE(shape, orvel::DicomFileShape::Sound);
    EXPECT_FALSE(outcome.dicomFile);
    EXPECT_TRUE(outcome.folderImage);
  }
  EXPECT_GT(damaged, 300);
  EXPECT_EQ(wellFormed, 0);
}

// Bytes changed at random in the header and the data set. Whatever the check
// decides must hold for every reader, and none of them may end the process.
TEST_F(DicomDamage, RandomlyChangedBytesNeverEndTheProcess)
{
  std::mt19937 random(20240611);
  int refused = 0;
  for (int round = 0; round < 300; ++round)
  {
    std::string bytes = m_slice;
    const bool bare = round % 3 == 2; // without preamble and meta group
    if (bare)
    {
      bytes = bytes.substr(132 + 12 + Read32(bytes, 132 + 8));
    }
    const std::size_t from = bare ? 0 : (round % 3 == 0 ? 132 : 0);
    for (int change = 0; change < 1 + round % 8; ++change)
    {
      bytes[from + random() % (bytes.size() - from)] = static_cast<char>(random());
    }
    tevra_testing::WriteTextFile(m_file, bytes);
    const orvel::DicomFileShape shape = orvel::inspectDicomFile(m_file);
    const ReadOutcome outcome = ReadEverywhere(m_file, m_folder);
    if (shape != orvel::DicomFileShape::Sound)
    {
      ++refused;
      EXPECT_FALSE(outcome.dicomFile) << "round " << round;
      EXPECT_FALSE(outcome.elementTable) << "round " << round;
    }
    if (shape == orvel::DicomFileShape::Damaged)
    {
      EXPECT_TRUE(outcome.folderImage) << "round " << round;
      EXPECT_TRUE(outcome.headerThrew) << "round " << round;
    }
  }
  EXPECT_GT(refused, 30);
}

// Files of one series at the same slice positions (a time series, say) are
// ordered by instance number. GDCM cannot do that safely when a file has none,
// so such a folder is refused rather than handed to it.
TEST_F(DicomDamage, RepeatedPositionsNeedInstanceNumbers)
{
  const std::string folder = tevra_testing::MakeScratchDir("repeated");
  DicomSeriesSpec first;
  first.slices = 1;
  first.filePrefix = "time1";
  DicomSeriesSpec second = first;
  second.filePrefix = "time2";
  second.valueOffset = 1000;
  WriteDicomSeries(folder, first);
  const std::string later = WriteDicomSeries(folder, second).front();

  const auto lists = ReadableSeriesFiles(folder);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists.front().size(), 2u);

  // The instance number's tag becomes (0020,0028): still in order, but gone.
  std::string bytes = tevra_testing::ReadTextFile(later);
  Write16(bytes, ElementAt(bytes, 0x0020, 0x0013) + 2, 0x0028);
  tevra_testing::WriteTextFile(later, bytes);
  ASSERT_EQ(orvel::inspectDicomFile(later), orvel::DicomFileShape::Sound);
  std::vector<std::vector<std::string>> refused;
  refused = ReadableSeriesFiles(folder);
  const std::string report = DicomFolderReport(folder);
  EXPECT_TRUE(refused.empty());
  EXPECT_NE(report.find("The DICOM file '" + later + "' has no instance number"), std::string::npos) << report;
  EXPECT_THROW(ReadImage<Float3>(folder), ImageReadError);
}

// Two files of a series at one position, one of them without instance
// number (two dose files of a plan, say), beside a sound series: only the
// series that cannot be put in order is left out, and the message says so.
TEST_F(DicomDamage, AnUnorderableSeriesIsLeftOutAndTheOthersRead)
{
  DicomSeriesSpec dose;
  dose.slices = 1;
  dose.modality = "RTDOSE";
  dose.seriesUID = "1.2.826.0.1.3680043.2.1125.7.1.5";
  dose.filePrefix = "dose1";
  DicomSeriesSpec second = dose;
  second.filePrefix = "dose2";
  second.valueOffset = 1000;
  WriteDicomSeries(m_folder, dose);
  const std::string later = WriteDicomSeries(m_folder, second).front();
  std::string bytes = tevra_testing::ReadTextFile(later);
  Write16(bytes, ElementAt(bytes, 0x0020, 0x0013) + 2, 0x0028);
  tevra_testing::WriteTextFile(later, bytes);
  ASSERT_EQ(orvel::inspectDicomFile(later), orvel::DicomFileShape::Sound);

  std::vector<std::vector<std::string>> lists;
  lists = ReadableSeriesFiles(m_folder);
  const std::string report = DicomFolderReport(m_folder);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists.front().size(), 3u);
  for (const std::string& file : lists.front())
  {
    EXPECT_EQ(file.rfind(m_folder + "/slice_", 0), 0u) << file;
  }
  EXPECT_NE(report.find("The DICOM file '" + later + "' has no instance number"), std::string::npos) << report;
  EXPECT_NE(report.find("(" + dose.seriesUID + ") of '" + m_folder + "' cannot be put in order and is left out"),
            std::string::npos)
    << report;

  // The sound series reads, through its folder or one of its files; the
  // left-out one does not.
  const auto image = ReadImage<Float3>(lists.front()[1]);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetLargestPossibleRegion().GetSize()[2], 3u);
  EXPECT_EQ(image->GetPixel({ { 3, 2, 1 } }), IndexCode<3>({ { 3, 2, 1 } }));
  EXPECT_TRUE(ReadImage<Float3>(m_folder));
  CaptureStderr([&] { EXPECT_THROW(ReadImage<Float3>(later), ImageReadError); });
}

// A file the screening program does not finish within its time bound is
// not damaged, only unfinished: refused for now with the reason, screened
// again once unfinished files are forgotten (as a new opening or a new bound
// does), and its series is refused as a whole rather than read without it. (The bound for decoding that one file is
// made nothing, so that a sound file exceeds it; every other file keeps the usual bound.)
TEST_F(DicomDamage, AFileNotFinishedInTimeIsUnfinishedAndAskedAgain)
{
  tevra_testing::WriteTextFile(m_file, m_slice);
  const std::string slow = m_folder + "/slice_1.dcm";
  orvel::DicomScreeningTimeBound bound;
  bound.decodeSeconds = [&](const std::string& file, const orvel::DicomHeaderFacts& header)
  { return file == m_file || file == slow ? 0.0 : orvel::dicomDecodeSeconds(header); };
  orvel::setDicomScreeningTimeBound(bound);
  const std::vector<orvel::DicomScreening> screenings = orvel::screenDicomFiles({ m_file, slow });
  std::string report;
  Float3::Pointer image;
  report = ReadFailure([&] { image = ReadImage<Float3>(m_folder); });
  const std::string problem = SeriesRefusal(m_folder);
  orvel::setDicomScreeningTimeBound(orvel::DicomScreeningTimeBound());

  ASSERT_EQ(screenings.size(), 2u);
  EXPECT_EQ(screenings[0].shape, orvel::DicomFileShape::Unfinished);
  EXPECT_EQ(screenings[1].shape, orvel::DicomFileShape::Unfinished);
  EXPECT_NE(screenings[0].reason.find("did not finish within 0 s"), std::string::npos) << screenings[0].reason;
  // The series that holds the slow slice is not read without it, and no
  // text calls it damaged.
  EXPECT_FALSE(image);
  EXPECT_NE(report.find("its file 'slice_1.dcm' could not be checked"), std::string::npos) << report;
  EXPECT_NE(problem.find("could not be checked"), std::string::npos) << problem;
  EXPECT_EQ(report.find("damaged"), std::string::npos) << report;

  // Asked again with the usual bound (which forgets them), both are sound and
  // the series reads whole.
  for (const orvel::DicomScreening& screening : orvel::screenDicomFiles({ m_file, slow }))
  {
    EXPECT_EQ(screening.shape, orvel::DicomFileShape::Sound) << screening.reason;
  }
  image = ReadImage<Float3>(m_folder);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetLargestPossibleRegion().GetSize()[2], 3u);
}

TEST_F(DicomDamage, OtherFilesBesideASeriesAreLeftOutOfTheScan)
{
  ASSERT_TRUE(WriteImageFile<Float3>(MakeIndexImage<Float3>({ 2, 2, 2 }), m_folder + "/volume.nii.gz"));
  tevra_testing::WriteTextFile(m_folder + "/notes.txt", "scan notes\n");
  ASSERT_TRUE(WriteImageFile<Float3>(MakeIndexImage<Float3>({ 5, 4, 3 }), m_folder + "/volume.mrc"));
  const std::string temporaries = orvel::getUserHomeDirectory() + "/.orvelTemp";
  const std::size_t before = orvel::isDir(temporaries) ? orvel::filesInDirectory(temporaries).size() : 0;

  const auto lists = ReadableSeriesFiles(m_folder);
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists.front().size(), 3u);
  for (const std::string& file : lists.front())
  {
    EXPECT_EQ(orvel::getFilenamePath(file, false), m_folder + "/") << "paths name the given folder";
    EXPECT_TRUE(orvel::isFile(file));
  }
  auto image = ReadImage<Float3>(m_folder);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetLargestPossibleRegion().GetSize()[2], 3u);
  // The private folder of links is gone again.
  EXPECT_EQ(orvel::isDir(temporaries) ? orvel::filesInDirectory(temporaries).size() : 0, before);
}

// Files on which GDCM itself ends the process (Debian builds it with its
// assertions): they are read by the screening program only, refused, and the
// sound series beside them still reads.
TEST_F(DicomDamage, FilesThatEndGdcmAreRefusedAndTheFolderStillReads)
{
  // Inserts an element (implicit VR little endian) before the first element
  // of a later group.
  const auto insertBefore = [](std::string& bytes, std::uint16_t group, std::uint16_t element,
                               const std::string& encoded) { bytes.insert(ElementAt(bytes, group, element), encoded); };
  const auto element = [](std::uint16_t group, std::uint16_t number, std::uint32_t length, const std::string& value)
  {
    std::string encoded(8, '\0');
    std::memcpy(encoded.data(), &group, 2);
    std::memcpy(encoded.data() + 2, &number, 2);
    std::memcpy(encoded.data() + 4, &length, 4);
    return encoded + value;
  };
  // A sequence of undefined length with one item of undefined length.
  const std::string sequence = element(0x0008, 0x1140, 0xffffffffu, "") + element(0xfffe, 0xe000, 0xffffffffu, "") +
                               element(0x0008, 0x1150, 8, std::string("1.2.3.4\0", 8)) +
                               element(0xfffe, 0xe00d, 0, "") + element(0xfffe, 0xe0dd, 0, "");
  struct Case
  {
    std::string label;
    std::function<void(std::string&)> damage;
  };
  const std::vector<Case> cases = {
    { "cut inside a sequence of undefined length",
      [&](std::string& b)
      {
        const std::size_t at = ElementAt(b, 0x0010, 0x0010);
        b.insert(at, sequence);
        b.resize(at + 30);
      } },
    { "cut inside the item of a sequence",
      [&](std::string& b)
      {
        const std::size_t at = ElementAt(b, 0x0010, 0x0010);
        b.insert(at, sequence);
        b.resize(at + 20);
      } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    std::string bytes = m_slice;
    c.damage(bytes);
    tevra_testing::WriteTextFile(m_file, bytes);
    const orvel::DicomScreening screening = orvel::screenDicomFiles({ m_file }).front();
    EXPECT_EQ(screening.shape, orvel::DicomFileShape::Damaged);
    EXPECT_FALSE(screening.reason.empty());
    const ReadOutcome outcome = ReadEverywhere(m_file, m_folder);
    EXPECT_FALSE(outcome.dicomFile);
    EXPECT_FALSE(outcome.fileImage);
    EXPECT_TRUE(outcome.folderImage) << outcome.folderReport;
    EXPECT_NE(outcome.folderReport.find("The DICOM file '" + m_file + "' is damaged"), std::string::npos)
      << outcome.folderReport;
    EXPECT_FALSE(outcome.elementTable);
  }
  // A sound sequence of undefined length is no fault.
  std::string bytes = m_slice;
  bytes.insert(ElementAt(bytes, 0x0010, 0x0010), sequence);
  tevra_testing::WriteTextFile(m_file, bytes);
  EXPECT_EQ(orvel::inspectDicomFile(m_file), orvel::DicomFileShape::Sound);
}
