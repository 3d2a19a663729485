// DICOM folders as scanners write them, opened through the doors of the real
// main window under Xvfb: File > Load (the picker answered with a file),
// a drop on the window, and the command line. A folder loads as its series;
// a folder of several series asks which one through a real dialog (refused,
// naming them, from the command line); a file loads its own series, named
// after it; what cannot be loaded says which slice and why. The loaded
// voxels are compared with dcm2niix's conversion of the same folder.
#include "DicomSeriesChoiceDialog.h"
#include "DicomTestCorpus.h"
#include "MainWindowTestAccess.h"
#include "Processes.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "ViewerTestSupport.h"
#include "fImagesPanel.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <itkImageRegionConstIterator.h>

#include <algorithm>
#include <functional>
#include <locale>
#include <sstream>
#include <sys/stat.h>

namespace
{
using namespace dicom_corpus;
using viewer_testing::ProcessEvents;

double VoxelSum(const itk::Image<float, 3>& image)
{
  double sum = 0.0;
  itk::ImageRegionConstIterator<itk::Image<float, 3>> it(&image, image.GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    sum += it.Get();
  }
  return sum;
}

std::vector<std::size_t> SortedSize(const itk::Image<float, 3>& image)
{
  const auto size = image.GetLargestPossibleRegion().GetSize();
  std::vector<std::size_t> sorted = { size[0], size[1], size[2] };
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

class DicomSeriesRoad : public ::testing::Test
{
protected:
  DicomSeriesRoad() : access(window) {}

  void SetUp() override
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
    window.resize(1400, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  void OpenThroughFileMenu(const std::string& file)
  {
    script.QueueFiles({ QString::fromStdString(file) });
    access.loadImagesAction()->trigger();
    ProcessEvents();
  }

  void Drop(const std::string& path)
  {
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(QString::fromStdString(path)) });
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    window.dropEvent(&event);
    ProcessEvents();
  }

  // Opens the series through every door, records cleared before each, and
  // runs check after each: File > Load with a file of it, a drop of its
  // folder, the command line with a file of it and with its folder.
  void OnEveryRoad(const std::string& folder, const WrittenSeries& written, const std::function<void()>& check)
  {
    const std::vector<std::pair<std::string, std::function<void()>>> roads = {
      { "File > Load", [&] { OpenThroughFileMenu(written.files[0]); } },
      { "drop", [&] { Drop(folder); } },
      { "command line file", [&] { window.loadFromCommandLine({ written.files[3] }, false, "", "", "", 1.0f, false); } },
      { "command line folder", [&] { window.loadFromCommandLine({ folder }, false, "", "", "", 1.0f, false); } },
    };
    for (const auto& [road, open] : roads)
    {
      SCOPED_TRACE(road);
      script.ClearRecords();
      open();
      ProcessEvents();
      check();
    }
  }

  // The name in the images table of each loaded image.
  std::vector<std::string> Names()
  {
    std::vector<std::string> names;
    for (int row = 0; row < access.imagesTable()->rowCount(); ++row)
    {
      names.push_back(access.imagesTable()->item(row, 2)->text().toStdString());
    }
    return names;
  }

  // The last loaded image holds the voxels of dcm2niix's volume: the same
  // size (in the display's voxel order) and the same values.
  void ExpectLastImageIs(const ReferenceVolume& reference)
  {
    ASSERT_FALSE(access.slicerManagers().empty());
    const SlicerManager* manager = access.slicerManagers()[access.slicerManagers().size() - 1];
    const auto image = manager->GetITKImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(SortedSize(*image), SortedSize(*reference.image));
    EXPECT_NEAR(VoxelSum(*image), VoxelSum(*reference.image), 1e-3);
  }

  // Two series of one head in one folder: axial (series 5) and sagittal
  // (series 6), and dcm2niix's volume of each.
  struct TwoSeries
  {
    std::string folder;
    WrittenSeries axial;
    WrittenSeries sagittal;
    ReferenceConversion reference;
  };
  static TwoSeries WriteTwoSeries()
  {
    TwoSeries two;
    two.folder = tevra_testing::MakeScratchDir("head");
    SeriesLayout axial;
    axial.prefix = "ax";
    axial.seriesNumber = 5;
    two.axial = WriteSeries(two.folder, axial);
    SeriesLayout sagittal = SagittalLayout(6, "T1 sagittal");
    sagittal.prefix = "sag";
    sagittal.studyUID = two.axial.studyUID;
    two.sagittal = WriteSeries(two.folder, sagittal);
    two.reference = ConvertWithDcm2niix(two.folder);
    return two;
  }

  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access;
};

// A folder of one series loads from a drop and from the command line, under
// the folder's name, with dcm2niix's voxels.
TEST_F(DicomSeriesRoad, AFolderOfOneSeriesLoadsFromADropAndTheCommandLine)
{
  const std::string folder = tevra_testing::MakeScratchDir("t1");
  WriteSeries(folder, SeriesLayout());
  const ReferenceConversion reference = ConvertWithDcm2niix(folder);
  ASSERT_EQ(reference.volumes.size(), 1u) << reference.output;
  const std::string name = folder.substr(folder.rfind('/') + 1);

  Drop(folder);
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  ExpectLastImageIs(reference.volumes.front());

  window.loadFromCommandLine({ folder }, false, "", "", "", 1.0f, false);
  ProcessEvents();
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_EQ(access.slicerManagers().size(), 2u);
  ExpectLastImageIs(reference.volumes.front());
  EXPECT_EQ(Names(), (std::vector<std::string>{ name, name }));
}

// A file picked from a folder of two series loads its own series, named
// after it; a dropped folder asks which series to load in a real dialog,
// which lists both with number, description and size; from the command line
// the folder is refused with that list.
TEST_F(DicomSeriesRoad, AFolderOfTwoSeriesLoadsTheSeriesOfTheFileOrTheOneChosen)
{
  const TwoSeries two = WriteTwoSeries();
  ASSERT_EQ(two.reference.volumes.size(), 2u) << two.reference.output;
  const ReferenceVolume& axial = two.reference.volumes[0];
  const ReferenceVolume& sagittal = two.reference.volumes[1];
  ASSERT_NE(sagittal.file.find("series6"), std::string::npos);

  OpenThroughFileMenu(two.sagittal.files[4]);
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  ExpectLastImageIs(sagittal);
  EXPECT_EQ(Names(), std::vector<std::string>{ "T1 sagittal (series 6)" });

  // The command line: no guess, the series and a file of each named.
  window.loadFromCommandLine({ two.folder }, false, "", "", "", 1.0f, false);
  ProcessEvents();
  ASSERT_EQ(script.MessageTexts().size(), 1);
  const std::string refusal = script.MessageTexts()[0].toStdString();
  EXPECT_NE(refusal.find("The folder '" + two.folder + "' holds 2 DICOM series, so none was loaded."),
            std::string::npos)
    << refusal;
  EXPECT_NE(refusal.find("series 5 'T1 axial', MR, 48 x 40 x 10 voxels: '" + two.axial.files[0] + "'"),
            std::string::npos)
    << refusal;
  EXPECT_NE(refusal.find("series 6 'T1 sagittal', MR, 40 x 44 x 12 voxels: '" + two.sagittal.files[0] + "'"),
            std::string::npos)
    << refusal;
  EXPECT_EQ(access.slicerManagers().size(), 1u);
  script.ClearRecords();

  // A drop on the emptied window: the dialog lists both; the user picks the
  // axial row and loads.
  access.imagesPanel()->closeAllButton()->click();
  ProcessEvents();
  std::vector<std::string> listed;
  script.QueueDialogAnswer(
    [&](QDialog& dialog)
    {
      auto* choice = dynamic_cast<DicomSeriesChoiceDialog*>(&dialog);
      if (choice == nullptr)
      {
        ADD_FAILURE() << "not the series choice";
        return static_cast<int>(QDialog::Rejected);
      }
      choice->show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(choice));
      QListWidget* list = choice->SeriesList();
      for (int row = 0; row < list->count(); ++row)
      {
        listed.push_back(list->item(row)->text().toStdString());
      }
      for (int row = 0; row < list->count(); ++row)
      {
        if (list->item(row)->text().contains("T1 axial"))
        {
          const QRect place = list->visualItemRect(list->item(row));
          QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
        }
      }
      QTest::mouseClick(choice->Buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
      return choice->result();
    });
  Drop(two.folder);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{ "series 5 'T1 axial', MR, 48 x 40 x 10 voxels",
                                               "series 6 'T1 sagittal', MR, 40 x 44 x 12 voxels" }));
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  ExpectLastImageIs(axial);
  EXPECT_EQ(Names(), std::vector<std::string>{ "T1 axial (series 5)" });
  EXPECT_EQ(script.UnusedAnswerCount(), 0);
}

