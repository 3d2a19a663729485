#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

// The process-wide appearance preferences (font and theme), stored in the
// user's INI settings file (organisation "Welvo", application "Tevra", group
// "Appearance") when the main window is destroyed and read back when the next
// one is constructed. The single instance lives until the process ends.
class ApplicationPreferences : public QObject
{
public:
  static ApplicationPreferences* GetInstance();

  void SetFont(QString font);
  QString GetFont() const;
  void SetTheme(QString theme);
  QString GetTheme() const;
  // "true" when stored preferences were found, "false" otherwise.
  // Kept for code that drives this part of the window from outside.
  void SetUserPreferencesAvailability(QString availability);
  QString GetUserPreferencesAvailability() const;

  // Writes font and theme; the store's status after the file was written goes
  // to the daily log. Returns whether the file was written without error.
  bool SerializePreferences();
  void DeSerializePreferences();
  // Kept for code that drives this part of the window from outside.
  void DisplayPreferences();

private:
  ApplicationPreferences() = default;

  QString m_font;
  QString m_theme;
  QString m_availability = QStringLiteral("false");
  static ApplicationPreferences* m_Instance;
  static QMutex m_Mutex;
};
