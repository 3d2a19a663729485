// The drawing panel's controls and signals, and the tumour point panel: its
// tables, presets, requirement check and the seed and tissue point files.
#include "Landmarks.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "fDrawingPanel.h"
#include "fTumorPanel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <sstream>

namespace
{
// Copies the whole stream buffer, so line ends and blanks come back exactly as they stand in the
// file. An empty file and a missing one both give an empty string.
std::string ReadAll(const std::string& file)
{
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what the file held. The temporary stream is closed at the end of its statement, so the
// text is on disk before the path is returned and the call can stand directly in the argument of a
// load.
std::string WriteText(const std::string& file, const std::string& text)
{
  std::ofstream(file) << text;
  return file;
}
} // namespace

// Clicks the real buttons and reads the emitted signals back. The steps build on each other: the
// message counts further down run on through the whole test and are not reset.
TEST(DrawingPanel, ControlsBecomeTheSignalsTheWindowListensTo)
{
  ScriptedUserInteraction script;
  fDrawingPanel panel;
  QSignalSpy clear(&panel, SIGNAL(clearMask(int)));
  QSignalSpy tools(&panel, SIGNAL(shapesButtonClicked(int)));
  QSignalSpy opacity(&panel, SIGNAL(CurrentMaskOpacityChanged(int)));
  // A lambda collects the changes as typed values, so their number lists can be compared directly.
  std::vector<LabelValueChanges> change;
  QObject::connect(&panel, &fDrawingPanel::sig_ChangeLabelValuesClicked,
                   [&change](const LabelValueChanges& changes) { change.push_back(changes); });

  EXPECT_EQ(panel.mMaskOpacity, 10);
  EXPECT_EQ(panel.m_labelSelector->count(), 9);
  EXPECT_EQ(panel.m_drawSizeSelector->currentText(), "1x1");
  for (QPushButton* button : panel.m_toolButtons)
  {
    EXPECT_FALSE(button->isChecked()) << button->text().toStdString();
  }

  // Selector indexes count from 0 and labels from 1, so index 2 clears label 3. Clearing all
  // labels uses the same signal with -1.
  panel.m_labelSelector->setCurrentIndex(2);
  panel.m_clearLabelButton->click();
  panel.m_clearAllButton->click();
  ASSERT_EQ(clear.size(), 2);
  EXPECT_EQ(clear[0][0].toInt(), 3);
  EXPECT_EQ(clear[1][0].toInt(), -1);

  // Here index and value agree: index 5 means opacity 5. The member has to follow the selector,
  // and the change is announced once.
  panel.m_maskOpacitySelector->setCurrentIndex(5);
  EXPECT_EQ(panel.mMaskOpacity, 5);
  ASSERT_EQ(opacity.size(), 1);
  EXPECT_EQ(opacity[0][0].toInt(), 5);

  // Modes by tool, not by position on screen; a checked tool stays checked.
  struct Case
  {
    QPushButton* button;
    int mode;
  };
  // The line tool comes twice in a row: a second click on the checked button has to emit mode 3
  // again and must not switch the tool off.
  for (const Case& c :
       { Case{ panel.m_sphereButton, 7 }, Case{ panel.m_fillButton, 6 }, Case{ panel.m_lineButton, 3 },
         Case{ panel.m_lineButton, 3 }, Case{ panel.m_eraseButton, 1 }, Case{ panel.m_freeHandButton, 2 },
         Case{ panel.m_rectangleButton, 4 }, Case{ panel.m_circleButton, 5 }, Case{ panel.m_noneButton, 0 } })
  {
    // Emptied for each click, so the size of 1 below counts this click alone.
    tools.clear();
    c.button->click();
    ASSERT_EQ(tools.size(), 1);
    EXPECT_EQ(tools[0][0].toInt(), c.mode);
    // The tools exclude each other: after each click the clicked button is the only checked one.
    for (QPushButton* button : panel.m_toolButtons)
    {
      EXPECT_EQ(button->isChecked(), button == c.button) << button->text().toStdString();
    }
  }
  // Proceed and apply are actions, not tools, so the line tool stays checked after both. The
  // single message expected below belongs to proceed; the tool clicks and apply add none.
  panel.m_lineButton->click();
  panel.m_proceedButton->click();
  panel.m_applyMaskButton->click();
  EXPECT_TRUE(panel.m_lineButton->isChecked());

  // Empty value fields: the old-values message first, nothing emitted.
  ASSERT_EQ(script.MessageTexts().size(), 1);
  EXPECT_TRUE(script.MessageTexts()[0].startsWith("Old values cannot be empty"));
  // With the old values filled in, the check gets as far as the new ones and complains about
  // those.
  panel.m_oldValues->setText("1x2");
  panel.m_proceedButton->click();
  ASSERT_EQ(script.MessageTexts().size(), 2);
  EXPECT_TRUE(script.MessageTexts()[1].startsWith("New values cannot be empty"));
  // Lists that do not pair, or an entry that is no number, are refused here,
  // naming what is wrong; nothing is emitted.
  panel.m_newValues->setText("3");
  panel.m_proceedButton->click();
  ASSERT_EQ(script.MessageTexts().size(), 3);
  EXPECT_EQ(script.MessageTexts()[2], "Old and New values need the same number of inputs: the old values '1x2' give 2 "
                                      "and the new values '3' give 1 (use the format AxBxC).");
  panel.m_newValues->setText("3x4,5");
  // Split at 'x' this gives '3' and '4,5', two entries like the old values, so the count check
  // passes and the number check is reached. A comma is not taken as a decimal point.
  panel.m_proceedButton->click();
  ASSERT_EQ(script.MessageTexts().size(), 4);
  EXPECT_EQ(script.MessageTexts()[3],
            "The entry '4,5' of the new values '3x4,5' is not a number (use numbers in the format AxBxC).");
  EXPECT_TRUE(change.empty());
  // A leading blank, a sign and a decimal point are accepted. The lists pair by position, 1 with 3
  // and 2 with -4.5, and the message count stays at 4 because a valid input raises no message.
  panel.m_newValues->setText(" 3x-4.5");
  panel.m_proceedButton->click();
  ASSERT_EQ(change.size(), 1);
  EXPECT_EQ(change[0].oldValues, (std::vector<double>{ 1.0, 2.0 }));
  EXPECT_EQ(change[0].newValues, (std::vector<double>{ 3.0, -4.5 }));
  EXPECT_EQ(script.MessageTexts().size(), 4);
}

// Each test gets a fresh panel that is bound to no list. Binding seeds or tissues makes the panel
// work on that very object, so a test can change the list and then notify the panel, or load a
// file and look at the list. The script is declared first, so it exists before the panel is built
// and outlives it.
class TumorPanelTest : public ::testing::Test
{
protected:
  void SetUp() override { folder = tevra_testing::MakeScratchDir("points"); }

