// Real DICOM files of every kind (Debian's python3-pydicom test corpus: big
// and little endian, implicit and explicit VR, deflated, JPEG, JPEG 2000,
// JPEG-LS, RLE, YBR colour, multi-frame, DICOMDIR, waveforms, deliberately
// broken files), whole and cut at many positions, through every door that
// reads DICOM: the file test, the header reader, the element table and the
// series reader. Each is read or refused with a message; the process always
// survives (GDCM would otherwise end it on several of them).
#include "DicomFileCheck.h"
#include "DicomMetadataReader.h"
#include "DicomSeriesFiles.h"
#include "ImageFixtures.h"
#include "ImageInfo.h"
#include "ImageReading.h"

#include "FileSystem.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace imageio_testing;

namespace
{
const std::string kCorpus = "/usr/lib/python3/dist-packages/pydicom/data";

std::vector<std::string> CorpusFiles()
{
  std::vector<std::string> files;
  std::vector<std::string> folders{ kCorpus + "/test_files", kCorpus + "/charset_files" };
  while (!folders.empty())
  {
    const std::string folder = folders.back();
    folders.pop_back();
    for (const std::string& entry : orvel::filesInDirectory(folder, true))
    {
      if (orvel::isDir(entry))
      {
        folders.push_back(entry);
      }
      else if (orvel::isFile(entry))
      {
        files.push_back(entry);
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Lengths to cut a file of the given size to: inside the preamble, at and
// after "DICM", through the meta group and the first elements, and at
// fractions of the whole, down to one byte short.
std::vector<std::size_t> CutLengths(std::size_t size)
{
  std::set<std::size_t> lengths{ 100, 132, 140, 160, 200, 260, 330, 400, 520, 700, 1000 };
  for (const std::size_t part : { 8, 4, 2 })
  {
    lengths.insert(size / part);
    lengths.insert(size - size / part);
  }
  lengths.insert(size - 1);
  lengths.insert(size - 9);
  std::vector<std::size_t> kept;
  std::copy_if(lengths.begin(), lengths.end(), std::back_inserter(kept),
               [size](std::size_t length) { return length > 0 && length < size; });
  return kept;
}

TEST(DicomCorpus, EveryFileWholeOrCutIsReadOrRefusedAndTheProcessSurvives)
{
  ASSERT_TRUE(orvel::isDir(kCorpus)) << "Debian's python3-pydicom is not installed (scripts/install-deps.sh)";
  ASSERT_FALSE(orvel::dicomScreenProgram().empty()) << "the DICOM screening program was not built";
  const std::vector<std::string> corpus = CorpusFiles();
  ASSERT_GT(corpus.size(), 150u);

  // Every file in a folder of its own, its cut copies in another (copies of
  // one series with damaged pixels refuse that series as a whole).
  const std::string root = tevra_testing::MakeScratchDir("corpus");
  std::vector<std::string> folders;
  std::vector<std::string> variants;
  for (std::size_t i = 0; i < corpus.size(); ++i)
  {
    const std::string folder = root + "/" + std::to_string(i);
    ASSERT_TRUE(orvel::createDir(folder) && orvel::createDir(folder + "/cut"));
    folders.push_back(folder);
    folders.push_back(folder + "/cut");
    const std::string bytes = tevra_testing::ReadTextFile(corpus[i]);
    tevra_testing::WriteTextFile(folder + "/whole", bytes);
    variants.push_back(folder + "/whole");
    for (const std::size_t length : CutLengths(bytes.size()))
    {
      const std::string cut = folder + "/cut/" + std::to_string(length);
      tevra_testing::WriteTextFile(cut, bytes.substr(0, length));
      variants.push_back(cut);
    }
  }

  // Screened in one go; every later door asks again and gets the same answer.
  const std::vector<orvel::DicomScreening> screenings = orvel::screenDicomFiles(variants);
  std::size_t sound = 0;
  std::size_t damaged = 0;
  std::size_t soundWhole = 0;
  std::size_t endedTheReader = 0;
  for (std::size_t v = 0; v < variants.size(); ++v)
  {
    SCOPED_TRACE(variants[v]);
    const bool whole = variants[v].size() > 6 && variants[v].compare(variants[v].size() - 6, 6, "/whole") == 0;
    sound += screenings[v].shape == orvel::DicomFileShape::Sound;
    soundWhole += whole && screenings[v].shape == orvel::DicomFileShape::Sound;
    if (screenings[v].shape == orvel::DicomFileShape::Damaged)
    {
      ++damaged;
      EXPECT_FALSE(screenings[v].reason.empty()) << "a refusal says why";
      endedTheReader += screenings[v].reason.find("ends GDCM") != std::string::npos;
    }
    bool dicomFile = false;
    bool table = false;
    CaptureStdout(
      [&]
      {
        CaptureStderr(
          [&]
          {
            dicomFile = IsDicomFile(variants[v]);
            try
            {
              orvel::ImageInfo header(variants[v]);
            }
            catch (const itk::ExceptionObject&)
            {
              // refused with ITK's message
            }
            DicomMetadataReader reader;
            reader.SetFilePath(variants[v]);
            table = reader.ReadMetaData();
          });
      });
    EXPECT_EQ(dicomFile, screenings[v].shape == orvel::DicomFileShape::Sound);
    if (table)
    {
      EXPECT_EQ(screenings[v].shape, orvel::DicomFileShape::Sound);
    }
  }
  // Each folder's series, read as a volume: sound series read, the others
  // are refused; the damaged copies never take the sound ones down.
  std::size_t volumes = 0;
  for (const std::string& folder : folders)
  {
    SCOPED_TRACE(folder);
    CaptureStdout(
      [&]
      {
        CaptureStderr(
          [&]
          {
            for (const std::vector<std::string>& series : ReadableSeriesFiles(folder))
            {
              for (const std::string& file : series)
              {
                EXPECT_EQ(orvel::inspectDicomFile(file), orvel::DicomFileShape::Sound) << file;
              }
              // A series of pixels no volume holds (colour, say) is refused
              // with its reason, never with another exception.
              volumes += ReadFailure([&] { ReadImage<Float3>(series.front()); }).empty();
            }
          });
      });
  }
  // Most real files are sound (the rest: DICOMDIRs, objects without pixels,
  // the deliberately broken ones, text); cut ones mostly not. Several ended
  // the screening program, which is what would have ended this process.
  std::cout << corpus.size() << " files, " << variants.size() << " copies: " << sound << " sound (" << soundWhole
            << " whole), " << damaged << " damaged (" << endedTheReader << " ending GDCM); " << volumes
            << " series read as volumes\n";
  EXPECT_GT(soundWhole * 5, corpus.size() * 2);
  EXPECT_GT(damaged * 2, variants.size());
  EXPECT_GT(endedTheReader, 0u);
  EXPECT_GT(volumes * 5, corpus.size());
}

// Valid encodings that a check by sizes alone took for damaged files.
TEST(DicomCorpus, ValidEncodingsAreRead)
{
  for (const std::string name : { "MR_small_bigendian.dcm", "ExplVR_BigEnd.dcm", "image_dfl.dcm",
                                  "SC_ybr_full_422_uncompressed.dcm", "MR_small.dcm", "CT_small.dcm" })
  {
    SCOPED_TRACE(name);
    const std::string file = kCorpus + "/test_files/" + name;
    if (!orvel::isFile(file))
    {
      ADD_FAILURE() << "not in the corpus";
      continue;
    }
    const orvel::DicomScreening screening = orvel::screenDicomFiles({ file }).front();
    EXPECT_EQ(screening.shape, orvel::DicomFileShape::Sound) << screening.reason;
  }
}

// The corpus' own broken files: refused, never the end of the process.
TEST(DicomCorpus, KnownBrokenFilesAreRefused)
{
  const std::string file = kCorpus + "/test_files/MR_truncated.dcm";
  ASSERT_TRUE(orvel::isFile(file));
  EXPECT_NE(orvel::inspectDicomFile(file), orvel::DicomFileShape::Sound);
  EXPECT_THROW(ReadImage<Float3>(file), ImageReadError);
}
} // namespace
