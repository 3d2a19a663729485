/*
 * Holds the font, theme and availability as strings in one shared object, and moves the font and
 * theme to and from an INI file in the user's scope. DeSerializePreferences() fills the strings,
 * the getters and setters work on memory only, and SerializePreferences() writes them out. Changes
 * made through the setters therefore reach the file only when it is called.
 */
#include "ApplicationPreferences.h"

#include "Logging.h"
#include "TevraGlobals.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

ApplicationPreferences* ApplicationPreferences::m_Instance = nullptr;
QMutex ApplicationPreferences::m_Mutex;

namespace
{
// These two names determine where QSettings keeps the file. With either changed, an existing file
// is no longer found and the preferences count as unavailable.
const char* const organisation = "Welvo";
const char* const application = "Tevra";
} // namespace

ApplicationPreferences* ApplicationPreferences::GetInstance()
{
  if (m_Instance == nullptr)
  {
    const QMutexLocker lock(&m_Mutex);
    if (m_Instance == nullptr)
    {
      m_Instance = new ApplicationPreferences();
    }
  }
  return m_Instance;
}

void ApplicationPreferences::SetFont(QString font)
{
  m_font = font;
}

QString ApplicationPreferences::GetFont() const
{
  return m_font;
}

void ApplicationPreferences::SetTheme(QString theme)
{
  m_theme = theme;
}

QString ApplicationPreferences::GetTheme() const
{
  return m_theme;
}

void ApplicationPreferences::SetUserPreferencesAvailability(QString availability)
{
  m_availability = availability;
}

QString ApplicationPreferences::GetUserPreferencesAvailability() const
{
  return m_availability;
}

bool ApplicationPreferences::SerializePreferences()
{
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, organisation, application);
  settings.beginGroup(QStringLiteral("Appearance"));
  // Group and key names must match those in DeSerializePreferences(), or the values read back
  // empty.
  settings.setValue(QStringLiteral("Font"), m_font);
  settings.setValue(QStringLiteral("Theme"), m_theme);
  settings.endGroup();
  // Flushed first, so that the status tells whether the file was written.
  settings.sync();
  const QSettings::Status status = settings.status();
  const char* const name = status == QSettings::NoError       ? "NoError"
                           : status == QSettings::AccessError ? "AccessError"
                                                              : "FormatError";
  orvel::Logging(dailyLogFile, std::string("ApplicationPreferences::SerializePreferences status: ") + name);
  return status == QSettings::NoError;
}

void ApplicationPreferences::DeSerializePreferences()
{
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, organisation, application);
  // The file's existence alone decides the availability; a file without these keys still counts as
  // available and gives an empty font and theme.
  if (QFileInfo::exists(settings.fileName()))
  {
    // Stored as the text "true", which callers turn back into a bool through QVariant.
    m_availability = QVariant(true).toString();
    settings.beginGroup(QStringLiteral("Appearance"));
    m_font = settings.value(QStringLiteral("Font")).toString();
    m_theme = settings.value(QStringLiteral("Theme")).toString();
    settings.endGroup();
  }
  else
  {
    // The font and theme strings keep whatever they held before.
    m_availability = QVariant(false).toString();
  }
}

void ApplicationPreferences::DisplayPreferences()
{
  qDebug() << " ApplicationPreferences::DisplayPreferences() ";
  qDebug() << " font = " << m_font;
  qDebug() << " theme = " << m_theme;
}
