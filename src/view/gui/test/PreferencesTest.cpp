/*
 * Follows the appearance settings along their whole path: the settings file, the
 * ApplicationPreferences singleton, the preferences dialog with its appearance page, and the style
 * sheet and font of the application. The singleton, the style sheet and the font are shared by the
 * whole process, so the fixture resets them around each case. Dialogs are answered by a script,
 * whose answers must be queued before the call that opens the dialog. A change counts only once it
 * is confirmed, and it reaches the file only through SerializePreferences.
 */
#include "AppearancePage.h"
#include "ApplicationPreferences.h"
#include "PreferencesDialog.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "TevraDockWidget.h"
#include "TevraGlobals.h"
#include "fFeaturePanel.h"
#include "fMainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
// Asks QSettings for the name instead of building it, so the path is the one the stored settings
// use on this platform.
QString settingsPath()
{
  return QSettings(QSettings::IniFormat, QSettings::UserScope, "Welvo", "Tevra").fileName();
}

// Each case starts without stored preferences and with the plain look.
class PreferencesCase : public ::testing::Test
{
protected:
  // The order matters: the file goes first and the singleton is emptied next, so that the final
  // read finds nothing stored and keeps nothing from the case before.
  void SetUp() override
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
    // Removes a settings file; the next line handles a folder of the same name, which
    // QFile::remove cannot delete and which the failed-write case creates.
    QFile::remove(settingsPath());
    QDir(settingsPath()).removeRecursively();
    qApp->setStyleSheet(QString());
    QApplication::setFont(originalFont);
    ApplicationPreferences* preferences = ApplicationPreferences::GetInstance();
    preferences->SetFont(QString());
    preferences->SetTheme(QString());
    preferences->DeSerializePreferences();
  }
  // Restores the look for later tests in the same process, since style sheet and font belong to
  // the application.
  void TearDown() override
  {
    qApp->setStyleSheet(QString());
    QApplication::setFont(originalFont);
  }
  // Taken when the fixture object is made, before SetUp and before the case can change the font.
  QFont originalFont = QApplication::font();
};

TEST_F(PreferencesCase, AFirstRunStartsDarkAndStoresItAtExit)
{
  // The availability is a string, "true" or "false", not a bool.
  EXPECT_EQ(ApplicationPreferences::GetInstance()->GetUserPreferencesAvailability(), "false");
  PreferencesDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Preferences");
  AppearancePage* page = dialog.appearancePage();
  // Index 1 is the dark theme and index 0 the light one.
  EXPECT_EQ(page->form()->themeComboBox->currentIndex(), 1);
  EXPECT_TRUE(qApp->styleSheet().contains("QWidget"));
  EXPECT_EQ(ApplicationPreferences::GetInstance()->GetTheme(), "Dark");
  // Making the dialog applies and records the theme but writes nothing; the file appears with
  // SerializePreferences below.
  EXPECT_FALSE(QFile::exists(settingsPath()));

  EXPECT_TRUE(ApplicationPreferences::GetInstance()->SerializePreferences());
  QSettings stored(QSettings::IniFormat, QSettings::UserScope, "Welvo", "Tevra");
  EXPECT_EQ(stored.value("Appearance/Theme").toString(), "Dark");
  EXPECT_EQ(stored.value("Appearance/Font").toString(), QApplication::font().toString());
  EXPECT_NE(tevra_testing::ReadTextFile(dailyLogFile).find("SerializePreferences status: NoError"), std::string::npos);
}

TEST_F(PreferencesCase, StoredDarkThemeIsAppliedAtStartAndAFailedWriteIsReported)
{
  {
    // The inner block ends the life of this QSettings, which writes its values out on destruction,
    // so they are on disk before they are read back.
    QSettings stored(QSettings::IniFormat, QSettings::UserScope, "Welvo", "Tevra");
    stored.setValue("Appearance/Theme", "Dark");
    stored.setValue("Appearance/Font", QFont("Serif", 13).toString());
  }
  ApplicationPreferences::GetInstance()->DeSerializePreferences();
  EXPECT_EQ(ApplicationPreferences::GetInstance()->GetUserPreferencesAvailability(), "true");
  ScriptedUserInteraction script;
  PreferencesDialog dialog;
  EXPECT_TRUE(qApp->styleSheet().contains("QWidget"));
  EXPECT_EQ(QApplication::font().pointSize(), 13);
  // A stored theme is applied at start without asking for confirmation.
  EXPECT_TRUE(script.Records().empty());

  // A folder where the settings file belongs cannot be written.
  QFile::remove(settingsPath());
  // Creates a folder under the settings file's own name, so that the write fails with an access
  // error.
  ASSERT_TRUE(QDir().mkpath(settingsPath()));
  EXPECT_FALSE(ApplicationPreferences::GetInstance()->SerializePreferences());
  EXPECT_NE(tevra_testing::ReadTextFile(dailyLogFile).find("SerializePreferences status: AccessError"),
            std::string::npos);
  QDir(settingsPath()).removeRecursively();
}