// A folder of two series dropped on an empty window: the series chosen in
// the dialog loads; Cancel loads nothing.
TEST_F(DicomSeriesRoad, TheSeriesChosenInTheDialogLoadsAndCancelLoadsNothing)
{
  const TwoSeries two = WriteTwoSeries();
  ASSERT_EQ(two.reference.volumes.size(), 2u) << two.reference.output;
  script.QueueDialogAnswer(
    [](QDialog& dialog)
    {
      dialog.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
      QTest::mouseClick(static_cast<DicomSeriesChoiceDialog&>(dialog).Buttons()->button(QDialogButtonBox::Cancel),
                        Qt::LeftButton);
      return dialog.result();
    });
  Drop(two.folder);
  EXPECT_TRUE(access.slicerManagers().empty());
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();

  script.QueueDialogAnswer(
    [](QDialog& dialog)
    {
      auto& choice = static_cast<DicomSeriesChoiceDialog&>(dialog);
      choice.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&choice));
      QListWidget* list = choice.SeriesList();
      for (int row = 0; row < list->count(); ++row)
      {
        if (list->item(row)->text().contains("T1 sagittal"))
        {
          // As a mouse sends a double click: a click, then the second press.
          const QPoint place = list->visualItemRect(list->item(row)).center();
          QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, place);
          QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, place);
        }
      }
      EXPECT_EQ(choice.result(), QDialog::Accepted) << "the double click did not load";
      return choice.result();
    });
  Drop(two.folder);
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  ExpectLastImageIs(two.reference.volumes[1]);
  EXPECT_EQ(Names(), std::vector<std::string>{ "T1 sagittal (series 6)" });
}

