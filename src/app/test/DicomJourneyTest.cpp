// DICOM as PACS exports send it, through the doors a user uses: the program
// started as the README starts it, a file given with -i, File > Load >
// Image(s) with the file picker (the path typed), a folder dropped on the
// window, the series chosen in the program's own list. What the program
// shows is read off the screen: the views drawn, the names as Qt draws them.
#include "DicomTestCorpus.h"
#include "DiffusionDicomFixtures.h"
#include "FileSystem.h"
#include "JourneyUser.h"
#include "JourneyViews.h"
#include "Processes.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
using namespace tevra_journey;
using namespace dicom_corpus;
using std::chrono::seconds;

// The share of the rectangle's pixels in the selection's highlight: blue well
// above red (an unselected row is grey).
double HighlightedShare(const JourneyScreenshot& shot, const ScreenRectangle& area)
{
  int highlighted = 0;
  int all = 0;
  for (int y = area.y; y < area.y + area.height; ++y)
  {
    for (int x = area.x; x < area.x + area.width; ++x)
    {
      ++all;
      highlighted += shot.At(x, y, 2) > shot.At(x, y, 0) + 60 ? 1 : 0;
    }
  }
  return all == 0 ? 0.0 : static_cast<double>(highlighted) / all;
}

class DicomJourney : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(user.Desktop().Started()) << user.Desktop().Failure(); }

  JourneyUser user;
};

// Two series of one folder on one grid, one described in Latin-1, the other
// in UTF-8: a file of the Latin-1 series given with -i loads it under its
// name as it reads ("T2 Übersicht Köln"); picked through the menu beside the
// other, each row selects its own image.
TEST_F(DicomJourney, ALatin1SeriesLoadsUnderItsNameGivenWithIOrPickedBesideAnother)
{
  const std::string folder = tevra_testing::MakeScratchDir("pacs export");
  SeriesLayout latin;
  latin.prefix = "latin";
  latin.seriesNumber = 3;
  latin.columns = 96;
  latin.rows = 80;
  latin.slices = 24;
  latin.columnSpacing = latin.rowSpacing = 0.5;
  latin.sliceSpacing = 2.0;
  const WrittenSeries latinSeries = WriteSeries(folder, latin);
  SetSeriesTexts(latinSeries, "ISO_IR 100", "T2 \xdc" "bersicht K\xf6ln", "M\xfcller^J\xfcrgen");
  SeriesLayout utf8 = latin;
  utf8.prefix = "utf8";
  utf8.seriesNumber = 4;
  utf8.studyUID = latinSeries.studyUID;
  utf8.frameOfReferenceUID = latinSeries.studyUID + ".1";
  const WrittenSeries utf8Series = WriteSeries(folder, utf8);
  SetSeriesTexts(utf8Series, "ISO_IR 192", u8"T1 Größe", u8"Müller^Jürgen");
  const std::string latinName = u8"T2 Übersicht Köln (series 3)";
  const std::string utf8Name = u8"T1 Größe (series 4)";

  // Given with -i, as a first image.
  ASSERT_TRUE(user.Start({ "-i", latinSeries.files[10] })) << user.Problem();
  const std::optional<ViewsOnScreen> given = WaitForDrawnViews(user, seconds(90));
  ASSERT_TRUE(given) << "the views of the Latin-1 series are not drawn; running: " << user.Desktop().ProgramRunning()
                     << "; the program wrote:\n"
                     << user.Desktop().ProgramErrors() << "(" << user.SaveScreen("latin1-given") << ")";
  std::optional<DesktopWindow> main = user.MainWindow();
  ASSERT_TRUE(main);
  EXPECT_TRUE(user.WaitForText(latinName, AreaOf(*main), seconds(30)))
    << "the image is not named '" << latinName << "' (" << user.SaveScreen("latin1-name") << ")";
  EXPECT_TRUE(user.Desktop().ProgramRunning());
  user.Desktop().StopProgram();

  // The UTF-8 series first, the Latin-1 one picked through the menu.
  ASSERT_TRUE(user.Start({ "-i", utf8Series.files[3] })) << user.Problem();
  const std::optional<ViewsOnScreen> first = WaitForDrawnViews(user, seconds(90));
  ASSERT_TRUE(first) << "the views of the UTF-8 series are not drawn (" << user.SaveScreen("utf8-given") << ")";
  ASSERT_TRUE(user.ChooseMenu({ "File", "Load", "Image(s)" })) << user.Problem();
  ASSERT_TRUE(user.AnswerFilePicker("Load Images", latinSeries.files[0])) << user.Problem();
  main = user.MainWindow();
  ASSERT_TRUE(main);
  const std::optional<ScreenRectangle> latinRow = user.WaitForText(latinName, AreaOf(*main), seconds(60));
  ASSERT_TRUE(latinRow) << "the picked series is not listed as '" << latinName << "'; running: "
                        << user.Desktop().ProgramRunning() << " (" << user.SaveScreen("latin1-picked") << ")";
  const std::optional<ScreenRectangle> utf8Row = user.WaitForText(utf8Name, AreaOf(*main), seconds(10));
  ASSERT_TRUE(utf8Row) << "the first series is not listed as '" << utf8Name << "' ("
                       << user.SaveScreen("utf8-row") << ")";

  // Each row selects its own image (its row highlighted, the other not), and
  // the program lives on.
  const ScreenRectangle table{ main->x, main->y, main->width, first->area.y - main->y };
  for (const std::string& name : { utf8Name, latinName, utf8Name })
  {
    SCOPED_TRACE(name);
    const std::string other = name == latinName ? utf8Name : latinName;
    ASSERT_TRUE(user.ClickText(name, table)) << user.Problem();
    const bool selected = JourneyDesktop::WaitFor(
      [&]
      {
        const JourneyScreenshot shot = user.Desktop().Grab();
        const std::optional<ScreenRectangle> row = shot.FindText(name, table);
        const std::optional<ScreenRectangle> otherRow = shot.FindText(other, table);
        return row && otherRow && HighlightedShare(shot, *row) > 0.3 && HighlightedShare(shot, *otherRow) < 0.05;
      },
      seconds(30));
    EXPECT_TRUE(selected) << "the row clicked is not the one selected (" << user.SaveScreen("selected") << ")";
    EXPECT_TRUE(user.Desktop().ProgramRunning()) << user.Desktop().ProgramErrors();
  }
  user.Desktop().StopProgram();
}