TEST_F(PreferencesCase, OkPreviewsAndKeepsOnlyAConfirmedChange)
{
  ScriptedUserInteraction script;
  PreferencesDialog dialog;
  AppearancePage* page = dialog.appearancePage();
  // Back to light and confirmed, so that the cases below start from it.
  page->form()->themeComboBox->setCurrentIndex(0);
  // Answers the confirmation box that accept() opens next.
  script.QueueDialogAnswer([](QDialog&) { return int(QMessageBox::Apply); });
  dialog.accept();
  EXPECT_EQ(ApplicationPreferences::GetInstance()->GetTheme(), "Light");
  EXPECT_TRUE(qApp->styleSheet().isEmpty());

  // Dark and a new font, previewed while the box is open, then refused by the
  // box's own timer.
  script.QueueDialogAnswer(
    [](QDialog& fonts)
    {
      // The script hands over a plain QDialog; the cast is right because this answer is queued
      // directly before the click that opens the font dialog.
      static_cast<QFontDialog&>(fonts).setCurrentFont(QFont("Serif", 17));
      return int(QDialog::Accepted);
    });
  page->form()->selectFontBtn->click();
  EXPECT_EQ(page->selectedFont().pointSize(), 17);
  EXPECT_EQ(page->form()->currentFontLabel->text(), page->selectedFont().family());
  const QString chosenFamily = page->selectedFont().family();
  page->form()->themeComboBox->setCurrentIndex(1);
  bool previewed = false;
  int timerInterval = 0;
  script.QueueDialogAnswer(
    [&](QDialog& box)
    {
      // Read from inside the answer, at the moment the box is up, because the preview is gone
      // again once the change is refused.
      previewed = qApp->styleSheet().contains("QWidget") && QApplication::font().pointSize() == 17;
      auto* timer = page->findChild<QTimer*>("confirmationTimer");
      if (timer == nullptr || !timer->isActive())
      {
        // Without a running timer the interval stays 0, and the check for 10000 below fails.
        return -1;
      }
      // Read before start(0), which overwrites the interval. The box normally waits 10000 ms, that
      // is 10 seconds.
      timerInterval = timer->interval();
      timer->start(0);
      // Runs the event loop so that the timeout is delivered; the box's result then holds what the
      // timer's handler set.
      QTest::qWait(50);
      return box.result();
    });
  dialog.accept();
  EXPECT_TRUE(previewed);
  EXPECT_EQ(timerInterval, 10000);
  // The refusal undoes all of it: style sheet, font, the combo box and the recorded theme.
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  EXPECT_NE(QApplication::font().pointSize(), 17);
  EXPECT_EQ(page->form()->themeComboBox->currentIndex(), 0);
  EXPECT_EQ(ApplicationPreferences::GetInstance()->GetTheme(), "Light");

  // The same change confirmed with Apply is recorded (the file is written at
  // exit only).
  script.QueueDialogAnswer(
    [](QDialog& fonts)
    {
      static_cast<QFontDialog&>(fonts).setCurrentFont(QFont("Serif", 17));
      return int(QDialog::Accepted);
    });
  // The refused font was dropped, so it has to be chosen again along with the theme.
  page->form()->selectFontBtn->click();
  page->form()->themeComboBox->setCurrentIndex(1);
  script.QueueDialogAnswer([](QDialog&) { return int(QMessageBox::Apply); });
  dialog.accept();
  EXPECT_EQ(ApplicationPreferences::GetInstance()->GetTheme(), "Dark");
  QFont stored;
  // The font is recorded as text and has to be parsed before its size can be compared.
  stored.fromString(ApplicationPreferences::GetInstance()->GetFont());
  EXPECT_EQ(stored.pointSize(), 17);
  EXPECT_FALSE(QFile::exists(settingsPath()));

  // Cancel of the dialog returns to the last confirmed choice; a cancelled
  // font dialog shows the previous font again.
  page->form()->themeComboBox->setCurrentIndex(0);
  script.QueueDialogAnswer([](QDialog&) { return int(QDialog::Rejected); });
  page->form()->selectFontBtn->click();
  // The family confirmed above, not the one the application started with.
  EXPECT_EQ(page->form()->currentFontLabel->text(), chosenFamily);
  dialog.reject();
  // The combo box was moved to 0 without confirmation, so reject() sets it back to 1.
  EXPECT_EQ(page->form()->themeComboBox->currentIndex(), 1);
  EXPECT_TRUE(qApp->styleSheet().contains("QWidget"));
  // Every queued answer was used, so each expected dialog did open.
  EXPECT_EQ(script.UnansweredCount(), 0);
}
// The window applies the stored appearance before it makes its widgets: each
// widget is made in the stored font and style sheet, and the side panels'
// dock is as tall as the feature panel drawn in them wants.
TEST_F(PreferencesCase, AWindowIsMadeInTheStoredAppearance)
{
  {
    QSettings stored(QSettings::IniFormat, QSettings::UserScope, "Welvo", "Tevra");
    stored.setValue("Appearance/Theme", "Dark");
    stored.setValue("Appearance/Font", QFont("Serif", 13).toString());
  }
  ScriptedUserInteraction script;
  fMainWindow window;
  EXPECT_TRUE(qApp->styleSheet().contains("QWidget"));
  EXPECT_EQ(window.font().pointSize(), 13);
  auto* dock = window.findChild<TevraDockWidget*>();
  ASSERT_NE(dock, nullptr);
  auto* tabs = dock->findChild<QTabWidget*>();
  auto* featurePanel = window.findChild<fFeaturePanel*>();
  ASSERT_NE(tabs, nullptr);
  ASSERT_NE(featurePanel, nullptr);
  EXPECT_EQ(featurePanel->font().pointSize(), 13);
  // The height follows the panel's size hint in the stored font plus a fixed 25: a hint of 600
  // gives 625. A panel made before the font was applied would give another hint.
  EXPECT_EQ(tabs->maximumHeight(), featurePanel->sizeHint().height() + 25);
  // Equal minimum and maximum fix the height, so the layout can neither stretch nor squeeze the
  // tabs.
  EXPECT_EQ(tabs->minimumHeight(), tabs->maximumHeight());
}
} // namespace