  ScriptedUserInteraction script;
  fTumorPanel panel;
  Landmarks seeds{ Landmarks::SeedPointType };
  Landmarks tissues{ Landmarks::TissuePointType };
  std::string folder;
};

TEST_F(TumorPanelTest, StartsUnboundAndShowsFlippedPositionsOnceBound)
{
  EXPECT_FALSE(panel.sLoadButton->isEnabled());
  EXPECT_FALSE(panel.tSaveButton->isEnabled());
  EXPECT_TRUE(panel.m_typeRadBtnAllTissues->isChecked());
  // The button texts carry point counts, so they stay empty until there is a list to count in.
  EXPECT_TRUE(panel.m_tissueTypeEntries[2].button->text().isEmpty());

  panel.SetCurrentTPoints(&tissues);
  EXPECT_TRUE(panel.tSaveButton->isEnabled());
  EXPECT_EQ(panel.m_tissueTypeEntries[2].button->text(), "GM::0");
  EXPECT_EQ(panel.m_tissueTypeEntries[2].button->toolTip(), "Gray Matter");

  // The point goes into the list first, then the panel is told its index and builds the row from
  // the list. The table shows x and y with the opposite sign and z as it is: (10, -20.5, 3.25)
  // appears as -10.000, 20.500, 3.250. The last argument, 1, is the type CSF.
  tissues.AddLandmark(10.0f, -20.5f, 3.25f, 0.0f, 0.0, 1);
  panel.tAddPoint(0);
  tissues.AddLandmark(1.0f, 2.0f, 3.0f, 0.0f, 0.0, 1);
  panel.tAddPoint(1);
  EXPECT_EQ(panel.m_tissueTypeEntries[1].button->text(), "CSF::2");
  EXPECT_EQ(panel.tTableWidget->item(0, 0)->text(), "CSF");
  EXPECT_EQ(panel.tTableWidget->item(0, 1)->text(), "-10.000");
  EXPECT_EQ(panel.tTableWidget->item(0, 2)->text(), "20.500");
  EXPECT_EQ(panel.tTableWidget->item(0, 3)->text(), "3.250");
  // Only the panel is told of a removal, and the count on the button drops from 2 to 1.
  panel.tRemoveCurrentIndexPoint(1);
  EXPECT_EQ(panel.m_tissueTypeEntries[1].button->text(), "CSF::1");

  // The fourth column shows the radius as the list holds it, 2.5; the seed file holds the diameter
  // instead.
  panel.SetCurrentSPoints(&seeds);
  seeds.AddLandmark(1.0f, 2.0f, 3.0f, 2.5f, 0.0, 0);
  panel.sAddPoint();
  EXPECT_EQ(panel.sTableWidget->item(0, 3)->text(), "2.500");
}

TEST_F(TumorPanelTest, PresetsRestrictTheTypesAndChoosingATypeBringsAllBack)
{
  panel.SetCurrentTPoints(&tissues);
  // Goes straight from one preset to another: the later one alone decides the preset number, the
  // file name and the enabled types.
  panel.m_typeRadBtnVarden->setChecked(true);
  panel.m_typeRadBtnKirsoPre->setChecked(true);
  EXPECT_EQ(panel.mTissuePreset, 2);
  EXPECT_EQ(panel.mTissueFileName, "initializedPoints_kirsoPre.txt");
  EXPECT_TRUE(panel.m_tissueTypeEntries[10].button->isEnabled()); // VT
  EXPECT_FALSE(panel.m_tissueTypeEntries[8].button->isEnabled()); // NE
  // Checking a single type leaves the preset: the number returns to 0, the file name to the one
  // for all tissues, and the types the preset had disabled come back.
  panel.m_tissueTypeEntries[2].button->setChecked(true);          // GM
  panel.m_tissueTypeEntries[1].button->setChecked(true);          // CSF
  EXPECT_EQ(panel.mTissuePreset, 0);
  EXPECT_EQ(panel.mTissueFileName, "initializedPoints_all.txt");
  for (int type = 1; type < fTumorPanel::NumberOfTissueTypes; ++type)
  {
    EXPECT_TRUE(panel.m_tissueTypeEntries[static_cast<std::size_t>(type)].button->isEnabled()) << type;
  }
  // Type 0 cannot be chosen even without a preset, which is why the loop above starts at 1.
  EXPECT_FALSE(panel.m_tissueTypeEntries[0].button->isEnabled());

  // Created only now, so the signals of the earlier steps are not in it. The test reads the last
  // emission, since the final state is what counts, and first makes sure there is one.
  QSignalSpy kind(&panel, SIGNAL(SetActiveLandmarksTypeSignal(int, int, int)));
  panel.m_typeRadBtnTumor->setChecked(true);
  ASSERT_FALSE(kind.isEmpty());
  EXPECT_EQ(kind.last()[0].toInt(), 1);
  EXPECT_EQ(kind.last()[1].toInt(), 0);
  for (const TissueTypeEntry& entry : panel.m_tissueTypeEntries)
  {
    EXPECT_FALSE(entry.button->isEnabled());
  }
}

TEST_F(TumorPanelTest, SeedFilesRoundTripAndBadFilesLeaveTheListAsItWas)
{
  // A German desktop locale must not change the decimal point of the files.
  const char* current = std::setlocale(LC_NUMERIC, nullptr);
  // The returned pointer may be invalid after the next setlocale call, so the name is copied
  // before the locale is changed.
  const std::string previous = current ? current : "C";
  // If the system lacks this locale, setlocale changes nothing and the test goes on under the
  // current one.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  panel.SetCurrentSPoints(&seeds);
  seeds.AddLandmark(1.0f, 2.0f, 3.0f, 2.5f, 0.0, 0);
  panel.sAddPoint();
  const std::string file = folder + "/init_seed.txt";
  // Answers the file dialog that sSave opens, so it has to be queued before the call.
  script.QueueFiles({ QString::fromStdString(file) });
  panel.sSave();
  // The first line is the number of points. Then follow x and y with the sign turned, z, and the
  // diameter: the radius 2.5 is written as 5.000000.
  EXPECT_EQ(ReadAll(file), "1\n-1.000000 -2.000000 3.000000 5.000000\n");

  Landmarks other{ Landmarks::SeedPointType };
  // Binding an empty list shows that the point comes from the file. Loading undoes both
  // conversions: -1 becomes 1 again and the diameter 5 becomes the radius 2.5.
  panel.SetCurrentSPoints(&other);
  panel.sLoad(QString::fromStdString(file));
  ASSERT_EQ(other.mLandmarks.size(), 1u);
  EXPECT_FLOAT_EQ(other.mLandmarks[0].x, 1.0f);
  EXPECT_FLOAT_EQ(other.mLandmarks[0].y, 2.0f);
  EXPECT_FLOAT_EQ(other.mLandmarks[0].z, 3.0f);
  EXPECT_FLOAT_EQ(other.mLandmarks[0].radius, 2.5f);
  EXPECT_EQ(panel.sTableWidget->rowCount(), 1);

  struct Case
  {
    std::string text;
    std::string message;
  };
  // Each damaged file is refused naming the file, the line and the value.
  const std::string bad = folder + "/bad.txt";
  const std::string refused = "The seed point file '" + bad + "' cannot be loaded: line ";
  const std::vector<Case> cases = {
    { "21\n", refused + "1 holds 21 points; at most 20 can be processed." },
    { "-1\n1 2 3 4\n", refused + "1 holds a negative number of points, '-1'." },
    { "two\n1 2 3 4\n", refused + "1 should hold the number of points, not 'two'." },
    { "1.5\n1 2 3 4\n", refused + "1 should hold the number of points, not '1.5'." },
    { "nan\n", refused + "1 should hold the number of points, not 'nan'." },
    { "", refused + "1 should hold the number of points, not ''." },
    { "3\n1 2 3 4\n5 6 7 8\n", refused + "4 is missing: the file announces 3 points and holds 2." },
    { "2\n1 2 3 4\n1  2 3 4\n",
      refused + "3 (point 2) has an empty value (two blanks in a row or a leading blank) in '1  2 3 4'." },
    { "1\n1 2 3\n", refused + "2 (point 1) holds 3 values ('1 2 3') where 4 are expected." },
    { "1\nnan 2 3 4\n", refused + "2 (point 1) holds 'nan', which is not a finite number." },
    { "1\n1 inf 3 4\n", refused + "2 (point 1) holds 'inf', which is not a finite number." },
    { "1\n1 2 1e300 4\n", refused + "2 (point 1) holds '1e300', farther than 1000000 mm from the origin." },
    { "1\n1 2 x 4\n", refused + "2 (point 1) holds 'x', which is not a number." },
    { "1\n1 2 3 4mm\n", refused + "2 (point 1) holds '4mm', which is not a number." },
    { "1\n1 2 3 -4\n", refused + "2 (point 1) holds the negative diameter '-4'." },
  };
  for (const Case& c : cases)
  {
    // Forgets the message of the case before, so exactly one is expected each time.
    script.ClearRecords();
    panel.sLoad(QString::fromStdString(WriteText(bad, c.text)));
    ASSERT_EQ(script.MessageTexts().size(), 1) << c.text;
    EXPECT_EQ(script.MessageTexts()[0].toStdString(), c.message);
    EXPECT_EQ(other.mLandmarks.size(), 1u) << "a refused file leaves the list";
    EXPECT_EQ(panel.sTableWidget->rowCount(), 1);
  }
  // One trailing blank is accepted; a count of 0 empties the list.
  script.ClearRecords();
  // Loading replaces the list and does not add to it: one point before and two in the file make
  // two.
  panel.sLoad(QString::fromStdString(WriteText(folder + "/ok.txt", "2\n1 2 3 4 \n5 6 7 8\n")));
  EXPECT_TRUE(script.MessageTexts().isEmpty());
  EXPECT_EQ(other.mLandmarks.size(), 2u);
  // An announced count of 0 is valid, unlike the empty file above, which has no count at all.
  panel.sLoad(QString::fromStdString(WriteText(folder + "/zero.txt", "0\n")));
  EXPECT_TRUE(other.mLandmarks.empty());
  EXPECT_EQ(panel.sTableWidget->rowCount(), 0);
  // The locale belongs to the whole process, so the tests that run afterwards need the old one
  // back.
  std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST_F(TumorPanelTest, TissueFilesRoundTripGroupedByTypeAndRefuseBadLines)
{
  panel.SetCurrentTPoints(&tissues);
  tissues.AddLandmark(1.0f, 1.0f, 1.0f, 0.0f, 0.0, 2);  // GM
  tissues.AddLandmark(2.0f, 2.0f, 2.0f, 0.0f, 0.0, 1);  // CSF
  tissues.AddLandmark(3.5f, -3.0f, 3.0f, 0.0f, 0.0, 2); // GM
  const std::string file = folder + "/points.txt";
  // Each point is written under its own type line. The groups follow the type number and not the
  // order of adding, so CSF (1), added second, comes first; within GM (2) the list order is kept.
  // A name given as argument is used directly.
  panel.tSave(QString::fromStdString(file));
  EXPECT_EQ(ReadAll(file), "CSF\n-2.000000 -2.000000 2.000000\nGM\n-1.000000 -1.000000 1.000000\n"
                           "GM\n-3.500000 3.000000 3.000000\n");

  Landmarks other{ Landmarks::TissuePointType };
  panel.SetCurrentTPoints(&other);
  // The blank line is skipped and the BG entry gives no point, so three entries load as two
  // points. x and y change sign on the way in, z does not.
  panel.tLoad(QString::fromStdString(WriteText(folder + "/in.txt", "CSF\n1 2 3\n\nGM\n4 5 6\nBG\n7 8 9\n")));
  ASSERT_EQ(other.mLandmarks.size(), 2u);
  EXPECT_EQ(other.mLandmarks[0].id, 1);
  EXPECT_FLOAT_EQ(other.mLandmarks[0].x, -1.0f);
  EXPECT_FLOAT_EQ(other.mLandmarks[0].y, -2.0f);
  EXPECT_FLOAT_EQ(other.mLandmarks[1].z, 6.0f);
  EXPECT_EQ(other.mLandmarks[1].id, 2);
  EXPECT_EQ(panel.tTableWidget->rowCount(), 2);

  struct Case
  {
    std::string text;
    std::string message;
  };
  const std::string bad = folder + "/bad.txt";
  const std::string refused = "The tissue point file '" + bad + "' cannot be loaded: line ";
  for (const Case& c :
       { Case{ "CSF\n1 2 3\ncsf\n1 2 3\n",
               refused + "3 holds 'csf', which is no tissue type (CSF, GM, WM, ... in capitals)." },
         Case{ "GM\n1 2\n", refused + "2 holds 2 values ('1 2') where 3 are expected." },
         Case{ "GM\n", refused + "2 is missing: the tissue type GM on the line before needs its three coordinates." },
         Case{ "\nGM\n1 nan 3\n", refused + "3 holds 'nan', which is not a finite number." },
         Case{ "WM\n1 2 -1e300\n", refused + "2 holds '-1e300', farther than 1000000 mm from the origin." },
         Case{ "WM\n1 2 three\n", refused + "2 holds 'three', which is not a number." } })
  {
    script.ClearRecords();
    panel.tLoad(QString::fromStdString(WriteText(bad, c.text)));
    ASSERT_EQ(script.MessageTexts().size(), 1) << c.text;
    EXPECT_EQ(script.MessageTexts()[0].toStdString(), c.message);
    EXPECT_EQ(other.mLandmarks.size(), 2u) << "a refused file leaves the list";
    EXPECT_EQ(panel.tTableWidget->rowCount(), 2);
  }
}

TEST_F(TumorPanelTest, SavingTissuePointsNamesTheTypesThePresetStillNeeds)
{
  panel.SetCurrentTPoints(&tissues);
  // The preset to check, the types that already have a point, and the whole message expected for
  // the rest.
  struct Case
  {
    QRadioButton* preset;
    std::vector<int> types;
    QString text;
  };
  const QString head = "The following required tissue type(s) are either not initialized or aren't valid:\n\n";
  // With types 1, 2 and 3 present, the first preset still lacks two types and one of a pair. With
  // no points, the second lists both members of a pair singly and then the pair itself. In the
  // third, VT (10) is present and CSF is not asked for, which leaves one open pair.
  const std::vector<Case> cases = {
    { panel.m_typeRadBtnVarden,
      { 1, 2, 3 },
      head + "  VS  (Vessels)\n  CB  (Cerebellum)\n\n"
             "  Either TU (Enhancing Tumor) or NE (Non-enhancing Tumor) is required." },
    { panel.m_typeRadBtnKirsoPost,
      {},
      head + "  CSF (Cerebrospinal Fluid)\n  VT  (Ventricular CSF)\n  GM  (Gray Matter)\n  WM  (White Matter)\n"
             "  VS  (Vessels)\n  CAN (Non-enhancing Cavity)\n  CAE (Enhancing Cavity)\n\n"
             "  Either CSF (Cerebrospinal Fluid) or VT (Ventricular CSF) is required.\n"
             "  Either CAN (Cavity Non Enhancing) or CAE (Cavity Enhancing) is required.\n" },
    { panel.m_typeRadBtnKirsoPre,
      { 10, 2, 3, 4 },
      head + "  Either NCR (Necrosis) or TU (Enhancing Tumor) is required." },
  };
  for (const Case& c : cases)
  {
    tissues.Clear();
    for (int type : c.types)
    {
      // One point of a type meets the requirement, even at the origin.
      tissues.AddLandmark(0.0f, 0.0f, 0.0f, 0.0f, 0.0, type);
    }
    c.preset->setChecked(true);
    // Cleared after the preset is switched, so that only messages from saving are counted.
    script.ClearRecords();
    panel.tSave();
    ASSERT_EQ(script.MessageTexts().size(), 1);
    EXPECT_EQ(script.MessageTexts()[0], c.text);
    // The requirement is checked before the file dialog opens, so a refused save asks for no name.
    EXPECT_TRUE(script.Pickers().empty()) << "nothing is saved";
  }
  // All tissues: no requirement, an empty list is an empty file.
  tissues.Clear();
  panel.m_typeRadBtnAllTissues->setChecked(true);
  const std::string file = folder + "/all.txt";
  script.ClearRecords();
  script.QueueFiles({ QString::fromStdString(file) });
  panel.tSave();
  EXPECT_TRUE(script.MessageTexts().isEmpty());
  ASSERT_EQ(script.Pickers().size(), 1u);
  // The dialog proposes the file name that belongs to the chosen preset.
  EXPECT_EQ(script.Pickers()[0].suggestedName, "initializedPoints_all.txt");
  EXPECT_EQ(ReadAll(file), "");
}

TEST_F(TumorPanelTest, TableKeysMoveTheSelectionAndDeleteOnlyInTheirTable)
{
  panel.SetCurrentSPoints(&seeds);
  panel.SetCurrentTPoints(&tissues);
  // Seeds are told apart by x and tissue points by y, each equal to its index, so the values left
  // after a deletion show which points went.
  for (int i = 0; i < 3; ++i)
  {
    seeds.AddLandmark(static_cast<float>(i), 0.0f, 0.0f, 1.0f, 0.0, i);
    panel.sAddPoint();
  }
  for (int i = 0; i < 6; ++i)
  {
    tissues.AddLandmark(0.0f, static_cast<float>(i), 0.0f, 0.0f, 0.0, 1 + i % 3);
    panel.tAddPoint(i);
  }
  QSignalSpy cursor(&panel, SIGNAL(MoveSlicerCursor(double, double, double)));
  panel.sTableWidget->selectRow(2);
  QTest::keyClick(panel.sTableWidget, Qt::Key_Down);
  EXPECT_EQ(panel.sTableWidget->selectedItems().first()->row(), 2) << "the last row stays";
  QTest::keyClick(panel.sTableWidget, Qt::Key_Up);
  EXPECT_EQ(panel.sTableWidget->selectedItems().first()->row(), 1);
  // Return sends the position held in the list, not the one shown: the seed of row 1 has x = 1,
  // while the table turns the sign.
  QTest::keyClick(panel.sTableWidget, Qt::Key_Return);
  ASSERT_EQ(cursor.size(), 1);
  EXPECT_EQ(cursor[0][0].toDouble(), 1.0);
  // Removes the seed with x = 1, so the one with x = 2 moves up to index 1.
  QTest::keyClick(panel.sTableWidget, Qt::Key_Delete);
  ASSERT_EQ(seeds.mLandmarks.size(), 2u);
  EXPECT_EQ(seeds.mLandmarks[1].x, 2.0f);
  EXPECT_EQ(tissues.mLandmarks.size(), 6u) << "the tissue table is untouched";

  // Cells of rows 2 and 5 selected: exactly those two points go.
  panel.tTableWidget->clearSelection();
  // Single cells stand for their rows. Each removal shifts the points behind it: once row 2 is
  // gone, the former row 5 is row 4, so a deletion that goes by index has to allow for this.
  panel.tTableWidget->item(2, 1)->setSelected(true);
  panel.tTableWidget->item(5, 3)->setSelected(true);
  QTest::keyClick(panel.tTableWidget, Qt::Key_Delete);
  ASSERT_EQ(tissues.mLandmarks.size(), 4u);
  std::vector<float> remaining;
  for (const Landmark& point : tissues.mLandmarks)
  {
    remaining.push_back(point.y);
  }
  EXPECT_EQ(remaining, (std::vector<float>{ 0.0f, 1.0f, 3.0f, 4.0f }));
  EXPECT_EQ(panel.tTableWidget->rowCount(), 4);
}