// A PACS CD: the DICOMDIR at the top, files without extension below. Picked
// through the menu (the DICOMDIR) or dropped (the top folder), the set
// offers its series; the one chosen shows as the same series given by one of
// its files with -i.
TEST_F(DicomJourney, ADicomDirSetOffersItsSeriesPickedOrDropped)
{
  const std::string top = tevra_testing::MakeScratchDir("cd") + "/PACS CD";
  SeriesLayout axial;
  axial.seriesNumber = 2;
  axial.description = "T1 axial";
  axial.columns = 96;
  axial.rows = 80;
  axial.slices = 24;
  axial.columnSpacing = axial.rowSpacing = 0.5;
  axial.sliceSpacing = 2.0;
  // Twice as fine as the shared sagittal layout, for a view a user reads.
  SeriesLayout sagittal = SagittalLayout(7, "T2 sagittal");
  sagittal.columns = 80;
  sagittal.rows = 88;
  sagittal.slices = 36;
  sagittal.columnSpacing = sagittal.rowSpacing = 0.5;
  sagittal.sliceSpacing = 1.0;
  const std::vector<WrittenSeries> set = WriteDicomDirSet(top, { axial, sagittal });
  const std::string chosenLine = "series 7 'T2 sagittal'";

  // The series as one of its files given with -i shows it.
  ASSERT_TRUE(user.Start({ "-i", set[1].files[20] })) << user.Problem();
  const std::optional<ViewsOnScreen> reference = WaitForDrawnViews(user, seconds(90));
  ASSERT_TRUE(reference) << "the views of the series are not drawn (" << user.SaveScreen("cd-reference") << ")";
  user.Desktop().StopProgram();

  for (const bool dropped : { false, true })
  {
    SCOPED_TRACE(dropped ? "the top folder dropped" : "the DICOMDIR picked");
    ASSERT_TRUE(user.Start()) << user.Problem();
    if (dropped)
    {
      const std::optional<DesktopWindow> main = user.MainWindow();
      ASSERT_TRUE(main);
      ASSERT_TRUE(user.DropFiles({ top }, main->x + main->width / 2, main->y + main->height * 2 / 3))
        << user.Problem();
    }
    else
    {
      ASSERT_TRUE(user.ChooseMenu({ "File", "Load", "Image(s)" })) << user.Problem();
      ASSERT_TRUE(user.AnswerFilePicker("Load Images", top + "/DICOMDIR")) << user.Problem();
    }
    const std::optional<DesktopWindow> choice = user.Desktop().WaitForWindow("Choose a DICOM series", seconds(90));
    ASSERT_TRUE(choice) << "the set's series are not offered; the program wrote:\n"
                        << user.Desktop().ProgramErrors() << "(" << user.SaveScreen("cd-no-choice") << ")";
    ASSERT_TRUE(user.WaitForText("series 2 'T1 axial'", AreaOf(*choice), seconds(30)))
      << user.SaveScreen("cd-choice");
    ASSERT_TRUE(user.ClickText(chosenLine, AreaOf(*choice))) << user.Problem();
    ASSERT_TRUE(user.ClickText("Load", AreaOf(*choice))) << user.Problem();
    ASSERT_TRUE(user.Desktop().WaitForWindowGone("Choose a DICOM series", seconds(30)));
    const std::optional<ViewsOnScreen> shown = WaitForDrawnViews(user, seconds(90));
    ASSERT_TRUE(shown) << "the chosen series is not drawn (" << user.SaveScreen("cd-chosen") << ")";
    const bool alike = JourneyDesktop::WaitFor(
      [&] { return user.Desktop().Grab().ChangedShare(reference->shot, reference->area) < 0.02; }, seconds(30));
    EXPECT_TRUE(alike) << "the views differ from those of the series given by its file ("
                       << user.SaveScreen("cd-vs-reference") << ")";
    const std::optional<DesktopWindow> main = user.MainWindow();
    ASSERT_TRUE(main);
    EXPECT_TRUE(user.WaitForText("T2 sagittal (series 7)", AreaOf(*main), seconds(30)))
      << user.SaveScreen("cd-name");
    user.Desktop().StopProgram();
  }
}