// Rescaled and 8-bit series load with dcm2niix's values; a series the
// reader would place wrongly is refused on every road with the slice and
// the value.
// File > Save > Image of a rescaled series writes single precision, which
// holds every rescaled value: nibabel reads float32 voxels with dcm2niix's
// values.
TEST_F(DicomSeriesRoad, ARescaledSeriesIsSavedAsFloat32WithItsValues)
{
  SeriesLayout rescaled;
  rescaled.rescale = true;
  rescaled.slope = 0.5;
  rescaled.intercept = -100.0;
  const std::string folder = tevra_testing::MakeScratchDir("rescaled");
  const WrittenSeries written = WriteSeries(folder, rescaled);
  const ReferenceConversion reference = ConvertWithDcm2niix(folder);
  ASSERT_EQ(reference.volumes.size(), 1u) << reference.output;
  OpenThroughFileMenu(written.files[0]);
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  const std::string saved = tevra_testing::MakeScratchDir("saved") + "/series.nii.gz";
  script.QueueFiles({ QString::fromStdString(saved) });
  access.saveImageAction()->trigger();
  ProcessEvents();
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();

  int status = -1;
  const std::string printed = orvel::getStdoutFromCommand(
    "/usr/bin/python3",
    { "-c",
      "import sys, nibabel, numpy; f = nibabel.load(sys.argv[1]); v = numpy.asarray(f.dataobj, dtype=numpy.float64); "
      "print(f.get_data_dtype(), v.size, repr(v.sum()), repr((v * v).sum()))",
      saved },
    status);
  ASSERT_EQ(status, 0) << "nibabel (Debian's python3-nibabel) could not read " << saved;
  std::istringstream fields(printed);
  fields.imbue(std::locale::classic());
  std::string dtype;
  std::size_t count = 0;
  double sum = 0.0;
  double squares = 0.0;
  fields >> dtype >> count >> sum >> squares;
  EXPECT_EQ(dtype, "float32") << printed;
  const auto& image = *reference.volumes.front().image;
  EXPECT_EQ(count, image.GetLargestPossibleRegion().GetNumberOfPixels());
  double referenceSquares = 0.0;
  itk::ImageRegionConstIterator<itk::Image<float, 3>> it(&image, image.GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    referenceSquares += static_cast<double>(it.Get()) * it.Get();
  }
  EXPECT_NEAR(sum, VoxelSum(image), 1e-3) << printed;
  EXPECT_NEAR(squares, referenceSquares, 1e-6 * referenceSquares) << printed;
}

