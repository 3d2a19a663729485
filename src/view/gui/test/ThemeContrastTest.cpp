// The controls stay visible in both themes: a panel's help button shows its
// icon against the button, and a radio button's indicator stands out from
// the panel and tells a chosen from an unchosen state. Measured on the
// widgets as drawn (grabbed), with the contrast ratio of relative
// luminances (the sRGB formula), so a dark glyph on a dark button fails.
#include "AppearancePage.h"
#include "ApplicationPreferences.h"
#include "MainWindowTestAccess.h"
#include "PixelContrast.h"
#include "PreferencesDialog.h"
#include "ScratchHome.h"
#include "TevraGlobals.h"
#include "fMainWindow.h"
#include "fTumorPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace
{
using pixel_contrast::commonColour;
using pixel_contrast::contrast;
using pixel_contrast::strongestContrast;

QImage grabbed(QWidget& widget)
{
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRect indicatorRect(QRadioButton& radio)
{
  QStyleOptionButton option;
  option.initFrom(&radio);
  return radio.style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, &radio);
}

class ThemeContrast : public ::testing::TestWithParam<const char*>
{
protected:
  void SetUp() override
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
    QFile::remove(settingsPath());
    qApp->setStyleSheet(QString());
    ApplicationPreferences::GetInstance()->SetTheme(QString());
    ApplicationPreferences::GetInstance()->DeSerializePreferences();
    ChooseTheme();
  }
  // A first run starts dark (so does a main window made without stored
  // preferences); the user picks the theme as in the preferences dialog.
  void ChooseTheme()
  {
    PreferencesDialog dialog;
    const int theme = dark() ? AppearancePage::Dark : AppearancePage::Light;
    dialog.appearancePage()->form()->themeComboBox->setCurrentIndex(theme);
    dialog.appearancePage()->ApplySelectedAppearance();
    ASSERT_EQ(qApp->styleSheet().isEmpty(), theme == AppearancePage::Light);
  }
  static bool dark() { return std::string(GetParam()) == "Dark"; }
  void TearDown() override { qApp->setStyleSheet(QString()); }

  static QString settingsPath()
  {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Welvo", "Tevra").fileName();
  }
};

TEST_P(ThemeContrast, HelpIconsAndRadioIndicatorsStandOut)
{
  fTumorPanel panel;
  panel.resize(700, 500);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

  // The help button: its icon against the button's face.
  QPushButton& help = *panel.m_helpButton;
  ASSERT_FALSE(help.icon().isNull());
  const QImage button = grabbed(help);
  const QRgb face = commonColour(button);
  QRect icon(QPoint(0, 0), help.iconSize());
  icon.moveCenter(button.rect().center());
  EXPECT_GE(strongestContrast(button, icon, face), 3.0)
    << "the help icon hardly differs from its button (face " << std::hex << face << ")";

  // A radio button: the indicator against the panel, unchosen and chosen,
  // and the chosen state against the unchosen one. The dark theme draws its
  // own indicators and holds them to 3:1; the light theme keeps the
  // platform style, whose rings stand at about 2:1 on the light window.
  const double indicatorMinimum = dark() ? 3.0 : 2.0;
  QRadioButton& radio = *panel.m_typeRadBtnVarden;
  radio.setChecked(false);
  QApplication::processEvents();
  const QImage unchosen = grabbed(radio);
  const QRect indicator = indicatorRect(radio);
  ASSERT_TRUE(indicator.isValid());
  const QRgb background = unchosen.pixel(unchosen.width() - 1, 0);
  EXPECT_GE(strongestContrast(unchosen, indicator, background), indicatorMinimum) << "unchosen indicator";
  radio.setChecked(true);
  QApplication::processEvents();
  const QImage chosen = grabbed(radio);
  EXPECT_GE(strongestContrast(chosen, indicator, background), indicatorMinimum) << "chosen indicator";
  const QPoint centre = indicator.center();
  EXPECT_GE(contrast(chosen.pixel(centre), unchosen.pixel(centre)), 3.0) << "the choice shows";
}

// How one menu entry is drawn: its text's core colour against the entry's
// own background, as grabbed from the shown menu.
struct EntryLook
{
  std::string text;
  bool enabled = true;
  double contrast = 1.0;
};

std::vector<EntryLook> lookOfEntries(QMenu& menu)
{
  // The pointer away from the menu, so that no entry is highlighted.
  QCursor::setPos(1900, 1060);
  menu.popup(QPoint(40, 40));
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&menu));
  QApplication::processEvents();
  const QImage image = grabbed(menu);
  std::vector<EntryLook> looks;
  for (QAction* action : menu.actions())
  {
    if (action->isSeparator() || !action->isVisible())
    {
      continue;
    }
    const QRect entry = menu.actionGeometry(action);
    const QRgb background = commonColour(image, entry);
    looks.push_back({ action->text().trimmed().toStdString(), action->isEnabled(),
                      strongestContrast(image, entry, background) });
  }
  menu.hide();
  return looks;
}

