// Header texts in the character sets scanners write: every text the readers
// give is UTF-8, decoded by the file's Specific Character Set, and a series
// described in Latin-1 beside one described in UTF-8 is named as dcm2niix
// names it and reads as dcm2niix converts it.
#include "DicomCharacterSet.h"
#include "DicomMetadataReader.h"
#include "DicomSeriesSummary.h"
#include "DicomTestCorpus.h"
#include "ImageFixtures.h"
#include "ImageReading.h"

#include "FileSystem.h"
#include "Processes.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace dicom_corpus;

namespace
{
// The element's text as the element table gives it, padding removed.
std::string TableText(const std::string& file, const std::string& tag)
{
  DicomMetadataReader reader;
  reader.SetFilePath(file);
  std::string name;
  std::string value;
  imageio_testing::CaptureStdout([&] { reader.ReadMetaData(); });
  reader.GetTagValue(tag, name, value);
  while (!value.empty() && value.back() == ' ')
  {
    value.pop_back();
  }
  return value;
}

// dcm2niix's JSON sidecars of the folder: Series Description by series
// number, as dcm2niix decodes it.
std::map<int, std::string> Dcm2niixDescriptions(const std::string& folder)
{
  const std::string output = tevra_testing::MakeScratchDir("dcm2niix-json");
  int status = -1;
  const std::string said = orvel::getCombinedOutputFromCommand(
    "dcm2niix", { "-b", "o", "-f", "%s", "-o", output, folder }, status);
  EXPECT_EQ(status, 0) << said;
  std::map<int, std::string> descriptions;
  for (const std::string& file : orvel::filesInDirectory(output, false))
  {
    const std::string json = tevra_testing::ReadTextFile(output + "/" + file);
    const std::string key = "\"SeriesDescription\": \"";
    const std::size_t start = json.find(key);
    if (start == std::string::npos)
    {
      continue;
    }
    const std::size_t end = json.find('"', start + key.size());
    descriptions[std::stoi(file)] = json.substr(start + key.size(), end - start - key.size());
  }
  return descriptions;
}
} // namespace

// Each character set's bytes (the codecs' tables give them) read as the text
// they stand for; values no set decodes still come out as valid UTF-8.
TEST(DicomCharacterSets, HeaderTextsAreDecodedByTheFilesCharacterSet)
{
  struct Case
  {
    const char* set;
    const char* bytes;
    const char* text;
  };
  const Case cases[] = {
    { "ISO_IR 100", "T2 \xdc" "bersicht K\xf6ln", u8"T2 Übersicht Köln" },
    { "ISO_IR 101", "\xa3\xf3" "d\xbc \xaeilina", u8"Łódź Žilina" },
    { "ISO_IR 109", "\xd8is \xa1" "a\xf5" "ar", u8"Ĝis Ħaġar" },
    { "ISO_IR 110", "\xabirts \xd3" "emeri", u8"Ģirts Ķemeri" },
    { "ISO_IR 144", "\xbf\xe0\xd8\xd2\xd5\xe2 \xdc\xde\xd7\xd3", u8"Привет мозг" },
    { "ISO_IR 148", "\xddstanbul \xdei\xfeli", u8"İstanbul Şişli" },
    { "ISO_IR 126", "\xc5\xe3\xea\xdd\xf6\xe1\xeb\xef\xf2", u8"Εγκέφαλος" },
    { "ISO 2022 IR 100", "M\xfcller", u8"Müller" },
    { "GB18030", "\xc4\xd4\xb2\xbf\xc9\xa8\xc3\xe8", u8"脑部扫描" },
    { "ISO_IR 192", "T1 Gr\xc3\xb6\xc3\x9f" "e", u8"T1 Größe" },
    { "ISO_IR 6", "T1 axial", "T1 axial" },
    { "", "T1 axial", "T1 axial" },
    // The examples of the standard's code extensions (PS3.5 annexes H, I).
    { "\\ISO 2022 IR 87", "Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B", u8"Yamada^Tarou=山田^太郎" },
    { "\\ISO 2022 IR 149", "Hong^Gildong=\x1b$)C\xfb\xf3^\x1b$)C\xd1\xce\xd4\xd7", u8"Hong^Gildong=洪^吉洞" },
    // Bytes the declared set does not hold, or no set at all: Latin-1.
    { "ISO_IR 192", "K\xf6ln", u8"Köln" },
    { "", "K\xf6ln", u8"Köln" },
    { "ISO_IR 999", "K\xf6ln", u8"Köln" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.set) + ": " + c.text);
    const std::string folder = tevra_testing::MakeScratchDir("charset");
    SeriesLayout layout;
    layout.slices = 1;
    const WrittenSeries series = WriteSeries(folder, layout);
    SetSeriesTexts(series, c.set, c.bytes, c.bytes);
    EXPECT_EQ(TableText(series.files[0], "0008|103e"), c.text);
    EXPECT_EQ(TableText(series.files[0], "0010|0010"), c.text);
    EXPECT_TRUE(orvel::isValidUtf8(TableText(series.files[0], "0008|103e")));
  }
}

