// The controls stay visible in both themes: a panel's help button shows its
// icon against the button, and a radio button's indicator stands out from
// the panel and tells a chosen from an unchosen state. Measured on the
// widgets as drawn (grabbed), with the contrast ratio of relative
// luminances (the sRGB formula), so a dark glyph on a dark button fails.
#include "AppearancePage.h"
#include "ApplicationPreferences.h"
#include "PreferencesDialog.h"
#include "ScratchHome.h"
#include "TevraGlobals.h"
#include "fTumorPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyleOptionButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sys/stat.h>

namespace
{
double channel(int value)
{
  const double c = value / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QRgb colour)
{
  return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}

double contrast(QRgb a, QRgb b)
{
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of the image have: the surface behind the glyph.
QRgb commonColour(const QImage& image)
{
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      ++counts[image.pixel(x, y)];
  return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
    ->first;
}

// The largest contrast of a pixel inside the rectangle with the colour.
double strongestContrast(const QImage& image, const QRect& area, QRgb against)
{
  double best = 1.0;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      best = std::max(best, contrast(image.pixel(x, y), against));
  return best;
}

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
    // A first run starts dark; the user picks the theme as in the
    // preferences dialog.
    PreferencesDialog dialog;
    const int theme = std::string(GetParam()) == "Dark" ? AppearancePage::Dark : AppearancePage::Light;
    dialog.appearancePage()->form()->themeComboBox->setCurrentIndex(theme);
    dialog.appearancePage()->ApplySelectedAppearance();
    ASSERT_EQ(qApp->styleSheet().isEmpty(), theme == AppearancePage::Light);
  }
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
  const double indicatorMinimum = std::string(GetParam()) == "Dark" ? 3.0 : 2.0;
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

INSTANTIATE_TEST_SUITE_P(Themes, ThemeContrast, ::testing::Values("Light", "Dark"));
} // namespace