// Disabled entries (headings, links this build lacks) must read as disabled:
// legible on the menu (3:1 at least) yet clearly dimmer than the working
// entries beside them; working entries stay at the 4.5:1 of body text.
TEST_P(ThemeContrast, DisabledMenuEntriesAreDrawnDimmerThanWorkingOnes)
{
  fMainWindow window;
  MainWindowTestAccess access(window);
  // As the program starts: the events the window posted while it was made
  // are handled before anything is shown.
  QApplication::processEvents();
  ChooseTheme();
  QMenu* supportLinks = nullptr;
  for (QAction* action : access.helpMenu()->actions())
  {
    if (action->menu() != nullptr && action->text() == "Support Links")
    {
      supportLinks = action->menu();
    }
  }
  ASSERT_NE(supportLinks, nullptr);
  std::vector<EntryLook> disabled, enabled;
  for (QMenu* menu : { access.applicationsMenu(), access.deepLearningMenu(), access.helpMenu(),
                       access.sampleDataMenu(), supportLinks, access.preprocessingMenu() })
  {
    for (const EntryLook& look : lookOfEntries(*menu))
    {
      (look.enabled ? enabled : disabled).push_back(look);
    }
  }
  // With the shipped links file: 4 + 3 headings, 15 sample data entries,
  // 2 support links and the model library, and Help's two headings of
  // those, none of whose entries works.
  EXPECT_EQ(disabled.size(), 27u);
  ASSERT_FALSE(enabled.empty());
  ASSERT_FALSE(disabled.empty());
  double weakestEnabled = 21.0, strongestDisabled = 1.0;
  for (const EntryLook& look : enabled)
  {
    EXPECT_GE(look.contrast, 4.5) << "enabled '" << look.text << "'";
    weakestEnabled = std::min(weakestEnabled, look.contrast);
  }
  for (const EntryLook& look : disabled)
  {
    EXPECT_GE(look.contrast, 3.0) << "disabled '" << look.text << "'";
    strongestDisabled = std::max(strongestDisabled, look.contrast);
  }
  EXPECT_GE(weakestEnabled / strongestDisabled, 1.5)
    << "enabled entries at " << weakestEnabled << ":1 at least, disabled ones up to " << strongestDisabled << ":1";
}

// The file dialog's tool buttons (back, forward, parent folder, new folder,
// list and detail views) show their icons at a readable size.
TEST_P(ThemeContrast, FileDialogToolButtonsShowTheirIcons)
{
  QFileDialog dialog(nullptr, QStringLiteral("Select File"), QDir::tempPath(), QStringLiteral("Images (*.nii.gz)"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  int checked = 0;
  for (QToolButton* button : dialog.findChildren<QToolButton*>())
  {
    if (!button->isVisible() || button->icon().isNull())
    {
      continue;
    }
    SCOPED_TRACE(button->objectName().toStdString());
    const QImage image = grabbed(*button);
    const QRgb face = commonColour(image);
    // The extent of what is drawn inside the frame in a colour of its own.
    const QRect inside = image.rect().adjusted(2, 2, -2, -2);
    QRect drawn;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
      for (int x = inside.left(); x <= inside.right(); ++x)
        if (contrast(image.pixel(x, y), face) >= 1.5)
        {
          drawn |= QRect(x, y, 1, 1);
        }
    EXPECT_GE(drawn.width(), 10) << "icon drawn " << drawn.width() << " x " << drawn.height() << " pixels";
    EXPECT_GE(drawn.height(), 10) << "icon drawn " << drawn.width() << " x " << drawn.height() << " pixels";
    ++checked;
  }
  EXPECT_GE(checked, 5);
}

// A button's text is drawn whole: the page's "Select Font" button is given
// at least the width its text, padding and frame need in the theme chosen.
TEST_P(ThemeContrast, PreferencesButtonTextIsNotClipped)
{
  PreferencesDialog dialog;
  dialog.appearancePage()->form()->themeComboBox->setCurrentIndex(dark() ? AppearancePage::Dark
                                                                          : AppearancePage::Light);
  dialog.appearancePage()->ApplySelectedAppearance();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QPushButton* button = dialog.appearancePage()->form()->selectFontBtn;
  ASSERT_TRUE(button->isVisible());
  EXPECT_EQ(button->text(), "Select Font");
  EXPECT_GE(button->width(), button->sizeHint().width());
  EXPECT_GE(button->contentsRect().width(), button->fontMetrics().horizontalAdvance(button->text()));
}

INSTANTIATE_TEST_SUITE_P(Themes, ThemeContrast, ::testing::Values("Light", "Dark"));
} // namespace