// Two series of one folder, one described in Latin-1, the other in UTF-8:
// the series list names both as dcm2niix does, and a file of each loads its
// own series as dcm2niix converts it.
TEST(DicomCharacterSets, Latin1SeriesBesideUtf8SeriesIsNamedAndReadAsDcm2niixDoes)
{
  const std::string folder = tevra_testing::MakeScratchDir("latin1-beside-utf8");
  SeriesLayout latin;
  latin.prefix = "latin";
  latin.seriesNumber = 3;
  const WrittenSeries latinSeries = WriteSeries(folder, latin);
  SetSeriesTexts(latinSeries, "ISO_IR 100", "T2 \xdc" "bersicht K\xf6ln", "M\xfcller^J\xfcrgen");
  SeriesLayout utf8;
  utf8.prefix = "utf8";
  utf8.seriesNumber = 4;
  utf8.studyUID = latinSeries.studyUID;
  utf8.origin = { -24.0, -20.0, 40.0 };
  const WrittenSeries utf8Series = WriteSeries(folder, utf8);
  SetSeriesTexts(utf8Series, "ISO_IR 192", u8"T1 Größe", u8"Müller^Jürgen");

  // dcm2niix decodes the Latin-1 description; it takes every text for
  // Latin-1 (its UTF-8 description comes out encoded twice), so the UTF-8
  // one is checked against its true text.
  const std::map<int, std::string> peer = Dcm2niixDescriptions(folder);
  ASSERT_EQ(peer.size(), 2u);
  EXPECT_EQ(peer.at(3), u8"T2 Übersicht Köln");
  const std::map<int, std::string> expected = { { 3, peer.at(3) }, { 4, u8"T1 Größe" } };

  const std::vector<DicomSeriesSummary> summaries = SummariseDicomFolderSeries(folder);
  ASSERT_EQ(summaries.size(), 2u);
  for (const DicomSeriesSummary& summary : summaries)
  {
    SCOPED_TRACE(summary.number);
    EXPECT_EQ(summary.description, expected.at(std::stoi(summary.number)));
    EXPECT_EQ(summary.problem, "");
    EXPECT_TRUE(orvel::isValidUtf8(DicomSeriesImageName(summary)));
  }

  const ReferenceConversion reference = ConvertWithDcm2niix(folder);
  ASSERT_EQ(reference.volumes.size(), 2u) << reference.output;
  for (const WrittenSeries* series : { &latinSeries, &utf8Series })
  {
    SCOPED_TRACE(series->files[4]);
    Float3::Pointer image;
    imageio_testing::ReadFailure([&] { image = ReadImage<Float3>(series->files[4]); });
    ASSERT_TRUE(image);
    const bool first = DifferenceFromReference(*image, *reference.volumes[0].image).empty();
    const bool second = DifferenceFromReference(*image, *reference.volumes[1].image).empty();
    EXPECT_TRUE(first != second) << "the file's series reads as exactly one of dcm2niix's volumes";
  }
}
