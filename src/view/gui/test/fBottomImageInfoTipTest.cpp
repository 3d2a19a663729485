/*
 * Drives the bottom info strip through its setters and through simulated keys and clicks, then
 * reads the result back from the widgets of its form. The first tests cover the display direction,
 * where numbers go in and formatted text comes out. The Enter test covers the opposite direction,
 * where text typed in the three fields leaves as one signal or is refused with a message. Each
 * test builds its own strip, so no text carries over between them.
 */
#include "fBottomImageInfoTip.h"

#include "ScriptedUserInteraction.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
TEST(fBottomImageInfoTip, GeometryLinesUseTheirNumberFormats)
{
  fBottomImageInfoTip strip;
  const Ui_fBottomImageInfoTip& form = strip.Form();
  // 256.9 must come out as 256: sizes are cut, not rounded. Spacing and origin are rounded to
  // three decimals instead, so 0.9375 gives 0.938.
  strip.setSizePixel(256, 256.9, 155);
  EXPECT_EQ(form.sizeLabel->text(), "256  256  155    ");
  strip.setSpacing(0.9375, 1, 2.5);
  EXPECT_EQ(form.spacingLabel->text(), "0.938  1.000  2.500    ");
  strip.setOrigin(-120.25, 0, 33.3333);
  EXPECT_EQ(form.originLabel->text(), "-120.250  0.000  33.333    ");
  // After all images are closed the window writes zeros.
  strip.setSizePixel(0, 0, 0);
  strip.setOrigin(0, 0, 0);
  strip.setSpacing(0, 0, 0);
  strip.setCurrentInfo(0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(form.sizeLabel->text(), "0  0  0    ");
  EXPECT_EQ(form.originLabel->text(), "0.000  0.000  0.000    ");
  EXPECT_EQ(form.spacingLabel->text(), "0.000  0.000  0.000    ");
  EXPECT_EQ(form.xField->text(), "0");
  EXPECT_EQ(form.yField->text(), "0");
  EXPECT_EQ(form.zField->text(), "0");
  EXPECT_EQ(form.valueLabel->text(), "0");
}

// One cursor position and intensity, with the exact text each of the four widgets must show for
// it.
struct CursorCase
{
  double X, Y, Z, value;
  const char *x, *y, *z, *shownValue;
};

TEST(fBottomImageInfoTip, CursorShowsTruncatedVoxelsAndSixDigitValues)
{
  // Indices are cut toward zero, so -1.7 gives -1 rather than -2, and -0.5 gives 0 without a minus
  // sign. Values keep six significant digits, so 1234567 becomes 1.23457e+06.
  const CursorCase cases[] = {
    { 12.9, 0, 3.2, 0.5, "12", "0", "3", "0.5" },
    { -0.5, -1.7, 7, 1234567, "0", "-1", "7", "1.23457e+06" },
    { 100, 200, 300, -0.000012345678, "100", "200", "300", "-1.23457e-05" },
  };
  fBottomImageInfoTip strip;
  const Ui_fBottomImageInfoTip& form = strip.Form();
  for (const CursorCase& c : cases)
  {
    // World coordinates and visibility are not shown.
    strip.setCurrentInfo(1, 11.1, 22.2, 33.3, c.X, c.Y, c.Z, c.value);
    EXPECT_EQ(form.xField->text(), c.x);
    EXPECT_EQ(form.yField->text(), c.y);
    EXPECT_EQ(form.zField->text(), c.z);
    EXPECT_EQ(form.valueLabel->text(), c.shownValue);
  }
  strip.setZSlicePosition(42);
  EXPECT_EQ(form.zField->text(), "42");
  strip.setIntensityValue(2.25);
  EXPECT_EQ(form.valueLabel->text(), "2.25");
}

TEST(fBottomImageInfoTip, EnterInAnyFieldSendsAllThreeIndicesAsVoxels)
{
  ScriptedUserInteraction script;
  fBottomImageInfoTip strip;
  const Ui_fBottomImageInfoTip& form = strip.Form();
  strip.show();
  // The signature is matched as text at run time, so a change to the signal's parameters still
  // compiles but leaves this spy recording nothing.
  QSignalSpy moves(&strip, SIGNAL(MoveSlicerCursor(double, double, double, int)));
  form.xField->setText("10");
  form.yField->setText("20.5");
  form.zField->setText("not a number");
  // A field that holds no number is named and the cursor stays; it is never
  // read as 0.
  QTest::mouseClick(form.updateButton, Qt::LeftButton);
  EXPECT_EQ(moves.count(), 0);
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text,
            "The field 'Z' holds 'not a number', which is not a number. Please enter a number (such as 2 or 0.5).");
  EXPECT_EQ(script.Messages()[0].title, "Error");
  // Typed keys are added to what a field holds, so the refused text has to go first.
  form.zField->clear();
  QTest::keyClicks(form.zField, "7");
  for (QLineEdit* field : { form.xField, form.yField, form.zField })
  {
    QTest::keyClick(field, Qt::Key_Return);
  }
  QTest::mouseClick(form.updateButton, Qt::LeftButton);
  // Three Return presses and one click make four moves; the refused click added none.
  ASSERT_EQ(moves.count(), 4);
  for (const QList<QVariant>& move : moves)
  {
    EXPECT_DOUBLE_EQ(move.at(0).toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(move.at(1).toDouble(), 20.5);
    EXPECT_DOUBLE_EQ(move.at(2).toDouble(), 7.0);
    EXPECT_EQ(move.at(3).toInt(), 1);
  }
  EXPECT_EQ(script.Messages().size(), 1u);
}

TEST(fBottomImageInfoTip, FileNameIsHeldButTakesNoSpace)
{
  fBottomImageInfoTip strip;
  strip.setFileName("subject_t1ce.nii.gz");
  // The layout gives the widgets their final widths on showing, so the width checks have to come
  // after this.
  strip.show();
  EXPECT_EQ(strip.Form().fileNameLabel->text(), "subject_t1ce.nii.gz");
  EXPECT_EQ(strip.Form().fileNameLabel->width(), 0);
  // The fields are as wide as nine hyphens; the button at least that, and
  // wide enough for its text.
  const int width = QFontMetrics(QLabel().font()).horizontalAdvance("---------");
  EXPECT_EQ(strip.Form().xField->width(), width);
  EXPECT_GE(strip.Form().updateButton->width(), width);
  EXPECT_GE(strip.Form().updateButton->width(), strip.Form().updateButton->sizeHint().width());
  EXPECT_EQ(strip.Form().zField->toolTip(), "Center Panel");
  EXPECT_EQ(strip.Form().xField->toolTip(), "Right Panel");
  EXPECT_EQ(strip.Form().yField->toolTip(), "Left Panel");
}
} // namespace
