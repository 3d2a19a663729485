// DICOMDIR sets as PACS write them on CDs: the DICOMDIR at the top, the files
// without extension in PT000000/ST000000/SE00000n/. The set's series are
// listed from its records, as a folder's series are, and each reads as
// dcm2niix converts the top folder.
#include "DicomDirSet.h"
#include "DicomSeriesSummary.h"
#include "DicomTestCorpus.h"
#include "ImageFixtures.h"
#include "ImageReading.h"

#include "FileSystem.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace dicom_corpus;

namespace
{
std::vector<SeriesLayout> TwoSeries()
{
  SeriesLayout axial;
  axial.seriesNumber = 2;
  axial.description = "T1 axial";
  return { axial, SagittalLayout(7, "T2 sagittal") };
}
} // namespace

TEST(DicomDirSet, TheSetsSeriesAreListedFromItsRecordsAndReadAsDcm2niixConvertsThem)
{
  const std::string top = tevra_testing::MakeScratchDir("cd");
  const std::vector<WrittenSeries> written = WriteDicomDirSet(top, TwoSeries());
  const ReferenceConversion reference = ConvertWithDcm2niix(top);
  ASSERT_EQ(reference.volumes.size(), 2u) << reference.output;

  for (const std::string& given : { top, top + "/", top + "/DICOMDIR" })
  {
    SCOPED_TRACE(given);
    const std::string dicomdir = DicomDirOf(given);
    EXPECT_EQ(dicomdir, top + "/DICOMDIR");
    const DicomDirListing listing = ListDicomDirSeries(dicomdir);
    EXPECT_EQ(listing.problem, "");
    ASSERT_EQ(listing.series.size(), 2u);
    for (std::size_t s = 0; s < 2; ++s)
    {
      const DicomSeriesSummary& summary = listing.series[s];
      EXPECT_EQ(summary.number, s == 0 ? "2" : "7");
      EXPECT_EQ(summary.files, written[s].files);
      EXPECT_EQ(summary.problem, "");
    }
  }
  // A folder without a DICOMDIR, a series folder of the set: none.
  EXPECT_EQ(DicomDirOf(top + "/PT000000/ST000000/SE000000"), "");
  EXPECT_EQ(DicomDirOf(written[0].files[0]), "");

  for (const WrittenSeries& series : written)
  {
    SCOPED_TRACE(series.files[0]);
    Float3::Pointer image;
    imageio_testing::ReadFailure([&] { image = ReadImage<Float3>(series.files[3]); });
    ASSERT_TRUE(image);
    const bool first = DifferenceFromReference(*image, *reference.volumes[0].image).empty();
    const bool second = DifferenceFromReference(*image, *reference.volumes[1].image).empty();
    EXPECT_TRUE(first != second) << "the file's series reads as exactly one of dcm2niix's volumes";
  }

  // A file the DICOMDIR names gone: its series is refused naming it, the
  // other still reads.
  ASSERT_EQ(std::remove(written[1].files[5].c_str()), 0);
  const DicomDirListing cut = ListDicomDirSeries(top + "/DICOMDIR");
  ASSERT_EQ(cut.series.size(), 2u);
  EXPECT_EQ(cut.series[0].problem, "");
  EXPECT_EQ(cut.series[1].problem.find("The DICOMDIR '" + top +
                                       "/DICOMDIR' names 1 file(s) in the folder of this series that are missing, "
                                       "the first '" + written[1].files[5] + "'"),
            0u)
    << cut.series[1].problem;
}
