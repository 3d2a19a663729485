#include "ApplicationPreferences.h"

ApplicationPreferences* ApplicationPreferences::GetInstance()
{
  // Created on first use; C++ makes the creation thread-safe.
  static ApplicationPreferences* instance = new ApplicationPreferences();
  return instance;
}

void ApplicationPreferences::SerializePreferences()
{
}

void ApplicationPreferences::DeSerializePreferences()
{
}
