#pragma once

#include <QObject>
#include <QString>

// The process-wide appearance preferences (font and theme), stored in the
// user's INI settings file when the main window is destroyed and read back
// when the next one is constructed.
//
// Stand-in: the single instance and its two operations exist; reading and
// storing the preferences are not built yet (both do nothing).
class ApplicationPreferences : public QObject
{
public:
  static ApplicationPreferences* GetInstance();

  void SerializePreferences();
  void DeSerializePreferences();

private:
  ApplicationPreferences() = default;
};
