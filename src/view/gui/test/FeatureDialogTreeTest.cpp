// The feature parameter files as the panel reads them, and the advanced
// parameter dialog with its editors, shown under Xvfb and driven with QTest.
#include "FeatureDialogTree.h"
#include "ParamFileReader.h"
#include "ParamWidget.h"
#include "ScratchHome.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>

namespace
{
using Row = ParamFileReader::Row;
using Table = ParamFileReader::Table;

// Returns the path of a new file holding exactly the given text: binary mode keeps "\r\n" and "\n"
// as written, and the counter gives each call its own name. The temporary stream is closed at the
// end of its statement, so the file is complete before a reader opens it.
std::string WriteFile(const std::string& text)
{
  static int count = 0;
  const std::string path = tevra_testing::MakeScratchDir("params") + "/p" + std::to_string(++count) + ".csv";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(ParamFileReaderTest, ReadsFamiliesRowsAndCells)
{
  struct Case
  {
    const char* what;
    std::string text;
    Table expected;
  };
  // Each entry pins one rule of the format. In the third, "LBP,Radius" has two cells for three
  // columns and gets an empty Value, while the fourth cell of "LBP,Neighborhood,8,extra" has no
  // column and is lost.
  const std::vector<Case> cases = {
    { "column order does not matter; Default is also Value; cells trimmed",
      "Family,Default,ParamName, Type ,Range\r\nGeneric, 1.5 ,Resampling,Real,(0.5:4)\r\n",
      { { "Generic",
          { Row{ { "Default", "1.5" },
                 { "Value", "1.5" },
                 { "ParamName", "Resampling" },
                 { "Type", "Real" },
                 { "Range", "(0.5:4)" } } } } } },
    { "an empty first cell continues the family above; as first row it is the family without a name",
      "F,ParamName\n,A\nGLCM,Bins\n,Radius\n",
      { { "", { Row{ { "ParamName", "A" } } } },
        { "GLCM", { Row{ { "ParamName", "Bins" } }, Row{ { "ParamName", "Radius" } } } } } },
    { "short rows padded, long rows cut, empty lines skipped",
      "F,ParamName,Value\n\nLBP,Radius\nLBP,Neighborhood,8,extra\n",
      { { "LBP",
          { Row{ { "ParamName", "Radius" }, { "Value", "" } },
            Row{ { "ParamName", "Neighborhood" }, { "Value", "8" } } } } } },
    { "a line of white space after the header is a row of empty cells of the family above",
      "F,ParamName\nGLCM,Bins\n \n",
      { { "GLCM", { Row{ { "ParamName", "Bins" } }, Row{ { "ParamName", "" } } } } } },
    { "a later Value column replaces the Default's copy",
      "F,Default,Value\nGeneric,1,2\n",
      { { "Generic", { Row{ { "Default", "1" }, { "Value", "2" } } } } } },
    { "header only", "F,ParamName\n", {} },
    { "empty file", "", {} },
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(ParamFileReader(WriteFile(c.text)).table(), c.expected) << c.what;
  }
  // A file that cannot be opened gives an empty table, the same as an empty file, and no
  // exception.
  EXPECT_TRUE(ParamFileReader("/nonexistent/params.csv").table().empty());
}

TEST(ParamWidgetTest, BuildsTheEditorTheRowAsksFor)
{
  // Bounded real: a line edit with a floating-point validator that takes
  // fractions within the bounds.
  ParamWidget real(Row{ { "ParamName", "Resampling" },
                        { "Type", "Real" },
                        { "Range", "(0.5:4)" },
                        { "Default", "1.0" },
                        { "Value", "1.0" },
                        { "Comments", "voxel size in mm" } });
  // An editor has either a line edit or a choice box; the other accessor returns null, so callers
  // must check before using it.
  ASSERT_NE(real.lineEdit(), nullptr);
  EXPECT_EQ(real.choiceBox(), nullptr);
  // The cast tells the validators apart: an integer validator would give null here and would turn
  // down 2.25 below.
  const auto* realValidator = qobject_cast<const QDoubleValidator*>(real.lineEdit()->validator());
  ASSERT_NE(realValidator, nullptr);
  EXPECT_DOUBLE_EQ(realValidator->bottom(), 0.5);
  EXPECT_DOUBLE_EQ(realValidator->top(), 4.0);
  int position = 0;
  QString text = "2.25";
  EXPECT_EQ(realValidator->validate(text, position), QValidator::Acceptable);
  text = "7";
  // Qt may rate a number above the top as Intermediate instead of Invalid, so the check asks only
  // that 7 is not Acceptable.
  EXPECT_NE(realValidator->validate(text, position), QValidator::Acceptable);
  EXPECT_EQ(real.lineEdit()->accessibleName(), "Resampling");
  EXPECT_EQ(real.lineEdit()->toolTip(), "voxel size in mm");

  // Bounded int, case-insensitive type.
  ParamWidget integer(Row{ { "ParamName", "Bins" }, { "Type", "INT" }, { "Range", "(2:256)" }, { "Value", "16" } });
  // "INT" must give the same integer validator as "Int", and the bounds 2 and 256 come from the
  // text "(2:256)".
  const auto* intValidator = qobject_cast<const QIntValidator*>(integer.lineEdit()->validator());
  ASSERT_NE(intValidator, nullptr);
  EXPECT_EQ(intValidator->bottom(), 2);
  EXPECT_EQ(intValidator->top(), 256);

  // Any other type: no validator.
  ParamWidget plain(Row{ { "ParamName", "Bins" }, { "Type", "String" }, { "Range", "(2:256)" } });
  // The range in round brackets has no effect without a numeric type.
  EXPECT_EQ(plain.lineEdit()->validator(), nullptr);

  // Square brackets: a choice box, also for a pair of numbers; the Value's
  // item is current, an unknown Value leaves the first.
  ParamWidget choice(Row{ { "ParamName", "Offset" },
                          { "Range", "[Combined:Average:Individual]" },
                          { "Default", "Combined" },
                          { "Value", "Average" } });
  ASSERT_NE(choice.choiceBox(), nullptr);
  EXPECT_EQ(choice.lineEdit(), nullptr);
  EXPECT_EQ(choice.choiceBox()->count(), 3);
  EXPECT_EQ(choice.currentValue(), "Average");
  ParamWidget pair(Row{ { "ParamName", "X" }, { "Range", "[1:5]" }, { "Value", "average" } });
  // The brackets decide, not the content: "[1:5]" means the two choices "1" and "5", not the
  // bounds that "(1:5)" would give. The Value "average" is neither, so "1" stays current.
  ASSERT_NE(pair.choiceBox(), nullptr);
  EXPECT_EQ(pair.choiceBox()->itemText(1), "5");
  EXPECT_EQ(pair.currentValue(), "1");
}

TEST(ParamWidgetTest, ResetButtonFollowsTheDefault)
{
  ParamWidget line(Row{ { "ParamName", "Bins" }, { "Type", "Int" }, { "Default", "16" }, { "Value", "16" } });
  line.show();
  // The button is enabled only while the current value differs from the Default; here both are 16.
  EXPECT_FALSE(line.resetButton()->isEnabled());
  // Selecting the old text makes the typed keys replace it; otherwise 32 would be added to the 16.
  line.lineEdit()->selectAll();
  QTest::keyClicks(line.lineEdit(), "32");
  EXPECT_EQ(line.currentValue(), "32");
  EXPECT_TRUE(line.resetButton()->isEnabled());
  QTest::mouseClick(line.resetButton(), Qt::LeftButton);
  EXPECT_EQ(line.currentValue(), "16");
  EXPECT_FALSE(line.resetButton()->isEnabled());

  ParamWidget choice(Row{
    { "ParamName", "Offset" }, { "Range", "[Combined:Average]" }, { "Default", "Combined" }, { "Value", "Average" } });
  EXPECT_TRUE(choice.resetButton()->isEnabled()) << "the Value differs from the Default";
  QTest::mouseClick(choice.resetButton(), Qt::LeftButton);
  EXPECT_EQ(choice.currentValue(), "Combined");
  EXPECT_FALSE(choice.resetButton()->isEnabled());
  // Item 1 is "Average", so a change made from code enables the button just as one made by the
  // user does.
  choice.choiceBox()->setCurrentIndex(1);
  EXPECT_TRUE(choice.resetButton()->isEnabled());
}

class FeatureDialogTreeTest : public ::testing::Test
{
protected:
  // The rows cover the special cases: "Other" is not among the choices of Offset, the third GLCM
  // row has no name and so gets no editor, and Intensity and Laws are families the dialog leaves
  // out even when enabled.
  Table table = {
    { "GLCM",
      { Row{ { "ParamName", "Bins" }, { "Type", "Int" }, { "Default", "16" }, { "Value", "16" } },
        Row{ { "ParamName", "Offset" }, { "Range", "[Combined:Average]" }, { "Value", "Other" } },
        Row{ { "ParamName", "" }, { "Value", "kept" } } } },
    { "Intensity", { Row{ { "ParamName", "Weight" }, { "Value", "1" } } } },
    { "Laws", { Row{ { "ParamName", "Radius" }, { "Value", "1" } } } },
    { "LBP", { Row{ { "ParamName", "Radius" }, { "Value", "1" } } } },
  };
};

TEST_F(FeatureDialogTreeTest, ShowsEnabledFamiliesAndWritesValuesOnOk)
{
  FeatureDialogTree dialog;
  dialog.initializeParameters(table, { { "GLCM", true }, { "Intensity", true }, { "Laws", true }, { "LBP", false } });
  ASSERT_EQ(dialog.tree()->topLevelItemCount(), 1) << "LBP is off; Intensity and Laws never get items";
  EXPECT_EQ(dialog.tree()->topLevelItem(0)->text(0), "GLCM");
  EXPECT_EQ(dialog.tree()->topLevelItem(0)->childCount(), 2) << "the row without a name has no editor";
  // The editors form one flat list in row order, without the nameless row: [0] is Bins and [1] is
  // Offset.
  ASSERT_EQ(dialog.editors().size(), 2u);
  // The editor as a whole carries the family's name, whereas its line edit carries the
  // parameter's.
  EXPECT_EQ(dialog.editors()[0]->accessibleName(), "GLCM");
  EXPECT_EQ(dialog.windowTitle(), "Feature panel: Advanced parameters");
  dialog.show();
  // The click on OK below needs a window that is really on the screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

  dialog.editors()[0]->lineEdit()->setText("64");
  QTest::mouseClick(dialog.buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Starting from a copy of the input makes the comparison cover what must not change as well: the
  // nameless row with "kept", and LBP, which was switched off and never shown.
  Table expected = table;
  expected["GLCM"][0]["Value"] = "64";
  expected["GLCM"][1]["Value"] = "Combined"; // a Value outside the choices becomes the first choice
  EXPECT_EQ(dialog.table(), expected);

  // An empty enabled map shows every family with parameters of its own.
  FeatureDialogTree all;
  all.initializeParameters(table, {});
  // Of the four families, GLCM and LBP remain, since Intensity and Laws are left out here too.
  EXPECT_EQ(all.tree()->topLevelItemCount(), 2);
}

TEST_F(FeatureDialogTreeTest, CancelKeepsTheTable)
{
  FeatureDialogTree dialog;
  // With the empty map GLCM is shown again, so editors()[0] is its Bins editor.
  dialog.initializeParameters(table, {});
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.editors()[0]->lineEdit()->setText("64");
  QTest::mouseClick(dialog.buttons()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  // The whole table is compared, so besides the dropped 64 the Value "Other" must survive too: the
  // first choice is written in its place on OK, not when the editors are built.
  EXPECT_EQ(dialog.table(), table);
}
} // namespace