TEST_F(DicomSeriesRoad, RescaledAndEightBitSeriesLoadAndMisplacedSlicesAreNamedOnEveryRoad)
{
  SeriesLayout rescaled;
  rescaled.rescale = true;
  rescaled.slope = 0.5;
  rescaled.intercept = -100.0;
  SeriesLayout eightBits;
  eightBits.pixel = StoredPixel::UInt8;
  eightBits.valueScale = 0.25;
  for (const SeriesLayout& layout : { rescaled, eightBits })
  {
    const std::string folder = tevra_testing::MakeScratchDir("loads");
    const WrittenSeries written = WriteSeries(folder, layout);
    const ReferenceConversion reference = ConvertWithDcm2niix(folder);
    ASSERT_EQ(reference.volumes.size(), 1u) << reference.output;
    access.imagesPanel()->closeAllButton()->click();
    ProcessEvents();
    OpenThroughFileMenu(written.files[2]);
    EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
    ASSERT_EQ(access.slicerManagers().size(), 1u);
    ExpectLastImageIs(reference.volumes.front());
  }
  access.imagesPanel()->closeAllButton()->click();
  ProcessEvents();

  SeriesLayout unplaced;
  unplaced.adjust = [](SliceHeader& slice) { slice.writePosition = slice.index != 3; };
  const std::string folder = tevra_testing::MakeScratchDir("unplaced");
  const WrittenSeries written = WriteSeries(folder, unplaced);
  const std::string reason = "The DICOM series " + written.seriesUID + " in '" + folder +
                             "' cannot be read as a volume: its slice 'slice_0004.dcm' has no Image Position "
                             "(Patient) (0020,0032)";
  OnEveryRoad(folder, written,
              [&]
              {
                ASSERT_EQ(script.MessageTexts().size(), 1) << script.MessageTexts().join("|").toStdString();
                EXPECT_TRUE(script.MessageTexts()[0].startsWith("Dicom load failed."));
                EXPECT_NE(script.MessageTexts()[0].toStdString().find(reason), std::string::npos)
                  << script.MessageTexts()[0].toStdString();
                EXPECT_TRUE(access.slicerManagers().empty());
              });
}
// PACS exports through every door: slices that each scale their values their
// own way (the first one whole) load with dcm2niix's float32 values; a
// deflated series loads every slice; a series beside files that cannot be
// read loads with one warning naming them.
TEST_F(DicomSeriesRoad, PacsExportsLoadWholeWithTheirOwnValuesOrWarnOnEveryRoad)
{
  SeriesLayout ownSlopes;
  ownSlopes.rescale = true;
  ownSlopes.adjust = [](SliceHeader& slice)
  {
    slice.valueScale = slice.index == 0 ? 0.0 : 20.0 / 950.0;
    slice.slope = slice.index == 0 ? 1.0 : 0.0023 + 0.0002 * slice.index;
  };
  const std::string slopes = tevra_testing::MakeScratchDir("slopes");
  const WrittenSeries slopeFiles = WriteSeries(slopes, ownSlopes);
  const ReferenceConversion slopeReference = ConvertWithDcm2niix(slopes);
  ASSERT_EQ(slopeReference.volumes.size(), 1u) << slopeReference.output;
  OpenThroughFileMenu(slopeFiles.files[4]);
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  ExpectLastImageIs(slopeReference.volumes.front());
  access.imagesPanel()->closeAllButton()->click();
  ProcessEvents();

  const std::string deflatedFolder = tevra_testing::MakeScratchDir("deflated");
  const DeflatedSeries deflated = WriteDeflatedSeries(deflatedFolder, 30);
  ASSERT_EQ(deflated.reference.volumes.size(), 1u) << deflated.reference.output;
  script.ClearRecords();
  Drop(deflatedFolder);
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  ExpectLastImageIs(deflated.reference.volumes.front());
  access.imagesPanel()->closeAllButton()->click();
  ProcessEvents();

  const std::string folder = tevra_testing::MakeScratchDir("unreadable");
  const WrittenSeries written = WriteSeries(folder, SeriesLayout());
  MakeUnparsable(written.files[9]);
  const std::string warning = "The folder '" + folder +
                              "' holds 1 DICOM file that cannot be read, whose series is unknown: 'slice_0010.dcm' (";
  OnEveryRoad(folder, written,
              [&]
              {
                const std::vector<ScriptedUserInteraction::Record> messages =
                  script.RecordsOf(ScriptedUserInteraction::Kind::Message);
                ASSERT_EQ(messages.size(), 1u) << script.MessageTexts().join("|").toStdString();
                EXPECT_EQ(messages[0].title, "Warning");
                EXPECT_TRUE(messages[0].text.toStdString().rfind(warning, 0) == 0) << messages[0].text.toStdString();
                EXPECT_NE(messages[0].text.toStdString().find("it holds 9 slices, from 'slice_0001.dcm'"),
                          std::string::npos)
                  << messages[0].text.toStdString();
                EXPECT_EQ(access.slicerManagers().size(), 1u);
                access.imagesPanel()->closeAllButton()->click();
                ProcessEvents();
              });
}
} // namespace