// Preprocessing > DICOM to NIfTI on a diffusion series, the folders typed
// into the dialog's fields: the output folder holds the image with the
// b-values, b-vectors and JSON side-car dcm2niix writes, as dcm2niix run by
// hand writes them.
TEST_F(DicomJourney, DicomToNiftiOnADiffusionSeriesKeepsItsGradientTable)
{
  const std::string scratch = tevra_testing::MakeScratchDir("dwi");
  const std::string input = scratch + "/dwi";
  const std::string output = scratch + "/converted";
  ASSERT_TRUE(orvel::createDir(input));
  diffusion_testing::WriteGEDiffusionSeries(input, { 0, 1000, 1000, 2000 },
                                            { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 0.6, 0.8 }, { 0, 1, 0 } }, 4);
  const std::string byHand = scratch + "/by hand";
  ASSERT_TRUE(orvel::createDir(byHand));
  int status = -1;
  const std::string said = orvel::getCombinedOutputFromCommand("dcm2niix", { "-z", "y", "-o", byHand, input }, status);
  ASSERT_EQ(status, 0) << said;

  ASSERT_TRUE(user.Start()) << user.Problem();
  ASSERT_TRUE(user.ChooseMenu({ "Preprocessing", "DICOM to NIfTI" })) << user.Problem();
  const std::optional<DesktopWindow> dialog = user.Desktop().WaitForWindow("DICOM to NIfTI", seconds(30));
  ASSERT_TRUE(dialog) << user.SaveScreen("dcm2nii-dialog");
  // Each field lies below its group's title; a user clicks into it and types.
  for (const auto& [title, path] : { std::pair<std::string, std::string>{ "Input Directory", input },
                                     std::pair<std::string, std::string>{ "Output Directory", output } })
  {
    const std::optional<ScreenRectangle> group = user.WaitForText(title, AreaOf(*dialog), seconds(30));
    ASSERT_TRUE(group) << user.SaveScreen("dcm2nii-fields");
    user.Input().Click(group->x + 40, group->y + group->height + 16);
    user.Input().Type(path);
  }
  ASSERT_TRUE(user.ClickText("Confirm", AreaOf(*dialog))) << user.Problem();
  ASSERT_TRUE(user.Desktop().WaitForWindow("DICOM Conversion Success", seconds(120)))
    << user.Desktop().ProgramErrors() << " (" << user.SaveScreen("dcm2nii-done") << ")";

  std::vector<std::string> expected = orvel::filesInDirectory(byHand, false);
  std::vector<std::string> kept = orvel::filesInDirectory(output, false);
  std::sort(expected.begin(), expected.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, expected);
  for (const std::string& name : expected)
  {
    if (name.find(".bval") != std::string::npos || name.find(".bvec") != std::string::npos)
    {
      EXPECT_EQ(tevra_testing::ReadTextFile(output + "/" + name), tevra_testing::ReadTextFile(byHand + "/" + name))
        << name;
    }
  }
  user.Desktop().StopProgram();
}
} // namespace
